// The desktop's side of handing over local files: QDesktopServices on a file URL, and xdg-mime
// (run with an argument list, never a shell) to learn whether a .deb installer is registered.
#pragma once

#include "app/pages/settings/update_offer.h"

namespace tavik::app {

class QtLocalFileOpener final : public LocalFileOpener {
public:
    bool hasPackageInstaller() override;
    bool openFile(const std::filesystem::path& file) override;
    bool openFolder(const std::filesystem::path& folder) override;
};

// Starts the region settings panel when one is installed; false otherwise.
bool startRegionSettings();

}  // namespace tavik::app
