/*
 * Publishes the probes' last measurements as observable values and keeps them fresh. refresh()
 * publishes what is known, then asks for a new measurement, whose callback hops to the main
 * executor and publishes again. startPolling() begins a chain in which each timer refreshes and
 * sets the next.
 */
#include "app/shell/permissions.h"

namespace tavik::app {

using os::audio::MicrophoneStatus;

std::shared_ptr<Permissions> Permissions::create(Parts parts) {
    return std::shared_ptr<Permissions>(new Permissions(std::move(parts)));
}

Permissions::Permissions(Parts parts) : parts_(std::move(parts)) {
    // Set directly, not through refresh(): weak_from_this() gives nothing until create() has put
    // the object in its shared_ptr.
    microphone_.set(parts_.probes->microphone());
    accessibility_.set(trustedNow());
}

// Without an X11 session the answer is false and the probes are not asked.
bool Permissions::trustedNow() { return parts_.x11Session && parts_.probes->accessibility(); }

void Permissions::publish() {
    microphone_.set(parts_.probes->microphone());
    accessibility_.set(trustedNow());
}

void Permissions::refresh() {
    publish();
    // Measure again off this thread and publish what that finds as soon as it is in, not a poll
    // later.
    std::weak_ptr<Permissions> weak = weak_from_this();
    // Runs on the probes' thread, so it only posts. The weak pointer lets a late measurement find
    // the monitor gone and do nothing.
    parts_.probes->renew([weak, &main = parts_.main] {
        main.post([weak] {
            if (auto self = weak.lock()) self->publish();
        });
    });
}

void Permissions::startPolling() {
    if (polling_) return;
    polling_ = true;
    schedule();
}

void Permissions::schedule() {
    std::weak_ptr<Permissions> weak = weak_from_this();
    // Holding only a weak pointer, the chain does not keep the monitor alive and stops at the
    // first timer after its end.
    parts_.main.post_after(kPollMs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->refresh();
        self->schedule();
    });
}

void Permissions::requestMicrophone() {
    if (parts_.probes->microphone() == MicrophoneStatus::authorized) {
        refresh();
        return;
    }
    openPrivacyPane(microphonePane);
}

void Permissions::openPrivacyPane(std::string_view anchor) {
    if (anchor == accessibilityPane) {
        if (!parts_.x11Session) {
            if (parts_.tell) parts_.tell(kWaylandReason);
            return;
        }
        // Applications already running only expose their fields after a restart.
        parts_.probes->enableAccessibility();
        return;
    }
    if (anchor == microphonePane) {
        if (!parts_.launch) return;
        if (parts_.launch("gnome-control-center", {"sound"})) return;
        parts_.launch("pavucontrol", {});
    }
}

}  // namespace tavik::app
