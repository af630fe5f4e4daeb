// SHA-256 and secure random bytes (OpenSSL's libcrypto underneath).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::os::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes of `data`.
Sha256Digest sha256(std::string_view data);

// Lowercase hexadecimal of `bytes`, two digits per byte, no separators.
std::string lower_hex(const std::uint8_t* bytes, std::size_t count);

// `count` bytes from the cryptographic random generator; nullopt when it cannot be seeded.
std::optional<std::vector<std::uint8_t>> random_bytes(std::size_t count);

}  // namespace tavik::os::crypto
