// Links by which the keyboard side opens a page of the app: "tavikkeyboard://" followed by the
// page's raw value. Parsing is strict: anything but an exact, bare link of the scheme is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavik::platform {

class AppLink {
public:
    enum Case { voiceStart, recognize, account, fullAccess, aiPermission };
    enum class Tab { home, voice, settings };

    static constexpr std::string_view scheme = "tavikkeyboard";

    constexpr AppLink(Case c) : case_(c) {}

    Case value() const { return case_; }
    std::string_view rawValue() const;
    Tab tab() const;
    // "tavikkeyboard://" + rawValue().
    std::string url() const;

    // The case with exactly this raw value (case-sensitive).
    static std::optional<AppLink> fromRawValue(std::string_view rawValue);
    // The link a URL names: scheme, host and path compared without case, one trailing "/"
    // dropped; none for a URL with a user, password, port, query or fragment, or no host.
    static std::optional<AppLink> fromUrl(std::string_view url);
    static std::span<const AppLink> allCases();

    bool operator==(const AppLink&) const = default;

private:
    Case case_;
};

}  // namespace tavik::platform

template <>
struct std::hash<tavik::platform::AppLink> {
    std::size_t operator()(const tavik::platform::AppLink& link) const noexcept {
        return std::hash<std::string_view>()(link.rawValue());
    }
};
