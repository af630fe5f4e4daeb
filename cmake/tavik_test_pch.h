// The headers nearly every test binary includes, precompiled once (see tavik_add_test): GoogleTest
// and GoogleMock alone cost seconds per file under the sanitizers. Third-party and standard headers
// only, so a change to our own code never rebuilds it.
#pragma once

#ifdef __cplusplus
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#endif
