// The "个性化风格" page: a progress ring until the first load answers, the problem card with
// "重试", or the card with the learning switch, the learned count and each surface's lines, the
// clear button and the footnote. The two alerts go through the prompt presenter.
#pragma once

#include "app/pages/style/style_page_model.h"
#include "app/window/page_table.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tavik::app {

class ControlledSwitch;
class PageScaffold;
class PromptPresenter;
namespace kit {
class MacButton;
}

// A small indeterminate ring, turning only while shown and motion is allowed.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

class StylePage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "个性化风格";

    StylePage(AccountModelInterface& account, PromptPresenter& prompts,
              std::shared_ptr<StylePageModel::Port> port = StylePageModel::cloudPort(), QWidget* parent = nullptr);
    ~StylePage() override;

    StylePageModel& model() { return model_; }
    PageScaffold* scaffold() const { return scaffold_; }
    ProgressRing* progress() const { return progress_; }
    QWidget* problemCard() const { return problemCard_; }
    QLabel* problemText() const { return problemText_; }
    kit::MacButton* retryButton() const { return retry_; }
    QWidget* styleCard() const { return styleCard_; }
    ControlledSwitch* learningSwitch() const { return switch_; }
    QLabel* learnedLabel() const { return learned_; }
    QWidget* rows() const { return rows_; }
    kit::MacButton* clearButton() const { return clear_; }
    QLabel* footnote() const { return footnote_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void prompt();

    StylePageModel model_;
    PromptPresenter& prompts_;
    bool prompting_ = false;
    os::observe::Subscription changed_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    PageScaffold* scaffold_;
    ProgressRing* progress_;
    QWidget* problemCard_;
    QLabel* problemText_;
    kit::MacButton* retry_;
    QWidget* loaded_;
    QWidget* styleCard_;
    ControlledSwitch* switch_;
    QLabel* learned_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    kit::MacButton* clear_;
    QLabel* footnote_;
};

// The page table's builder; `prompts` outlives every page.
PageBuilder stylePageBuilder(PromptPresenter& prompts);

}  // namespace tavik::app
