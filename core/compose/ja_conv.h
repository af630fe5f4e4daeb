// The Japanese dictionary (a mapped file of readings, entries and a class connection matrix), the
// learning record of the user's choices, kana-kanji conversion over a word lattice with homophone
// reselection by co-occurrence, and the candidate lists shown while typing and after a commit.
#pragma once

#include "base/named_mutex.h"
#include "core/compose/ja_cooc.h"
#include "os/files/mapped_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavik::core::ja_conv {

inline constexpr const char* kDictionaryLock = "日文词库";
inline constexpr const char* kLearnLock = "学习记录";
inline constexpr const char* kNextWordLock = "下一词缓存";
inline constexpr const char* kSentenceEndLock = "句尾缓存";

inline constexpr std::string_view kDictionaryFile = "tavik_japanese.jadic";
inline constexpr std::string_view kLearnFile = "tavik_japanese.learn";

// One dictionary entry as stored.
struct Entry {
    std::uint32_t surface_offset = 0;
    std::uint16_t surface_length = 0;
    std::uint16_t left_class = 0;
    std::uint16_t right_class = 0;
    std::uint16_t cost = 0;
};
inline constexpr std::uint16_t kSurfaceKatakana = 0xFFFE;
inline constexpr std::uint16_t kSurfaceReading = 0xFFFF;

struct KeySearch {
    bool found = false;
    std::uint32_t index = 0;  // the key, or where it would be inserted
};

// The mapped dictionary. Every read checks the file's bounds: a broken offset yields nothing
// rather than a read outside the mapping.
class JaDict {
public:
    static constexpr std::uint32_t kVersion = 1;

    static base::Result<JaDict, std::string> load(const std::filesystem::path& path);

    KeySearch find_key(std::string_view key) const;
    std::string_view key_bytes(std::uint32_t key) const;  // empty when broken
    std::pair<std::uint32_t, std::uint32_t> key_entries(std::uint32_t key) const;  // clamped to the entries
    std::optional<Entry> entry(std::uint32_t index) const;
    // The entry's text; none when it points outside the surface area. `reading` is hiragana.
    std::optional<std::string> surface(const Entry& entry, std::string_view reading) const;
    // The stored bytes of an entry's own text, unchecked as UTF-8; none for the two reading forms
    // and when it points outside the surface area.
    std::optional<std::string_view> stored_surface(const Entry& entry) const;
    // connection_weight × the matrix byte; 0 for a class outside the matrix.
    std::int32_t connection(std::uint16_t right, std::uint16_t left) const;
    bool class_ok(std::uint16_t c) const { return c < class_count; }

    std::uint32_t key_count = 0, entry_count = 0, class_count = 0;
    std::int32_t connection_weight = 0;
    std::uint16_t boundary_class = 0, symbol_class = 0, unknown_kana_class = 0;
    std::uint16_t start_penalty_low = 0, start_penalty_high = 0;
    std::vector<CoocTable> coocs;

private:
    std::uint32_t u32(std::size_t offset) const;
    std::shared_ptr<os::files::MappedFile> map_;
    std::uint32_t key_text_ = 0, key_offsets_ = 0, key_entries_ = 0, entries_ = 0, surface_text_ = 0, matrix_ = 0;
};

// The hiragana of a key: byte b is U+3040 + b, byte 95 is "ー".
std::string key_reading(std::string_view key);
// The key byte of a reading character; 0 for anything that cannot be in a key.
std::uint8_t key_byte(char32_t c);

// Conversions the user chose and next words the user picked, kept in a small text file.
class LearnRecord {
public:
    static constexpr std::size_t kMaxPicks = 3000;
    static constexpr std::size_t kMaxFollows = 2000;

    // Reads `path` when given (an unreadable file gives an empty record).
    static LearnRecord load(std::optional<std::filesystem::path> path);

    bool is_learned(std::string_view reading, std::string_view text) const;
    // Whether any learned conversion has this reading: spares building texts for the others.
    bool has_reading(const std::string& reading) const;
    void learn(const std::string& reading, const std::string& text);
    void record_pick(const std::string& reading, const std::string& text);
    void record_follow(const std::string& first, const std::string& next);
    // Replaces the file whole; a failed write leaves the old file and the record as they are.
    void save() const;
    std::vector<std::string> followers(std::string_view text) const;
    void clear();

    const std::vector<std::pair<std::string, std::string>>& picks() const { return picks_; }
    const std::vector<std::pair<std::string, std::string>>& follows() const { return follows_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    static std::string pair_key(std::string_view a, std::string_view b);
    std::vector<std::pair<std::string, std::string>> picks_;
    std::vector<std::pair<std::string, std::string>> follows_;
    std::optional<std::filesystem::path> path_;
    std::unordered_set<std::string> picked_;
    std::unordered_map<std::string, std::size_t> readings_;  // learned picks per reading
};

// The process-wide dictionary of one path, its learning record and its caches.
struct Shared {
    explicit Shared(JaDict d, LearnRecord l) : dict(std::move(d)), learn(std::move(l)) {}

    const JaDict dict;
    base::NamedMutex learn_lock{kLearnLock};
    LearnRecord learn;
    base::NamedMutex next_word_lock{kNextWordLock};
    std::unordered_map<std::uint16_t, std::vector<std::string>> next_words;
    base::NamedMutex sentence_end_lock{kSentenceEndLock};
    std::unordered_map<std::uint16_t, std::optional<std::string>> sentence_ends;
};

// The dictionary in `dict_dir` with the learning file in `user_dir` (none when empty). Cached per
// dictionary path; a failure is not cached and the next call tries again.
std::shared_ptr<Shared> open(const std::string& user_dir, const std::string& dict_dir);
// The same, with the reason a dictionary could not be opened.
base::Result<std::shared_ptr<Shared>, std::string> open_checked(const std::string& user_dir,
                                                                const std::string& dict_dir);
// Empties the cached dictionary's learning record, if a dictionary is cached (the user-dictionary
// reset; the file itself is the caller's to delete).
void clear_cached_learning();
// The Japanese half of the user-dictionary reset: removes the learning file from `user_dir` (a
// failure is ignored) and then empties the cached record, so no learned pick survives in memory.
void clear_user_learning(const std::string& user_dir);
// Registers the dictionary's and the composer's lock order (once per process).
void register_lock_order();

// ---- Conversion ----------------------------------------------------------------------------

struct Piece {
    std::uint32_t reading_len = 0;
    std::string text;
    bool operator==(const Piece&) const = default;
};
struct Candidate {
    std::string text;
    std::uint32_t reading_len = 0;
    std::uint16_t right_class = 0;
    bool operator==(const Candidate&) const = default;
};
struct Sentence {
    std::string text;
    std::uint16_t right_class = 0;
    bool operator==(const Sentence&) const = default;
};
struct Conversion {
    std::vector<Piece> pieces;
    std::vector<Candidate> candidates;
    std::vector<Sentence> sentences;
    std::uint16_t right_class = 0;
};

// Converts `reading` (normally hiragana) after a word of class `left` (none at the start).
Conversion convert(const JaDict& dict, const LearnRecord& learn, std::u32string_view reading,
                   std::optional<std::uint16_t> left);

// At most `limit` short words (one to three kana) that follow a word of right class `c` best.
std::vector<std::string> grammar_next(const JaDict& dict, std::uint16_t c, std::size_t limit);

// ---- The composer's state and its candidate lists --------------------------------------------

struct Cand {
    std::string text;
    std::size_t reading_len = 0;  // kana covered, counted from the state's start
    std::optional<std::uint16_t> context;
    bool learn = false;
    bool completion = false;
    bool operator==(const Cand&) const = default;
};

struct JaState {
    std::u32string kana;
    std::string romaji;
    std::string raw;
    bool raw_only = false;
    std::size_t start = 0;
    std::string accepted;
    std::optional<std::size_t> selection;
    std::optional<std::size_t> segment;
    std::string tail;
    std::optional<std::uint16_t> tail_context;
    std::optional<std::uint16_t> context;
    std::vector<Cand> cands;
    std::optional<std::pair<std::string, std::u32string>> last_commit;
    std::optional<char32_t> tap_char;
    std::optional<std::int64_t> tap_time_ns;
};

inline constexpr std::size_t kMaxPredicted = 80;
inline constexpr std::size_t kMaxNextWords = 10;
inline constexpr std::size_t kMaxCompletions = 4;

// Rebuilds `state.cands` for the reading being typed.
void predict(JaState& state, Shared* shared);

}  // namespace tavik::core::ja_conv
