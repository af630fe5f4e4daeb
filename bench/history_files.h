// A private temporary container holding `count` history entries created during the last day (the
// default retention keeps them all), for the benchmarks that read history files; removed at exit.
#pragma once

#include "platform/history/input_history.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavik::bench {

struct HistoryFiles {
    std::filesystem::path root;
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();

    explicit HistoryFiles(int count) {
        namespace fs = std::filesystem;
        std::string templ = (fs::temp_directory_path() / "tavik-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        root = templ;
        ::setenv("TAVIK_GROUP_CONTAINER", (root / "group.app.tavik").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        fs::create_directories(root / "group.app.tavik");
        for (int i = 0; i < count; ++i) {
            auto r = platform::InputHistory::record(platform::InputHistory::Kind::voice, "把这段话整理一下",
                                                    "今天下午三点在会议室讨论下季度的计划，请大家准时参加。" +
                                                        std::to_string(i),
                                                    std::nullopt, now - 86'000'000 + i);
            if (!r.ok()) std::abort();
        }
    }
    ~HistoryFiles() { std::filesystem::remove_all(root); }
    HistoryFiles(const HistoryFiles&) = delete;
    HistoryFiles& operator=(const HistoryFiles&) = delete;
};

// `count` entries in memory, newest first over the 30 days before `now`; every third a rewrite.
inline std::vector<platform::InputHistory::Entry> monthOfEntries(int count, std::int64_t now) {
    using platform::InputHistory;
    const std::int64_t span = 30LL * 24 * 3600 * 1000;
    std::vector<InputHistory::Entry> out;
    for (int i = 0; i < count; ++i) {
        InputHistory::Entry e;
        e.id = "e" + std::to_string(i);
        e.result = "今天下午三点在会议室讨论下季度的计划，请大家准时参加。" + std::to_string(i);
        e.source = i % 3 == 0 ? "下午三点开会" : "";
        e.kind = i % 3 == 0 ? InputHistory::Kind::rewrite : InputHistory::Kind::voice;
        e.createdAt = now - span * i / count;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace tavik::bench
