// Handles of the core's reference-counted objects as the application holds them. A handle is
// the address of a heap cell holding one std::shared_ptr to the object: one handle, one counted
// reference. Cloning makes a new cell (the count goes up by one); freeing deletes one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/interface/abi/core_buffer.h"

namespace tavik::core::abi {

// A new handle standing for one reference to `object` (which must not be null).
template <class T>
std::uint64_t handle_of(std::shared_ptr<T> object) {
    if (!object) core_fatal("no object to make a handle of");
    return reinterpret_cast<std::uintptr_t>(new std::shared_ptr<T>(std::move(object)));
}

template <class T>
const std::shared_ptr<T>& object_at(std::uint64_t handle) {
    if (handle == 0) core_fatal("handle 0 passed to the core");
    return *reinterpret_cast<std::shared_ptr<T>*>(static_cast<std::uintptr_t>(handle));
}

template <class T>
std::uint64_t clone_handle(std::uint64_t handle) { return handle_of(object_at<T>(handle)); }

// Gives up the reference a handle stands for and returns it.
template <class T>
std::shared_ptr<T> take_handle(std::uint64_t handle) {
    if (handle == 0) core_fatal("handle 0 passed to the core");
    auto* cell = reinterpret_cast<std::shared_ptr<T>*>(static_cast<std::uintptr_t>(handle));
    std::shared_ptr<T> object = std::move(*cell);
    delete cell;
    return object;
}

template <class T>
void free_handle(std::uint64_t handle) { (void)take_handle<T>(handle); }

}  // namespace tavik::core::abi
