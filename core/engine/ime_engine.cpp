/*
 * Keeps one EngineCore for the process in a static slot and hands out ImeEngine handles that share
 * it. The first start() links the conversion files, starts the external engine and fills the slot;
 * while the slot is full, later calls just add to the user count. The destructor lowers the count
 * and shuts the engine down at zero. Both work under the slot's lock, so a start cannot interleave
 * with the last drop.
 */
#include "core/engine/ime_engine.h"

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <system_error>

#include "core/compose/handwriting.h"
#include "core/compose/shadow_word_model.h"
#include "core/compose/text_converter.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"

namespace tavik::core {
namespace fs = std::filesystem;
namespace {

// The conversion files the keyboard ships in its prebuilt directory.
constexpr std::array<const char*, 13> kConversionFiles = {
    "s2tw.json",      "s2twp.json",     "tavik_s2twp.json", "TavikTaiFirst.ocd2", "s2hk.json",
    "t2s.json",       "STPhrases.ocd2", "STCharacters.ocd2", "TSPhrases.ocd2",    "TSCharacters.ocd2",
    "TWVariants.ocd2", "TWPhrases.ocd2", "HKVariants.ocd2"};

struct EngineSlot {
    base::NamedMutex lock{kEngineSingletonLock};
    std::shared_ptr<EngineCore> core;
    std::uint64_t users = 0;
};

EngineSlot& engine_slot() {
    static EngineSlot slot;
    return slot;
}

// Creates `dir` and its missing parents, private to the user.
void create_private_dirs(const fs::path& dir) {
    // For /a/b the loop tries /, /a and /a/b in turn, since mkdir makes one level at a time.
    fs::path prefix;
    for (const fs::path& part : dir) {
        prefix /= part;
        ::mkdir(prefix.c_str(), 0700);  // an existing folder fails harmlessly
    }
}

// Makes user_dir/opencc/<name> a link to prebuilt_dir/<name> for every shipped conversion file,
// so the user directory never holds copies. Each failure is ignored and the loop goes on.
void link_conversion_files(const fs::path& user_dir, const fs::path& prebuilt_dir) {
    const fs::path opencc = user_dir / "opencc";
    for (const char* name : kConversionFiles) {
        std::error_code ec;
        const fs::path src = prebuilt_dir / name;
        if (!fs::exists(fs::status(src, ec)) || ec) continue;
        const fs::path dst = opencc / name;
        // symlink_status looks at the link itself, not at what it points to. A link to the same
        // source stays; a plain file or a link to another prebuilt directory is replaced below.
        if (fs::is_symlink(fs::symlink_status(dst, ec)) && !ec) {
            const fs::path target = fs::read_symlink(dst, ec);
            if (!ec && target == src) continue;
        }
        create_private_dirs(opencc);
        // create_symlink fails on a name that exists, so the old entry goes first; remove deletes
        // a link and not its target.
        fs::remove(dst, ec);
        fs::create_symlink(src, dst, ec);
    }
}

}  // namespace

void register_engine_lock_order() {
    static std::once_flag once;
    std::call_once(once, [] {
        base::register_lock_order({kEngineLock, kFuzzyLock, kFixLock, kAssociationLock});
        base::register_lock_order({kEngineLock, "日文词库", "学习记录"});
    });
}

base::Result<std::shared_ptr<ImeEngine>, ImeError> ImeEngine::start(const std::string& shared_dir,
                                                                    const std::string& user_dir,
                                                                    const std::string& prebuilt_dir) {
    register_engine_lock_order();
    EngineSlot& slot = engine_slot();
    std::lock_guard guard(slot.lock);
    if (slot.core) {
        ++slot.users;
        return std::shared_ptr<ImeEngine>(new ImeEngine(slot.core));
    }
    link_conversion_files(user_dir, prebuilt_dir);
    // A failed start returns with the slot still empty, so the next start() tries the whole
    // sequence again.
    if (auto started = rime_startup(shared_dir, user_dir, prebuilt_dir); !started)
        return base::failure(ImeError{ImeError::Failed{started.error()}});
    slot.core = std::make_shared<EngineCore>(shared_dir, user_dir, prebuilt_dir);
    slot.users = 1;
    return std::shared_ptr<ImeEngine>(new ImeEngine(slot.core));
}

ImeEngine::~ImeEngine() {
    EngineSlot& slot = engine_slot();
    std::lock_guard guard(slot.lock);
    if (!slot.core || slot.core != core_) return;
    if (--slot.users == 0) {
        // This handle's core_ still owns the EngineCore, so the core outlives the shutdown call,
        // while the empty slot makes the next start() build a new one.
        slot.core.reset();
        rime().shutdown();  // a no-op when a failed restart left the engine stopped
        mark_bridge_stopped(false);
    }
}

std::int64_t ImeEngine::startup_ms() const { return rime().startup_ms(); }

HandwritingResult ImeEngine::handwriting_candidates(const std::vector<HandwritingPiece>& pieces,
                                                    const std::vector<std::vector<HandwritingGuess>>& guesses,
                                                    TextForm form) const {
    const BridgeConverter converter(core_->user_dir);
    return handwriting::candidates(pieces, guesses, form, LanguageContext{published_word_model(), &converter});
}

std::uint64_t dir_bytes(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    // A failed increment ends the walk and the sum so far is returned, so the result can be lower
    // than the real size.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        std::error_code kind_ec;
        // Links are never entered: one pointing at an ancestor would recurse without end.
        if (fs::is_directory(fs::symlink_status(path, kind_ec)) && !kind_ec) {
            total += dir_bytes(path);
            continue;
        }
        // Folders add their contents, not their own size: a 100-byte file beside a folder holding
        // 50 bytes gives 150.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace tavik::core
