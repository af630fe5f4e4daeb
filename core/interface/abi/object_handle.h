// Handles of the core's reference-counted objects as the application holds them. A handle is the
// address of the object's one heap cell: the cell holds the object and counts the references the
// application holds. Cloning adds one and hands back the same value; freeing gives one up; the
// last one deletes the cell, and with it the core's hold on the object. The application can
// therefore compare handles to tell whether two wrappers hold the same object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/interface/abi/core_buffer.h"

namespace tavik::core::abi {

template <class T>
struct HandleCell {
    std::atomic<std::uint32_t> references{1};
    std::shared_ptr<T> object;
};

template <class T>
HandleCell<T>& cell_at(std::uint64_t handle) {
    if (handle == 0) core_fatal("handle 0 passed to the core");
    return *reinterpret_cast<HandleCell<T>*>(static_cast<std::uintptr_t>(handle));
}

// A new cell for `object` (which must not be null), standing for one reference.
template <class T>
std::uint64_t handle_of(std::shared_ptr<T> object) {
    if (!object) core_fatal("no object to make a handle of");
    auto* cell = new HandleCell<T>();
    cell->object = std::move(object);
    return reinterpret_cast<std::uintptr_t>(cell);
}

template <class T>
const std::shared_ptr<T>& object_at(std::uint64_t handle) {
    return cell_at<T>(handle).object;
}

// The references the application holds through this handle (for tests and diagnostics).
template <class T>
std::uint32_t reference_count(std::uint64_t handle) {
    return cell_at<T>(handle).references.load(std::memory_order_acquire);
}

template <class T>
std::uint64_t clone_handle(std::uint64_t handle) {
    auto& cell = cell_at<T>(handle);
    if (cell.references.fetch_add(1, std::memory_order_relaxed) == 0) core_fatal("clone of a released handle");
    return handle;
}

// Gives up one reference the handle stands for and returns the object, which the caller then
// holds on its own; the last reference deletes the cell.
template <class T>
std::shared_ptr<T> take_handle(std::uint64_t handle) {
    auto& cell = cell_at<T>(handle);
    std::shared_ptr<T> object = cell.object;
    const std::uint32_t before = cell.references.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) core_fatal("release of a released handle");
    if (before == 1) delete &cell;
    return object;
}

template <class T>
void free_handle(std::uint64_t handle) { (void)take_handle<T>(handle); }

}  // namespace tavik::core::abi
