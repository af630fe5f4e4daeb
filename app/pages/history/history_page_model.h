// The history page without the toolkit: the loaded entries (the history and usage store's reads,
// never a read on the main thread), the search, select mode with its picked ids, the save of the
// picked entries and the delete-all with its confirmation. A change of signed-in user ends select
// mode, closes the confirmation and reads the new partition. Main thread only.
#pragma once

#include "app/pages/history/history_save_model_interface.h"
#include "app/pages/history/history_usage_store_interface.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"
#include "platform/history/input_history.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class AccountModelInterface;

// The search rule: `query` trimmed of Unicode space separators and tabs (not line breaks); empty
// keeps every entry, else the entries whose result, or failing that source, holds it under full
// case folding (the dotted and dotless i kept apart for Turkish and Azeri). Raw text and kind
// are not searched. `localeId` defaults to the user's.
std::vector<platform::InputHistory::Entry> filterHistory(const std::vector<platform::InputHistory::Entry>& entries,
                                                         std::string_view query,
                                                         const std::optional<std::string>& localeId = std::nullopt);
// True when `query` is empty once trimmed: the search keeps every entry.
bool searchKeepsAll(std::string_view query);

class HistoryPageModel {
public:
    using Entry = platform::InputHistory::Entry;
    using RemoveAll = std::function<void()>;

    HistoryPageModel(HistoryUsageStoreInterface& store, AccountModelInterface& account,
                     HistorySaveModelInterface& saves, RemoveAll removeAll = &platform::InputHistory::removeAll);
    HistoryPageModel(const HistoryPageModel&) = delete;
    HistoryPageModel& operator=(const HistoryPageModel&) = delete;

    // The page came on screen: a fresh read.
    void appear() { reload(); }
    // Asks the store for a fresh read; entries and the selection follow when it lands.
    void reload();

    const std::vector<Entry>& entries() const;
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    std::vector<Entry> filtered() const { return filterHistory(entries(), query_); }
    // The same, shared with the store's read while the search keeps every entry (no copy).
    std::shared_ptr<const std::vector<Entry>> sharedFiltered() const;

    bool selecting() const { return selecting_; }
    // On keeps the selection; off empties it.
    void setSelecting(bool on);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> ids);
    // The count in "存到 Tavik（%lld）"; the button is off with nothing picked or a save running.
    int saveCount() const { return static_cast<int>(selection_.size()); }
    bool canSave() const;
    // The picked entries in the order of every loaded entry (search hidden ones too), then select
    // mode off; the save starts only when something was picked.
    void saveSelected();

    bool confirmClear() const { return confirmClear_; }
    void askClearAll();
    void dismissClear();
    // Deletes every entry of the current partition, then reads again.
    void clearAll();

    // Any state above changed.
    os::observe::Signal<> changed;

private:
    void land(const std::shared_ptr<const HistoryUsageStoreInterface::Snapshot>& snapshot);
    void accountChanged(const std::optional<std::string>& userId);

    HistoryUsageStoreInterface& store_;
    AccountModelInterface& account_;
    HistorySaveModelInterface& saves_;
    RemoveAll removeAll_;
    std::shared_ptr<const HistoryUsageStoreInterface::Snapshot> landed_;  // shared, not copied
    std::string query_;
    bool selecting_ = false;
    std::set<std::string> selection_;
    bool confirmClear_ = false;
    std::optional<std::string> userId_;
    os::observe::Subscription snapshot_;
    os::observe::Subscription accountSub_;
    os::observe::Subscription savingSub_;
};

}  // namespace tavik::app
