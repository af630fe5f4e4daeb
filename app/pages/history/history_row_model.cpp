// A history row's model: its labels and the copied state's timers.
#include "app/pages/history/history_row_model.h"

#include "app/pages/history/history_feed_model.h"
#include "os/locale/calendar.h"

namespace tavik::app {

std::optional<HistoryKindLabel> historyKindLabel(const platform::InputHistory::Entry& entry) {
    using K = platform::InputHistory::Kind;
    using platform::TavikIcon;
    switch (entry.kind) {
        case K::translate: return HistoryKindLabel{TavikIcon::translate, "翻译"};
        case K::reply: return HistoryKindLabel{TavikIcon::reply, "回复建议"};
        case K::voice:
            // A voice entry without a source gets no label, and HistoryRow then lays out no icon
            // or text above the result.
            if (entry.source.empty()) return std::nullopt;
            return HistoryKindLabel{TavikIcon::mic, "语音译出"};
        case K::rewrite: return HistoryKindLabel{TavikIcon::pen, "改一改"};
        case K::compose: return HistoryKindLabel{TavikIcon::pen, "帮我写"};
    }
    return std::nullopt;
}

std::optional<std::string> historyOriginLine(const platform::InputHistory::Entry& entry,
                                             const std::optional<std::string>& tidiedFrom) {
    // The source wins when both are present: source "hi" with tidiedFrom "um hi" gives "原文：hi".
    if (!entry.source.empty()) return "原文：" + entry.source;
    if (tidiedFrom) return "原话：" + *tidiedFrom;
    return std::nullopt;
}

std::string historyTimeLabel(std::int64_t ms, const std::string& localeId, const std::string& zoneId) {
    // In the "jm" skeleton, j takes the locale's own hour cycle, so one pattern serves 12 and 24
    // hour clocks.
    return os::locale::format_skeleton(ms, "jm", localeId, zoneId);
}

std::string historyTimeLabel(std::int64_t ms) { return os::locale::format_skeleton(ms, "jm"); }

HistoryRowModel::HistoryRowModel(platform::InputHistory::Entry entry, os::pasteboard::Pasteboard& pasteboard,
                                 os::dispatch::Executor& executor)
    : entry_(std::move(entry)), pasteboard_(pasteboard), executor_(executor) {}

void HistoryRowModel::copy() {
    copyPlainText(pasteboard_, entry_.result);
    setCopied(true);
    // The timer can outlive the row, which may be deleted within the 1.4 s, so the callback tests
    // this token before it touches the model.
    std::weak_ptr<int> alive = alive_;
    // Never cancelled: a later copy keeps this timer, so the earliest pending one clears the state.
    (void)executor_.post_after(copiedMs, [this, alive] {
        // Copies at 0 and 1000 ms: the first timer clears the state at 1400, and the second, at
        // 2400, finds it false and emits nothing.
        if (!alive.expired()) setCopied(false);
    });
}

void HistoryRowModel::setCopied(bool on) {
    if (copied_ == on) return;
    // Set before the emit, because HistoryRow::sync reads copied() from inside the signal.
    copied_ = on;
    changed.emit();
}

}  // namespace tavik::app
