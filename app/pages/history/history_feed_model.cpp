// The history feed's model: day grouping and header texts through ICU, and the row actions.
#include "app/pages/history/history_feed_model.h"

#include "app/shell/account_model_interface.h"
#include "os/pasteboard/pasteboard.h"

#include <map>

namespace tavik::app {

// Sorts feed entries into calendar days, words the day headers, and runs the model that turns a
// row's requests into work or into an open sheet. Days are built as positions first, and the
// copying variant is made from those. The model keeps little itself: the picked ids belong to the
// owner and the save state to the save model, so it reads both when asked. State changes end in
// `updated`, which tells the view to read again. Deleting also calls the owner's reload, once the
// gates have been re-read.
std::vector<HistoryDayIndexes> groupHistoryDayIndexes(const std::vector<platform::InputHistory::Entry>& entries,
                                                      const os::locale::Calendar& calendar) {
    std::vector<HistoryDayIndexes> days;
    // Maps a day's start to its position in `days`, so a day met again later joins its first
    // group. Entries on Tuesday, Monday, Tuesday give two groups, the first holding positions 0
    // and 2.
    std::map<std::int64_t, std::size_t> index;
    // Neighbours mostly share a day: the calendar is asked again only outside the last day met.
    std::int64_t lastStart = 0, lastEnd = 0;
    // The remembered range starts empty (0 to 0), so the first entry fails the test below whatever
    // its time and sets this before it is used.
    std::size_t lastDay = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.createdAt < lastStart || e.createdAt >= lastEnd) {
            const auto dayStart = calendar.start_of_day(e.createdAt);
            const std::int64_t start = dayStart.value_or(e.createdAt);
            // `days.size()` is the position the new group will get, so this has to run before the
            // push. For a start already known the argument is ignored and the old position stays.
            auto [it, fresh] = index.try_emplace(start, days.size());
            if (fresh) days.push_back(HistoryDayIndexes{start, {}});
            lastDay = it->second;
            // The end of the day is the next day's start as the calendar gives it, not 24 hours
            // on, since a clock change can make a day 23 or 25 hours long.
            const auto next = dayStart ? calendar.add_days(start, 1) : std::nullopt;
            const auto nextStart = next ? calendar.start_of_day(*next) : std::nullopt;
            lastStart = start;
            lastEnd = nextStart && *nextStart > start ? *nextStart : start;  // empty: ask every time
        }
        days[lastDay].entries.push_back(static_cast<std::uint32_t>(i));
    }
    return days;
}

std::vector<HistoryDay> groupHistoryDays(const std::vector<platform::InputHistory::Entry>& entries,
                                         const os::locale::Calendar& calendar) {
    std::vector<HistoryDay> days;
    for (auto& day : groupHistoryDayIndexes(entries, calendar)) {
        HistoryDay copy{day.id, {}};
        copy.entries.reserve(day.entries.size());
        for (std::uint32_t i : day.entries) copy.entries.push_back(entries[i]);
        days.push_back(std::move(copy));
    }
    return days;
}

DayHeaderText dayHeaderText(std::int64_t day, std::int64_t now, const os::locale::Calendar& calendar,
                            const std::string& localeId) {
    const auto dayStart = calendar.start_of_day(day);
    const auto today = calendar.start_of_day(now);
    // Steps back one calendar day from `now` and then takes that day's start, so yesterday holds
    // on days of unusual length too.
    const auto before = calendar.add_days(now, -1);
    const auto yesterday = before ? calendar.start_of_day(*before) : std::nullopt;
    const auto dayDate = calendar.civil_date(day);
    const auto nowDate = calendar.civil_date(now);
    // When either date is unknown this is false, and the label then carries the year rather than
    // leaving it in doubt.
    const bool sameYear = dayDate && nowDate && dayDate->year == nowDate->year;
    std::string label = os::locale::format_skeleton(day, sameYear ? "MMMdEEE" : "yMMMdEEE", localeId, calendar.zone_id());
    // The check on `dayStart` matters because two empty optionals compare equal: without it a day
    // the calendar cannot place would pass for today when today is unknown as well.
    if (dayStart && dayStart == today) return {"今天", std::move(label)};
    if (dayStart && dayStart == yesterday) return {"昨天", std::move(label)};
    return {std::move(label), std::nullopt};
}

DayHeaderText dayHeaderText(std::int64_t day, std::int64_t now) {
    return dayHeaderText(day, now, os::locale::Calendar::current(), os::locale::display_locale_id());
}

void copyPlainText(os::pasteboard::Pasteboard& pasteboard, const std::string& text) {
    // "text/plain" is what Qt offers to X clients as UTF8_STRING, STRING and text/plain; a
    // charset-qualified type alone reaches none of them.
    pasteboard.restore(os::pasteboard::Contents{{{"text/plain", text}}});
}

// The gates are read through the member `services_`, as the parameter has been moved from by then.
// This relies on `services_` being declared before both gates in the class.
HistoryFeedModel::HistoryFeedModel(AccountModelInterface& account, HistorySaveModelInterface& saves,
                                   os::pasteboard::Pasteboard& pasteboard, std::function<void()> onChange,
                                   Services services)
    : account_(account),
      saves_(saves),
      pasteboard_(pasteboard),
      onChange_(std::move(onChange)),
      services_(std::move(services)),
      canRetidy_(services_.available(Gate::Action::retidy)),
      canReport_(services_.available(Gate::Action::feedback)) {
    // Recorded before subscribing, so a notice that carries the same user is recognised and closes
    // nothing.
    if (account_.account().get()) userId_ = account_.account().get()->userId;
    accountSub_ = account_.account().subscribe([this](const std::optional<bind::AccountInfo>& info) {
        accountChanged(info ? std::optional<std::string>(info->userId) : std::nullopt);
    });
    // The saving flag and the report are not copied here. The view reads them from the save model,
    // so passing the change on is enough.
    savingSub_ = saves_.saving().subscribe([this](bool) { updated.emit(); });
    reportSub_ = saves_.report().subscribe([this](const auto&) { updated.emit(); });
}

// Compares user ids only, so an account update for the same user leaves open sheets alone.
// Otherwise both sheets close and the batch is dropped, since they hold the previous user's
// entries. The selection is left to its owner.
void HistoryFeedModel::accountChanged(const std::optional<std::string>& userId) {
    if (userId == userId_) return;
    userId_ = userId;
    retidying_.reset();
    reporting_.reset();
    saves_.reset();
    updated.emit();
}

void HistoryFeedModel::setSelection(std::optional<Selection> selection) {
    selection_ = std::move(selection);
    updated.emit();
}

bool HistoryFeedModel::picked(const Entry& entry) const {
    return selection_ && selection_->get().count(entry.id) > 0;
}

// Trusts the caller's `wasPicked` over the current set, so repeating a call has no further effect.
// The whole set is read, changed and handed back, because the owner holds the only lasting copy.
void HistoryFeedModel::toggle(const Entry& entry, bool wasPicked) {
    if (!selection_) return;
    auto ids = selection_->get();
    if (wasPicked) {
        ids.erase(entry.id);
    } else {
        ids.insert(entry.id);
    }
    selection_->set(std::move(ids));
    updated.emit();
}

void HistoryFeedModel::delete_(const Entry& entry) {
    services_.deleteEntry(entry);
    refreshGates();
}

// Emits even when neither gate moved. The view hears first and the owner's reload follows; an
// empty `onChange_` is allowed.
void HistoryFeedModel::refreshGates() {
    canRetidy_ = services_.available(Gate::Action::retidy);
    canReport_ = services_.available(Gate::Action::feedback);
    updated.emit();
    if (onChange_) onChange_();
}

// Only an undecided permission asks first. With another answer on record, or nobody signed in, the
// sheet opens at once.
void HistoryFeedModel::retidy(const Entry& entry) {
    const auto& info = account_.account().get();
    if (info && services_.aiPermission(info->userId) == platform::TavikSettings::AiPermission::undecided) {
        // The answer may come after the model is gone, so the callback tests this token before it
        // touches a member. The entry is captured by value for the same reason.
        std::weak_ptr<int> alive = alive_;
        account_.askAiPermission(false, [this, alive, entry](bool allowed) {
            if (!allowed || alive.expired()) return;
            retidying_ = entry;
            updated.emit();
        });
        return;
    }
    retidying_ = entry;
    updated.emit();
}

void HistoryFeedModel::report(const Entry& entry) {
    reporting_ = entry;
    updated.emit();
}

void HistoryFeedModel::save(const Entry& entry) { saves_.start({entry}, account_); }

std::vector<HistoryMenuItem> HistoryFeedModel::entryMenu(const Entry& entry) const {
    using A = HistoryMenuItem::Action;
    const auto actions = services_.actions(entry);
    std::vector<HistoryMenuItem> items;
    if (!entry.source.empty()) items.push_back({A::copySource, "复制原文"});
    if (actions.tidiedFrom) items.push_back({A::copyTidied, "复制原话"});
    if (canRetidy_ && actions.retidySource) items.push_back({A::retidy, "重新整理"});
    // Saving stays in the list and is only disabled while a batch runs, whereas the other items
    // are left out when they do not apply.
    items.push_back({A::save, "存到 Tavik", !saves_.saving().get()});
    if (canReport_ && actions.feedbackKind) items.push_back({A::report, "这条不对"});
    return items;
}

void HistoryFeedModel::perform(HistoryMenuItem::Action action, const Entry& entry) {
    using A = HistoryMenuItem::Action;
    switch (action) {
        case A::copySource: copyPlainText(pasteboard_, entry.source); break;
        case A::copyTidied:
            // Read again rather than taken from the menu, since the entry's actions may have
            // changed while the menu was open. With no text left, the clipboard is not touched.
            if (auto from = services_.actions(entry).tidiedFrom) copyPlainText(pasteboard_, *from);
            break;
        case A::retidy: retidy(entry); break;
        case A::save:
            // The same test that disables the item in `entryMenu`, repeated because a save may
            // have begun after the menu was built.
            if (!saves_.saving().get()) save(entry);
            break;
        case A::report: report(entry); break;
    }
}

// Closing a sheet that is not open emits nothing, so a view may call this again from its own close
// handling without causing another rebuild.
void HistoryFeedModel::closeRetidy() {
    if (!retidying_) return;
    retidying_.reset();
    updated.emit();
}

void HistoryFeedModel::closeReport() {
    if (!reporting_) return;
    reporting_.reset();
    updated.emit();
}

// Does not emit here: the report lives in the save model, and the constructor's subscription to it
// passes the change on.
void HistoryFeedModel::closeSaveReport() { saves_.report().set(std::nullopt); }

}  // namespace tavik::app
