// A throw-away certificate authority for loopback TLS tests: a self-signed P-256 certificate for
// 127.0.0.1 (and "localhost") with its key, written as PEM files into a directory.
#pragma once

#include <filesystem>
#include <optional>

namespace tavik::testing {

struct TlsMaterial {
    std::filesystem::path certificate;  // also the trust anchor to hand to the client
    std::filesystem::path privateKey;

    static std::optional<TlsMaterial> create(const std::filesystem::path& directory);
};

}  // namespace tavik::testing
