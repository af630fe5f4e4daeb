// Whole-clip M4A file written through a descriptor we opened ourselves (0600, O_EXCL).
#include "cloud/audio/m4a_clip_file.h"

#include "base/uuid.h"
#include "cloud/audio/m4a_encoder.h"
#include "cloud/audio/m4a_padding.h"
#include "os/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavik::cloud {

// Records float samples into an M4A file on disk and hands the result back as bytes in memory.
// create opens the file, wraps the descriptor in the sink and gives the encoder a reference to
// that sink; write pushes samples through the encoder, which calls back into the sink at explicit
// positions. finish must end the encoder before it closes the descriptor, since the trailer still
// goes through it, and then reads the file by path and deletes it. The destructor does the same
// cleanup for a clip that was simply dropped.
class M4AClipFile::Sink final : public ByteSink {
public:
    explicit Sink(int fd) : fd_(fd) {}
    ~Sink() override { close(); }

    std::int32_t writeAt(std::int64_t position, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pwrite may store only part of the span, so each turn resumes after the bytes already
            // written.
            ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(position + std::int64_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -errno;
            done += std::size_t(n);
        }
        return 0;
    }
    std::int64_t readAt(std::int64_t position, std::span<std::uint8_t> into) override {
        ssize_t n = ::pread(fd_, into.data(), into.size(), off_t(position));
        return n < 0 ? 0 : n;
    }
    std::int64_t size() override {
        struct stat st{};
        return ::fstat(fd_, &st) == 0 ? std::int64_t(st.st_size) : -1;
    }
    // Repeatable: finish or discard closes first and the destructors call it again; fd_ at -1
    // keeps them from closing a number the system may have reused.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

M4AClipFile::M4AClipFile(std::filesystem::path url, double sampleRate, int fd)
    : url_(std::move(url)), sampleRate_(sampleRate), sink_(std::make_unique<Sink>(fd)) {}

M4AClipFile::~M4AClipFile() {
    // Released unfinished: the recording must not stay behind on disk.
    encoder_.reset();
    sink_->close();
    removeFile();
}

base::Result<std::unique_ptr<M4AClipFile>, AudioError> M4AClipFile::create(const std::filesystem::path& directory,
                                                                           double sampleRate) {
    if (auto made = os::files::ensure_directory(directory, 0700); !made)
        return base::failure(AudioError{made.error().code, made.error().message});
    auto id = base::random_uuid(base::UuidCase::upper);
    if (!id) return base::failure(AudioError{EIO, "没有随机数"});
    auto url = directory / (*id + ".m4a");
    int fd = ::open(url.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int e = errno;
        return base::failure(AudioError{e, url.string() + ": " + std::strerror(e)});
    }
    // From here the clip owns the descriptor and the file, so an early return cleans up both.
    std::unique_ptr<M4AClipFile> clip(new M4AClipFile(url, sampleRate, fd));
    auto encoder = M4AEncoder::create(sampleRate, *clip->sink_);
    if (!encoder) return base::failure(std::move(encoder).error());  // the clip's destructor deletes the file
    clip->encoder_ = std::move(encoder).value();
    return clip;
}

base::Result<void, AudioError> M4AClipFile::write(std::span<const float> samples) {
    if (!encoder_ || samples.empty()) return {};
    TAVIK_TRY(encoder_->write(samples));
    frames_ += std::int64_t(samples.size());
    return {};
}

void M4AClipFile::closeEncoder(bool writeTrailer, bool* ok) {
    if (!encoder_) {
        if (ok) *ok = false;
        return;
    }
    // Moved into a local, so the encoder is destroyed on return whether or not finish succeeded,
    // and later calls find encoder_ null.
    auto encoder = std::move(encoder_);
    bool finished = writeTrailer && encoder->finish().ok();
    if (ok) *ok = finished;
}

void M4AClipFile::removeFile() {
    // Deletes at most once, so the destructor leaves the path alone after finish or discard.
    if (removed_) return;
    removed_ = true;
    std::error_code ec;
    std::filesystem::remove(url_, ec);
}

std::optional<VoiceSegment> M4AClipFile::finish() {
    // An empty recording is refused before the encoder is closed into a file without audio.
    bool closed = false;
    closeEncoder(frames_ > 0, &closed);
    sink_->close();
    std::optional<VoiceSegment> out;
    if (closed && frames_ > 0) {
        if (auto bytes = os::files::read_file(url_); bytes && !bytes->empty()) {
            std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
            // The duration comes from the count of samples the encoder accepted, not from the
            // file.
            out = VoiceSegment{M4APadding::strip(data), durationMsOf(frames_, sampleRate_)};
        }
    }
    removeFile();
    return out;
}

void M4AClipFile::discard() {
    closeEncoder(false, nullptr);
    sink_->close();
    removeFile();
}

}  // namespace tavik::cloud
