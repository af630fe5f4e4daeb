/*
 * Asks about a new version and, when button 0 is chosen, hands the package file to the desktop, or
 * failing that opens its containing folder.
 */
#include "app/pages/settings/update_offer.h"

namespace tavik::app {

void installPackage(const std::filesystem::path& verifiedPackage, const std::optional<std::string>& releaseNotes,
                    LocalFileOpener& files, UrlOpener& urls) {
    // A registered installer whose openFile() fails also ends in the folder branch.
    if (files.hasPackageInstaller() && files.openFile(verifiedPackage)) return;
    files.openFolder(verifiedPackage.parent_path());
    if (releaseNotes) urls.open(*releaseNotes);
}

void offerUpdate(SystemPrompt& prompts, const std::string& version, const std::filesystem::path& verifiedPackage,
                 const std::optional<std::string>& releaseNotes, LocalFileOpener& files, UrlOpener& urls) {
    Prompt prompt;
    prompt.message = UpdateOfferTexts::title(version);
    prompt.buttons = {"安装", "以后再说"};
    prompt.escapeButton = 1;
    // The callback owns copies of path and notes; files and urls must outlive it.
    prompts.run(std::move(prompt), false,
                [&files, &urls, verifiedPackage, releaseNotes](PromptResult answer) {
                    if (answer.is(0)) installPackage(verifiedPackage, releaseNotes, files, urls);
                });
}

}  // namespace tavik::app
