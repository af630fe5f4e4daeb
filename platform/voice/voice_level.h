// The live microphone level passed between processes through "voice-level.bin" in the group
// container: 16 bytes, the level (0...1) and the time of writing (seconds since 1970), both
// little-endian binary64, overwritten in place on a kept descriptor. A reader accepts a value
// no older than half a second.
#pragma once

#include <optional>
#include <string_view>

namespace tavik::platform {

struct VoiceLevel {
    static constexpr std::string_view fileName = "voice-level.bin";
    static constexpr double interval = 0.04;  // seconds between updates and polls

    class Writer {
    public:
        // Creates the file (16 zero bytes) when missing and opens it; without a container the
        // writer has no descriptor and its writes do nothing.
        Writer();
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Stores the level (clamped to 0...1, NaN as 0) and now.
        void write(double level);
        bool isOpen() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

    class Reader {
    public:
        Reader() = default;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The level when it is fresh; the file is opened on first success and kept.
        std::optional<double> read();

    private:
        int fd_ = -1;
    };
};

}  // namespace tavik::platform
