/*
 * Builds the widget tree once, then repaints it from the model. User actions go to the model; its
 * changed signal runs sync(), which copies the model's state into the widgets, and then prompt(),
 * which opens an alert if the model's flags ask for one. The alert's answer returns to the model,
 * whose next signal closes the circle. Showing the page starts a load.
 */
#include "app/pages/style/style_page.h"

#include "app/kit/buttons.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/kit/controlled_switch.h"
#include "app/pages/kit/page_kit.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/system_prompt.h"
#include "platform/design/design_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* label(const QString& text, const kit::Pair& ink, double size, QFont::Weight weight = QFont::Normal) {
    auto* l = pageLabel(text, ink, kit::font(size, weight));  // problem texts and learned lines come from the service
    l->setWordWrap(true);
    return l;
}

}  // namespace

StylePage::StylePage(AccountModelInterface& account, PromptPresenter& prompts,
                     std::shared_ptr<StylePageModel::Port> port, QWidget* parent)
    : QWidget(parent), model_(account, std::move(port)), prompts_(prompts) {
    setObjectName("StylePage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    progress_ = new ProgressRing;
    // Adding a widget to a layout also parents it to the layout's widget, which is why the parts
    // are created without a parent.
    column->addWidget(progress_, 0, Qt::AlignLeft);

    auto* problemRow = new QWidget;
    auto* problemLayout = new QHBoxLayout(problemRow);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemText_ = label({}, Color::macInk, 13);
    problemText_->setObjectName("style-problem");
    retry_ = new kit::MacButton(kit::ButtonStyle::secondary, "重试");
    QObject::connect(retry_, &QPushButton::clicked, [this] { model_.load(); });
    problemLayout->addWidget(problemText_, 1);
    problemLayout->addWidget(retry_);
    problemCard_ = new Card(20, problemRow);
    problemCard_->setObjectName("style-problem-card");
    column->addWidget(problemCard_);

    loaded_ = new QWidget;
    auto* loadedLayout = new QVBoxLayout(loaded_);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    loadedLayout->setSpacing(12);
    auto* card = new QWidget;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(12);
    switch_ = new ControlledSwitch("学习并使用我的写作风格");
    switch_->setObjectName("style-switch");
    switch_->onToggle = [this](bool on) {
        // Switching off emits no change until the service answers, so the signal alone would not
        // bring sync() in time.
        model_.requestSwitch(on);
        sync();  // the switch goes back to the loaded value
    };
    cardLayout->addWidget(switch_);
    learned_ = label({}, Color::macMuted, 12);
    learned_->setObjectName("style-learned");
    cardLayout->addWidget(learned_);
    // The surface lines get a container of their own, so sync() can empty its layout without
    // touching the switch or the learned count above.
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    cardLayout->addWidget(rows_);
    styleCard_ = new Card(20, card);
    styleCard_->setObjectName("style-card");
    loadedLayout->addWidget(styleCard_);
    clear_ = new kit::MacButton(kit::ButtonStyle::secondary, "清除学到的风格");
    QObject::connect(clear_, &QPushButton::clicked, [this] { model_.requestClear(); });
    loadedLayout->addWidget(clear_, 0, Qt::AlignLeft);
    footnote_ = label({}, Color::macMuted, 12);
    footnote_->setObjectName("style-footnote");
    loadedLayout->addWidget(footnote_);
    column->addWidget(loaded_);
    column->addStretch(1);

    scaffold_ = new PageScaffold(
        title, QString("默认关闭。"),
        kit::HelpTopic{"writing-style", "个性化风格", "从你采用的 AI 结果里学你的用词、句长、语气，让之后的结果更像你。"},
        nullptr, content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    changed_ = model_.changed().connect([this] {
        sync();
        prompt();
    });
    // Nothing has been emitted yet; this first call picks the visible section before the page is
    // shown.
    sync();
}

StylePage::~StylePage() = default;

void StylePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; those do not reload.
    if (!event->spontaneous()) model_.load();
}

// Runs after every model change, while the flag that opened an alert stays set until it is
// answered. prompting_ keeps a load that answers meanwhile from opening the same alert twice. If
// both flags are set, consent goes first.
void StylePage::prompt() {
    if (prompting_) return;
    std::weak_ptr<int> alive = alive_;
    if (model_.asking()) {
        // Set before present(), so an answer delivered inside that call can still clear it.
        prompting_ = true;
        Prompt consent{.message = "个性化风格",
                       .informative = "样本先在你的设备上攒一批，再发送给 AI 模型服务商提炼成风格摘要；我们只保存摘要，不保存原文。",
                       .buttons = {"同意并开启", "取消"},
                       .escapeButton = 1};
        prompts_.present(consent, [this, alive](PromptResult r) {
            if (alive.expired()) return;
            // Cleared before the model hears the answer, because answerConsent() emits changed and
            // so re-enters prompt(). By then asking() is false, and a clear request that was
            // waiting gets its alert.
            prompting_ = false;
            model_.answerConsent(r.is(0));
        });
    } else if (model_.confirmClear()) {
        prompting_ = true;
        Prompt confirm{.message = "清除个性化风格？",
                       .informative = "网页和输入法学到的都会清除，手机上还没交上去的样本也一并删掉，不能恢复。",
                       .buttons = {"清除", "取消"},
                       .escapeButton = 1,
                       .destructiveButton = 0};
        prompts_.present(confirm, [this, alive](PromptResult r) {
            // The presenter may answer after the page is destroyed; the weak token is tested
            // before any member is used.
            if (alive.expired()) return;
            prompting_ = false;
            model_.answerClear(r.is(0));
        });
    }
}

// Safe to repeat: it derives visibility and texts from the model and keeps nothing of its own.
// View::nothing matches none of the three tests, so every section is hidden.
void StylePage::sync() {
    const auto view = model_.view();
    progress_->setVisible(view == StylePageModel::View::progress);
    problemCard_->setVisible(view == StylePageModel::View::problemCard);
    loaded_->setVisible(view == StylePageModel::View::loaded);
    // view() gives problemCard only while a problem is set, so the dereference holds; the same
    // goes for style() once the view is loaded.
    if (view == StylePageModel::View::problemCard) problemText_->setText(q(*model_.problem()));
    if (view != StylePageModel::View::loaded) return;

    const auto& style = *model_.style();
    switch_->setValue(style.enabled);
    learned_->setText(q(StylePageModel::learnedText(style.learnedTotal)));
    // takeAt() only detaches the item, and returns null when the layout is empty. The widget would
    // stay a child of rows_, so it is deleted too, before the item that leads to it.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Two rows with one and two lines give seven widgets: two hairlines, two headings and three
    // lines.
    for (const auto& row : style.rows) {
        rowsLayout_->addWidget(new Hairline);  // across the card
        auto* heading = label(q(StylePageModel::surfaceLabel(row.surface)), Color::macMuted, 12, QFont::DemiBold);
        heading->setObjectName("style-surface");
        rowsLayout_->addWidget(heading);
        for (const auto& line : row.display) {
            auto* l = label(q(StylePageModel::line(line)), Color::macInk, 13);
            l->setObjectName("style-line");
            rowsLayout_->addWidget(l);
        }
    }
    rows_->setVisible(!style.rows.empty());
    clear_->setVisible(model_.showsClear());
    const auto note = model_.footnote();
    footnote_->setVisible(note.has_value());
    footnote_->setText(q(note.value_or("")));
}

PageBuilder stylePageBuilder(PromptPresenter& prompts) {
    return [&prompts](const PageContext& context) -> QWidget* {
        // Created without a parent, so the caller has to take ownership.
        return new StylePage(context.model.account(), prompts);
    };
}

}  // namespace tavik::app
