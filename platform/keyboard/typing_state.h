// Decisions the keyboard makes around the host's text: the text before the caret while the host
// has not caught up, the automatic shift, the caret inside marked text, what a mode switch does
// to a pending composition, and the letter case the user typed. Pure functions on values; a
// character is an extended grapheme cluster unless a comment says UTF-16 units.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct QueuedTyping {
    // An edit sent to the host that its reported text does not show yet.
    struct Edit {
        enum class Kind { text, space, backspace, other };
        Kind kind = Kind::other;
        std::string inserted;  // `text` only

        static Edit text(std::string s) { return {Kind::text, std::move(s)}; }
        static Edit space() { return {Kind::space, {}}; }
        static Edit backspace() { return {Kind::backspace, {}}; }
        static Edit other() { return {Kind::other, {}}; }
        bool operator==(const Edit&) const = default;
    };

    // `text` with `adding` applied in order (a backspace on empty text does nothing).
    static std::string contextBefore(std::string_view text, const std::vector<Edit>& adding);
};

struct AutoShiftContext {
    std::optional<std::string> lastBefore;
    bool awaitingHost = false;

    AutoShiftContext() = default;
    explicit AutoShiftContext(std::optional<std::string> last) : lastBefore(std::move(last)) {}
    bool operator==(const AutoShiftContext&) const = default;

    // The keyboard came up; without the host's text it waits for the host's first callback.
    void appeared(const std::optional<std::string>& hostBefore);
    void hostCalledBack() { awaitingHost = false; }
    // The text before the caret to work with; remembered as `lastBefore`.
    std::string before(const std::optional<std::string>& hostBefore, const std::vector<QueuedTyping::Edit>& pending);

    // Shift the next letter? `sentenceStart` is asked only when nothing else rules it out.
    static bool wants(std::string_view before, bool capitalizes, bool usesT9, bool declinedHere, bool composing,
                      const std::function<bool(std::string_view)>& sentenceStart);
};

struct MarkedCaret {
    // The caret's UTF-16 offset inside `marked`, when exactly one split of `marked` fits the end
    // of `before` and the start of `after`; none with a selection or an empty `marked`.
    static std::optional<std::size_t> locate(std::string_view marked, std::string_view before,
                                             std::string_view selected, std::string_view after);
};

struct ModeSwitchSettle {
    enum class Decision { nothing, correctTyped, confirm, commitFirst };
    enum class Typing { direct, pinyinKeys, zhuyin, radicals, t9, kana, other };

    static Decision decide(Typing typing, bool composing, std::string_view before);
};

struct TypedCase {
    struct Key {
        enum class Kind { character, backspace, other };
        Kind kind = Kind::other;
        std::string character;  // `character` only

        static Key typed(std::string s) { return {Kind::character, std::move(s)}; }
        static Key backspace() { return {Kind::backspace, {}}; }
        static Key other() { return {Kind::other, {}}; }
        bool operator==(const Key&) const = default;
    };

    // The ASCII keys typed during one composition; empty when not composing.
    static std::string record(std::string_view typed, const Key& key, bool composing);
    // `text` with its trailing Latin letters in the case the user typed them.
    static std::string restore(std::string_view text, std::string_view typed);
};

}  // namespace tavik::platform
