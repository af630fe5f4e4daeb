// Plain main loop on a condition variable.
#include "os/dispatch/run_loop.h"

#include <algorithm>

namespace tavik::os::dispatch {
namespace {
// Serves posted work and a heap of timers on the thread that calls run(). The comparison is
// reversed because the standard heap functions keep the greatest element in front, which here must
// be the earliest timer. Posting and quitting change state under mutex_, then wake the loop, which
// runs work unlocked.
bool later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.sequence > b.sequence; }
}  // namespace

void RunLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        immediate_.push_back(std::move(work));
    }
    wake_.notify_all();
}

Cancellable RunLoop::post_after(int64_t delay_ms, std::function<void()> work) {
    Cancellable handle = Cancellable::create();
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(delay_ms, 0));
    {
        std::lock_guard lock(mutex_);
        delayed_.push_back(Delayed{due, next_sequence_++, std::move(work), handle});
        std::push_heap(delayed_.begin(), delayed_.end(), later<Delayed, Delayed>);
    }
    wake_.notify_all();
    return handle;
}

void RunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void RunLoop::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        auto now = std::chrono::steady_clock::now();
        std::function<void()> work;
        // Posted work first, as the manual executor does; then due timers in time order.
        if (!immediate_.empty()) {
            work = std::move(immediate_.front());
            immediate_.pop_front();
        } else if (!delayed_.empty() && delayed_.front().due <= now) {
            std::pop_heap(delayed_.begin(), delayed_.end(), later<Delayed, Delayed>);
            Delayed due = std::move(delayed_.back());
            delayed_.pop_back();
            // A cancelled entry stays in the heap until it is due, then is dropped here.
            if (due.handle.is_cancelled()) continue;
            work = std::move(due.work);
        } else if (!delayed_.empty()) {
            // A post, a new timer or quit() also ends this wait, so the loop chooses afresh.
            wake_.wait_until(lock, delayed_.front().due);
            continue;
        } else {
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        work();
        // Destroys the captures while unlocked, so their destructors may post.
        work = nullptr;
        lock.lock();
    }
    // Lets run() be called again; a quit() made beforehand ends the next run at once.
    quit_ = false;
}

}  // namespace tavik::os::dispatch
