// Level and band levels, host ticks, and the chime WAV. Expected values come from a short script
// of the stated formulas, or from a plain DFT computed here.
#include "app/dictation/audio_analysis.h"
#include "app/dictation/audio_recorder.h"
#include "app/dictation/voice_chime_player.h"
#include "os/audio/fake_audio_output.h"
#include "platform/voice/voice_chime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace tavik::app {
namespace {

// The phase comes from the index each time, not from a running sum, so rounding errors do not
// build up over the buffer.
std::vector<float> sine(double amplitude, double hz, double rate, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

TEST(AudioAnalysisTest, LevelOfSilenceQuietSineAndFullScale) {
    // Exact comparisons: the logarithm of zero power is minus infinity, so silence and an empty
    // buffer both have to come out as exactly 0.
    EXPECT_EQ(audio_analysis::level(std::vector<float>(2048, 0.0f)), 0.0f);
    EXPECT_EQ(audio_analysis::level({}), 0.0f);
    // A sine of peak 0.1 (−20 dBFS): RMS −23.0189 dB → (−23.0189 + 55) / 45.
    EXPECT_NEAR(audio_analysis::level(sine(0.1, 1000, 48000, 2048)), 0.710692, 1e-4);
    // A full-scale sine has an RMS of about −3.01 dB, and (−3.01 + 55) / 45 ≈ 1.16, which is
    // limited to 1.
    EXPECT_EQ(audio_analysis::level(sine(1.0, 1000, 48000, 2048)), 1.0f);
}

// 4·|X_k|² of the windowed first n samples, by the definition.
std::vector<double> naivePower(const std::vector<float>& x, int n) {
    // Holds n/2 bins, so the Nyquist bin is left out. Bin 0 stays 0 because the loop below starts
    // at 1, which keeps a constant offset out of the result.
    std::vector<double> out(static_cast<std::size_t>(n / 2), 0.0);
    for (int k = 1; k < n / 2; ++k) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i) {
            // A Hann window with a gain that keeps the mean power: 1 − cos has a mean square of
            // 1.5, and 0.8165² × 1.5 ≈ 1. Dividing by n, not n − 1, makes it periodic.
            const double w = 0.8165 * (1 - std::cos(2 * M_PI * i / n));
            sum += w * x[static_cast<std::size_t>(i)] * std::polar(1.0, -2 * M_PI * k * i / n);
        }
        out[static_cast<std::size_t>(k)] = 4 * std::norm(sum);
    }
    return out;
}

std::vector<float> naiveBands(const std::vector<float>& x, int n, double rate) {
    const auto power = naivePower(x, n);
    // Each row is the lower edge in Hz, the upper edge in Hz and the floor in dB. A band reads 0
    // at its floor and 1 at 32 dB above it, so the first row spans −48 to −16 dB.
    const double edges[4][3] = {{80, 300, -48}, {300, 1000, -48}, {1000, 3000, -56}, {3000, 8000, -57}};
    std::vector<float> out;
    for (const auto& e : edges) {
        // A bin is rate / n wide. At 48000 Hz and n = 2048 that is 23.4375 Hz, so 80 to 300 Hz
        // gives bins 3 to 12. At n = 256 the lower edge would round down to bin 0, hence the
        // minimum of 1. Both ends count, so neighbouring bands can share a bin.
        const int first = std::max(1, static_cast<int>(std::floor(e[0] / (rate / n))));
        const int last = std::min(n / 2 - 1, static_cast<int>(std::floor(e[1] / (rate / n))));
        double sum = 0;
        for (int k = first; k <= last; ++k) sum += power[static_cast<std::size_t>(k)];
        // Dividing by (n/2)² makes the result independent of the buffer length. The lower bound of
        // 1e-12 keeps the logarithm finite, at −120 dB.
        const double db = 10 * std::log10(std::max(sum / ((n / 2.0) * (n / 2.0)), 1e-12));
        out.push_back(last < first ? 0.0f : static_cast<float>(std::clamp((db - e[2]) / 32, 0.0, 1.0)));
    }
    return out;
}

TEST(AudioAnalysisTest, BandsEqualAPlainDft) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int n : {256, 512, 1024, 2048}) {
        auto x = sine(0.2, 440, 48000, static_cast<std::size_t>(n));
        const auto high = sine(0.05, 5000, 48000, static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += high[i] + noise(random);
        const auto power = audio_analysis::powerSpectrum(x, n);
        const auto expected = naivePower(x, n);
        ASSERT_EQ(power.size(), expected.size());
        double peak = 0;
        for (double p : expected) peak = std::max(peak, p);
        // The tolerance follows the strongest bin, since rounding errors in a transform scale with
        // the largest values and would swamp a relative check on a weak bin. Bin 0 is skipped
        // because naivePower does not compute it.
        for (std::size_t k = 1; k < power.size(); ++k) ASSERT_NEAR(power[k], expected[k], peak * 1e-9) << n << " bin " << k;
        const auto bands = audio_analysis::bands(x, 48000);
        const auto want = naiveBands(x, n, 48000);
        for (std::size_t b = 0; b < 4; ++b) EXPECT_NEAR(bands[b], want[b], 1e-5) << n << " band " << b;
    }
}

TEST(AudioAnalysisTest, BandsEdgeCases) {
    // At 4000 Hz over 256 frames the top band starts at bin 192, past the last bin 127.
    const auto loud = sine(0.5, 1500, 4000, 256);
    const auto atLowRate = audio_analysis::bands(loud, 4000);
    EXPECT_EQ(atLowRate[3], 0.0f);
    // The band below is cut short but still works: 1500 Hz falls on bin 96, inside the remaining
    // bins 64 to 127.
    EXPECT_GT(atLowRate[2], 0.0f);

    // One frame fewer than 256 and a rate of zero both give four zeros, not an empty vector, so
    // the result can be indexed either way.
    EXPECT_EQ(audio_analysis::bands(sine(0.5, 440, 48000, 255), 48000), std::vector<float>(4, 0.0f));
    EXPECT_EQ(audio_analysis::bands(sine(0.5, 440, 48000, 2048), 0), std::vector<float>(4, 0.0f));

    // 4096 frames are analysed on their first 2048; 3000 frames on their first 2048 too.
    auto head = sine(0.3, 700, 48000, 2048);
    auto longer = head;
    // The added samples are much louder than the head, so an analysis that reached into them would
    // give different bands.
    longer.resize(4096, 0.9f);
    EXPECT_EQ(audio_analysis::bands(longer, 48000), audio_analysis::bands(head, 48000));
    longer.resize(3000);
    EXPECT_EQ(audio_analysis::bands(longer, 48000), audio_analysis::bands(head, 48000));
}

// A tick is a nanosecond here. Zero, negative and NaN inputs all give 0; converting a negative or
// NaN double to an unsigned integer directly would be undefined.
TEST(AudioRecorderTicksTest, SecondsToHostTicks) {
    EXPECT_EQ(AudioRecorder::hostTicks(0), 0u);
    EXPECT_EQ(AudioRecorder::hostTicks(-0.5), 0u);
    EXPECT_EQ(AudioRecorder::hostTicks(std::nan("")), 0u);
    EXPECT_EQ(AudioRecorder::hostTicks(0.31), 310'000'000u);
    EXPECT_EQ(AudioRecorder::hostTicks(2), 2'000'000'000u);
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Only the top byte is widened first: as a plain int, a value of 128 or more shifted by 24
    // would run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::int16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

TEST(VoiceChimePlayerTest, WavLayoutAndSamples) {
    // 12960 samples are 25920 bytes of 16-bit audio. With the 44-byte header the file has 25964
    // bytes, and its RIFF size field leaves out the first 8, giving 25956.
    std::vector<float> samples(12960, 0.0f);
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    samples[2] = -2.0f;
    samples[3] = 0.5f;
    samples[4] = -0.25f;
    samples[5] = 1.5f;
    const auto wav = VoiceChimePlayer::wav(samples, 48000);
    ASSERT_EQ(wav.size(), 25964u);
    const std::vector<std::uint8_t> header = {
        'R', 'I', 'F', 'F', 0x64, 0x65, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0x40, 0x65, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin(), wav.begin() + 44), header);
    EXPECT_EQ(le32(wav, 4), 25956u);
    EXPECT_EQ(le32(wav, 40), 25920u);
    // Samples are limited to ±1 and then scaled by 32767, so −1.0 and −2.0 both give −32767 and
    // the range stays symmetric; −32768 does not occur.
    EXPECT_EQ(le16(wav, 44), 32767);
    EXPECT_EQ(le16(wav, 46), -32767);
    EXPECT_EQ(le16(wav, 48), -32767);
    EXPECT_EQ(le16(wav, 50), 16383);   // 0.5 × 32767 = 16383.5, truncated
    EXPECT_EQ(le16(wav, 52), -8191);   // −8191.75 toward zero
    EXPECT_EQ(le16(wav, 54), 32767);

    auto parsed = VoiceChimePlayer::parseWav(wav);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sampleRate, 48000);
    EXPECT_EQ(parsed->samples.size(), 12960u);
    EXPECT_EQ(parsed->samples[2], -32767);
}

TEST(VoiceChimePlayerTest, MalformedWavIsRefused) {
    const auto good = VoiceChimePlayer::wav(std::vector<float>(10, 0.1f), 48000);
    struct Row {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // Each row spoils a single byte of a valid file, so a refusal can be put down to that one
    // field. Ten samples make 20 data bytes, which is why 21 in the last row contradicts the
    // file's length.
    for (const Row& row : std::vector<Row>{{"RIFF tag", 0, 'X'},
                                          {"size field", 4, 0},
                                          {"format", 20, 3},
                                          {"channels", 22, 2},
                                          {"byte rate", 28, 1},
                                          {"bits", 34, 8},
                                          {"data size", 40, 21}}) {
        auto bad = good;
        bad[row.at] = row.value;
        EXPECT_FALSE(VoiceChimePlayer::parseWav(bad)) << row.name;
    }
    EXPECT_FALSE(VoiceChimePlayer::parseWav(std::vector<std::uint8_t>(good.begin(), good.end() - 1)));
    // 43 bytes end inside the header, so the length has to be checked before any field is read.
    EXPECT_FALSE(VoiceChimePlayer::parseWav(std::vector<std::uint8_t>(good.begin(), good.begin() + 43)));
}

TEST(VoiceChimePlayerTest, PlaysPreparedChimesUnlessSwitchedOff) {
    os::audio::FakeAudioOutput output;
    auto standard = std::make_shared<os::defaults::MemoryDefaults>();
    // Construction alone prepares both chimes. Their order matters to the rest of the test, as
    // plays(0) counts the start chime and plays(1) the stop chime.
    VoiceChimePlayer player(output, standard);
    const auto prepared = output.prepared();
    ASSERT_EQ(prepared.size(), 2u);  // start, then stop
    EXPECT_EQ(prepared[0].sampleRate, 48000);
    EXPECT_EQ(prepared[0].samples.size(), platform::VoiceChime::sampleCount);
    // The prepared samples equal the chime after a trip through the 16-bit WAV form, rounding
    // included, and not the original floats.
    EXPECT_EQ(*VoiceChimePlayer::parseWav(VoiceChimePlayer::wav(platform::VoiceChime::start.samples(), 48000)),
              prepared[0]);

    // The answer is the chime's length in seconds: 12960 samples at 48000 Hz are 0.27 s.
    EXPECT_EQ(player.play(platform::VoiceChime::start), 0.27);
    EXPECT_EQ(player.play(platform::VoiceChime::stop), 0.27);
    EXPECT_EQ(output.plays(0), 1);
    EXPECT_EQ(output.plays(1), 1);

    // Only a stored Boolean switches them off.
    ASSERT_TRUE(standard->set(VoiceChimePlayer::settingKey, std::string("false")));
    EXPECT_EQ(player.play(platform::VoiceChime::start), 0.27);
    ASSERT_TRUE(standard->set(VoiceChimePlayer::settingKey, false));
    EXPECT_EQ(player.play(platform::VoiceChime::start), 0.0);
    // Two plays of the start chime: the first one and the one with a string stored. The call that
    // answered 0 did not reach the output.
    EXPECT_EQ(output.plays(0), 2);
}

TEST(VoiceChimePlayerTest, ChimesThatCannotBePreparedAnswerZero) {
    os::audio::FakeAudioOutput output;
    output.setPrepareFailure(os::audio::AudioError{"no server"});
    // Neither the failed preparation nor the missing defaults stops the construction; the failure
    // shows only as a length of 0 from play.
    VoiceChimePlayer player(output, nullptr);
    EXPECT_EQ(player.play(platform::VoiceChime::start), 0.0);
}

}  // namespace
}  // namespace tavik::app
