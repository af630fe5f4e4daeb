/*
 * Takes an update from feed to package as a chain of callbacks: check fetches on the work
 * executor, onFeed chooses an item on the main one, and download goes through both again before
 * handing over the file. busy_ is set when a chain begins and cleared by finish, which fail calls
 * too, so every path has to reach one of them or no further check can start. Each callback posted
 * across executors carries a weak reference to alive_ and does nothing once the engine is gone.
 */
#include "app/pages/settings/appcast_engine.h"

#include "app/pages/settings/appcast.h"
#include "platform/trace/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavik::app {
namespace {

// The size test refuses the bare scheme, which is 8 characters long. The comparison is
// case-sensitive.
bool isHttps(std::string_view url) { return url.rfind("https://", 0) == 0 && url.size() > 8; }

bind::HttpRequest get(const std::string& url) {
    bind::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = AppcastEngine::kIdleTimeoutMs;
    return request;
}

std::string transportMessage(const bind::TransportError& error) {
    return std::visit([](const auto& e) { return e.message; }, error.value);
}

// Collects a small body, refusing one over `limit`.
class BodySink final : public cloud::StreamSink {
public:
    explicit BodySink(std::uint64_t limit) : limit_(limit) {}
    void start(std::uint16_t status) override { status_ = status; }
    bool push(std::span<const std::uint8_t> bytes) override {
        // Tested before appending, so the body never grows beyond the limit. The status is left to
        // the caller, which looks at it before the size.
        if (body_.size() + bytes.size() > limit_) {
            tooLarge_ = true;
            return true;
        }
        body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return false;
    }
    std::uint16_t status_ = 0;
    bool tooLarge_ = false;
    std::string body_;

private:
    std::uint64_t limit_;
};

// Streams a package into its ".part" file; more than the announced length ends the exchange.
class FileSink final : public cloud::StreamSink {
public:
    FileSink(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    void start(std::uint16_t status) override { status_ = status; }
    bool push(std::span<const std::uint8_t> bytes) override {
        // Keeps the body of an error response out of the package file; fetchPackage reports the
        // status.
        if (status_ != 200) return true;
        // Tested before writing, so the file never exceeds the announced length: with 90 of 100
        // bytes written, a chunk of 20 is refused whole.
        if (written_ + bytes.size() > length_) {
            tooLong_ = true;
            return true;
        }
        const std::uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            // write() may take only part of the chunk, so the loop advances by what was accepted,
            // and it retries when a signal interrupts the call.
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeError_ = std::strerror(errno);
                return true;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        written_ += bytes.size();
        return false;
    }
    std::uint16_t status_ = 0;
    bool tooLong_ = false;
    std::string writeError_;

private:
    int fd_;
    std::uint64_t length_;
    std::uint64_t written_ = 0;
};

// The package's file name comes from its build number only, never from the feed's address.
std::string packageName(const AppcastItem& item) {
    std::string safe;
    // Dropping every other character, slashes included, keeps the file inside the update
    // directory. "1.2/3" becomes "tavik-1.23.deb"; "../7" shrinks to "..7", whose leading dot
    // turns it into "new".
    for (char c : item.version)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-')
            safe += c;
    if (safe.empty() || safe.front() == '.') safe = "new";
    return "tavik-" + safe + ".deb";
}

// Runs on the background executor: the checked package, or why there is none.
CheckedPackage fetchPackage(cloud::CloudTransport& transport, const AppcastItem& item, const std::filesystem::path& dir,
                            const std::string& rawKey) {
    const std::filesystem::path part = dir / (packageName(item) + ".part");
    std::error_code ec;
    // A leftover from an earlier attempt has to go first, since O_EXCL refuses an existing name.
    // The result is ignored because open then reports what is wrong.
    std::filesystem::remove(part, ec);
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {std::nullopt, std::string("更新包存不下：") + std::strerror(errno)};
    FileSink sink(fd, item.length);
    auto sent = transport.sendStreaming(get(item.url), sink);
    // close() can be the first call to report a failed write, so its result counts as a storage
    // error. The message is fetched at once, before another call can change errno.
    const bool closed = ::close(fd) == 0;
    const std::string closeError = closed ? std::string() : std::strerror(errno);
    std::string problem;
    // The transport error comes first because status_ is still 0 if no response ever started.
    if (!sent.ok()) problem = "下载没成：" + transportMessage(sent.error());
    else if (sink.status_ != 200) problem = "下载没成：HTTP " + std::to_string(sink.status_);
    else if (sink.tooLong_) problem = "更新包大小不对";
    else if (!sink.writeError_.empty() || !closed)
        problem = "更新包存不下：" + (sink.writeError_.empty() ? closeError : sink.writeError_);
    if (!problem.empty()) {
        std::filesystem::remove(part, ec);
        return {std::nullopt, problem};
    }
    return acceptDownload(part, item, rawKey);  // a bad file is deleted there
}

}  // namespace

AppcastEngine::AppcastEngine(Ports ports) : ports_(std::move(ports)) {}

// Callbacks test this flag and then use `this` without a lock, so the engine has to be destroyed
// on the main executor, where they run.
AppcastEngine::~AppcastEngine() { *alive_ = false; }

void AppcastEngine::note(std::string_view line) const {
    if (ports_.trace) ports_.trace(line);
    else platform::TraceLog::note(std::string(line));
}

// Everything that can fail is tested before any state changes, so start may be called again after
// an error. A call on a started engine does nothing and counts as success.
std::optional<std::string> AppcastEngine::start() {
    if (started_) return std::nullopt;
    auto key = decodePublicKey(ports_.publicKey);
    if (!key) return std::string("更新公钥不是 32 字节的 Ed25519 公钥");
    if (!ports_.transport) return std::string("没有网络传输");
    rawKey_ = std::move(*key);
    started_ = true;
    checks_.set(ports_.standard->boolean(checksKey).value_or(true));
    downloads_.set(ports_.standard->boolean(downloadsKey).value_or(false));
    canCheck_.set(true);
    scheduleNext(kFirstCheckMs);
    return std::nullopt;
}

void AppcastEngine::scheduleNext(std::int64_t delayMs) {
    timer_ = ports_.main.post_after(delayMs, [this, alive = std::weak_ptr<bool>(alive_)] {
        auto token = alive.lock();
        if (!token || !*token) return;
        // Rearmed before the check, so the daily rhythm goes on even when this round is skipped
        // because checks are off or a chain is running.
        scheduleNext(kCheckIntervalMs);
        if (checks_.get() && !busy_) check(Kind::scheduled);
    });
}

// The switch changes even when saving fails; the choice then holds for this run but is not stored.
void AppcastEngine::setAutomaticallyChecks(bool on) {
    if (auto written = ports_.standard->set(checksKey, on); !written.ok()) note("Mac 自动检查更新的设置没存上");
    checks_.set(on);
}

void AppcastEngine::setAutomaticallyDownloads(bool on) {
    if (auto written = ports_.standard->set(downloadsKey, on); !written.ok()) note("Mac 自动下载更新的设置没存上");
    downloads_.set(on);
}

void AppcastEngine::checkForUpdates() {
    if (!started_ || busy_) return;
    check(Kind::user);
}

void AppcastEngine::check(Kind kind) {
    busy_ = true;
    canCheck_.set(false);
    const std::optional<std::string> url = ports_.feedUrl ? ports_.feedUrl() : std::nullopt;
    if (!url || !isHttps(*url)) return fail(kind, "更新地址不是 https");
    // The background part works only on its own copies and on `main`, and merely passes `this`
    // along, so it can finish after the engine is destroyed. The executor itself must outlive it.
    ports_.work.post([this, kind, url = *url, transport = ports_.transport, &main = ports_.main,
                      alive = std::weak_ptr<bool>(alive_)] {
        BodySink sink(kMaxFeedBytes);
        auto sent = transport->sendStreaming(get(url), sink);
        std::string error;
        if (!sent.ok()) error = transportMessage(sent.error());
        else if (sink.status_ != 200) error = "HTTP " + std::to_string(sink.status_);
        else if (sink.tooLarge_) error = "更新列表太大";
        main.post([this, kind, alive, error = std::move(error), body = std::move(sink.body_)] {
            auto token = alive.lock();
            if (token && *token) onFeed(kind, error, body);
        });
    });
}

void AppcastEngine::onFeed(Kind kind, const std::string& error, const std::string& body) {
    if (!error.empty()) return fail(kind, error);
    AppcastParse parsed = parseAppcast(body);
    if (!parsed.appcast) return fail(kind, "更新列表读不懂：" + parsed.error);
    // Without a known build number of our own, the feed is compared against "0".
    std::optional<AppcastItem> newest = newestAbove(parsed.appcast->items, ports_.app.build.value_or("0"));
    if (!newest) {
        if (kind == Kind::user) {
            Prompt prompt;
            prompt.message = UpdateOfferTexts::upToDate;
            prompt.buttons = {"好"};
            ports_.prompts.run(std::move(prompt), false, [](PromptResult) {});
        }
        return finish();
    }
    // A problem with the newest item ends the check; no older item is tried in its place.
    if (auto problem = itemProblem(*newest)) return fail(kind, *problem);
    const std::string version = newest->shortVersion.empty() ? newest->version : newest->shortVersion;
    // A notes link that is not https is left out, but the update itself is still offered.
    const std::optional<std::string> notes =
        isHttps(newest->releaseNotes) ? std::optional<std::string>(newest->releaseNotes) : std::nullopt;

    // A user's check and an automatic download fetch first and offer only a verified package;
    // otherwise the user is told and the package is fetched and verified once they choose "安装".
    if (kind == Kind::user || downloads_.get()) {
        // The callback needs no alive_ test of its own, because download makes that test just
        // before calling it.
        return download(kind, *newest, [this, version, notes](const std::filesystem::path& file) {
            offerUpdate(ports_.prompts, version, file, notes, ports_.files, ports_.urls);
        });
    }
    // Frees the engine while the question is on screen, so another check can start meanwhile. That
    // is why the answer tests busy_ again and does nothing if a chain is running.
    finish();
    Prompt prompt;
    prompt.message = UpdateOfferTexts::title(version);
    prompt.buttons = {"安装", "以后再说"};
    prompt.escapeButton = 1;
    ports_.prompts.run(std::move(prompt), false,
                       [this, item = *newest, notes, alive = std::weak_ptr<bool>(alive_)](PromptResult answer) {
                           auto token = alive.lock();
                           if (!token || !*token || !answer.is(0) || busy_) return;
                           // This path does not go through check, so it has to claim the engine
                           // itself.
                           busy_ = true;
                           canCheck_.set(false);
                           // Passed as a user's request even after a scheduled check: they chose
                           // to install, so a failure must be shown.
                           download(Kind::user, item, [this, notes](const std::filesystem::path& file) {
                               installPackage(file, notes, ports_.files, ports_.urls);
                           });
                       });
}

// Expects busy_ to be set already, and releases it through fail or finish.
void AppcastEngine::download(Kind kind, const AppcastItem& item, std::function<void(const std::filesystem::path&)> verified) {
    const std::optional<std::filesystem::path> dir = ports_.updateDirectory ? ports_.updateDirectory() : std::nullopt;
    if (!dir) return fail(kind, "更新包没地方存");
    ports_.work.post([this, kind, item, dir = *dir, rawKey = rawKey_, transport = ports_.transport, &main = ports_.main,
                      verified = std::move(verified), alive = std::weak_ptr<bool>(alive_)]() mutable {
        CheckedPackage checked = fetchPackage(*transport, item, dir, rawKey);
        main.post([this, kind, alive, checked = std::move(checked), verified = std::move(verified)] {
            auto token = alive.lock();
            if (!token || !*token) return;
            if (!checked.file) return fail(kind, checked.problem);
            note("Mac 更新包已下载并核对：" + checked.file->filename().string());
            // Comes before `verified`, so the engine is free again while the offer or the
            // installer is open.
            finish();
            verified(*checked.file);
        });
    });
}

void AppcastEngine::fail(Kind kind, const std::string& message) {
    // Both kinds of check leave a trace; only the prompt below depends on who asked.
    note(std::string("Mac ") + UpdateOfferTexts::failedPrefix + message);
    finish();
    if (kind != Kind::user) return;  // a scheduled check fails quietly
    Prompt prompt;
    prompt.message = UpdateOfferTexts::failedPrefix + message;
    prompt.buttons = {"好"};
    ports_.prompts.run(std::move(prompt), false, [](PromptResult) {});
}

void AppcastEngine::finish() {
    busy_ = false;
    canCheck_.set(true);
}

}  // namespace tavik::app
