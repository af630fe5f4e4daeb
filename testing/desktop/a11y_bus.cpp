#include "testing/desktop/a11y_bus.h"

#include <gio/gio.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::testing {

namespace {

constexpr const char* kLaunchers[] = {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"};

GVariant* callSession(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                      const GVariantType* reply, int timeoutMs = 1000) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return nullptr;
    }
    GVariant* r = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              timeoutMs, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(bus);
    return r;
}

}  // namespace

bool A11yBus::nameHasOwner(const char* name) {
    GVariant* r = callSession("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
}

namespace {

bool setEnabledWithin(bool on, int timeoutMs) {
    GVariant* r = callSession("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                              g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
                              timeoutMs);
    if (!r) return false;
    g_variant_unref(r);
    return true;
}

// Turns the switch on once the launcher answers. A launcher that has just taken its name may still
// be busy starting (reading its settings through dconf, which the session bus starts first): on a
// loaded machine its first answer can take longer than one call's usual second.
bool enableWithin(std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        if (setEnabledWithin(true, static_cast<int>(left))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // an error reply: ask again under the deadline
    }
}

}  // namespace

bool A11yBus::setEnabled(bool on) { return setEnabledWithin(on, 1000); }

std::unique_ptr<A11yBus> A11yBus::start(std::chrono::milliseconds deadline) {
    std::unique_ptr<A11yBus> bus(new A11yBus());
    const char* launcher = nullptr;
    for (const char* l : kLaunchers) {
        if (std::filesystem::exists(l)) launcher = l;
    }
    auto until = std::chrono::steady_clock::now() + deadline;
    if (nameHasOwner("org.a11y.Bus")) {
        // Started earlier in this session (an application asked for its address): use it.
        if (!enableWithin(until)) return nullptr;
        return bus;
    }
    if (!launcher) return nullptr;
    char* argv[] = {const_cast<char*>(launcher), const_cast<char*>("--launch-immediately"), nullptr};
    // The bus daemon and registry it starts may outlive it briefly: they must not hold the test
    // runner's output open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawn(&bus->launcher_, launcher, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        bus->launcher_ = -1;
        return nullptr;
    }
    while (!nameHasOwner("org.a11y.Bus")) {
        if (std::chrono::steady_clock::now() > until) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling under the deadline
    }
    if (!enableWithin(until)) return nullptr;
    return bus;
}

A11yBus::~A11yBus() {
    setEnabled(false);
    if (launcher_ > 0) {
        ::kill(launcher_, SIGTERM);
        int status = 0;
        ::waitpid(launcher_, &status, 0);
    }
}

}  // namespace tavik::testing
