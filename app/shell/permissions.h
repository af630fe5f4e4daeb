// The permissions monitor: keeps the microphone status and accessibility trust observable, polled
// once a second for the life of the process through probes that measure in the background (each
// measurement is published as soon as it is in), and sends the user to the desktop's settings for
// either. There is no per-application microphone prompt on Linux, so the status is never "not
// determined". Main thread only.
#pragma once

#include "app/shell/permission_probes.h"
#include "app/shell/permissions_interface.h"
#include "os/dispatch/executor.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class Permissions final : public PermissionsInterface, public std::enable_shared_from_this<Permissions> {
public:
    static constexpr std::int64_t kPollMs = 1000;
    static constexpr std::string_view kWaylandReason = "全局快捷键需要 X11 会话";

    struct Parts {
        os::dispatch::Executor& main;
        std::shared_ptr<PermissionProbes> probes{};
        // False on Wayland: global shortcuts and writes into other windows need X11.
        bool x11Session = true;
        // Starts a program detached; false when it could not be started.
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> launch{};
        // Tells the user something in a short message.
        std::function<void(std::string_view)> tell{};
    };

    static std::shared_ptr<Permissions> create(Parts parts);

    void refresh() override;
    void startPolling() override;
    void requestMicrophone() override;
    void openPrivacyPane(std::string_view anchor) override;

    bool polling() const { return polling_; }

private:
    explicit Permissions(Parts parts);
    bool trustedNow();
    void publish();  // the probes' last measurements
    void schedule();

    Parts parts_;
    bool polling_ = false;
};

}  // namespace tavik::app
