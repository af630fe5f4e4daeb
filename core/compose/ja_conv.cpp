/*
 * Turns kana readings into Japanese text with a memory-mapped dictionary, and ranks the candidates
 * shown while typing. convert() builds a lattice of words over the reading, finds the path with
 * the lowest word and connection costs, then swaps homophones by co-occurrence statistics.
 * predict() puts that result together with completions, dates and plain kana forms into JaState.
 * LearnRecord makes words picked before cheaper and remembers which text followed which.
 * open_checked() keeps one Shared for the process; whoever calls convert() on its learning record
 * must hold learn_lock, which predict() takes itself.
 */
#include "core/compose/ja_conv.h"

#include "base/unicode.h"
#include "core/compose/ja.h"
#include "os/files/files.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <cstring>
#include <mutex>
#include <tuple>

namespace tavik::core::ja_conv {

namespace {

// Put together byte by byte, so neither the alignment of p nor the machine's byte order matters.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Keys compare bytewise on their common length, then the shorter first: std::string_view order.
int compare_keys(std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace

// ---- Dictionary ---------------------------------------------------------------------------

base::Result<JaDict, std::string> JaDict::load(const std::filesystem::path& path) {
    // Checks the header and the table bounds once, so that later reads can rely on them. Key and
    // surface texts are bounded at each access instead.
    auto mapped = map_data_file(path);
    if (!mapped.ok()) return base::failure(mapped.error());
    JaDict d;
    d.map_ = std::move(mapped.value());
    const unsigned char* p = d.map_->data();
    const std::uint64_t length = d.map_->size();
    if (std::memcmp(p, "TVJA", 4) != 0 || le32(p + 4) != kVersion)
        return base::failure(path.string() + " 不是第 1 版日文词库");
    d.key_count = le32(p + 8);
    d.entry_count = le32(p + 12);
    d.class_count = le32(p + 16);
    d.connection_weight = static_cast<std::int32_t>(le32(p + 20));
    const std::string broken = path.string() + " 结构不对";
    // A connection cost is the weight times a byte: it must fit the 32 bits it is computed in.
    constexpr std::int32_t kMaxWeight = std::numeric_limits<std::int32_t>::max() / 255;
    // The limit is 8421504; times 255 that is 2147483520, just inside 32 bits.
    if (d.connection_weight > kMaxWeight || d.connection_weight < -kMaxWeight) return base::failure(broken);
    d.boundary_class = le16(p + 24);
    d.symbol_class = le16(p + 28);
    d.unknown_kana_class = le16(p + 32);
    d.start_penalty_low = le16(p + 36);
    d.start_penalty_high = le16(p + 38);
    d.key_text_ = le32(p + 40);
    d.key_offsets_ = le32(p + 44);
    d.key_entries_ = le32(p + 48);
    d.entries_ = le32(p + 52);
    d.surface_text_ = le32(p + 56);
    d.matrix_ = le32(p + 60);
    // The tables must lie in this order in the file, though one may be empty.
    const std::uint32_t offsets[] = {d.key_text_, d.key_offsets_, d.key_entries_, d.entries_, d.surface_text_, d.matrix_};
    for (int i = 1; i < 6; ++i)
        if (offsets[i] < offsets[i - 1]) return base::failure(broken);
    // Widened to 64 bits so that large counts cannot wrap in the sums below. Both key tables have
    // one element more than there are keys, hence the extra 4 bytes: the end of key i is the start
    // of key i + 1.
    const std::uint64_t L = d.key_count, B = d.entry_count, M = d.class_count;
    if (std::uint64_t{d.key_offsets_} + 4 * L + 4 > length || std::uint64_t{d.key_entries_} + 4 * L + 4 > length ||
        std::uint64_t{d.entries_} + 12 * B > length || std::uint64_t{d.matrix_} + M * M > length)
        return base::failure(broken);
    // The closing element must match the entry count, or the last key's entries would end in the
    // wrong place.
    if (le32(p + d.key_entries_ + 4 * L) != d.entry_count) return base::failure(broken);
    return d;
}

// Gives 0 outside the file. Subtracting from the size, rather than adding to the offset, keeps the
// test from overflowing.
std::uint32_t JaDict::u32(std::size_t offset) const {
    if (offset > map_->size() || map_->size() - offset < 4) return 0;
    return le32(map_->data() + offset);
}

// An unknown key or a damaged pair of offsets gives an empty view. The bytes belong to the mapping
// and are not copied.
std::string_view JaDict::key_bytes(std::uint32_t key) const {
    if (key >= key_count) return {};
    const std::uint64_t start = std::uint64_t{key_text_} + u32(key_offsets_ + 4 * std::size_t{key});
    const std::uint64_t end = std::uint64_t{key_text_} + u32(key_offsets_ + 4 * (std::size_t{key} + 1));
    if (end < start || end > map_->size()) return {};
    return map_->bytes().substr(start, end - start);
}

// Lower bound over the sorted keys. When the key is missing, index is where it would stand: among
// [3] and [3,5] a search for [3,4] gives 1. Keys that begin with the searched one start at that
// place, which convert() and predict() rely on.
KeySearch JaDict::find_key(std::string_view key) const {
    std::uint32_t low = 0, high = key_count;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (compare_keys(key_bytes(mid), key) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return KeySearch{low < key_count && key_bytes(low) == key, low};
}

// A half-open range. The clamps turn damaged bounds into a short or empty range, so callers can
// loop over it without checks.
std::pair<std::uint32_t, std::uint32_t> JaDict::key_entries(std::uint32_t key) const {
    if (key >= key_count) return {0, 0};
    const std::uint32_t first = std::min(u32(key_entries_ + 4 * std::size_t{key}), entry_count);
    const std::uint32_t last = std::min(u32(key_entries_ + 4 * (std::size_t{key} + 1)), entry_count);
    return {first, std::max(first, last)};
}

std::optional<Entry> JaDict::entry(std::uint32_t index) const {
    if (index >= entry_count) return std::nullopt;
    const unsigned char* p = map_->data() + entries_ + 12 * std::size_t{index};  // inside: checked at load
    return Entry{le32(p), le16(p + 4), le16(p + 6), le16(p + 8), le16(p + 10)};
}

// None for the two marker lengths, which mean that the text is made from the reading, and for a
// text outside the file. The view points into the mapping.
std::optional<std::string_view> JaDict::stored_surface(const Entry& e) const {
    if (e.surface_length == kSurfaceReading || e.surface_length == kSurfaceKatakana) return std::nullopt;
    const std::uint64_t start = std::uint64_t{surface_text_} + e.surface_offset;
    if (start > map_->size() || map_->size() - start < e.surface_length) return std::nullopt;
    return map_->bytes().substr(start, e.surface_length);
}

// Decoding and encoding again makes the stored bytes valid UTF-8; stored_surface() hands them out
// raw.
std::optional<std::string> JaDict::surface(const Entry& e, std::string_view reading) const {
    if (e.surface_length == kSurfaceReading) return std::string(reading);
    if (e.surface_length == kSurfaceKatakana) return ja::to_katakana(reading);
    const auto stored = stored_surface(e);
    if (!stored) return std::nullopt;
    return base::encode_utf8(base::decode_lossy(*stored));
}

// Cost of a word with class `left` coming after one with class `right`. The matrix has one row per
// right class: with 100 classes, right 2 and left 5 read byte 205. Unknown classes cost nothing.
std::int32_t JaDict::connection(std::uint16_t right, std::uint16_t left) const {
    if (right >= class_count || left >= class_count) return 0;
    return connection_weight * map_->data()[matrix_ + std::size_t{right} * class_count + left];
}

// The reverse of key_byte(): byte 2 becomes あ (U+3042), and 95 becomes the long mark.
std::string key_reading(std::string_view key) {
    std::string out;
    for (unsigned char b : key) base::append_utf8(out, b == 95 ? U'ー' : char32_t{0x3040u + b});
    return out;
}

// Hiragana fill 1 to 86, so 95 is free for the long mark. 0 means that no key can hold the
// character, and callers test for it.
std::uint8_t key_byte(char32_t c) {
    if (ja::is_hiragana(c)) return static_cast<std::uint8_t>(c - 0x3040);
    if (c == U'ー') return 95;
    return 0;
}

// ---- Learning record ----------------------------------------------------------------------

std::string LearnRecord::pair_key(std::string_view a, std::string_view b) {
    // The zero byte keeps pairs such as ("ab", "c") and ("a", "bc") apart.
    std::string k(a);
    k += '\0';
    k += b;
    return k;
}

// A missing or unreadable file gives an empty record that still has its path, so the first save
// creates the file.
LearnRecord LearnRecord::load(std::optional<std::filesystem::path> path) {
    LearnRecord r;
    r.path_ = std::move(path);
    if (!r.path_) return r;
    auto text = os::files::read_file(*r.path_);
    if (!text.ok()) return r;
    // Lines are replayed oldest first through the recording methods, so duplicates and limits are
    // handled as in live use.
    std::string_view rest = text.value();
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Tested first, because a follow line contains a tab too and would otherwise pass as a
        // pick with the reading "\x01". Lines without the needed tab are skipped.
        if (line.starts_with("\x01\t")) {
            line.remove_prefix(2);
            const std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos) continue;
            r.record_follow(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
        } else {
            const std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos) continue;
            r.record_pick(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
        }
    }
    return r;
}

// Lets callers ask once per reading and skip the pair lookup for its entries when nothing was
// learned.
bool LearnRecord::has_reading(const std::string& reading) const {
    return !readings_.empty() && readings_.contains(reading);
}

bool LearnRecord::is_learned(std::string_view reading, std::string_view text) const {
    return !picked_.empty() && picked_.contains(pair_key(reading, text));
}

// picks_ holds the order, oldest first, picked_ the same pairs for lookup, and readings_ the
// number of pairs per reading; the three must change together.
void LearnRecord::record_pick(const std::string& reading, const std::string& text) {
    const std::string key = pair_key(reading, text);
    // A repeated pair moves to the end and its reading's count stays. The scan of picks_ is needed
    // just in that case.
    if (picked_.erase(key) > 0)
        std::erase_if(picks_, [&](const auto& p) { return p.first == reading && p.second == text; });
    else
        ++readings_[reading];
    picks_.emplace_back(reading, text);
    picked_.insert(key);
    // Over the limit the oldest pair goes. With 雨 and 飴 both learned for あめ the count is 2, so
    // dropping one leaves the reading known.
    if (picks_.size() > kMaxPicks) {
        picked_.erase(pair_key(picks_.front().first, picks_.front().second));
        if (auto it = readings_.find(picks_.front().first); it != readings_.end() && --it->second == 0)
            readings_.erase(it);
        picks_.erase(picks_.begin());
    }
}

// A repeated pair becomes the newest again, which puts it first in followers().
void LearnRecord::record_follow(const std::string& first, const std::string& next) {
    std::erase_if(follows_, [&](const auto& p) { return p.first == first && p.second == next; });
    follows_.emplace_back(first, next);
    if (follows_.size() > kMaxFollows) follows_.erase(follows_.begin());
}

// Empty readings and texts are ignored. The file is rewritten on each call.
void LearnRecord::learn(const std::string& reading, const std::string& text) {
    if (reading.empty() || text.empty()) return;
    record_pick(reading, text);
    save();
}

// Written oldest first, so load() restores the same order. Without a path the record lives in
// memory alone.
void LearnRecord::save() const {
    if (!path_) return;
    std::string out;
    for (const auto& [reading, text] : picks_) out += reading + '\t' + text + '\n';
    for (const auto& [first, next] : follows_) out += "\x01\t" + first + '\t' + next + '\n';
    // Atomic replacement: a crash or a full disk keeps the previous file whole.
    (void)os::files::write_atomically(*path_, out);
}

// Walks from the newest pair back, so the text that followed most recently comes first.
std::vector<std::string> LearnRecord::followers(std::string_view text) const {
    std::vector<std::string> out;
    for (auto it = follows_.rbegin(); it != follows_.rend(); ++it)
        if (it->first == text && std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    return out;
}

// Keeps path_ and leaves the file alone; the next save writes the record as it is then.
void LearnRecord::clear() {
    picks_.clear();
    picked_.clear();
    readings_.clear();
    follows_.clear();
}

// ---- The process-wide cache ---------------------------------------------------------------

namespace {

// Holds a single dictionary: opening another path replaces it, while holders of the old Shared
// keep theirs alive.
struct Cache {
    base::NamedMutex lock{kDictionaryLock};
    std::string path;
    std::shared_ptr<Shared> shared;
};

// Built on first use, which C++ guarantees to happen once even with several threads.
Cache& cache() {
    static Cache c;
    return c;
}

constexpr struct {
    std::string_view name;
    double weight;
} kCoocFiles[] = {{"tavik_japanese.cooc", 1.0}, {"tavik_japanese_aozora.cooc", 0.1}};

}  // namespace

void register_lock_order() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The first name is JaComposer::kStateLock spelled out, so the two must stay equal.
        base::register_lock_order({"日文状态", kDictionaryLock, kLearnLock, kSentenceEndLock});
        // The next-word cache is never taken while the learning record is held.
        base::register_lock_order({"日文状态", kNextWordLock, kLearnLock});
    });
}

base::Result<std::shared_ptr<Shared>, std::string> open_checked(const std::string& user_dir,
                                                                const std::string& dict_dir) {
    register_lock_order();
    const std::filesystem::path path = std::filesystem::path(dict_dir) / kDictionaryFile;
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    // The dictionary path alone decides; user_dir counts on the call that loads.
    if (c.shared && c.path == path.string()) return c.shared;
    auto dict = JaDict::load(path);
    if (!dict.ok()) return base::failure(dict.error());
    // The co-occurrence tables are optional: one that does not load is left out and conversion
    // goes on without it. The first file is the primary table, whichever others load.
    for (std::size_t i = 0; i < std::size(kCoocFiles); ++i) {
        auto table = CoocTable::load(path.parent_path() / kCoocFiles[i].name, kCoocFiles[i].weight, i == 0);
        if (table.ok()) dict.value().coocs.push_back(std::move(table.value()));
    }
    std::optional<std::filesystem::path> learn_path;
    if (!user_dir.empty()) learn_path = std::filesystem::path(user_dir) / kLearnFile;
    // Without a user directory the record has no path, so what is learned lasts as long as this
    // Shared.
    auto shared = std::make_shared<Shared>(std::move(dict.value()), LearnRecord::load(std::move(learn_path)));
    c.path = path.string();
    c.shared = shared;
    return shared;
}

// Drops the error text; callers treat null as having no dictionary.
std::shared_ptr<Shared> open(const std::string& user_dir, const std::string& dict_dir) {
    auto r = open_checked(user_dir, dict_dir);
    return r.ok() ? r.value() : nullptr;
}

// Takes the dictionary lock, then the learning lock, as registered.
void clear_cached_learning() {
    register_lock_order();
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    if (!c.shared) return;
    std::lock_guard learn(c.shared->learn_lock);
    c.shared->learn.clear();
}

// The file goes first, then the loaded record, so both are emptied without reopening the
// dictionary. A file that does not exist is no error.
void clear_user_learning(const std::string& user_dir) {
    if (!user_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(user_dir) / kLearnFile, ignored);
    }
    clear_cached_learning();
}


// ---- Conversion ----------------------------------------------------------------------------

namespace {

// The longest key looked up, in kana; this also bounds the work per position.
constexpr std::size_t kMaxKey = 24;
constexpr std::int32_t kLearnedBonus = 3000;
constexpr std::int32_t kStartPenalty = 1000;
// High enough to make a path through real words win in ordinary cases, yet finite, so a kana that
// no word covers can still be passed.
constexpr std::int32_t kUnknownKanaCost = 10000;
// About a quarter of the 32-bit range, which leaves room for adding costs to it.
constexpr std::int32_t kNoPath = 0x1FFFFFFF;
constexpr std::size_t kMaxAlternatives = 7;
constexpr std::int32_t kHiraganaAlternativeSpread = 301;
constexpr int kMaxRounds = 3;
constexpr std::uint32_t kUnitWindow = 4;
constexpr double kMaxVariantPenalty = 3.0;
constexpr std::size_t kMaxVariants = 2;

// Kept small, with the texts beside it: a lattice has some thirty nodes per kana.
struct Node {
    std::optional<std::uint32_t> next;
    Entry entry;
    bool in_dict = false;  // false for a character no word covers
    std::uint32_t span_start = 0, span_end = 0;
    std::int32_t cost = 0;
    std::int32_t best = 0;
    std::uint16_t left_class = 0, right_class = 0;
};

// Larger buffers are given back at the next conversion, so one huge reading does not hold its
// memory for the life of the thread.
constexpr std::size_t kKeptNodes = 1 << 16;

// nodes and texts run in parallel: a node's index finds its text, and paths, lists and `starting`
// store such indexes.
struct Lattice {
    std::vector<Node> nodes;
    std::vector<std::string> texts;
    std::vector<std::vector<std::size_t>> starting;  // the nodes starting at each position

    // Empties the vectors but keeps their memory. `starting` does not shrink, so the lists past n
    // are emptied as well, or stale indexes would remain there.
    void clear(std::size_t n) {
        if (nodes.capacity() > kKeptNodes) *this = Lattice{};  // after a very long reading
        nodes.clear();
        texts.clear();
        if (starting.size() < n + 1) starting.resize(n + 1);
        for (auto& s : starting) s.clear();
    }
};

// Sums are made in 64 bits and pinned to the 32-bit range instead of wrapping.
std::int32_t sat(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Besides the main block it takes 々, 〆 and ヶ, which occur inside kanji words. ヶ is in the katakana
// range too, so content_units() tests for kanji first and 三ヶ月 stays one unit.
bool is_kanji(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005 || c == 0x3006 || c == 0x30F6; }
bool is_katakana_unit(char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

bool has_kanji(std::string_view text) {
    for (char32_t c : base::decode_lossy(text))
        if (is_kanji(c)) return true;
    return false;
}
bool all_hiragana(std::string_view text) {
    for (char32_t c : base::decode_lossy(text))
        if (!ja::is_hiragana(c) && c != U'ー') return false;
    return true;
}

// The kanji runs and the katakana runs of two or more characters.
std::vector<std::string> content_units(std::string_view text) {
    std::vector<std::string> units;
    const std::u32string chars = base::decode_lossy(text);
    std::size_t i = 0;
    while (i < chars.size()) {
        // Hiragana and everything else are kind 2, which separates units without forming one:
        // 東京タワーへ行く gives 東京, タワー and 行.
        const int kind = is_kanji(chars[i]) ? 0 : is_katakana_unit(chars[i]) ? 1 : 2;
        std::size_t j = i + 1;
        while (j < chars.size() && (is_kanji(chars[j]) ? 0 : is_katakana_unit(chars[j]) ? 1 : 2) == kind) ++j;
        if (kind == 0 || (kind == 1 && j - i > 1)) units.push_back(base::encode_utf8(chars.substr(i, j - i)));
        i = j;
    }
    return units;
}

using UnitKey = std::vector<std::optional<std::uint16_t>>;  // the word id per table

// Works on one conversion: path is the caller's and is changed in place, and the two caches are
// keyed by node index, so they are meaningless for another lattice.
struct Reselector {
    const JaDict& dict;
    const std::vector<Node>& nodes;
    const std::vector<std::string>& texts;
    std::uint16_t bos;
    std::vector<std::size_t>& path;
    std::vector<std::vector<std::size_t>> lists;
    std::vector<std::uint32_t> unit_pos;
    std::unordered_map<std::size_t, std::vector<UnitKey>> keys;
    std::unordered_map<std::uint64_t, double> memo;

    std::int32_t W() const { return dict.connection_weight; }

    // The class of the word before position k, or of the text before the reading for the first
    // position.
    std::uint16_t prev_right(std::size_t k) const { return k == 0 ? bos : nodes[path[k - 1]].right_class; }
    std::uint16_t next_left(std::size_t k) const {
        return k + 1 < path.size() ? nodes[path[k + 1]].left_class : dict.boundary_class;
    }

    // The content units of a node with their ids, one slot per table in the order of dict.coocs.
    // Units unknown to all tables are left out, as they could add nothing to a score.
    const std::vector<UnitKey>& keys_of(std::size_t node) {
        auto [it, inserted] = keys.try_emplace(node);
        if (!inserted) return it->second;
        for (const auto& unit : content_units(texts[node])) {
            UnitKey key;
            bool any = false;
            for (const auto& table : dict.coocs) {
                key.push_back(table.word_id(unit));
                any = any || key.back().has_value();
            }
            if (any) it->second.push_back(std::move(key));
        }
        return it->second;
    }

    // How much more often the units of a and b occur together than chance predicts, summed over
    // the unit pairs. The order counts: a stands before b in the sentence.
    double cooc(std::size_t a, std::size_t b) {
        if (dict.coocs.empty()) return 0;
        const std::uint64_t memo_key = std::uint64_t{a} << 32 | b;
        if (auto it = memo.find(memo_key); it != memo.end()) return it->second;
        double sum = 0;
        // References into an unordered_map survive later insertions, so ka stays good while the
        // next call adds b.
        const auto& ka = keys_of(a);
        const auto& kb = keys_of(b);
        for (const auto& ua : ka) {
            for (const auto& ub : kb) {
                struct Term {
                    double weight, e, g;
                    bool primary;
                };
                std::vector<Term> terms;
                bool primary_seen = false, other_seen = false;
                for (std::size_t t = 0; t < dict.coocs.size(); ++t) {
                    if (!ua[t] || !ub[t]) continue;
                    const auto& table = dict.coocs[t];
                    const double e = table.pair_count(*ua[t], *ub[t]);
                    // The count expected if the two units were independent. With 100 and 50
                    // occurrences and a total of 1000 it is 5.
                    const double g = double(table.count(*ua[t])) * double(table.count(*ub[t])) / table.total();
                    terms.push_back({table.weight(), e, g, table.primary()});
                    if (e > 0) (table.primary() ? primary_seen : other_seen) = true;
                }
                // The primary table decides alone unless it has not seen the pair and another
                // table has; then the tables are added up by weight.
                const bool all = !primary_seen && other_seen;
                double num = 0, den = 0;
                bool chosen = false;
                for (const auto& t : terms) {
                    if (!all && !t.primary) continue;
                    num += t.weight * t.e;
                    den += t.weight * t.g;
                    chosen = true;
                }
                // Adding 1 to both sides keeps the logarithm finite and damps rare pairs: seen 9
                // times and expected once gives log(10/2), about 1.6; unseen and expected 3 times
                // gives log(1/4), about -1.4.
                if (chosen) sum += std::log((num + 1) / (den + 1));
            }
        }
        memo.emplace(memo_key, sum);
        return sum;
    }

    static std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

    // Both positions have a choice and lie within the co-occurrence window.
    bool paired(std::size_t a, std::size_t b) const {
        return lists[a].size() >= 2 && lists[b].size() >= 2 && distance(unit_pos[a], unit_pos[b]) <= kUnitWindow;
    }

    // Rates node x at position k, higher being better: its word cost and both connections, turned
    // negative and scaled so that 500 cost units weigh one point, plus its co-occurrence with
    // nearby path words. `skip` leaves one position out, so that pair_score() can count that pair
    // separately.
    double score(std::size_t k, std::size_t x, std::optional<std::size_t> skip = std::nullopt) {
        const Node& n = nodes[x];
        const std::int64_t local = std::int64_t{n.cost} + std::int64_t{dict.connection(prev_right(k), n.left_class)} +
                                   std::int64_t{dict.connection(n.right_class, next_left(k))};
        double total = double(local) / -500.0;
        for (std::size_t i = 0; i < path.size() && !dict.coocs.empty(); ++i) {
            // Position k itself must not count, since x stands in for the node there.
            if (i == k || (skip && i == *skip)) continue;
            if (distance(unit_pos[k], unit_pos[i]) > kUnitWindow) continue;
            total += i < k ? cooc(path[i], x) : cooc(x, path[i]);
        }
        return total;
    }

    // x at position a and y at b, each scored without the other, plus their co-occurrence.
    double pair_score(std::size_t a, std::size_t x, std::size_t b, std::size_t y) {
        return score(a, x, b) + score(b, y, a) + cooc(x, y);
    }
};

// Steps 4 and 5 of a conversion: the homophones of each path position (rs.lists, the path's node
// first), then up to three rounds that put in those the co-occurrence statistics prefer. False,
// with the path as it was, when no position has a choice.
bool reselect_homophones(Reselector& rs, const std::vector<std::vector<std::size_t>>& starting) {
    const JaDict& dict = rs.dict;
    const std::vector<Node>& nodes = rs.nodes;
    const std::vector<std::string>& texts = rs.texts;
    std::vector<std::size_t>& path = rs.path;
    // Step 4: homophone alternatives per position.
    bool any_choice = false;
    // Nodes with kanji and nodes purely in hiragana get alternatives; others, such as katakana
    // words, keep a list of one and are not touched later.
    for (std::size_t k = 0; k < path.size(); ++k) {
        const Node& p = nodes[path[k]];
        std::vector<std::size_t> list = {path[k]};
        const bool kanji = has_kanji(texts[path[k]]);
        const bool hiragana = !kanji && all_hiragana(texts[path[k]]);
        if (kanji || hiragana) {
            std::vector<std::pair<std::int64_t, std::size_t>> alts;
            for (std::size_t j : starting[p.span_start]) {
                const Node& x = nodes[j];
                // A replacement must cover the same kana, so the rest of the path still fits, and
                // must contain kanji.
                if (j == path[k] || x.span_end != p.span_end || !has_kanji(texts[j])) continue;
                // Hiragana words are often particles, so they give way just to words of the same
                // classes at nearly the same cost: against a cost of 2000, 2300 is accepted and
                // 2301 is not.
                if (hiragana && (x.left_class != p.left_class || x.right_class != p.right_class ||
                                 std::int64_t{x.cost} - p.cost >= kHiraganaAlternativeSpread))
                    continue;
                const std::int64_t local = std::int64_t{dict.connection(rs.prev_right(k), x.left_class)} +
                                           dict.connection(x.right_class, rs.next_left(k)) + x.cost;
                alts.emplace_back(local, j);
            }
            // Cheapest in its place first, with the node index settling ties; up to seven join the
            // path's own node.
            std::sort(alts.begin(), alts.end());
            for (std::size_t a = 0; a < alts.size() && a < kMaxAlternatives; ++a) list.push_back(alts[a].second);
        }
        any_choice = any_choice || list.size() >= 2;
        rs.lists.push_back(std::move(list));
    }
    if (!any_choice) return false;

    std::uint32_t units = 0;
    // Counts the content units before each position, so the window is measured in content words
    // and particles take no room: 今日, は, 雨 get 0, 1, 1.
    for (std::size_t k = 0; k < path.size(); ++k) {
        rs.unit_pos.push_back(units);
        units += static_cast<std::uint32_t>(content_units(texts[path[k]]).size());
    }
    // Step 5: improvement rounds.
    for (int round = 0; round < kMaxRounds; ++round) {
        // A round tries single swaps, then pairs of swaps. It sees the swaps made before it, so
        // rounds repeat until one changes nothing or the limit is reached.
        bool changed = false;
        for (std::size_t k = 0; k < path.size(); ++k) {
            if (rs.lists[k].size() < 2) continue;
            const double base = rs.score(k, path[k]);
            std::optional<std::pair<double, std::size_t>> best;
            for (std::size_t x : rs.lists[k]) {
                const double s = rs.score(k, x);
                if (!best || s >= best->first) best = {s, x};
            }
            // The margin demands a real gain. Without it, equal or nearly equal choices could flip
            // back and forth from round to round.
            if (best->first > base + 1e-9 && best->second != path[k]) {
                path[k] = best->second;
                changed = true;
            }
        }
        // Catches two words that fit each other well although neither swap pays off alone.
        for (std::size_t a = 0; a < path.size(); ++a) {
            for (std::size_t b = a + 1; b < path.size(); ++b) {
                if (!rs.paired(a, b)) continue;
                const double current = rs.pair_score(a, path[a], b, path[b]);
                std::optional<std::tuple<double, std::size_t, std::size_t>> best;
                for (std::size_t x : rs.lists[a])
                    for (std::size_t y : rs.lists[b]) {
                        const double s = rs.pair_score(a, x, b, y);
                        if (!best || s >= std::get<0>(*best)) best = {s, x, y};
                    }
                if (std::get<0>(*best) > current + 1e-9 &&
                    (std::get<1>(*best) != path[a] || std::get<2>(*best) != path[b])) {
                    path[a] = std::get<1>(*best);
                    path[b] = std::get<2>(*best);
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
    return true;
}

}  // namespace

// Finds the best text for the whole reading as pieces in order, up to two other sentences, and the
// candidates for its beginning. `left` is the right class of the word before; without it the
// reading starts at a boundary. An empty reading gives an empty result. The learning record is
// read throughout and must not change meanwhile.
Conversion convert(const JaDict& dict, const LearnRecord& learn, std::u32string_view reading,
                   std::optional<std::uint16_t> left) {
    Conversion result;
    const std::size_t n = reading.size();
    if (n == 0) return result;
    // One byte per kana, so the same index is good for keys and reading. A 0 marks a character
    // that no word can contain.
    std::string keys(n, '\0');
    for (std::size_t i = 0; i < n; ++i) keys[i] = static_cast<char>(key_byte(reading[i]));

    // Step 2: the lattice. A node's text is made only where it is read (see below): building
    // every entry's string was most of a conversion's time.
    // The buffers stay with the thread between conversions: allocating and returning them on
    // every key grew and shrank the heap each time, a third of a conversion in page faults.
    thread_local Lattice lattice;
    lattice.clear(n);
    std::vector<Node>& nodes = lattice.nodes;
    std::vector<std::string>& texts = lattice.texts;  // per node
    std::vector<std::vector<std::size_t>>& starting = lattice.starting;
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t maxlen = std::min<std::size_t>(n - v, kMaxKey);
        // Whether a one-kana word starts here; without one the kana gets its fallback node, also
        // when its key is in the file but none of its entries is usable (a damaged dictionary).
        bool single = false;
        // Tries longer and longer words from v, stopping at a character without a key byte, at the
        // length limit, or when no key can continue.
        for (std::size_t len = 1;; ++len) {
            if (keys[v + len - 1] == 0) break;
            const std::string_view probe = std::string_view(keys).substr(v, len);
            const KeySearch found = dict.find_key(probe);
            if (found.found) {
                const std::string piece = base::encode_utf8(reading.substr(v, len));
                const bool learned_reading = learn.has_reading(piece);
                std::string katakana;
                // Holds views into piece, katakana or the mapping, all of which outlive the entry
                // loop; this compares texts without copying them.
                struct Seen {
                    std::string_view text;
                    std::uint16_t l, r;
                };
                std::vector<Seen> seen;
                const auto [first, last] = dict.key_entries(found.index);
                for (std::uint32_t e = first; e < last; ++e) {
                    const auto entry = dict.entry(e);
                    if (!entry || !dict.class_ok(entry->left_class) || !dict.class_ok(entry->right_class)) continue;
                    std::string_view surface;
                    if (entry->surface_length == kSurfaceReading) {
                        surface = piece;
                    } else if (entry->surface_length == kSurfaceKatakana) {
                        if (katakana.empty()) katakana = ja::to_katakana(piece);
                        surface = katakana;
                    } else if (auto stored = dict.stored_surface(*entry)) {
                        surface = *stored;
                    } else {
                        continue;
                    }
                    std::int32_t cost = entry->cost;
                    // A learned word gets 3000 off but not below 0: 3500 becomes 500, 2000 becomes
                    // 0.
                    if (learned_reading && learn.is_learned(piece, surface)) cost = std::max(0, cost - kLearnedBonus);
                    // Applies at the start of a reading with nothing before it, to words in the
                    // given class range that leave kana over; a word covering the full reading is
                    // spared.
                    if (!left && v == 0 && len < n && dict.start_penalty_low <= entry->left_class &&
                        entry->left_class < dict.start_penalty_high)
                        cost += kStartPenalty;
                    // Entries with the same text and classes would give the same path, so the
                    // first one stands for them.
                    if (std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
                            return s.l == entry->left_class && s.r == entry->right_class && s.text == surface;
                        }))
                        continue;
                    seen.push_back({surface, entry->left_class, entry->right_class});
                    if (len == 1) single = true;
                    starting[v].push_back(nodes.size());
                    // An empty text keeps the two vectors in step until fill_texts() needs it.
                    texts.emplace_back();
                    nodes.push_back(Node{std::nullopt, *entry, true, std::uint32_t(v), std::uint32_t(v + len), cost, 0,
                                         entry->left_class, entry->right_class});
                }
            }
            if (len >= maxlen) break;
            // After a miss the key at the insertion point tells whether longer keys exist: if that
            // one does not begin with the probe, none does, because keys are sorted.
            bool extends = found.found;
            if (!extends && found.index < dict.key_count) {
                const std::string_view next = dict.key_bytes(found.index);
                extends = next.size() >= len && next.substr(0, len) == probe;
            }
            if (!extends) break;
        }
        // Guarantees a node at each position, so a path to the end exists for any reading. Its
        // text is made here, since fill_texts() skips nodes that are not from the dictionary.
        if (!single) {
            const bool symbol = keys[v] == 0;
            const std::uint16_t c = symbol ? dict.symbol_class : dict.unknown_kana_class;
            starting[v].push_back(nodes.size());
            texts.push_back(base::encode_utf8(reading.substr(v, 1)));
            nodes.push_back(Node{std::nullopt, Entry{}, false, std::uint32_t(v),
                                 std::uint32_t(v + 1), symbol ? 0 : kUnknownKanaCost, 0, c, c});
        }
    }

    // Step 3: the cheapest path, from the end back. Every word ending at one position with one
    // right class goes on the same way, so that way is found once per (position, class); the
    // first of equally cheap next words is kept, as a plain scan would.
    struct Onward {
        std::int64_t value;
        std::optional<std::uint32_t> next;
    };
    std::unordered_map<std::uint64_t, Onward> onward;
    // Nodes were added by rising start position, so going backwards meets the possible next words,
    // with their best costs done, before the words that lead to them.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        Node& node = nodes[i];
        if (node.span_end == n) {
            node.best = sat(std::int64_t{node.cost} + dict.connection(node.right_class, dict.boundary_class));
            continue;
        }
        // The way on depends on the end position and the right class alone; the class takes the
        // low 16 bits.
        const std::uint64_t memo_key = std::uint64_t{node.span_end} << 16 | node.right_class;
        auto [it, fresh] = onward.try_emplace(memo_key, Onward{kNoPath, std::nullopt});
        if (fresh) {
            for (std::size_t j : starting[node.span_end]) {
                const std::int64_t value =
                    std::int64_t{dict.connection(node.right_class, nodes[j].left_class)} + nodes[j].best;
                if (!it->second.next || value < it->second.value) it->second = {value, std::uint32_t(j)};
            }
        }
        // best is the cost from this node to the end, and next the node to go on with.
        node.best = sat(std::int64_t{node.cost} + it->second.value);
        node.next = it->second.next;
    }

    // The texts that are read: the first pieces (candidates), and every word starting where a
    // word of the chosen path starts (its homophones). Filled once the path is known.
    const auto fill_texts = [&](std::uint32_t at) {
        for (std::size_t j : starting[at]) {
            const Node& node = nodes[j];
            if (!node.in_dict || !texts[j].empty()) continue;
            texts[j] = dict.surface(node.entry, base::encode_utf8(reading.substr(node.span_start,
                                                                               node.span_end - node.span_start)))
                            .value_or(std::string());
        }
    };
    const std::uint16_t bos = left.value_or(dict.boundary_class);
    std::vector<std::pair<std::int64_t, std::size_t>> ranked;
    // Adds the connection from the text before, which the backward pass could not include.
    for (std::size_t j : starting[0])
        ranked.emplace_back(std::int64_t{dict.connection(bos, nodes[j].left_class)} + nodes[j].best, j);
    std::sort(ranked.begin(), ranked.end());
    if (ranked.empty()) return result;
    std::vector<std::size_t> path;
    // Follows the links from the cheapest start; a node that reaches the end has no next.
    for (std::optional<std::size_t> at = ranked.front().second; at; at = nodes[*at].next) path.push_back(*at);
    fill_texts(0);
    for (std::size_t j : path) fill_texts(nodes[j].span_start);

    // Steps 4 and 5.
    Reselector rs{dict, nodes, texts, bos, path, {}, {}, {}, {}};
    // Needs the texts filled in above and may change the path, so what is read from it below is
    // the final choice.
    const bool any_choice = reselect_homophones(rs, starting);

    const auto joined = [&](const std::vector<std::size_t>& p) {
        std::string text;
        for (std::size_t j : p) text += texts[j];
        return text;
    };

    if (any_choice) {
        // Step 6: variants.
        struct Variant {
            double penalty;
            std::vector<std::pair<std::size_t, std::size_t>> changes;
        };
        std::vector<Variant> variants;
        for (std::size_t k = 0; k < path.size(); ++k) {
            if (rs.lists[k].size() < 2) continue;
            // The variants below change one or two words of the path and are ranked by how much
            // score they lose, with 3.0 the most allowed: from -2.0 to -4.5 is a penalty of 2.5
            // and stays.
            const double here = rs.score(k, path[k]);
            for (std::size_t x : rs.lists[k]) {
                if (x == path[k]) continue;
                const double penalty = here - rs.score(k, x);
                if (penalty <= kMaxVariantPenalty) variants.push_back({penalty, {{k, x}}});
            }
        }
        for (std::size_t a = 0; a < path.size(); ++a)
            for (std::size_t b = a + 1; b < path.size(); ++b) {
                if (!rs.paired(a, b)) continue;
                const double current = rs.pair_score(a, path[a], b, path[b]);
                for (std::size_t x : rs.lists[a]) {
                    if (x == path[a]) continue;
                    for (std::size_t y : rs.lists[b]) {
                        if (y == path[b]) continue;
                        const double penalty = current - rs.pair_score(a, x, b, y);
                        if (penalty <= kMaxVariantPenalty) variants.push_back({penalty, {{a, x}, {b, y}}});
                    }
                }
            }
        std::stable_sort(variants.begin(), variants.end(), [](const Variant& l, const Variant& r) {
            // strong_order gives doubles a total order, which sorting requires; equal penalties
            // are settled by the changes themselves, so the result is repeatable.
            if (auto c = std::strong_order(l.penalty, r.penalty); c != 0) return c < 0;
            return l.changes < r.changes;
        });
        const std::string main_text = joined(path);
        std::vector<std::string> accepted;
        for (const auto& v : variants) {
            if (accepted.size() >= kMaxVariants) break;
            std::vector<std::size_t> copy = path;
            for (auto [k, x] : v.changes) copy[k] = x;
            std::string text = joined(copy);
            // Different nodes can spell the same text, so variants are compared as text and
            // repeats do not use up a place.
            if (text == main_text || std::find(accepted.begin(), accepted.end(), text) != accepted.end()) continue;
            accepted.push_back(text);
            result.sentences.push_back({std::move(text), nodes[copy.back()].right_class});
        }
    }

    // The pieces cover the reading without gaps, so their lengths add up to n.
    for (std::size_t j : path) result.pieces.push_back({nodes[j].span_end - nodes[j].span_start, texts[j]});
    result.right_class = nodes[path.back()].right_class;

    // The first-piece candidates: the first node's length first, the chosen first piece leading.
    const std::uint32_t first_end = nodes[ranked.front().second].span_end;
    // Words as long as the cheapest path's first word come first, then the others, both by total
    // cost. first_end is read before the sort, while that word is still in front.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& l, const auto& r) {
        const bool lo = nodes[l.second].span_end != first_end, ro = nodes[r.second].span_end != first_end;
        return std::tie(lo, l.first, l.second) < std::tie(ro, r.first, r.second);
    });
    // Reselection may have put a homophone in first place. Rotating moves it to the front and
    // keeps the order of the rest: a b c with c chosen becomes c a b.
    auto lead = std::find_if(ranked.begin(), ranked.end(), [&](const auto& e) { return e.second == path[0]; });
    if (lead != ranked.end()) std::rotate(ranked.begin(), lead, lead + 1);
    std::vector<std::pair<std::uint32_t, std::string_view>> emitted;
    for (const auto& [total, j] : ranked) {
        const Node& node = nodes[j];
        if (std::find(emitted.begin(), emitted.end(), std::pair<std::uint32_t, std::string_view>(node.span_end, texts[j])) !=
            emitted.end())
            continue;
        emitted.emplace_back(node.span_end, texts[j]);
        // These words start at 0, so the end position is also the number of kana covered.
        result.candidates.push_back({texts[j], node.span_end, node.right_class});
    }
    return result;
}

// The `limit` cheapest words that can follow class c, from keys of one to three kana. It walks the
// whole dictionary, so callers keep the answer.
std::vector<std::string> grammar_next(const JaDict& dict, std::uint16_t c, std::size_t limit) {
    // Four times the limit is kept while walking, 48 for a limit of 12, so the list stays small
    // and is sorted only when it overflows.
    const std::size_t cap = 4 * limit;
    std::vector<std::pair<std::int64_t, std::string>> work;
    std::int64_t threshold = INT32_MAX;
    const auto order = [](const auto& l, const auto& r) { return l < r; };
    for (std::uint32_t k = 0; k < dict.key_count; ++k) {
        const std::string_view key = dict.key_bytes(k);
        if (key.empty() || key.size() > 3) continue;
        const std::string reading = key_reading(key);
        const auto [first, last] = dict.key_entries(k);
        for (std::uint32_t e = first; e < last; ++e) {
            const auto entry = dict.entry(e);
            if (!entry) continue;
            const std::int64_t score = std::int64_t{dict.connection(c, entry->left_class)} + entry->cost;
            // Checked before the text is made, so a full list turns away expensive entries
            // cheaply. Until the first trim the threshold lets any 32-bit score through.
            if (work.size() >= cap && !(score < threshold)) continue;
            auto text = dict.surface(*entry, reading);
            if (!text) continue;
            auto it = std::find_if(work.begin(), work.end(), [&](const auto& w) { return w.second == *text; });
            if (it != work.end()) {
                // A text reached through several entries counts once, with its lowest score.
                it->first = std::min(it->first, score);
                continue;
            }
            work.emplace_back(score, std::move(*text));
            if (work.size() > cap) {
                std::sort(work.begin(), work.end(), order);
                work.resize(cap);
                threshold = work.back().first;
            }
        }
    }
    // Equal scores are ordered by text, so the answer does not depend on when the list was
    // trimmed.
    std::sort(work.begin(), work.end(), order);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < work.size() && i < limit; ++i) out.push_back(std::move(work[i].second));
    return out;
}


// ---- Prediction -----------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxCompletionKeys = 4000;
constexpr std::size_t kSentenceEndMin = 5;

// The first of a text with the same reading length wins, and a full list takes nothing more, so
// the order of the calls in predict() is the ranking and later kinds drop out first.
void push(std::vector<Cand>& list, Cand c) {
    if (list.size() >= kMaxPredicted) return;
    if (std::any_of(list.begin(), list.end(),
                    [&](const Cand& x) { return x.text == c.text && x.reading_len == c.reading_len; }))
        return;
    list.push_back(std::move(c));
}

// An ending to offer after a sentence whose last word has class c, or none. Runs with the learning
// lock held, in the registered order, and remembers "none" as well, since finding it costs a full
// dictionary walk.
std::optional<std::string> sentence_end_for(Shared& shared, std::uint16_t c) {
    std::lock_guard guard(shared.sentence_end_lock);
    if (auto it = shared.sentence_ends.find(c); it != shared.sentence_ends.end()) return it->second;
    std::optional<std::string> value;
    const auto words = grammar_next(shared.dict, c, 12);
    // The words likely to follow are the test: の, を or し must lead and を must be among the twelve.
    // Then whichever of です and でした ranks higher is taken.
    if (!words.empty() && (words[0] == "の" || words[0] == "を" || words[0] == "し") &&
        std::find(words.begin(), words.end(), "を") != words.end()) {
        for (const auto& w : words)
            if (w == "です" || w == "でした") {
                value = w;
                break;
            }
    }
    shared.sentence_ends.emplace(c, value);
    return value;
}

// Typed ASCII as full-width forms.
std::string full_width(std::string_view text) {
    std::u32string out = base::decode_lossy(text);
    // Printable ASCII and its full-width forms lie at a fixed distance: A, U+0041, becomes U+FF21.
    // The space is outside the range and stays.
    for (auto& c : out)
        if (c >= 0x21 && c <= 0x7E) c += 0xFEE0;
    return base::encode_utf8(out);
}

}  // namespace

// Rebuilds state.cands for the kana from start on; without a dictionary just the kana and typed
// forms remain. It does not touch state.selection, so a caller must have reset that index into the
// old list.
void predict(JaState& state, Shared* shared) {
    std::u32string reading = state.kana.substr(std::min(state.start, state.kana.size()));
    // A waiting n is converted as ん already: ほ with n is looked up as ほん, and R is 2.
    const bool pending_n = state.romaji == "n" || state.romaji == "nn";
    if (pending_n) reading += U'ん';
    const std::size_t R = reading.size();
    std::vector<Cand> list;
    if (shared) {
        std::lock_guard learn_guard(shared->learn_lock);
        const JaDict& dict = shared->dict;
        const Conversion conv = convert(dict, shared->learn, reading, state.context);
        std::string whole;
        for (const auto& p : conv.pieces) whole += p.text;
        std::optional<std::string> with_end;
        // From five kana on, a sentence ending may be offered too, unless the text already has it.
        // It goes in as a completion, which space() passes over.
        if (R >= kSentenceEndMin && state.start == 0 && !whole.empty()) {
            if (auto end = sentence_end_for(*shared, conv.right_class); end && !whole.ends_with(*end))
                with_end = whole + *end;
        }
        // The full conversion leads the list, so space() selects it first.
        if (!whole.empty()) push(list, {whole, R, conv.right_class, false, false});
        if (with_end) push(list, {*with_end, R, std::nullopt, false, true});
        for (const auto& s : conv.sentences) push(list, {s.text, R, s.right_class, false, false});
        for (auto& d : ja::date_readings(reading)) push(list, {std::move(d), R, std::nullopt, false, false});

        // One unusable character rules out completions, because no key could begin with this
        // reading.
        std::string key;
        bool keyable = true;
        for (char32_t c : reading) {
            const std::uint8_t b = key_byte(c);
            keyable = keyable && b != 0;
            key += static_cast<char>(b);
        }
        if (R > 1 && state.start == 0 && keyable) {
            const KeySearch found = dict.find_key(key);
            // Scored without their texts; texts are made in score order until the best few
            // are known (a two-kana prefix walks thousands of entries).
            struct Hit {
                std::int64_t score;
                std::uint32_t key;
                Entry entry;
            };
            std::vector<Hit> hits;
            // Longer keys with this beginning follow directly in the sorted table. An exact match
            // is stepped over, as it completes nothing.
            std::uint32_t k = found.found ? found.index + 1 : found.index;
            for (std::size_t walked = 0; walked < kMaxCompletionKeys && k < dict.key_count; ++walked, ++k) {
                const std::string_view bytes = dict.key_bytes(k);
                if (!bytes.starts_with(key)) break;
                std::string key_text, katakana;
                const bool learned_reading = shared->learn.has_reading(key_text = key_reading(bytes));
                const auto [first, last] = dict.key_entries(k);
                for (std::uint32_t e = first; e < last; ++e) {
                    const auto entry = dict.entry(e);
                    if (!entry) continue;
                    // Rated as a word standing alone, with a boundary on both sides.
                    std::int64_t score = std::int64_t{entry->cost} +
                                         dict.connection(dict.boundary_class, entry->left_class) +
                                         dict.connection(entry->right_class, dict.boundary_class);
                    if (learned_reading) {
                        std::string_view text = key_text;
                        if (entry->surface_length == kSurfaceKatakana) {
                            if (katakana.empty()) katakana = ja::to_katakana(key_text);
                            text = katakana;
                        } else if (entry->surface_length != kSurfaceReading) {
                            text = dict.stored_surface(*entry).value_or(std::string_view());
                        }
                        // The same bonus as in convert(), but here the score may drop below 0.
                        if (shared->learn.is_learned(key_text, text)) score -= 3000;
                    }
                    hits.push_back({score, k, *entry});
                }
            }
            std::stable_sort(hits.begin(), hits.end(), [](const Hit& l, const Hit& r) { return l.score < r.score; });
            struct Item {
                std::int64_t score;
                std::string text;
                std::uint16_t right;
            };
            std::vector<Item> items;
            for (const Hit& hit : hits) {
                // Hits come in rising score, so the last place kept marks the limit. Equal scores
                // are still read, because the sort below breaks ties by text.
                if (items.size() >= kMaxCompletions && hit.score > items[kMaxCompletions - 1].score) break;
                auto text = dict.surface(hit.entry, key_reading(dict.key_bytes(hit.key)));
                if (!text) continue;
                // The first of a text in score order holds its lowest score.
                if (std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.text == *text; }))
                    items.push_back({hit.score, std::move(*text), hit.entry.right_class});
            }
            std::sort(items.begin(), items.end(),
                      [](const Item& l, const Item& r) { return std::tie(l.score, l.text) < std::tie(r.score, r.text); });
            for (std::size_t i = 0; i < items.size() && i < kMaxCompletions; ++i)
                push(list, {items[i].text, R, items[i].right, false, true});
        }
        for (std::size_t i = 0; i < conv.candidates.size(); ++i) {
            const auto& c = conv.candidates[i];
            // As in convert_segment(), the first candidate is the converter's own choice, so the
            // later ones alone are marked for learning.
            push(list, {c.text, c.reading_len, c.right_class, i > 0, false});
        }
    }
    std::string hira = base::encode_utf8(reading);
    // Unfinished romaji stays visible: か with a waiting k reads かk. A waiting n is already in the
    // reading as ん and must not appear twice.
    if (!pending_n) hira += state.romaji;
    const std::string kata = ja::to_katakana(hira);
    std::vector<std::string> forms = {hira, kata};
    // The letters as typed are offered while the whole composition came from romaji keys and no
    // part of it has been accepted.
    if (state.raw_only && state.start == 0 && !state.raw.empty()) {
        forms.push_back(state.raw);
        forms.push_back(full_width(state.raw));
    }
    forms.push_back(ja::to_half_width(kata));
    for (auto& f : forms)
        if (!f.empty()) push(list, {std::move(f), R, std::nullopt, false, false});
    state.cands = std::move(list);
}

}  // namespace tavik::core::ja_conv
