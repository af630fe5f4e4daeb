// The application's call machinery of the core boundary: the once-only readiness check, the core
// buffers, the call status and what each code becomes, and the generic call of one described item
// (lower the arguments, call the entry through the core entry table, read the result).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/interface/client/bridge_error.h"
#include "core/interface/description/c_types.h"
#include "core/interface/client/core_entries.h"
#include "core/interface/client/items.h"
#include "core/interface/client/records.h"

namespace tavik::bind {

namespace d = ::tavik::description;

// The failure of a call whose operation declares the error E: that error, or the bridge's own.
template <class E>
using CallError = std::variant<E, BridgeError>;

// Runs the start-up check on the first call of the process (concurrent first callers wait for
// its one run), then ends the process unless the core matched: same contract version, same
// checksum for every item. A matching core has the four callback tables registered.
void ensureCoreBridgeReady();

// The check itself, without the once-only guard: 0 the core matches (and the callback tables are
// now registered with it), 1 its contract version differs, 2 an item's checksum differs. The
// entries are asked in order and the check stops at the first difference.
int coreBridgeCheck(const CoreEntries& core);

// A new core buffer holding a copy of `bytes` (at most 2,147,483,647 of them; more end the process).
[[nodiscard]] base::Result<CoreBuffer, BridgeError> makeCoreBuffer(std::span<const std::uint8_t> bytes);
// Hands a buffer back to the core.
[[nodiscard]] base::Result<void, BridgeError> freeCoreBuffer(CoreBuffer buffer);

// The same, ending the process on failure (the bridge cannot go on without them).
CoreBuffer makeCoreBufferOrDie(std::span<const std::uint8_t> bytes);
CoreBuffer makeCoreBufferOrDie(std::string_view text);
void freeCoreBufferOrDie(CoreBuffer buffer);

// The message of a status-2 buffer: a fixed text when it is empty, the empty text when it has a
// length but no data, else its bytes with every ill-formed sequence replaced.
std::string corePanicMessage(const CoreBuffer& buffer);

// What a status becomes. Code 1 is decoded with `decode` (or, when the operation declares no
// error, handed back as unexpectedCallError); the status's buffer is handed back on every path
// that reads it; code 3 ends the process; an unknown code leaves the buffer alone.
template <class E>
[[nodiscard]] base::Result<void, CallError<E>> takeStatus(CallStatus& status);

// ---- Values in their C form -----------------------------------------------------------------

template <class T> using CType = ::tavik::description::CType<T>;
template <class T> constexpr bool isBuffer = std::is_same_v<CType<T>, CoreBuffer>;

// How the application passes and receives each described type.
template <class T> struct AppTypes {
    using Param = std::conditional_t<std::is_scalar_v<T>, T, const T&>;
    using Result = T;
};
template <> struct AppTypes<void> {
    using Result = void;
};
template <class T> struct AppTypes<d::Object<T>> {
    using Param = const T&;
    using Result = T;
};
template <class T> struct AppTypes<std::optional<d::Object<T>>> {
    using Result = std::optional<T>;
};
template <class I> struct AppTypes<d::Callback<I>> {
    using Param = std::shared_ptr<I>;
    using Result = void;  // never returned
};
template <class T> using ParamType = typename AppTypes<T>::Param;
template <class T> using ResultType = typename AppTypes<T>::Result;

// Keeps an application callback object in its interface's handle map; the returned handle is
// the core's from then on (defined with the callback tables).
template <class I>
std::uint64_t handleMapInsert(std::shared_ptr<I> object);

// The C form of an argument; its buffer, if any, is the core's from the call on.
template <class T, class V>
CType<T> lowerArgument(const V& v) {
    if constexpr (std::is_same_v<T, bool>) return static_cast<std::int8_t>(v ? 1 : 0);
    else if constexpr (d::IsObject<T>::value) return v.cloneHandle();
    else if constexpr (d::IsCallback<T>::value) return handleMapInsert(v);
    else if constexpr (std::is_same_v<T, std::string>) return makeCoreBufferOrDie(std::string_view(v));
    else if constexpr (isBuffer<T>) {
        const T& value = v;
        return makeCoreBufferOrDie(std::span<const std::uint8_t>(encodeValue(value)));
    } else return static_cast<CType<T>>(v);
}

// An optional core object in a buffer: the tag byte, then the big-endian handle. The new wrapper
// owns the one reference that came with the handle; the buffer stays the caller's.
template <class Wrapper>
[[nodiscard]] base::Result<std::optional<Wrapper>, BridgeError> decodeOptionalObject(const CoreBuffer& buffer) {
    auto handle = decodeValue<std::optional<wire::Handle>>(buffer);
    if (!handle) return base::failure(std::move(handle).error());
    if (!handle.value() || handle.value()->value == 0) return std::optional<Wrapper>();
    return std::optional<Wrapper>(Wrapper(typename Wrapper::UnsafeFromHandle{}, handle.value()->value));
}

// Reads a returned value; a buffer is handed back whether or not it decodes.
template <class T>
[[nodiscard]] base::Result<ResultType<T>, BridgeError> liftReturn(CType<T> c) {
    if constexpr (std::is_same_v<T, bool>) {
        return c != 0;
    } else if constexpr (d::IsObject<T>::value) {
        return ResultType<T>(typename ResultType<T>::UnsafeFromHandle{}, c);
    } else if constexpr (d::IsOptionalObject<T>::value) {
        auto object = decodeOptionalObject<typename ResultType<T>::value_type>(c);
        freeCoreBufferOrDie(c);
        return object;
    } else if constexpr (isBuffer<T>) {
        auto value = decodeValue<T>(c);
        freeCoreBufferOrDie(c);
        return value;
    } else {
        return c;
    }
}

template <class Item>
using ItemResult = ResultType<typename Item::Result::Type>;
template <class Item>
using ItemOutcome = base::Result<ItemResult<Item>, CallError<typename Item::Error>>;

[[noreturn]] void endOnBridgeError(std::string_view entry, const BridgeError& error);

namespace detail {

template <class Item, class... P, class... A>
ItemOutcome<Item> invoke(d::ParamList<P...>, const std::uint64_t* receiver, const A&... args) {
    using R = typename Item::Result::Type;
    ensureCoreBridgeReady();
    const auto entry = [] {
        // A member of the core entry table, or (for an item a test declares) a function itself.
        if constexpr (std::is_member_object_pointer_v<decltype(EntryOf<Item>::entry)>) return coreEntries().*EntryOf<Item>::entry;
        else return EntryOf<Item>::entry;
    }();
    // Lowered left to right, in declaration order.
    std::tuple<CType<typename P::Type>...> lowered{lowerArgument<typename P::Type>(args)...};
    CallStatus status{};
    auto call = [&]() -> CType<R> {
        return std::apply(
            [&](auto... c) -> CType<R> {
                if constexpr (Item::family == d::Family::Method) return entry(*receiver, c..., &status);
                else return entry(c..., &status);
            },
            lowered);
    };
    if constexpr (std::is_void_v<R>) {
        call();
        if (auto s = takeStatus<typename Item::Error>(status); !s) return base::failure(std::move(s).error());
        return ItemOutcome<Item>();
    } else {
        CType<R> returned = call();
        if (auto s = takeStatus<typename Item::Error>(status); !s) return base::failure(std::move(s).error());
        auto value = liftReturn<R>(returned);
        if (!value) return base::failure(CallError<typename Item::Error>(std::move(value).error()));
        return ItemOutcome<Item>(std::move(value).value());
    }
}

// A call of an operation without a declared error ends the process on any failure.
template <class Item>
auto settle(ItemOutcome<Item>&& outcome) {
    if constexpr (std::is_same_v<typename Item::Error, d::NoError>) {
        if (!outcome) endOnBridgeError(Item::entry, std::get<BridgeError>(outcome.error()));
        if constexpr (!std::is_void_v<ItemResult<Item>>) return std::move(outcome).value();
    } else {
        return std::move(outcome);
    }
}

}  // namespace detail

// The bindings of free functions and constructors, and of methods (with a fresh reference to the
// receiver, which the core gives up when the call returns).
template <class Item, class... A>
auto callFree(std::nullptr_t, const A&... args) {
    return detail::settle<Item>(detail::invoke<Item>(typename Item::Params{}, nullptr, args...));
}

template <class Item, class Self, class... A>
auto callMethod(const Self& self, const A&... args) {
    const std::uint64_t receiver = self.cloneHandle();
    return detail::settle<Item>(detail::invoke<Item>(typename Item::Params{}, &receiver, args...));
}

// ---- takeStatus ------------------------------------------------------------------------------

[[noreturn]] void endOnCancelledCall();

template <class E>
base::Result<void, CallError<E>> takeStatus(CallStatus& status) {
    switch (status.code) {
    case TAVIK_CALL_SUCCESS:
        return {};
    case TAVIK_CALL_ERROR: {
        const CoreBuffer buffer = std::exchange(status.errorBuffer, CoreBuffer{});
        if constexpr (std::is_same_v<E, d::NoError>) {
            freeCoreBufferOrDie(buffer);
            return base::failure(CallError<E>(BridgeError(BridgeError::unexpectedCallError{})));
        } else {
            auto error = decodeValue<E>(buffer);
            freeCoreBufferOrDie(buffer);
            if (!error) return base::failure(CallError<E>(std::move(error).error()));
            return base::failure(CallError<E>(std::move(error).value()));
        }
    }
    case TAVIK_CALL_UNEXPECTED_ERROR: {
        const CoreBuffer buffer = std::exchange(status.errorBuffer, CoreBuffer{});
        std::string message = corePanicMessage(buffer);
        freeCoreBufferOrDie(buffer);
        return base::failure(CallError<E>(BridgeError(BridgeError::corePanic{std::move(message)})));
    }
    case TAVIK_CALL_CANCELLED:
        endOnCancelledCall();
    default:
        return base::failure(CallError<E>(BridgeError(BridgeError::unexpectedCallStatusCode{})));
    }
}

}  // namespace tavik::bind
