// Usage sync: debounced upload passes, the cloud copy and clearing.
#include "cloud/jobs/usage_sync.h"

#include "base/time.h"
#include "base/uuid.h"
#include "cloud/jobs/cloud_ports.h"
#include "os/dispatch/executor.h"
#include "platform/account/local_account.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace tavik::cloud {
namespace {

using platform::UsageStats;

constexpr std::string_view kPartitionMismatch = "本机账户分区与登录账户不一致";

// Process-wide, guarded by mutex. scheduled covers a pass that is posted but not begun, flushing
// one that has begun and not ended; keeping them apart lets a use that arrives during a pass
// schedule the next one.
struct State {
    std::mutex mutex;
    bool scheduled = false;
    bool flushing = false;
    std::optional<std::int64_t> lastFlushAt;  // monotonic ms; none is the distant past
    std::shared_ptr<UsageSync::Port> port;    // tests
    os::dispatch::Clock* clock = nullptr;     // tests
};

State& state() {
    static State s;
    return s;
}

std::shared_ptr<UsageSync::Port> port() {
    {
        std::lock_guard lock(state().mutex);
        if (state().port) return state().port;
    }
    return defaultUsagePort();
}

// Takes the mutex, which is not recursive, so code that already holds it (flushSoon, send) reads
// the clock pointer directly.
os::dispatch::Clock& clock() {
    std::lock_guard lock(state().mutex);
    return state().clock ? *state().clock : os::dispatch::system_clock();
}

bind::UsageKind usageKind(UsageStats::Kind kind) {
    switch (kind) {
        case UsageStats::Kind::voice: return bind::UsageKind::voice;
        case UsageStats::Kind::translate: return bind::UsageKind::translate;
        case UsageStats::Kind::reply: return bind::UsageKind::reply;
        case UsageStats::Kind::write: return bind::UsageKind::write;
    }
    return bind::UsageKind::voice;
}

UsageStats::Kind statsKind(bind::UsageKind kind) {
    switch (kind) {
        case bind::UsageKind::voice: return UsageStats::Kind::voice;
        case bind::UsageKind::translate: return UsageStats::Kind::translate;
        case bind::UsageKind::reply: return UsageStats::Kind::reply;
        case bind::UsageKind::write: return UsageStats::Kind::write;
    }
    return UsageStats::Kind::voice;
}

// Compares as unsigned before casting: UINT64_MAX becomes the maximum, where a plain cast would
// give -1.
std::int64_t capped(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(base::kMsMax) ? base::kMsMax : static_cast<std::int64_t>(v);
}

std::string newBatchId() {
    return base::random_uuid(base::UuidCase::lower).value_or("00000000-0000-4000-8000-000000000000");
}

// Must end each pass that set flushing, or later passes would be skipped for good. The flag is
// cleared and the lock released before done runs, so done may start another pass.
void passEnded(const std::function<void()>& done) {
    {
        std::lock_guard lock(state().mutex);
        state().flushing = false;
    }
    if (done) done();
}

// Sends one batch and, from its answer, the next; k counts from 0. Runs with flushing set, and
// each way out goes through passEnded. The callback holds the port, directory and done until the
// service answers.
void sendBatch(std::shared_ptr<UsageSync::Port> p, std::filesystem::path dir, int k, std::function<void()> done) {
    auto batch = UsageStats::nextBatch(dir, newBatchId);
    if (!batch) return passEnded(done);
    auto rows = UsageSync::rows(batch->book);
    // Copied, like the rows, before the call below: the same call moves batch into the callback,
    // and the order in which arguments are evaluated is not fixed.
    const auto requestId = batch->requestId;
    p->report(requestId, rows,
              [p, dir, k, done = std::move(done), batch = std::move(*batch)](
                  CloudOutcome<bind::UsageReportOutcome> outcome) mutable {
                  // A failed or unsupported report leaves the batch pending: the next pass sends it
                  // again under the same request id.
                  if (!outcome || outcome.value() == bind::UsageReportOutcome::unsupported) return passEnded(done);
                  // Reached for invalid as well as recorded, so a batch the service rejects is
                  // dropped and does not block the uses behind it.
                  UsageStats::batchSettled(batch, dir);
                  if (k + 1 >= UsageSync::batchesPerPass) return passEnded(done);
                  sendBatch(std::move(p), std::move(dir), k + 1, std::move(done));
              });
}

}  // namespace

std::vector<bind::UsageRow> UsageSync::rows(const UsageStats::Book& book) {
    std::vector<bind::UsageRow> out;
    for (const auto& [key, day] : book.days) {  // std::map: ascending text order
        for (auto kind : UsageStats::allKinds()) {
            // Clamped to the range of the 32-bit field before the cast, so -4 goes out as 0 and an
            // oversized count as 4,294,967,295, not wrapped.
            const auto count = std::clamp<std::int64_t>(day.count(kind), 0, std::numeric_limits<std::uint32_t>::max());
            const auto chars = std::max<std::int64_t>(day.charCount(kind), 0);
            // Seconds belong to the day, not to a kind. On one row alone they survive the trip
            // through book, which adds up the seconds of each row it reads.
            const auto seconds = kind == UsageStats::Kind::voice ? std::max<std::int64_t>(day.voiceSeconds, 0) : 0;
            if (count == 0 && chars == 0 && seconds == 0) continue;
            out.push_back(bind::UsageRow{key, usageKind(kind), static_cast<std::uint32_t>(count),
                                         static_cast<std::uint64_t>(chars), static_cast<std::uint64_t>(seconds)});
        }
    }
    return out;
}

UsageStats::Book UsageSync::book(const std::vector<bind::UsageRow>& rows) {
    UsageStats::Book out;
    for (const auto& row : rows) {
        auto& day = out.days[row.day];
        const std::string raw(UsageStats::rawValue(statsKind(row.kind)));
        day.counts[raw] = base::sat_add(day.counts[raw], row.count);
        day.chars[raw] = base::sat_add(day.chars[raw], capped(row.chars));
        day.voiceSeconds = base::sat_add(day.voiceSeconds, capped(row.voiceSeconds));
    }
    return out;
}

// The gate for uploads and refreshes: none without a port, without an account, or while the
// partition in use is not that of the signed-in user, as between a change of account and the
// partition switch.
std::optional<std::filesystem::path> UsageSync::accountDirectory() {
    auto p = port();
    if (!p) return std::nullopt;
    auto account = p->account();
    if (!account) return std::nullopt;
    if (platform::LocalAccount::partition(account->userId) != platform::LocalAccount::partition()) return std::nullopt;
    return platform::LocalAccount::directory(true);
}

base::Result<void, UsageStats::Error> UsageSync::record(UsageStats::Kind kind, std::string_view text,
                                                        std::int64_t voiceSeconds) {
    auto r = UsageStats::record(kind, text, voiceSeconds, clock().wall_ms(), os::locale::Calendar::current());
    // Runs even when recording failed; earlier uses may still be waiting for upload.
    flushSoon();
    return r;
}

bool UsageSync::recordFor(const std::string& userId, UsageStats::Kind kind, std::string_view text,
                          std::int64_t voiceSeconds) {
    auto p = port();
    auto account = p ? p->account() : std::nullopt;
    if (!account || account->userId != userId) return false;
    if (platform::LocalAccount::partition(userId) != platform::LocalAccount::partition()) return false;
    return record(kind, text, voiceSeconds).ok();
}

void UsageSync::flushSoon() {
    auto& s = state();
    std::int64_t delay = 0;
    {
        std::lock_guard lock(s.mutex);
        // One posted pass is enough, as it reads the book when it runs and picks up what was
        // counted meanwhile.
        if (s.scheduled) return;
        s.scheduled = true;
        if (s.lastFlushAt) {
            auto& c = s.clock ? *s.clock : os::dispatch::system_clock();
            // If the last pass began 20,000 ms ago the delay is 40,000; after 75,000 ms the
            // difference is negative and becomes 0.
            delay = std::max<std::int64_t>(0, base::sat_sub(debounceMs, base::sat_sub(c.monotonic_ms(), *s.lastFlushAt)));
        }
    }
    auto pass = [] {
        {
            std::lock_guard lock(state().mutex);
            // Cleared before send, so that a use counted during the pass can schedule a following
            // one.
            state().scheduled = false;
        }
        send({});
    };
    if (delay > 0) os::dispatch::main_executor().post_after(delay, std::move(pass));
    else os::dispatch::main_executor().post(std::move(pass));
}

// Skips the debounce but restarts it, since send stamps lastFlushAt.
void UsageSync::flush(std::function<void()> done) { send(std::move(done)); }

void UsageSync::send(std::function<void()> done) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.flushing) {
            if (done) done();
            return;
        }
        s.flushing = true;
        // Stamped even if the pass then finds no account, so the debounce runs from that attempt
        // too.
        s.lastFlushAt = (s.clock ? *s.clock : os::dispatch::system_clock()).monotonic_ms();
    }
    auto dir = accountDirectory();
    auto p = port();
    if (!dir || !p) return passEnded(done);
    sendBatch(std::move(p), std::move(*dir), 0, std::move(done));
}

void UsageSync::refresh(std::int64_t now, const os::locale::Calendar& calendar, std::function<void(bool)> done) {
    auto dir = accountDirectory();
    auto p = port();
    if (!dir || !p) return done(false);
    const auto today = calendar.start_of_day(now).value_or(now);
    // Counted in calendar days from the start of today: for 2023-11-14 the range is 2021-02-19 to
    // 2023-11-15. If the calendar cannot compute a day, today is used.
    const auto from = UsageStats::dayKey(calendar.add_days(today, -fetchDays).value_or(today), calendar);
    const auto to = UsageStats::dayKey(calendar.add_days(today, 1).value_or(today), calendar);
    p->fetch(from, to,
             [dir = *dir, now, done = std::move(done)](CloudOutcome<std::optional<std::vector<bind::UsageRow>>> r) {
                 // Both a failed call and an answer without figures leave the earlier cloud copy
                 // as it was.
                 if (!r || !r.value()) return done(false);
                 // The account may have changed while the request ran: never store one user's
                 // figures in another's partition.
                 auto again = accountDirectory();
                 if (!again || *again != dir) return done(false);
                 UsageStats::storeCloud(book(*r.value()), dir, now);
                 done(true);
             });
}

void UsageSync::clear(std::function<void(base::Result<void, CloudError>)> done) {
    auto p = port();
    auto account = p ? p->account() : std::nullopt;
    if (!account) {
        // Nobody is signed in: only the guest's own figures are the caller's to delete.
        if (platform::LocalAccount::partition() != platform::LocalAccount::guest)
            return done(base::failure(CloudError(unavailableError(std::string(kPartitionMismatch), true))));
        UsageStats::removeAll();
        return done({});
    }
    const auto partition = platform::LocalAccount::partition(account->userId);
    if (partition != platform::LocalAccount::partition())
        return done(base::failure(CloudError(unavailableError(std::string(kPartitionMismatch), true))));
    p->clear([partition, done = std::move(done)](CloudOutcome<bool> r) {
        if (!r) return done(base::failure(std::move(r).error()));
        // removeAll takes no directory and acts on the current partition, so after a switch it
        // would delete another user's files. By now the cloud's figures are deleted, and the
        // caller still gets an error.
        if (partition != platform::LocalAccount::partition())
            return done(base::failure(CloudError(unavailableError(std::string(kPartitionMismatch), true))));
        UsageStats::removeAll();
        done({});
    });
}

void UsageSync::setPortForTesting(std::shared_ptr<Port> p) {
    std::lock_guard lock(state().mutex);
    state().port = std::move(p);
}

// Not owned: the clock must stay alive until another one or nullptr, which restores the system
// clock, is set.
void UsageSync::setClockForTesting(os::dispatch::Clock* c) {
    std::lock_guard lock(state().mutex);
    state().clock = c;
}

// Port and clock stay set, and passes already posted are not withdrawn.
void UsageSync::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().scheduled = false;
    state().flushing = false;
    state().lastFlushAt.reset();
}

}  // namespace tavik::cloud
