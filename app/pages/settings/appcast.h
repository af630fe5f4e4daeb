// Reading an appcast: an RSS 2.0 channel whose items each carry one enclosure with the package's
// address, length, type, build, shown version and Ed25519 signature.
#pragma once

#include "app/pages/settings/package_check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

struct Appcast {
    std::vector<AppcastItem> items;  // the items with an enclosure, in document order
};

// The items of `xml`; the parser's message when it is not well-formed RSS.
struct AppcastParse {
    std::optional<Appcast> appcast;
    std::string error;
};
AppcastParse parseAppcast(std::string_view xml);

}  // namespace tavik::app
