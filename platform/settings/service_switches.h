// The runtime switches the cloud service sets for every process of the group, kept in the
// shared suite: host return and the shadow decoder (which the user's own switch can only turn off).
#pragma once

#include <optional>
#include <string_view>

namespace tavik::platform {

class HostReturnSwitch {
public:
    static constexpr std::string_view key = "cloud.hostReturn";
    static bool enabled();
    // Stores the service's value; none removes the key, so readers fall back to true.
    static void record(std::optional<bool> value);
};

class ShadowDecoderSwitch {
public:
    static constexpr std::string_view localKey = "settings.shadowDecoder";
    static constexpr std::string_view remoteKey = "cloud.shadowDecoder";
    static bool local();
    static bool remote();
    // Off when the user's switch holds the Boolean false; otherwise the service's switch.
    static bool enabled();
    static void record(std::optional<bool> value);
};

}  // namespace tavik::platform
