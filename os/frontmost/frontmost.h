// Which application the user is working in: the process and window class of the active window.
// X11 backs it (x11_frontmost.h) through the window manager's active window or, without one, the
// input focus; FakeFrontmost in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tavik::os::frontmost {

struct FrontmostApp {
    pid_t pid = 0;
    std::string appId;        // the window's class (second string of WM_CLASS); may be empty
    std::uint64_t window = 0; // the top-level window that carries the process id
    bool operator==(const FrontmostApp&) const = default;
};

class Frontmost {
public:
    virtual ~Frontmost() = default;

    // The application of the active window; none when no window is active or its process is
    // unknown.
    virtual std::optional<FrontmostApp> frontmost() = 0;
    // This process's id, as frontmost() would report it.
    virtual pid_t ownPid() = 0;
    // Asks for `window` to become the active window; false when the request could not be sent.
    virtual bool activate(std::uint64_t window) = 0;
    // `app`'s window still exists and still belongs to its process.
    virtual bool alive(const FrontmostApp& app) = 0;

    // This application is the active one.
    bool selfActive() {
        auto app = frontmost();
        return app && app->pid == ownPid();
    }
};

class FakeFrontmost final : public Frontmost {
public:
    explicit FakeFrontmost(pid_t ownPid = 1000) : ownPid_(ownPid) {}
    std::optional<FrontmostApp> frontmost() override { return app_; }
    pid_t ownPid() override { return ownPid_; }
    bool activate(std::uint64_t window) override {
        activated_ = window;
        return true;
    }
    bool alive(const FrontmostApp& app) override { return app.window != gone_; }

    // ---- the test's side ----
    void set(std::optional<FrontmostApp> app) { app_ = std::move(app); }
    void setSelf() { app_ = FrontmostApp{ownPid_, "TavikKey", 1}; }
    std::optional<std::uint64_t> activated() const { return activated_; }
    // The window closed (its application quit).
    void close(std::uint64_t window) { gone_ = window; }

private:
    pid_t ownPid_;
    std::optional<FrontmostApp> app_;
    std::optional<std::uint64_t> activated_;
    std::uint64_t gone_ = 0;
};

}  // namespace tavik::os::frontmost
