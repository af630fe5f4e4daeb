// The frontmost application of an X11 session: the window manager's _NET_ACTIVE_WINDOW (read
// with any type: some tools write it as CARDINAL), else the input focus, climbing to the
// top-level window that carries _NET_WM_PID. Each call opens a short connection of its own.
#pragma once

#include "os/frontmost/frontmost.h"

#include <string>

namespace tavik::os::frontmost {

class X11Frontmost final : public Frontmost {
public:
    explicit X11Frontmost(std::string display = {}) : display_(std::move(display)) {}
    std::optional<FrontmostApp> frontmost() override;
    pid_t ownPid() override;
    // A _NET_ACTIVE_WINDOW request with source 2 (a pager: the user asked for it).
    bool activate(std::uint64_t window) override;
    bool alive(const FrontmostApp& app) override;

private:
    std::string display_;
};

}  // namespace tavik::os::frontmost
