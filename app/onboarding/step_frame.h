// The pieces every onboarding step is built from: the step frame (back button, title, detail,
// content, progress row, actions), the progress row, the right pane over the backdrop, the card,
// the confirmation line and the button whose style follows a rule.
#pragma once

#include "app/kit/buttons.h"
#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/onboarding/bokeh_field.h"
#include "app/onboarding/onboarding_flow.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;

namespace tavik::app {

// Marks `button` as the one Return presses (see pressDefaultButton).
void makeDefaultButton(QPushButton* button);
// Clicks the visible, enabled default button under `root`; false when there is none.
bool pressDefaultButton(QWidget* root);
// Marks `button` as the one Escape presses (see pressCancelButton).
void makeCancelButton(QPushButton* button);
bool pressCancelButton(QWidget* root);

// The back button: a left chevron and "返回" in the quiet style. Hidden but keeping its place
// while the flow repairs.
class BackButton : public QPushButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setConcealed(bool concealed);
    bool concealed() const { return concealed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool concealed_ = false;
};

struct SectionBar {
    double width;
    kit::Pair color;
};
// Bar `index` of the progress row while `section` is current.
SectionBar sectionBar(int index, int section);

class SectionProgress : public QWidget {
    Q_OBJECT
public:
    SectionProgress(OnboardingStep step, QStringList titles, QWidget* parent = nullptr);
    // "第 2 步，共 3 步"; empty on the welcome step.
    QString accessibleValue() const { return value_; }
    QSize sizeHint() const override;
    std::optional<int> section() const { return section_; }
    // Moves the bars from where `previous` had them on a spring (a jump under reduce motion).
    void animateFrom(int previous);
    // 0 at the previous section's bars, 1 at this one's.
    double progress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> section_;
    int from_ = 0;
    kit::Motion* motion_ = nullptr;
    QStringList titles_;
    QString value_;
    QLabel* title_ = nullptr;
};

// The frame of every step but the welcome page. The back key (Ctrl+Left) is handled by the view
// above it, so a focused text editor keeps it as word-left.
class StepPane : public QWidget {
    Q_OBJECT
public:
    StepPane(std::shared_ptr<OnboardingFlow> flow, const QString& title, const QString& detail, QWidget* content,
             QWidget* actions, QWidget* parent = nullptr);
    // Goes one step back; nothing on welcome or while repairing.
    void goBack();
    BackButton* backButton() const { return back_; }

private:
    std::shared_ptr<OnboardingFlow> flow_;
    BackButton* back_ = nullptr;
    os::observe::Subscription repairing_;
};

// The right pane: the content centred over the backdrop of `tone`, 440 wide.
class Illustration : public QWidget {
    Q_OBJECT
public:
    Illustration(BokehTone tone, QWidget* content, QWidget* parent = nullptr);
    BokehTone tone() const { return field_->tone(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BokehField* field_;
};

// A card of fixed width on the surface colour, with a soft shadow below it.
class FloatCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowRoom = 24;  // margin kept around the card for its shadow
    FloatCard(double width, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled shape in a token colour: circle, capsule or rounded rectangle.
class TokenShape : public QWidget {
    Q_OBJECT
public:
    enum class Form { circle, capsule, rounded };
    TokenShape(Form form, const kit::Pair& fill, QWidget* parent = nullptr, double corner = 0);
    void setFill(const kit::Pair& fill);
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Form form_;
    kit::Pair fill_;
    double corner_;
    double opacity_ = 1;
};

// One line of plain text, shortened in the middle when it does not fit.
class ElidedLabel : public kit::KitLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const kit::Pair& ink, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
};

class DoneLine : public QWidget {
    Q_OBJECT
public:
    explicit DoneLine(const QString& text, QWidget* parent = nullptr);
};

// A button style chosen by a rule each time the button is restyled.
class AnyButtonStyle {
public:
    explicit AnyButtonStyle(std::function<kit::ButtonStyle()> make) : make_(std::move(make)) {}
    void applyTo(kit::MacButton& button) const { button.setButtonStyle(make_()); }

private:
    std::function<kit::ButtonStyle()> make_;
};

// A horizontal row of widgets, for action rows.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent = nullptr);

}  // namespace tavik::app
