// The error of an encoding step: the failing status and "<step>没成（<status>）".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::cloud {

struct AudioError {
    std::int32_t code = 0;  // the failing FFmpeg status (negative), or one of the codes below
    std::string message;

    static AudioError step(std::string_view label, std::int32_t code) {
        return AudioError{code, std::string(label) + "没成（" + std::to_string(code) + "）"};
    }
    bool operator==(const AudioError&) const = default;
};

inline constexpr std::int32_t kParameterError = -50;
// FFmpeg's libraries could not be opened, or one lacks a function we call.
inline constexpr std::int32_t kLibraryError = -51;

}  // namespace tavik::cloud
