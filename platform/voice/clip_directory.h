// Where dictation audio is written while it is recorded: a directory only this user can enter,
// never a shared temporary directory.
#pragma once

#include <filesystem>
#include <optional>

namespace tavik::platform {

// "$XDG_RUNTIME_DIR/tavik" when $XDG_RUNTIME_DIR is an absolute path to a directory, else
// "<group container>/voice-clips"; created 0700 (an existing one is narrowed to 0700 when it is
// ours). None when neither can be had.
std::optional<std::filesystem::path> voiceClipDirectory();

// Creates `dir` 0700, or accepts an existing real directory of this user, narrowing its mode.
bool privateDirectory(const std::filesystem::path& dir);

}  // namespace tavik::platform
