// Published<T>: a value that tells its subscribers when it changes. Models own these and set
// them on the main executor; views subscribe. Not thread-safe: use it from one thread.
#pragma once

#include "os/observe/signal.h"

#include <functional>
#include <utility>

namespace tavik::os::observe {

template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(Published&&) noexcept = default;
    Published& operator=(Published&&) noexcept = default;
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores the value; subscribers hear of it only when it differs from the old one. A set()
    // made by a subscriber while the others are still being told is announced after that round,
    // so everyone's last call carries the final value.
    void set(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        if (emitting_) {
            again_ = true;
            return;
        }
        emitting_ = true;
        for (;;) {
            again_ = false;
            T snapshot = value_;
            changed_.emit(snapshot);
            if (!again_ || value_ == snapshot) break;
        }
        emitting_ = false;
    }

    // Called with each new value, not with the current one.
    Subscription subscribe(std::function<void(const T&)> callback) { return changed_.connect(std::move(callback)); }

    // Called once now with the current value, then with each new value.
    Subscription observe(std::function<void(const T&)> callback) {
        Subscription s = changed_.connect(callback);
        callback(value_);
        return s;
    }

private:
    T value_{};
    Signal<T> changed_;
    bool emitting_ = false;
    bool again_ = false;
};

}  // namespace tavik::os::observe
