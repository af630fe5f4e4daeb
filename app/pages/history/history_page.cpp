// The history page: the page model drives the header controls, the feed and the dialog.
#include "app/pages/history/history_page.h"

#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/pages/kit/page_kit.h"
#include "app/shell/app_model_interface.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedLayout>

namespace tavik::app {

// Builds the widgets once and from then on lets the page model decide what they show. Clicks and
// typing only call the model; its `changed` signal leads to `sync()`, which sets the header
// controls, the feed or the empty note, and the dialog from the model's current state. The feed
// asks for a reload through its callback, and showing the page asks for one too. The model has to
// exist before the first `sync()`, and so do all the widgets.
HistoryPage::HistoryPage(AppModelInterface& model, HistoryUsageStoreInterface& store, QWidget* parent,
                         HistoryPageModel::RemoveAll removeAll, os::pasteboard::Pasteboard* pasteboard,
                         HistoryFeedModel::Services services)
    : QWidget(parent), app_(model) {
    model_ = std::make_unique<HistoryPageModel>(store, model.account(), model.historySaves(), std::move(removeAll));

    auto* trailing = new QWidget;
    auto* bar = new QHBoxLayout(trailing);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(14);
    progress_ = new QProgressBar;
    // An equal minimum and maximum turn the bar into Qt's busy indicator, as the save gives no
    // percentage here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 6);
    cancel_ = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("取消"));
    // Left without text because `sync()` writes the label together with the count.
    save_ = new kit::MacButton(kit::ButtonStyle::primary, QString());
    select_ = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("选择"));
    clear_ = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("全部删除"));
    search_ = new kit::SearchField(QStringLiteral("搜索"), searchWidth);
    for (QWidget* w : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(cancel_), static_cast<QWidget*>(save_),
                       static_cast<QWidget*>(select_), static_cast<QWidget*>(clear_), static_cast<QWidget*>(search_)}) {
        bar->addWidget(w, 0, Qt::AlignVCenter);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->setSelecting(false); });
    connect(save_, &QPushButton::clicked, this, [this] { model_->saveSelected(); });
    connect(select_, &QPushButton::clicked, this, [this] { model_->setSelecting(true); });
    connect(clear_, &QPushButton::clicked, this, [this] { model_->askClearAll(); });
    search_->onTextChanged = [this](const QString& text) { model_->setQuery(text.toStdString()); };

    auto* content = new QWidget;
    stack_ = new QStackedLayout(content);
    // Starts with no entries and no selection; `sync()` supplies both. It shares the account and
    // save models with the page model, so a save begun from a row also disables the header's save
    // button.
    feed_ = new HistoryFeed(model, model.account(), model.historySaves(), {}, std::nullopt, true, true,
                            [this] { model_->reload(); }, nullptr, pasteboard, std::move(services));
    note_ = new EmptyNote(QString::fromUtf8(noEntries));
    stack_->addWidget(feed_);
    stack_->addWidget(note_);

    scaffold_ = new PageScaffold(QString::fromUtf8(title), QString::fromUtf8(detail), std::nullopt, trailing, content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // Connected only now because `sync()` touches every widget made above. The direct call after
    // it sets the first state, which no signal would announce.
    changed_ = model_->changed.connect([this] { sync(); });
    sync();
}

HistoryPage::~HistoryPage() = default;

// These four are defined here because the header only forward declares `MacButton`, and the
// conversion to `QPushButton` needs the full type.
QPushButton* HistoryPage::cancelButton() const { return cancel_; }
QPushButton* HistoryPage::saveButton() const { return save_; }
QPushButton* HistoryPage::selectButton() const { return select_; }
QPushButton* HistoryPage::clearButton() const { return clear_; }

bool HistoryPage::showsFeed() const { return stack_->currentWidget() == feed_; }

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window. Only a show
    // made by the application counts as an appearance and reads again.
    if (!event->spontaneous()) model_->appear();
}

void HistoryPage::sync() {
    // If updating a widget below makes the model signal again, the nested call ends here instead
    // of starting a second pass inside the first.
    if (syncing_) return;
    syncing_ = true;
    const bool selecting = model_->selecting();
    // Counts all loaded entries, not the search's matches. With 5 entries and none matching, the
    // select and delete-all buttons stay and the note says nothing was found.
    const bool any = !model_->entries().empty();
    progress_->setVisible(app_.historySaves().saving().get());
    cancel_->setVisible(selecting);
    save_->setVisible(selecting);
    save_->setText(QStringLiteral("存到 Tavik（%1）").arg(model_->saveCount()));
    save_->setEnabled(model_->canSave());
    select_->setVisible(!selecting && any);
    clear_->setVisible(!selecting && any);

    auto filtered = model_->sharedFiltered();
    if (filtered->empty()) {
        note_->textLabel()->setText(QString::fromUtf8(any ? noMatch : noEntries));
        stack_->setCurrentWidget(note_);
        // The hidden feed is emptied too, so it keeps neither old rows nor a selection bound to
        // the model.
        feed_->setContent(std::vector<HistoryFeed::Entry>{}, std::nullopt);
    } else {
        std::optional<HistoryFeed::Selection> selection;
        if (selecting) {
            // The feed gets access to the model's set, not a copy. A toggled row goes through
            // `setSelection`, whose signal comes back here and updates the count on the save
            // button.
            selection = HistoryFeed::Selection{[this] { return model_->selection(); },
                                               [this](std::set<std::string> ids) { model_->setSelection(std::move(ids)); }};
        }
        feed_->setContent(std::move(filtered), std::move(selection));
        stack_->setCurrentWidget(feed_);
    }
    syncDialog();
    syncing_ = false;
}

// Brings the dialog in line with the model's flag: opens it when the flag is up without one,
// closes it when the flag has gone down. When the two agree nothing happens, so it can run on each
// sync.
void HistoryPage::syncDialog() {
    if (model_->confirmClear() && !dialog_) {
        dialog_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("删除全部历史记录？"),
                                  QStringLiteral("删除全部历史记录？"), QMessageBox::NoButton, this);
        dialog_->setInformativeText(QStringLiteral("只删这台电脑上的，不能恢复。"));
        QPushButton* erase = dialog_->addButton(QStringLiteral("全部删除"), QMessageBox::DestructiveRole);
        dialog_->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        dialog_->setWindowModality(Qt::WindowModal);
        connect(dialog_, &QMessageBox::finished, this, [this, erase] {
            // Cleared before the model is told, because `clearAll()` and `dismissClear()` signal a
            // change, and the sync that follows would otherwise find this dialog and close it
            // again.
            QMessageBox* d = std::exchange(dialog_, nullptr);
            // Anything but the erase button, Escape included, counts as a refusal.
            const bool confirmed = d->clickedButton() == erase;
            d->deleteLater();
            if (confirmed) {
                model_->clearAll();
            } else {
                model_->dismissClear();
            }
        });
        // `open()` returns at once and the answer comes through `finished`. A blocking `exec()`
        // would hold `syncing_` up, and the page would ignore changes while the question stood.
        dialog_->open();
    } else if (!model_->confirmClear() && dialog_) {
        // An account change closed it: no answer is taken from it.
        QMessageBox* d = std::exchange(dialog_, nullptr);
        // Must come before `close()`, which ends the dialog with `finished`: the handler above
        // would then run with `dialog_` already null and dereference it.
        d->disconnect(this);
        d->close();
        d->deleteLater();
    }
}

// The page keeps a reference to the context's model, so that model must outlive the page. The
// widget is made without a parent, which is left to the caller to give.
PageBuilder historyPageBuilder() {
    return [](const PageContext& context) -> QWidget* { return new HistoryPage(context.model, context.usage); };
}

}  // namespace tavik::app
