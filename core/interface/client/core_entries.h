// The core's C entries as the application reaches them: one table of function pointers, filled
// with the linked core's entries. Every application-side call goes through it, so that tests can
// put another core in front of the application (a different contract version or checksum, a
// failing buffer entry) before the first call.
#pragma once

#include <cstdint>

#include "core/interface/abi/tavik_core.h"
#include "core/interface/client/items.h"

namespace tavik::bind {

struct CoreEntries {
    decltype(&::tavik_contract_version) contract_version = &::tavik_contract_version;
    decltype(&::tavik_core_buffer_from_bytes) buffer_from_bytes = &::tavik_core_buffer_from_bytes;
    decltype(&::tavik_core_buffer_free) buffer_free = &::tavik_core_buffer_free;
    decltype(&::tavik_init_callback_vtable_httptransport) init_httptransport = &::tavik_init_callback_vtable_httptransport;
    decltype(&::tavik_init_callback_vtable_sessionstore) init_sessionstore = &::tavik_init_callback_vtable_sessionstore;
    decltype(&::tavik_init_callback_vtable_transcriptlistener) init_transcriptlistener =
        &::tavik_init_callback_vtable_transcriptlistener;
    decltype(&::tavik_init_callback_vtable_voicesegmentlistener) init_voicesegmentlistener =
        &::tavik_init_callback_vtable_voicesegmentlistener;

#define TAVIK_ENTRY_(e) decltype(&::tavik_##e) e = &::tavik_##e;
#define OBJECT(O, o) TAVIK_ENTRY_(clone_##o) TAVIK_ENTRY_(free_##o)
#define FREE(name, ...) TAVIK_ENTRY_(name) TAVIK_ENTRY_(checksum_##name)
#define METHOD(O, o, name, ...) TAVIK_ENTRY_(o##_##name) TAVIK_ENTRY_(checksum_##o##_##name)
#define CONSTRUCTOR(O, o, name, ...) TAVIK_ENTRY_(o##_##name) TAVIK_ENTRY_(checksum_##o##_##name)
#define CALLBACK(I, i, slot, name, ...) TAVIK_ENTRY_(checksum_##i##_##name)
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_ENTRY_
};

// The table every call uses. Replace entries only before the first core call of the process.
CoreEntries& coreEntries();

// The entry of an item, and its checksum entry, as members of the table.
template <class Item> struct EntryOf;
#define OBJECT(O, o)
#define TAVIK_ENTRY_OF_(id)                                              \
    template <> struct EntryOf<item::id> {                              \
        static constexpr auto entry = &CoreEntries::id;                 \
        static constexpr auto checksum = &CoreEntries::checksum_##id;   \
    };
#define FREE(name, ...) TAVIK_ENTRY_OF_(name)
#define METHOD(O, o, name, ...) TAVIK_ENTRY_OF_(o##_##name)
#define CONSTRUCTOR(O, o, name, ...) TAVIK_ENTRY_OF_(o##_##name)
#define CALLBACK(I, i, slot, name, ...)                                     \
    template <> struct EntryOf<item::i##_##name> {                         \
        static constexpr auto checksum = &CoreEntries::checksum_##i##_##name; \
    };
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_ENTRY_OF_

// The clone and free entries of a core object's wrapper type.
template <class Object> struct ObjectEntries;
#define OBJECT(O, o)                                                   \
    template <> struct ObjectEntries<O> {                              \
        static constexpr auto clone = &CoreEntries::clone_##o;         \
        static constexpr auto release = &CoreEntries::free_##o;        \
        static constexpr const char* name = #O;                        \
    };
#define FREE(...)
#define METHOD(...)
#define CONSTRUCTOR(...)
#define CALLBACK(...)
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

}  // namespace tavik::bind
