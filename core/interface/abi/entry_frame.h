// The frame every exported entry runs in: take over the arguments, lift them in declared order,
// call the operation, lower its result or its declared error, and write the call status. The
// only failure reported as status 2 is an argument that does not lift; any other fault ends the
// process, never unwinding across the C boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/interface/abi/callback_proxy.h"
#include "core/interface/abi/conversions.h"
#include "core/interface/abi/core_items.h"

namespace tavik::core::abi {

namespace frame {

// An argument once the frame has taken it over: buffers are released, object references and
// callback handles given up, when it goes, whether or not it was lifted.
template <class T>
struct Taken {
    explicit Taken(CType<T> c) : value(c) {}
    CType<T> value;
};
template <class T>
    requires is_buffer<T>
struct Taken<T> {
    explicit Taken(CoreBuffer b) : buffer(b) {}
    OwnedBuffer buffer;
};
template <class T>
struct Taken<d::Object<T>> {
    explicit Taken(std::uint64_t handle) : object(take_handle<T>(handle)) {}
    std::shared_ptr<T> object;
};
template <class I>
struct Taken<d::Callback<I>> {
    explicit Taken(std::uint64_t handle) : proxy(make_callback_proxy<I>(handle)) {}
    std::shared_ptr<I> proxy;
};

template <class T>
bool lift(Taken<T>& taken, Value<T>& out, std::string& why) {
    if constexpr (std::is_same_v<T, bool>) return lift_bool(taken.value, out, why);
    else if constexpr (d::IsObject<T>::value) { out = std::move(taken.object); return true; }
    else if constexpr (d::IsCallback<T>::value) { out = std::move(taken.proxy); return true; }
    else if constexpr (is_buffer<T>) return lift_bytes<T>(taken.buffer.bytes(), out, why, false);
    else { out = taken.value; return true; }
}

template <class P>
bool lift_param(Taken<typename P::Type>& taken, Value<typename P::Type>& out, std::string& failure) {
    std::string why;
    if (lift<typename P::Type>(taken, out, why)) return true;
    failure = fmt::format("Failed to convert arg '{}':\n{}", P::name, why);
    return false;
}

// The value an entry returns when its call failed: 0, handle 0, the empty buffer.
template <class R>
CType<R> empty() {
    if constexpr (!std::is_void_v<R>) return CType<R>{};
}

template <class R, class V>
CType<R> lower_result(V&& v) {
    if constexpr (std::is_same_v<R, std::string>) return lower_value<R>(std::string_view(v));
    else if constexpr (d::IsOptionalObject<R>::value) return lower_value<R>(std::forward<V>(v));
    else if constexpr (is_buffer<R>) return lower_value<R>(R(std::forward<V>(v)));
    else return lower_value<R>(std::forward<V>(v));
}

inline void check_status(CallStatus* status) {
    if (!status) core_fatal("call without a status");
}

template <class Item, class Impl, class... P, class... C>
auto run(d::ParamList<P...>, CallStatus* status, Impl&& impl, C... c) -> CType<typename Item::Result::Type> {
    using R = typename Item::Result::Type;
    using E = typename Item::Error;
    check_status(status);
    std::tuple<Taken<typename P::Type>...> taken{Taken<typename P::Type>(c)...};
    std::tuple<Value<typename P::Type>...> lifted{};
    std::string failure;
    const bool ok = [&]<std::size_t... N>(std::index_sequence<N...>) {
        return (lift_param<P>(std::get<N>(taken), std::get<N>(lifted), failure) && ...);
    }(std::index_sequence_for<P...>{});
    if (!ok) {
        status->code = TAVIK_CALL_UNEXPECTED_ERROR;
        status->errorBuffer = make_buffer(std::string_view(failure));
        return empty<R>();
    }
    auto invoke = [&]() -> decltype(auto) {
        return std::apply([&](auto&... v) -> decltype(auto) { return impl(as_arg(v)...); }, lifted);
    };
    if constexpr (std::is_same_v<E, d::NoError>) {
        if constexpr (std::is_void_v<R>) invoke();
        else return lower_result<R>(invoke());
    } else {
        auto outcome = invoke();
        if (!outcome) {
            status->code = TAVIK_CALL_ERROR;
            status->errorBuffer = lower_value<E>(outcome.error());
            return empty<R>();
        }
        if constexpr (!std::is_void_v<R>) return lower_result<R>(std::move(outcome).value());
    }
}

}  // namespace frame

// The entry of a free function or constructor.
template <class Item, class Impl, class... C>
auto run_entry(CallStatus* status, Impl&& impl, C... c) {
    return frame::run<Item>(typename Item::Params{}, status, std::forward<Impl>(impl), c...);
}

// The entry of a method: the receiver is one counted reference the caller took for the call.
template <class Item, class Impl, class... C>
auto run_method(std::uint64_t receiver, CallStatus* status, Impl&& impl, C... c) {
    return []<class... P>(d::ParamList<P...>, std::uint64_t self, CallStatus* st, Impl&& fn, C... args) {
        using Receiver = d::Param<d::Object<typename Item::Self>, d::Kind::HANDLE, "self">;
        return frame::run<Item>(d::ParamList<Receiver, P...>{}, st, std::forward<Impl>(fn), self, args...);
    }(typename Item::Params{}, receiver, status, std::forward<Impl>(impl), c...);
}

}  // namespace tavik::core::abi
