/*
 * Draws the column beside the page area: rows that pick a page, a chip that tells the app's state,
 * and the account row. A click on a row only writes the shared page value; the change comes back
 * through a subscription, and Sidebar::sync() derives the selection, the account text and the chip
 * from the models, so a page switched from elsewhere takes the same path. The rows share a base
 * that animates selection and hover and calls restyle() for the text, while the subclasses paint
 * an icon or avatar over its background.
 */
#include "app/window/sidebar.h"

#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/spaced_label.h"
#include "app/kit/typography.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/window/tavik_key_logo.h"
#include "base/unicode.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;
using Phase = VoiceControllerInterface::Phase;

// A label inside a button row: left alone it takes the button's text role and paints in the
// palette's button-text colour, not its own ink.
kit::KitLabel* rowLabel(QWidget* parent) {
    auto* label = new kit::KitLabel(QString(), Color::macInk, parent);
    label->setForegroundRole(QPalette::WindowText);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A row as assistive tools see it: a button that carries whether its page is the one shown.
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        // The account row's value is the e-mail (empty without one).
        if (t == QAccessible::Value && qobject_cast<AccountRow*>(row())) return row()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    // QAccessibleWidget offers no press action by itself, even with the Button role, so the row
    // lists one and doAction() answers it with click(), which emits clicked as a mouse press does.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            row()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* rowAccessible(const QString& key, QObject* object) {
    // Qt asks with the object's own class name first and then with each base class's, so this one
    // name serves SidebarItem and AccountRow alike; null lets Qt go on looking.
    if (key == QLatin1String("tavik::app::SidebarRow") && object && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SidebarRow*>(object));
    return nullptr;
}

}  // namespace

// Works by grapheme cluster, not by byte, so a letter with a combining accent stays whole; "mia"
// gives "M", and an empty string gives none.
std::optional<std::string> avatarLetter(std::string_view email) {
    const auto clusters = base::grapheme_clusters(email);
    if (clusters.empty()) return std::nullopt;
    return base::to_upper(clusters.front());
}

// ---- SidebarRow ----

SidebarRow::SidebarRow(double corner, QWidget* parent) : QAbstractButton(parent), corner_(corner) {
    // The static's initialiser runs once per process, so the factory is installed with the first
    // row and not again for each later one.
    static const bool factory = (QAccessible::installFactory(&rowAccessible), true);
    (void)factory;
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    const auto spring = kit::Motion::Curve::spring(0.22, 1.0);
    selectMotion_ = new kit::Motion(this, spring, 0, [this](double) { update(); });
    hoverMotion_ = new kit::Motion(this, spring, 0, [this](double) { update(); });
}

void SidebarRow::setSelected(bool selected) {
    // sync() calls this for every row whatever changed, so an unchanged row must stop here, or
    // assistive tools would be told of a selection change that did not happen.
    if (selected_ == selected) return;
    selected_ = selected;
    selectMotion_->animateTo(selected ? 1 : 0);
    restyle();
    update();
    QAccessible::State changed;
    // This state marks which flag changed, not its new value, so it is true on deselection too;
    // the value itself comes from SidebarRowAccessible::state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SidebarRow::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    hoverMotion_->animateTo(hovered ? 1 : 0);
    update();
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = selectMotion_->value();
    // Selection takes over from hover as it grows: a fully hovered row at s = 0.25 paints hover at
    // 0.75, and a fully selected row paints none.
    const double h = hoverMotion_->value() * (1 - s);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);  // room for the shadow below
    QPainterPath shape;
    shape.addRoundedRect(box, corner_, corner_);
    if (s > 0) {
        QPainterPath shadow;
        // In a 32 high row the shape ends at 31 and the shadow would end at 32.5, so the widget's
        // edge cuts it at 32 and a faint line shows under the shape.
        shadow.addRoundedRect(box.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), corner_, corner_);
        p.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.06 * s));
    }
    if (h > 0) p.fillPath(shape, kit::color(Color::macHover, h));
    if (s > 0) p.fillPath(shape, kit::color(Color::macRaised, s));
}

// ---- SidebarItem ----

SidebarItem::SidebarItem(MainPage item, QWidget* parent) : SidebarRow(9, parent), item_(item) {
    const QString title = QString::fromUtf8(item.title().data(), static_cast<qsizetype>(item.title().size()));
    // fromLatin1() reads data() up to a terminating zero, which a string_view does not promise; it
    // holds because the raw names are string literals.
    setObjectName(QString::fromLatin1("sidebar-") + QString::fromLatin1(item.rawValue().data()));
    setAccessibleName(title);
    setCheckable(false);
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    // 38 in all: 10 before the icon frame, its 18 and a gap of 10. paintEvent() places the frame
    // with the same 10 and 18, so change them together.
    row->setContentsMargins(10 + 18 + 10, 0, 10, 0);  // the icon is painted in its 18-wide frame
    row->setSpacing(0);
    title_ = rowLabel(this);
    title_->setText(title);
    row->addWidget(title_);
    row->addStretch(1);
    // The base constructor cannot reach a subclass's restyle(), and title_ did not exist then, so
    // the first styling happens here.
    restyle();
}

void SidebarItem::restyle() {
    title_->setFont(kit::font(13, isSelected() ? QFont::DemiBold : QFont::Normal));
    title_->setOpacity(isSelected() ? 1.0 : 0.86);
}

void SidebarItem::paintEvent(QPaintEvent* event) {
    SidebarRow::paintEvent(event);
    QPainter p(this);
    const QRectF frame(10, 0, 18, height());
    kit::IconSpec{platform::TavikIcon(item_.icon()), 15, isSelected() ? 2.1 : 1.8}.paint(
        p, frame, kit::color(isSelected() ? Color::macInk : Color::macMuted), devicePixelRatioF());
}

// ---- AccountRow ----

AccountRow::AccountRow(QWidget* parent) : SidebarRow(10, parent) {
    setObjectName("sidebar-account");
    setFixedHeight(40);
    //: 侧栏账号行的提示
    setToolTip(QString::fromUtf8("账号"));
    setAccessibleName(QString::fromUtf8("账号"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6 + 26 + 10, 0, 6, 0);  // the avatar is painted at the left
    row->setSpacing(0);
    name_ = rowLabel(this);
    name_->setObjectName("account-name");
    name_->setProperty("tavikElides", true);  // a long e-mail is shortened in the middle
    // The text's length must not ask for width; the row gives the label what is left and elide()
    // cuts the text to fit.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1);
    setEmail(std::nullopt);
}

void AccountRow::setEmail(const std::optional<std::string>& email) {
    email_ = email;
    letter_.reset();
    if (email) {
        if (auto l = avatarLetter(*email)) letter_ = QString::fromStdString(*l);
    }
    setAccessibleDescription(email ? QString::fromStdString(*email) : QString());
    restyle();
    update();
}

void AccountRow::restyle() {
    name_->setFont(kit::font(13, isSelected() ? QFont::DemiBold : QFont::Normal));
    name_->setOpacity(isSelected() ? 1.0 : 0.86);
    // DemiBold text is wider, so the text is cut again whenever the weight may have changed.
    elide();
}

void AccountRow::resizeEvent(QResizeEvent* event) {
    SidebarRow::resizeEvent(event);
    elide();
}

void AccountRow::elide() {
    const QString full = email_ ? QString::fromStdString(*email_) : QString::fromUtf8("登录");
    // Mirrors the layout's margins, 42 left and 6 right: a 200 wide row leaves 152. The lower
    // bound of 0 covers a row narrower than its margins.
    const int room = std::max(0, width() - (6 + 26 + 10) - 6);
    name_->setText(QFontMetrics(name_->font()).elidedText(full, Qt::ElideMiddle, room));
    name_->setToolTip(full);
}

void AccountRow::paintEvent(QPaintEvent* event) {
    SidebarRow::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(6, (height() - 26) / 2.0, 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::color(email_ ? Color::macAccent : Color::macCard));
    p.drawEllipse(circle);
    // letter_ and email_ can disagree: an empty e-mail has no letter, so it gets the user icon on
    // the accent fill and no outline.
    if (letter_) {
        QFont f = kit::font(12, QFont::Bold);
        p.setFont(f);
        p.setPen(kit::color(Color::macAccentInk));
        p.drawText(circle, Qt::AlignCenter, *letter_);
    } else {
        kit::IconSpec{platform::TavikIcon::user, 13, 2}.paint(p, circle, kit::color(Color::macMuted),
                                                               devicePixelRatioF());
    }
    if (!email_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kit::color(Color::macLine), 1));
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---- StatusChip ----

StatusChip::Look StatusChip::look(bool ready, const Phase& phase) {
    return Look{!ready, phase.is(Phase::Case::listening)};
}

StatusChip::StatusChip(AppModelInterface& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
    setObjectName("status-chip");
    // As tall as its text at the sidebar's width: a button's fixed height would be its one-line hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    glyphBox_ = new QWidget(this);
    // A fixed box keeps the text in place while sync() replaces the glyph inside it.
    glyphBox_->setFixedWidth(18);
    glyphBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    new QHBoxLayout(glyphBox_);
    glyphBox_->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(glyphBox_, 0, Qt::AlignVCenter);
    // As tall as its lines, up to two; a longer line is shortened in the middle, whole in the tooltip.
    // Key names are never split ("Num Enter").
    text_ = new SpacedLabel(QString(), Color::macInk, kit::font(12), 0, this);
    text_->setForegroundRole(QPalette::WindowText);  // not the button's text role
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setObjectName("status-line");
    text_->setOpacity(0.86);
    text_->setMaximumLines(2);
    row->addWidget(text_, 1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Readiness is asked at the click, not taken from the last sync(); once ready, a click
        // does nothing.
        if (!model_.isReady()) model_.openSetup();
    });
    sync();
}

void StatusChip::sync() {
    const Look next = look(model_.isReady(), *model_.voice().phase());
    // The colour is given to the glyph only when it is made, so a change of orange needs a new
    // one; a change of live alone keeps the glyph and goes through setLive(). The test needs the
    // previous look_, so look_ is replaced only afterwards.
    if (!glyph_ || next.orange != look_.orange) {
        delete glyph_;
        glyph_ = new kit::VoiceGlyph(14, next.orange ? systemOrange : Color::macAccentText, next.live, glyphBox_);
        glyphBox_->layout()->addWidget(glyph_);
    } else {
        glyph_->setLive(next.live);
    }
    look_ = next;
    text_->setText(QString::fromStdString(model_.statusLine()));
    showWhole();
    update();
}

void StatusChip::showWhole() {
    // What fits depends on the width, so resizeEvent() repeats this. The tooltip is empty when the
    // whole line already shows.
    const QString shown = text_->shownText(text_->contentsRect().width());
    setToolTip(shown == text_->text() ? QString() : text_->text());
}

void StatusChip::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    showWhole();
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 11, 11);
    p.fillPath(shape, kit::color(Color::macSurface));
    p.setPen(QPen(kit::color(Color::macLine), 1));
    p.drawPath(shape);
}

// ---- Sidebar ----

Sidebar::Sidebar(AppModelInterface& model, os::observe::Published<MainPage>& page, QWidget* parent)
    : QWidget(parent), model_(model), page_(page) {
    setObjectName("sidebar");
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(0);

    auto* logo = new TavikKeyLogo(23, this);
    auto* logoBox = new QHBoxLayout;
    logoBox->setContentsMargins(8, 58, 8, 24);
    logoBox->addWidget(logo);
    logoBox->addStretch(1);
    column->addLayout(logoBox);

    // Each item goes into items_, which is how sync() finds it, whichever layout holds it;
    // settings is added this way at the foot.
    auto addItem = [this](MainPage p, QBoxLayout* into) {
        auto* item = new SidebarItem(p, this);
        connect(item, &QAbstractButton::clicked, this, [this, p] { page_.set(p); });
        items_.push_back(item);
        into->addWidget(item);
    };
    for (const auto& group : MainPage::sections()) {
        auto* list = new QVBoxLayout;
        list->setSpacing(2);
        list->setContentsMargins(0, 0, 0, 16);
        for (MainPage p : group) addItem(p, list);
        column->addLayout(list);
    }
    column->addStretch(1);

    chip_ = new StatusChip(model_, this);
    column->addWidget(chip_);
    column->addSpacing(10);
    addItem(MainPage::settings, column);
    column->addSpacing(2);
    account_ = new AccountRow(this);
    connect(account_, &QAbstractButton::clicked, this, [this] { page_.set(MainPage::account); });
    column->addWidget(account_);
    column->addSpacing(12);

    subscriptions_.push_back(page_.subscribe([this](const MainPage&) { sync(); }));
    subscriptions_.push_back(model_.changed().connect([this] { sync(); }));
    subscriptions_.push_back(model_.account().account().subscribe([this](const auto&) { sync(); }));
    subscriptions_.push_back(model_.voice().phase().subscribe([this](const auto&) { chip_->sync(); }));
    // The hint names the dictation shortcut and follows the record mode; a recording or 恢复默认
    // changes neither the account, a permission nor the voice controller.
    subscriptions_.push_back(model_.shortcuts().subscribe([this](const auto&) { chip_->sync(); }));
    subscriptions_.push_back(model_.recordMode().subscribe([this](const auto&) { chip_->sync(); }));
    // Sets the first selection, account and chip, now that every widget sync() touches exists.
    sync();
}

void Sidebar::sync() {
    // On the account page no item matches, so only the account row below is selected.
    for (SidebarItem* item : items_) item->setSelected(item->item() == *page_);
    account_->setSelected(*page_ == MainPage::account);
    const auto& info = *model_.account().account();
    account_->setEmail(info ? std::optional<std::string>(info->email) : std::nullopt);
    chip_->sync();
}

}  // namespace tavik::app
