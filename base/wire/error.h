// The ways a wire read or write can fail. The core side reports a text (the texts are part of the
// boundary contract); the application side reports one of a few kinds, which the bindings turn
// into their bridge error.
#pragma once

#include <string>

namespace tavik::wire {

// A failed strict read or a refused write, with its text.
struct WireError {
    std::string message;
    bool operator==(const WireError&) const = default;
};

// Why a lenient read failed.
enum class LenientFailure {
    BufferOverflow,         // fewer bytes remain than the next value needs (also: a negative count)
    IncompleteData,         // bytes remain after the whole value
    UnexpectedOptionalTag,  // an option tag byte other than 0 or 1
    UnexpectedEnumCase,     // a case tag outside 1..N
};

}  // namespace tavik::wire
