// The headers most library files include, precompiled once per flavour of flags (see
// tavik_library_pch): parsing them was about half the compile time of a typical library file.
// Standard and third-party headers only, so a change to our own code never rebuilds it. fmt stays
// out: its targets define FMT_SHARED, which would make the header invalid for the others.
#pragma once

#ifdef __cplusplus
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#endif
