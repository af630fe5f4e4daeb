// The keyboard's clip folder: settings, names, lengths of generated WAV and M4A files, listing,
// discarding, purging by age with chosen creation dates, and the pending list.
#include "platform/voice/voice_clips.h"

#include "cloud/audio/clip_directory.h"
#include "cloud/audio/m4a_clip_file.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "os/files/files.h"
#include "os/locale/calendar.h"
#include "platform/trace/trace_log.h"
#include "platform/voice/voice_files.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

// A 16-bit mono PCM WAV file of `frames` silent frames.
std::string wav(std::uint32_t rate, std::uint32_t frames) {
    // Builds the 44-byte header and then the samples. A mono 16-bit frame takes 2 bytes, so 24000
    // frames give 48000 data bytes and a RIFF size of 48036, which leaves out the first 8 bytes of
    // the file.
    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](std::uint16_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    };
    const std::uint32_t data = frames * 2;
    out += "RIFF";
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(data);
    out.append(data, '\0');
    return out;
}

// Runs each test on a temporary container with a manual clock and scripted creation dates, so that
// ages do not depend on the real file system's timestamps.
class VoiceClipsTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        temp_.set_env("XDG_RUNTIME_DIR", temp_.runtime_dir().string());
        fs::create_directories(temp_.runtime_dir());
        VoiceFiles::setClockForTesting(&main_);
        // A file without an entry in dates_ reports no creation date, which is how a test makes an
        // undated clip. The hook captures this fixture.
        VoiceClips::setCreationDateForTesting([this](const fs::path& p) -> std::optional<double> {
            auto it = dates_.find(p.filename().string());
            if (it == dates_.end()) return std::nullopt;
            return it->second;
        });
    }
    // The date hook and the clock both point into this fixture, so they are taken out before its
    // members are destroyed, and only after the queued trace lines have been written.
    void TearDown() override {
        TraceLog::waitUntilWritten();
        VoiceClips::setCreationDateForTesting(nullptr);
        VoiceFiles::setClockForTesting(nullptr);
    }
    fs::path dir() { return temp_.runtime_dir() / "tavik" / "tavik-voice"; }
    // Asking for the directory first makes sure that the folder exists before the write. The
    // default content "x" is no readable audio, so such a clip has no known length.
    void file(const std::string& name, double created, const std::string& bytes = "x") {
        ASSERT_TRUE(VoiceClips::directory());
        ASSERT_TRUE(os::files::write_atomically(dir() / name, bytes));
        dates_[name] = created;
    }
    void setting(std::string_view key, os::defaults::Value v) {
        ASSERT_TRUE(os::defaults::open_standard_domain()->set(key, std::move(v)));
    }
    std::vector<std::string> traceLines() {
        TraceLog::waitUntilWritten();
        return TraceLog::lines(TraceLog::process());
    }
    std::string pendingFile() {
        return os::files::read_file(temp_.container() / VoicePending::fileName).value_or("<none>");
    }

    os::dispatch::ManualExecutor main_;  // 1700000000 s
    std::map<std::string, double> dates_;
};

TEST_F(VoiceClipsTest, TheFolderIsAPrivateSubfolderOfTheClipDirectory) {
    auto d = VoiceClips::directory();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, dir());
    EXPECT_EQ(*d, *cloud::voiceClipDirectory() / "tavik-voice");
    struct stat st{};
    ASSERT_EQ(::stat(d->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(VoiceClipsTest, SettingsReadWithTheirDefaults) {
    EXPECT_EQ(VoiceClips::maxAge(), 86400);
    EXPECT_TRUE(VoiceClips::recordsM4A());
    struct Case {
        os::defaults::Value stored;
        double age;
    };
    // Zero and negative ages fall back to a day, and the string "120" is not converted to a
    // number; only the integer 120 takes effect.
    const Case cases[] = {{-5.0, 86400}, {std::int64_t{0}, 86400}, {std::int64_t{120}, 120}, {std::string("120"), 86400}};
    for (const auto& c : cases) {
        setting(VoiceClips::maxAgeKey, c.stored);
        EXPECT_EQ(VoiceClips::maxAge(), c.age);
    }
    // The string "false" is not a boolean, so the default of true stands until a real false is
    // stored.
    setting(VoiceClips::m4aKey, std::string("false"));
    EXPECT_TRUE(VoiceClips::recordsM4A());
    setting(VoiceClips::m4aKey, false);
    EXPECT_FALSE(VoiceClips::recordsM4A());
}

TEST_F(VoiceClipsTest, UrlPrefersM4AAndDiscardDeletesBoth) {
    file("abc.m4a", 1);
    file("abc.wav", 1);
    EXPECT_EQ(VoiceClips::url("abc"), dir() / "abc.m4a");
    EXPECT_TRUE(VoiceClips::discard("abc"));
    EXPECT_FALSE(fs::exists(dir() / "abc.m4a"));
    EXPECT_FALSE(fs::exists(dir() / "abc.wav"));
    // Counts the trace lines so that the second discard, which finds nothing to delete, can be
    // shown to log nothing.
    const auto traced = traceLines().size();
    EXPECT_FALSE(VoiceClips::discard("abc"));
    EXPECT_EQ(traceLines().size(), traced);
    EXPECT_FALSE(VoiceClips::url("abc"));

    file("only.wav", 1);
    EXPECT_EQ(VoiceClips::url("only"), dir() / "only.wav");
    EXPECT_EQ(VoiceClips::mimeType("a.m4a"), "audio/mp4");
    // The extension is matched with its case, and anything other than ".m4a" counts as WAV.
    EXPECT_EQ(VoiceClips::mimeType("a.M4A"), "audio/wav");
    EXPECT_EQ(VoiceClips::mimeType("a.wav"), "audio/wav");
}

TEST_F(VoiceClipsTest, IdsThatAreNotPlainNamesTouchNoFile) {
    ASSERT_TRUE(VoiceClips::directory());
    // This is the very file that "../outside" would reach from the clip folder if ids were joined
    // to the path unchecked. The hidden file plays the same part for ".hidden", so a refusal
    // cannot be put down to a missing file.
    ASSERT_TRUE(os::files::write_atomically(temp_.runtime_dir() / "tavik" / "outside.m4a", "x"));
    file(".hidden.m4a", 1);
    for (const char* id : {"../outside", "a/b", ".hidden", "..", ""}) {
        EXPECT_FALSE(VoiceClips::url(id)) << id;
        EXPECT_FALSE(VoiceClips::discard(id)) << id;
    }
    EXPECT_TRUE(fs::exists(temp_.runtime_dir() / "tavik" / "outside.m4a"));
    EXPECT_TRUE(fs::exists(dir() / ".hidden.m4a"));
    EXPECT_FALSE(VoiceClips::url(std::string(201, 'a')));
}

TEST_F(VoiceClipsTest, LengthsOfGeneratedAudio) {
    // 24000 frames at 16000 per second last 1.5 s, hence 1500 ms. A WAV with no frames gives no
    // length at all rather than 0.
    file("wave.wav", 1, wav(16000, 24000));
    EXPECT_EQ(VoiceClips::durationMs(dir() / "wave.wav"), 1500u);
    file("empty.wav", 1, wav(16000, 0));
    EXPECT_FALSE(VoiceClips::durationMs(dir() / "empty.wav"));
    file("note.txt", 1, "not audio");
    EXPECT_FALSE(VoiceClips::durationMs(dir() / "note.txt"));

    auto clip = cloud::M4AClipFile::create(temp_.root() / "enc", 16000).value();
    // 16000 samples at 16 kHz are exactly one second, and the length read back must be 1000 ms
    // with nothing added by the encoding.
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    ASSERT_TRUE(clip->write(tone));
    auto segment = clip->finish();
    ASSERT_TRUE(segment);
    file("tone.m4a", 1, std::string(segment->audio.begin(), segment->audio.end()));
    EXPECT_EQ(VoiceClips::durationMs(dir() / "tone.m4a"), 1000u);
}

TEST_F(VoiceClipsTest, ListIsNewestFirstAndPublishesOnlyAudio) {
    file("old.wav", 100, wav(16000, 24000));
    file("new.m4a", 300);
    file("notes.txt", 200);
    // Written without file(), so dates_ has no entry for it; list() leaves it out and returns
    // three clips, not four.
    ASSERT_TRUE(os::files::write_atomically(dir() / "undated.wav", "x"));  // no creation date
    auto clips = VoiceClips::list();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].id, "new.m4a");
    // The text file is listed like any other dated file, and its unknown length is shown as 0
    // seconds.
    EXPECT_EQ(clips[1], (VoiceClips::Clip{"notes.txt", dir() / "notes.txt", 200, 0}));
    EXPECT_EQ(clips[2].seconds, 1.5);
    EXPECT_EQ(VoiceClips::requestId(clips[0]), "new");
    EXPECT_EQ(clips[0].expiresAt(), 300 + 86400);
    // The exclusion compares whole file names: "new.m4a" drops a clip, while the bare request id
    // "new" drops none.
    EXPECT_EQ(VoiceClips::list(std::string("new.m4a")).size(), 2u);
    EXPECT_EQ(VoiceClips::list(std::string("new")).size(), 3u);

    // Publishing filters what list() returns: notes.txt goes because it is not audio, ids lose
    // their extension, and new.m4a stays although its length is unknown.
    VoiceClips::publishPending();
    EXPECT_EQ(pendingFile(), R"({"clips":[{"id":"new","recordedAt":300.0,"seconds":0.0},)"
                             R"({"id":"old","recordedAt":100.0,"seconds":1.5}]})");
    // Deletes the listed files that are not audio as well, and sparing old.wav on disk does not
    // put it in the published list.
    VoiceClips::removeAll(std::string("old.wav"));
    EXPECT_EQ(pendingFile(), R"({"clips":[]})");  // the excluded clip is left out too
    EXPECT_TRUE(fs::exists(dir() / "old.wav"));
    EXPECT_FALSE(fs::exists(dir() / "notes.txt"));
}

TEST_F(VoiceClipsTest, AnEmptyFolderPublishesAnEmptyList) {
    VoiceClips::publishPending();
    EXPECT_EQ(pendingFile(), R"({"clips":[]})");
}

TEST_F(VoiceClipsTest, PurgeCutsAtMaxAgeAndSparesKeptNames) {
    setting(VoiceClips::maxAgeKey, std::int64_t{120});
    const double now = 1000;
    file("exact.m4a", now - 120);
    // The cut is at 1000 - 120 = 880. A clip created at exactly 880 stays, and the closest double
    // below 880 is already too old.
    file("earlier.m4a", std::nextafter(now - 120, 0.0));
    file("kept.m4a", 0);
    file("kept.wav", 0);
    // Kept names carry no extension, so one entry spares both the M4A and the WAV of that id,
    // although each was created at 0.
    EXPECT_TRUE(VoiceClips::purgeExpired(now, {"kept"}));
    EXPECT_TRUE(fs::exists(dir() / "exact.m4a"));
    EXPECT_FALSE(fs::exists(dir() / "earlier.m4a"));
    EXPECT_TRUE(fs::exists(dir() / "kept.m4a"));
    EXPECT_TRUE(fs::exists(dir() / "kept.wav"));
    EXPECT_TRUE(traceLines().back().ends_with("清理过期语音片段 earlier."));
    // Nothing expired is left after the first purge, so the result is false: it tells whether
    // something was deleted.
    EXPECT_FALSE(VoiceClips::purgeExpired(now, {"kept"}));
}

TEST_F(VoiceClipsTest, BackgroundPurgeReportsOnTheMainExecutor) {
    os::dispatch::ScopedMainExecutor installed(main_);
    file("stale.wav", 0);
    std::optional<bool> result;
    // The callback arrives through the main executor, so result stays empty until run_until lets
    // main_ run its queued work. The clip was created at 0 and the clock stands at 1700000000 s,
    // far past the default age of a day.
    VoiceClips::purgeExpiredInBackground({}, [&](bool purged) { result = purged; });
    ASSERT_TRUE(main_.run_until([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(fs::exists(dir() / "stale.wav"));
}

TEST_F(VoiceClipsTest, PendingReadDropsClipsAtTheBound) {
    // Clip "a" is exactly 86400 s old at time 1000 and is dropped; "b" is half a second younger
    // and stays. The bound differs from purgeExpired, which keeps a file of exactly the maximum
    // age.
    VoicePending::write({{"a", 1000 - 86400, 1}, {"b", 1000 - 86399.5, 2}});
    EXPECT_EQ(VoicePending::read(1000), (std::vector<VoicePending::Clip>{{"b", 1000 - 86399.5, 2}}));
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / VoicePending::fileName,
                                            R"({"clips":[{"id":"a","recordedAt":5,"seconds":1,"extra":true}]})"));
    // An unknown key does not spoil an entry, whereas the missing "seconds" in the next file
    // leaves nothing to read.
    EXPECT_EQ(VoicePending::read(10).size(), 1u);
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / VoicePending::fileName,
                                            R"({"clips":[{"id":"a","recordedAt":5}]})"));
    EXPECT_TRUE(VoicePending::read(10).empty());
}

TEST_F(VoiceClipsTest, TimeLabelUsesTheLocalesPattern) {
    // 2025-05-07 15:05 UTC; "now" the same day, then the next day.
    const double at = 1746630300;
    // The date appears only once "now" falls on another day. U+202F is the narrow no-break space
    // in front of PM, so an ordinary space in the expected text would not match.
    EXPECT_EQ(VoiceClips::timeLabel(at, at + 600, "en_US", "UTC"), "3:05\u202FPM");
    EXPECT_EQ(VoiceClips::timeLabel(at, at + 86400, "en_US", "UTC"), "May 7, 3:05\u202FPM");
    EXPECT_EQ(VoiceClips::timeLabel(at, at + 600, "zh_CN", "UTC"), "15:05");
    EXPECT_EQ(VoiceClips::timeLabel(at, at + 86400, "zh_CN", "UTC"), "5月7日 15:05");
    // In the skeleton, "j" stands for the locale's preferred hour format, here 24-hour. The
    // function takes milliseconds, hence the factor of 1000.
    EXPECT_EQ(os::locale::format_skeleton(std::int64_t(at * 1000), "jmm", "zh_CN", "UTC"), "15:05");
}

}  // namespace
}  // namespace tavik::platform
