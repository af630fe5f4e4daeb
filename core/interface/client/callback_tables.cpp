/*
 * Lets the core call application objects through C function tables, one table per callback
 * interface. A call arrives at a SlotEntry with a handle, finds the object in that interface's
 * handle map, lifts the arguments, runs the application method and writes an answer or a failure
 * into the pointers the core passed. The macro passes over the interface description generate both
 * the method lookup and the table slots, so their signatures and order must agree with it.
 * Arguments belong to the entry once it is called, so each path out of it has to give buffers and
 * object references back.
 */
#include "core/interface/client/callback_tables.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/interface/client/bridge.h"
#include "core/interface/client/objects.h"

namespace tavik::bind {

namespace {

template <class I> constexpr std::string_view interfaceName;
template <> constexpr std::string_view interfaceName<HttpTransport> = "HttpTransport";
template <> constexpr std::string_view interfaceName<SessionStore> = "SessionStore";
template <> constexpr std::string_view interfaceName<TranscriptListener> = "TranscriptListener";
template <> constexpr std::string_view interfaceName<VoiceSegmentListener> = "VoiceSegmentListener";

// A missing handle is only reported here, as there is nothing left to drop; cloneEntry has no
// status to answer through and ends the process instead.
template <class I>
void releaseEntry(std::uint64_t handle) {
    auto removed = handleMap<I>().remove(handle);
    if (!removed) {
        std::printf("%.*s: handle %llu is missing in the release entry\n", static_cast<int>(interfaceName<I>.size()),
                    interfaceName<I>.data(), static_cast<unsigned long long>(handle));
        std::fflush(stdout);
    }
    // The object goes here, after the map's lock was released.
}

// The copy needs its own release: if handle 1 is cloned while the next free number is 5, handles 1
// and 5 both keep the object alive.
template <class I>
std::uint64_t cloneEntry(std::uint64_t handle) {
    auto copy = handleMap<I>().clone(handle);
    if (!copy) bridgeFatal(std::string(interfaceName<I>) + ": handle " + std::to_string(handle) + " is missing in the clone entry");
    return copy.value();
}

// The application method of each callback item.
template <class Item> struct AppMethod;
#define OBJECT(...)
#define FREE(...)
#define METHOD(...)
#define CONSTRUCTOR(...)
// Maps each callback item to the member function named by app. decltype(auto) passes the method's
// exact return type on, void included, which dispatch relies on.
#define CALLBACK(I, i, slot, name, app, ...)                                     \
    template <> struct AppMethod<item::i##_##name> {                             \
        template <class O, class... A>                                           \
        static decltype(auto) call(O& object, A&&... args) {                     \
            return object.app(std::forward<A>(args)...);                         \
        }                                                                        \
    };
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

// An argument of a callback as the application object receives it.
template <class T> struct ArgOf { using type = T; };
template <class T> struct ArgOf<d::Object<T>> { using type = std::shared_ptr<T>; };

// Reads one argument; a buffer is handed back whether or not it reads.
template <class T>
base::Result<typename ArgOf<T>::type, BridgeError> liftArgument(CType<T> c) {
    if constexpr (std::is_same_v<T, bool>) {
        return c != 0;
    } else if constexpr (isBuffer<T>) {
        // Decoding has to come before the free, because c's bytes are gone afterwards; a failed
        // read is returned only once the buffer is back.
        auto value = decodeValue<T>(c);
        freeCoreBufferOrDie(c);
        return value;
    } else {
        return c;
    }
}

// Gives back an argument that will not be lifted because the target object was not found. Plain
// numbers and bools own nothing and need no step.
template <class T>
void releaseUnread(CType<T> c) {
    if constexpr (isBuffer<T>) freeCoreBufferOrDie(c);
    else if constexpr (d::IsObject<T>::value) {
        using W = typename ArgOf<T>::type::element_type;
        W unread(typename W::UnsafeFromHandle{}, c);  // gives the core's reference back
    }
}

// Here errorBuffer carries plain text, unlike a declared error, which is sent encoded. The answer
// pointer stays unwritten.
void answerFailure(CallStatus* status, std::int8_t code, std::string_view text) {
    status->code = code;
    status->errorBuffer = makeCoreBufferOrDie(text);
}

// A string goes out as its raw bytes, while other buffer types pass through encodeValue. Changing
// a branch changes the format the core has to read.
template <class T, class V>
void writeAnswer(CType<T>* answer, V&& value) {
    if constexpr (std::is_same_v<T, bool>) *answer = value ? 1 : 0;
    else if constexpr (std::is_same_v<T, std::string>) *answer = makeCoreBufferOrDie(std::string_view(value));
    else if constexpr (isBuffer<T>) {
        const T& v = value;
        *answer = makeCoreBufferOrDie(std::span<const std::uint8_t>(encodeValue(v)));
    } else *answer = value;
}

// Extracts the function pointer type from a pointer to a table member, so that SlotEntry can take
// its parameter list from the C table itself.
template <class M> struct MemberType;
template <class C, class M> struct MemberType<M C::*> { using type = M; };

template <class Item, class Fn> struct SlotEntry;
template <class Item, class... A>
struct SlotEntry<Item, void (*)(std::uint64_t, A...)> {
    static void call(std::uint64_t handle, A... a) { dispatch(handle, std::forward_as_tuple(a...), typename Item::Params{}); }

    template <class... P>
    static void dispatch(std::uint64_t handle, std::tuple<A&...> args, d::ParamList<P...>) {
        using I = typename Item::Interface;
        using R = typename Item::Result::Type;
        // The slot's arguments are the n parameters, then the answer pointer, then the status.
        // With two parameters, index 2 is the answer and index 3 the status; a method without a
        // result has the answer position too, but leaves it alone.
        constexpr std::size_t n = sizeof...(P);
        auto* answer = std::get<n>(args);
        CallStatus* status = std::get<n + 1>(args);

        // This takes a strong reference, so the object outlives the call even if another thread
        // releases the handle meanwhile.
        auto object = handleMap<I>().get(handle);
        if (!object) {
            [&]<std::size_t... K>(std::index_sequence<K...>) {
                (releaseUnread<typename P::Type>(std::get<K>(args)), ...);
            }(std::index_sequence_for<P...>{});
            return answerFailure(status, TAVIK_CALL_UNEXPECTED_ERROR, object.error().description());
        }

        // Every argument is read (and its buffer handed back) even after one failed.
        std::tuple<base::Result<typename ArgOf<typename P::Type>::type, BridgeError>...> lifted{
            [&]<std::size_t... K>(std::index_sequence<K...>) {
                // The braces make the pack expand from left to right, so arguments are lifted in
                // parameter order.
                return std::tuple<base::Result<typename ArgOf<typename P::Type>::type, BridgeError>...>{
                    liftOne<typename P::Type>(std::get<K>(args))...};
            }(std::index_sequence_for<P...>{})};
        std::optional<BridgeError> failure;
        // Keeps the first failure only: if the second and third arguments both fail, the core is
        // told about the second.
        std::apply([&](auto&... r) { ((r.ok() || failure ? void() : void(failure = r.error())), ...); }, lifted);
        // Object arguments already lifted are dropped with the tuple on this return, which
        // releases their core references.
        if (failure) return answerFailure(status, TAVIK_CALL_UNEXPECTED_ERROR, failure->description());

        auto& target = *object.value();
        auto invoke = [&]() -> decltype(auto) {
            // The values are moved out, so lifted must not be read after this call.
            return std::apply([&](auto&... r) -> decltype(auto) { return AppMethod<Item>::call(target, std::move(r.value())...); },
                              lifted);
        };
        // A method without a declared error returns its value directly, not a Result. On success
        // nothing here writes the status, so the code the caller put there stands.
        if constexpr (std::is_same_v<typename Item::Error, d::NoError>) {
            if constexpr (std::is_void_v<R>) invoke();
            else writeAnswer<R>(answer, invoke());
        } else {
            auto outcome = invoke();
            if (!outcome) {
                const auto& error = outcome.error();
                // Goes by position in CallbackFailure: index 0 is the declared error, index 1 is
                // OtherFailure. Reordering that variant would break both accesses.
                if (const auto* declared = std::get_if<0>(&error)) {
                    status->code = TAVIK_CALL_ERROR;
                    status->errorBuffer = makeCoreBufferOrDie(std::span<const std::uint8_t>(encodeValue(*declared)));
                    return;
                }
                return answerFailure(status, TAVIK_CALL_UNEXPECTED_ERROR, std::get<1>(error).description);
            }
            if constexpr (!std::is_void_v<R>) writeAnswer<R>(answer, std::move(outcome).value());
        }
    }

    // Since the wrapper owns the reference, an application that keeps the shared_ptr can use the
    // object after the callback has returned; the last owner releases it.
    template <class T>
    static base::Result<typename ArgOf<T>::type, BridgeError> liftOne(CType<T> c) {
        if constexpr (d::IsObject<T>::value) {
            // The core's reference passes to the wrapper without a clone.
            using W = typename ArgOf<T>::type::element_type;
            return std::make_shared<W>(typename W::UnsafeFromHandle{}, c);
        } else {
            return liftArgument<T>(c);
        }
    }
};

// remove_cv_t is needed because a const table_slot would not match MemberType's specialization.
template <class Item>
using SlotEntryOf = SlotEntry<Item, typename MemberType<std::remove_cv_t<decltype(Item::table_slot)>>::type>;

}  // namespace

#define OBJECT(...)
#define FREE(...)
#define METHOD(...)
#define CONSTRUCTOR(...)
// Emits a designated initializer for the items of the interface that TAVIK_IFACE_ names at that
// moment. C++ wants designators in declaration order, so the description must list callbacks in
// the order of the table's members.
#define CALLBACK(I, i, s, name, ...) TAVIK_WHEN(TAVIK_SAME(I, TAVIK_IFACE_), .name = &SlotEntryOf<item::i##_##name>::call,)

const TavikHttpTransportTable& httpTransportTable() {
#define TAVIK_IFACE_ HttpTransport
    // Being static, the table keeps its address until the process ends, so the core can go on
    // using the pointer it was given.
    static const TavikHttpTransportTable table = {
        .release = &releaseEntry<HttpTransport>,
        .clone = &cloneEntry<HttpTransport>,
#include "core/interface/description/interface.def"
    };
#undef TAVIK_IFACE_
    return table;
}

const TavikSessionStoreTable& sessionStoreTable() {
#define TAVIK_IFACE_ SessionStore
    static const TavikSessionStoreTable table = {
        .release = &releaseEntry<SessionStore>,
        .clone = &cloneEntry<SessionStore>,
#include "core/interface/description/interface.def"
    };
#undef TAVIK_IFACE_
    return table;
}

const TavikTranscriptListenerTable& transcriptListenerTable() {
#define TAVIK_IFACE_ TranscriptListener
    static const TavikTranscriptListenerTable table = {
        .release = &releaseEntry<TranscriptListener>,
        .clone = &cloneEntry<TranscriptListener>,
#include "core/interface/description/interface.def"
    };
#undef TAVIK_IFACE_
    return table;
}

const TavikVoiceSegmentListenerTable& voiceSegmentListenerTable() {
#define TAVIK_IFACE_ VoiceSegmentListener
    static const TavikVoiceSegmentListenerTable table = {
        .release = &releaseEntry<VoiceSegmentListener>,
        .clone = &cloneEntry<VoiceSegmentListener>,
#include "core/interface/description/interface.def"
    };
#undef TAVIK_IFACE_
    return table;
}
#include "core/interface/description/undef_forms.inc"

// Each slot sits at the position the description gives it.
#define OBJECT(...)
#define FREE(...)
#define METHOD(...)
#define CONSTRUCTOR(...)
// Checks the layout at compile time: with 8-byte function pointers, slot 2 must lie at offset 16.
// A mismatch would make the core call the wrong method.
#define CALLBACK(I, i, s, name, ...) \
    static_assert(offsetof(Tavik##I##Table, name) == (s) * sizeof(void (*)()), "slot of " #I "::" #name);
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

// Uses the entries passed in rather than coreEntries(), so the caller decides which core receives
// the tables.
void registerCallbackTables(const CoreEntries& core) {
    core.init_httptransport(&httpTransportTable());
    core.init_sessionstore(&sessionStoreTable());
    core.init_transcriptlistener(&transcriptListenerTable());
    core.init_voicesegmentlistener(&voiceSegmentListenerTable());
}

}  // namespace tavik::bind
