// The resources the app shares with its helper processes: the group container, the signed-in
// identity as every process sees it, and name-only notices between the processes.
#pragma once

#include "os/dispatch/clock.h"
#include "os/dispatch/executor.h"
#include "platform/relay/screen_text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// What the screen-broadcast process last said about itself ("broadcast-status.json").
struct BroadcastStatus {
    double startedAt = 0;
    double heartbeat = 0;
    double deadline = 0;
    bool finished = false;
    std::int32_t pid = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t maxWidth = 0;
    std::int64_t maxHeight = 0;
    std::vector<std::int64_t> orientations;
    std::uint64_t peakFootprint = 0;
    std::uint64_t peakAvailable = 0;

    bool operator==(const BroadcastStatus&) const = default;

    base::OrderedJson toJson() const;
    static base::Result<BroadcastStatus, base::JsonError> fromJson(const base::Json& json);
};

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

    // "Now" of every mailbox operation; nullptr restores the system clock.
    static void setClockForTesting(os::dispatch::Clock* clock);
    // Seconds since 1970 on that clock.
    static double now();

    // A request handed to another process ("commands/<requestId>.json").
    struct Command {
        std::string requestId;
        std::string accountId;
        std::string sessionId;
        std::string kind;
        double expiresAt = 0;
        std::optional<std::string> scene;
        std::optional<std::string> clip;

        // Signed with this process's account and session; expires `ttl` seconds from now.
        static Command make(std::string kind, std::string requestId, double ttl,
                            std::optional<std::string> scene = std::nullopt,
                            std::optional<std::string> clip = std::nullopt);
        bool operator==(const Command&) const = default;
        base::OrderedJson toJson() const;
        static base::Result<Command, base::JsonError> fromJson(const base::Json& json);
    };

    // The answer to a command ("results/<requestId>.json"); lives exchangeMaxAge seconds.
    struct Result {
        std::string requestId;
        std::string accountId;
        std::string sessionId;
        double expiresAt = 0;
        bool ok = false;
        std::string message;
        std::string text;
        std::optional<std::string> tidied;
        double frameAge = 0;
        std::vector<SegmentSnapshot> segments;

        static Result make(std::string requestId, bool ok, std::string message, std::string text,
                           std::optional<std::string> tidied, double frameAge, std::vector<SegmentSnapshot> segments);
        bool operator==(const Result&) const = default;
        base::OrderedJson toJson() const;
        static base::Result<Result, base::JsonError> fromJson(const base::Json& json);
    };

    // One recognised screen ("captures/<captureId>.json"); valid exchangeMaxAge seconds after capturedAt.
    struct Capture {
        std::string captureId;
        std::string accountId;
        std::string sessionId;
        double capturedAt = 0;
        std::vector<SegmentSnapshot> segments;

        static Capture make(std::string captureId, double capturedAt, std::vector<SegmentSnapshot> segments);
        bool operator==(const Capture&) const = default;
        base::OrderedJson toJson() const;
        static base::Result<Capture, base::JsonError> fromJson(const base::Json& json);
    };

    enum class UserDictOutcome { cleared, clearFailed, exported, empty };
    static std::optional<UserDictOutcome> userDictOutcome(std::string_view raw);
    static std::string_view rawValue(UserDictOutcome outcome);

    // Ids become file names: only notice-style names (letters, digits, '.', '-', '_', no leading
    // '.') are accepted; any other id touches no file.
    static bool isValidId(std::string_view id);

    // Writes the command; its file, or none when there is no container, the id is refused or the
    // write failed.
    static std::optional<std::filesystem::path> enqueue(const Command& command);
    // Takes every pending valid command of these kinds, earliest expiry first.
    static std::vector<Command> receive(const std::vector<std::string>& kinds);
    static void writeResult(const Result& result);
    // The valid result for `requestId`; it stays until deleteExchange or expiry.
    static std::optional<Result> readResult(std::string_view requestId);
    // Replaces every waiting capture by this one.
    static void writeCapture(const Capture& capture);
    // Consumes the captures and returns the newest valid one.
    static std::optional<Capture> takeCapture();
    // The id of the capture takeCapture would return, consuming nothing.
    static std::optional<std::string> freshCaptureId();
    // Removes undecodable and invalid files from the three directories.
    static void sweep();
    // Empties the three directories (and removes writers' temporaries older than exchangeMaxAge).
    static void purgeExchanges();
    static bool commandPending(std::string_view requestId);
    static void deleteExchange(std::string_view requestId);

    // When the user's shortcut last ran ("shortcut-used.json").
    struct ShortcutMark {
        double lastRunAt = 0;
        bool operator==(const ShortcutMark&) const = default;
        base::OrderedJson toJson() const;
        static base::Result<ShortcutMark, base::JsonError> fromJson(const base::Json& json);
    };
    static constexpr std::string_view shortcutMarkName = "shortcut-used.json";
    static constexpr std::string_view broadcastStatusName = "broadcast-status.json";
    static constexpr double broadcastLiveness = 5;  // seconds since the last heartbeat
    static constexpr double heartbeatSkew = 1;      // a heartbeat further ahead than this is stale

    // The status while a broadcast is alive: not finished, heartbeat less than 5 s old and not
    // more than 1 s in the future.
    static std::optional<BroadcastStatus> broadcastAlive();
    // True when a broadcast left a status and is over (finished, or its heartbeat is stale).
    static bool broadcastStopped();
    static void markShortcutUsed();
    // Seconds since 1970 of the last run.
    static std::optional<double> shortcutLastRun();
    static bool shortcutUsed();

    // Any record with toJson()/fromJson() as a file in the container root; failures are swallowed
    // (none when reading). A name that is not a plain file name touches no file.
    template <class T>
    static void writeJSON(const T& value, std::string_view name) {
        writeJSONObject(value.toJson(), name);
    }
    template <class T>
    static std::optional<T> readJSON(std::string_view name) {
        auto json = readJSONDocument(name);
        if (!json) return std::nullopt;
        auto value = T::fromJson(*json);
        if (!value) return std::nullopt;
        return std::move(value).value();
    }
    static void writeJSONObject(const base::OrderedJson& json, std::string_view name);
    static std::optional<base::Json> readJSONDocument(std::string_view name);
};

}  // namespace tavik::platform
