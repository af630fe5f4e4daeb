/*
 * Stands between the typed calls of the bindings and the raw core entries: it admits a core only
 * if it matches the bindings, moves bytes in and out of core buffers, and turns boundary failures
 * into process-ending messages. Making or freeing a buffer first passes the readiness gate, whose
 * result is kept in one process-wide atomic. The buffer functions come in pairs, one returning the
 * BridgeError and an OrDie form that ends the process with it.
 */
#include "core/interface/client/bridge.h"

#include <atomic>
#include <limits>
#include <mutex>

#include "base/utf8.h"
#include "core/interface/client/callback_tables.h"

namespace tavik::bind {

namespace {

constexpr std::uint32_t kContractVersion = 30;

enum Outcome : int { Ready = 0, VersionMismatch = 1, ChecksumMismatch = 2 };

struct ChecksumCheck {
    // Points to a function-pointer member of CoreEntries, so the check runs against whichever
    // table is passed in.
    std::uint16_t (*CoreEntries::*entry)();
    std::uint16_t expected;
};

// Every item, in the order of the description (free functions, methods object by object,
// constructors, callback methods).
constexpr ChecksumCheck kChecksums[] = {
#define OBJECT(O, o)
#define TAVIK_CHECK_(id) {EntryOf<item::id>::checksum, item::id::checksum},
#define FREE(name, ...) TAVIK_CHECK_(name)
#define METHOD(O, o, name, ...) TAVIK_CHECK_(o##_##name)
#define CONSTRUCTOR(O, o, name, ...) TAVIK_CHECK_(o##_##name)
#define CALLBACK(I, i, slot, name, ...) TAVIK_CHECK_(i##_##name)
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_CHECK_
};

}  // namespace

int coreBridgeCheck(const CoreEntries& core) {
    if (core.contract_version() != kContractVersion) return VersionMismatch;
    for (const auto& check : kChecksums) {
        if ((core.*check.entry)() != check.expected) return ChecksumMismatch;
    }
    // Registered only after every comparison has passed, so a mismatched core never receives the
    // callback tables.
    registerCallbackTables(core);
    return Ready;
}

namespace {

std::once_flag g_once;
// -1 means not checked yet; it must stay outside the Outcome values, since the gate tests for a
// negative number.
std::atomic<int> g_outcome{-1};

}  // namespace

void ensureCoreBridgeReady() {
    int outcome = g_outcome.load(std::memory_order_acquire);
    if (outcome < 0) {
        // Nothing reached from coreBridgeCheck may call ensureCoreBridgeReady or the buffer
        // functions: re-entering call_once on the same flag would deadlock.
        std::call_once(g_once, [] { g_outcome.store(coreBridgeCheck(coreEntries()), std::memory_order_release); });
        outcome = g_outcome.load(std::memory_order_acquire);
    }
    if (outcome == VersionMismatch)
        bridgeFatal("TavikImeCore contract version mismatch: try cleaning and rebuilding your project");
    if (outcome == ChecksumMismatch)
        bridgeFatal("TavikImeCore API checksum mismatch: try cleaning and rebuilding your project");
}

base::Result<CoreBuffer, BridgeError> makeCoreBuffer(std::span<const std::uint8_t> bytes) {
    ensureCoreBridgeReady();
    // The entry takes an int32_t length, so 2147483648 bytes would turn negative in the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        bridgeFatal("a byte run longer than 2147483647 bytes cannot be handed to the core");
    CallStatus status{};
    const CoreBuffer buffer =
        coreEntries().buffer_from_bytes(static_cast<std::int32_t>(bytes.size()), bytes.data(), &status);
    // With NoError, takeStatus only ever fails with a BridgeError, so this std::get cannot throw.
    if (auto s = takeStatus<d::NoError>(status); !s) return base::failure(std::get<BridgeError>(s.error()));
    return buffer;
}

base::Result<void, BridgeError> freeCoreBuffer(CoreBuffer buffer) {
    ensureCoreBridgeReady();
    CallStatus status{};
    coreEntries().buffer_free(buffer, &status);
    if (auto s = takeStatus<d::NoError>(status); !s) return base::failure(std::get<BridgeError>(s.error()));
    return {};
}

CoreBuffer makeCoreBufferOrDie(std::span<const std::uint8_t> bytes) {
    auto buffer = makeCoreBuffer(bytes);
    if (!buffer) endOnBridgeError("makeCoreBuffer", buffer.error());
    return buffer.value();
}

CoreBuffer makeCoreBufferOrDie(std::string_view text) {
    return makeCoreBufferOrDie(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void freeCoreBufferOrDie(CoreBuffer buffer) {
    if (auto done = freeCoreBuffer(buffer); !done) endOnBridgeError("freeCoreBuffer", done.error());
}

std::string corePanicMessage(const CoreBuffer& buffer) {
    // Length is tested before data, so a fresh status's null, zero-length buffer gets the fixed
    // text.
    if (buffer.length == 0) return "The core library panicked";
    if (!buffer.data) return {};
    return wire::repair_whole_string(buffer.data, static_cast<std::size_t>(buffer.length));
}

void endOnBridgeError(std::string_view entry, const BridgeError& error) {
    bridgeFatal(std::string(entry) + ": " + error.description());
}

void endOnCancelledCall() { bridgeFatal("Cancellation not supported yet"); }

}  // namespace tavik::bind
