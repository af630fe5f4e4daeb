// The correction layer's memory between keys, guarded by the engine's "纠错状态" lock: the touch
// point of every typed key, the capitals the user typed, the extras put into the shown candidate
// list and the engine candidates hidden from it, the probe session's answers, and the decoder's
// carried state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "core/correction/borrow_cell.h"
#include "core/correction/fix_tuning.h"
#include "core/correction/geometry.h"
#include "core/correction/top.h"
#include "core/correction/touch_decoder.h"

namespace tavik::core {

struct EngineCore;
struct ShadowDecoder;
struct Candidate;
struct KeyOutcome;
struct InputContext;

namespace lattice {
class Session;
}

namespace assist {

// Where a shown extra or a suggestion came from, and what choosing it commits.
struct Source {
    struct FixSession {  // the fix session commits its suggestion
        bool operator==(const FixSession&) const = default;
    };
    struct Probe {  // the probe session commits the corrected input
        std::string input;
        bool operator==(const Probe&) const = default;
    };
    struct T9Prefix {  // nothing committed; engine candidates with this text are hidden
        std::string text;
        bool operator==(const T9Prefix&) const = default;
    };
    struct RawLetters {  // the entry's text is committed and the input cleared
        bool operator==(const RawLetters&) const = default;
    };
    struct Literal {  // this exact text is committed and the input cleared
        std::string text;
        bool operator==(const Literal&) const = default;
    };

    std::variant<FixSession, Probe, T9Prefix, RawLetters, Literal> value;

    // 0 fix session, 1 probe, 2 nine-key prefix, 3 raw letters, 4 literal.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    // The text that tags 1, 2 and 4 carry; null for the others.
    const std::string* payload() const;

    bool operator==(const Source&) const = default;
};

// One entry the correction layer shows in the candidate list.
struct Extra {
    Source source;
    std::string text;
    std::string comment;
    std::size_t pos = 0;  // its index in the shown list

    bool operator==(const Extra&) const = default;
};

}  // namespace assist

// A suggestion of the correction step.
struct FixRecord {
    std::string text;
    std::string comment;
    assist::Source source;

    bool operator==(const FixRecord&) const = default;
};

// Which engine candidates are hidden, also on later pages.
struct HideRule {
    enum class Kind : std::uint8_t { All, LongerThan };
    Kind kind = Kind::All;
    std::size_t count = 0;  // LongerThan: texts of more characters are hidden

    bool operator==(const HideRule&) const = default;
};

// A restoration carried from key to key.
struct CarriedFix {
    std::string input;    // the typed prefix it applies to
    std::string reading;  // its corrected form
    double score = 0;
    bool from_lattice = false;

    bool operator==(const CarriedFix&) const = default;
};

// The letter keyboard when none was reported: q..p, a..l, z..m on rows 0.675, 2.025 and 3.375,
// keys 1.0 by 1.35.
const std::vector<assist::KeyRect>& QWERTY_GRID();
// The phone keypad when none was reported: 2 to 9 on a 3-column grid (no 1 key).
const std::vector<assist::KeyRect>& PHONE_KEYPAD();

// One suggestion of the abbreviation fix: the probe's answer for a one-key variant of the initials.
struct AbbrevRecord {
    double score = 0;
    std::string text;
    std::string comment;
    std::string input;  // the variant that produced it

    bool operator==(const AbbrevRecord&) const = default;
};

inline constexpr std::uint8_t kShadowLevelOff = 0;
inline constexpr std::uint8_t kShadowLevelOn = 2;

struct FixState {
    std::optional<FixTuning> tuning;  // set by schema selection
    std::optional<HideRule> hide_rule;
    std::vector<assist::Extra> extras;
    std::string cased;  // the raw input with the user's capitals
    std::vector<std::size_t> hidden;  // engine indices removed from the shown list, ascending
    std::vector<std::string> hidden_texts;
    std::vector<assist::TypedKey> typed_keys;  // one per raw-input character
    assist::Point pending_touch;  // reported for the next key
    std::optional<char32_t> pending_label;
    std::optional<std::vector<assist::KeyRect>> letter_keys;
    std::optional<std::vector<assist::KeyRect>> t9_keys;
    std::optional<CarriedFix> carried_before;  // `carried` at the start of the last step, for settle
    std::set<std::string, std::less<>> english_words;
    BorrowCell<std::map<std::string, std::optional<assist::Top>, std::less<>>> probe_cache;
    BorrowCell<std::optional<CarriedFix>> carried;
    BorrowCell<DecodeCache> decode_cache;
    BorrowCell<std::shared_ptr<lattice::Session>> lattice_session;  // null: none
    bool fix_ready = false;     // the fix session holds the current schema's fix schema
    bool fuzzy_schema = false;  // a fuzzy variant runs: the shadow decoder stays off
    bool decoder_paused = false;  // set by the nine-key composer: the step skips the touch decoder
    bool shift_letter = false;  // the last key was a capital letter sent without modifier
    bool settling = false;      // settle is re-running the step
    std::uint8_t shadow_level = kShadowLevelOn;
    bool deferred = false;        // the last step left work for settle
    bool awaiting_model = false;  // the last step wanted the shadow model before it was loaded

    // The clock budgets and stamps read; null means base::clock(). Tests point it at a TestClock.
    const base::Clock* clock_source = nullptr;
    const base::Clock& clock() const { return clock_source ? *clock_source : base::clock(); }
    // The shadow decoder the lattice reads; null means the published one. Tests point it at their own.
    const ShadowDecoder* shadow_source = nullptr;
    const ShadowDecoder* shadow() const;

    // Clears the per-composition state; keeps the tuning, the switches, the geometries, the
    // English words, carried_before and the decode cache.
    void reset();
    // No hide rule, no extras, nothing hidden.
    void clear_keys();
    // The engine's own index of shown entry `index`.
    std::size_t keys_before(std::size_t index) const;
    // The probe session's top candidate for `input`, cached (absent answers too).
    std::optional<assist::Top> probe(std::string_view input) const;
    // The keyboard geometry in force.
    assist::Layout layout(bool nine_key) const;
    // The carried reading extended by what was typed after its input, with its lattice flag.
    std::optional<std::pair<std::string, std::uint8_t>> restoration_suffix(std::string_view input) const;
    // The first fix offered (shown at position 0) that came from the probe or the nine-key prefix,
    // as the nine-key composer reads it after a replay; null when there is none.
    const assist::Extra* first_offered_fix() const;
    // Whether the carried fix extends to `candidate` for `input`, and c > a + b.
    bool carried_matches(std::string_view input, bool check, std::string_view candidate, double a, double b,
                         double c) const;

    // Whether the user meant something other than the main engine's reading: corrected key strings
    // from the touch pass, restorations and the lattice, converted by the probe session and ranked
    // against the main top. At most one fix (offered first) and a few suggestions; (none, empty)
    // when there is nothing to offer. `context` is the main engine's candidate list (the first
    // eight texts are read); `fix_weight` and `fix_suggested` describe the fix session's answer.
    std::pair<std::optional<FixRecord>, std::vector<FixRecord>> run_decoder(const FixTuning& tuning,
                                                                             std::string_view typed,
                                                                             const std::vector<Candidate>& context,
                                                                             double fix_weight, bool fix_suggested);

    // The correction step after every engine operation that changes the composition: keeps the
    // touches and capitals in line with the engine's raw input, pins corrections into the shown list,
    // hides duplicates, offers mixed-case entries and the raw English word. Callers hold "引擎锁".
    KeyOutcome step(KeyOutcome outcome);
    // Rewrites a page of engine candidates as the step rewrote the first: hidden ones out, extras in.
    void merge_candidates(std::vector<Candidate>& list) const;
    // Commits `extra` (already taken out of `extras`) the way its source commits.
    KeyOutcome on_commit(assist::Extra extra);
    // The extra shown at `slot`, taken out and committed; none when no extra sits there.
    std::optional<KeyOutcome> take_extra(std::size_t slot);

    // Probes started this long after the abbreviation fix began are served from the cache only.
    static constexpr std::int64_t PROBE_BUDGET_US = 15000;
    // Initials (4 to 8 consonants) one key away from a phrase: the best two, highest first.
    std::vector<AbbrevRecord> abbrev_fix(const FixTuning& tuning, std::string_view input) const;
    // Inserts the abbreviation fix's records into the shown list of `outcome`.
    void merge_abbrev(KeyOutcome& outcome, std::string_view input);

    // Takes "纠错状态" itself; stores the level, drops the lattice session when it is 0, and asks
    // for the model load.
    static void set_shadow_level(EngineCore& core, std::uint8_t level);

private:
    // The step's mixed-case entries for a tail holding a capital; `head` is the converted preedit.
    KeyOutcome mixed_case(KeyOutcome outcome, const std::string& head, const std::string& tail);
    // The nine-key rule that offers the reading of all digits but the last.
    void t9_prefix_rule(const std::string& input, const InputContext& context, std::optional<FixRecord>& top,
                        std::vector<FixRecord>& fixes) const;
};

// The engine indices of `list` that `rule` hides.
std::vector<std::size_t> hidden_by_rule(const HideRule& rule, const std::vector<Candidate>& list);

// Microseconds between two monotonic stamps, as whole seconds times a million plus the remaining
// nanoseconds over a thousand, in 64 bits; never negative.
constexpr std::int64_t elapsed_us_between(std::int64_t start_ns, std::int64_t end_ns) {
    const std::int64_t d = end_ns > start_ns ? end_ns - start_ns : 0;
    return d / 1'000'000'000 * 1'000'000 + d % 1'000'000'000 / 1000;
}

namespace cased {

// A run of the typed tail: capitals as typed, or lower-case letters read as pinyin.
struct Piece {
    enum class Kind : std::uint8_t { Capital, Pinyin };
    Kind kind = Kind::Pinyin;
    std::string text;

    bool operator==(const Piece&) const = default;
};

// Cuts letters into pieces: after a capital only i, u and v stay in its piece.
std::vector<Piece> pieces(std::string_view tail);

// The new `cased` after the raw input became `input`: the user's capitals stay while the lower-case
// letters agree; a single letter typed with shift becomes a capital.
std::string carry(std::string_view previous, std::string_view input, bool capital);

}  // namespace cased

}  // namespace tavik::core
