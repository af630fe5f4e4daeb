// The group container: the directory the app and its helpers share.
#pragma once

#include <filesystem>
#include <optional>

namespace tavik::os::container {

// $TAVIK_GROUP_CONTAINER when set and not empty; set but empty means "no container" (nullopt).
// Otherwise $XDG_DATA_HOME/tavik/group.app.tavik, $XDG_DATA_HOME defaulting to ~/.local/share
// (a relative $XDG_DATA_HOME is ignored, as the XDG rules say). Created 0700 when missing;
// nullopt when it cannot be created or no home is known.
std::optional<std::filesystem::path> group_container();

}  // namespace tavik::os::container
