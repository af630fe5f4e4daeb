// Handles of the core's reference-counted objects as the application holds them. A handle names a
// cell of the process's handle table by its slot and the cell's generation: the cell holds the
// object and counts the references the application holds. Cloning adds one and hands back the
// same value; freeing gives one up; the last one empties the cell, and with it the core's hold on
// the object. The application can therefore compare handles to tell whether two wrappers hold the
// same object.
//
// Cells are never given back to the allocator, and an emptied cell is reused only under a new
// generation, so a stale handle (a clone or free after the last free) is always recognised and
// ends the process instead of reaching freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "core/interface/abi/core_buffer.h"

namespace tavik::core::abi {

namespace handles {

// A new cell holding `object` (which may be null only through empty_handle) with one reference.
std::uint64_t make(std::shared_ptr<void> object, const std::type_info& type);
// Each of these ends the process with the core's fatal message when `handle` is 0, was never
// made, names an emptied cell, or names an object of another type.
void clone(std::uint64_t handle, const std::type_info& type);
std::shared_ptr<void> take(std::uint64_t handle, const std::type_info& type);
std::shared_ptr<void> object(std::uint64_t handle, const std::type_info& type);
std::uint32_t references(std::uint64_t handle, const std::type_info& type);

}  // namespace handles

// A new cell for `object` (which must not be null), standing for one reference.
template <class T>
std::uint64_t handle_of(std::shared_ptr<T> object) {
    if (!object) core_fatal("no object to make a handle of");
    return handles::make(std::move(object), typeid(T));
}

// A handle that stands for no object (an engine argument the composers read no directories from).
template <class T>
std::uint64_t empty_handle() {
    return handles::make(nullptr, typeid(T));
}

template <class T>
std::shared_ptr<T> object_at(std::uint64_t handle) {
    return std::static_pointer_cast<T>(handles::object(handle, typeid(T)));
}

// The references the application holds through this handle (for tests and diagnostics).
template <class T>
std::uint32_t reference_count(std::uint64_t handle) {
    return handles::references(handle, typeid(T));
}

template <class T>
std::uint64_t clone_handle(std::uint64_t handle) {
    handles::clone(handle, typeid(T));
    return handle;
}

// Gives up one reference the handle stands for and returns the object, which the caller then
// holds on its own; the last reference empties the cell.
template <class T>
std::shared_ptr<T> take_handle(std::uint64_t handle) {
    return std::static_pointer_cast<T>(handles::take(handle, typeid(T)));
}

template <class T>
void free_handle(std::uint64_t handle) { (void)take_handle<T>(handle); }

}  // namespace tavik::core::abi
