// Elastic thread pool.
#include "os/dispatch/concurrent_queue.h"

#include "os/dispatch/thread_name.h"

#include <algorithm>

namespace tavik::os::dispatch {
namespace {
// Runs posted jobs on worker threads that start on demand and end after an idle wait. post()
// queues a job and may add a worker; run() is the worker's loop, taking jobs from the front under
// mutex_ and executing them unlocked. A worker that times out leaves its id in exited_, and a
// later post() or the destructor joins its thread.
thread_local const ConcurrentQueue* current_concurrent_queue = nullptr;
}

ConcurrentQueue::ConcurrentQueue(std::string name, int max_threads, std::string thread_name)
    : name_(std::move(name)),
      thread_name_(thread_name.empty() ? ThreadName::shorten(name_) : ThreadName::shorten(thread_name)),
      max_threads_(std::max(1, max_threads)),
      timers_(*this, thread_name_) {}

ConcurrentQueue::~ConcurrentQueue() {
    timers_.stop();
    std::vector<std::thread> all;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    {
        std::unique_lock lock(mutex_);
        // Workers finish the remaining work before ending; wait for that, then join them all.
        idle_.wait(lock, [this] { return work_.empty() && running_jobs_ == 0; });
        // Takes the handles out so that the joins happen unlocked: a worker needs mutex_ to leave
        // its wait and return.
        all.swap(workers_);
        exited_.clear();
    }
    wake_.notify_all();
    for (auto& t : all) t.join();
}

void ConcurrentQueue::reap_locked(std::vector<std::thread>& out) {
    for (auto id : exited_) {
        auto it = std::find_if(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == id; });
        if (it != workers_.end()) {
            out.push_back(std::move(*it));
            workers_.erase(it);
        }
    }
    exited_.clear();
}

void ConcurrentQueue::post(std::function<void()> work) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        // Ended workers must leave workers_ before the check below, or they would count against
        // max_threads_.
        reap_locked(finished);
        // Every waiting worker will take one item; start another when the items outnumber them.
        if (static_cast<int>(work_.size()) > waiting_workers_ && static_cast<int>(workers_.size()) < max_threads_) {
            // With 3 items queued, 2 workers waiting and 5 of 8 threads in use, 3 > 2 starts a
            // sixth.
            workers_.emplace_back([this] { run(); });
        }
    }
    wake_.notify_one();
    for (auto& t : finished) t.join();
}

Cancellable ConcurrentQueue::post_after(int64_t delay_ms, std::function<void()> work) {
    return timers_.schedule(delay_ms, std::move(work));
}

void ConcurrentQueue::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return work_.empty() && running_jobs_ == 0; });
}

bool ConcurrentQueue::is_current() const { return current_concurrent_queue == this; }

int ConcurrentQueue::thread_count() const {
    std::lock_guard lock(mutex_);
    // Ended workers stay in workers_ until reaped: 5 handles and 2 exited ids give 3.
    return static_cast<int>(workers_.size() - exited_.size());
}

void ConcurrentQueue::set_idle_timeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    idle_timeout_ = timeout;
}

void ConcurrentQueue::run() {
    ThreadName::set_current(thread_name_);
    current_concurrent_queue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (work_.empty()) {
            if (stopping_) return;  // the destructor joins us
            ++waiting_workers_;
            // False means the timeout passed with neither work nor a stop; a job that arrives
            // right at the timeout still keeps this worker.
            bool woke = wake_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !work_.empty(); });
            --waiting_workers_;
            if (!woke) {
                exited_.push_back(std::this_thread::get_id());
                return;
            }
            continue;
        }
        std::function<void()> job = std::move(work_.front());
        work_.pop_front();
        ++running_jobs_;
        lock.unlock();
        job();
        // Destroys the captures unlocked, since their destructors may post here, and before the
        // count drops, so drain() also waits for them.
        job = nullptr;
        lock.lock();
        --running_jobs_;
        if (work_.empty() && running_jobs_ == 0) idle_.notify_all();
    }
}

}  // namespace tavik::os::dispatch
