// The alert every SystemPrompt shows on the desktop: an alert-style dialog with the mark, the
// message, the informative text, one accessory (check box, a 240×24 field, or the privacy link)
// and the buttons, the first one the default. Escape presses the prompt's Escape button; closing
// the window answers none. QtPromptPresenter shows one at a time, raised and activated.
#pragma once

#include "app/shell/system_prompt.h"
#include "app/shell/url_opener.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <vector>

namespace tavik::app {

class PromptDialog : public QDialog {
    Q_OBJECT

public:
    PromptDialog(const Prompt& prompt, UrlOpener& opener, QWidget* parent = nullptr);

    // The answer so far: set when a button was pressed.
    PromptResult result() const;
    QPushButton* button(std::size_t index) const { return index < buttons_.size() ? buttons_[index] : nullptr; }
    QCheckBox* checkBox() const { return check_; }
    QLineEdit* field() const { return field_; }
    // No wider than the dialog may be, so that its height is reckoned for the width it is shown at.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void press(std::size_t index);

    Prompt prompt_;
    std::vector<QPushButton*> buttons_;
    QCheckBox* check_ = nullptr;
    QLineEdit* field_ = nullptr;
    std::optional<int> response_;
};

class QtPromptPresenter final : public PromptPresenter {
public:
    explicit QtPromptPresenter(UrlOpener& opener) : opener_(opener) {}
    void present(const Prompt& prompt, std::function<void(PromptResult)> done) override;
    // The dialog on screen, if any (tests).
    PromptDialog* current() const { return current_; }

private:
    UrlOpener& opener_;
    QPointer<PromptDialog> current_;
};

}  // namespace tavik::app
