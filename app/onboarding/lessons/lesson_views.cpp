/*
 * Builds the onboarding lesson widgets: LessonStep with its status line and buttons,
 * LessonShowcase with the key demonstration and the practice box, then SummaryStep and CheatSheet.
 * Except for the summary, which is filled once, the panes subscribe to the flow, the voice
 * controller or the app model, and a change runs sync() or rebuild(), which reads the current
 * values again. The two lesson panes never call each other: buttons, seeds, focus requests and the
 * selection length pass through OnboardingFlow. Subscriptions are made after the child widgets,
 * because their callbacks use them.
 */
#include "app/onboarding/lessons/lesson_views.h"

#include "app/dictation/voice_controller_interface.h"
#include "app/kit/icon_image.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/kit/progress_ring.h"
#include "app/kit/typography.h"
#include "app/kit/spaced_label.h"
#include "app/onboarding/lessons/lesson_rules.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/brand_mark.h"
#include "os/dispatch/executor.h"
#include "platform/icons/tavik_icon.h"
#include "platform/settings/tavik_settings.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;
using kit::ButtonStyle;
using kit::KitLabel;
using kit::MacButton;
using kit::Pair;
using Phase = VoiceControllerInterface::Phase;

namespace {

// The view need not end in a NUL, so its size is passed along with the pointer.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

KitLabel* label(const QString& s, const Pair& ink, double size, QFont::Weight weight = QFont::Normal, bool wrap = false) {
    // Wrapped, no few characters alone on the last line.
    if (wrap) return new SpacedLabel(s, ink, kit::font(size, weight), 0);
    auto* l = new KitLabel(s, ink);
    // Plain text keeps Qt from reading markup into strings such as a failure message, which come
    // from outside this code.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kit::font(size, weight));
    l->setWordWrap(wrap);
    return l;
}

template <class Layout>
Layout* bare(QWidget* host, int spacing) {
    // Passing the host installs the layout on it, so a host must not have a layout yet. Margins
    // and spacing are set outright because the style would otherwise supply its own.
    auto* layout = new Layout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Empties `host`; the old widgets go once the current call (maybe their own click) has unwound.
void clear(QWidget* host) {
    QLayout* layout = host->layout();
    // takeAt hands over the item but not its widget, so the two are freed separately. A nested
    // layout would lose its item here while its widgets stayed on the host; the hosts emptied this
    // way hold only widgets and stretches directly.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, since deleteLater leaves the widget a child of the host until the
            // event loop runs. KeyDemo::keycaps() relies on this to tell old keycaps from new
            // ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

bool learnedNow(const OnboardingFlow& flow, VoiceAction action) { return flow.learned()->count(action) > 0; }

// The prompt card: an accent bar beside the instruction and the example, on a rounded card.
class PromptCard : public QWidget {
public:
    PromptCard(const QString& instruction, const QString& example) {
        setObjectName(QStringLiteral("PromptCard"));
        auto* row = bare<QHBoxLayout>(this, 12);
        // These margins and the numbers in paintEvent belong together: the bar starts at x = 14
        // and ends at 17, and the words start at 14 + 3 + 12 = 29.
        row->setContentsMargins(14, 14, 14, 14);
        row->addSpacing(3 + 12);  // the bar is painted here; a box layout puts no spacing beside a spacer
        auto* words = new QWidget;
        auto* column = bare<QVBoxLayout>(words, 4);
        column->addWidget(label(instruction, Color::macMuted, 12));
        // Wrapped so that no few characters stand alone on the last line.
        column->addWidget(new SpacedLabel(example, Color::macInk, kit::font(15, QFont::DemiBold), 0));
        row->addWidget(words, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::color(Color::macCard));
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        p.setBrush(kit::color(Color::macAccent));
        // 28 is the top and bottom margin together, so the bar is as tall as the words: in a card
        // 80 high it runs from 14 to 66.
        p.drawRect(QRectF(14, 14, 3, height() - 28));
    }
};

// The practice box's frame: a rounded outline in the line colour, no fill.
class EditorFrame : public QWidget {
public:
    explicit EditorFrame(QWidget* editor) {
        // The height stays fixed however much is dictated. With 6 of margin above and below, the
        // editor gets 138 and scrolls beyond that.
        setFixedHeight(150);
        auto* layout = bare<QVBoxLayout>(this, 0);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(editor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::color(Color::macLine), 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path. Moving the path in by half a pixel keeps the whole
        // stroke inside the widget, where it would otherwise be cut in half at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

class Divider : public QWidget {
public:
    Divider() {
        // CheatSheet::dividers() finds the lines by this name.
        setObjectName(QStringLiteral("CheatSheetDivider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit::color(Color::macLine)); }
};

// The button is also the context object of the connection, so the callback lives no longer than
// the button. An action may cause the row holding its own button to be rebuilt, which works
// because clear() defers the deletion.
MacButton* actionButton(ButtonStyle style, const QString& text, std::function<void()> action) {
    auto* b = new MacButton(style, text);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

ButtonStyle styleOf(LessonButton::Style s) {
    switch (s) {
        case LessonButton::Style::primary: return ButtonStyle::primary;
        case LessonButton::Style::secondary: return ButtonStyle::secondary;
        case LessonButton::Style::quiet: return ButtonStyle::quiet;
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that checks enum switches can point out a style added later.
    return ButtonStyle::secondary;
}

}  // namespace

// ---- lesson step ----

LessonStep::LessonStep(std::shared_ptr<OnboardingFlow> flow, AppModelInterface& model, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), model_(model),
      action_(flow_->step()->lessonAction().value_or(VoiceAction::dictate)) {
    setObjectName(QStringLiteral("LessonStep"));
    // The action is fixed when the pane is built, from the step the flow is on at that moment; a
    // step without a lesson action falls back to dictate. A pane therefore serves one lesson and
    // is not reused for the next.
    const LessonTexts texts = lessonTexts(action_);

    auto* content = new QWidget;
    auto* column = bare<QVBoxLayout>(content, 16);
    auto* shortcutRow = new QWidget;
    auto* shortcutLayout = bare<QHBoxLayout>(shortcutRow, 8);
    // Both labels start empty because their words depend on the record mode; the sync() that ends
    // the constructor fills them in.
    before_ = label(QString(), Color::macMuted, 13);
    field_ = new ShortcutField(model_, action_);
    field_->setObjectName(QStringLiteral("LessonShortcut"));
    after_ = label(QString(), Color::macMuted, 13);
    shortcutLayout->addWidget(before_, 0, Qt::AlignVCenter);
    shortcutLayout->addWidget(field_, 0, Qt::AlignVCenter);
    shortcutLayout->addSpacing(8);  // the field's "×" stays with its keycaps, apart from the words after
    shortcutLayout->addWidget(after_, 0, Qt::AlignVCenter);
    shortcutLayout->addStretch(1);
    column->addWidget(shortcutRow);
    // On the other lessons picker_ stays null, which fillPicker() tests before it does anything.
    if (action_ == VoiceAction::translate) {
        picker_ = new QComboBox;
        picker_->setObjectName(QStringLiteral("TargetLanguagePicker"));
        picker_->setMaximumWidth(240);
        picker_->setFont(kit::font(13));
        auto* pickerRow = new QWidget;
        auto* pickerLayout = bare<QHBoxLayout>(pickerRow, 8);
        pickerLayout->addWidget(label(QStringLiteral("译成"), Color::macInk, 13));
        pickerLayout->addWidget(picker_, 1);
        pickerLayout->addStretch(0);
        pickerRow->setMaximumWidth(280);
        column->addWidget(pickerRow);
        // The first fill comes before the connection, so it cannot store a language. Later fills
        // are covered by filling_.
        fillPicker();
        connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Refilling moves the index by itself: clear() sets it to -1 and the first addItem()
            // to 0. Without this check, reopening the pane with the third language stored would
            // write the first one over it.
            if (filling_ || index < 0) return;
            useTargetLanguageId(picker_->itemData(index).toString().toStdString());
        });
    }
    column->addWidget(new PromptCard(q(texts.instruction), q(texts.example)));
    status_ = new QWidget;
    status_->setObjectName(QStringLiteral("LessonStatus"));
    bare<QVBoxLayout>(status_, 0);
    column->addWidget(status_);

    actions_ = new QWidget;
    bare<QHBoxLayout>(actions_, 12);
    auto* layout = bare<QVBoxLayout>(this, 0);
    layout->addWidget(new StepPane(flow_, q(texts.title), q(texts.detail), content, actions_));

    VoiceControllerInterface& voice = model_.voice();
    // The values subscribed to here are the ones sync() reads. Several may change in one round,
    // and each change runs a full sync(), so sync() has to give the same result when nothing new
    // has happened.
    subs_.push_back(flow_->learned().subscribe([this](const auto&) { sync(); }));
    subs_.push_back(flow_->practiceSelected().subscribe([this](std::int64_t) { sync(); }));
    subs_.push_back(voice.phase().subscribe([this](const Phase&) { sync(); }));
    subs_.push_back(voice.action().subscribe([this](VoiceAction) { sync(); }));
    subs_.push_back(voice.fix().subscribe([this](const auto&) { sync(); }));
    subs_.push_back(model_.recordMode().subscribe([this](RecordMode) { sync(); }));
    subs_.push_back(model_.shortcuts().subscribe([this](const ShortcutBindings&) { sync(); }));
    // Called outright, so the first content does not depend on whether subscribing reports the
    // current value.
    sync();
}

// The target language is not among the subscriptions, so it is read again whenever the pane is
// shown; a choice made elsewhere in the meantime then appears.
void LessonStep::showEvent(QShowEvent* event) {
    fillPicker();
    QWidget::showEvent(event);
}

void LessonStep::fillPicker() {
    if (!picker_) return;
    // Set around the whole refill so that the index handler ignores the changes made below, and
    // cleared only once the stored language is selected.
    filling_ = true;
    picker_->clear();
    const std::string current = platform::TavikSettings::targetLanguage().id;
    for (const auto& language : platform::TavikSettings::targetLanguages()) {
        // As the settings page names them: the Chinese name where no installed font has the script.
        picker_->addItem(kit::drawableName(QString::fromStdString(language.name), QString::fromStdString(language.chinese),
                                           picker_->font()),
                         QString::fromStdString(language.id));
        // The row just added is the last one, hence count() - 1. If no id matches the stored one,
        // the combo box keeps the first row, which it selected when that row was added.
        if (language.id == current) picker_->setCurrentIndex(picker_->count() - 1);
    }
    filling_ = false;
}

void LessonStep::sync() {
    VoiceControllerInterface& voice = model_.voice();
    const bool learned = learnedNow(*flow_, action_);
    // The controller runs one round for any of the actions, so listening alone is not enough:
    // dictating by shortcut while the rewrite lesson is open must not light this lesson's field.
    const bool live = voice.phase()->is(Phase::Case::listening) && *voice.action() == action_;
    const RecordMode mode = *model_.recordMode();

    // The shortcut row: the words follow the record mode; the field lights while the lesson's round listens.
    const ShortcutRowTexts words = shortcutRowTexts(mode);
    before_->setText(q(words.before));
    after_->setText(q(words.after));
    field_->setLit(live);

    const LessonStatus status =
        lessonStatus(action_, learned, mode, {*voice.phase(), *voice.action(), *voice.fix()}, *flow_->practiceSelected());
    // Becoming learned is animated (ease-out, 0.2 s): the done line and its note come in.
    const bool becameLearned = learned && buttonsLearned_ == false;
    // The status row is rebuilt only when its content differs. A sync() for an unrelated change
    // would otherwise restart the spinner or replace a button about to be clicked.
    if (shownStatus_ != status) {
        shownStatus_ = status;
        syncStatus(status, becameLearned);
    }
    // Must stay last: becameLearned compares with buttonsLearned_, which this call updates. On the
    // first sync() that optional is empty and so not equal to false, which means a lesson opened
    // as already learned shows its done line without animation.
    syncButtons(learned);
}

void LessonStep::syncStatus(const LessonStatus& status, bool animate) {
    clear(status_);
    auto* statusLayout = static_cast<QVBoxLayout*>(status_->layout());
    const QString text = QString::fromStdString(status.text);
    // Button callbacks hold the flow weakly, so they do not prolong its life, and a click after it
    // has gone does nothing.
    std::weak_ptr<OnboardingFlow> weak = flow_;
    switch (status.kind) {
        case LessonStatus::Kind::nothing: break;
        case LessonStatus::Kind::learned: {
            auto* box = new QWidget;
            auto* l = bare<QVBoxLayout>(box, 6);
            auto* line = new DoneLine(QStringLiteral("学会了"));
            auto* note = label(text, Color::macMuted, 12, QFont::Normal, true);
            l->addWidget(line);
            l->addWidget(note);
            statusLayout->addWidget(box);
            // The line and its note share one curve so that they come in together. The note's
            // opacity runs from 0 to 1; without the animation both are simply shown in full.
            if (animate) {
                const auto curve = kit::Motion::Curve::easeOutFor(0.2);
                line->appear(curve);
                (new kit::Motion(note, curve, 0, [note](double v) { note->setOpacity(v); }))->animateTo(1);
            }
            break;
        }
        case LessonStatus::Kind::listening:
        case LessonStatus::Kind::selected: statusLayout->addWidget(label(text, Color::macInk, 13, QFont::Medium, true)); break;
        // Transcribing and thinking give the same kind and text, so going from one to the other
        // leaves this box alone and the ring keeps turning.
        case LessonStatus::Kind::processing: {
            auto* box = new QWidget;
            auto* l = bare<QHBoxLayout>(box, 8);
            auto* spinner = new kit::ProgressRing(16);
            spinner->setObjectName(QStringLiteral("ProcessingIndicator"));
            l->addWidget(spinner);
            l->addWidget(label(text, Color::macInk, 13, QFont::Medium));
            l->addStretch(1);
            statusLayout->addWidget(box);
            break;
        }
        case LessonStatus::Kind::failed: {
            auto* box = new QWidget;
            auto* l = bare<QVBoxLayout>(box, 8);
            l->addWidget(label(text, Color::macInk, 13, QFont::Medium, true));
            // A failure without a remedy shows its message alone.
            if (status.fix) {
                // The remedy is copied out because `status` is a local of sync() and is gone when
                // the click comes. The account is kept as a plain pointer, so the model has to
                // outlive this pane.
                const FixButton::Does does = status.fix->does;
                AccountModelInterface* account = &model_.account();
                l->addWidget(actionButton(ButtonStyle::secondary, q(status.fix->label), [weak, does, account] {
                    if (auto f = weak.lock()) runFix(does, *f, *account);
                }), 0, Qt::AlignLeft);
            }
            statusLayout->addWidget(box);
            break;
        }
        case LessonStatus::Kind::selectHint: {
            auto* box = new QWidget;
            auto* l = bare<QHBoxLayout>(box, 10);
            l->addWidget(label(text, Color::macInk, 13, QFont::Medium, true), 1);
            // The practice box belongs to LessonShowcase, so the request travels through the flow.
            // The box then reports its selection through practiceSelected, and the next sync()
            // replaces this hint with the selected count.
            l->addWidget(actionButton(ButtonStyle::quiet, q(selectForMe), [weak] {
                if (auto f = weak.lock()) f->focusPractice(true);
            }));
            l->addStretch(1);
            statusLayout->addWidget(box);
            break;
        }
    }

}

void LessonStep::syncButtons(bool learned) {
    // An empty optional equals neither true nor false, so the first call always builds the row.
    // After that it is rebuilt only when learned flips.
    if (buttonsLearned_ == learned) return;
    buttonsLearned_ = learned;
    std::weak_ptr<OnboardingFlow> weak = flow_;
    clear(actions_);
    auto* buttons = static_cast<QHBoxLayout*>(actions_->layout());
    // The leading stretch pushes the buttons to the right edge.
    buttons->addStretch(1);
    for (const LessonButton& b : lessonButtons(learned)) {
        // Copied because `b` refers into the temporary vector the loop runs over, which is gone
        // long before a click.
        const LessonButton::Does does = b.does;
        auto* button = actionButton(styleOf(b.style), q(b.label), [weak, does] {
            auto f = weak.lock();
            if (!f) return;
            if (does == LessonButton::Does::next) f->next();
            else f->resetPractice();
        });
        // Before the lesson is learned there is only the skip button, on Escape. Once it is
        // learned, Return goes to the next step and trying again has no key, so Return cannot skip
        // a lesson that is not done.
        if (b.key == LessonButton::Key::returnKey) makeDefaultButton(button);
        if (b.key == LessonButton::Key::escapeKey) makeCancelButton(button);
        buttons->addWidget(button);
    }
}

// ---- key demo ----

KeyDemo::KeyDemo(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("KeyDemo"));
    setFixedHeight(60);
    bare<QHBoxLayout>(this, 8);
    // A tick only asks for a redraw; the phase of the blink comes from the wall clock. A late or
    // lost tick therefore does not shift the rhythm, and a restarted timer picks it up where it
    // should be.
    connect(timer_, &QTimer::timeout, this, [this] { showAt(QDateTime::currentMSecsSinceEpoch()); });
}

void KeyDemo::set(std::optional<Shortcut> shortcut, bool held, bool tap) {
    // Compared before the new value is moved in. An empty layout counts as a change so that the
    // first call builds something even without a shortcut. The last part reads shortcut_ only when
    // both optionals hold a value, since the test before it has ruled out the other case.
    const bool relabel = !layout()->count() || shortcut.has_value() != shortcut_.has_value() ||
                         (shortcut && shortcut->keyLabels() != shortcut_->keyLabels());
    shortcut_ = std::move(shortcut);
    held_ = held;
    const bool retime = tap != tap_;
    tap_ = tap;
    // The order matters: rebuild() reads shortcut_ and held_, and restartTimer() reads tap_, so
    // all three are stored first. The final showAt() lights a held key at once instead of at the
    // next tick.
    if (relabel) rebuild();
    if (retime) restartTimer();
    showAt(QDateTime::currentMSecsSinceEpoch());
}

void KeyDemo::rebuild() {
    clear(this);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->addStretch(1);
    // With no shortcut the row holds a sentence and no keycaps, so showAt() has nothing to light.
    if (!shortcut_) {
        row->addWidget(label(QStringLiteral("这项还没有快捷键：点左边设置一个"), Color::macMuted, 13));
    } else {
        // New keycaps start in the last known state, so changing the shortcut in mid-press does
        // not make them flash unlit.
        for (const std::string& key : shortcut_->keyLabels())
            row->addWidget(new kit::Keycap(QString::fromStdString(key), held_ || pressed_, 52));
    }
    row->addStretch(1);
}

void KeyDemo::showAt(std::int64_t wallMs) {
    // A key really held overrides the blink and stays lit throughout. With reduced motion pressed_
    // is false at all times, which leaves the real key as the only thing that lights the caps.
    pressed_ = keyDemoPressed(wallMs, tap_, kit::reduceMotion());
    for (kit::Keycap* cap : keycaps()) cap->setLit(held_ || pressed_);
}

std::vector<kit::Keycap*> KeyDemo::keycaps() const {
    std::vector<kit::Keycap*> caps;
    // Keycaps replaced by rebuild() remain children until the event loop deletes them, but clear()
    // has hidden them. isHidden() asks about the cap itself, not its window, so the caps of a demo
    // not yet on screen are still found.
    for (auto* cap : findChildren<kit::Keycap*>(QString(), Qt::FindDirectChildrenOnly))
        if (!cap->isHidden()) caps.push_back(cap);
    return caps;
}

bool KeyDemo::timerRunning() const { return timer_->isActive(); }

void KeyDemo::restartTimer() {
    timer_->stop();
    // Calling this is harmless at any time: out of sight or with reduced motion the timer just
    // stays stopped. The interval depends on tap_, so set() comes here when the mode changes.
    if (!isVisible() || kit::reduceMotion()) return;
    timer_->start(int(keyDemoIntervalMs(tap_)));
}

void KeyDemo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is already true when the show event arrives, so this call passes the check that
    // turned away a call made while the demo was hidden.
    restartTimer();
}

void KeyDemo::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

// ---- practice box ----

PracticeEditor::PracticeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    // The name is taken from OnboardingFlow so that there is one definition of it; being a string
    // view, it is converted with its size.
    setObjectName(QString::fromUtf8(OnboardingFlow::practiceEditorName.data(),
                                    qsizetype(OnboardingFlow::practiceEditorName.size())));
    setFont(kit::font(15));
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No background of its own: the frame around it shows through.
    setAutoFillBackground(false);
    // The viewport is a widget of its own that paints behind the text, so turning off the editor's
    // background alone would not be enough.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The inset comes from the viewport margins instead of the document. Added to the frame's 6,
    // the text starts 6 + 4 = 10 from the frame's left edge and 6 + 6 = 12 from its top.
    document()->setDocumentMargin(0);
    setViewportMargins(4, 6, 4, 6);
    // Both signals are needed to follow the selection and the caret. One movement may raise both,
    // in which case the same length is reported twice, which changes nothing.
    connect(this, &QPlainTextEdit::selectionChanged, this, &PracticeEditor::selectionMoved);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PracticeEditor::selectionMoved);
}

void PracticeEditor::apply(const PracticeSeed& seed, std::int64_t focusToken, bool selectAll,
                           std::function<void(std::int64_t)> onSelection) {
    // Stored first, because setPlainText() below moves the cursor and may already report through
    // it.
    onSelection_ = std::move(onSelection);
    // LessonShowcase calls this on each of its syncs, mostly with nothing new. Comparing tokens
    // keeps a change of voice phase from wiping what the user has just dictated.
    if (seeded_ != seed.token) {
        seeded_ = seed.token;  // applied even when a non-empty box keeps its text
        if (!seed.onlyIfEmpty || document()->isEmpty()) setPlainText(QString::fromStdString(seed.text));
    }
    // Handled after the seed, since setPlainText() puts the caret back at the start; a selection
    // made earlier would be lost.
    if (focused_ != focusToken) {
        focused_ = focusToken;
        focus(selectAll, focusAttempts);
    }
}

// Tries to take focus in a posted task, and again later while the window is not visible. The first
// try is posted without delay with attemptsLeft = 10; the retries carry 9 down to 0, each 50 ms
// after the last, so it gives up after 11 tries or about half a second.
void PracticeEditor::focus(bool selectAll, int attemptsLeft) {
    // The box may be destroyed while a try is waiting, so the task holds a guarded pointer and
    // returns if it has become null.
    QPointer<PracticeEditor> self(this);
    auto attempt = [self, selectAll, attemptsLeft] {
        if (!self) return;
        if (!self->window()->isVisible()) {
            if (attemptsLeft > 0) self->focus(selectAll, attemptsLeft - 1);
            return;
        }
        self->setFocus(Qt::OtherFocusReason);
        // textCursor() returns a copy, so the change takes effect only through setTextCursor()
        // below.
        QTextCursor cursor = self->textCursor();
        if (selectAll) cursor.select(QTextCursor::Document);
        else cursor.movePosition(QTextCursor::End);
        self->setTextCursor(cursor);
    };
    if (attemptsLeft == focusAttempts) os::dispatch::main_executor().post(std::move(attempt));
    else (void)os::dispatch::main_executor().post_after(focusRetryMs, std::move(attempt));
}

void PracticeEditor::selectionMoved() {
    // Qt's positions count UTF-16 units, as the dictation side does.
    const QTextCursor cursor = textCursor();
    // Without a selection both ends are equal and the length is 0, which brings the rewrite lesson
    // back to its hint.
    const std::int64_t length = cursor.selectionEnd() - cursor.selectionStart();
    // Posted so that practiceSelected does not change in the middle of apply() or of Qt's own
    // signal. The callback and the length are copied, so the task does not touch the editor.
    os::dispatch::main_executor().post([report = onSelection_, length] { report(length); });
}

bool PracticeEditor::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

// Paste and drop both arrive here. Taking only the text keeps formatting and pictures out of the
// box.
void PracticeEditor::insertFromMimeData(const QMimeData* source) {
    if (source->hasText()) insertPlainText(source->text());
}

// ---- lesson showcase ----

LessonShowcase::LessonShowcase(std::shared_ptr<OnboardingFlow> flow, AppModelInterface& model, QWidget* parent)
    : FloatCard(360, nullptr, parent), flow_(std::move(flow)), model_(model), step_(*flow_->step()) {
    setObjectName(QStringLiteral("LessonShowcase"));
    auto* body = new QWidget;
    auto* column = bare<QVBoxLayout>(body, 14);
    demo_ = new KeyDemo;
    column->addWidget(demo_);
    auto* header = new QWidget;
    auto* headerRow = bare<QHBoxLayout>(header, 8);
    headerRow->addWidget(new kit::MacIcon(platform::TavikIcon::fileText, 15, 2, Color::macInk));
    headerRow->addWidget(label(QStringLiteral("练习框"), Color::macInk, 13, QFont::DemiBold));
    headerRow->addStretch(1);
    check_ = new kit::MacIcon(platform::TavikIcon::check, 14, 2.6, Color::macAccent);
    check_->setObjectName(QStringLiteral("PracticeCheck"));
    QSizePolicy keepRoom = check_->sizePolicy();
    // The check keeps its place while hidden, so the header does not shift when the lesson becomes
    // learned.
    keepRoom.setRetainSizeWhenHidden(true);
    check_->setSizePolicy(keepRoom);
    headerRow->addWidget(check_);
    column->addWidget(header);
    editor_ = new PracticeEditor;
    column->addWidget(new EditorFrame(editor_));
    // The cast relies on FloatCard having a vertical box as its own layout.
    static_cast<QVBoxLayout*>(layout())->addWidget(body);

    VoiceControllerInterface& voice = model_.voice();
    // practiceSelected is left out: sync() does not read it, so a length reported by the box does
    // not come back round to this card.
    subs_.push_back(flow_->learned().subscribe([this](const auto&) { sync(); }));
    subs_.push_back(flow_->practiceSeed().subscribe([this](const PracticeSeed&) { sync(); }));
    subs_.push_back(flow_->practiceFocus().subscribe([this](std::int64_t) { sync(); }));
    subs_.push_back(voice.phase().subscribe([this](const Phase&) { sync(); }));
    subs_.push_back(voice.action().subscribe([this](VoiceAction) { sync(); }));
    subs_.push_back(model_.recordMode().subscribe([this](RecordMode) { sync(); }));
    subs_.push_back(model_.shortcuts().subscribe([this](const ShortcutBindings&) { sync(); }));
    sync();
}

bool LessonShowcase::showsCheck() const { return !check_->isHidden(); }

void LessonShowcase::sync() {
    // A card fading out with its old step takes no more seeds or focus.
    if (*flow_->step() != step_) return;
    // step_ is the step the card was built for, so a card made on a step without a lesson action
    // leaves its widgets as they are.
    const std::optional<VoiceAction> action = step_.lessonAction();
    if (!action) return;
    VoiceControllerInterface& voice = model_.voice();
    const bool live = voice.phase()->is(Phase::Case::listening) && *voice.action() == *action;
    const auto& bindings = *model_.shortcuts();
    const auto bound = bindings.find(*action);
    // An action missing from the bindings becomes nullopt, and the demonstration shows its
    // sentence instead of keycaps.
    demo_->set(bound == bindings.end() ? std::nullopt : std::optional(bound->second), live,
               *model_.recordMode() == RecordMode::toggle);
    check_->setVisible(learnedNow(*flow_, *action));
    std::weak_ptr<OnboardingFlow> weak = flow_;
    // Only rewrite works on a selection, so only there does taking focus select the whole text;
    // the other lessons get the caret at the end, where new words follow the old ones. The flow is
    // held weakly because a report may run after the card has gone.
    editor_->apply(*flow_->practiceSeed(), *flow_->practiceFocus(), *action == VoiceAction::rewrite, [weak](std::int64_t n) {
        if (auto f = weak.lock()) f->practiceSelected().set(n);
    });
}

// ---- summary ----

SummaryStep::SummaryStep(std::shared_ptr<OnboardingFlow> flow, QWidget* parent) : QWidget(parent), flow_(std::move(flow)) {
    setObjectName(QStringLiteral("SummaryStep"));
    // Read once: the summary does not subscribe, so its count is that of the moment it was built.
    const int learned = int(flow_->learned()->size());
    auto* content = new QWidget;
    auto* column = bare<QVBoxLayout>(content, 10);
    column->addWidget(label(QString::fromStdString(learnedCountLine(learned)), Color::macMuted, 13, QFont::Medium));
    // With 4 learned the note is left out; with 3 or fewer it says that skipped lessons can be
    // tried later.
    if (showsSkippedNote(learned)) column->addWidget(label(QStringLiteral("跳过的可以之后在主界面首页再试。"), Color::macMuted, 12));
    std::weak_ptr<OnboardingFlow> weak = flow_;
    auto* enter = actionButton(ButtonStyle::primary, QStringLiteral("进入 TavikKey"), [weak] {
        if (auto f = weak.lock()) f->next();
    });
    makeDefaultButton(enter);
    auto* actions = new QWidget;
    auto* row = bare<QHBoxLayout>(actions, 12);
    row->addStretch(1);
    row->addWidget(enter);
    bare<QVBoxLayout>(this, 0)->addWidget(new StepPane(
        flow_, QStringLiteral("都会了"),
        QStringLiteral("右边是四个用法的速查卡，可以截图留着。以后在托盘图标的菜单或主界面的「设置」里随时改键。"), content, actions));
}

// ---- cheat sheet ----

CheatSheet::CheatSheet(AppModelInterface& model, std::shared_ptr<os::defaults::Defaults> defaults, double width,
                       QWidget* parent)
    : FloatCard(width, nullptr, parent), model_(model), defaults_(std::move(defaults)) {
    setObjectName(QStringLiteral("CheatSheet"));
    // The entries live in a widget of their own, so rebuild() can empty it without touching the
    // card's layout.
    body_ = new QWidget;
    bare<QVBoxLayout>(body_, 0);
    static_cast<QVBoxLayout*>(layout())->addWidget(body_);
    subs_.push_back(model_.shortcuts().subscribe([this](const ShortcutBindings&) { rebuild(); }));
    // rebuild() never reads the record mode itself, but usageHint() takes it from defaults_, so a
    // change of mode has to redraw the lines.
    subs_.push_back(model_.recordMode().subscribe([this](RecordMode) { rebuild(); }));
    rebuild();
}

int CheatSheet::dividers() const { return int(body_->findChildren<QWidget*>(QStringLiteral("CheatSheetDivider")).size()); }

void CheatSheet::rebuild() {
    clear(body_);
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    auto* header = new QWidget;
    auto* headerRow = bare<QHBoxLayout>(header, 8);
    headerRow->setContentsMargins(0, 0, 0, 12);
    headerRow->addWidget(new BrandMark(16, Color::macInk));
    headerRow->addWidget(label(QStringLiteral("TavikKey 速查"), Color::macInk, 14, QFont::Bold));
    headerRow->addStretch(1);
    column->addWidget(header);
    const auto& bindings = *model_.shortcuts();
    for (VoiceAction::Case c : VoiceAction::allCases) {
        const VoiceAction action(c);
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("CheatSheetEntry"));
        auto* row = bare<QHBoxLayout>(entry, 10);
        row->setContentsMargins(0, 9, 0, 9);
        // The last branch takes whatever the first three do not, so an action added later would
        // get the translate icon until it is named here.
        const platform::TavikIcon icon = c == VoiceAction::dictate   ? platform::TavikIcon::mic
                                         : c == VoiceAction::compose ? platform::TavikIcon::pen
                                         : c == VoiceAction::rewrite ? platform::TavikIcon::refresh
                                                                     : platform::TavikIcon::translate;
        auto* mark = new kit::MacIcon(icon, 15, 2, Color::macInk);
        // Wider than the icon's 15, so the titles begin at the same x whatever the icon.
        mark->setFixedWidth(18);
        row->addWidget(mark);
        auto* words = new QWidget;
        auto* wordsColumn = bare<QVBoxLayout>(words, 1);
        wordsColumn->addWidget(label(QString::fromStdString(action.title()), Color::macInk, 13, QFont::DemiBold));
        // One line where it fits; beside three keycaps the longer press-twice lines do not, and wrap
        // (at a comma where they can) rather than being cut.
        auto* hint = new SpacedLabel(QString::fromStdString(action.usageHint(defaults_)), Color::macMuted, kit::font(11), 0);
        hint->setObjectName(QStringLiteral("CheatSheetHint"));
        wordsColumn->addWidget(hint);
        // The words take all the width the keycaps leave, which decides whether the hint fits on
        // one line.
        row->addWidget(words, 1);
        row->addSpacing(8);
        const auto bound = bindings.find(action);
        if (bound == bindings.end()) {
            row->addWidget(label(QStringLiteral("未设置"), Color::macMuted, 12));
        } else {
            auto* keys = new QWidget;
            auto* keysRow = bare<QHBoxLayout>(keys, 4);
            // Never lit: these caps only name the keys, unlike those of KeyDemo.
            for (const std::string& key : bound->second.keyLabels())
                keysRow->addWidget(new kit::Keycap(QString::fromStdString(key), false, 24));
            row->addWidget(keys);
        }
        column->addWidget(entry);
        // The test names translate instead of asking for the last entry, so the card ends without
        // a line only as long as translate stays last in allCases.
        if (c != VoiceAction::translate) column->addWidget(new Divider);
    }
    // Wrapped hints make rows taller: the card's height follows its fixed width.
    if (layout()->hasHeightForWidth()) setMinimumHeight(layout()->heightForWidth(width()));
}

}  // namespace tavik::app
