// The whole dictation encoded to "<UUID>.m4a" in a directory the recorder names; finishing reads
// the file back and deletes it. A clip dropped without finish or discard deletes its file too.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"
#include "cloud/audio/voice_segment.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace tavik::cloud {

class M4AEncoder;

class M4AClipFile {
public:
    // Creates `directory` (0700, with its parents) and the file (0600, never over an existing one).
    [[nodiscard]] static base::Result<std::unique_ptr<M4AClipFile>, AudioError> create(
        const std::filesystem::path& directory, double sampleRate);
    ~M4AClipFile();
    M4AClipFile(const M4AClipFile&) = delete;
    M4AClipFile& operator=(const M4AClipFile&) = delete;

    // Encodes mono float samples; nothing once closed.
    [[nodiscard]] base::Result<void, AudioError> write(std::span<const float> samples);
    // Closes the file and answers its stripped bytes; none when nothing was recorded or the file
    // could not be finished or read back. The file is deleted in every case.
    std::optional<VoiceSegment> finish();
    // Closes and deletes the file.
    void discard();

    const std::filesystem::path& url() const { return url_; }
    double sampleRate() const { return sampleRate_; }
    std::int64_t frames() const { return frames_; }

private:
    class Sink;
    M4AClipFile(std::filesystem::path url, double sampleRate, int fd);
    void closeEncoder(bool writeTrailer, bool* ok);
    void removeFile();

    std::filesystem::path url_;
    double sampleRate_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<M4AEncoder> encoder_;
    std::int64_t frames_ = 0;
    bool removed_ = false;
};

}  // namespace tavik::cloud
