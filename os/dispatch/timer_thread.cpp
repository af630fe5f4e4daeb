// Delayed work for the queues.
#include "os/dispatch/timer_thread.h"

#include "os/dispatch/thread_name.h"

namespace tavik::os::dispatch::detail {

TimerThread::TimerThread(Executor& target, std::string thread_name)
    : target_(target), thread_name_(std::move(thread_name)) {}

TimerThread::~TimerThread() { stop(); }

void TimerThread::stop() {
    {
        // The flag is set and the entries cleared under one lock, so schedule() cannot add an
        // entry in between that would survive the clearing.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        while (!entries_.empty()) entries_.pop();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Cancellable TimerThread::schedule(int64_t delay_ms, std::function<void()> work) {
    Cancellable handle = Cancellable::create();
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
    {
        std::lock_guard lock(mutex_);
        // The caller still gets a usable handle, but no work stands behind it.
        if (stopping_) return handle;
        entries_.push(Entry{due, next_sequence_++, std::move(work), handle});
        // Started under the mutex, so two first callers cannot both create a thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    // The new entry may be due before the one being waited for: a sleep until 300 ms must be cut
    // short for work due at 100.
    wake_.notify_all();
    return handle;
}

void TimerThread::run() {
    ThreadName::set_current(thread_name_);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (entries_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto due = entries_.top().due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        // Copied, because top() gives only const access.
        Entry entry = entries_.top();
        entries_.pop();
        if (entry.handle.is_cancelled()) continue;
        // Unlocked while posting so that schedule() and stop() are not held up by the target's
        // post().
        lock.unlock();
        // Checked again when it runs, so cancel() between now and then still holds.
        target_.post([work = std::move(entry.work), handle = entry.handle] {
            if (!handle.is_cancelled()) work();
        });
        lock.lock();
    }
}

}  // namespace tavik::os::dispatch::detail
