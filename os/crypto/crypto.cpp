// SHA-256 through EVP and random bytes through RAND_bytes.
#include "os/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tavik::os::crypto {

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int size = 0;
    // The size check makes sure the whole array was filled, so a caller never gets a digest with
    // leftover zero bytes.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        // SHA-256 is built into every libcrypto; failing here means the library is broken.
        std::fputs("fatal: SHA-256 unavailable\n", stderr);
        std::abort();
    }
    return digest;
}

std::string lower_hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half goes first: 0xA5 gives index 10, 'a', then index 5, '5', so "a5".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes its length as an int, so larger requests are filled in pieces of at
        // most INT_MAX. A count of 0 skips the loop and gives an empty vector, not nullopt.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        // A failure part way drops the bytes already drawn.
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) return std::nullopt;
        done += chunk;
    }
    return out;
}

}  // namespace tavik::os::crypto
