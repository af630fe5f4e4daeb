// The keyboard input engine: one per process, shared by every controller of the keyboard. Each
// handle that start() gives out is one ImeEngine object; the handle cells of the C boundary share
// it, and its destructor (the drop) gives back its share of the process engine, the last one
// shutting the external engine down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"

namespace tavik::core {

struct EngineCore;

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

    // The candidate bar for the recogniser's guesses, best first per piece, in `form`: ranked by
    // the published language model, converted through the conversion files of the user folder.
    HandwritingResult handwriting_candidates(const std::vector<HandwritingPiece>& pieces,
                                             const std::vector<std::vector<HandwritingGuess>>& guesses,
                                             TextForm form) const;

    const std::shared_ptr<EngineCore>& core() const { return core_; }

private:
    explicit ImeEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

    std::shared_ptr<EngineCore> core_;
};

// Total size in bytes of everything under `dir`; 0 when it cannot be listed. Symbolic links are
// counted by their own length and never entered.
std::uint64_t dir_bytes(const std::filesystem::path& dir);

}  // namespace tavik::core
