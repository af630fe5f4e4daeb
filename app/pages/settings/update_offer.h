// Offering a verified package: the user chooses "安装" and the desktop's package installer gets the
// file (it asks for the password itself). We never run the package, a package manager or sudo;
// without an installer for .deb files the folder and the release notes are opened instead.
#pragma once

#include "app/shell/system_prompt.h"
#include "app/shell/url_opener.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavik::app {

// Hands local files and folders to the desktop (Qt: QDesktopServices on a file URL).
class LocalFileOpener {
public:
    virtual ~LocalFileOpener() = default;
    // Whether some application is registered for .deb packages.
    virtual bool hasPackageInstaller() = 0;
    virtual bool openFile(const std::filesystem::path& file) = 0;
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

struct UpdateOfferTexts {
    static std::string title(const std::string& version) { return "有新版本 " + version; }
    static constexpr const char* upToDate = "已经是最新版本。";
    static constexpr const char* failedPrefix = "检查更新没成：";
};

// Hands a verified package to the installer, else opens its folder and the release notes.
void installPackage(const std::filesystem::path& verifiedPackage, const std::optional<std::string>& releaseNotes,
                    LocalFileOpener& files, UrlOpener& urls);

// Asks the user; "安装" hands over `verifiedPackage` (and nothing else).
void offerUpdate(SystemPrompt& prompts, const std::string& version, const std::filesystem::path& verifiedPackage,
                 const std::optional<std::string>& releaseNotes, LocalFileOpener& files, UrlOpener& urls);

}  // namespace tavik::app
