// The history feed without the toolkit: entries grouped by calendar day in the order met, the day
// headers' texts, select-mode toggling, and what a row asks for: delete, re-tidy (after the AI
// consent where undecided), feedback, save, the entry menu, the two assist gates, and which sheet
// is open. A change of signed-in user closes the sheets and forgets the save batch. Main thread.
#pragma once

#include "app/pages/history/history_save_model_interface.h"
#include "cloud/jobs/history_saving.h"
#include "os/dispatch/clock.h"
#include "os/locale/calendar.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"
#include "platform/history/input_history.h"
#include "platform/settings/tavik_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavik::os::pasteboard {
class Pasteboard;
}

namespace tavik::app {

class AccountModelInterface;

struct HistoryDay {
    std::int64_t id = 0;  // the start of the day, ms since 1970
    std::vector<platform::InputHistory::Entry> entries;
};

// One pass over `entries`: a day per start-of-day value, in the order first met (never sorted),
// each with its entries in feed order. An entry whose day the calendar cannot find keeps its own
// instant as the day.
std::vector<HistoryDay> groupHistoryDays(const std::vector<platform::InputHistory::Entry>& entries,
                                         const os::locale::Calendar& calendar);

// The same days with their entries as positions in `entries`, which the caller keeps.
struct HistoryDayIndexes {
    std::int64_t id = 0;
    std::vector<std::uint32_t> entries;
};
std::vector<HistoryDayIndexes> groupHistoryDayIndexes(const std::vector<platform::InputHistory::Entry>& entries,
                                                      const os::locale::Calendar& calendar);

// A day header: "今天" or "昨天" with the date label after it, or the date label alone. The label
// is the locale's month-day-weekday, with the year first when the day is not in `now`'s year.
struct DayHeaderText {
    std::string first;
    std::optional<std::string> second;
    bool operator==(const DayHeaderText&) const = default;
};
DayHeaderText dayHeaderText(std::int64_t day, std::int64_t now, const os::locale::Calendar& calendar,
                            const std::string& localeId);
DayHeaderText dayHeaderText(std::int64_t day, std::int64_t now);  // the user's calendar and locale

// Puts plain text on the clipboard as an ordinary copy (not the paste step's transient one).
void copyPlainText(os::pasteboard::Pasteboard& pasteboard, const std::string& text);

struct HistoryMenuItem {
    enum class Action { copySource, copyTidied, retidy, save, report };
    Action action;
    std::string title;
    bool enabled = true;
    bool operator==(const HistoryMenuItem&) const = default;
};

// What the feed reaches outside itself; tests replace them.
struct HistoryFeedServices {
    using Entry = platform::InputHistory::Entry;
    using Gate = cloud::HistoryAssistGate;
    std::function<void(const Entry&)> deleteEntry = &platform::InputHistory::delete_;
    std::function<bool(Gate::Action)> available = &Gate::available;
    std::function<platform::TavikSettings::AiPermission(std::string_view)> aiPermission =
        static_cast<platform::TavikSettings::AiPermission (*)(std::string_view)>(
            &platform::TavikSettings::aiPermission);
    std::function<bind::HistoryEntryActions(const Entry&)> actions = &cloud::HistoryEntries::actions;
    // Wall time in ms, for the day headers' "今天" and "昨天".
    std::function<std::int64_t()> now = [] { return os::dispatch::system_clock().wall_ms(); };
};

class HistoryFeedModel {
public:
    using Entry = platform::InputHistory::Entry;
    using Gate = cloud::HistoryAssistGate;

    using Services = HistoryFeedServices;

    // The owner's view of the multi-selection while in select mode.
    struct Selection {
        std::function<std::set<std::string>()> get;
        std::function<void(std::set<std::string>)> set;
    };

    // `onChange` is the owner's reload, called after a delete or a sheet's change.
    HistoryFeedModel(AccountModelInterface& account, HistorySaveModelInterface& saves,
                     os::pasteboard::Pasteboard& pasteboard, std::function<void()> onChange, Services services = {});
    HistoryFeedModel(const HistoryFeedModel&) = delete;
    HistoryFeedModel& operator=(const HistoryFeedModel&) = delete;

    std::vector<HistoryDay> days(const std::vector<Entry>& entries) const {
        return groupHistoryDays(entries, os::locale::Calendar::current());
    }
    std::vector<HistoryDayIndexes> dayIndexes(const std::vector<Entry>& entries) const {
        return groupHistoryDayIndexes(entries, os::locale::Calendar::current());
    }

    // Select mode while a selection is bound.
    void setSelection(std::optional<Selection> selection);
    bool selecting() const { return selection_.has_value(); }
    bool picked(const Entry& entry) const;
    // Removes the id when `wasPicked`, else inserts it.
    void toggle(const Entry& entry, bool wasPicked);

    // Deletes at once, re-reads the gates, then calls the owner's change once.
    void delete_(const Entry& entry);
    void retidy(const Entry& entry);
    void report(const Entry& entry);
    void save(const Entry& entry);
    // Re-reads both gates, then calls the owner's change.
    void refreshGates();
    bool canRetidy() const { return canRetidy_; }
    bool canReport() const { return canReport_; }

    // The normal-mode row menu, its actions read afresh.
    std::vector<HistoryMenuItem> entryMenu(const Entry& entry) const;
    void perform(HistoryMenuItem::Action action, const Entry& entry);

    // The sheets: re-tidy, feedback and the save report (the save model's report).
    const std::optional<Entry>& retidying() const { return retidying_; }
    const std::optional<Entry>& reporting() const { return reporting_; }
    void closeRetidy();
    void closeReport();
    void closeSaveReport();

    bind::HistoryEntryActions actionsOf(const Entry& entry) const { return services_.actions(entry); }
    std::int64_t now() const { return services_.now(); }
    // Expires with the model: work queued by a view checks it first.
    std::weak_ptr<int> token() const { return alive_; }

    AccountModelInterface& account() { return account_; }
    HistorySaveModelInterface& saves() { return saves_; }
    os::pasteboard::Pasteboard& pasteboard() { return pasteboard_; }

    // Any state above changed (the view rebuilds what depends on it).
    os::observe::Signal<> updated;

private:
    void accountChanged(const std::optional<std::string>& userId);

    AccountModelInterface& account_;
    HistorySaveModelInterface& saves_;
    os::pasteboard::Pasteboard& pasteboard_;
    std::function<void()> onChange_;
    Services services_;
    std::optional<Selection> selection_;
    std::optional<Entry> retidying_;
    std::optional<Entry> reporting_;
    bool canRetidy_;
    bool canReport_;
    std::optional<std::string> userId_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    os::observe::Subscription accountSub_;
    os::observe::Subscription savingSub_;
    os::observe::Subscription reportSub_;
};

}  // namespace tavik::app
