// Executors: where work runs. The main executor is the app's main loop (Qt in the app, a
// ManualExecutor with virtual time in tests); queues are background threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace tavik::os::dispatch {

// Handle to delayed work. cancel() before the work starts guarantees it never runs; it does not
// stop work already running. Dropping the handle does NOT cancel (see ScopedCancellable).
class Cancellable {
public:
    Cancellable() = default;  // a handle to nothing: cancel() does nothing
    static Cancellable create() { return Cancellable(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool is_cancelled() const { return flag_ && flag_->load(); }

private:
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Cancels its work when it dies or is reassigned: a timer that belongs to an object.
class ScopedCancellable {
public:
    ScopedCancellable() = default;
    ScopedCancellable(Cancellable c) : c_(std::move(c)) {}  // NOLINT: implicit on purpose
    ScopedCancellable(ScopedCancellable&& o) noexcept : c_(std::exchange(o.c_, Cancellable())) {}
    ScopedCancellable& operator=(ScopedCancellable&& o) noexcept {
        if (this != &o) {
            c_.cancel();
            c_ = std::exchange(o.c_, Cancellable());
        }
        return *this;
    }
    ScopedCancellable(const ScopedCancellable&) = delete;
    ScopedCancellable& operator=(const ScopedCancellable&) = delete;
    ~ScopedCancellable() { c_.cancel(); }

    void cancel() { c_.cancel(); c_ = Cancellable(); }
    // Gives up ownership: the work runs even after this object dies.
    Cancellable release() { return std::exchange(c_, Cancellable()); }

private:
    Cancellable c_;
};

class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` no earlier than `delay_ms` from now (negative counts as 0).
    virtual Cancellable post_after(int64_t delay_ms, std::function<void()> work) = 0;
};

// The main loop: models live here and emit their changes here.
class MainExecutor : public Executor {};

// Process-wide main executor. The app installs a Qt-backed one at start; tests a ManualExecutor.
// Passing nullptr uninstalls. main_executor() is the slot, not the executor in it: each post goes
// to the executor installed at that moment, and it aborts (as main_executor() does) when none is.
// Replacing the executor waits for posts on their way to the one replaced, so that its owner may
// destroy it once the call returns.
void install_main_executor(MainExecutor* executor);
// The main loop has ended: from now on every post is dropped (its work destroyed on the posting
// thread), never fatal. Worker threads that outlive the loop (the cloud's) still finish their calls.
void end_main_executor();
MainExecutor& main_executor();
// An executor is installed and the loop has not ended.
bool has_main_executor();

// Installs an executor for a scope and puts the previous one back afterwards.
class ScopedMainExecutor {
public:
    explicit ScopedMainExecutor(MainExecutor& executor);
    ~ScopedMainExecutor();
    ScopedMainExecutor(const ScopedMainExecutor&) = delete;
    ScopedMainExecutor& operator=(const ScopedMainExecutor&) = delete;

private:
    MainExecutor* previous_;
};

}  // namespace tavik::os::dispatch
