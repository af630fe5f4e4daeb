/*
 * Builds the welcome page and the account, microphone and accessibility steps, together with the
 * cards that illustrate them. A step never edits its pane in place: when a published value it
 * watches changes, rebuild() reads the current state, makes fresh content and action widgets,
 * wraps them in a StepPane and swaps that in through replacePane. The showcase cards keep their
 * widgets and only adjust them in sync() or, for the meter, through setLevel. Buttons advance the
 * flow or call the permissions interface, whose published values then drive the next rebuild.
 * Choosing a microphone writes the flow's defaults and restarts the meter.
 */
#include "app/onboarding/setup_steps.h"

#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/kit/spaced_label.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/brand_mark.h"
#include "app/shell/permissions_interface.h"
#include "app/window/sign_in_page.h"
#include "platform/icons/tavik_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavik::app {

using Color = platform::DesignTokens::Color;
using kit::Pair;
using os::audio::MicrophoneStatus;
using kit::ButtonStyle;
using kit::KitLabel;
using kit::MacButton;

namespace {

// The surface fading over the backdrop from the leading edge, where the text is. A layer of its
// own between the backdrop and the text: painted by the page, the backdrop would cover it.
class WelcomeWash : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient is made anew on each paint because it spans the current width. Halfway across,
    // the wash stands midway between 0.94 and 0.55, about 0.75, so the backdrop shows more towards
    // the right.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient wash(0, 0, width(), 0);
        wash.setColorAt(0, kit::color(Color::macSurface, 0.94));
        wash.setColorAt(1, kit::color(Color::macSurface, 0.55));
        p.fillRect(rect(), wash);
    }
};

// Returns a label without a parent, so the caller has to put it in a layout, which then owns it.
// The wrapped case leaves early with a SpacedLabel; the lines below serve single-line text only.
KitLabel* text(const QString& s, const Pair& ink, double size, QFont::Weight weight = QFont::Normal, bool wrap = false) {
    // Wrapped, no few characters alone on the last line and no 「…」 name split.
    if (wrap) return new SpacedLabel(s, ink, kit::font(size, weight), 0);
    auto* label = new KitLabel(s, ink);
    // Plain text keeps QLabel from guessing the format: a string that happens to look like markup
    // is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::font(size, weight));
    label->setWordWrap(wrap);
    return label;
}

// Stacks the widgets in a parentless box. Null entries are skipped, so a caller can pass an
// optional widget without a branch, as the accessibility step does with its note.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets)
        if (w) layout->addWidget(w);  // no alignment: wrapping labels need the full width
    return box;
}

// Puts `pane` in place of the old one inside `host`; the old one goes once the current call (maybe
// its own button's click) has unwound.
StepPane* replacePane(QWidget* host, StepPane* old, StepPane* pane) {
    // The cast is unchecked: the host must have got its layout from bareLayout(), as the steps do
    // in their constructors before the first rebuild.
    auto* layout = static_cast<QVBoxLayout*>(host->layout());
    // On the first build there is no old pane and the new one is simply added.
    if (old) {
        layout->removeWidget(old);
        // Hiding matters beyond looks. The old pane stays a child of the host until the event loop
        // deletes it, and pressDefaultButton skips buttons that are not visible to its root, so
        // the outgoing button cannot be picked in the meantime.
        old->hide();
        old->deleteLater();
    }
    layout->addWidget(pane);
    return pane;
}

// No margins or spacing, since StepPane brings its own. Creating the layout with the host as
// parent also installs it, which replacePane relies on.
QVBoxLayout* bareLayout(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The action is moved into the connection and lives as long as the button. It must hold something
// callable, because calling an empty std::function throws.
MacButton* button(ButtonStyle style, const QString& label, bool isDefault, std::function<void()> action) {
    auto* b = new MacButton(style, label);
    // Marks the button so that pressDefaultButton can find it.
    if (isDefault) makeDefaultButton(b);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// The capsule gets its size from the text plus the margins, and TokenShape rounds it by half of
// its shorter side.
QWidget* chip(const QString& label) {
    auto* shape = new TokenShape(TokenShape::Form::capsule, Color::macCard);
    auto* layout = new QHBoxLayout(shape);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(text(label, Color::macInk, 12, QFont::DemiBold));
    return shape;
}

}  // namespace

// ---- welcome ----

WelcomePage::WelcomePage(std::shared_ptr<OnboardingFlow> flow, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WelcomePage"));
    // The backdrop and the wash are kept out of the layout; resizeEvent stretches both over the
    // whole page.
    field_ = new BokehField({0.5, 0.4, 0}, this);
    wash_ = new WelcomeWash(this);
    // The wash covers the full page, so mouse events are let through it instead of ending there.
    wash_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(64, 0, 64, 0);
    layout->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which centres the text
    // block vertically.
    layout->addStretch(1);
    layout->addWidget(new BrandMark(28, Color::macInk, this), 0, Qt::AlignLeft);
    layout->addSpacing(28);
    layout->addWidget(new kit::MacTitle(QStringLiteral("说出来，\n替你写好。"), 52, this), 0, Qt::AlignLeft);
    layout->addSpacing(16);
    auto* intro = new SpacedLabel(QStringLiteral("在任何 App 里按一个键说话，说完，整理好的文字就写在光标处。\n"
                                                 "先花两分钟：登录、两项系统权限，再把四个用法各试一遍。"),
                                  Color::macMuted, kit::font(16), 4);
    intro->setObjectName(QStringLiteral("WelcomeIntro"));
    intro->setMaximumWidth(420);
    layout->addWidget(intro);
    layout->addSpacing(32);
    // The button holds the flow weakly, so its stored action does not keep the flow alive. A click
    // after the flow has gone does nothing.
    std::weak_ptr<OnboardingFlow> weak = flow;
    layout->addWidget(button(ButtonStyle::primary, QStringLiteral("开始设置"), true,
                             [weak] {
                                 if (auto f = weak.lock()) f->next();
                             }),
                      0, Qt::AlignLeft);
    layout->addStretch(1);
}

void WelcomePage::resizeEvent(QResizeEvent* event) {
    // Both layers follow the page's full rectangle, under the margins as well.
    field_->setGeometry(rect());
    wash_->setGeometry(rect());
    // The order of the two lower() calls decides the stacking. The wash goes to the bottom first,
    // then the backdrop goes beneath it, leaving backdrop, wash, text from back to front. Swapped,
    // the backdrop would hide the wash.
    wash_->lower();
    field_->lower();
    QWidget::resizeEvent(event);
}

// ---- account ----

AccountStep::AccountStep(std::shared_ptr<OnboardingFlow> flow, AccountModelInterface& account, UrlOpener& opener,
                         QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), account_(account), opener_(opener) {
    setObjectName(QStringLiteral("AccountStep"));
    // Has to come before the observe call, because rebuild() adds the pane to this layout.
    bareLayout(this);
    // Nothing else in the constructor builds a pane, so the first one depends on observe calling
    // back with the current value. The subscription is the last member and therefore destroyed
    // first, before the members that rebuild() uses.
    sub_ = account_.account().observe([this](const auto&) { rebuild(); });
}

// Reads the account afresh instead of taking the callback's value. Signed in, the pane shows the
// address and a button to go on; signed out, it offers the sign-in choices and leaves the action
// slot empty, as the choices carry their own buttons.
void AccountStep::rebuild() {
    const auto& info = *account_.account();
    QWidget* content = nullptr;
    QWidget* actions = nullptr;
    if (info) {
        content = new DoneLine(QStringLiteral("已登录 %1").arg(QString::fromStdString(info->email)));
        std::weak_ptr<OnboardingFlow> weak = flow_;
        actions = button(ButtonStyle::primary, QStringLiteral("继续"), true, [weak] {
            if (auto f = weak.lock()) f->next();
        });
    } else {
        auto* choices = new SignInChoices(account_, opener_);
        choices->setMaximumWidth(360);
        makeDefaultButton(choices->googleButton());  // Return signs in with Google
        content = choices;
    }
    // StepPane accepts null actions and leaves that place in the bottom row empty. The returned
    // pane becomes the one to remove at the next rebuild.
    pane_ = replacePane(this, pane_,
                        new StepPane(flow_, QStringLiteral("登录 Tavik 账号"),
                                     QString::fromUtf8(signInSubtitle), content,
                                     actions, this));
}

AccountShowcase::AccountShowcase(AccountModelInterface& account, QWidget* parent)
    : FloatCard(320, nullptr, parent), account_(account) {
    setObjectName(QStringLiteral("AccountShowcase"));
    icon_ = new kit::MacIcon(platform::TavikIcon::user, 18, 2, Color::macInk);
    // Starts empty; sync() fills in either the address or the general line.
    line_ = new ElidedLabel(QString(), Color::macInk);
    line_->setFont(kit::font(15, QFont::DemiBold));
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(10);
    headerLayout->addWidget(new BrandMark(18, Color::macInk));
    headerLayout->addStretch(1);
    headerLayout->addWidget(icon_);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(header);
    layout->addWidget(line_);
    layout->addWidget(row({chip(QStringLiteral("手机")), chip(QStringLiteral("这台电脑"))}, 8), 0, Qt::AlignLeft);
    // FloatCard was given null content, so the body is added to its layout here. The cast holds
    // because FloatCard's constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(body);
    sub_ = account_.account().observe([this](const auto&) { sync(); });
}

// Updates the icon and the line in place, so signing in or out does not rebuild the card.
void AccountShowcase::sync() {
    const auto& info = *account_.account();
    icon_->setIcon(info ? platform::TavikIcon::badge : platform::TavikIcon::user);
    // One line however long the address.
    line_->setFullText(info ? QString::fromStdString(info->email) : QStringLiteral("一个账号，手机和电脑通用"));
}

// ---- microphone ----

int litBars(float level) {
    // With level 0.5 the limit is 8 and bars 0 to 7 light, giving 8. With 0.51 it is 8.16, bar 8
    // passes as well, and the result is 9. Zero or less lights none, and anything from 1 up lights
    // all 16, so the level needs no clamping first.
    int lit = 0;
    for (int i = 0; i < 16; ++i)
        if (static_cast<float>(i) < 16.0f * level) ++lit;
    return lit;
}

MeterBars::MeterBars(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MeterBars"));
    // The bars are painted at fixed positions, so the widget is pinned to the size they need.
    setFixedSize(sizeHint());
    // A repaint only when the count of lit bars changes: levels come many times a second.
    shown_ = new kit::Motion(this, kit::Motion::Curve::easeOutFor(0.08), 0, [this](double) {
        if (litShown() != painted_) update();
    });
}

// Asks for no repaint itself; the motion's callback does that once litShown() differs from the
// painted count. Going from 0.51 to 0.55 moves the limit from 8.16 to 8.8, which is 9 bars both
// times, so nothing is redrawn.
void MeterBars::setLevel(float level) {
    level_ = level;
    shown_->animateTo(level);
}

void MeterBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Recording the count at paint time means the callback compares against what is really on
    // screen, whichever event caused the paint.
    const int lit = painted_ = litShown();
    for (int i = 0; i < 16; ++i) {
        p.setBrush(kit::color(i < lit ? Color::macAccent : Color::macCard));
        // Bars are 10 wide and start every 15, so the last one runs from 225 to 235, exactly the
        // width sizeHint() gives.
        p.drawRoundedRect(QRectF(i * 15, 0, 10, 30), 5, 5);
    }
}

MicrophoneStep::MicrophoneStep(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), permissions_(permissions) {
    setObjectName(QStringLiteral("MicrophoneStep"));
    bareLayout(this);
    // Either subscription leads to the same rebuild(), which reads both values itself, so it does
    // not matter which of them changed.
    subs_.push_back(permissions_.microphone().observe([this](MicrophoneStatus) { rebuild(); }));
    subs_.push_back(flow_->heardVoice().subscribe([this](bool heard) {
        // The rebuild must come first, since the done line to animate exists only in the new pane.
        // If the microphone is not authorized there is no such line, findChild returns null and
        // nothing is animated.
        rebuild();
        // Hearing the voice is animated: the done line comes in with it.
        if (auto* line = heard ? pane_->findChild<DoneLine*>() : nullptr) line->appear(kit::Motion::Curve::easeOutFor(0.2));
    }));
}

// The list is asked for again each time the step is shown, so microphones that came or went while
// it was hidden are picked up.
void MicrophoneStep::showEvent(QShowEvent* event) {
    fillPicker();
    QWidget::showEvent(event);
}

void MicrophoneStep::fillPicker() {
    // There is a picker only while the microphone is authorized; in the other states showEvent
    // gets here with none.
    if (!picker_) return;
    // Clearing and refilling change the current index and so emit the signal choose() listens to.
    // The flag keeps those changes from being stored as if the user had made them.
    filling_ = true;
    picker_->clear();
    // This row carries no data, which is how choose() recognises it. As the first item added to an
    // empty combo box, it also becomes the current one.
    picker_->addItem(QStringLiteral("跟随系统设置"));
    const auto chosen = flow_->defaults().string(microphoneKey);
    for (const auto& mic : flow_->meter().microphones()) {
        picker_->addItem(QString::fromStdString(mic.name), QString::fromStdString(mic.id));
        // The row just added is the last, hence count() - 1: with two microphones and the second
        // one stored, index 2 is selected. If the stored microphone is not in the list, the first
        // row stays selected and the stored key is left as it was.
        if (chosen && *chosen == mic.id) picker_->setCurrentIndex(picker_->count() - 1);
    }
    filling_ = false;
}

void MicrophoneStep::choose(int index) {
    // A negative index means that no row is selected, so there is nothing to store.
    if (filling_ || index < 0) return;
    const QVariant id = picker_->itemData(index);
    // Following the system is stored as the absence of the key, not as a special value; the
    // missing item data leads to the removal below. The result of either write is deliberately
    // dropped.
    if (id.isValid()) (void)flow_->defaults().set(microphoneKey, id.toString().toStdString());
    else (void)flow_->defaults().remove(microphoneKey);
    // Restarted after the write, so that a restart which reads the key meets the new choice.
    flow_->restartMeter();
}

// Builds one of three panes: authorized gives the picker and a prompt, not determined gives only
// the permission button, and every other status gives the way to the sound settings.
void MicrophoneStep::rebuild() {
    const MicrophoneStatus status = *permissions_.microphone();
    const bool heard = *flow_->heardVoice();
    std::weak_ptr<OnboardingFlow> weak = flow_;
    QWidget* content = nullptr;
    QWidget* actions = nullptr;
    // The old picker belongs to the pane about to be replaced. Clearing the pointer keeps
    // fillPicker() and picker() off it when the new pane has none.
    picker_ = nullptr;
    if (status == MicrophoneStatus::authorized) {
        picker_ = new QComboBox;
        picker_->setObjectName(QStringLiteral("MicrophonePicker"));
        picker_->setMaximumWidth(320 - 90);
        picker_->setFont(kit::font(13));
        // Filled before the signal is connected, so the initial selection does not reach choose().
        fillPicker();
        connect(picker_, &QComboBox::currentIndexChanged, this, &MicrophoneStep::choose);
        QWidget* pickerRow = row({text(QStringLiteral("用哪个麦克风"), Color::macInk, 13), picker_}, 8);
        // The cast gives both branches of the conditional a common type, which DoneLine and
        // KitLabel pointers do not have by themselves.
        QWidget* prompt = heard ? static_cast<QWidget*>(new DoneLine(QStringLiteral("听到了，麦克风正常")))
                                : text(QStringLiteral("说句话试试，比如「今天天气不错」。"), Color::macInk, 14, QFont::Medium);
        content = column({pickerRow, prompt}, 14);
        // Marked as default and enabled even before a voice is heard, so the step can be passed
        // without the test.
        auto* go = button(ButtonStyle::secondary, QStringLiteral("继续"), true, [weak] {
            if (auto f = weak.lock()) f->next();
        });
        // The button looks secondary until the voice is heard and primary afterwards. Capturing
        // the flag by value is enough, because a change of heardVoice rebuilds the pane with a new
        // button.
        AnyButtonStyle([heard] { return heard ? ButtonStyle::primary : ButtonStyle::secondary; }).applyTo(*go);
        actions = go;
    } else if (status == MicrophoneStatus::notDetermined) {
        // Capturing this is sound here: the button is a descendant of the step and is destroyed
        // with it.
        actions = button(ButtonStyle::primary, QStringLiteral("允许使用麦克风"), true,
                         [this] { permissions_.requestMicrophone(); });
    } else {
        content = text(QStringLiteral("还没有能用的麦克风。点下面的按钮打开桌面的声音设置，在「输入」里选好麦克风、"
                                      "取消静音，回来就能接着测。"),
                       Color::macMuted, 13, QFont::Normal, true);
        // Not marked as default, unlike the other buttons of this step, so pressDefaultButton does
        // not find it.
        actions = button(ButtonStyle::primary, QStringLiteral("打开声音设置"), false, [this] { permissions_.requestMicrophone(); });
    }
    // The text points at the bars once they can move; until then it tells how recordings are
    // treated.
    const QString detail = status == MicrophoneStatus::authorized
                               ? QStringLiteral("看右边的条：说话时会跟着跳。")
                               : QStringLiteral("只在你录音时打开麦克风，录完立刻关。录音只用来转成文字，转写完就删；Tavik 不拿录音训练模型。");
    pane_ = replacePane(this, pane_, new StepPane(flow_, QStringLiteral("麦克风"), detail, content, actions, this));
}

MeterShowcase::MeterShowcase(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions, QWidget* parent)
    : FloatCard(340, nullptr, parent), flow_(std::move(flow)), permissions_(permissions) {
    setObjectName(QStringLiteral("MeterShowcase"));
    header_ = text(QString(), Color::macInk, 13, QFont::DemiBold);
    check_ = new kit::MacIcon(platform::TavikIcon::check, 16, 2.6, Color::macInk);
    QSizePolicy keepRoom = check_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);  // the header does not shift when the check comes
    check_->setSizePolicy(keepRoom);
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new kit::MacIcon(platform::TavikIcon::mic, 16, 2, Color::macInk));
    headerLayout->addWidget(header_);
    headerLayout->addStretch(1);
    headerLayout->addWidget(check_);
    bars_ = new MeterBars;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(header);
    layout->addWidget(bars_, 0, Qt::AlignLeft);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(body);
    // Levels go straight to the bars without passing through sync(), so a level does not touch the
    // header or the check.
    subs_.push_back(flow_->micLevel().observe([this](float level) { bars_->setLevel(level); }));
    subs_.push_back(flow_->heardVoice().subscribe([this](bool) { sync(); }));
    subs_.push_back(permissions_.microphone().subscribe([this](MicrophoneStatus) { sync(); }));
    // Called once by hand so the header has its text and the check its visibility before any
    // change is reported.
    sync();
}

void MeterShowcase::sync() {
    header_->setText(*permissions_.microphone() == MicrophoneStatus::authorized ? QStringLiteral("正在听")
                                                                                 : QStringLiteral("麦克风"));
    // setVisible works both ways: the check goes again if heardVoice falls back to false.
    check_->setVisible(*flow_->heardVoice());
}

// ---- accessibility ----

AccessibilityStep::AccessibilityStep(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions,
                                     std::optional<std::string> trustNote, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), permissions_(permissions), trustNote_(std::move(trustNote)) {
    setObjectName(QStringLiteral("AccessibilityStep"));
    bareLayout(this);
    // The subscription also produces the first pane, as in the account step, and later swaps it
    // when the interface is turned on or off.
    sub_ = permissions_.accessibility().observe([this](bool) { rebuild(); });
}

// Opens the desktop's settings when access is still missing and makes sure that polling runs, so
// that a switch made outside the app can be noticed.
void AccessibilityStep::openSettings() {
    // The desktop has no trust prompt of its own: its settings are the request.
    if (!*permissions_.accessibility()) permissions_.openPrivacyPane(PermissionsInterface::accessibilityPane);
    // Polling is requested once in the life of this step, however often the button is clicked. The
    // flag sits on the step, so it outlasts the panes that rebuild() replaces.
    if (!pollStarted_) {
        pollStarted_ = true;
        permissions_.startPolling();
    }
}

void AccessibilityStep::rebuild() {
    // Being trusted is checked before the note, so a granted permission shows the done line even
    // if a trust note was passed in.
    const bool trusted = *permissions_.accessibility();
    std::weak_ptr<OnboardingFlow> weak = flow_;
    QWidget* content = nullptr;
    QWidget* actions = nullptr;
    if (trusted) {
        content = column({new DoneLine(QStringLiteral("已打开"))}, 12);
        actions = button(ButtonStyle::primary, QStringLiteral("继续"), true, [weak] {
            if (auto f = weak.lock()) f->next();
        });
    } else {
        // Without X11 (trustNote_ says why) no switch of ours helps: the user changes the session.
        const bool x11 = !trustNote_;
        // Both variants have three lines, and the loop below counts on exactly that many.
        const QString steps[] = {
            x11 ? QStringLiteral("点「打开辅助功能接口」，TavikKey 会替你打开桌面的辅助功能接口")
                : QStringLiteral("现在是 Wayland 会话：先注销"),
            x11 ? QStringLiteral("之前已经打开的 App 可能要重开一次，输入框才能写进字")
                : QStringLiteral("在登录界面选 X11 会话（如「GNOME on Xorg」）再登录"),
            x11 ? QStringLiteral("打开后会自动接着往下") : QStringLiteral("重新打开 TavikKey，回到这一步")};
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(8);
        for (int i = 0; i < 3; ++i) {
            auto* badge = new TokenShape(TokenShape::Form::circle, Color::macCard);
            badge->setFixedSize(22, 22);
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(0, 0, 0, 0);
            // The badge counts from 1 while the array counts from 0.
            badgeLayout->addWidget(text(QString::number(i + 1), Color::macInk, 12, QFont::Bold), 0, Qt::AlignCenter);
            auto* line = text(steps[i], Color::macInk, 14, QFont::Normal, true);
            rowsLayout->addWidget(row({badge, line}, 10), 0, Qt::AlignLeft);
        }
        // Without a note this is null, which column() skips.
        QWidget* note = trustNote_ ? text(QString::fromStdString(*trustNote_), Color::macMuted, 12, QFont::Normal, true) : nullptr;
        content = column({rows, note}, 12);
        // In the other case actions stays null and the pane has no button, since the remedy there
        // is to log out and choose another session.
        if (x11) actions = button(ButtonStyle::primary, QStringLiteral("打开辅助功能接口"), true, [this] { openSettings(); });
    }
    pane_ = replacePane(this, pane_,
                        new StepPane(flow_, QStringLiteral("允许写进其他 App"),
                                     QStringLiteral("TavikKey 要用桌面的辅助功能接口把字写在你光标所在的地方。"
                                                    "密码框里不写、不读。"),
                                     content, actions, this));
}

WriteShowcase::WriteShowcase(PermissionsInterface& permissions, QWidget* parent)
    : FloatCard(320, nullptr, parent), permissions_(permissions) {
    setObjectName(QStringLiteral("WriteShowcase"));
    auto* dots = new QWidget;
    auto* dotsLayout = new QHBoxLayout(dots);
    dotsLayout->setContentsMargins(0, 0, 0, 0);
    dotsLayout->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto* dot = new TokenShape(TokenShape::Form::circle, Color::macLine);
        dot->setFixedSize(9, 9);
        dotsLayout->addWidget(dot);
    }
    // Pushes the three dots to the left edge.
    dotsLayout->addStretch(1);
    // The mock field: sample text and a caret inside a thin rounded outline.
    auto* field = new TokenShape(TokenShape::Form::rounded, Color::macLine, nullptr, 10);
    // The outline is the outer shape showing through a 1 px margin around this one. The corner of
    // 9 is the outer 10 less that margin, which keeps the two curves parallel.
    auto* inner = new TokenShape(TokenShape::Form::rounded, Color::macSurface, field, 9);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(1, 1, 1, 1);
    fieldLayout->addWidget(inner);
    auto* innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(11, 11, 11, 11);
    innerLayout->setSpacing(1);
    sample_ = text(QStringLiteral("明天下午三点见"), Color::macMuted, 15);
    auto* caret = new TokenShape(TokenShape::Form::rounded, Color::macInk);
    caret->setFixedSize(2, 18);
    // With reduced motion the animation is not created and the caret stays fully opaque.
    if (!kit::reduceMotion()) {
        // Fades out over 0.6 s and back in, for as long as the card lives.
        auto* blink = new QVariantAnimation(caret);
        blink->setDuration(1200);
        blink->setKeyValueAt(0, 1.0);
        blink->setKeyValueAt(0.5, 0.0);
        blink->setKeyValueAt(1, 1.0);
        blink->setEasingCurve(QEasingCurve::InOutSine);
        blink->setLoopCount(-1);
        QObject::connect(blink, &QVariantAnimation::valueChanged, caret,
                         [caret](const QVariant& v) { caret->setOpacity(v.toDouble()); });
        blink->start();
    }
    innerLayout->addWidget(sample_);
    innerLayout->addWidget(caret);
    innerLayout->addStretch(1);
    caption_ = text(QString(), Color::macMuted, 12);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(dots);
    layout->addWidget(field);
    layout->addWidget(caption_);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(body);
    sub_ = permissions_.accessibility().observe([this](bool) { sync(); });
}

// Until access is granted the sample text is muted and the caption says what is awaited;
// afterwards the sample takes the full ink. Only colour and text change, so the blinking caret is
// not disturbed.
void WriteShowcase::sync() {
    const bool granted = *permissions_.accessibility();
    sample_->setInk(granted ? Color::macInk : Color::macMuted);
    caption_->setText(granted ? QStringLiteral("字会写在光标处") : QStringLiteral("等你打开辅助功能接口…"));
}

}  // namespace tavik::app
