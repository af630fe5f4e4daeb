// M4A encoding in memory and to a file, checked by decoding the result back with FFmpeg.
#include "cloud/audio/clip_directory.h"
#include "cloud/audio/m4a_clip_file.h"
#include "cloud/audio/m4a_memory_clip.h"
#include "cloud/audio/memory_file_image.h"
#include "cloud/audio/tests/m4a_probe.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <numbers>

namespace tavik::cloud {
namespace {

// Sends sine tones through the in-memory clip and the file clip, then decodes the finished bytes
// and compares sample count, duration and stream parameters with what went in. A clip is created,
// written in chunks and finished once; the tests also pin down what happens after that end, when
// writes still succeed but change nothing. Waveforms are compared only for the longer tones, by
// correlation, because the coding is lossy. The remaining tests cover the byte store, the rounding
// of durations, and the modes and lifetime of the files and directories that hold voice data.
std::vector<float> tone(std::size_t n, double rate, double hz = 440.0, double amplitude = 0.3) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// Normalised cross-correlation at lag 0.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    // Gain cancels out, so only the shape and timing of the waves count. Samples beyond the
    // shorter input are ignored. If one input is empty or silent the quotient is 0/0, a NaN, which
    // fails a greater-than check instead of passing it.
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so the
// result compares directly with values such as 0700. A failed stat marks the test as failed and
// yields 0, since st starts zeroed.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(MemoryFileImage, ByteOperations) {
    MemoryFileImage image;
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    // Writing beyond the end of an empty image fills the gap: offsets 0 to 3 become zero and the
    // size is 4 + 3 = 7.
    EXPECT_EQ(image.write(4, 3, abc), 0);
    EXPECT_EQ(image.data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(image.write(5, 3, abc), 0);  // overlaps the end
    EXPECT_EQ(image.data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'a', 'a', 'b', 'c'}));
    // A negative offset is refused before anything changes, which the size check on the next line
    // confirms.
    EXPECT_EQ(image.write(-1, 3, abc), -50);
    EXPECT_EQ(image.size(), 8);

    std::uint8_t out[8] = {};
    // Only bytes 6 and 7 exist, so a request for eight returns 2. A short read is a count, not an
    // error, and a read at or past the end returns 0.
    EXPECT_EQ(image.read(6, 8, out), 2);
    EXPECT_EQ(out[0], 'b');
    EXPECT_EQ(image.read(8, 1, out), 0);
    EXPECT_EQ(image.read(100, 1, out), 0);

    EXPECT_EQ(image.setSize(5), 0);
    EXPECT_EQ(image.data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'a'}));
    // Growing fills with zeros. The bytes cut off by the shrink to 5 must not reappear.
    EXPECT_EQ(image.setSize(7), 0);
    EXPECT_EQ(image.data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'a', 0, 0}));
    EXPECT_EQ(image.setSize(-1), -50);
}

// At 48 kHz one millisecond is 48 frames, so 47 frames (0.979 ms) give 0 and 49 frames (1.02 ms)
// give 1.
TEST(M4AMemoryClip, DurationIsTruncatedToWholeMilliseconds) {
    EXPECT_EQ(durationMsOf(24'000, 16'000), 1500u);
    EXPECT_EQ(durationMsOf(1, 48'000), 0u);
    EXPECT_EQ(durationMsOf(47, 48'000), 0u);
    EXPECT_EQ(durationMsOf(49, 48'000), 1u);
}

TEST(M4AMemoryClip, DecodesBackToExactlyTheSamplesWritten) {
    struct Case { double rate; std::size_t frames; std::size_t chunk; };
    // The lengths sit around the 1024-sample AAC frame: far below it, exactly on it and one sample
    // over. Chunk sizes that do not divide the frame show that the clip carries leftovers between
    // writes.
    const std::vector<Case> cases = {
        {16'000, 1, 1}, {16'000, 500, 500}, {16'000, 1024, 1024}, {16'000, 1025, 7}, {16'000, 24'000, 1600},
        {48'000, 48'000 + 17, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " at " + std::to_string(int(c.rate)));
        auto clip = M4AMemoryClip::create(c.rate);
        ASSERT_TRUE(clip.ok()) << clip.error().message;
        auto pcm = tone(c.frames, c.rate);
        // The last chunk may be short: 1025 samples in chunks of 7 make 146 full writes and one of
        // 3.
        for (std::size_t at = 0; at < pcm.size(); at += c.chunk)
            ASSERT_TRUE((*clip)->write(std::span(pcm).subspan(at, std::min(c.chunk, pcm.size() - at))).ok());
        EXPECT_EQ((*clip)->frames(), std::int64_t(c.frames));
        auto segment = (*clip)->finish();
        ASSERT_TRUE(segment.has_value());
        EXPECT_EQ(segment->durationMs, durationMsOf(std::int64_t(c.frames), c.rate));
        auto decoded = testing::decodeM4A(segment->audio);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->streams, 1);
        EXPECT_EQ(decoded->codec, "aac");
        EXPECT_EQ(decoded->channels, 1);
        EXPECT_EQ(decoded->sampleRate, int(c.rate));
        // Equality is exact although AAC codes whole frames. A 500-sample clip must therefore
        // carry a duration that lets the decoder side cut the rest of its frame.
        EXPECT_EQ(decoded->durationSamples, std::int64_t(c.frames));
        EXPECT_EQ(decoded->samples.size(), c.frames);
        // Of the cases above only those with 24,000 and 48,017 frames get here; the shorter ones
        // are checked by count alone.
        if (c.frames >= 16'000) {
            EXPECT_GT(correlation(pcm, decoded->samples), 0.9);
        }
        // Later writes do nothing.
        EXPECT_TRUE((*clip)->write(pcm).ok());
        EXPECT_EQ((*clip)->frames(), std::int64_t(c.frames));
    }
}

TEST(M4AMemoryClip, AnEmptyClipYieldsNothing) {
    auto clip = M4AMemoryClip::create(16'000);
    ASSERT_TRUE(clip.ok());
    // An empty write succeeds without adding a frame, so finish has nothing to return and answers
    // nullopt. Callers must be ready for that even when no write has failed.
    EXPECT_TRUE((*clip)->write({}).ok());
    EXPECT_EQ((*clip)->finish(), std::nullopt);
}

TEST(M4AMemoryClip, ABadSampleRateNamesItsStep) {
    auto zero = M4AMemoryClip::create(0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), (AudioError{-50, "PCM 格式没成（-50）"}));
    // This rate gets past the format step that stops 0 and fails later, at the encoder. Only the
    // start of the message is compared, which leaves the code in brackets open.
    auto odd = M4AMemoryClip::create(12'345);  // no AAC sampling frequency index for it
    ASSERT_FALSE(odd.ok());
    EXPECT_TRUE(odd.error().message.starts_with("重建编码器没成（")) << odd.error().message;
}

class M4AClipFileTest : public tavik::testing::TempContainerTest {};

TEST_F(M4AClipFileTest, WritesAPrivateFileAndDeletesItWhenFinished) {
    auto dir = temp_.root() / "clips" / "inner";
    auto clip = M4AClipFile::create(dir, 16'000);
    ASSERT_TRUE(clip.ok()) << clip.error().message;
    // The path is copied now because it is needed after finish has removed the file.
    const auto url = (*clip)->url();
    EXPECT_EQ(url.parent_path(), dir);
    EXPECT_EQ(url.extension(), ".m4a");
    EXPECT_EQ(url.stem().string().size(), 36u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(url), 0600u);
    auto pcm = tone(20'000, 16'000);
    ASSERT_TRUE((*clip)->write(pcm).ok());
    auto segment = (*clip)->finish();
    ASSERT_TRUE(segment.has_value());
    EXPECT_EQ(segment->durationMs, 1250u);
    EXPECT_FALSE(std::filesystem::exists(url));
    // Decoding works although the file is gone, since the segment holds its bytes in memory.
    auto decoded = testing::decodeM4A(segment->audio);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->samples.size(), pcm.size());
    EXPECT_TRUE((*clip)->write(pcm).ok());
    EXPECT_EQ((*clip)->frames(), 20'000);
}

// In the first two blocks the clip is still alive when the file is looked for, so finish and
// discard themselves must delete it. In the third only the destructor is left to do so.
TEST_F(M4AClipFileTest, EveryEndDeletesTheFile) {
    auto pcm = tone(4'000, 16'000);
    {  // finished empty: refused, deleted
        auto clip = M4AClipFile::create(temp_.root(), 16'000);
        ASSERT_TRUE(clip.ok());
        EXPECT_EQ((*clip)->finish(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists((*clip)->url()));
    }
    {  // discarded
        auto clip = M4AClipFile::create(temp_.root(), 16'000);
        ASSERT_TRUE(clip.ok());
        ASSERT_TRUE((*clip)->write(pcm).ok());
        (*clip)->discard();
        EXPECT_FALSE(std::filesystem::exists((*clip)->url()));
        EXPECT_EQ((*clip)->finish(), std::nullopt);
    }
    {  // released unfinished
        std::filesystem::path url;
        {
            auto clip = M4AClipFile::create(temp_.root(), 16'000);
            ASSERT_TRUE(clip.ok());
            ASSERT_TRUE((*clip)->write(pcm).ok());
            url = (*clip)->url();
            // Without this check, the absence tested after the scope would also hold if the file
            // had never been made.
            EXPECT_TRUE(std::filesystem::exists(url));
        }
        EXPECT_FALSE(std::filesystem::exists(url));
    }
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp_.root()))
        if (e.path().extension() == ".m4a") ++left;
    EXPECT_EQ(left, 0u);
}

TEST_F(M4AClipFileTest, ClipDirectoryIsPrivateToTheUser) {
    temp_.set_env("XDG_RUNTIME_DIR", temp_.runtime_dir().string());
    EXPECT_EQ(voiceClipDirectory(), temp_.runtime_dir() / "tavik");
    EXPECT_EQ(modeOf(temp_.runtime_dir() / "tavik"), 0700u);

    temp_.set_env("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(voiceClipDirectory(), temp_.container() / "voice-clips");
    EXPECT_EQ(modeOf(temp_.container() / "voice-clips"), 0700u);

    // A directory left wider by someone else's umask is narrowed.
    std::filesystem::create_directories(temp_.root() / "rt" / "tavik");
    // New directories take their mode from the process umask, so the wide mode is set explicitly
    // to give the same starting point everywhere.
    std::filesystem::permissions(temp_.root() / "rt" / "tavik", std::filesystem::perms(0755));
    temp_.set_env("XDG_RUNTIME_DIR", (temp_.root() / "rt").string());
    EXPECT_EQ(voiceClipDirectory(), temp_.root() / "rt" / "tavik");
    EXPECT_EQ(modeOf(temp_.root() / "rt" / "tavik"), 0700u);
}

}  // namespace
}  // namespace tavik::cloud
