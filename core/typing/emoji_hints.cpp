#include "core/typing/emoji_hints.h"

#include "base/named_mutex.h"
#include "base/unicode.h"
#include "base/utf8.h"

#include <map>
#include <mutex>
#include <variant>

namespace tavik::core {

std::shared_ptr<EmojiHints> EmojiHints::load(const std::string& path) {
    auto table = LineTable::load(path);
    if (!table) return nullptr;
    return std::make_shared<EmojiHints>(std::move(*table));
}

std::vector<std::string> EmojiHints::lookup(std::string_view word, std::uint32_t limit) const {
    const std::string_view trimmed = base::trim_white_space(word);
    if (limit == 0 || trimmed.empty()) return {};
    return table_.values(base::to_lower(trimmed), limit);
}

std::shared_ptr<EmojiHints> emoji_hints_open(const std::string& path) { return EmojiHints::load(path); }

namespace emoji_hint {
namespace {

struct Pending {
    std::string path;
};
struct Loaded {
    std::shared_ptr<const EmojiHints> table;  // null: the file could not be read
};
using Slot = std::variant<Pending, Loaded>;

struct Registry {
    base::NamedMutex lock{"emoji 表"};
    std::map<std::string, Slot, std::less<>> slots;
    std::uint64_t reads = 0;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: lookups may run while the process exits
    return *r;
}

}  // namespace

std::vector<std::string> hints_for(std::string_view language, std::string_view word) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.slots.find(language);
    if (it == r.slots.end()) return {};
    if (auto* pending = std::get_if<Pending>(&it->second)) {
        // Read under the lock, so concurrent first users wait for one read. The read refuses
        // FIFOs and devices at once, so it cannot hang the lock.
        ++r.reads;
        it->second = Loaded{EmojiHints::load(pending->path)};
    }
    const auto& table = std::get<Loaded>(it->second).table;
    if (!table) return {};
    return table->lookup(word, 2);
}

std::uint64_t registry_reads() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.reads;
}

}  // namespace emoji_hint

void emoji_hints_register(std::string_view language, std::string_view path) {
    auto& r = emoji_hint::registry();
    std::lock_guard guard(r.lock);
    auto it = r.slots.find(language);
    if (it != r.slots.end()) {
        if (auto* pending = std::get_if<emoji_hint::Pending>(&it->second); pending && pending->path == path) return;
        it->second = emoji_hint::Pending{std::string(path)};  // a replaced table lives on with its other holders
        return;
    }
    r.slots.emplace(std::string(language), emoji_hint::Pending{std::string(path)});
}

}  // namespace tavik::core
