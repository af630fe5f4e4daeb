/*
 * Gives a BridgeError its readable text, turns a failed lenient read into a BridgeError, and ends
 * the process when the bridge can't go on. The first two fit together: a read failure becomes a
 * variant alternative, and visiting that variant later picks the text.
 */
#include "core/interface/client/bridge_error.h"

#include <cstdio>
#include <cstdlib>

namespace tavik::bind {

namespace {
// Joins several lambdas into one callable, so std::visit picks the lambda by the alternative's
// type. An alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... { using F::operator()...; };
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

// Each lambda must return std::string, because std::visit needs one common result type; that is
// why the literals are wrapped.
std::string BridgeError::description() const {
    return std::visit(Overload{
        [](const corePanic& c) { return c.message; },
        [](const bufferOverflow&) { return std::string("Reading the requested value would read past the end of the buffer"); },
        [](const incompleteData&) { return std::string("The buffer still has data after lifting its containing value"); },
        [](const unexpectedOptionalTag&) { return std::string("Unexpected optional tag; should be 0 or 1"); },
        [](const unexpectedEnumCase&) { return std::string("Raw enum value doesn't match any cases"); },
        [](const unexpectedNullPointer&) { return std::string("Raw pointer value was null"); },
        [](const unexpectedCallStatusCode&) { return std::string("Unexpected CallStatus code"); },
        [](const unexpectedCallError&) { return std::string("CALL_ERROR but no errorClass specified"); },
        [](const unexpectedStaleHandle&) { return std::string("The object in the handle map has been dropped already"); },
    }, value);
}

BridgeError bridgeErrorOf(wire::LenientFailure failure) {
    switch (failure) {
    case wire::LenientFailure::BufferOverflow: return BridgeError::bufferOverflow{};
    case wire::LenientFailure::IncompleteData: return BridgeError::incompleteData{};
    case wire::LenientFailure::UnexpectedOptionalTag: return BridgeError::unexpectedOptionalTag{};
    case wire::LenientFailure::UnexpectedEnumCase: return BridgeError::unexpectedEnumCase{};
    }
    // Reached only when the value equals none of the four enumerators, for example after a cast
    // from a raw number.
    return BridgeError::bufferOverflow{};
}

void bridgeFatal(std::string_view message) {
    // The precision carries the length, since a string_view need not end in a null character.
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace tavik::bind
