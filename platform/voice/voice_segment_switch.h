// The one setting that turns segmented recognition (uploading segments while the user speaks) on.
#pragma once

#include <optional>
#include <string_view>

namespace tavik::platform {

// What the switch needs of the standard defaults domain: the boolean stored under a key, none
// when the key is absent or holds another type. The app adapts its defaults store to this.
class BoolDefaultsReader {
public:
    virtual ~BoolDefaultsReader() = default;
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
};

struct VoiceSegmentSwitch {
    static constexpr std::string_view key = "voiceSegmentedASR";

    // Read anew on every call; off unless a boolean true is stored.
    static bool enabled(const BoolDefaultsReader& defaults) {
        return defaults.boolValue(key).value_or(false);
    }
};

}  // namespace tavik::platform
