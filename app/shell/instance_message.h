// What a second start of TavikKey hands the first one, and which addresses it may hand over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

struct InstanceMessage {
    enum class Kind { reopen, url };
    Kind kind = Kind::reopen;
    std::string url;
    bool operator==(const InstanceMessage&) const = default;
};

inline constexpr std::size_t kInstanceMessageLimit = 8 * 1024;
// The running instance's answer to a message it read.
inline constexpr std::string_view kInstanceAck = "ok";

// "reopen" or "url " + the address; one line.
std::string encodeInstanceMessage(const InstanceMessage& message);
// None for anything else: too long, not UTF-8-safe printable, a control character, an unknown verb.
std::optional<InstanceMessage> decodeInstanceMessage(std::string_view bytes);

// The scheme our Google sign-in returns on: the client id's ending, labels reversed, before the
// id ("x.apps.googleusercontent.com" → "com.googleusercontent.apps.x").
std::string googleCallbackScheme(std::string_view googleClientId, std::string_view clientIdEnding);
// `url` is "<scheme>:/oauth2redirect" with an optional query.
bool isGoogleCallback(std::string_view url, std::string_view scheme);

}  // namespace tavik::app
