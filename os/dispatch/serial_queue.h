// A serial queue: one worker thread running work one at a time in the order it was posted.
#pragma once

#include "os/dispatch/executor.h"
#include "os/dispatch/timer_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tavik::os::dispatch {

class SerialQueue : public Executor {
public:
    // `name` is the long name kept for logs; the OS thread gets ThreadName::shorten(name) unless
    // `thread_name` is given.
    explicit SerialQueue(std::string name, std::string thread_name = {});
    // Runs the work already posted (and what it posts), drops delayed work not yet due, joins.
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> work) override;
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override;

    // Blocks until everything posted before the call has run. Never call it from the queue itself.
    void drain();
    // True on this queue's worker thread.
    bool is_current() const;
    const std::string& name() const { return name_; }

private:
    void run();

    std::string name_;
    std::string thread_name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    bool running_job_ = false;
    bool stopping_ = false;
    std::thread worker_;
    detail::TimerThread timers_;  // destroyed first: it posts into this queue
};

}  // namespace tavik::os::dispatch
