// Paces requests for a lexicon and decides which answers to apply: one request at a time (unless
// it timed out), none more often than the refresh interval once a lexicon is applied, and only
// answers newer than the last applied one. A copyable value that persists nothing; its owner
// feeds it monotonic time in milliseconds.
#pragma once

#include <cstdint>
#include <optional>

namespace tavik::platform {

class LexiconRefresh {
public:
    static constexpr std::int64_t refreshIntervalMs = 30'000;
    static constexpr std::int64_t timeoutMs = 10'000;

    // The id of a request to send now, or none. Ids start at 1.
    std::optional<std::int64_t> ask(std::int64_t nowMs);
    // Whether the answer to request `id` is to be applied.
    bool answered(std::int64_t id);
    bool hasLexicon() const { return hasLexicon_; }

private:
    struct Pending {
        std::int64_t id;
        std::int64_t sinceMs;
    };
    std::optional<std::int64_t> askedAtMs_;
    std::optional<Pending> pending_;
    std::int64_t requests_ = 0;
    std::int64_t applied_ = 0;
    bool hasLexicon_ = false;
};

}  // namespace tavik::platform
