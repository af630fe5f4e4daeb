// One history row without the toolkit: the kind label, the origin line, the time label, and the
// copy with its 1.4 s "copied" state. Every copy starts its own timer on the main executor and
// none cancels another, so the first pending one clears the state. Main thread only.
#pragma once

#include "os/dispatch/executor.h"
#include "os/observe/signal.h"
#include "platform/history/input_history.h"
#include "platform/icons/tavik_icon.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavik::os::pasteboard {
class Pasteboard;
}

namespace tavik::app {

struct HistoryKindLabel {
    platform::TavikIcon icon;
    std::string text;
};

// translate "翻译", reply "回复建议", rewrite "改一改", compose "帮我写", voice "语音译出" only with
// a source.
std::optional<HistoryKindLabel> historyKindLabel(const platform::InputHistory::Entry& entry);
// "原文：" and the source, else "原话：" and what tidying started from, else none.
std::optional<std::string> historyOriginLine(const platform::InputHistory::Entry& entry,
                                             const std::optional<std::string>& tidiedFrom);
// Hour and minute in the locale's clock ("07:00", "7:00 AM").
std::string historyTimeLabel(std::int64_t ms, const std::string& localeId, const std::string& zoneId);
std::string historyTimeLabel(std::int64_t ms);

class HistoryRowModel {
public:
    static constexpr std::int64_t copiedMs = 1400;

    HistoryRowModel(platform::InputHistory::Entry entry, os::pasteboard::Pasteboard& pasteboard,
                    os::dispatch::Executor& executor = os::dispatch::main_executor());
    HistoryRowModel(const HistoryRowModel&) = delete;
    HistoryRowModel& operator=(const HistoryRowModel&) = delete;

    const platform::InputHistory::Entry& entry() const { return entry_; }
    // Puts the result on the clipboard and shows "copied" for 1.4 s.
    void copy();
    bool copied() const { return copied_; }
    const char* copyTooltip() const { return copied_ ? "已复制" : "复制"; }

    os::observe::Signal<> changed;

private:
    void setCopied(bool on);

    platform::InputHistory::Entry entry_;
    os::pasteboard::Pasteboard& pasteboard_;
    os::dispatch::Executor& executor_;
    bool copied_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavik::app
