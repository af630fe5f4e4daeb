// The engine's switches a front end sets on every start: traditional output, the English word
// list of the correction layer, and the shadow decoder.
#include <mutex>
#include <set>

#include "base/utf8.h"
#include "core/engine/bridge.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "os/files/files.h"

namespace tavik::core {

void ImeEngine::set_traditional(bool enabled) {
    std::lock_guard engine(core_->bridge);
    rime().set_option("traditional", enabled ? 1 : 0);
}

// Keeps the first tab-separated field of a line if it has at least two characters, all from a to
// z: "hello", a tab and "5" gives hello, while "a" and "Hello" are dropped. An unreadable or
// invalid file replaces the old words with an empty set and returns 0.
std::uint32_t ImeEngine::set_english_words(const std::string& path) {
    std::set<std::string, std::less<>> words;
    if (auto text = os::files::read_file(path); text && base::is_valid_utf8(*text)) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            const std::string_view word = line.substr(0, line.find('\t'));
            bool letters = word.size() >= 2;
            for (char c : word) letters = letters && c >= 'a' && c <= 'z';
            if (letters) words.emplace(word);
        }
    }
    const auto count = static_cast<std::uint32_t>(words.size());
    // The file is parsed before locking, so keys wait only for the swap. The old words end up in
    // the local set, which was declared before the guard and is thus destroyed after the lock is
    // released.
    std::lock_guard fix(core_->fix_lock);
    core_->fix.english_words.swap(words);
    return count;
}

// Takes no lock here; the call receives the whole core.
void ImeEngine::set_shadow_decoder(bool enabled) {
    FixState::set_shadow_level(*core_, enabled ? kShadowLevelOn : kShadowLevelOff);
}

}  // namespace tavik::core
