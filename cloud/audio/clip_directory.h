// Where dictation audio is written while it is recorded: a directory only this user can enter,
// never a shared temporary directory.
#pragma once

#include <filesystem>
#include <optional>

namespace tavik::cloud {

// "$XDG_RUNTIME_DIR/tavik" when $XDG_RUNTIME_DIR is an absolute path to a directory, else
// "<group container>/voice-clips"; created 0700 (an existing one is narrowed to 0700 when it is
// ours). None when neither can be had.
std::optional<std::filesystem::path> voiceClipDirectory();

}  // namespace tavik::cloud
