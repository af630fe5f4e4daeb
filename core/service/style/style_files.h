// The writing-style files of the service directory, in one place: the state "style.json" and the
// acknowledgements "style_ack.json" (both in the outbox directory) and the sample buffer
// "style_samples/" (beside the outbox directory). No lock guards them across processes: every
// write goes to a temporary file named "<name>.<pid>-<n>.tmp" (one counter per process for all
// three kinds) and is renamed over the target, so readers see a whole file or the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/service/style/style_state.h"
#include "os/files/files.h"

namespace tavik::core::style {

inline constexpr std::int64_t kSampleMaxAgeMs = 1'209'600'000;  // 14 days
inline constexpr std::size_t kSampleMaxChars = 600;
inline constexpr std::size_t kSamplesPerUser = 60;

struct Sample {
    std::string user_id;
    std::string kind;  // "voice", "rewrite", "compose" or "reply"
    std::string text;
    std::int64_t at_ms = 0;

    bool operator==(const Sample&) const = default;
};

struct StoredSample {
    std::filesystem::path path;
    Sample sample;
};

bool is_sample_kind_word(std::string_view kind);

// 1 to 64 ASCII letters, digits and "-".
bool valid_sample_id(std::string_view id);
// "<at_ms, at least 13 digits>-<id>.json".
std::string sample_file_name(std::int64_t at_ms, std::string_view id);
// The whole id of a sample file name ("<digits>-<id>.json"), or nullopt for any other name.
std::optional<std::string> sample_id_of(std::string_view file_name);

std::string serialize_sample(const Sample& sample);  // empty for text that is not UTF-8
std::optional<Sample> parse_sample(std::string_view text);

// The acknowledgement key of a user: SipHash-1-3 (zero key) of "tavik-writing-style-ack", 0xFF,
// the user id, 0xFF, as 16 lowercase hexadecimal digits.
std::string style_ack_key(std::string_view user_id);

// "<stem>.<pid>-<n>.tmp" beside `target`; takes the next value of the process's counter.
std::filesystem::path style_temporary_path(const std::filesystem::path& target);

// The loaded state when it belongs to `user_id` byte for byte, else none.
inline std::optional<StyleState> style_state_for(std::optional<StyleState> state, std::string_view user_id) {
    if (state && state->user_id == user_id) return state;
    return std::nullopt;
}

class StyleFiles {
public:
    explicit StyleFiles(std::filesystem::path outbox_dir);

    const std::filesystem::path& outbox_dir() const { return outbox_dir_; }
    std::filesystem::path state_path() const { return outbox_dir_ / "style.json"; }
    std::filesystem::path ack_path() const { return outbox_dir_ / "style_ack.json"; }
    // Beside the outbox directory; inside it when that path has no parent.
    std::filesystem::path samples_dir() const;

    // State. Unreadable counts as absent; write failures are dropped.
    std::optional<StyleState> load_style_state() const;
    void save_style_state(const StyleState& state) const;
    // Loads, keeps the state when it is `user_id`'s (else starts from that user's default state),
    // applies `change` and stores the result, which it returns. `had_own` tells the change whether
    // the user's state existed. Read-change-write sequences of this process do not interleave.
    StyleState update_style_state(const std::string& user_id,
                            const std::function<void(StyleState& state, bool had_own)>& change) const;
    StyleState update_style_state(const std::string& user_id, const std::function<void(StyleState&)>& change) const {
        return update_style_state(user_id, [&](StyleState& s, bool) { change(s); });
    }
    // Deletes style.json, then the sample directory. The acknowledgements stay.
    void remove_style_state() const;
    void remove_style_samples() const;

    // Acknowledgements.
    std::vector<std::string> read_style_acks() const;
    bool style_acknowledged(std::string_view user_id) const;
    void acknowledge_style(std::string_view user_id) const;

    // Samples.
    [[nodiscard]] base::Result<void, os::files::FileError> ensure_samples_dir() const;
    [[nodiscard]] base::Result<void, os::files::FileError> write_style_sample(const std::filesystem::path& path,
                                                                       const Sample& sample) const;
    std::optional<Sample> parse_style_sample(const std::filesystem::path& path) const;
    // The first file (in listing order) whose name is "<digits>-<id>.json" for exactly this id.
    std::optional<std::filesystem::path> find_style_sample(std::string_view id) const;
    // Every file of that id (a re-added id leaves an older file behind until it is removed).
    std::vector<std::filesystem::path> files_of_sample(std::string_view id) const;
    // The user's valid samples, oldest first (ties by file name); deletes invalid, expired,
    // foreign and unknown-kind files on the way. Files not ending in ".json" are left alone.
    std::vector<StoredSample> list_samples(const std::string& user_id, std::int64_t now_ms) const;

private:
    std::filesystem::path outbox_dir_;
};

// Serialises the sample edits of this process (revise and withdraw against a concurrent add).
std::unique_lock<std::mutex> lock_sample_edits();

// Writes `bytes` through a style temporary file and renames it over `target`; the parent
// directory is created first (failure there is left to the write to report).
[[nodiscard]] base::Result<void, os::files::FileError> replace_file(const std::filesystem::path& target,
                                                                    std::string_view bytes);

}  // namespace tavik::core::style
