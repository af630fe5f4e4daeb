// The keyboard input engine: one per process, shared by every controller of the keyboard. Each
// handle that start() gives out is one ImeEngine object; the handle cells of the C boundary share
// it, and its destructor (the drop) gives back its share of the process engine, the last one
// shutting the external engine down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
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

    const std::shared_ptr<EngineCore>& core() const { return core_; }

    // Runs `fn` on the correction state under "引擎锁" then "纠错状态": the nine-key composer's way
    // to pause the decoder and read the first offered fix between its own engine calls.
    void with_fix_state(const std::function<void(FixState&)>& fn);

private:
    explicit ImeEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

    std::shared_ptr<EngineCore> core_;
};

// Total size in bytes of everything under `dir`; 0 when it cannot be listed. Symbolic links are
// counted by their own length and never entered.
std::uint64_t dir_bytes(const std::filesystem::path& dir);

}  // namespace tavik::core
