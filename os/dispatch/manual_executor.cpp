// Virtual-time executor for tests.
#include "os/dispatch/manual_executor.h"

#include <algorithm>

namespace tavik::os::dispatch {

// Keeps a queue of immediate work, a list of delayed work and a virtual clock, now_, that moves
// only when the caller advances it. post() and post_after() just store; advance() and
// advance_to_next() draw entries through take_next_due(), which sets the clock, and call
// run_pending() after each one. Work runs with mutex_ released, so it may post, cancel or read the
// time.
ManualExecutor::ManualExecutor(int64_t wall_start_ms) : wall_offset_(wall_start_ms) {}

void ManualExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        immediate_.push_back(std::move(work));
    }
    posted_.notify_all();
}

Cancellable ManualExecutor::post_after(int64_t delay_ms, std::function<void()> work) {
    Cancellable handle = Cancellable::create();
    std::lock_guard lock(mutex_);
    int64_t delay = std::max<int64_t>(delay_ms, 0);
    // Saturates instead of overflowing: at now_ 5, a delay of INT64_MAX gives a due time of
    // INT64_MAX.
    int64_t due = now_ > INT64_MAX - delay ? INT64_MAX : now_ + delay;
    delayed_.push_back(Delayed{due, next_sequence_++, std::move(work), handle});
    return handle;
}

int64_t ManualExecutor::wall_ms() {
    std::lock_guard lock(mutex_);
    return now_ + wall_offset_;
}

int64_t ManualExecutor::monotonic_ms() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualExecutor::set_wall_ms(int64_t wall_ms) {
    std::lock_guard lock(mutex_);
    // Due times are monotonic and stay put: at now_ 500, setting 2000 stores an offset of 1500.
    wall_offset_ = wall_ms - now_;
}

size_t ManualExecutor::run_pending() {
    size_t count = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (immediate_.empty()) return count;
            work = std::move(immediate_.front());
            immediate_.pop_front();
        }
        work();
        ++count;
    }
}

std::optional<ManualExecutor::Delayed> ManualExecutor::take_next_due(int64_t limit) {
    std::lock_guard lock(mutex_);
    // Cancelled entries go first, or one could be picked and move the clock to its due time.
    std::erase_if(delayed_, [](const Delayed& d) { return d.handle.is_cancelled(); });
    auto it = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (it == delayed_.end() || it->due > limit) return std::nullopt;
    Delayed next = std::move(*it);
    delayed_.erase(it);
    // Another thread may post an entry while advance() is finishing, leaving it due before now_;
    // max keeps the clock from going back.
    now_ = std::max(now_, next.due);
    return next;
}

void ManualExecutor::advance(int64_t ms) {
    // Posted work runs at the old time, so timers it starts count from there and can fall due
    // within this step.
    run_pending();
    int64_t target;
    {
        std::lock_guard lock(mutex_);
        int64_t step = std::max<int64_t>(ms, 0);
        target = now_ > INT64_MAX - step ? INT64_MAX : now_ + step;
    }
    // From 0, advance(100) runs work due at 30; if that schedules 50 more, the new entry runs at
    // 80 in the same call.
    while (auto next = take_next_due(target)) {
        if (!next->handle.is_cancelled()) next->work();
        run_pending();
    }
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, target);
    }
    run_pending();
}

bool ManualExecutor::advance_to_next() {
    run_pending();
    auto next = take_next_due(INT64_MAX);
    if (!next) return false;
    if (!next->handle.is_cancelled()) next->work();
    run_pending();
    return true;
}

size_t ManualExecutor::pending_count() const {
    std::lock_guard lock(mutex_);
    return immediate_.size();
}

size_t ManualExecutor::delayed_count() const {
    std::lock_guard lock(mutex_);
    return std::count_if(delayed_.begin(), delayed_.end(), [](const Delayed& d) { return !d.handle.is_cancelled(); });
}

std::optional<int64_t> ManualExecutor::next_due_ms() const {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> best;
    for (const auto& d : delayed_) {
        if (!d.handle.is_cancelled() && (!best || d.due < *best)) best = d.due;
    }
    return best;
}

bool ManualExecutor::run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        run_pending();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Only a post ends this wait early; a condition made true without one is noticed at the
        // deadline.
        if (!posted_.wait_until(lock, until, [this] { return !immediate_.empty(); })) {
            lock.unlock();
            run_pending();
            return done();
        }
    }
}

}  // namespace tavik::os::dispatch
