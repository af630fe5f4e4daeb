/*
 * Shows one action's shortcut as a single button and turns clicks into requests to the app model.
 * A click changes nothing on screen by itself: the model publishes new bindings or a new recording
 * action, and both subscriptions lead to refresh, which rebuilds the button. started_ separates a
 * capture begun here from one begun by another field of the same action, so hiding or destroying
 * this field ends only its own. hiding_, stale_ and shown_ decide whether a refresh may touch the
 * child widgets, and showEvent repeats one that was skipped.
 */
#include "app/pages/settings/shortcut_field.h"

#include "app/dictation/shortcut_monitor.h"
#include "app/kit/keycap.h"
#include "app/kit/plain_icon_button.h"
#include "app/kit/typography.h"
#include "app/shell/app_model_interface.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavik::app {
namespace {

using Color = platform::DesignTokens::Color;

// Shared by the word capsule and the keycaps, so the field keeps its height when the state
// changes.
constexpr int kHeight = 26;
constexpr int kPadding = 10;

// The capture button: a capsule with a word while capturing or unbound, the binding's keycaps
// when bound. Clicks on the keycaps reach the button.
class CaptureButton final : public QAbstractButton {
public:
    explicit CaptureButton(QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(4);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
        setFont(kit::font(12, QFont::Medium));
    }

    // The padding counts on both sides: a word 60 pixels wide gives a button of 80 by 26.
    void showWord(ShortcutField::LabelState state, const QString& word) {
        clearCaps();
        state_ = state;
        setText(word);
        setFixedSize(QFontMetrics(font()).horizontalAdvance(word) + 2 * kPadding, kHeight);
        update();
    }

    void showCaps(const std::vector<std::string>& labels, bool lit) {
        clearCaps();
        state_ = ShortcutField::LabelState::bound;
        setText({});
        for (const std::string& label : labels) {
            auto* cap = new kit::Keycap(QString::fromStdString(label), lit, kHeight, this);
            cap->setAttribute(Qt::WA_TransparentForMouseEvents);
            row_->addWidget(cap);
            // Made while the button shows (a recording, 恢复默认), a child stays hidden until Qt
            // shows it later, and the row would measure the button without it: no wider than 0.
            cap->show();
        }
        // An earlier showWord or showCaps pinned both limits with setFixedSize; they are opened
        // before the row is measured and pinned again.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // With no labels the row has no height of its own, so the button is still held at kHeight.
        setFixedSize(row_->sizeHint().expandedTo(QSize(0, kHeight)));
        update();
    }

    std::vector<kit::Keycap*> caps() const {
        std::vector<kit::Keycap*> out;
        for (int i = 0; i < row_->count(); ++i)
            if (auto* cap = qobject_cast<kit::Keycap*>(row_->itemAt(i)->widget())) out.push_back(cap);
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The keycaps are child widgets that paint themselves, so the button adds nothing beneath
        // them.
        if (state_ == ShortcutField::LabelState::bound) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) painter.setOpacity(0.7);
        const QRectF box = QRectF(rect());
        const double radius = box.height() / 2;
        if (state_ == ShortcutField::LabelState::capturing) {
            QPainterPath capsule;
            capsule.addRoundedRect(box, radius, radius);
            painter.fillPath(capsule, kit::color(Color::macAccent));
            painter.setPen(kit::color(Color::macAccentInk));
        } else {
            // A dashed line inside the capsule.
            QPen pen(kit::color(Color::macLine), 1);
            pen.setDashPattern({3, 3});
            painter.setPen(pen);
            // A pen 1 wide is centred on its path, so half of it would be cut off at the widget's
            // edge. An 80 by 26 box gives a 79 by 25 outline with radius 12.5.
            const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
            painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            painter.setPen(kit::color(Color::macMuted));
        }
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text());
    }

private:
    // takeAt hands over the layout item, and an item does not own its widget, so both are deleted,
    // the widget first because it is reached through the item.
    void clearCaps() {
        while (QLayoutItem* item = row_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }

    QHBoxLayout* row_;
    ShortcutField::LabelState state_ = ShortcutField::LabelState::unbound;
};

}  // namespace

ShortcutField::ShortcutField(AppModelInterface& model, VoiceAction action, bool lit, QWidget* parent)
    : QWidget(parent), model_(model), action_(action), lit_(lit) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignVCenter);
    captureButton_ = new CaptureButton(this);
    clearButton_ = new kit::PlainIconButton(platform::TavikIcon::close, 11, 2, Color::macMuted, QSize(18, 18), this);
    clearButton_->setToolTip(QString::fromUtf8(clearHelp));
    row->addWidget(captureButton_, 0, Qt::AlignVCenter);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    connect(captureButton_, &QAbstractButton::clicked, this, [this] { toggleCapture(); });
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { clear(); });
    bag_.push_back(model_.shortcuts().subscribe([this](const ShortcutBindings&) { refresh(); }));
    bag_.push_back(model_.recording().subscribe([this](const std::optional<VoiceAction>&) {
        // The capture ended or moved to another action. Keeping the flag would make this field end
        // a later capture that another field of its action started.
        if (!isCapturing()) started_ = false;
        refresh();
    }));
    refresh();
}

// The subscriptions go first, because ending the capture sets the recording value and that change
// must not reach refresh in a field being destroyed.
ShortcutField::~ShortcutField() {
    bag_.clear();
    endOwnCapture();
}

bool ShortcutField::isCapturing() const {
    const auto& recording = *model_.recording();
    return recording && *recording == action_;
}

bool ShortcutField::isBound() const { return model_.shortcuts()->count(action_) > 0; }

ShortcutField::LabelState ShortcutField::labelState() const {
    if (isCapturing()) return LabelState::capturing;
    return isBound() ? LabelState::bound : LabelState::unbound;
}

// isHidden reports only an explicit hide, so a bound field's button is returned even before its
// window is shown.
QAbstractButton* ShortcutField::clearButton() const { return clearButton_->isHidden() ? nullptr : clearButton_; }

std::vector<kit::Keycap*> ShortcutField::keycaps() const { return static_cast<CaptureButton*>(captureButton_)->caps(); }

// The caps are changed directly because refresh compares only state and labels and would skip a
// change of light; lit_ serves the next rebuild.
void ShortcutField::setLit(bool lit) {
    lit_ = lit;
    for (kit::Keycap* cap : keycaps()) cap->setLit(lit);
}

void ShortcutField::setClearable(bool clearable) {
    clearable_ = clearable;
    clearButton_->setVisible(clearable_ && labelState() == LabelState::bound);
}

// isCapturing looks at the action, so a click here also ends a capture that another field of the
// same action started.
void ShortcutField::toggleCapture() {
    if (isCapturing()) {
        endCapture();
    } else {
        model_.captureShortcut(action_);
        started_ = isCapturing();  // the model may refuse (the app not active)
    }
}

void ShortcutField::clear() { model_.clearShortcut(action_); }

void ShortcutField::endCapture() {
    started_ = false;
    // The recording may already be over or belong to another action, whose capture must keep
    // running.
    if (!isCapturing()) return;
    model_.shortcutMonitor().endRecording();
    model_.recording().set(std::nullopt);
}

void ShortcutField::endOwnCapture() {
    if (started_) endCapture();
}

void ShortcutField::hideEvent(QHideEvent* event) {
    // A minimised window keeps the capture; the page going away (a non-spontaneous hide) ends it.
    if (!event->spontaneous()) {
        // Ending the capture publishes a change; with hiding_ set, refresh only marks the field
        // stale instead of rebuilding children in the middle of the hide.
        hiding_ = true;
        endOwnCapture();
        hiding_ = false;
    }
    QWidget::hideEvent(event);
}

void ShortcutField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) refresh();
}

void ShortcutField::refresh() {
    // Nothing is rebuilt while the window takes the field down: this field hiding, or its window
    // closed or being destroyed (when the widgets around it may be half gone). It catches up when
    // shown. A field waiting hidden in a shown window keeps up.
    stale_ = hiding_ || (shown_ && !window()->isVisible());
    // shown_ is empty on the constructor's call, so the first build goes through although no
    // window is visible yet.
    if (stale_) return;
    auto* button = static_cast<CaptureButton*>(captureButton_);
    const LabelState state = labelState();
    std::vector<std::string> labels;
    // at() throws for a missing key; the bound state guarantees that the action has an entry.
    if (state == LabelState::bound) labels = model_.shortcuts()->at(action_).keyLabels();
    // A new binding for another action notifies this field too; its own state and labels are
    // equal, so its widgets stay.
    if (shown_ && shown_->first == state && shown_->second == labels) return;
    shown_.emplace(state, labels);
    switch (state) {
        case LabelState::capturing: button->showWord(state, QString::fromUtf8(capturingText)); break;
        case LabelState::unbound: button->showWord(state, QString::fromUtf8(unboundText)); break;
        case LabelState::bound: button->showCaps(labels, lit_); break;
    }
    button->setToolTip(QString::fromUtf8(state == LabelState::capturing ? capturingHelp : idleHelp));
    clearButton_->setVisible(clearable_ && state == LabelState::bound);
    // The button's fixed size may have changed, so the surrounding layout has to measure the field
    // again.
    updateGeometry();
}

}  // namespace tavik::app
