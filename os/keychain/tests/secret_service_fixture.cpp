/*
 * Starts a gnome-keyring daemon for a test, waits until the store can use it, and ends it
 * afterwards. SetUp skips the test where the daemon or a session bus is missing or the Secret
 * Service name is already owned; otherwise it spawns the daemon, passes the keyring password
 * through its standard input and polls for up to ten seconds. daemon_ carries the process id over
 * to TearDown and is -1 when there is no child to stop. GoogleTest runs TearDown after a skipped
 * or failed SetUp too, so that value has to be right on every way out.
 */
#include "os/keychain/tests/secret_service_fixture.h"

#include "os/keychain/keychain.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace tavik::os::keychain::testing {

namespace {

constexpr const char* kDaemon = "/usr/bin/gnome-keyring-daemon";

bool name_has_owner(GDBusConnection* bus, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

void SecretServiceTest::SetUp() {
    if (access(kDaemon, X_OK) != 0) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    const char* bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus_address || !*bus_address) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";

    std::filesystem::create_directories(temp_.runtime_dir());
    std::filesystem::permissions(temp_.runtime_dir(), std::filesystem::perms::owner_all);
    std::filesystem::create_directories(temp_.data_home());
    std::filesystem::create_directories(temp_.home());

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    // A second daemon could not take the owned name, and the tests would then write to and lock
    // somebody else's keyring.
    if (name_has_owner(bus, "org.freedesktop.secrets")) {
        g_object_unref(bus);
        GTEST_SKIP() << "another Secret Service already runs on this bus";
    }

    int password_pipe[2];
    // O_CLOEXEC closes both original ends in the child at exec, while the copy made on its
    // standard input stays open. A write end left open in the child would keep it from ever seeing
    // the end of its input.
    ASSERT_EQ(pipe2(password_pipe, O_CLOEXEC), 0);
    const std::string log = (temp_.root() / "keyring.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, password_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so standard output must already point at the log when
    // it is duplicated here.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(kDaemon), const_cast<char*>("--foreground"),
                    const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr};
    const int rc = posix_spawn(&daemon_, kDaemon, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(password_pipe[0]);
    const char password[] = "ci-throwaway";
    // The terminating zero is not part of the password: the array has 13 bytes and 12 are written.
    const bool wrote = write(password_pipe[1], password, sizeof password - 1) == static_cast<ssize_t>(sizeof password - 1);
    // Closing the last write end gives the daemon its end of input.
    close(password_pipe[1]);
    // After a failed spawn the process id is unspecified, so it is reset before the assertion
    // returns and TearDown looks at it.
    if (rc != 0) daemon_ = -1;
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(wrote);

    // Ready once the daemon owns the Secret Service name and its login keyring answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (name_has_owner(bus, "org.freedesktop.secrets") && LibsecretKeychain::service_answers(1000)) {
            ready = true;
            break;
        }
        int status = 0;
        // The child has exited and is reaped by this call, so its id may be reused and must not be
        // signalled later.
        if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_object_unref(bus);
    ASSERT_TRUE(ready) << "gnome-keyring-daemon did not come up; see " << log;
}

void SecretServiceTest::TearDown() {
    // Otherwise the next test would be handed the cached proxy to a daemon that is gone.
    LibsecretKeychain::forget_connection();
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        // Zero means that the child still runs; its id or an error ends the loop.
        while (waitpid(daemon_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(daemon_, SIGKILL);
                waitpid(daemon_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        daemon_ = -1;
    }
}

}  // namespace tavik::os::keychain::testing
