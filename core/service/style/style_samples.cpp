// The sample buffer: adding, revising and withdrawing accepted texts, and the collection rule.
#include <system_error>

#include "base/utf8.h"
#include "core/service/style/style_operations.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

// Trimming comes first so that leading white space does not use up the limit of 600, which counts
// Unicode scalars, not bytes. Blank text gives an empty string, which the callers treat as no
// sample.
std::string trimmed_and_cut(const std::string& text) {
    return base::prefix_scalars(base::trim_white_space(text), style::kSampleMaxChars);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

style::StyleFiles style_files(const ServiceCore& core) { return style::StyleFiles(core.config.outbox_dir); }

void remove_style_state(const ServiceCore& core) { style_files(core).remove_style_state(); }

const char* style_sample_kind_word(StyleSampleKind kind) {
    switch (kind) {
        case StyleSampleKind::Voice: return "voice";
        case StyleSampleKind::Rewrite: return "rewrite";
        case StyleSampleKind::Compose: return "compose";
        case StyleSampleKind::Reply: return "reply";
    }
    return "";
}

// Reads the state from disk on each call, so a switch flipped by another process is seen at the
// next call; style_note_sample relies on this when it asks a second time.
bool style_collecting(const ServiceCore& core, const std::string& user_id) {
    if (!core.store->ai_processing_allowed(user_id)) return false;
    auto files = style_files(core);
    auto state = style::style_state_for(files.load_style_state(), user_id);
    if (!state || !state->enabled) return false;
    if (state->migrated_web) return files.style_acknowledged(user_id);
    return true;
}

std::vector<style::StoredSample> style_samples(const ServiceCore& core, const std::string& user_id,
                                               std::int64_t now_ms) {
    return style_files(core).list_samples(user_id, now_ms);
}

bool style_note_sample(const ServiceCore& core, const std::string& id, StyleSampleKind kind,
                       const std::string& text) {
    auto files = style_files(core);
    auto state = files.load_style_state();
    if (!state || !state->enabled) return false;
    auto session = core.store->load();
    if (!session) return false;
    const std::string& user = session->user_id;
    if (!style_collecting(core, user) || !style::valid_sample_id(id)) return false;
    std::string cut = trimmed_and_cut(text);
    if (cut.empty()) return false;

    std::int64_t now = core.store->now_ms();
    style::Sample sample{user, style_sample_kind_word(kind), std::move(cut), now};
    fs::path path = files.samples_dir() / style::sample_file_name(now, id);
    {
        // The lock is a plain mutex and cannot be taken twice by one thread, so this block has to
        // end before the next lock_sample_edits below.
        auto edits = style::lock_sample_edits();
        if (!files.ensure_samples_dir()) return false;
        if (!files.write_style_sample(path, sample)) return false;
    }
    // Another process may have switched the feature off while the file was written.
    if (!style_collecting(core, user)) {
        remove_quietly(path);
        return false;
    }
    {
        // The id names one accepted text: its earlier sample is replaced, never learned twice.
        auto edits = style::lock_sample_edits();
        // Older files go after the new one is in place, so an interruption leaves two files of the
        // id, not none. A re-add within the same millisecond has the same path and was already
        // overwritten.
        for (const auto& older : files.files_of_sample(id))
            if (older != path) remove_quietly(older);
    }
    auto listed = files.list_samples(user, now);
    if (listed.size() > style::kSamplesPerUser) {
        // With 62 samples listed and a limit of 60, the first two, which are the oldest, are
        // deleted.
        std::size_t excess = listed.size() - style::kSamplesPerUser;
        for (std::size_t i = 0; i < excess; ++i) remove_quietly(listed[i].path);
    }
    return true;
}

// The file keeps its name and at_ms, so a revision does not restart the settling time: a sample
// four minutes old is still eligible one minute later.
void style_revise_sample(const ServiceCore& core, const std::string& id, const std::string& text) {
    auto files = style_files(core);
    auto edits = style::lock_sample_edits();
    auto path = files.find_style_sample(id);
    if (!path) return;
    std::string cut = trimmed_and_cut(text);
    auto sample = files.parse_style_sample(*path);
    if (!sample || cut.empty()) {
        remove_quietly(*path);
        return;
    }
    // A sample deleted meanwhile (learned, cleared, withdrawn by another process) stays gone.
    std::error_code ec;
    // Writing ends in a rename over the target, which would bring a deleted file back; hence the
    // look just before it. The error_code form reports a missing file as not found without
    // throwing.
    if (!fs::exists(fs::symlink_status(*path, ec))) return;
    sample->text = std::move(cut);
    (void)files.write_style_sample(*path, *sample);
}

void style_withdraw_sample(const ServiceCore& core, const std::string& id) {
    auto files = style_files(core);
    auto edits = style::lock_sample_edits();
    // Takes every file of the id, not just the first found, or an older copy left by a re-add
    // could still be learned.
    for (const auto& path : files.files_of_sample(id)) remove_quietly(path);
}

}  // namespace tavik::core
