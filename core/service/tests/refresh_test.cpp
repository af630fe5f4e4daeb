// Session refresh: freshness, claims, outcomes, and single flight across forked processes.
#include "core/service/refresh.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "core/service/executor.h"
#include "core/service/tests/service_fixture.h"
#include "testing/shared_clock.h"

namespace tavik::core::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives fresh_access_token with a scripted transport, a fake store and virtual time, and checks
// what it returns, what it stores and whether a claim stays behind. Single-process tests seed the
// store, queue the answers and then call; a claim file written by hand plays another process. The
// two-process tests fork children that share the store, the clock and a block of counters, from
// which the parent reads how many exchanges, sleeps and saves took place. Whatever is shared has
// to exist before the fork.
class RefreshTest : public ServiceTest {
protected:
    SessionTokens expiring_in(std::int64_t ms, const std::string& refresh = "r1") {
        auto s = sign_in("u1", refresh);
        s.expires_at_ms = time->now_ms() + ms;
        store->put(s);
        return s;
    }
    void answer_refresh(const std::string& new_refresh = "r2") {
        transport->queue("POST", token_url(),
                         ScriptedAnswer::json(200, token_reply(user_jwt("u1", new_refresh), new_refresh)));
    }
    std::filesystem::path claim_file() const { return claim_path(core.config.lock_path); }
};

TEST_F(RefreshTest, FreshnessMargin) {
    // The margin is 60 s and inclusive: with 61,000 ms left the stored session comes back without
    // a request, with exactly 60,000 ms left it is exchanged.
    auto fresh = expiring_in(61'000);
    EXPECT_EQ(fresh_access_token(core).value(), fresh);
    EXPECT_THAT(transport->requests(), IsEmpty());

    expiring_in(60'000);
    answer_refresh();
    auto r = fresh_access_token(core);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->refresh_token, "r2");
    EXPECT_EQ(store->saves(), 1);
    EXPECT_EQ(store->notifies(), 1);
    // The claim must be gone once the outcome is stored, or later callers would wait on a refresh
    // that is already over.
    EXPECT_FALSE(std::filesystem::exists(claim_file()));
}

// An hour is left, so expiry plays no part here. A refused token that differs from the stored one
// returns the stored session; one that equals it forces a refresh.
TEST_F(RefreshTest, RefusedTokenDecidesAlone) {
    auto s = expiring_in(3'600'000);
    EXPECT_EQ(fresh_access_token(core, std::string("another token")).value(), s);
    EXPECT_THAT(transport->requests(), IsEmpty());
    answer_refresh();
    EXPECT_EQ(fresh_access_token(core, s.access_token).value().refresh_token, "r2");
}

TEST_F(RefreshTest, RefusedRefreshClearsOnceAndTemporaryKeeps) {
    auto s = expiring_in(0);
    transport->queue("POST", token_url(), ScriptedAnswer::reply(503));
    // A 503 says nothing about the refresh token, so the session stays and the claim is dropped,
    // which lets the next call try again at once.
    EXPECT_EQ(fresh_access_token(core).error(), errors::unavailable(true, "令牌端点 HTTP 503"));
    EXPECT_EQ(store->load(), s);
    EXPECT_FALSE(std::filesystem::exists(claim_file()));

    transport->queue("POST", token_url(), ScriptedAnswer::reply(400));
    EXPECT_EQ(fresh_access_token(core).error(), errors::session_expired());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(store->clears(), 1);
    EXPECT_EQ(store->notifies(), 1);

    // A token that is not first-party is a refused refresh too.
    expiring_in(0);
    // The exchange itself answers 200; the role "anon" turns it into a refusal that clears the
    // store like the 400.
    transport->queue("POST", token_url(),
                     ScriptedAnswer::json(200, token_reply(make_jwt(R"({"sub":"u1","session_id":"s","role":"anon"})"), "r2")));
    EXPECT_EQ(fresh_access_token(core).error(), errors::session_expired());
    EXPECT_EQ(store->clears(), 2);
}

TEST_F(RefreshTest, SignOutDuringTheExchangeStands) {
    expiring_in(0);
    auto latch = std::make_shared<testing::Latch>();
    transport->queue("POST", token_url(),
                     ScriptedAnswer::json(200, token_reply(user_jwt("u1", "r2"), "r2")).held(latch));
    // The held answer opens a window after the request is sent and before its outcome is stored.
    // The thread starts first because fresh_access_token blocks this one.
    std::thread t([&] {
        ASSERT_TRUE(latch->wait_arrived());
        // No lock is held during the exchange, so another process can sign out meanwhile.
        auto lock = os::files::FileLock::try_acquire(core.config.lock_path);
        ASSERT_TRUE(lock.ok());
        EXPECT_TRUE(lock->has_value());
        store->put(std::nullopt);
        lock->reset();
        latch->release();
    });
    auto r = fresh_access_token(core);
    t.join();
    EXPECT_EQ(r.error(), errors::session_expired());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(store->saves(), 0);
}

TEST_F(RefreshTest, ForeignClaimMakesItWaitThenGiveUp) {
    auto s = expiring_in(0);
    std::filesystem::create_directories(claim_file().parent_path());
    // The claim is dated now and outlives the whole wait: its lifetime is above 15 s, and the wait
    // ends after 10 s.
    ASSERT_TRUE(write_claim(core.config.lock_path, "99999-0", time->now_ms()).ok());
    int locked_while_sleeping = 0;
    // Each sleep probes the lock. A count of zero shows that the waiting call lets go of it
    // between polls, so other processes can take it.
    transport->set_on_sleep([&](std::uint64_t) {
        auto lock = os::files::FileLock::try_acquire(core.config.lock_path);
        if (!lock.ok() || !lock->has_value()) ++locked_while_sleeping;
    });
    auto r = fresh_access_token(core);
    EXPECT_EQ(r.error(), errors::unavailable(true, "等别的进程刷新超时"));
    EXPECT_EQ(locked_while_sleeping, 0);
    EXPECT_THAT(transport->requests(), IsEmpty());
    EXPECT_EQ(transport->sleeps().size(), 40u);  // 10 s of 250 ms polls, in virtual time
    EXPECT_EQ(store->load(), s);
}

TEST_F(RefreshTest, StaleClaimIsIgnoredAfterItsLifetime) {
    expiring_in(0);
    std::filesystem::create_directories(claim_file().parent_path());
    // An age of exactly kClaimLifetimeMs already counts as expired, so the boundary belongs to the
    // stale side.
    ASSERT_TRUE(write_claim(core.config.lock_path, "99999-0", time->now_ms() - kClaimLifetimeMs).ok());
    answer_refresh();
    EXPECT_TRUE(fresh_access_token(core).ok());
    EXPECT_THAT(transport->sleeps(), IsEmpty());
    // One younger than the lifetime still holds back (the exchange may take 15 s).
    static_assert(kClaimLifetimeMs > 15000);
}

TEST_F(RefreshTest, ClaimFileReading) {
    std::filesystem::create_directories(claim_file().parent_path());
    auto put = [&](const std::string& text) { std::ofstream(claim_file(), std::ios::binary) << text; };
    put("12-3\n 1700000000000 \n");
    EXPECT_EQ(read_claim(core.config.lock_path), (Claim{"12-3", 1700000000000}));
    put("12-3\n+5");
    EXPECT_EQ(read_claim(core.config.lock_path), (Claim{"12-3", 5}));
    // In turn: no second line, no number, a number beyond 64 bits, and an empty second line. Each
    // reads as no claim at all.
    for (const char* bad : {"12-3", "12-3\nsoon", "12-3\n99999999999999999999", "12-3\n"}) {
        put(bad);
        EXPECT_EQ(read_claim(core.config.lock_path), std::nullopt) << bad;
    }
    // A claim time near the end of time neither overflows nor holds anyone back forever.
    put("1-1\n9223372036854775807");
    expiring_in(0);
    EXPECT_EQ(fresh_access_token(core).error(), errors::unavailable(true, "等别的进程刷新超时"));
    ASSERT_TRUE(write_claim(core.config.lock_path, "7-1", 42).ok());
    EXPECT_EQ(os::files::read_file(claim_file()).value(), "7-1\n42");
}

TEST_F(RefreshTest, UnusableLockDirectoryIsUnavailable) {
    expiring_in(0);
    std::ofstream(temp.root() / "plain") << "x";
    // A regular file stands where the lock's directory would be, so neither the directory nor the
    // lock can be created.
    core.config.lock_path = (temp.root() / "plain" / "refresh.lock").string();
    auto r = fresh_access_token(core);
    ASSERT_FALSE(r.ok());
    auto* u = std::get_if<ServiceError::Unavailable>(&r.error().value);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->retryable);
    EXPECT_FALSE(u->detail.empty());
}

TEST_F(RefreshTest, NativeSessionsRefreshAtTheNativeExit) {
    auto s = expiring_in(0);
    s.issuer = SessionIssuer::Native;
    store->put(s);
    // The issuer picks the endpoint: a Native session posts JSON here instead of going to
    // token_url(). The new session must keep its issuer, or the next refresh would go elsewhere.
    transport->queue("POST", url("functions/v1/native_auth?action=refresh"),
                     ScriptedAnswer::json(200, token_reply(user_jwt("u1", "n2"), "n2")));
    auto r = fresh_access_token(core);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->issuer, SessionIssuer::Native);
    auto req = transport->requests().at(0);
    EXPECT_EQ(testing::body_text(req), R"({"refresh_token":"r1"})");
    EXPECT_THAT(testing::header_lines(req), ElementsAre("apikey: anon-key", "Content-Type: application/json"));
    EXPECT_EQ(req.timeout_ms, 15000u);
}

// --- Two processes --------------------------------------------------------------------------

struct Rendezvous {
    // The counters live in a mapping shared by the parent and both children, so a step taken in
    // one process can be awaited or counted in another.
    std::atomic<int> sleeps;
    std::atomic<int> exchanges;
    std::atomic<int> finished;
};

// Waits (real time, bounded) for another process to reach a point; never a fixed sleep.
bool wait_for(const std::function<bool()>& ready) {
    // Real time, because virtual time does not move while a process merely waits. After 20 s the
    // caller gets false instead of blocking here.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class TwoProcessRefreshTest : public ::testing::Test {
protected:
    TwoProcessRefreshTest() : clock(1'700'000'000'000) {
        void* p = ::mmap(nullptr, sizeof(Rendezvous), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // Constructing in place sets the counters to zero in the shared memory itself. Plain
        // members would be copied on fork, and each process would count alone.
        meet = new (p) Rendezvous{};
        vtime = std::make_shared<testing::SharedTime>(clock);
        store = testing::FakeSessionStore::shared(vtime);
        SessionTokens s;
        s.refresh_token = "r1";
        s.access_token = user_jwt("u1", "r1");
        s.expires_at_ms = vtime->now_ms() + 30'000;  // due for refresh
        s.user_id = "u1";
        s.session_id = "s-u1";
        store->put(s);
    }
    ~TwoProcessRefreshTest() override { ::munmap(meet, sizeof(Rendezvous)); }

    enum class Pace {
        prompt,  // the exchange answers once the other process waits; that one sleeps until the outcome is stored
        slow,    // the exchange answers only after the other process has given up waiting
    };

    // In the child: one fresh_access_token call; the exit code says what it got.
    [[noreturn]] void child(std::uint16_t token_status, Pace pace) {
        auto transport = std::make_shared<testing::ScriptedTransport>(vtime);
        ServiceCore core;
        core.config.api_base = kBase;
        core.config.anon_key = "k";
        core.config.client_id = "c";
        core.config.lock_path = (temp.root() / "auth" / "refresh.lock").string();
        core.config.outbox_dir = (temp.root() / "auth").string();
        core.transport = transport;
        core.store = store;
        transport->set_fallback([&, token_status, pace](const HttpRequest&) {
            meet->exchanges.fetch_add(1);
            // Answering earlier could let this child finish before the other one even looks; then
            // nobody would wait, and the claim would go untested.
            if (pace == Pace::prompt) wait_for([&] { return meet->sleeps.load() > 0; });
            else wait_for([&] { return meet->finished.load() > 0; });
            return ScriptedAnswer::json(token_status, token_reply(user_jwt("u1", "r2"), "r2"));
        });
        transport->set_on_sleep([&, pace](std::uint64_t) {
            meet->sleeps.fetch_add(1);
            // Holding the sleep until an outcome is stored keeps the sleep count at one. In slow
            // pace sleeps return at once, and the virtual wait runs out.
            if (pace == Pace::prompt) wait_for([&] { return store->saves() + store->clears() > 0; });
        });
        auto r = fresh_access_token(core);
        int code = 1;
        if (r.ok() && r->refresh_token == "r2") code = 0;
        else if (!r.ok() && r.error() == errors::session_expired()) code = 2;
        else if (!r.ok() && r.error() == errors::unavailable(true, "等别的进程刷新超时")) code = 3;
        // Counted only after the call has returned, since a slow exchange waits for it. The _exit
        // that follows skips destructors and the remaining tests, which belong to the parent.
        meet->finished.fetch_add(1);
        ::_exit(code);
    }

    std::vector<int> run_two(std::uint16_t token_status, Pace pace = Pace::prompt) {
        std::vector<pid_t> pids;
        for (int i = 0; i < 2; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) child(token_status, pace);
            pids.push_back(pid);
        }
        std::vector<int> codes;
        for (pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child killed by a signal gives -1, which matches none of the exit codes.
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return codes;
    }

    testing::TempContainer temp;
    testing::SharedClock clock;
    std::shared_ptr<testing::SharedTime> vtime;
    std::shared_ptr<testing::FakeSessionStore> store;
    Rendezvous* meet = nullptr;
};

TEST_F(TwoProcessRefreshTest, ExactlyOneExchange) {
    EXPECT_THAT(run_two(200), ElementsAre(0, 0));
    EXPECT_EQ(meet->exchanges.load(), 1);
    EXPECT_EQ(meet->sleeps.load(), 1);
    EXPECT_EQ(store->saves(), 1);
    EXPECT_EQ(store->load()->refresh_token, "r2");
}

// An exchange slower than the old 8 s claim lifetime is not taken over: the waiting process gives up
// after its 10 s (virtual) instead of spending the same refresh token a second time.
TEST_F(TwoProcessRefreshTest, SlowExchangeIsNotTakenOver) {
    auto codes = run_two(200, Pace::slow);
    // Either child may win the claim, so the order of the codes is not fixed.
    std::sort(codes.begin(), codes.end());
    EXPECT_THAT(codes, ElementsAre(0, 3));
    EXPECT_EQ(meet->exchanges.load(), 1);
    EXPECT_EQ(meet->sleeps.load(), 40);
    EXPECT_EQ(store->saves(), 1);
}

TEST_F(TwoProcessRefreshTest, RefusedRefreshClearsOnce) {
    // Both report an expired session: one was refused, the other finds the store empty after its
    // sleep and must not clear or notify again.
    EXPECT_THAT(run_two(400), ElementsAre(2, 2));
    EXPECT_EQ(meet->exchanges.load(), 1);
    EXPECT_EQ(store->clears(), 1);
    EXPECT_EQ(store->notifies(), 1);
    EXPECT_EQ(store->load(), std::nullopt);
}

}  // namespace
}  // namespace tavik::core::test
