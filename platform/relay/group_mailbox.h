// The resources the app shares with its helper processes: the group container, the signed-in
// identity as every process sees it, and name-only notices between the processes.
#pragma once

#include "os/dispatch/executor.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::platform {

class GroupMailbox {
public:
    static constexpr std::string_view suite = "group.app.tavik";
    static constexpr std::string_view keychainGroup = "K4TW7QZ2RB.group.app.tavik";
    static constexpr double exchangeMaxAge = 60;      // seconds a result or capture lives
    static constexpr double broadcastLifetime = 2400;  // seconds a screen broadcast lives
    static constexpr std::string_view localAccount = "local-device";
    static constexpr std::string_view localSession = "local-session";
    static constexpr std::string_view ocrWake = "app.tavik.keyboard.ocr.wake";
    static constexpr std::string_view captureReady = "app.tavik.keyboard.capture.ready";
    static constexpr std::string_view collectStart = "collect-start";
    static constexpr std::string_view collectStop = "collect-stop";

    // Seconds up to which a screen frame counts as fresh; per process, 2 at start.
    static double frameMaxAge();
    static void setFrameMaxAge(double seconds);
    static void modifyFrameMaxAge(const std::function<void(double&)>& change);

    // The group container, looked up on every call; none when this process has no access.
    static std::optional<std::filesystem::path> container();
    // The stored session's user id and session id, read on every call; "local-device" and
    // "local-session" when nobody is signed in or the session cannot be read.
    static std::string currentAccount();
    static std::string currentSession();

    // Posts the notice `name` to every process of the group. Reports nothing.
    static void post(std::string_view name);
    // Runs `handler` on `queue` each time any process posts `name`, until remove(token). `queue`
    // must outlive the observation. The token is the text of a fresh random UUID (upper case).
    static std::string observe(std::string_view name, os::dispatch::Executor& queue, std::function<void()> handler);
    // Ends the observation; an unknown or already removed token does nothing. A handler already
    // handed to its queue still runs.
    static void remove(std::string_view token);
};

}  // namespace tavik::platform
