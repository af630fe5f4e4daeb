// The segment switch's reader over os/defaults.
#include "platform/voice/voice_segment_switch.h"

#include "os/defaults/defaults.h"

namespace tavik::platform {

DefaultsBoolReader::DefaultsBoolReader() : defaults_(os::defaults::open_standard_domain()) {}

DefaultsBoolReader::DefaultsBoolReader(std::shared_ptr<os::defaults::Defaults> defaults)
    : defaults_(std::move(defaults)) {}

// A null domain, whether opened here or passed in, answers none for each key, so
// VoiceSegmentSwitch reads it as off.
std::optional<bool> DefaultsBoolReader::boolValue(std::string_view key) const {
    if (!defaults_) return std::nullopt;
    return defaults_->boolean(key);
}

}  // namespace tavik::platform
