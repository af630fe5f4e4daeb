// The process's handle table. A handle is generation << 32 | slot; a cell's state is
// generation << 32 | references. Generations start at 1, so no handle is 0. The last release
// moves the cell to the next generation before the cell goes back to the free list; a cell whose
// generation would wrap is retired for good, so no stale handle can ever name a live cell.
#include "core/interface/abi/object_handle.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace tavik::core::abi::handles {

namespace {

struct Cell {
    std::atomic<std::uint64_t> state{std::uint64_t{1} << 32};
    // Written only while the cell has no references (under the table's mutex or by the thread
    // that gave up the last one); read only through a counted reference.
    std::shared_ptr<void> object;
    const std::type_info* type = nullptr;
};

constexpr std::uint32_t kChunkBits = 10;
constexpr std::uint32_t kChunkCells = 1u << kChunkBits;
constexpr std::uint32_t kMaxChunks = 1u << 16;  // 64 Mi cells

struct Table {
    // Chunks are added under the mutex and never moved or freed: a lookup needs no lock.
    std::array<std::atomic<Cell*>, kMaxChunks> chunks{};
    std::mutex mutex;
    std::vector<std::uint32_t> free_slots;
    std::uint32_t next_slot = 0;
};

// Never destroyed: detached threads may free handles while the process exits.
Table& table() {
    static Table* t = new Table();
    return *t;
}

std::uint32_t generation_of(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
std::uint32_t count_of(std::uint64_t word) { return static_cast<std::uint32_t>(word); }

Cell& cell_at(std::uint64_t handle) {
    if (handle == 0) core_fatal("handle 0 passed to the core");
    const std::uint32_t slot = static_cast<std::uint32_t>(handle);
    Cell* chunk = slot >> kChunkBits < kMaxChunks
                      ? table().chunks[slot >> kChunkBits].load(std::memory_order_acquire)
                      : nullptr;
    if (!chunk || generation_of(handle) == 0) core_fatal("unknown handle passed to the core");
    return chunk[slot & (kChunkCells - 1)];
}

// The state of the cell `handle` names, which must be live and hold a `type`.
std::uint64_t live_state(const Cell& cell, std::uint64_t handle, const std::type_info& type, const char* released) {
    const std::uint64_t state = cell.state.load(std::memory_order_acquire);
    if (generation_of(state) != generation_of(handle) || count_of(state) == 0) core_fatal(released);
    if (*cell.type != type) core_fatal("handle of another kind of object passed to the core");
    return state;
}

}  // namespace

std::uint64_t make(std::shared_ptr<void> object, const std::type_info& type) {
    Table& t = table();
    std::uint32_t slot = 0;
    Cell* cell = nullptr;
    {
        std::lock_guard lock(t.mutex);
        if (!t.free_slots.empty()) {
            slot = t.free_slots.back();
            t.free_slots.pop_back();
        } else {
            if (t.next_slot == kMaxChunks * kChunkCells) core_fatal("too many handles");
            slot = t.next_slot++;
            if ((slot & (kChunkCells - 1)) == 0)
                t.chunks[slot >> kChunkBits].store(new Cell[kChunkCells], std::memory_order_release);
        }
        cell = &t.chunks[slot >> kChunkBits].load(std::memory_order_relaxed)[slot & (kChunkCells - 1)];
    }
    cell->object = std::move(object);
    cell->type = &type;
    const std::uint32_t generation = generation_of(cell->state.load(std::memory_order_relaxed));
    cell->state.store(std::uint64_t{generation} << 32 | 1, std::memory_order_release);
    return std::uint64_t{generation} << 32 | slot;
}

void clone(std::uint64_t handle, const std::type_info& type) {
    Cell& cell = cell_at(handle);
    std::uint64_t state = live_state(cell, handle, type, "clone of a released handle");
    for (;;) {
        if (count_of(state) == UINT32_MAX) core_fatal("too many references to one handle");
        if (cell.state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
        if (generation_of(state) != generation_of(handle) || count_of(state) == 0)
            core_fatal("clone of a released handle");
    }
}

std::shared_ptr<void> take(std::uint64_t handle, const std::type_info& type) {
    Cell& cell = cell_at(handle);
    std::uint64_t state = live_state(cell, handle, type, "release of a released handle");
    // The caller's reference keeps the object in the cell until it is given up.
    std::shared_ptr<void> object = cell.object;
    for (;;) {
        const bool last = count_of(state) == 1;
        const std::uint32_t next_generation = generation_of(state) + 1;
        const std::uint64_t next = last ? std::uint64_t{next_generation} << 32 : state - 1;
        if (cell.state.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            if (last) {
                // Only this thread reaches the emptied cell until it is on the free list.
                cell.object.reset();
                cell.type = nullptr;
                if (next_generation != 0) {
                    Table& t = table();
                    std::lock_guard lock(t.mutex);
                    t.free_slots.push_back(static_cast<std::uint32_t>(handle));
                }
            }
            return object;
        }
        if (generation_of(state) != generation_of(handle) || count_of(state) == 0)
            core_fatal("release of a released handle");
    }
}

std::shared_ptr<void> object(std::uint64_t handle, const std::type_info& type) {
    Cell& cell = cell_at(handle);
    (void)live_state(cell, handle, type, "use of a released handle");
    return cell.object;
}

std::uint32_t references(std::uint64_t handle, const std::type_info& type) {
    Cell& cell = cell_at(handle);
    return count_of(live_state(cell, handle, type, "use of a released handle"));
}

}  // namespace tavik::core::abi::handles
