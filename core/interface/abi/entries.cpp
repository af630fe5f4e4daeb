// The exported C entries, expanded from the interface description: per item its entry (running
// in the entry frame) and its checksum entry; per object its clone and free entries; and the
// contract version.
#include "core/interface/abi/entry_frame.h"
#include "core/interface/abi/exported.h"

using namespace tavik::core;
using tavik::core::abi::run_entry;
using tavik::core::abi::run_method;

extern "C" {

TAVIK_EXPORT uint32_t tavik_contract_version(void) { return TAVIK_CONTRACT_VERSION; }

// The C type follows from the kind alone; the core type `t` is dropped here, because the frame
// reads it from the item.
#define RET(k, t) TAVIK_CT_##k
#define NOTHING void
// Keeps a parameter as one parenthesised triple, so that the list helpers can take it apart into a
// C declaration or a bare argument name.
#define P(n, k, t) (n, k, t)
// Clone and free bypass the entry frame: there is nothing to lift or lower, so they refuse a null
// status before touching the handle and otherwise leave the status alone.
#define OBJECT(O, o)                                                                    \
    TAVIK_EXPORT uint64_t tavik_clone_##o(uint64_t handle, CallStatus* status) {      \
        abi::frame::check_status(status);                                               \
        return abi::clone_handle<O>(handle);                                            \
    }                                                                                   \
    TAVIK_EXPORT void tavik_free_##o(uint64_t handle, CallStatus* status) {           \
        abi::frame::check_status(status);                                               \
        abi::free_handle<O>(handle);                                                    \
    }
// No comma is written after TAVIK_C_PARAMS(...) or before TAVIK_ARG_NAMES(...); the helpers must
// bring their own, which lets an item without parameters expand cleanly. The operation is wrapped
// in a generic lambda because an overloaded or template function could not be passed by name. R is
// only the C return type; the declared error E is not used here, as the frame takes it from the
// item.
#define FREE(name, app, R, E, PARAMS)                                                                     \
    TAVIK_EXPORT R tavik_##name(TAVIK_C_PARAMS(TAVIK_ID PARAMS) CallStatus* tavik_status) {            \
        return run_entry<item::name>(                                                                     \
            tavik_status, [](auto&&... a) -> decltype(auto) { return abi::name(std::forward<decltype(a)>(a)...); } \
            TAVIK_ARG_NAMES(TAVIK_ID PARAMS));                                                            \
    }                                                                                                     \
    TAVIK_EXPORT uint16_t tavik_checksum_##name(void) { return item::name::checksum; }
// run_method puts the receiver in front of the declared parameters, so it arrives in the lambda as
// `self`. The choice has to be `if constexpr` in a generic lambda: the branch not taken may not
// compile, as with a composer method that wants an ImeEngine&. The adapted branch moves `self` on,
// so an adapter taking it by value may hold the last reference; the plain branch leaves it in the
// frame for the whole call. The tavik_ prefix keeps the handle and status apart from the item's
// own parameter names.
#define METHOD(O, o, name, app, R, E, PARAMS)                                                             \
    TAVIK_EXPORT R tavik_##o##_##name(uint64_t tavik_handle, TAVIK_C_PARAMS(TAVIK_ID PARAMS) CallStatus* tavik_status) { \
        return run_method<item::o##_##name>(                                                              \
            tavik_handle, tavik_status,                                                                   \
            [](auto&& self, auto&&... a) -> decltype(auto) {                                              \
                if constexpr (abi::adapted_method<item::o##_##name>)                                      \
                    return abi::method(item::o##_##name{}, std::move(self), std::forward<decltype(a)>(a)...); \
                else                                                                                      \
                    return self->name(std::forward<decltype(a)>(a)...);                                  \
            }                                                                                             \
            TAVIK_ARG_NAMES(TAVIK_ID PARAMS));                                                            \
    }                                                                                                     \
    TAVIK_EXPORT uint16_t tavik_checksum_##o##_##name(void) { return item::o##_##name::checksum; }
// Runs as a free function, with no receiver, and calls abi::o_name. The result is always an object
// handle, so a failed call returns handle 0 and the reason is in the status.
#define CONSTRUCTOR(O, o, name, app, E, PARAMS)                                                           \
    TAVIK_EXPORT uint64_t tavik_##o##_##name(TAVIK_C_PARAMS(TAVIK_ID PARAMS) CallStatus* tavik_status) { \
        return run_entry<item::o##_##name>(                                                               \
            tavik_status,                                                                                 \
            [](auto&&... a) -> decltype(auto) { return abi::o##_##name(std::forward<decltype(a)>(a)...); } \
            TAVIK_ARG_NAMES(TAVIK_ID PARAMS));                                                            \
    }                                                                                                     \
    TAVIK_EXPORT uint16_t tavik_checksum_##o##_##name(void) { return item::o##_##name::checksum; }
// The core calls these methods itself through the registered table, in call_slot, so they export a
// checksum and no entry to call.
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) \
    TAVIK_EXPORT uint16_t tavik_checksum_##i##_##name(void) { return item::i##_##name::checksum; }
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

}  // extern "C"
