// Integration: a WAV written from the chime samples is read back by sox with the right rate and
// length. Skipped when sox is not installed.
#include "platform/voice/voice_chime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tavik::platform {
namespace {

void putLe(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 32-bit float mono WAV (format 3) with a fact chunk, as float WAVs require.
void writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4);
    putLe(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes), 4);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    putLe(out, 18, 4);
    putLe(out, 3, 2);         // IEEE float
    putLe(out, 1, 2);         // mono
    putLe(out, rate, 4);
    putLe(out, rate * 4, 4);  // bytes per second
    putLe(out, 4, 2);         // block align
    putLe(out, 32, 2);        // bits per sample
    putLe(out, 0, 2);         // no extension
    out.write("fact", 4);
    putLe(out, 4, 4);
    putLe(out, static_cast<std::uint32_t>(samples.size()), 4);
    out.write("data", 4);
    putLe(out, dataBytes, 4);
    for (float v : samples) {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof v);
        putLe(out, bits, 4);
    }
}

std::string run(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(VoiceChimeWav, SoxReadsRateAndLength) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("tavik-chime-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (VoiceChime chime : VoiceChime::allCases) {
        const auto path = dir / (chime == VoiceChime::start ? "start.wav" : "stop.wav");
        writeFloatWav(path, chime.samples(), VoiceChime::sampleRate);
        EXPECT_EQ(run("sox --i -r '" + path.string() + "'"), "48000");
        EXPECT_EQ(run("sox --i -s '" + path.string() + "'"), "12960");
        EXPECT_EQ(run("sox --i -c '" + path.string() + "'"), "1");
        EXPECT_EQ(run("sox --i -D '" + path.string() + "'"), "0.270000");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavik::platform
