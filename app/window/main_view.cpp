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

#include <QGraphicsOpacityEffect>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <vector>
#include <utility>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

std::optional<std::string> userOf(AppModelInterface& model) {
    const auto& info = *model.account().account();
    if (!info) return std::nullopt;
    return info->userId;
}

// Lays a page out at the area's size before it shows, as showing it would over the next turns:
// every widget polished, then rendering one pixel sends the pending resizes and activates every
// layout inside, and the layouts this asks for are done at once. Shown then, what it builds on showing (a feed's rows in view) is measured at the
// page's real size, and the first frame shows the whole page.
void layOutHidden(QWidget* page, QWidget* area) {
    page->setParent(area);
    page->hide();
    page->setGeometry(area->rect());
    page->ensurePolished();
    for (QWidget* child : page->findChildren<QWidget*>()) child->ensurePolished();
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    // What a pass changed (a wrapped text's height) asks for another; a few settle any page. A
    // pass after which every widget of the page kept its place and size has settled it.
    const QList<QWidget*> widgets = page->findChildren<QWidget*>();
    std::vector<QRect> placed;
    for (int pass = 0; pass < 3; ++pass) {
        page->render(&painter, QPoint(), QRegion(0, 0, 1, 1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QRect> now;
        now.reserve(std::size_t(widgets.size()));
        for (const QWidget* w : widgets) now.push_back(w->geometry());
        if (now == placed) break;
        placed = std::move(now);
    }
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
    subscriptions_.push_back(services_.model.account().account().subscribe([this](const auto&) { syncSignedIn(); }));
    syncSignedIn();
}

MainView::~MainView() { signedInSubscriptions_.clear(); }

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
        // Another user: the layout stays; its notices follow the new user, and the page shown is
        // built afresh for them (the app model's switch to home leaves a home page as it is).
        showPage();
        refreshNotices();
    }
}

void MainView::showSignedOut() {
    signedInSubscriptions_.clear();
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
    QWidget* page = buildPage(*services_.page);
    layOutHidden(page, pageArea_);
    pageArea_->setPage(page);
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
