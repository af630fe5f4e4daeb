// BridgeError: the application side's error of the bridge itself (a call that could not be made
// or whose answer could not be read), as opposed to the operation's own error.
#pragma once

#include "base/wire/error.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavik::bind {

struct BridgeError {
    struct corePanic {
        std::string message;
        bool operator==(const corePanic&) const = default;
    };
#define TAVIK_BRIDGE_CASE(name) \
    struct name {               \
        bool operator==(const name&) const = default; \
    };
    TAVIK_BRIDGE_CASE(bufferOverflow)
    TAVIK_BRIDGE_CASE(incompleteData)
    TAVIK_BRIDGE_CASE(unexpectedOptionalTag)
    TAVIK_BRIDGE_CASE(unexpectedEnumCase)
    TAVIK_BRIDGE_CASE(unexpectedNullPointer)
    TAVIK_BRIDGE_CASE(unexpectedCallStatusCode)
    TAVIK_BRIDGE_CASE(unexpectedCallError)
    TAVIK_BRIDGE_CASE(unexpectedStaleHandle)
#undef TAVIK_BRIDGE_CASE

    using Variant = std::variant<corePanic, bufferOverflow, incompleteData, unexpectedOptionalTag,
                                 unexpectedEnumCase, unexpectedNullPointer, unexpectedCallStatusCode,
                                 unexpectedCallError, unexpectedStaleHandle>;

    BridgeError() = default;
    template <class K>
        requires std::is_constructible_v<Variant, K>
    BridgeError(K k) : value(std::move(k)) {}

    template <class K> bool is() const { return std::holds_alternative<K>(value); }
    template <class K> const K* get_if() const { return std::get_if<K>(&value); }

    // The localized description; corePanic's is its message.
    std::string description() const;

    bool operator==(const BridgeError&) const = default;

    Variant value;
};

// The bridge error of a failed lenient read.
BridgeError bridgeErrorOf(wire::LenientFailure failure);

// Ends the process after one line on stderr: a broken invariant of the bridge.
[[noreturn]] void bridgeFatal(std::string_view message);

}  // namespace tavik::bind
