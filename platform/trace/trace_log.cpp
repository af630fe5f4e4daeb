// The trace log's system-log half, its queue and the rewrite of the trace file.
#include "platform/trace/trace_log.h"

#include "base/utf8.h"
#include "os/container/container.h"
#include "os/dispatch/serial_queue.h"
#include "os/files/files.h"
#include "os/log/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace tavik::platform {

namespace {

// What this process calls itself. The tag is a cache derived from the bundle identifier, and the
// mutex guards both because process() also runs on the trace queue while the setters run on their
// callers' threads.
struct ProcessState {
    std::mutex mutex;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> tag;
};

// Allocated once and never freed, so appends that the queue runs while it is destroyed at exit can
// still use it.
ProcessState& processState() {
    static auto* state = new ProcessState();
    return *state;
}

// Held while a trace file is rewritten or removed.
std::mutex& traceLock() {
    // Never freed for the same reason: the last appends at exit still take this lock.
    static auto* lock = new std::mutex();
    return *lock;
}

// One serial queue for the whole process, so lines reach the file in the order in which their
// notes were posted.
os::dispatch::SerialQueue& traceQueue() {
    // Destroyed at exit, which runs the appends still queued.
    static os::dispatch::SerialQueue queue{std::string(TraceLog::queueLabel), "tracelog"};
    return queue;
}

// Not owned: a test's clock must stay alive until it is replaced or detached.
std::atomic<os::dispatch::Clock*> testClock{nullptr};

os::dispatch::Clock& clock() {
    // Loaded once, so the null check and the returned reference concern the same pointer even if
    // another thread swaps the clock.
    if (auto* c = testClock.load()) return *c;
    return os::dispatch::system_clock();
}

// Pieces between line feeds, empty ones dropped.
void splitInto(std::string_view text, std::deque<std::string>& out) {
    std::size_t start = 0;
    // For "x\n\ny" the pieces are "x", an empty one and "y", and only the two non-empty ones are
    // added. Stepping past the last piece sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Adds behind what the deque already holds; append() relies on this to put new lines after
        // the old ones.
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A missing file, a failed read and invalid UTF-8 all give no lines. It takes no lock itself:
// append() calls it with traceLock() held, and lines() can do without because files are replaced
// whole.
std::deque<std::string> readLines(const std::filesystem::path& file) {
    std::deque<std::string> lines;
    auto bytes = os::files::read_file(file);
    if (!bytes.ok() || !base::is_valid_utf8(*bytes)) return lines;
    splitInto(*bytes, lines);
    return lines;
}

}  // namespace

std::string TraceLog::tagFor(std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier) return "?";
    if (*bundleIdentifier == "app.tavik.keyboard") return "主App";
    if (*bundleIdentifier == "app.tavik.keyboard.ext") return "键盘";
    if (*bundleIdentifier == "app.tavik.keyboard.broadcast") return "直播";
    return std::string(*bundleIdentifier);
}

// Computes the tag under the lock and caches it, so a later change of the environment has no
// effect until a setter or a reset drops the cache.
std::string TraceLog::process() {
    auto& state = processState();
    std::lock_guard lock(state.mutex);
    if (!state.tag) {
        std::optional<std::string> bundle = state.bundleIdentifier;
        if (!bundle) {
            // An empty variable counts as unset.
            if (const char* env = std::getenv("TAVIK_BUNDLE_ID"); env && *env) bundle = env;
        }
        state.tag = tagFor(bundle ? std::optional<std::string_view>(*bundle) : std::nullopt);
    }
    return *state.tag;
}

void TraceLog::setBundleIdentifier(std::string bundleIdentifier) {
    auto& state = processState();
    std::lock_guard lock(state.mutex);
    state.bundleIdentifier = std::move(bundleIdentifier);
    // Dropping the cached tag makes the next process() compute it anew. Notes already queued but
    // not yet run then get the new tag as well, because the task looks it up.
    state.tag.reset();
}

void TraceLog::resetProcessForTesting() {
    auto& state = processState();
    std::lock_guard lock(state.mutex);
    state.bundleIdentifier.reset();
    state.tag.reset();
}

void TraceLog::setClockForTesting(os::dispatch::Clock* c) { testClock.store(c); }

std::optional<std::filesystem::path> TraceLog::fileURL(std::string_view tag) {
    auto root = os::container::group_container();
    if (!root) return std::nullopt;
    // Tags other than the three known ones share trace-9.log, so reading or clearing one of them
    // affects the others.
    int n = 9;
    if (tag == "主App") n = 0;
    else if (tag == "键盘") n = 1;
    else if (tag == "直播") n = 2;
    return *root / fmt::format("trace-{}.log", n);
}

std::string TraceLog::stamp(std::int64_t wallMs) {
    std::int64_t seconds = wallMs / 1000;
    std::int64_t millis = wallMs % 1000;
    // Integer division truncates toward zero, so times before the epoch leave a negative
    // remainder. For -1500 that is -1 s and -500 ms, corrected to -2 s and 500 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "00:00:00.000";
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

// Reads, extends, trims and rewrites the file under one lock. Without it, two threads could start
// from the same old lines and the later rewrite would lose the other's line. The lock works within
// this process only.
void TraceLog::append(const std::filesystem::path& file, std::string_view line) {
    std::lock_guard lock(traceLock());
    auto lines = readLines(file);
    // A message with line feeds adds several lines, and each counts toward the limit of 200.
    splitInto(line, lines);
    while (lines.size() > maxLines) lines.pop_front();
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text.push_back('\n');
        text += lines[i];
    }
    // Written whole to a temporary file and renamed over the old one: a reader, or a process
    // killed mid-write, never leaves or sees half a file. A failed write is dropped.
    (void)os::files::write_atomically(file, text, 0600);
}

void TraceLog::note(std::string_view message) {
    // Taken at the call, so the stamp tells when the note was made and not when the queue got
    // round to writing it.
    const std::int64_t now = clock().wall_ms();
    os::log::write(os::log::Level::notice, "app.tavik.keyboard", "trace", message);
    // The task owns a copy of the text, since the caller's view may be gone by the time it runs.
    traceQueue().post([now, message = std::string(message)] {
        const std::string tag = process();
        auto file = fileURL(tag);
        if (!file) return;
        // A file that is not valid UTF-8 reads as empty, so one bad message would wipe the
        // whole trace: ill-formed bytes are replaced before they reach the file.
        append(*file, stamp(now) + " " + tag + " " + base::repair_utf8(message));
    });
}

// Does not wait for the queue: notes still pending are absent unless waitUntilWritten() is called
// first.
std::vector<std::string> TraceLog::lines(std::string_view tag) {
    auto file = fileURL(tag);
    if (!file) return {};
    auto lines = readLines(*file);
    return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}

// The lock keeps the removal from falling inside a rewrite, but an append still queued will create
// the file again. A missing file is no error, as the result of the removal is ignored.
void TraceLog::clear(std::string_view tag) {
    auto file = fileURL(tag);
    if (!file) return;
    std::lock_guard lock(traceLock());
    ::unlink(file->c_str());
}

void TraceLog::waitUntilWritten() { traceQueue().drain(); }

}  // namespace tavik::platform
