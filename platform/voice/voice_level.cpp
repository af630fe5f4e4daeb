/*
 * Passes a live level between processes through one small file that is overwritten in place. The
 * writer stores value and time together, and the reader judges by that time whether the value
 * still counts, so a writer that stops needs no closing message. Both sides keep their descriptor
 * open, so the file must be overwritten and not replaced.
 */
#include "platform/voice/voice_level.h"

#include "platform/voice/voice_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace tavik::platform {

namespace {

// Shifting the bits out byte by byte fixes the order as little-endian whatever the host uses;
// getDouble is the exact inverse.
void putDouble(unsigned char* out, double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double getDouble(const unsigned char* in) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

}  // namespace

VoiceLevel::Writer::Writer() {
    auto found = VoiceFiles::containerFile(fileName);
    if (!found) return;
    const auto file = *found;
    std::error_code ec;
    std::filesystem::remove(file.parent_path() / "voice-level.json", ec);  // left by an earlier format
    // O_EXCL: a file another writer created keeps its bytes.
    int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) {
        // A zero time lies far in the past, so a reader rejects this record until the first real
        // write.
        unsigned char zeros[16] = {};
        (void)!::pwrite(created, zeros, sizeof zeros, 0);
        ::close(created);
    }
    // Opened without O_TRUNC, so a record already in the file stays readable.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
}

VoiceLevel::Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
}

void VoiceLevel::Writer::write(double level) {
    if (fd_ < 0) return;
    const double v = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    unsigned char bytes[16];
    // Both halves go out in one pwrite at offset 0, so the file stays at 16 bytes.
    putDouble(bytes, v);
    putDouble(bytes + 8, VoiceFiles::now());
    (void)!::pwrite(fd_, bytes, sizeof bytes, 0);
}

VoiceLevel::Reader::~Reader() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<double> VoiceLevel::Reader::read() {
    if (fd_ < 0) {
        auto file = VoiceFiles::containerFile(fileName);
        if (!file) return std::nullopt;
        fd_ = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        // Leaves fd_ negative, so the next poll tries again once a writer has created the file.
        if (fd_ < 0) return std::nullopt;
    }
    unsigned char bytes[16];
    const ssize_t n = ::pread(fd_, bytes, sizeof bytes, 0);
    if (n != 16) return std::nullopt;
    const double v = getDouble(bytes);
    const double t = getDouble(bytes + 8);
    const double age = VoiceFiles::now() - t;
    // An age down to -1 allows for a clock set back slightly; 0.5 itself is already too old. The
    // negated test also rejects a NaN time.
    if (!std::isfinite(v) || v < 0 || v > 1 || !(age >= -1 && age < 0.5)) return std::nullopt;
    return v;
}

}  // namespace tavik::platform
