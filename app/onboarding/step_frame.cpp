/*
 * Provides the frame that onboarding steps share: a pane with back button, heading, content,
 * actions and section progress, and an illustration side with backdrop, cards and simple shapes.
 * StepPane reads the flow's current step once, when it is built, but follows the repairing state
 * as long as it lives. Default and cancel buttons are marked with a dynamic property, and the
 * press functions later search a widget tree for the first usable one. Animated widgets hold a
 * Motion whose callback sets opacity or an effect value, and the painted ones look their colours
 * up at each paint.
 */
#include "app/onboarding/step_frame.h"

#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/kit/spaced_label.h"
#include "platform/icons/tavik_icon.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

using Color = platform::DesignTokens::Color;
using kit::Pair;

namespace {
// Only the functions below set and read these names. A button without the property gives an
// invalid QVariant, whose toBool() is false, so unmarked buttons are passed over.
constexpr const char* defaultProperty = "tavikDefaultButton";
constexpr const char* cancelProperty = "tavikCancelButton";
}

// Sets two flags with separate uses: the property is what pressDefaultButton looks for in any
// widget tree, while Qt's own default flag takes effect in dialogs.
void makeDefaultButton(QPushButton* button) {
    button->setProperty(defaultProperty, true);
    button->setDefault(true);
}

namespace {

// Clicks the first match in findChildren order and reports whether there was one, so a caller can
// tell if the press was used.
bool pressMarked(QWidget* root, const char* property) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        // isVisibleTo asks whether the button would show if root did, so it works even while root
        // itself is hidden, yet leaves out buttons inside hidden panes. A disabled button is
        // passed over and the search goes on.
        if (button->property(property).toBool() && button->isVisibleTo(root) && button->isEnabled()) {
            button->click();
            // Returns right after the click, because its handler may replace the very widgets the
            // list points to.
            return true;
        }
    }
    return false;
}

}  // namespace

bool pressDefaultButton(QWidget* root) { return pressMarked(root, defaultProperty); }

void makeCancelButton(QPushButton* button) { button->setProperty(cancelProperty, true); }

bool pressCancelButton(QWidget* root) { return pressMarked(root, cancelProperty); }

// ---- back button ----

BackButton::BackButton(QWidget* parent) : QPushButton(QStringLiteral("返回"), parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::font(13, QFont::Medium));
    // Clicking or tabbing never moves the focus here, so it stays where the user was working.
    setFocusPolicy(Qt::NoFocus);
}

QSize BackButton::sizeHint() const {
    const QFontMetrics m(font());
    // 12 for the chevron, 6 for the gap, then the text and 4 to spare. paintEvent starts the text
    // at 18, the same 12 + 6, so the two must change together.
    return {12 + 6 + m.horizontalAdvance(text()) + 4, std::max(22, m.height() + 4)};
}

// Conceals without hide(), so the button keeps its place in the layout and the heading below does
// not jump. Disabling it stops clicks, and paintEvent draws nothing.
void BackButton::setConcealed(bool concealed) {
    concealed_ = concealed;
    setEnabled(!concealed);
    setAccessibleName(concealed ? QString() : text());
    update();
}

void BackButton::paintEvent(QPaintEvent*) {
    if (concealed_) return;
    const kit::ButtonLook look = kit::buttonLook(kit::ButtonStyle::quiet, {isEnabled(), isDown(), underMouse(), false});
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = kit::color(look.label);
    // The right chevron turned half a turn points left.
    QImage chevron = kit::tinted(kit::template_(platform::TavikIcon::chevronRight, 12, 2, devicePixelRatioF()), ink);
    chevron = chevron.mirrored(true, true);
    // With the ratio set, drawImage measures the image in logical units: at a ratio of 2, 24
    // pixels cover 12 units.
    chevron.setDevicePixelRatio(devicePixelRatioF());
    const int y = (height() - 12) / 2;
    p.drawImage(QPointF(0, y), chevron);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- progress row ----

SectionBar sectionBar(int index, int section) {
    // Earlier sections are short and inked, the current one is twice as long in the accent colour,
    // and later ones are short in the line colour. For section 1 of three the widths are 18, 36,
    // 18.
    if (index < section) return {18, Color::macInk};
    if (index == section) return {36, Color::macAccent};
    return {18, Color::macLine};
}

SectionProgress::SectionProgress(OnboardingStep step, QStringList titles, QWidget* parent)
    : QWidget(parent), section_(step.section()), titles_(std::move(titles)) {
    setObjectName(QStringLiteral("SectionProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // A step that belongs to no section gets an empty row: sizeHint() is then zero, and
    // animateFrom() and paintEvent() return at once.
    if (!section_) return;
    int barsWidth = 0;
    // Adds up the resting widths with 5 between bars. Three titles give 18 + 36 + 18 + 10 = 82
    // whichever section is current, so the title starts at 92 in each of them.
    for (int i = 0; i < titles_.size(); ++i) barsWidth += int(sectionBar(i, *section_).width) + (i ? 5 : 0);
    layout->addSpacing(barsWidth + 10);  // the bars are painted here; a box layout puts no spacing beside a spacer
    // value() returns an empty string for an index outside the list, where operator[] would not
    // allow one.
    title_ = new kit::KitLabel(titles_.value(*section_), Color::macMuted, this);
    title_->setFont(kit::font(11, QFont::Medium));
    layout->addWidget(title_);
    setAccessibleName(titles_.value(*section_));
    value_ = QStringLiteral("第 %1 步，共 %2 步").arg(*section_ + 1).arg(titles_.size());
    setAccessibleDescription(value_);
}

QSize SectionProgress::sizeHint() const { return section_ ? QWidget::sizeHint() : QSize(0, 0); }

// Plays the change from an earlier section to the one this row was built for. With no section, or
// the same one, the row simply stays at rest.
void SectionProgress::animateFrom(int previous) {
    if (!section_ || previous == *section_) return;
    from_ = previous;
    // The running motion goes first, since its callback works on the old title that is deleted
    // next. A second call in mid-change thus starts cleanly from the new section.
    delete motion_;
    // The old title lies over the new one's place, outside the layout, and fades as the new one comes.
    delete oldTitle_;
    oldTitle_ = new kit::KitLabel(titles_.value(previous), Color::macMuted, this);
    oldTitle_->setFont(title_->font());
    oldTitle_->show();
    title_->setOpacity(0);
    motion_ = new kit::Motion(this, kit::Motion::Curve::spring(0.45, 0.85), 0, [this](double v) {
        // The spring can pass 1, while an opacity has to stay between 0 and 1.
        const double t = std::clamp(v, 0.0, 1.0);
        title_->setOpacity(t);
        if (oldTitle_ && t >= 1) {
            // The old title is finished the first time the value reaches 1. Clearing the pointer
            // keeps a later tick that swings back under 1 from fading it in again.
            oldTitle_->deleteLater();
            oldTitle_ = nullptr;
        } else if (oldTitle_) {
            oldTitle_->setOpacity(1 - t);
            // Placed again on each tick, because the layout may move the new title after the
            // animation has begun.
            oldTitle_->setGeometry(QRect(title_->pos(), oldTitle_->sizeHint()));
        }
        update();
    });
    motion_->animateTo(1);
}

// Without a motion the row counts as settled, so paintEvent draws the resting bars.
double SectionProgress::progress() const { return motion_ ? motion_->value() : 1; }

QString SectionProgress::leavingTitle() const { return oldTitle_ ? oldTitle_->text() : QString(); }

void SectionProgress::paintEvent(QPaintEvent*) {
    if (!section_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    const double y = (height() - 3) / 2.0;
    const double v = progress();
    for (int i = 0; i < titles_.size(); ++i) {
        const SectionBar bar = sectionBar(i, *section_);
        // From 1 on, both ends are the same bar, so the overshoot is not drawn. Halfway from
        // section 0 to 1, the first bar shrinks from 36 to 27 while the second grows from 18 to
        // 27; the sum stays equal and the row keeps its length.
        const SectionBar was = v < 1 ? sectionBar(i, from_) : bar;
        // The spring overshoots; a bar never gets narrower than the thinner of the two.
        const double width = std::max(std::min(was.width, bar.width), was.width + (bar.width - was.width) * v);
        const QColor a = kit::color(was.color), b = kit::color(bar.color);
        const double t = std::clamp(v, 0.0, 1.0);
        p.setBrush(QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                    a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        p.drawRoundedRect(QRectF(x, y, width, 3), 1.5, 1.5);
        // The next bar starts from the width just drawn, not the resting one, so the gaps stay at
        // 5 during the change.
        x += width + 5;
    }
}

// ---- step frame ----

StepPane::StepPane(std::shared_ptr<OnboardingFlow> flow, const QString& title, const QString& detail, QWidget* content,
                   QWidget* actions, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)) {
    setObjectName(QStringLiteral("StepPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 28, 48, 36);
    column->setSpacing(0);

    back_ = new BackButton(this);
    connect(back_, &QPushButton::clicked, this, &StepPane::goBack);
    column->addWidget(back_, 0, Qt::AlignLeft);
    column->addSpacing(36);
    // Needs back_ to exist, as the callback uses it. During a repair the button is concealed, not
    // removed.
    repairing_ = flow_->repairing().observe([this](bool repairing) { back_->setConcealed(repairing); });

    auto* heading = new kit::MacTitle(title, 30, this);
    heading->setObjectName(QStringLiteral("StepTitle"));
    column->addWidget(heading);
    column->addSpacing(10);
    auto* explanation = new SpacedLabel(detail, Color::macMuted, kit::font(15), 3, this);
    explanation->setObjectName(QStringLiteral("StepDetail"));
    column->addWidget(explanation);
    // The gap is added together with the content, so a pane without any has no double space.
    if (content) {
        column->addSpacing(28);
        column->addWidget(content);
    }
    column->addSpacing(16);
    // Takes up the spare height and keeps the bottom row at the lower edge.
    column->addStretch(1);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(10);
    // The step is copied at construction; showing another one takes a new pane.
    bottom->addWidget(new SectionProgress(*flow_->step(), {QStringLiteral("账号"), QStringLiteral("设置"), QStringLiteral("学会用法")}, this),
                      0, Qt::AlignVCenter);
    bottom->addStretch(1);
    if (actions) bottom->addWidget(actions, 0, Qt::AlignVCenter);
    column->addLayout(bottom);
}

void StepPane::goBack() {
    // Checked here too, so going back is refused during a repair even if the call does not depend
    // on the button's state.
    if (*flow_->repairing()) return;
    // Steps are ordered by raw value, so the previous one is the value less one. If fromRaw gives
    // no step for it, the flow stays where it is.
    if (auto previous = OnboardingStep::fromRaw(OnboardingStep(*flow_->step()).rawValue() - 1)) flow_->go(*previous);
}

// ---- illustration ----

Illustration::Illustration(BokehTone tone, QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Illustration"));
    setFixedWidth(440);
    field_ = new BokehField(tone, this);
    // The backdrop goes under the content and is left out of the layout; resizeEvent gives it the
    // full area.
    field_->lower();
    auto* layout = new QVBoxLayout(this);
    // A FloatCard already has shadowRoom of empty space on each side, so that much is taken off
    // the margin to put the visible card 36 from the edge. Of the 440, this leaves 368 for the
    // card itself.
    layout->setContentsMargins(36 - FloatCard::shadowRoom, 36 - FloatCard::shadowRoom, 36 - FloatCard::shadowRoom,
                               36 - FloatCard::shadowRoom);
    layout->addStretch(1);
    if (content) layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void Illustration::resizeEvent(QResizeEvent* event) {
    field_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// ---- card ----

FloatCard::FloatCard(double width, QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FloatCard"));
    // The given width is that of the visible card; the widget is larger by the room its shadow
    // needs on both sides.
    setFixedWidth(int(width) + 2 * shadowRoom);
    auto* layout = new QVBoxLayout(this);
    // Content sits 20 inside the card's edge, so a card 320 wide leaves 280 for it.
    layout->setContentsMargins(shadowRoom + 20, shadowRoom + 20, shadowRoom + 20, shadowRoom + 20);
    // Content may be null: the layout is there in any case, and a subclass can add its body later.
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
}

void FloatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // A soft shadow 10 down: stacked translucent outlines fading outwards.
    constexpr int rings = 12;
    for (int i = rings; i >= 1; --i) {
        // The spread is split over two sides, so the largest ring reaches 12 beyond the card and,
        // shifted 10 down, 22 below it. shadowRoom has to cover that, or the widget's edge cuts
        // the shadow off.
        const double spread = 24.0 * i / rings;
        // The weights 1 - i/13 of the twelve rings add up to 6, so the factor 2/rings brings the
        // total to about 0.12 before the alphas are cut to whole numbers. Ring 1 gets int(4.7) = 4
        // out of 255.
        p.setBrush(QColor(0, 0, 0, int(255 * 0.12 * 2.0 / rings * (1.0 - double(i) / (rings + 1)))));
        p.drawRoundedRect(card.translated(0, 10).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          24 + spread / 2, 24 + spread / 2);
    }
    // Painted last, so the card covers the shadow beneath it.
    p.setBrush(kit::color(Color::macSurface));
    p.drawRoundedRect(card, 24, 24);
}

// ---- shapes ----

TokenShape::TokenShape(Form form, const Pair& fill, QWidget* parent, double corner)
    : QWidget(parent), form_(form), fill_(fill), corner_(corner) {}

void TokenShape::setFill(const Pair& fill) {
    fill_ = fill;
    update();
}

// Expects 0 to 1, the range QPainter takes. It fades this shape's own fill; child widgets paint
// themselves and are not affected.
void TokenShape::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void TokenShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::color(fill_));
    const QRectF r = rect();
    switch (form_) {
        case Form::circle: p.drawEllipse(r); break;
        case Form::capsule: {
            // Half the shorter side gives fully round ends: a capsule of 60 by 24 gets a radius of
            // 12.
            const double radius = std::min(r.width(), r.height()) / 2;
            p.drawRoundedRect(r, radius, radius);
            break;
        }
        case Form::rounded: p.drawRoundedRect(r, corner_, corner_); break;
    }
}

// ---- done line ----

ElidedLabel::ElidedLabel(const QString& text, const Pair& ink, QWidget* parent) : kit::KitLabel(text, ink, parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setProperty("tavikElides", true);
    // An explicit minimum replaces the label's own, which follows the text's width and would keep
    // a layout from squeezing a long line.
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    // Cutting in the middle keeps both ends readable, for an email address the start of the name
    // and the end of the domain.
    const QString shown = QFontMetrics(font()).elidedText(full_, Qt::ElideMiddle, width());
    setText(shown);
    // The tooltip offers the whole string only when something was cut.
    setToolTip(shown == full_ ? QString() : full_);
    // The hint depends on full_, so the layout has to be told even when the shortened text happens
    // to come out the same.
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    // Measured on the full string. Taken from the shown text, the hint would shrink with each cut
    // and the label would not ask for its room back.
    return {QFontMetrics(font()).horizontalAdvance(full_) + 2, kit::KitLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    const QString shown = QFontMetrics(font()).elidedText(full_, Qt::ElideMiddle, width());
    // Setting a label's text can start another layout pass, so it is skipped when the cut comes
    // out the same.
    if (shown != text()) setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
    kit::KitLabel::resizeEvent(event);
}

DoneLine::DoneLine(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DoneLine"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* badge = new TokenShape(TokenShape::Form::circle, Color::macAccent, this);
    badge->setFixedSize(20, 20);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new kit::MacIcon(platform::TavikIcon::check, 12, 3, Color::macAccentInk, badge), 0, Qt::AlignCenter);
    layout->addWidget(badge);
    auto* label = new ElidedLabel(text, Color::macInk, this);
    label->setFont(kit::font(14, QFont::DemiBold));
    // The label takes the width left beside the badge and elides when that is too little.
    layout->addWidget(label, 1);
}

// Fades and scales the line in from 0; a second call starts over. Without a call the line is
// simply there, and shown() reports 1.
void DoneLine::appear(kit::Motion::Curve curve) {
    // Stops an earlier run, so that two motions do not work on the line at once.
    delete motion_;
    auto* effect = new kit::ScaleFadeEffect(this, 0.9, kit::ScaleFadeEffect::Anchor::centre, 0);
    // The widget takes ownership of the effect and deletes any earlier one.
    setGraphicsEffect(effect);
    // Turns null once the effect is deleted, so ticks that come after the end return early instead
    // of using a dead object.
    QPointer<kit::ScaleFadeEffect> live(effect);
    motion_ = new kit::Motion(this, curve, 0, [this, live](double v) {
        if (!live) return;
        if (v >= 1) {
            setGraphicsEffect(nullptr);  // deletes the effect; a spring's overshoot shows the line as it is
            return;
        }
        live->setValue(v);
    });
    motion_->animateTo(1);
}

double DoneLine::shown() const { return motion_ ? motion_->value() : 1; }

// Lines the widgets up at the left, centred vertically, with a stretch taking the rest. Entries
// must not be null here, and without a parent the caller has to place the box.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

}  // namespace tavik::app
