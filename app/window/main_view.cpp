#include "app/window/main_view.h"

#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/motion.h"
#include "app/pages/history/history_usage_store_interface.h"
#include "app/pages/kit/page_kit.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_events.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/permissions_interface.h"
#include "app/window/sidebar.h"
#include "app/window/sign_in_page.h"
#include "app/window/top_bar.h"
#include "app/window/window_paint.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <utility>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

std::optional<std::string> userOf(AppModelInterface& model) {
    const auto& info = *model.account().account();
    if (!info) return std::nullopt;
    return info->userId;
}

// Between two steps of idle work, room for the events that came meanwhile.
constexpr int idleStepGapMs = 40;
// A page may build more of itself on the turns after a layout pass (a feed its nearby rows, once
// the pass gave it its size): it is laid out again until a pass changes nothing, at most this
// many times.
constexpr int layoutPasses = 12;

// The widgets of a page and where they are, as one number.
std::size_t shapeOf(const QWidget* page) {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        const QRect g = w->geometry();
        mix(reinterpret_cast<std::uintptr_t>(w));
        mix(std::size_t(std::uint32_t(g.x())) << 32 | std::uint32_t(g.y()));
        mix(std::size_t(std::uint32_t(g.width())) << 32 | std::uint32_t(g.height()));
        mix(w->isHidden());
    }
    return h;
}

// Lays a hidden page out at its geometry as showing it would, without showing it: every widget
// polished (showing polishes what a page added since, which would lay it out again), then
// rendering one pixel sends the pending resizes and activates every layout inside.
void layOutHidden(QWidget* page) {
    page->ensurePolished();
    for (QWidget* child : page->findChildren<QWidget*>()) child->ensurePolished();
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    page->render(&painter, QPoint(), QRegion(0, 0, 1, 1));
}

}  // namespace

// ---- PageArea ----

PageArea::PageArea(QWidget* parent) : QWidget(parent) {
    setObjectName("page-area");
    motion_ = new kit::Motion(this, kit::Motion::Curve::spring(0.22, 1.0), 1, [this](double v) {
        progress_ = v;
        if (page_) {
            if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(page_->graphicsEffect())) {
                fade->setOpacity(std::clamp(v, 0.0, 1.0));
                // Settled: drop the effect, which would otherwise render the page offscreen.
                if (v >= 0.999) page_->setGraphicsEffect(nullptr);
            }
        }
        place();
    });
}

void PageArea::setPage(QWidget* page) {
    delete page_;
    page_ = page;
    if (!page_) return;
    if (page_->parentWidget() != this) page_->setParent(this);
    if (kit::reduceMotion()) {
        // Reduced motion: the new page simply replaces the old one.
        motion_->jumpTo(1);
    } else {
        auto* fade = new QGraphicsOpacityEffect(page_);
        fade->setOpacity(0);
        page_->setGraphicsEffect(fade);
        motion_->jumpTo(0);
        motion_->animateTo(1);
    }
    place();
    page_->show();
}

void PageArea::place() {
    if (!page_) return;
    // Rises 6 from below while it fades in.
    const int dy = kit::reduceMotion() ? 0 : qRound(6 * (1 - progress_));
    page_->setGeometry(rect().translated(0, dy));
}

void PageArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PageArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, corner, corner);
    p.fillPath(shape, kit::color(Color::macSurface));
    p.setPen(QPen(kit::color(Color::macLine), 1));
    p.drawPath(shape);
}

// ---- MainView ----

MainView::MainView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), notices_(services_.defaults) {
    setObjectName("main-view");
    setMinimumSize(900, 600);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    if (services_.preparePages && services_.prepareOnIdle) {
        idle_ = new QTimer(this);
        idle_->setSingleShot(true);
        connect(idle_, &QTimer::timeout, this, [this] {
            if (prepareStep()) idle_->start(idleStepGapMs);
        });
        // Input means the user is busy: the idle work waits for a pause.
        qApp->installEventFilter(this);
    }
    subscriptions_.push_back(services_.model.account().account().subscribe([this](const auto&) { syncSignedIn(); }));
    syncSignedIn();
}

MainView::~MainView() {
    if (idle_) qApp->removeEventFilter(this);
    signedInSubscriptions_.clear();
}

void MainView::syncSignedIn() {
    const auto user = userOf(services_.model);
    if (shownUser_ && *shownUser_ == user) return;
    const bool wasSignedIn = shownUser_ && shownUser_->has_value();
    shownUser_ = user;
    if (!user) {
        showSignedOut();
    } else if (!wasSignedIn) {
        showSignedIn();
    } else {
        // Another user: the layout stays; its notices follow the new user, and pages are built
        // afresh for them.
        dropPrepared();
        scheduleIdle();
        refreshNotices();
    }
}

void MainView::showSignedOut() {
    signedInSubscriptions_.clear();
    dropPrepared();
    delete layout_;
    layout_ = nullptr;
    sidebar_ = nullptr;
    topBar_ = nullptr;
    pageArea_ = nullptr;
    signIn_ = new SignInPage(services_.model.account(), services_.opener, this);
    stack_->addWidget(signIn_);
    stack_->setCurrentWidget(signIn_);
    signIn_->setFocus();
}

void MainView::showSignedIn() {
    delete signIn_;
    signIn_ = nullptr;

    layout_ = new QWidget(this);
    layout_->setObjectName("signed-in-layout");
    kit::setCompactButtons(layout_, true);
    auto* row = new QHBoxLayout(layout_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(services_.model, services_.page, layout_);
    row->addWidget(sidebar_);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, inset, inset);
    right->setSpacing(0);
    topBar_ = new TopBar(notices_, [this] { services_.model.openSetup(); }, services_.defaults, layout_);
    right->addWidget(topBar_);
    pageArea_ = new PageArea(layout_);
    if (services_.preparePages) pageArea_->installEventFilter(this);
    right->addWidget(pageArea_, 1);
    row->addLayout(right, 1);
    stack_->addWidget(layout_);
    stack_->setCurrentWidget(layout_);

    // The observers live with the layout: signed out, nothing refreshes the notices.
    lastReady_ = services_.model.isReady();
    signedInSubscriptions_.push_back(services_.page.subscribe([this](const MainPage&) { showPage(); }));
    signedInSubscriptions_.push_back(services_.model.changed().connect([this] {
        const bool ready = services_.model.isReady();
        if (ready == lastReady_) return;
        lastReady_ = ready;
        refreshNotices();
    }));
    signedInSubscriptions_.push_back(services_.events.becameActive().connect([this] { refreshNotices(); }));
    // A permission granted or taken back while signed in changes the setup notice's text.
    auto& permissions = services_.model.permissions();
    signedInSubscriptions_.push_back(permissions.microphone().subscribe([this](const auto&) { refreshNotices(); }));
    signedInSubscriptions_.push_back(permissions.accessibility().subscribe([this](bool) { refreshNotices(); }));
    showPage();
    refreshNotices();
}

QWidget* MainView::buildPage(MainPage page) {
    ++pagesBuilt_;
    if (const PageBuilder* builder = services_.pages.builder(page)) {
        PageContext context{services_.model, services_.usage, [this](MainPage p) { services_.page.set(p); }};
        if (QWidget* built = (*builder)(context)) return built;
    }
    const auto title = page.title();
    return new PageScaffold(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), std::nullopt,
                            std::nullopt, nullptr, nullptr);
}

void MainView::showPage() {
    if (!pageArea_) return;
    QWidget* page = takePrepared(*services_.page);
    pageArea_->setPage(page ? page : buildPage(*services_.page));
    scheduleIdle();
}

QWidget* MainView::takePrepared(MainPage page) {
    Prepared waiting = std::exchange(prepared_[page], {});
    QWidget* widget = waiting.page.data();
    if (!widget) return nullptr;
    widget->removeEventFilter(this);
    // Only what a page built now would be: same user (the account may change before this view
    // hears of it), same appearance, not older than maxWaitMs.
    const bool dark = kit::currentAppearance() == platform::Appearance::dark;
    if (waiting.user != userOf(services_.model) || waiting.dark != dark || nowMs() - waiting.builtAt > maxWaitMs) {
        delete widget;
        return nullptr;
    }
    return widget;
}

void MainView::Prepared::unsettle() {
    passes = layoutPasses;
    shape = 0;
}

QWidget* MainView::preparedPage(MainPage page) const { return prepared_[page].page.data(); }

bool MainView::prepareStep() {
    // A closed window keeps no pages waiting (they went when it hid).
    if (!services_.preparePages || !pageArea_ || !isVisible()) return false;
    const QRect area = pageArea_->rect();
    const auto user = userOf(services_.model);
    for (auto& p : prepared_) {
        if (p.page && (nowMs() - p.builtAt > maxWaitMs || p.user != user)) {
            delete p.page.data();
            p = {};
        }
    }
    for (auto& p : prepared_) {
        if (!p.page || p.passes == 0) continue;
        p.page->setGeometry(area);
        layOutHidden(p.page);
        const std::size_t shape = shapeOf(p.page);
        // A pass that moved nothing and found nothing new: the page is laid out as it will show.
        p.passes = shape == p.shape ? 0 : p.passes - 1;
        p.shape = shape;
        return true;
    }
    for (MainPage page : MainPage::allCases) {
        Prepared& p = prepared_[page];
        if (p.page || !services_.pages.builder(page)) continue;
        QWidget* built = buildPage(page);
        built->setParent(pageArea_);
        built->hide();  // explicitly, so showing the window again leaves it hidden
        built->setGeometry(area);
        layOutHidden(built);
        p.page = built;
        p.builtAt = nowMs();
        p.dark = kit::currentAppearance() == platform::Appearance::dark;
        p.user = user;
        p.unsettle();
        // What its models change in it asks for another layout pass (see eventFilter).
        built->installEventFilter(this);
        return true;
    }
    return false;
}

void MainView::dropPrepared() {
    for (auto& p : prepared_) {
        delete p.page.data();
        p = {};
    }
}

std::int64_t MainView::nowMs() const {
    return (services_.clock ? *services_.clock : os::dispatch::system_clock()).monotonic_ms();
}

bool MainView::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) {
        // Another appearance: a page may have taken colours of the old one when it was built.
        const bool dark = kit::currentAppearance() == platform::Appearance::dark;
        for (auto& p : prepared_) {
            if (!p.page || p.dark == dark) continue;
            // Later: the appearance is being told to every widget, this page's among them.
            p.page->deleteLater();
            p = {};
        }
        scheduleIdle();
    } else if (event->type() == QEvent::Show) {
        scheduleIdle();
    } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
        // The window closed (minimising is spontaneous): nothing waits for a switch until it
        // shows again.
        if (idle_) idle_->stop();
        dropPrepared();
    }
    return QWidget::event(event);
}

void MainView::scheduleIdle() {
    if (idle_ && pageArea_) idle_->start(idleDelayMs);
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (idle_ && idle_->isActive()) idle_->start(idleDelayMs);
        break;
    case QEvent::Resize:
        if (watched == pageArea_) {
            for (auto& p : prepared_) p.unsettle();
            scheduleIdle();
        }
        break;
    case QEvent::LayoutRequest:
        // A waiting page's models changed what it shows: it alone is laid out again, on idle. A
        // page nothing changed in is left as it is.
        for (auto& p : prepared_) {
            if (p.page != watched || p.passes > 0) continue;
            p.passes = layoutPasses;
            scheduleIdle();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainView::refreshNotices() { notices_.refresh(services_.model, services_.model.account()); }

void MainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macCanvas));
    if (!pageArea_) return;
    // The page area's shadow: black 5 %, radius 14, 4 down.
    const QRectF area = QRectF(pageArea_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The page area fills its rounded shape opaquely; inside it, a pixel clear of the corners
    // and the edge never shows the shadow.
    const QRect g = pageArea_->geometry();
    const int c = static_cast<int>(std::ceil(PageArea::corner)) + 1;
    QRegion covered(g.adjusted(c, 1, -c, -1));
    covered += g.adjusted(1, c, -1, -c);
    paintShadow(p, area, PageArea::corner, 14, 4, 0.05, covered);
}

}  // namespace tavik::app
