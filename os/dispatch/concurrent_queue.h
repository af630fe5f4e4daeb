// A concurrent queue: work runs on a pool that grows whenever work is waiting and every worker
// is busy (running or blocked), up to max_threads; idle workers end after a while. Blocking
// calls (the core's network requests) may therefore wait on one another without starving.
#pragma once

#include "os/dispatch/executor.h"
#include "os/dispatch/timer_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik::os::dispatch {

class ConcurrentQueue : public Executor {
public:
    static constexpr int kDefaultMaxThreads = 64;

    explicit ConcurrentQueue(std::string name, int max_threads = kDefaultMaxThreads, std::string thread_name = {});
    // Runs the work already posted (and what it posts), drops delayed work not yet due, joins.
    ~ConcurrentQueue() override;
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    void post(std::function<void()> work) override;
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override;

    // Blocks until no work is waiting or running. Never call it from the queue itself.
    void drain();
    bool is_current() const;
    const std::string& name() const { return name_; }
    int thread_count() const;  // workers alive now

    // How long a worker waits for work before it ends (default 10 s).
    void set_idle_timeout(std::chrono::milliseconds timeout);

private:
    void run();
    void reap_locked(std::vector<std::thread>& out);

    std::string name_;
    std::string thread_name_;
    int max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> exited_;  // ended on idle, to be joined
    int waiting_workers_ = 0;
    int running_jobs_ = 0;
    bool stopping_ = false;
    std::chrono::milliseconds idle_timeout_{10'000};
    detail::TimerThread timers_;
};

}  // namespace tavik::os::dispatch
