// The one setting that turns segmented recognition (uploading segments while the user speaks) on.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace tavik::os::defaults { class Defaults; }

namespace tavik::platform {

// What the switch needs of the standard defaults domain: the boolean stored under a key, none
// when the key is absent or holds another type.
class BoolDefaultsReader {
public:
    virtual ~BoolDefaultsReader() = default;
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
};

// The reader over a defaults domain: the program's standard domain unless another is given.
// Without a domain (no home to keep it in) every key reads as absent.
class DefaultsBoolReader final : public BoolDefaultsReader {
public:
    DefaultsBoolReader();
    explicit DefaultsBoolReader(std::shared_ptr<os::defaults::Defaults> defaults);
    std::optional<bool> boolValue(std::string_view key) const override;

private:
    std::shared_ptr<os::defaults::Defaults> defaults_;
};

struct VoiceSegmentSwitch {
    static constexpr std::string_view key = "voiceSegmentedASR";

    // Read anew on every call; off unless a boolean true is stored.
    static bool enabled(const BoolDefaultsReader& defaults) {
        return defaults.boolValue(key).value_or(false);
    }
    // The same, from the standard domain.
    static bool enabled() { return enabled(DefaultsBoolReader()); }
};

}  // namespace tavik::platform
