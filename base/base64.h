// Base64 (RFC 4648): the standard alphabet with padding, the URL-safe alphabet without padding,
// a strict decoder for each, and the lenient decoder that JWT payloads need.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace tavik::base {

enum class Base64Error {
    invalid_character,  // a byte outside the alphabet (or misplaced padding)
    invalid_length,     // a length that no encoder produces
    non_canonical,      // unused bits of the last character are not zero
};

std::string base64_encode(ByteSpan data);  // standard alphabet, "=" padding
std::string base64url_encode(ByteSpan data);  // "-" and "_", no padding
inline std::string base64_encode(std::string_view data) { return base64_encode(as_bytes(data)); }
inline std::string base64url_encode(std::string_view data) { return base64url_encode(as_bytes(data)); }

// Strict: standard alphabet, length a multiple of 4, padding only at the end, zero unused bits.
Result<Bytes, Base64Error> base64_decode(std::string_view text);
// Strict: URL-safe alphabet, no padding, zero unused bits.
Result<Bytes, Base64Error> base64url_decode(std::string_view text);

// Lenient, as JWT segments need: both alphabets are accepted (even mixed), every "=" is skipped
// wherever it stands, and leftover bits at the end are dropped. Any other byte (white space
// included) fails with invalid_character.
Result<Bytes, Base64Error> base64_decode_lenient(std::string_view text);

}  // namespace tavik::base
