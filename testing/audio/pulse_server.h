// A PulseAudio of the test's own: a user-mode daemon with no hardware, started from a generated
// script in a private runtime directory and stopped by its process id. It offers the null sinks
// "spk" (the default output) and "micfeed", both with rewinds off (with rewinds a monitor loses
// audio), and the remap source "vmic" over micfeed's monitor (the default input), so whatever is
// played into micfeed is what the microphone hears. While the object lives, PULSE_SERVER points
// clients (this process's and the tools it runs) at it; its end waits until this process's own
// connections to the daemon have closed, so that the next server starts with none left over.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::testing {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // False when the daemon could not be started; error() says why.
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& directory() const { return dir_; }

    // Runs a program with this server's environment; its exit status, or none when it did not
    // end before the deadline (it is killed then).
    std::optional<int> run(const std::vector<std::string>& argv,
                           std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    void setEnv(const std::string& name, const std::string& value);

    std::filesystem::path dir_;
    int pid_ = -1;
    std::string error_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Mono samples read from a 16-bit PCM WAV file, as floats (s / 32768).
struct WavSamples {
    int sampleRate = 0;
    std::vector<float> samples;
};
std::optional<WavSamples> readWav(const std::filesystem::path& file);

// Pearson correlation of two equally long stretches.
double correlation(const std::vector<float>& a, std::size_t aStart, const std::vector<float>& b, std::size_t bStart,
                   std::size_t length);

}  // namespace tavik::testing
