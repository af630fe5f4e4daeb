// The "历史记录" page: the scaffold with its trailing controls (progress while saving; "取消" and
// "存到 Tavik（n）" in select mode, else "选择" and "全部删除" when there are entries; the search
// field), the framed feed of the filtered entries or the empty note, and the delete-all dialog.
#pragma once

#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_page_model.h"
#include "app/window/page_table.h"

#include <QWidget>

#include <memory>

class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace tavik::app {

class EmptyNote;
class PageScaffold;
namespace kit {
class MacButton;
class SearchField;
}  // namespace kit

class HistoryPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "历史记录";
    static constexpr const char* detail = "只存在这台电脑上，过期自动删除，不上传。";
    static constexpr const char* noEntries = "还没有记录。";
    static constexpr const char* noMatch = "没有找到。";
    static constexpr int searchWidth = 190;

    // `removeAll`, `pasteboard` and `services` default to the real history, clipboard and gates.
    HistoryPage(AppModelInterface& model, HistoryUsageStoreInterface& store, QWidget* parent = nullptr,
                HistoryPageModel::RemoveAll removeAll = &platform::InputHistory::removeAll,
                os::pasteboard::Pasteboard* pasteboard = nullptr, HistoryFeedModel::Services services = {});
    ~HistoryPage() override;

    HistoryPageModel& model() { return *model_; }
    PageScaffold* scaffold() const { return scaffold_; }
    HistoryFeed* feed() const { return feed_; }
    EmptyNote* emptyNote() const { return note_; }
    bool showsFeed() const;
    kit::SearchField* search() const { return search_; }
    QPushButton* cancelButton() const;
    QPushButton* saveButton() const;
    QPushButton* selectButton() const;
    QPushButton* clearButton() const;
    QProgressBar* progress() const { return progress_; }
    QMessageBox* clearDialog() const { return dialog_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void syncDialog();

    AppModelInterface& app_;
    std::unique_ptr<HistoryPageModel> model_;
    QProgressBar* progress_;
    kit::MacButton* cancel_;
    kit::MacButton* save_;
    kit::MacButton* select_;
    kit::MacButton* clear_;
    kit::SearchField* search_;
    PageScaffold* scaffold_;
    QStackedLayout* stack_;
    HistoryFeed* feed_;
    EmptyNote* note_;
    QMessageBox* dialog_ = nullptr;
    bool syncing_ = false;
    os::observe::Subscription changed_;
};

// The page table's builder for the history page.
PageBuilder historyPageBuilder();

}  // namespace tavik::app
