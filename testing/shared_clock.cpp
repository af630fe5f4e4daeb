// Shared clock in a MAP_SHARED | MAP_ANONYMOUS page.
#include "testing/shared_clock.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace tavik::testing {

// Keeps virtual time as two atomics in one shared page: monotonic time, and an offset added to it
// to give wall time. Advancing the first therefore moves both clocks, while setting wall time
// rewrites only the offset.
SharedClock::SharedClock(int64_t wall_start_ms) {
    void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::perror("SharedClock: mmap");
        std::abort();
    }
    shared_ = new (page) Shared{};
    shared_->monotonic.store(0);
    shared_->wall_offset.store(wall_start_ms);
}

SharedClock::~SharedClock() {
    shared_->~Shared();
    ::munmap(shared_, sizeof(Shared));
}

int64_t SharedClock::wall_ms() { return shared_->monotonic.load() + shared_->wall_offset.load(); }

int64_t SharedClock::monotonic_ms() { return shared_->monotonic.load(); }

void SharedClock::advance(int64_t ms) {
    if (ms > 0) shared_->monotonic.fetch_add(ms);
}

// Stores a difference, which may be negative: at monotonic 1000, wall time 42 stores -958, and
// wall_ms() then adds up to 42.
void SharedClock::set_wall_ms(int64_t wall_ms) { shared_->wall_offset.store(wall_ms - shared_->monotonic.load()); }

bool SharedClock::wait_until(int64_t monotonic_ms, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (shared_->monotonic.load() < monotonic_ms) {
        // Checked only after the clock, so a target already reached returns true even with a zero
        // deadline.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace tavik::testing
