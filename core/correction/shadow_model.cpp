/*
 * Maps the shadow decoder's model file, checks it once, and builds from it the tables the search
 * needs. Model::open verifies section bounds, offset tables, ids and reading order, which lets the
 * accessors return views into the mapping without checking again. load_decoder then adds a letter
 * trie over the syllables and the run of entries for each first syllable. In the running program
 * request_load notes the start time and spawns one detached thread, which publishes the finished
 * decoder through an atomic pointer; until then shadow_decoder returns null, and after a failed
 * load it stays null.
 */
#include "core/correction/shadow_model.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/utf8.h"
#include "core/correction/fix_state.h"
#include "core/engine/engine_core.h"

static_assert(std::endian::native == std::endian::little, "the model is read in place as little-endian");

namespace tavik::core {
namespace shadow {

// Kept behind a pointer because a once_flag can be neither copied nor moved, while a Model has to
// be movable.
struct Model::TopCache {
    std::once_flag once;
    std::vector<std::uint32_t> ids;
};

namespace {

// memcpy reads the value without asking anything of p's alignment.
std::uint32_t read_u32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string fail_open(const std::string& path, int code) {
    return fmt::format("打不开 {}：{}", path, std::strerror(code));
}

// Non-decreasing and the last at most `limit`.
template <class T>
bool offsets_ok(std::span<const T> values, std::uint64_t limit) {
    // Since the values never fall, comparing the last one with the limit bounds them all, and the
    // difference of two neighbours cannot wrap.
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] < values[i - 1]) return false;
    return values.empty() || values.back() <= limit;
}

}  // namespace

// Defaulted here, where TopCache is a complete type, because destroying the pointer to it needs
// the full definition.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

template <class T>
std::span<const T> Model::section(std::size_t k, std::uint64_t count) const {
    // count is in elements of T, and nothing is checked here: open must have compared the
    // section's size first. Section offsets are multiples of 8, which suits both u16 and u32.
    return {reinterpret_cast<const T*>(mapping_.data() + bounds_[k]), static_cast<std::size_t>(count)};
}

// The order of the checks matters: section bounds come before section sizes, sizes before the
// offset tables, and offset tables before anything that follows an offset, such as the reading
// order and the UTF-8 checks. Any failure drops the partly filled Model and returns a message.
base::Result<Model, std::string> Model::open(const std::string& path) {
    // Non-blocking: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return base::failure(fail_open(path, errno));
    struct stat st {};
    int stat_result = ::fstat(fd, &st);
    // Saved at once, since close may overwrite errno.
    int stat_error = errno;
    ::close(fd);
    if (stat_result != 0) return base::failure(std::string(std::strerror(stat_error)));
    if (!S_ISREG(st.st_mode)) return base::failure(fail_open(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    if (static_cast<std::uint64_t>(st.st_size) < kHeaderBytes) return base::failure(fmt::format("{} 太短", path));

    auto mapped = os::files::MappedFile::open(path);
    if (!mapped) return base::failure(fmt::format("映射 {} 失败", path));
    Model m;
    m.mapping_ = std::move(mapped).value();
    const std::uint64_t length = m.mapping_.size();
    // The path is opened a second time for the mapping, so the size from fstat does not vouch for
    // the mapped bytes; the header reads below rely on this check.
    if (length < kHeaderBytes) return base::failure(fmt::format("{} 太短", path));  // shrank meanwhile
    const unsigned char* p = m.mapping_.data();

    if (std::memcmp(p, "TVSHDW\0\1", 8) != 0) return base::failure(std::string("不是影子解码器的模型文件"));
    if (auto version = read_u32(p + 8); version != kVersion)
        return base::failure(fmt::format("模型版本 {} 不认识（要 {}）", version, kVersion));
    // Header layout: 8 bytes of magic, the version at 8, four counts at 12 to 27, the section
    // offsets from 28, and the file's total length at 80.
    for (std::size_t i = 0; i < 4; ++i) m.counts_[i] = read_u32(p + 12 + 4 * i);
    for (std::size_t k = 0; k < kSections; ++k) m.bounds_[k] = read_u32(p + 28 + 4 * k);
    // The file's end serves as one more bound, so that the last section's size is computed like
    // the others.
    m.bounds_[kSections] = length;
    if (m.bounds_[0] < kHeaderBytes || read_u32(p + 80) != length) return base::failure(std::string("段偏移不对"));
    // Offsets that never fall and end at the file's length keep each section inside the mapping,
    // and keep the subtraction in size from wrapping.
    for (std::size_t k = 0; k < kSections; ++k)
        if (m.bounds_[k] % 8 != 0 || m.bounds_[k] > m.bounds_[k + 1])
            return base::failure(fmt::format("第 {} 段偏移不对", k));

    // Every size in 64 bits: four times a count of 2^31 does not fit in 32.
    const std::uint64_t A = m.counts_[0], B = m.counts_[1], C = m.counts_[2], D = m.counts_[3];
    auto size = [&](std::size_t k) { return m.bounds_[k + 1] - m.bounds_[k]; };
    struct Need {
        std::size_t section;
        std::uint64_t bytes;
        bool strictly;  // an offset table holds one value more than its count
    };
    // Sections 0, 2, 6 and 10 are offset tables. A strict comparison is enough for their extra
    // value because their sizes are multiples of 8: with A = 3 the size must exceed 12 bytes, so
    // it is at least 16, room for four offsets.
    const Need needs[] = {{0, 4 * A, true},  {2, 4 * B, true},  {4, 2 * B, false}, {5, 2 * B, false},
                          {6, 4 * C, true},  {8, 4 * C, false}, {9, 2 * C, false}, {10, 4 * B, true},
                          {11, 4 * D, false}, {12, 2 * D, false}};
    for (const auto& need : needs)
        if (need.strictly ? size(need.section) <= need.bytes : size(need.section) < need.bytes)
            return base::failure(fmt::format("第 {} 段太短", need.section));
    // Syllable ids are stored as u16. The limit also lets the u16 loop counter in load_decoder
    // reach the count and stop.
    if (A >= 65536) return base::failure(std::string("音节太多"));

    // Each table is held to the unit it counts in: bytes for syllable and word texts, u16 elements
    // for readings, and pairs for bigrams.
    if (!offsets_ok(m.section<std::uint32_t>(0, A + 1), size(1))) return base::failure(std::string("音节偏移表不对"));
    if (!offsets_ok(m.section<std::uint32_t>(2, B + 1), size(3))) return base::failure(std::string("词偏移表不对"));
    if (!offsets_ok(m.section<std::uint32_t>(6, C + 1), size(7) / 2)) return base::failure(std::string("词条偏移表不对"));
    if (!offsets_ok(m.section<std::uint32_t>(10, B + 1), D)) return base::failure(std::string("二元偏移表不对"));
    for (auto w : m.section<std::uint32_t>(8, C))
        if (w >= B) return base::failure(std::string("词号越界"));
    for (auto w : m.section<std::uint32_t>(11, D))
        if (w >= B) return base::failure(std::string("词号越界"));
    // Every element of the section, the slack after the last reading included.
    for (auto s : m.section<std::uint16_t>(7, size(7) / 2))
        if (s >= A) return base::failure(std::string("音节号越界"));
    // Equal neighbours are allowed, as several words may share a reading. load_decoder depends on
    // this order to find each first syllable's entries as one run.
    for (std::uint64_t i = 1; i < C; ++i) {
        auto before = m.entry_syllables(static_cast<std::uint32_t>(i - 1));
        auto after = m.entry_syllables(static_cast<std::uint32_t>(i));
        if (std::lexicographical_compare(after.begin(), after.end(), before.begin(), before.end()))
            return base::failure(std::string("词条没按读音排好"));
    }
    for (std::uint64_t i = 0; i < B; ++i)
        if (!base::is_valid_utf8(m.word(static_cast<std::uint32_t>(i))))
            return base::failure(fmt::format("第 {} 个词不是 UTF-8", i));
    for (std::uint64_t i = 0; i < A; ++i)
        if (!base::is_valid_utf8(m.syllable(static_cast<std::uint32_t>(i))))
            return base::failure(fmt::format("第 {} 个音节不是 UTF-8", i));
    // Made only on success, so top_unigrams may be called only on a Model that came from open.
    m.TOP_UNIGRAMS = std::make_unique<TopCache>();
    return m;
}

// The count is tested first because word(1) reads the offsets at 1 and 2.
bool Model::has_sentence_end() const { return word_count() >= 2 && word(1) == std::string_view("\x01", 1); }

// i must be below word_count; the table's extra last offset is what gives the final word its end.
// The view points into the mapping and lives no longer than it.
std::string_view Model::word(std::uint32_t i) const {
    auto offsets = section<std::uint32_t>(2, word_count() + 1);
    return {reinterpret_cast<const char*>(mapping_.data() + bounds_[3] + offsets[i]), offsets[i + 1] - offsets[i]};
}

std::string_view Model::syllable(std::uint32_t i) const {
    auto offsets = section<std::uint32_t>(0, syllable_count() + 1);
    return {reinterpret_cast<const char*>(mapping_.data() + bounds_[1] + offsets[i]), offsets[i + 1] - offsets[i]};
}

// Offsets count syllables, not bytes. Two equal neighbouring offsets mean an empty reading.
std::span<const std::uint16_t> Model::entry_syllables(std::uint32_t i) const {
    auto offsets = section<std::uint32_t>(6, entry_count() + 1);
    return all_entry_syllables().subspan(offsets[i], offsets[i + 1] - offsets[i]);
}

std::span<const std::uint32_t> Model::entry_offsets() const { return section<std::uint32_t>(6, entry_count() + 1); }

// Sized by the section, so it may run past the last reading into the slack; use the entry offsets
// to find where a reading ends.
std::span<const std::uint16_t> Model::all_entry_syllables() const {
    return section<std::uint16_t>(7, (bounds_[8] - bounds_[7]) / 2);
}

std::span<const std::uint32_t> Model::entry_word() const { return section<std::uint32_t>(8, entry_count()); }
std::span<const std::uint16_t> Model::entry_reading() const { return section<std::uint16_t>(9, entry_count()); }
std::span<const std::uint16_t> Model::unigram() const { return section<std::uint16_t>(4, word_count()); }
std::span<const std::uint16_t> Model::backoff() const { return section<std::uint16_t>(5, word_count()); }

std::pair<std::span<const std::uint32_t>, std::span<const std::uint16_t>> Model::followers(std::uint32_t prev) const {
    auto offsets = section<std::uint32_t>(10, word_count() + 1);
    // Offsets 5 and 8 give from = 5 and n = 3. Both spans are cut alike, so the same index in each
    // refers to the same pair.
    std::size_t from = offsets[prev], n = offsets[prev + 1] - offsets[prev];
    return {section<std::uint32_t>(11, bigram_count()).subspan(from, n),
            section<std::uint16_t>(12, bigram_count()).subspan(from, n)};
}

float Model::bigram(std::uint32_t prev, std::uint32_t next) const { return bigrams().score(prev, next); }

// Hands out raw pointers into the mapping, so the result must not outlive it.
Bigrams Model::bigrams() const {
    return {section<std::uint32_t>(10, word_count() + 1).data(), section<std::uint32_t>(11, bigram_count()).data(),
            section<std::uint16_t>(12, bigram_count()).data(), backoff().data(), unigram().data()};
}

const std::vector<std::uint32_t>& Model::top_unigrams() const {
    // Worked out on the first call; threads that arrive meanwhile wait for it, and later calls
    // return the same list.
    std::call_once(TOP_UNIGRAMS->once, [this] {
        const std::uint64_t B = word_count();
        // Ids 0 and 1 are left out, so with five words the candidates are 2, 3 and 4; with two
        // words or fewer the list stays empty.
        if (B <= 2) return;
        auto costs = unigram();
        std::vector<std::uint32_t> ids(B - 2);
        for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i + 2;
        const std::size_t k = std::min<std::size_t>(ids.size(), kTopUnigrams);
        // By cost, equal costs in id order.
        std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(k), ids.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return costs[a] != costs[b] ? costs[a] < costs[b] : a < b; });
        ids.resize(k);
        TOP_UNIGRAMS->ids = std::move(ids);
    });
    return TOP_UNIGRAMS->ids;
}

}  // namespace shadow

namespace {

constexpr std::size_t kMaxTrieNodes = 65536;  // node ids are u16

}  // namespace

// Fails when the model cannot be opened, has no sentence end, or needs too many trie nodes. nodes,
// terminals, prefix_syllables and parents grow together, so one node id indexes all four.
base::Result<ShadowDecoder, std::string> load_decoder(const std::string& path) {
    auto opened = shadow::Model::open(path);
    if (!opened) return base::failure(std::move(opened).error());
    ShadowDecoder d{{}, {}, {}, {}, std::move(opened).value(), {}, {}, {}};
    // Warmed through the model's own mapping: no second open of a path that may have been replaced.
    d.model.warm();
    if (!d.model.has_sentence_end()) return base::failure(std::string("模型没有句末"));

    // The root is node 0 and its own parent. As no node has the root for a child, 0 in a row can
    // mean that there is no child.
    d.nodes.push_back({});
    d.terminals.emplace_back(0, 0);
    d.prefix_syllables.emplace_back();
    d.parents.emplace_back(0, 0);
    for (std::uint64_t s = 0; s < d.model.syllable_count(); ++s) {
        auto spelling = d.model.syllable(static_cast<std::uint32_t>(s));
        // all_of is true for an empty spelling, hence the separate test. A skipped syllable keeps
        // its id but cannot be reached through the trie.
        if (spelling.empty() || !std::all_of(spelling.begin(), spelling.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            continue;
        const auto id = static_cast<std::uint16_t>(s);
        std::uint16_t node = 0;
        for (char c : spelling) {
            // Added before each step down and once more at the final node, so a node lists every
            // syllable that begins with its spelling, in ascending id. For an, the id goes to the
            // root, to a and to an.
            d.prefix_syllables[node].push_back(id);
            const int letter = c - 'a';
            if (d.nodes[node][letter] == 0) {
                if (d.nodes.size() >= kMaxTrieNodes) return base::failure(std::string("音节字母树超过 65535 个节点"));
                const auto child = static_cast<std::uint16_t>(d.nodes.size());
                d.nodes.push_back({});
                d.terminals.emplace_back(0, 0);
                d.prefix_syllables.emplace_back();
                d.parents.emplace_back(node, static_cast<std::uint8_t>(letter));
                // The row is indexed afresh because the push_back above may have moved the rows.
                d.nodes[node][letter] = child;
            }
            node = d.nodes[node][letter];
        }
        d.prefix_syllables[node].push_back(id);
        // Should two syllables share a spelling, the higher id ends up here, while
        // prefix_syllables keeps both.
        d.terminals[node] = {1, id};
    }
    d.child_offsets.reserve(d.nodes.size() + 1);
    d.child_offsets.push_back(0);
    // Flattens the rows: the children of node v are child_list from child_offsets[v] up to
    // child_offsets[v + 1], in letter order.
    for (const auto& row : d.nodes) {
        for (std::uint16_t child : row)
            if (child != 0) d.child_list.push_back(child);
        d.child_offsets.push_back(static_cast<std::uint32_t>(d.child_list.size()));
    }
    // Readings ascend (checked on open), the empty one first: each first syllable holds one run.
    const auto entries = static_cast<std::uint32_t>(d.model.entry_count());
    const auto offsets = d.model.entry_offsets();
    const auto syllables = d.model.all_entry_syllables();
    d.first_syllable_entries.assign(d.model.syllable_count(), {0, 0});
    std::uint32_t begin = 0;
    while (begin < entries && offsets[begin + 1] == offsets[begin]) ++begin;
    // If the non-empty readings start with syllables 0, 0 and 2 and begin is 0, syllable 0 gets
    // [0, 2), syllable 1 the empty [2, 2) and syllable 2 gets [2, 3). Empty readings were passed
    // over first, as they have no syllable to look at.
    for (std::uint16_t s = 0; s < d.model.syllable_count(); ++s) {
        std::uint32_t end = begin;
        while (end < entries && syllables[offsets[end]] == s) ++end;
        d.first_syllable_entries[s] = {begin, end};
        begin = end;
    }
    return d;
}

// ---- the process-wide slots -------------------------------------------------------------------

namespace {

// These two values stand for unset; the public getters turn them into nullopt.
constexpr std::int64_t kNoInstant = INT64_MIN;
constexpr std::uint64_t kNoReadyMs = UINT64_MAX;

// The process-wide slots: each set at most once (release), read with acquire.
std::atomic<const ShadowDecoder*> MODEL_LOADED{nullptr};
std::atomic<std::int64_t> LOAD_STARTED_AT{kNoInstant};
std::atomic<std::uint64_t> READY_MS{kNoReadyMs};
std::atomic<bool> g_loader_spawned{false};

std::mutex g_hooks_mutex;
std::function<void()> g_started_hook;
std::function<void()> g_finished_hook;

// Takes a picker, not the hook, so that the global is read under the lock. The copy is called
// after the lock is released, so a hook may itself set hooks without deadlock.
void run_hook(const std::function<void()>& (*pick)()) {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hooks_mutex);
        hook = pick();
    }
    if (hook) hook();
}

// A failed load writes one line to stderr and leaves the decoder unset. The finished hook runs in
// either case.
void loader_thread(std::string path) {
    // Linux keeps 15 bytes of a thread name; logs use the full "tavik-shadow-load".
    ::pthread_setname_np(::pthread_self(), "tavik-shadow-lo");
    run_hook([]() -> const std::function<void()>& { return g_started_hook; });
    // A loader started again after a successful load finds the decoder published and leaves it and
    // the ready time as they are.
    if (MODEL_LOADED.load(std::memory_order_acquire) == nullptr) {
        auto loaded = load_decoder(path);
        if (!loaded) {
            std::string line = fmt::format("影子解码器没启用：{}\n", loaded.error());
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        } else {
            // Published once and never freed: readers hold plain pointers for the process lifetime.
            MODEL_LOADED.store(new ShadowDecoder(std::move(loaded).value()), std::memory_order_release);
            // Stored after the decoder, so a reader can briefly see a decoder without a ready
            // time. There is none at all if the start was forgotten.
            const std::int64_t started = LOAD_STARTED_AT.load(std::memory_order_acquire);
            if (started != kNoInstant) {
                const std::int64_t elapsed = base::clock().monotonic_ns() - started;
                // Rounded down: 1999999 ns counts as 1 ms.
                READY_MS.store(elapsed > 0 ? static_cast<std::uint64_t>(elapsed) / 1000000 : 0,
                                 std::memory_order_release);
            }
        }
    }
    run_hook([]() -> const std::function<void()>& { return g_finished_hook; });
}

}  // namespace

// The acquire pairs with the loader's release, so a non-null pointer leads to a fully built
// decoder.
const ShadowDecoder* shadow_decoder() { return MODEL_LOADED.load(std::memory_order_acquire); }

std::optional<std::uint64_t> shadow_ready_ms() {
    const std::uint64_t ms = READY_MS.load(std::memory_order_acquire);
    if (ms == kNoReadyMs) return std::nullopt;
    return ms;
}

namespace shadow {

void request_load(const std::string& prebuilt_dir) {
    std::string path = (std::filesystem::path(prebuilt_dir) / kModelFileName).string();
    std::int64_t empty = kNoInstant;
    // Only an unset slot is filled, so repeated requests keep the first start time. It is set
    // before the thread exists, so the loader can measure from it.
    LOAD_STARTED_AT.compare_exchange_strong(empty, base::clock().monotonic_ns(), std::memory_order_acq_rel);
    // exchange lets exactly one of several concurrent callers go on to start the thread.
    if (g_loader_spawned.exchange(true, std::memory_order_acq_rel)) return;
    // A thread that cannot be started loses the request; the guard stays spent.
    try {
        std::thread(loader_thread, std::move(path)).detach();
    } catch (const std::system_error&) {
    }
}

std::optional<std::int64_t> load_started_at() {
    const std::int64_t at = LOAD_STARTED_AT.load(std::memory_order_acquire);
    if (at == kNoInstant) return std::nullopt;
    return at;
}

void forget_load_start_for_testing() { LOAD_STARTED_AT.store(kNoInstant, std::memory_order_release); }

void rearm_loader_for_testing() { g_loader_spawned.store(false, std::memory_order_release); }

// An empty function removes a hook. Set them before the request, since the loader picks each one
// up only when it reaches it.
void set_loader_hooks_for_testing(std::function<void()> started, std::function<void()> finished) {
    std::lock_guard lock(g_hooks_mutex);
    g_started_hook = std::move(started);
    g_finished_hook = std::move(finished);
}

}  // namespace shadow

void load_in_background(const std::string& prebuilt_dir, const FixState& fix) {
    // tuning is tested before it is read, so a state without tuning requests no load.
    if (fix.shadow_level == kShadowLevelOff || fix.fuzzy_schema || !fix.tuning || !fix.tuning->lattice_allowed) return;
    shadow::request_load(prebuilt_dir);
}

void load_in_background(const EngineCore& core, const FixState& fix) { load_in_background(core.prebuilt_dir, fix); }

}  // namespace tavik::core
