/*
 * Maps a fixed set of app pages to link text and back. Each case has one raw value, from which the
 * URL is built, and parsing reduces a URL to a raw value and looks it up among the same cases, so
 * both directions share one table of names. The target tab is chosen separately from the case.
 */
#include "platform/links/app_link.h"

#include "base/uri.h"

#include <array>

namespace tavik::platform {
namespace {

// Kept by hand beside the enum: a case left out here could be built into a URL but not parsed
// back.
constexpr std::array<AppLink, 5> cases = {AppLink::voiceStart, AppLink::recognize, AppLink::account,
                                          AppLink::fullAccess, AppLink::aiPermission};

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::string_view AppLink::rawValue() const {
    switch (case_) {
        case voiceStart: return "voice/start";
        case recognize: return "recognize";
        case account: return "account";
        case fullAccess: return "full-access";
        case aiPermission: return "ai-permission";
    }
    return "";
}

AppLink::Tab AppLink::tab() const {
    switch (case_) {
        case voiceStart: return Tab::voice;
        case recognize: return Tab::home;
        case account: return Tab::settings;
        case fullAccess: return Tab::home;
        case aiPermission: return Tab::settings;
    }
    return Tab::home;
}

std::string AppLink::url() const { return std::string(scheme) + "://" + std::string(rawValue()); }

std::optional<AppLink> AppLink::fromRawValue(std::string_view rawValue) {
    for (auto link : cases) {
        if (link.rawValue() == rawValue) return link;
    }
    return std::nullopt;
}

std::optional<AppLink> AppLink::fromUrl(std::string_view url) {
    auto parts = base::split_uri(url);
    if (!parts || lower(parts->scheme) != scheme) return std::nullopt;
    if (parts->query || parts->fragment || parts->user || parts->password || parts->port) return std::nullopt;
    if (!parts->host || parts->host->empty()) return std::nullopt;
    std::string path = parts->path;
    // Only one slash goes, so "account//" becomes "account/" and matches no case.
    if (!path.empty() && path.back() == '/') path.pop_back();
    // The raw value is spread over two URL parts: host "voice" and path "/start" join to
    // "voice/start".
    return fromRawValue(lower(*parts->host + path));
}

std::span<const AppLink> AppLink::allCases() { return cases; }

}  // namespace tavik::platform
