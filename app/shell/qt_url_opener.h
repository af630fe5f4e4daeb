// Opens checked addresses with QDesktopServices (xdg-open with an argument list, never a shell).
#pragma once

#include "app/shell/url_opener.h"

namespace tavik::app {

class QtUrlOpener final : public UrlOpener {
protected:
    bool openChecked(const std::string& url) override;
};

}  // namespace tavik::app
