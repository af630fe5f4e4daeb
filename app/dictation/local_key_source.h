// The in-app key source: an application-wide Qt event filter that sees only the keys and clicks
// delivered to this application's windows. The shortcut monitor falls back to it where the
// desktop-wide source cannot run (no X display, a Wayland session, a display that went away).
// Keys are mapped by their native scan code, which is the xkb keycode under X11 and Wayland alike.
#pragma once

#include "os/keys/global_key_source.h"
#include "os/keys/own_injection.h"

#include <memory>

namespace tavik::app {

class LocalKeySource final : public os::keys::GlobalKeySource {
public:
    LocalKeySource();
    ~LocalKeySource() override;

    // Never untrusted: it needs nothing but the application.
    std::optional<os::keys::KeySourceError> untrusted() override { return std::nullopt; }
    // Installs the filter on the running QCoreApplication (fails without one). Handlers run on
    // the main thread.
    base::Result<void, os::keys::KeySourceError> start(Handlers handlers) override;
    void stop() override;
    bool running() const override;
    // Nothing to grab: what reaches the application can be consumed as it is.
    void setCombinations(std::vector<os::keys::KeyCombination>) override {}
    void setEscapeGrab(bool) override {}
    void setCaptureGrab(bool) override {}
    void expectOwnInjection(std::span<const std::uint32_t> keycodes) override;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
    std::shared_ptr<os::keys::OwnInjection> own_ = std::make_shared<os::keys::OwnInjection>();
};

}  // namespace tavik::app
