// The nine-key pinyin composer: every tap of the T9 pad (digits, separators, syllable locks, picks,
// caret gestures, the comma key's punctuation row) answered by one T9Step that says what to do to
// the field. The whole code is replayed into the engine in one piece after every change.
#pragma once

#include "base/named_mutex.h"
#include "core/interface/records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

namespace t9 {
class Readings;
}
class ImeEngine;
struct FixState;

// The correction's first offered fix (shown at position 0) of kind 1 (probe) or 2 (nine-key
// prefix): its kind, the digit code it stands for and its text.
struct T9PendingFix {
    std::uint8_t kind = 0;
    std::string code;
    std::string text;

    bool operator==(const T9PendingFix&) const = default;
};

// What the composer needs of the input engine. Every call takes the engine's locks itself;
// set_t9_continues and first_pending_fix hold "引擎锁" then "纠错状态" for their short write or read.
class T9Engine {
public:
    virtual ~T9Engine() = default;

    // Clears the composition and composes the whole input at once (locked syllables upper case,
    // separators "'").
    virtual KeyOutcome replace_input(const std::string& input) = 0;
    // By the index of the candidate list handed out; the commit is empty while the engine keeps
    // composing the rest.
    virtual KeyOutcome select_candidate(std::uint32_t index) = 0;
    virtual KeyOutcome process_key(std::uint32_t key_code, std::uint32_t mask) = 0;
    virtual CandidatePage candidates(std::uint32_t limit) = 0;
    virtual void clear() = 0;
    virtual InputContext snapshot() = 0;
    // The probe left undone by the last key's time budget, completed; nullopt when none was left.
    virtual std::optional<KeyOutcome> settle() = 0;
    // Teaches the engine's user dictionary the phrase; true when the engine committed exactly it.
    virtual bool teach(const std::string& input, const std::string& text) = 0;
    virtual std::string t9_reading(const std::string& text, const std::string& digits) = 0;

    // Whether characters were already chosen in the current input (the correction step skips its
    // touch decoder while it is set).
    virtual void set_t9_continues(bool continues) = 0;
    virtual std::optional<T9PendingFix> first_pending_fix() = 0;

    // The per-character readings table of the engine's prebuilt directory; null when not loaded.
    virtual const t9::Readings* readings() { return nullptr; }
};

namespace t9_compose {

inline constexpr const char* kStateLock = "九宫格状态";
inline constexpr std::size_t kLongestCode = 64;      // digits; longer codes are not replayed
inline constexpr std::int64_t kSlowReplayMs = 50;    // above it a timing note may be written
inline constexpr std::int64_t kTooSlowReplayMs = 250;  // above it the pinyin is dropped
inline constexpr std::int64_t kSlowNoteSpacingNs = 1'000'000'000;
inline constexpr std::size_t kFewCandidates = 4;
inline constexpr std::uint32_t kBiggerPage = 300;
inline constexpr std::size_t kBarSize = 5;

// A candidate on the bar, with its position in the engine's list.
struct T9Candidate {
    std::string text;
    std::string comment;  // the engine's reading; "☯" marks a sentence the facade made itself
    std::uint32_t index = 0;

    bool operator==(const T9Candidate&) const = default;
};

// A character or word picked for the leading part of the input, not yet committed.
struct Chosen {
    std::string text;
    std::string code;                 // the prefix of the code it used, with the separators after it
    std::vector<std::string> locked;  // the locked syllables inside that prefix

    bool operator==(const Chosen&) const = default;
};

struct State {
    std::string code;                  // digits 2-9 and separators "'"
    std::optional<std::size_t> caret;  // byte position in code, below its length; none = at the end
    std::vector<std::string> locked;
    std::vector<T9Candidate> cands;
    std::vector<Chosen> chosen;
    std::vector<PunctOffer> offers;
    bool punct = false;
    T9Chrome chrome;
    std::optional<std::vector<std::string>> cycle;
    std::size_t cycle_base = 0;
    std::size_t cycle_index = 0;
    std::optional<std::int64_t> last_slow_note_ns;  // monotonic start of the replay that wrote it

    bool composing() const { return !code.empty() || !chosen.empty() || punct; }
};

// The digits of a text, in order.
std::string digits_only(std::string_view text);
// What the engine is given for a code and its locked syllables: NI'426 for 64426 with [ni].
std::string engine_input(std::string_view code, std::span<const std::string> locked);
// Whether an engine comment agrees with the locked syllables (initials match as prefixes).
bool comment_agrees(std::string_view comment, std::span<const std::string> locked);
// The user's separators made visible in a reading: zhong guo with 94664'486 gives zhong'guo.
std::string apply_separators(std::string_view reading, std::string_view code);
// The readings of a text that fit the typed digits with few mismatches (mismatches × 2 ≤ digits),
// joined by spaces; empty when there is none.
std::string approximate_reading(const t9::Readings& readings, std::string_view text, std::string_view digits);

// The correction side of the engine seam, on the correction state the caller holds locked.
void set_t9_continues(FixState& fix, bool continues);
std::optional<T9PendingFix> first_pending_fix(const FixState& fix);

}  // namespace t9_compose

// The engine seam over the process's input engine. Each call takes the engine's own locks; the
// correction side holds "引擎锁" then "纠错状态" for its short write or read only.
class ImeT9Engine final : public T9Engine {
public:
    explicit ImeT9Engine(ImeEngine& engine) : engine_(engine) {}

    KeyOutcome replace_input(const std::string& input) override;
    KeyOutcome select_candidate(std::uint32_t index) override;
    KeyOutcome process_key(std::uint32_t key_code, std::uint32_t mask) override;
    CandidatePage candidates(std::uint32_t limit) override;
    void clear() override;
    InputContext snapshot() override;
    std::optional<KeyOutcome> settle() override;
    bool teach(const std::string& input, const std::string& text) override;
    std::string t9_reading(const std::string& text, const std::string& digits) override;
    void set_t9_continues(bool continues) override;
    std::optional<T9PendingFix> first_pending_fix() override;
    const t9::Readings* readings() override;

private:
    ImeEngine& engine_;
};

class T9Composer {
public:
    T9Composer();
    static std::shared_ptr<T9Composer> create() { return std::make_shared<T9Composer>(); }

    // A key of the pad: '2'-'9', the separator "'" or the comma key "，". `accepts`: the pad is on
    // its letter face and the field takes its input; `before`: the text before the host caret.
    T9Step key(T9Engine& engine, const std::string& text, bool accepts, const std::string& before);
    T9Step backspace(T9Engine& engine);
    T9Step space(T9Engine& engine);
    T9Step enter(T9Engine& engine);
    T9Step pick(T9Engine& engine, std::uint32_t index);
    // Steps through the pinyin row, locking each choice in turn.
    T9Step cycle(T9Engine& engine);
    T9Step lock(T9Engine& engine, const std::string& syllable);
    T9Step more(T9Engine& engine, std::uint32_t limit);
    T9Step move_caret(T9Engine& engine, std::int32_t offset);
    // `at` counts UTF-16 units of the preedit.
    T9Step move_caret_to_marked(T9Engine& engine, std::uint32_t at);
    // The field or the input mode changed: the composition is dropped.
    T9Step reset();
    T9Step settle(T9Engine& engine);
    bool is_composing();

    // The same operations over the process's input engine.
    T9Step key(ImeEngine& engine, const std::string& text, bool accepts, const std::string& before);
    T9Step backspace(ImeEngine& engine);
    T9Step space(ImeEngine& engine);
    T9Step enter(ImeEngine& engine);
    T9Step pick(ImeEngine& engine, std::uint32_t index);
    T9Step cycle(ImeEngine& engine);
    T9Step lock(ImeEngine& engine, const std::string& syllable);
    T9Step more(ImeEngine& engine, std::uint32_t limit);
    T9Step move_caret(ImeEngine& engine, std::int32_t offset);
    T9Step move_caret_to_marked(ImeEngine& engine, std::uint32_t at);
    T9Step settle(ImeEngine& engine);

    // A copy of the state, for tests.
    t9_compose::State state();

private:
    base::NamedMutex lock_{t9_compose::kStateLock};
    t9_compose::State state_;
};

}  // namespace tavik::core
