// The path data of the app's line icons: for each drawing name, the ordered SVG path strings it is
// stroked from (24-unit square, round caps and joins). The strings are constants of the program;
// the drawer parses them when it draws.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavik::platform {

// name -> ordered SVG path strings; built once on first use.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& iconPathTable();

// the list for one name; empty for any other name (case-sensitive, whole name)
std::span<const std::string_view> iconPaths(std::string_view name);

// Tests: how many times the table has been built in this process (0 or 1).
std::size_t iconPathTableBuildsForTesting();

}  // namespace tavik::platform
