// The home page: the model's signals drive the header, the banner, the feed and the figures, each
// part rebuilt only when its own content changed.
#include "app/pages/home/home_page.h"

#include "app/kit/buttons.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/home/home_hero.h"
#include "app/pages/home/home_panels.h"
#include "app/pages/kit/page_kit.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/onboarding_controlling.h"
#include "cloud/jobs/usage_sync.h"
#include "platform/design/design_tokens.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

// Model strings are UTF-8 in std::string, and fromStdString decodes them as UTF-8, so Chinese
// titles and key names survive the step into Qt.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The history block's scroll view: bars hidden, clipped to a rounded rectangle of 14. The block's
// fill is the viewport's, which stays where it is, never what it scrolls: QScrollArea turns on the
// background of what it is given, and a content that fills its background is scrolled by copying
// the pixels drawn before to their new place, the corners the mask cuts off included, which then
// stay in the middle of the block (and the block's own corners square) until something paints
// them again.
class RoundedScroll : public QScrollArea {
public:
    RoundedScroll() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content takes the viewport's width. With both bars hidden, a wider content would
        // have a part that no bar shows to be out of sight.
        setWidgetResizable(true);
        viewport()->setBackgroundRole(QPalette::Window);
        viewport()->setAutoFillBackground(true);
    }
    // The order matters: setWidget itself switches the content's background fill on, so switching
    // it off first would have no effect.
    void setContent(QWidget* content) {
        setWidget(content);
        content->setAutoFillBackground(false);
    }

protected:
    // A mask does not follow its widget's size, so it is cut again on each resize. It is set in
    // the viewport's own coordinates, which is why the corners stay in place while the content
    // moves beneath them.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(viewport()->rect()), 14, 14);
        viewport()->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

}  // namespace

// Holds the banner at its own height and gives the column `room` of it, cut at the bottom: the
// space the banner takes opens and closes with its transition while the banner keeps its layout.
class HomePage::BannerSlot final : public QWidget {
public:
    // The slot has no layout on purpose. A layout would squeeze the banner into whatever height
    // the slot has, while here the slot sets the banner's geometry itself and lets it hang out
    // below the cut.
    explicit BannerSlot(HeroBanner* banner) : banner_(banner) {
        banner_->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    HeroBanner* banner() const { return banner_; }
    double room() const { return room_; }
    // Takes a fraction from 0 to 1. updateGeometry makes the column's layout ask for the height
    // again; the banner is not laid out anew, only more or less of it shows. With a full height of
    // 80 and a room of 0.25 the slot asks for 20.
    void setRoom(double room) {
        room_ = room;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::lround(fullHeight(width) * room_)); }
    QSize sizeHint() const override {
        const int width = banner_->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // The minimum shrinks by the same factor as the height. Left at the banner's full minimum, it
    // would keep the column from closing the space.
    QSize minimumSizeHint() const override {
        const QSize least = banner_->minimumSizeHint();
        return {least.width(), int(std::lround(least.height() * room_))};
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // Since the slot has no layout, Qt posts a change in the banner's size wishes here as a
    // LayoutRequest. Both steps are needed: the column must learn the new height, and the banner
    // must be placed again even when the slot's own size ends up the same.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {  // the banner's own layout changed
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    // A negative answer is Qt's way of saying that the height does not depend on the width; the
    // size hint's height stands in then.
    int fullHeight(int width) const {
        const int h = banner_->heightForWidth(width);
        return h >= 0 ? h : banner_->sizeHint().height();
    }
    // Uses the full height whatever the room is; Qt clips a child to its parent, which makes the
    // cut at the bottom.
    void place() { banner_->setGeometry(0, 0, width(), fullHeight(width())); }

    HeroBanner* banner_;
    double room_ = 1;
};

// Builds the model first, then both columns, then connects the model's signals and fills the parts
// once by hand. The widgets are reached through plain pointers and owned by the Qt parents they
// get from the layouts, so removing one from the tree means clearing its pointer too.
HomePage::HomePage(AppModelInterface& model, HistoryUsageStoreInterface& store,
                   std::shared_ptr<os::defaults::Defaults> defaults, std::function<void(MainPage)> open,
                   Options options, QWidget* parent)
    : QWidget(parent), app_(model), open_(std::move(open)) {
    setObjectName("HomePage");
    HomePageModel::Services services{
        .app = model,
        .store = store,
        .defaults = std::move(defaults),
        .main = options.main ? *options.main : static_cast<os::dispatch::Executor&>(os::dispatch::main_executor()),
        .clock = options.clock ? *options.clock : os::dispatch::system_clock(),
        .refresh = options.refresh ? std::move(options.refresh) : HomePageModel::Refresh(&cloud::UsageSync::refresh),
        .flushSoon = options.flushSoon ? std::move(options.flushSoon) : std::function<void()>(&cloud::UsageSync::flushSoon),
        .reduceMotion = [] { return kit::reduceMotion(); },
        .calendar = {},
        .localeId = options.localeId,
    };
    // Reading the store starts in this constructor, before the page has connected to anything; the
    // sync calls at the end of this constructor pick up what was already there.
    model_ = std::make_unique<HomePageModel>(std::move(services));

    // --- left column ---
    left_ = new QWidget;
    left_->setObjectName("HomeLeft");
    left_->setMaximumWidth(leftMaxWidth);
    auto* leftColumn = new QVBoxLayout(left_);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(28);

    header_ = new QVBoxLayout;
    header_->setContentsMargins(leadingSide, 40, trailingSide, 0);
    header_->setSpacing(28);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(12);
    QFont greetingFont = kit::font(30, QFont::DemiBold);
    greetingFont.setLetterSpacing(QFont::AbsoluteSpacing, kit::titleTracking() * 30 * 0.6);
    greeting_ = pageLabel({}, Color::macInk, greetingFont);
    greeting_->setObjectName("HomeGreeting");
    titles->addWidget(greeting_);
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(10);
    // Starts without key labels; syncHeader puts in the real ones before the page is first shown.
    hintCaps_ = new kit::ShortcutCaps(std::optional<std::vector<std::string>>(), 26);
    hint_ = pageLabel({}, Color::macMuted, kit::font(14));
    hint_->setWordWrap(true);
    hintRow->addWidget(hintCaps_, 0, Qt::AlignVCenter);
    hintRow->addWidget(hint_, 1, Qt::AlignVCenter);
    titles->addLayout(hintRow);
    header_->addLayout(titles);
    leftColumn->addLayout(header_);

    auto* historyBox = new QWidget;
    auto* historyPad = new QVBoxLayout(historyBox);
    historyPad->setContentsMargins(leadingSide, 0, trailingSide, 28);
    auto* historyStack = new QWidget;
    history_ = new QStackedLayout(historyStack);
    note_ = new EmptyNote(QString::fromUtf8(HomePageModel::emptyText));
    // The box with its stretch keeps the note at the top at its own height, since a stacked layout
    // gives its current page the whole area. syncEntries finds this box as the note's parent, so
    // the note has to stay its direct child.
    auto* noteBox = new QWidget;
    auto* noteColumn = new QVBoxLayout(noteBox);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->addWidget(note_);
    noteColumn->addStretch(1);
    auto* rounded = new RoundedScroll;
    scroll_ = rounded;
    auto* scrolled = new QWidget;
    auto* feedColumn = new QVBoxLayout(scrolled);
    feedColumn->setContentsMargins(0, 0, 0, 6);
    feedColumn->setSpacing(0);
    // The feed's reload callback runs the same load as an appearance: the store is read again and
    // the usage refreshed.
    feed_ = new HistoryFeed(model, model.account(), model.historySaves(), {}, std::nullopt, false, false,
                            [this] { model_->load(); }, nullptr, options.pasteboard, std::move(options.feed));
    feedColumn->addWidget(feed_);
    all_ = new kit::MacButton(kit::ButtonStyle::quiet, QString::fromUtf8(HomePageModel::allHistory));
    connect(all_, &QPushButton::clicked, this, [this] { open_(MainPage::history); });
    auto* allBox = new QHBoxLayout;
    allBox->setContentsMargins(14, 12, 14, 12);
    allBox->addWidget(all_);
    allBox->addStretch(1);
    feedColumn->addLayout(allBox);
    feedColumn->addStretch(1);
    rounded->setContent(scrolled);
    history_->addWidget(noteBox);
    history_->addWidget(scroll_);
    historyPad->addWidget(historyStack);
    leftColumn->addWidget(historyBox, 1);

    // --- right column ---
    right_ = new QWidget;
    right_->setObjectName("HomeRight");
    // The margin of 28 lies inside the fixed width: 248 + 28 = 276, of which the panels get 248.
    // On a page 1700 wide this leaves 1424; the left column takes 1280 and 144 stay empty between
    // the two.
    right_->setFixedWidth(rightWidth + 28);
    auto* rightColumn = new QVBoxLayout(right_);
    rightColumn->setContentsMargins(0, 40, 28, 24);
    rightColumn->setSpacing(16);
    stats_ = new StatsPanel([this] { open_(MainPage::insights); });
    shortcuts_ = new ShortcutsPanel([this] { open_(MainPage::settings); },
                                    [this] { app_.onboarding().show(OnboardingStep::dictate, false); });
    rightColumn->addWidget(stats_);
    rightColumn->addWidget(shortcuts_);
    rightColumn->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(left_, 1);  // no alignment, so wrapped texts in it get their height for its width
    page->addStretch(0);        // past the left column's 1280, the room goes here
    page->addWidget(right_, 0);
    left_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The subscriptions are declared after the model in the class, so they are destroyed before it
    // and no handler runs while the model goes away.
    subscriptions_.push_back(model_->changed.connect([this] {
        syncHeader();
        syncBanner();
    }));
    subscriptions_.push_back(model_->entriesChanged.connect([this] { syncEntries(); }));
    subscriptions_.push_back(model_->figuresChanged.connect([this] { syncFigures(); }));
    // Only the state of the capsule changes, so the banner is not rebuilt. Without a banner, or
    // while the last one is leaving, the pointer is null and there is nothing to update.
    subscriptions_.push_back(model_->listeningChanged.connect([this] {
        if (banner_) banner_->setListening(model_->listening());
    }));
    // Signals sent during the model's construction had no listener yet, so each part is filled
    // once here.
    syncHeader();
    syncBanner();
    syncEntries();
    syncFigures();
}

HomePage::~HomePage() = default;

bool HomePage::showsFeed() const { return history_->currentWidget() == scroll_; }

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. They
    // do not count as an appearance, so they cause no reload.
    if (!event->spontaneous()) model_->appear();
}

void HomePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The mirror of showEvent: minimising the window leaves the appearance running, so a refresh
    // under way may still land.
    if (!event->spontaneous()) model_->disappear();
}

void HomePage::syncHeader() {
    greeting_->setText(q(model_->greeting()));
    hint_->setText(q(model_->hint()));
    hintCaps_->setKeyLabels(model_->dictateKeys());  // "未设置" while unbound
    shortcuts_->setRows(model_->shortcutRows());
}

// Runs on each change of the model, so it first compares the wanted banner with the shown one; an
// equal one keeps its widgets and any running transition. Otherwise the old banner is replaced at
// once, with two exceptions after a dismissal: a following tip fades in, and with nothing to
// follow the old one closes its space. A setup nudge that follows a tip appears without motion.
void HomePage::syncBanner() {
    const auto hero = model_->hero();
    if (hero == shownHero_) return;
    // Read before shownHero_ is overwritten on the next line.
    const bool wasTip = shownHero_ && shownHero_->tip;
    shownHero_ = hero;
    // A dismissal moves the tips with a short spring: the old one leaves, the next one enters.
    const bool animate = dismissing_ && !kit::reduceMotion();
    if (!hero) {
        if (wasTip && animate) {
            leave();
        } else {
            removeBanner();
        }
        return;
    }
    removeBanner();
    banner_ = makeBanner(*hero);
    slot_ = new BannerSlot(banner_);
    header_->addWidget(slot_);
    if (hero->tip && animate) enter();  // in the room the last tip had
}

// Fades and scales the new banner in while the slot already has its full height, so the history
// below does not move. The motion belongs to the slot and ends with it when the banner is removed
// early.
void HomePage::enter() {
    auto* effect = new kit::ScaleFadeEffect(banner_, 0.98, kit::ScaleFadeEffect::Anchor::top, 1);
    // Set before the effect is installed, so the banner is not painted once at full strength
    // before the first step.
    effect->setValue(0);
    banner_->setGraphicsEffect(effect);
    HeroBanner* banner = banner_;
    // Dropping the effect at the end deletes it, and leave() may replace it sooner. The guarded
    // pointer turns null in both cases, and further steps of this motion then do nothing.
    QPointer<kit::ScaleFadeEffect> live(effect);
    transition_ = new kit::Motion(slot_, kit::Motion::Curve::spring(0.22, 1), 0.0, [banner, live](double v) {
        if (!live) return;
        if (v >= 1) {
            banner->setGraphicsEffect(nullptr);  // deletes the effect: the banner as it is
            return;
        }
        live->setValue(v);
    });
    transition_->animateTo(1);
}

// Lets go of the slot first, so that banner() reports none at once and a new banner can be made
// while the old one still closes. The slot stays in the header's layout until it is deleted, which
// is what makes the space shrink step by step.
void HomePage::leave() {
    BannerSlot* leaving = slot_;
    slot_ = nullptr;
    banner_ = nullptr;
    transition_ = nullptr;
    auto* effect = new kit::ScaleFadeEffect(leaving->banner(), 0.98, kit::ScaleFadeEffect::Anchor::top, 1);
    // A widget has one graphics effect: installing this one deletes an entering effect that has
    // not finished, which also silences its motion.
    leaving->banner()->setGraphicsEffect(effect);
    auto* motion = new kit::Motion(leaving, kit::Motion::Curve::spring(0.22, 1), 1.0, [leaving, effect](double v) {
        effect->setValue(v);
        // Clamped because the room is a fraction: a value below 0 would give the slot a negative
        // height.
        leaving->setRoom(std::clamp(v, 0.0, 1.0));
        if (v <= 0) {
            // A hidden widget takes no place in a layout, so the header's spacing of 28 goes at
            // once. The deletion has to wait for the event loop, because this code runs inside a
            // motion that the slot owns.
            leaving->hide();
            leaving->deleteLater();
        }
    });
    motion->animateTo(0);
}

// Removes the shown banner without motion. A slot that is already leaving is no longer in slot_
// and is left to finish by itself.
void HomePage::removeBanner() {
    if (!slot_) return;
    header_->removeWidget(slot_);
    delete slot_;  // the banner and its transition with it
    slot_ = nullptr;
    banner_ = nullptr;
    transition_ = nullptr;
}

double HomePage::bannerShown() const { return transition_ ? transition_->value() : (banner_ ? 1.0 : 0.0); }

// One frame for both kinds of banner: without a tip it gets the setup button, with a tip the
// keycaps and the close mark. An unbound action has no keys, so only the close mark is added.
HeroBanner* HomePage::makeBanner(const HomePageModel::Hero& hero) {
    auto* content = new QWidget;
    auto* texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* title = heroText(q(hero.title), 15, true, 1);
    title->setObjectName("HeroTitle");
    auto* detail = heroText(q(hero.detail), 13, false, 0.62);
    detail->setObjectName("HeroDetail");
    // The stretches above and below keep the two texts centred when the banner is taller than they
    // are.
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(detail);
    texts->addStretch(1);

    auto* trailing = new QWidget;
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    if (!hero.tip) {
        auto* button = new HeroButton(QString::fromUtf8(HomePageModel::nudgeButton));
        connect(button, &QPushButton::clicked, this, [this] { model_->continueSetup(); });
        controls->addWidget(button);
    } else {
        if (hero.keys) {
            auto* keys = new QHBoxLayout;
            keys->setSpacing(3);
            for (const auto& label : *hero.keys) keys->addWidget(new HeroKeycap(q(label)));
            controls->addLayout(keys);
        }
        auto* dismiss = new HeroDismissButton;
        const VoiceAction action = *hero.tip;
        // The action is captured by value because `hero` belongs to the caller and is gone by the
        // time of the click. The model sends `changed` before dismissTip returns, so syncBanner
        // runs between the two assignments and sees the flag; later changes, such as a tip that
        // was used meanwhile, swap without motion.
        connect(dismiss, &QPushButton::clicked, this, [this, action] {
            dismissing_ = true;
            model_->dismissTip(action);
            dismissing_ = false;
        });
        controls->addWidget(dismiss);
    }
    // Where the title would wrap beside the controls, they go under the texts.
    const int titleWidth = int(std::ceil(QFontMetricsF(title->font()).horizontalAdvance(q(hero.title))));
    return new HeroBanner(model_->listening(), content, trailing, titleWidth);
}

// The feed gets its entries before it becomes the visible page, so it is not shown with old rows.
// Without entries it is left as it was, out of sight behind the note.
void HomePage::syncEntries() {
    const bool any = !model_->showsEmptyNote();
    if (any) feed_->setEntries(model_->entries());
    all_->setVisible(model_->showsAll());
    history_->setCurrentWidget(any ? static_cast<QWidget*>(scroll_) : note_->parentWidget());
}

// Also runs for each frame of a count-up, so it only sets texts and builds no widgets.
void HomePage::syncFigures() {
    const auto& f = model_->shownFigures();
    stats_->setFigures(q(model_->figureText(f.chars)), q(model_->figureText(f.minutes)),
                       q(model_->figureText(f.streak)));
}

// The builder holds its own share of the defaults, so they live as long as it does. Each call
// makes a new page with default options and without a parent; the caller has to take it over.
PageBuilder homePageBuilder(std::shared_ptr<os::defaults::Defaults> defaults) {
    return [defaults](const PageContext& context) -> QWidget* {
        return new HomePage(context.model, context.usage, defaults, context.open);
    };
}

}  // namespace tavik::app
