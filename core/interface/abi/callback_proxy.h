// The core's side of the callback interfaces: the tables the application registered, and the
// proxies that stand for the application's objects. A proxy turns each call of the core's C++
// interface into a call through the registered table, and releases its handle when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/interface/abi/conversions.h"
#include "core/interface/abi/core_items.h"

namespace tavik::core::abi {

template <class I> struct TableOf;
#define TAVIK_TABLE_OF_(I)                                             \
    template <> struct TableOf<I> {                                   \
        using type = ::Tavik##I##Table;                               \
        static constexpr std::string_view name = #I;                  \
        static std::atomic<const type*> registered;                   \
    };
TAVIK_TABLE_OF_(HttpTransport)
TAVIK_TABLE_OF_(SessionStore)
TAVIK_TABLE_OF_(TranscriptListener)
TAVIK_TABLE_OF_(VoiceSegmentListener)
#undef TAVIK_TABLE_OF_

// The registered table of an interface; the process ends when none was registered.
template <class I>
const typename TableOf<I>::type& table_of() {
    const auto* table = TableOf<I>::registered.load(std::memory_order_acquire);
    if (!table) core_fatal(std::string(TableOf<I>::name) + " callback table pointer was never set");
    return *table;
}

// One handle of an application object; released through the table, once, when this goes.
template <class I>
class CallbackHandle {
public:
    explicit CallbackHandle(std::uint64_t handle) : handle_(handle) { (void)table_of<I>(); }
    CallbackHandle(const CallbackHandle&) = delete;
    CallbackHandle& operator=(const CallbackHandle&) = delete;
    ~CallbackHandle() { table_of<I>().release(handle_); }
    std::uint64_t get() const { return handle_; }

private:
    std::uint64_t handle_;
};

namespace detail {

[[noreturn]] void callback_failure(std::string_view reason);
std::string status_text(const CallStatus& status);

template <class T>
struct Answer {
    using type = CType<T>;
};
template <>
struct Answer<void> {
    using type = std::uint8_t;  // present and never written
};

// Reads a slot's answer (a buffer answer has been taken into `held`); `why` names the failure.
template <class T>
bool lift_answer(CType<T>& answer, const std::optional<OwnedBuffer>& held, Value<T>& out, std::string& why) {
    if constexpr (std::is_same_v<T, bool>) {
        return lift_bool(answer, out, why);
    } else if constexpr (is_buffer<T>) {
        return lift_bytes<T>(held->bytes(), out, why, true);
    } else {
        out = answer;
        return true;
    }
}

}  // namespace detail

// One call of a callback method through its interface's table. For a method without a declared
// error the answer is returned and any failure ends the process; for the transport's sends, a
// Result whose error is the application's TransportError, or Failed carrying what went wrong.
template <class Item, class... A>
auto call_slot(std::uint64_t handle, A&&... args) {
    using I = typename Item::Interface;
    using R = typename Item::Result::Type;
    using E = typename Item::Error;
    constexpr bool declares_error = !std::is_same_v<E, d::NoError>;
    const auto& table = table_of<I>();

    CallStatus status{};
    typename detail::Answer<R>::type answer{};
    auto call = [&]<class... P>(d::ParamList<P...>) {
        (table.*Item::table_slot)(handle, lower_value<typename P::Type>(std::forward<A>(args))..., &answer, &status);
    };
    call(typename Item::Params{});
    // A buffer answer is the core's to release, whatever the status says.
    std::optional<OwnedBuffer> held;
    if constexpr (is_buffer<R>) held.emplace(std::exchange(answer, CoreBuffer{}));

    if constexpr (!declares_error) {
        if (status.code == TAVIK_CALL_ERROR) detail::callback_failure("Callback interface method returned unexpected error");
        if (status.code != TAVIK_CALL_SUCCESS) {
            detail::callback_failure("Callback interface failure: " + detail::status_text(status));
        }
        if constexpr (!std::is_void_v<R>) {
            Value<R> value{};
            std::string why;
            if (!detail::lift_answer<R>(answer, held, value, why)) detail::callback_failure("Callback interface failure: " + why);
            return value;
        }
    } else {
        static_assert(std::is_same_v<E, TransportError>, "only the transport's sends declare an error");
        using Out = base::Result<Value<R>, TransportError>;
        auto failed = [](std::string message) -> Out {
            return base::failure(TransportError{TransportError::Failed{std::move(message)}});
        };
        if (status.code == TAVIK_CALL_ERROR) {
            OwnedBuffer owned(std::exchange(status.errorBuffer, CoreBuffer{}));
            auto error = decode_value<TransportError>(owned.bytes());
            if (!error) return failed("the transport's error could not be read: " + error.error().message);
            return Out(base::failure(std::move(error).value()));
        }
        if (status.code != TAVIK_CALL_SUCCESS) return failed(detail::status_text(status));
        if constexpr (std::is_void_v<R>) {
            return Out();
        } else {
            Value<R> value{};
            std::string why;
            if (!detail::lift_answer<R>(answer, held, value, why)) return failed(std::move(why));
            return Out(std::move(value));
        }
    }
}

// The proxy that stands for the application object behind `handle` (the core owns the handle).
template <class I>
std::shared_ptr<I> make_callback_proxy(std::uint64_t handle);

template <> std::shared_ptr<HttpTransport> make_callback_proxy<HttpTransport>(std::uint64_t handle);
template <> std::shared_ptr<SessionStore> make_callback_proxy<SessionStore>(std::uint64_t handle);
template <> std::shared_ptr<TranscriptListener> make_callback_proxy<TranscriptListener>(std::uint64_t handle);
template <> std::shared_ptr<VoiceSegmentListener> make_callback_proxy<VoiceSegmentListener>(std::uint64_t handle);

}  // namespace tavik::core::abi
