// Random (version 4) UUIDs in their 36-character text form, and a strict check of that form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::base {

using UuidBytes = std::array<std::uint8_t, 16>;

enum class UuidCase { upper, lower };

// 16 bytes from the kernel's random source with the version (4) and variant (10xx) bits set;
// nullopt only when the kernel gives no randomness.
std::optional<UuidBytes> random_uuid_bytes();

// Text form 8-4-4-4-12 of the given bytes.
std::string uuid_text(const UuidBytes& bytes, UuidCase letter_case = UuidCase::upper);

// A fresh random UUID's text; nullopt only when no randomness is available.
std::optional<std::string> random_uuid(UuidCase letter_case = UuidCase::upper);

// The bytes of a UUID written as 8-4-4-4-12 hex digits (either case, mixed allowed), nothing else:
// no braces, no "urn:uuid:", no blanks. Any version or variant is accepted.
std::optional<UuidBytes> parse_uuid(std::string_view text);
inline bool is_uuid(std::string_view text) { return parse_uuid(text).has_value(); }

}  // namespace tavik::base
