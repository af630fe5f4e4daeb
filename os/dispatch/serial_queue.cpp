// Serial queue on one std::thread.
#include "os/dispatch/serial_queue.h"

#include "os/dispatch/thread_name.h"

namespace tavik::os::dispatch {
namespace {
// Set once by run() on the worker, so is_current() is a pointer comparison without a lock; a
// thread that runs no queue still has null here and gets false.
thread_local const SerialQueue* current_serial_queue = nullptr;
}

// The shortening reads the member name_, not the parameter, which has been moved from by then.
// That relies on name_ being declared before thread_name_.
SerialQueue::SerialQueue(std::string name, std::string thread_name)
    : name_(std::move(name)),
      thread_name_(thread_name.empty() ? ThreadName::shorten(name_) : ThreadName::shorten(thread_name)),
      timers_(*this, thread_name_) {
    // Started in the body, once timers_ and all other members exist, because the worker uses them
    // at once.
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    timers_.stop();  // no more delayed work arrives while the worker finishes
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SerialQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

Cancellable SerialQueue::post_after(int64_t delay_ms, std::function<void()> work) {
    return timers_.schedule(delay_ms, std::move(work));
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    // A job leaves work_ before it runs, so an empty deque alone would let drain() return while
    // the last job is still going.
    idle_.wait(lock, [this] { return work_.empty() && !running_job_; });
}

bool SerialQueue::is_current() const { return current_serial_queue == this; }

void SerialQueue::run() {
    ThreadName::set_current(thread_name_);
    current_serial_queue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        // Checking the deque rather than stopping_ lets jobs posted by other jobs during shutdown
        // run too.
        if (work_.empty()) break;  // stopping and nothing left
        std::function<void()> job = std::move(work_.front());
        work_.pop_front();
        running_job_ = true;
        lock.unlock();
        job();
        job = nullptr;  // release captures outside the lock
        lock.lock();
        running_job_ = false;
        if (work_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace tavik::os::dispatch
