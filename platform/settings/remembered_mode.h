// A mode kept in a settings domain under a key: restored when the object is made, saved when the
// user picks one. Used from one thread at a time.
#pragma once

#include "os/defaults/defaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavik::platform {

template <class Mode>
class RememberedMode {
public:
    using Restore = std::function<Mode(const std::optional<std::string>&)>;
    using RawValue = std::function<std::string(const Mode&)>;

    // `restore` decides the mode for the stored text, for none (absent or not a string) and for a
    // text it does not know; it is used once. A null `defaults` reads as none and saves nothing.
    static RememberedMode defaults(std::shared_ptr<os::defaults::Defaults> defaults, std::string key,
                                   const Restore& restore, RawValue rawValue) {
        std::optional<std::string> stored = defaults ? defaults->string(key) : std::nullopt;
        Mode current = restore(stored);
        return RememberedMode(std::move(current), std::move(defaults), std::move(key), std::move(rawValue));
    }

    const Mode& current() const { return current_; }

    void userSwitched(Mode mode) {
        current_ = mode;
        userChose(current_);
    }

    // Saves the mode without changing `current`: it takes effect for the next object on the key.
    void userChose(const Mode& mode) {
        if (defaults_) (void)defaults_->set(key_, rawValue_(mode));
    }

private:
    RememberedMode(Mode current, std::shared_ptr<os::defaults::Defaults> defaults, std::string key, RawValue rawValue)
        : current_(std::move(current)), defaults_(std::move(defaults)), key_(std::move(key)), rawValue_(std::move(rawValue)) {}

    Mode current_;
    std::shared_ptr<os::defaults::Defaults> defaults_;
    std::string key_;
    RawValue rawValue_;
};

}  // namespace tavik::platform
