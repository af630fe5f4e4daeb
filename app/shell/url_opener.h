// Opens addresses in the user's browser. Only https addresses are opened: they come from the
// service or from configuration, and nothing else should start a program. QtUrlOpener hands them
// to QDesktopServices (never a shell); app/testing's FakeUrlOpener records them.
#pragma once

#include <string>
#include <string_view>

namespace tavik::app {

// An absolute https address with a host and nothing that would break a command line or a header.
bool isOpenableUrl(std::string_view url);

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address is refused or the desktop could not open it.
    bool open(std::string_view url) { return isOpenableUrl(url) && openChecked(std::string(url)); }

protected:
    virtual bool openChecked(const std::string& url) = 0;
};

}  // namespace tavik::app
