// This build's version (the project's) and build number (the commit count), from a source the
// build writes (cmake/build_version.cmake).
#pragma once

namespace tavik::app {

const char* buildVersion();
const char* buildNumber();

}  // namespace tavik::app
