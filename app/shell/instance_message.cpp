/*
 * Turns start messages into one line of text and back, and builds and checks the address a Google
 * sign-in returns on. Decoding judges only the form of a message. Whether its address is a
 * callback is decided by isGoogleCallback, against the scheme from googleCallbackScheme.
 */
#include "app/shell/instance_message.h"

namespace tavik::app {

namespace {
constexpr std::string_view kReopen = "reopen";
constexpr std::string_view kUrl = "url ";
}  // namespace

std::string encodeInstanceMessage(const InstanceMessage& message) {
    if (message.kind == InstanceMessage::Kind::reopen) return std::string(kReopen);
    return std::string(kUrl) + message.url;
}

std::optional<InstanceMessage> decodeInstanceMessage(std::string_view bytes) {
    if (bytes.size() > kInstanceMessageLimit) return std::nullopt;
    // Unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative.
    for (unsigned char c : bytes)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (bytes == kReopen) return InstanceMessage{};
    // A bare "url " is refused too, so a decoded address is never empty.
    if (bytes.substr(0, kUrl.size()) != kUrl || bytes.size() == kUrl.size()) return std::nullopt;
    return InstanceMessage{InstanceMessage::Kind::url, std::string(bytes.substr(kUrl.size()))};
}

std::string googleCallbackScheme(std::string_view id, std::string_view ending) {
    if (!ending.empty() && id.size() > ending.size() && id.substr(id.size() - ending.size()) == ending)
        id.remove_suffix(ending.size());
    std::string scheme;
    // Takes labels from the right: ".apps.example.com" gives "com.", "example.", "apps."; the
    // empty label before the leading dot is skipped.
    while (!ending.empty()) {
        const auto dot = ending.rfind('.');
        const std::string_view label = dot == std::string_view::npos ? ending : ending.substr(dot + 1);
        if (!label.empty()) scheme += std::string(label) + ".";
        if (dot == std::string_view::npos) break;
        ending = ending.substr(0, dot);
    }
    return scheme + std::string(id);
}

bool isGoogleCallback(std::string_view url, std::string_view scheme) {
    if (scheme.empty()) return false;
    const std::string prefix = std::string(scheme) + ":/oauth2redirect";
    if (url.substr(0, prefix.size()) != prefix) return false;
    // Only the end or a query may follow, so "/oauth2redirectx" is refused.
    return url.size() == prefix.size() || url[prefix.size()] == '?';
}

}  // namespace tavik::app
