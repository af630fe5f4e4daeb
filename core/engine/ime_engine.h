// The keyboard input engine: one per process, shared by every controller of the keyboard. Each
// handle that start() gives out is one ImeEngine object; the handle cells of the C boundary share
// it, and its destructor (the drop) gives back its share of the process engine, the last one
// shutting the external engine down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/correction/geometry.h"
#include "core/interface/records.h"

namespace tavik::core {

struct EngineCore;
struct FixState;

class ImeEngine {
public:
    // A handle on the process engine, starting it (conversion links, then the external engine)
    // when there is none. While an engine lives, the directories of later calls are ignored.
    static base::Result<std::shared_ptr<ImeEngine>, ImeError> start(const std::string& shared_dir,
                                                                     const std::string& user_dir,
                                                                     const std::string& prebuilt_dir);

    ImeEngine(const ImeEngine&) = delete;
    ImeEngine& operator=(const ImeEngine&) = delete;
    ~ImeEngine();

    // The external engine's start-up time in milliseconds. Takes no lock.
    std::int64_t startup_ms() const;

    // ---- Schemas, fuzzy pinyin, options, user dictionary, nine-key reading -------------------
    // Switches the main session to `schema_id` (its fuzzy variant when groups are chosen) and
    // brings the fix and probe sessions and the correction state along; the switch time in ms.
    base::Result<std::int64_t, ImeError> select_schema(const std::string& schema_id);
    // The current schema as callers name it (a fuzzy variant under its base id); empty on failure.
    std::string current_schema();
    // The external engine's schemas in its order; empty on failure.
    std::vector<SchemaInfo> schemas();
    // The external engine's version text. Takes no lock.
    std::string version() const;
    // Generates, compiles and switches to the fuzzy variants for `groups`; whole ms taken, 0 when
    // the groups were already in force. Holds the engine lock throughout: run it in the background.
    base::Result<std::int64_t, ImeError> set_fuzzy(const std::vector<std::string>& groups);
    void set_traditional(bool enabled);
    // Takes the first column of the word file (lowercase a-z, 2 bytes or more); the words taken.
    std::uint32_t set_english_words(const std::string& path);
    void set_shadow_decoder(bool enabled);
    // Commits `text` again through the engine's own candidates for `input`, so the engine learns it.
    bool teach(const std::string& input, const std::string& text);
    // Teaches terms by typing their pinyin readings under the full-keyboard pinyin schema.
    TermLearning learn_terms(const std::vector<std::string>& terms);
    // Bytes held in the user dictionaries (real folders named *.userdb in the user directory).
    std::uint64_t user_data_bytes();
    // Stops the external engine, removes the user dictionaries and the Japanese learning, and
    // starts the engine again (always, also after a failed removal).
    base::Result<void, ImeError> clear_user_dictionary();
    // The reading of candidate `text` as the nine-key digits spell it; empty when they cannot.
    std::string t9_reading(const std::string& text, const std::string& digits) const;

    // The candidate bar for the recogniser's guesses, best first per piece, in `form`: ranked by
    // the published language model, converted through the conversion files of the user folder.
    HandwritingResult handwriting_candidates(const std::vector<HandwritingPiece>& pieces,
                                             const std::vector<std::vector<HandwritingGuess>>& guesses,
                                             TextForm form) const;

    const std::shared_ptr<EngineCore>& core() const { return core_; }

    // Runs `fn` on the correction state under "引擎锁" then "纠错状态": the nine-key composer's way
    // to pause the decoder and read the first offered fix between its own engine calls.
    void with_fix_state(const std::function<void(FixState&)>& fn);

    // ---- composing: every call below takes "引擎锁" unless it says the caller holds it ----
    // One key (X11 key code and modifier mask) through the main session, or answered here: a
    // correction picked by space or a digit, zhuyin's space and Return, the shape schemas' Return,
    // BackSpace at the start of the input. Empties the association list first.
    KeyOutcome process_key(std::int32_t keycode, std::int32_t mask);
    // By index of the shown list: an association word, a correction, or an engine candidate.
    KeyOutcome select_candidate(std::uint32_t index);
    // The first `limit` shown candidates (24 to 300), as the key outcomes show them.
    CandidatePage candidates(std::uint32_t limit);
    // The composition and the shown candidates (or the association words), nothing sent.
    InputContext snapshot();
    // Moves the raw-input caret by `offset` bytes; not accepted at either end.
    KeyOutcome move_caret(std::int32_t offset);
    // Moves the caret to UTF-16 position `at` of the preedit, when the preedit spells the input.
    KeyOutcome move_caret_to_preedit(std::uint32_t at);
    // The caller holds "引擎锁". Puts the raw-input caret at byte `pos`.
    KeyOutcome set_caret_locked(std::uint32_t pos);
    // The last key's deferred work done now; none when nothing was left.
    std::optional<KeyOutcome> settle();
    // Ends the composition: engine, correction state, association list.
    void clear();
    // Composes each input once and clears it, so the first real key finds the dictionaries
    // built; stops as soon as the user composes. How many inputs were warmed.
    std::uint32_t warm(const std::vector<std::string>& inputs);
    // Clears the composition and composes `input` at once; nine-key digits without candidates get
    // a sentence assembled segment by segment (comment "☯").
    KeyOutcome replace_input(const std::string& input);

    // ---- key geometry ----
    // The keyboard's real keys for "qwerty" (letters) or "t9" (digits); other layouts are ignored.
    void set_key_layout(const std::string& layout, const std::vector<KeyFrame>& keys);
    // Where the next key was touched, and the key's label.
    void note_touch(double x, double y, const std::string& label);

    // ---- association words ----
    // The caller holds "引擎锁". After a commit that left the bar empty under zhuyin, cangjie or
    // quick, the words likely to follow it fill the bar and the association list.
    KeyOutcome predict_after(KeyOutcome outcome);
    // The start words for an empty field under zhuyin, cangjie or quick, in the schema's forms.
    std::vector<std::string> start_words();
    // Words likely to follow `committed`, in `form`; asks for the shadow model first and is empty
    // until it is published. Takes no engine lock.
    std::vector<std::string> predict_next(const std::string& committed, TextForm form);

private:
    // The correction step and the association step after an engine call.
    KeyOutcome finish(KeyOutcome outcome);

    explicit ImeEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

    std::shared_ptr<EngineCore> core_;
};

// Total size in bytes of everything under `dir`; 0 when it cannot be listed. Symbolic links are
// counted by their own length and never entered.
std::uint64_t dir_bytes(const std::filesystem::path& dir);

// The key frames of `layout` ("qwerty": letters, capitals lowered; "t9": digits 2 to 9) that have
// a size, as key rectangles in frame order; absent when none does.
std::optional<std::vector<assist::KeyRect>> key_centres(const std::vector<KeyFrame>& keys, std::string_view layout);

}  // namespace tavik::core
