// The service switches over the settings suite.
#include "platform/settings/service_switches.h"

#include "platform/settings/tavik_settings.h"

namespace tavik::platform {

namespace {

// Shared writer for both service switches. An absent value removes the key instead of storing
// false, which lets readers tell "not set" from "off". Without a suite nothing is recorded.
void recordSwitch(std::string_view key, std::optional<bool> value) {
    auto suite = TavikSettings::store();
    if (!suite) return;
    if (value) (void)suite->set(key, *value);
    else (void)suite->remove(key);
}

}  // namespace

bool HostReturnSwitch::enabled() { return TavikSettings::booleanRule(key); }
void HostReturnSwitch::record(std::optional<bool> value) { recordSwitch(key, value); }

bool ShadowDecoderSwitch::local() { return TavikSettings::booleanRule(localKey); }
bool ShadowDecoderSwitch::remote() { return TavikSettings::booleanRule(remoteKey); }

bool ShadowDecoderSwitch::enabled() {
    auto suite = TavikSettings::store();
    if (!suite) return true;
    // An absent user setting is not equal to false, so it falls through to the service's value.
    if (suite->boolean(localKey) == false) return false;
    return remote();
}

// Writes the service's key alone; the user's own switch stays untouched.
void ShadowDecoderSwitch::record(std::optional<bool> value) { recordSwitch(remoteKey, value); }

}  // namespace tavik::platform
