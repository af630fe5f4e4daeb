// The process-wide main executor slot.
#include "os/dispatch/executor.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tavik::os::dispatch {
namespace {

// Stands in once the loop has ended: whatever arrives is dropped.
class Ended final : public MainExecutor {
public:
    void post(std::function<void()>) override {}
    Cancellable post_after(int64_t, std::function<void()>) override { return {}; }
};

// Both live as long as the process: worker threads that outlive main (the cloud's) may still post
// while static objects are being destroyed.
Ended& ended() {
    static Ended* const instance = new Ended;
    return *instance;
}

std::atomic<MainExecutor*> installed{nullptr};
std::atomic<int> forwarding{0};  // posts on their way to the executor they read from `installed`

[[noreturn]] void missing() {
    std::fprintf(stderr, "fatal: no main executor installed\n");
    std::abort();
}

// Counts a post while it reaches the executor installed at its start; replacing that executor
// waits until none is left, so its owner may destroy it right after.
class Forwarding {
public:
    Forwarding() {
        forwarding.fetch_add(1);
        target_ = installed.load();
        if (!target_) {
            forwarding.fetch_sub(1);
            missing();
        }
    }
    ~Forwarding() { forwarding.fetch_sub(1); }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

    MainExecutor& target() const { return *target_; }

private:
    MainExecutor* target_;
};

// What main_executor() hands out: a reference kept by a worker names the slot, never an executor
// that main has destroyed since.
class Slot final : public MainExecutor {
public:
    void post(std::function<void()> work) override {
        Forwarding f;
        f.target().post(std::move(work));
    }
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override {
        Forwarding f;
        return f.target().post_after(delay_ms, std::move(work));
    }
};

Slot& slot() {
    static Slot* const instance = new Slot;
    return *instance;
}

MainExecutor* replace(MainExecutor* executor) {
    MainExecutor* previous = installed.exchange(executor);
    while (forwarding.load() != 0) std::this_thread::yield();
    return previous;
}

}  // namespace

void install_main_executor(MainExecutor* executor) { replace(executor); }

void end_main_executor() { replace(&ended()); }

bool has_main_executor() {
    MainExecutor* e = installed.load();
    return e != nullptr && e != &ended();
}

MainExecutor& main_executor() {
    if (!installed.load()) missing();
    return slot();
}

ScopedMainExecutor::ScopedMainExecutor(MainExecutor& executor) : previous_(replace(&executor)) {}

ScopedMainExecutor::~ScopedMainExecutor() { replace(previous_); }

}  // namespace tavik::os::dispatch
