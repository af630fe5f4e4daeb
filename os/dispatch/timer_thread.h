// Internal: one thread per queue that holds delayed work until it is due and then posts it.
#pragma once

#include "os/dispatch/executor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tavik::os::dispatch::detail {

class TimerThread {
public:
    // `target` receives due work; it must outlive this object.
    TimerThread(Executor& target, std::string thread_name);
    ~TimerThread();  // drops work not yet due
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Drops the pending work and joins; later schedule() calls are ignored. Idempotent.
    void stop();

    Cancellable schedule(int64_t delay_ms, std::function<void()> work);

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        uint64_t sequence;
        std::function<void()> work;
        Cancellable handle;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };
    void run();

    Executor& target_;
    std::string thread_name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, Later> entries_;
    uint64_t next_sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // started on first use
};

}  // namespace tavik::os::dispatch::detail
