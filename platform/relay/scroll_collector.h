// Screens of a chat scrolled through, joined into one transcript in screen order, and the status
// file by which the collecting process tells the others how far it has come.
#pragma once

#include "platform/relay/screen_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class ScrollCollector {
public:
    using Side = SegmentSnapshot::Side;
    // A message text compared character by character (one element per user-perceived character).
    using Key = std::u32string;

    static constexpr std::int64_t maxCharacters = 8000;

    enum class Direction { up, down };

    struct Entry {
        bool isGap = false;
        std::string text;  // trimmed
        std::optional<Side> side;
        std::optional<std::string> author;
        Key key;                  // collectKey(text); empty for a gap
        std::int64_t length = 0;  // characters of text

        static Entry message(std::string text, std::optional<Side> side, std::optional<std::string> author);
        static Entry gap();
        bool operator==(const Entry&) const = default;
    };

    struct Outcome {
        enum class Kind { joined, gap, started, unchanged, full };
        Kind kind = Kind::unchanged;
        std::int64_t added = 0;  // for joined and gap
        bool operator==(const Outcome&) const = default;
    };

    enum class Comparison { equal, near, longer, shorter, conflict };

    std::vector<Entry> entries;
    std::int64_t characters = 0;
    bool isFull = false;
    Direction direction = Direction::up;
    std::int64_t limit = maxCharacters;

    explicit ScrollCollector(std::int64_t limit = maxCharacters) : limit(limit) {}

    std::int64_t messageCount() const;
    // Adds the messages of one screen (top to bottom).
    Outcome add(const std::vector<SegmentSnapshot>& screen);
    std::vector<SegmentSnapshot> snapshots(std::string_view collectId) const;

    static Key collectKey(std::string_view text);
    static Comparison compareKeys(const Key& a, const Key& b, bool edge);
    static std::optional<std::size_t> editDistance(const Key& a, const Key& b, std::size_t bound);

    struct Score {
        std::int64_t exact = 0;
        std::int64_t partial = 0;
        std::int64_t matched = 0;
        std::int64_t conflicts = 0;
        std::int64_t value() const { return 1000 * exact + 300 * partial + matched - 3000 * conflicts; }
    };
    // The offset of the first pending message in the entries, when one stands out.
    std::optional<std::int64_t> matchOffset(const std::vector<Entry>& pending) const;
    std::optional<Score> scoreOffset(const std::vector<Entry>& pending, std::int64_t offset) const;

private:
    std::int64_t admit(const std::vector<Entry>& messages, bool above);
    Outcome join(const std::vector<Entry>& pending, std::int64_t offset);
};

// What the collecting process last wrote ("collect-status.json").
struct CollectStatus {
    enum class State { collecting, stopped, idle };
    enum class StopReason { user, still, timeLimit, full };

    static constexpr std::string_view fileName = "collect-status.json";
    static constexpr double maxDuration = 120.0;
    static constexpr double stillLimit = 10.0;
    static constexpr double holdLimit = 300.0;

    std::string collectId;
    std::string accountId;
    std::string sessionId;
    State state = State::idle;
    std::int64_t count = 0;
    std::int64_t characters = 0;
    std::optional<StopReason> reason;
    double startedAt = 0;
    double updatedAt = 0;

    bool operator==(const CollectStatus&) const = default;

    // Signed with this process's account and session, updated now.
    static CollectStatus make(std::string collectId, State state, std::int64_t count, std::int64_t characters,
                              std::optional<StopReason> reason, double startedAt);
    static void write(const CollectStatus& status);
    // The stored status while the broadcast is alive, not idle, and this account's and session's.
    static std::optional<CollectStatus> current();

    static std::string_view rawValue(State state);
    static std::string_view rawValue(StopReason reason);
    base::OrderedJson toJson() const;
    static base::Result<CollectStatus, base::JsonError> fromJson(const base::Json& json);
};

}  // namespace tavik::platform
