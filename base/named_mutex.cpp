/*
 * Implements a labelled mutex that knows its owning thread and, unless NDEBUG is defined, checks
 * the order in which labels are taken. lock() first rules out re-entry, then compares its label
 * with those on the thread's own list of held locks, then acquires and records itself; unlock()
 * removes the record before it releases. The order table and both callbacks sit in one registry
 * behind a mutex of its own. Callbacks are copied out under that mutex and called after it is
 * released.
 */
#include "base/named_mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tavik::base {
namespace {

#ifdef NDEBUG
constexpr bool kCheckOrder = false;
#else
constexpr bool kCheckOrder = true;
#endif

// Guards the order table and the hooks; never held while a named lock is waited for.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

struct Registry {
    // before[a] holds every label that must be taken after a.
    std::map<std::string, std::vector<std::string>, std::less<>> before;
    LockOrderHandler on_violation;
    LockContentionHook on_contention;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: locks may be taken during exit
    return *r;
}

// Lets a contended lock() skip the registry mutex while no hook is installed.
std::atomic<bool> contention_hooked{false};

// The labelled locks this thread holds, in the order taken.
thread_local std::vector<const NamedMutex*> held_locks;

bool must_precede(const Registry& r, std::string_view a, std::string_view b) {
    auto it = r.before.find(a);
    return it != r.before.end() && std::find(it->second.begin(), it->second.end(), b) != it->second.end();
}

void report_violation(std::string_view taking, std::string_view held) {
    LockOrderHandler handler;
    {
        // The handler is copied so that it runs with the registry mutex free; one that calls
        // set_lock_order_handler would otherwise relock a mutex its own thread holds.
        std::lock_guard g(registry_mutex());
        handler = registry().on_violation;
    }
    if (handler) {
        handler(taking, held);
        return;
    }
    std::fprintf(stderr, "lock order: took \"%.*s\" while holding \"%.*s\"\n", static_cast<int>(taking.size()),
                 taking.data(), static_cast<int>(held.size()), held.data());
    std::abort();
}

void check_order(const NamedMutex& taking) {
    if (held_locks.empty()) return;
    std::string_view label = taking.label();
    std::vector<std::string_view> wrong;
    {
        std::lock_guard g(registry_mutex());
        const Registry& r = registry();
        for (const NamedMutex* h : held_locks) {
            std::string_view held = h->label();
            // With the order A, B registered, a thread that holds B and asks for A finds B in
            // before[A] and reports (A, B). Two locks of one label count only if some order names
            // that label.
            if (must_precede(r, label, held) || (label == held && r.before.count(label))) wrong.push_back(held);
        }
    }
    // Reported after the block above has released the registry mutex, because report_violation
    // takes it again.
    for (auto held : wrong) report_violation(label, held);
}

}  // namespace

void named_lock_failed(const char* label) {
    std::fprintf(stderr, "%s\n", label);
    std::abort();
}

void NamedMutex::acquired() {
    // Relaxed is enough: a thread only asks whether the owner is itself, and no other thread
    // stores its id.
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (kCheckOrder) held_locks.push_back(this);
}

void NamedMutex::lock() {
    // Comes first because std::mutex leaves a second try_lock by the owning thread undefined.
    if (held_by_this_thread()) named_lock_failed(label_);
    if (kCheckOrder) check_order(*this);
    try {
        if (!mutex_.try_lock()) {
            if (contention_hooked.load(std::memory_order_acquire)) {
                LockContentionHook hook;
                {
                    std::lock_guard g(registry_mutex());
                    hook = registry().on_contention;
                }
                if (hook) hook(label_);
            }
            mutex_.lock();
        }
    } catch (const std::system_error&) {
        named_lock_failed(label_);
    }
    acquired();
}

bool NamedMutex::try_lock() {
    if (held_by_this_thread()) return false;
    if (!mutex_.try_lock()) return false;
    // A try_lock never waits, so it cannot deadlock; it is still recorded for later checks.
    acquired();
    return true;
}

void NamedMutex::unlock() {
    if (!held_by_this_thread()) named_lock_failed(label_);
    // Cleared while the mutex is still held; after the release, this store could wipe out the id
    // of the next owner.
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    if (kCheckOrder) {
        // Locks may be released in any order, so the newest matching entry is searched for.
        // std::next(it).base() is the forward iterator to the same element: releasing B from [A,
        // B, C] leaves [A, C].
        auto it = std::find(held_locks.rbegin(), held_locks.rend(), this);
        if (it != held_locks.rend()) held_locks.erase(std::next(it).base());
    }
    mutex_.unlock();
}

void register_lock_order(std::initializer_list<std::string_view> labels) {
    std::vector<std::string_view> order(labels);
    std::vector<std::pair<std::string_view, std::string_view>> contradictions;
    {
        std::lock_guard g(registry_mutex());
        Registry& r = registry();
        for (std::size_t i = 0; i < order.size(); ++i) {
            // operator[] makes a key even for the last label, which has no successors; the
            // same-label test in check_order relies on that key.
            auto& later = r.before[std::string(order[i])];
            // Stores all pairs, not just neighbours: A, B, C puts B and C under A, and C under B.
            // must_precede does not chain, so separate orders A, B and B, C say nothing about A
            // and C.
            for (std::size_t j = i + 1; j < order.size(); ++j) {
                if (must_precede(r, order[j], order[i])) contradictions.emplace_back(order[i], order[j]);
                if (std::find(later.begin(), later.end(), order[j]) == later.end()) later.emplace_back(order[j]);
            }
        }
    }
    if (kCheckOrder)
        for (auto [a, b] : contradictions) report_violation(b, a);
}

bool lock_order_checked() { return kCheckOrder; }

LockOrderHandler set_lock_order_handler(LockOrderHandler handler) {
    std::lock_guard g(registry_mutex());
    return std::exchange(registry().on_violation, std::move(handler));
}

LockContentionHook set_lock_contention_hook(LockContentionHook hook) {
    std::lock_guard g(registry_mutex());
    // Must come before the move below, which would leave the hook's emptiness unknown.
    contention_hooked.store(static_cast<bool>(hook), std::memory_order_release);
    return std::exchange(registry().on_contention, std::move(hook));
}

}  // namespace tavik::base
