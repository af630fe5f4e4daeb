// A mutex with a label. The core never recovers from a broken lock: a failed acquisition writes the
// label on one line of standard error and ends the process, so a crash report names the lock
// ("emoji 表", "引擎锁", ...). Locks taken together declare their order once with
// register_lock_order; debug builds check every acquisition against it.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>

namespace tavik::base {

class NamedMutex {
public:
    // `label` must outlive the mutex (a string literal).
    explicit NamedMutex(const char* label) noexcept : label_(label) {}
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Taking a lock this thread already holds would wait for ever: it ends the process instead.
    void lock();
    bool try_lock();
    void unlock();

    const char* label() const { return label_; }
    bool held_by_this_thread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void acquired();

    std::mutex mutex_;
    const char* label_;
    std::atomic<std::thread::id> owner_{};
};

// Writes `label` and a line feed to standard error and aborts.
[[noreturn]] void named_lock_failed(const char* label);

// Declares that the labelled locks are taken in this order, outermost first: a thread holding one
// of them may take a later one, never an earlier one (nor a second lock of the same label). Several
// orders may be registered (the engine's, each composer's); a pair is checked when some order
// names both. Registering an order that contradicts an earlier one is itself a violation.
void register_lock_order(std::initializer_list<std::string_view> labels);

// True in builds that check the lock order (debug builds).
bool lock_order_checked();

// Called on a violation with the label being taken and the label held. The default writes both on
// standard error and aborts, which fails a test; tests may install their own. Returns the previous.
using LockOrderHandler = std::function<void(std::string_view taking, std::string_view held)>;
LockOrderHandler set_lock_order_handler(LockOrderHandler handler);

// Test hook: called with a lock's label whenever lock() finds it held by another thread (before
// waiting). Empty to remove. Returns the previous hook.
using LockContentionHook = std::function<void(std::string_view label)>;
LockContentionHook set_lock_contention_hook(LockContentionHook hook);

}  // namespace tavik::base
