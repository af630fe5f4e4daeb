// The save outbox: entry files, listing, outcomes and back-off, the three save operations, and two
// processes flushing one outbox.
#include "core/service/account/save.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "core/service/errors.h"
#include "testing/service/service_harness.h"
#include "testing/shared_clock.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedAnswer;

// Checks how a save is queued as a file, claimed, sent, and then deleted, retried or kept as a
// failure. Pure functions for file names, entry text, outcomes, delays and bodies come first. The
// fixture tests then run save, flush_outbox and take_save_failure against a scripted transport and
// a clock the test moves by hand, reading the entry files back to see the state left on disk.
// Those files and the outbox lock are all that two processes share, and the last test forks two
// flushers to check that an entry is sent once.
constexpr const char* kAssist = "https://api.example.test/functions/v1/keyboard_assist";

// Leaves the optional members unset. The reply text can vary so that two saves with the same id
// have bodies that can be told apart.
SaveRequest plain_request(const std::string& id, const std::string& reply = "R") {
    SaveRequest r;
    r.request_id = id;
    r.source_text = "S";
    r.reply_text = reply;
    r.explain_lang = "zh-Hans";
    r.time_zone = "Asia/Shanghai";
    return r;
}

// Letters, digits, "-" and "_" stay and other characters turn into "_", so an id cannot add a path
// component: "../x" gives three underscores and an x. The mapping is not unique, since "a b/c" and
// "a.b_c" differ as ids but could collide with others of the same shape;
// RequestIdsSharingAnEntryFile covers that case.
TEST(OutboxFilesTest, EntryFileNames) {
    struct Case {
        std::string id, name;
    } cases[] = {
        {"abc-DEF-123", "save-abc-DEF-123.json"},
        {"a b/c", "save-a_b_c.json"},
        {"a.b_c", "save-a_b_c.json"},
        {"\xC3\xA9\xE5\xAD\x97x", "save-__x.json"},  // one "_" per character, not per byte
        {"\xFF\xFE", "save-__.json"},                 // ill-formed bytes: one each
        {"../x", "save-___x.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outbox::entry_file_name(c.id), c.name) << c.id;
}

TEST(OutboxFilesTest, EntryTextAndReading) {
    OutboxEntry e{"r1", "u1", R"({"a":1})", 5, 2, 7, 9, std::nullopt};
    // The body is kept as a JSON string, not as a nested object, so the exact text that was queued
    // is what gets sent later. A missing failure is written out as null.
    EXPECT_EQ(serialize_outbox_entry(e),
              R"({"request_id":"r1","user_id":"u1","body":"{\"a\":1}","created_ms":5,"attempts":2,)"
              R"("not_before_ms":7,"sending_until_ms":9,"failure":null})");
    e.failure = "gave_up";
    EXPECT_EQ(parse_outbox_entry(serialize_outbox_entry(e)), e);

    // Attempts, the two times and the failure may be missing and then read as zero or none.
    // Unknown members and trailing white space are accepted.
    auto minimal = parse_outbox_entry(R"({"request_id":"r","user_id":"u","body":"b","created_ms":1,"extra":[1]} )");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (OutboxEntry{"r", "u", "b", 1, 0, 0, 0, std::nullopt}));

    // Reading is strict about the rest: a required member missing, a member given twice, 1.0 in
    // place of an integer, a negative count or text after the object makes the whole entry
    // unreadable.
    for (const char* bad : {
             R"({"request_id":"r","user_id":"u","body":"b"})",                                  // no created_ms
             R"({"request_id":"r","user_id":"u","body":"b","created_ms":1,"attempts":"1"})",   // wrong type
             R"({"request_id":"r","user_id":"u","body":"b","created_ms":1,"attempts":-1})",    // not u32
             R"({"request_id":"r","request_id":"r","user_id":"u","body":"b","created_ms":1})",  // twice
             R"({"request_id":"r","user_id":"u","body":"b","created_ms":1.0})",
             R"({"request_id":"r","user_id":"u","body":"b","created_ms":1} x)",
             R"({"request_id":"r","user_id":"u","body":"b","created_ms":1,"failure":3})",
         })
        EXPECT_FALSE(parse_outbox_entry(bad)) << bad;
}

TEST(OutboxFilesTest, OutcomesOfSendResults) {
    using E = ServiceError;
    // Three groups. Being offline or signed out says nothing about the save, so the entry is kept
    // without using up an attempt. Temporary faults are retried later. The rest is final and
    // stored by name. For Unavailable the retryable flag decides: true retries, false becomes
    // "rejected:boom". Consent is stored as "consent" whichever scope was refused.
    struct Case {
        E error;
        SaveOutcome outcome;
    } cases[] = {
        {errors::offline(), SaveOutcome::keep()},
        {errors::not_signed_in(), SaveOutcome::keep()},
        {errors::session_expired(), SaveOutcome::keep()},
        {errors::device_signed_out(), SaveOutcome::keep()},
        {errors::unavailable(true, "x"), SaveOutcome::retry_later()},
        {errors::rate_limited(5), SaveOutcome::retry_later()},
        {errors::consent_required(ConsentScope::SpeechTranscribe), SaveOutcome::failed("consent")},
        {errors::age_required(), SaveOutcome::failed("age")},
        {errors::input_too_long(), SaveOutcome::failed("too_long")},
        {errors::save_folder_forbidden(), SaveOutcome::failed("folder_forbidden")},
        {errors::route_rejected(), SaveOutcome::failed("route")},
        {errors::unavailable(false, "boom"), SaveOutcome::failed("rejected:boom")},
        {errors::rejected("HTTP 400 X"), SaveOutcome::failed("rejected:HTTP 400 X")},
        {E{E::SignInRefused{SignInRefusal::Banned}}, SaveOutcome::failed("rejected:Banned")},
        {errors::clip_too_long(300), SaveOutcome::failed("rejected:ClipTooLong { max_seconds: 300 }")},
        {errors::member_restricted(), SaveOutcome::failed("rejected:MemberRestricted")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save_failure_name(base::Result<SaveResult, E>(base::failure(c.error))), c.outcome)
            << errors::debug_text(c.error);
    EXPECT_EQ(save_failure_name(SaveResult{"r", "n"}), SaveOutcome::sent());
}

// The delay is 10,000 ms doubled once per index and capped at 1,800,000 ms. Index 7 gives
// 1,280,000; index 8 would give 2,560,000 and is cut to the cap.
TEST(OutboxFilesTest, RetryDelays) {
    // 10 s after the first temporary failure, doubling, 1280 s before the eighth retry, then 30 min.
    const std::int64_t expected[] = {10000, 20000, 40000, 80000, 160000, 320000, 640000, 1280000, 1800000, 1800000};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(outbox_retry_delay_ms(i), expected[i]) << i;
    EXPECT_EQ(outbox_retry_delay_ms(16), 1800000);
    // Doubling this many times would overflow, so the largest index must still land on the cap.
    EXPECT_EQ(outbox_retry_delay_ms(UINT32_MAX), 1800000);
}

TEST(OutboxFilesTest, SaveBodies) {
    // Unset optional texts and empty diff notes leave no member, but citations is sent even when
    // it is empty.
    EXPECT_EQ(save_body(plain_request("r1")),
              R"({"action":"save","citations":[],"explain_lang":"zh-Hans","reply_text":"R","request_id":"r1",)"
              R"("source":{"text":"S"},"time_zone":"Asia/Shanghai"})");
    // With everything set, the author moves inside "source" next to the text, and each citation id
    // becomes an object with a note_id.
    SaveRequest full = plain_request("r2");
    full.source_author = "Ann";
    full.gist = "G";
    full.back_translation = "B";
    full.diff_notes = {"d1", "d2"};
    full.citation_ids = {"n1", "n2"};
    EXPECT_EQ(save_body(full),
              R"({"action":"save","back_translation":"B","citations":[{"note_id":"n1"},{"note_id":"n2"}],)"
              R"("diff_notes":["d1","d2"],"explain_lang":"zh-Hans","gist":"G","reply_text":"R","request_id":"r2",)"
              R"("source":{"author":"Ann","text":"S"},"time_zone":"Asia/Shanghai"})");
}

class OutboxTest : public testing::ServiceTest {
protected:
    fs::path dir() const { return core.config.outbox_dir; }
    fs::path entry_file(const std::string& id) const { return Outbox::entry_path(dir(), id); }
    // Reads from disk each time, so a test sees the state another process would see, not a cached
    // value.
    std::optional<OutboxEntry> entry(const std::string& id) const { return Outbox::read_entry(entry_file(id)); }
    // Writes through Outbox::write_entry, so prepared entries have the same format as queued ones.
    // The directory has to exist first, because nothing has saved into it yet.
    void put(const OutboxEntry& e) {
        ASSERT_TRUE(os::files::ensure_directory(dir(), 0700));
        ASSERT_TRUE(Outbox::write_entry(entry_file(e.request_id), e));
    }
    // Zero attempts, no waiting time and no claim: such an entry is due at once for a flush.
    OutboxEntry pending(const std::string& id, const std::string& user, std::int64_t created) {
        return OutboxEntry{id, user, save_body(plain_request(id)), created, 0, 0, 0, std::nullopt};
    }
    void answer_saved(const std::string& note = "n1") {
        transport->queue("POST", kAssist, ScriptedAnswer::json(200, R"({"note_id":")" + note + R"("})"));
    }
    // Counts requests of the current transport, so the count starts again when a test replaces it.
    std::size_t sends() const { return transport->requests().size(); }
};

TEST_F(OutboxTest, ListsOldestFirstAndSkipsOtherFiles) {
    put(pending("c", "u1", 3));
    put(pending("a", "u1", 1));
    put(pending("b", "u1", 2));
    put(pending("t1", "u1", 7));
    put(pending("t2", "u1", 7));
    // This one has a matching name but no created_ms, so it cannot be parsed. The .tmp file and
    // the lock fail on their names. None of the three may appear in the list.
    std::ofstream(dir() / "save-broken.json") << R"({"request_id":"x","user_id":"u1","body":"b"})";
    std::ofstream(dir() / "save-a.tmp") << "{}";
    std::ofstream(dir() / "outbox.lock");

    std::vector<std::string> ids;
    for (const auto& [path, e] : Outbox::list(dir())) ids.push_back(e.request_id);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(ids.begin(), ids.begin() + 3), ElementsAre("a", "b", "c"));
    // Equal times keep the directory's order.
    std::vector<std::string> dir_order;
    // Creation times of 7 tie for t1 and t2. The expected order is read from the directory itself,
    // as it differs between file systems; the sort must be stable to keep it.
    for (const auto& f : fs::directory_iterator(dir()))
        if (f.path().filename() == "save-t1.json" || f.path().filename() == "save-t2.json")
            dir_order.push_back(f.path().filename() == "save-t1.json" ? "t1" : "t2");
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 3, ids.end()), dir_order);
}

TEST_F(OutboxTest, SaveSendsOnceAndDeletesItsEntry) {
    sign_in("u1");
    answer_saved("note-7");
    auto r = save(core, plain_request("r1"));
    ASSERT_TRUE(r.ok()) << errors::debug_text(r.error());
    EXPECT_EQ(*r, (SaveResult{"r1", "note-7"}));
    ASSERT_EQ(sends(), 1u);
    const HttpRequest req = transport->requests()[0];
    EXPECT_EQ(testing::body_text(req), save_body(plain_request("r1")));
    EXPECT_EQ(req.timeout_ms, 15000u);
    EXPECT_EQ(testing::header_value(req, "x-region"), "ap-southeast-1");
    // The request id travels in the body, so this call carries no separate idempotency header.
    EXPECT_FALSE(testing::header_value(req, "X-Idempotency-Key"));
    EXPECT_FALSE(fs::exists(entry_file("r1")));
    // The lock file outlives the entry, as later saves and flushes lock the same file.
    EXPECT_TRUE(fs::exists(dir() / "outbox.lock"));
}

TEST_F(OutboxTest, SaveSignedOutStoresNothing) {
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::not_signed_in());
    EXPECT_EQ(sends(), 0u);
    // Not even the directory appears, so the sign-in check has to come before anything is queued.
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(OutboxTest, ReplyFailures) {
    sign_in("u1");
    transport->queue("POST", kAssist, ScriptedAnswer::json(404, "{}"));
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::rejected("keyboard_assist 不存在（HTTP 404）"));
    // The kept failure is "rejected:" followed by the same detail the caller got, so the reason
    // survives a restart.
    EXPECT_EQ(entry("r1")->failure, "rejected:keyboard_assist 不存在（HTTP 404）");

    // A 200 whose note_id is a number proves nothing about the save. It is handled as a temporary
    // fault, so the entry stays with one attempt counted.
    transport->queue("POST", kAssist, ScriptedAnswer::json(200, R"({"note_id":5})"));
    auto r = save(core, plain_request("r2"));
    ASSERT_FALSE(r.ok());
    const auto* u = std::get_if<ServiceError::Unavailable>(&r.error().value);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->retryable);
    EXPECT_THAT(u->detail, ::testing::StartsWith("响应缺字段："));
    EXPECT_EQ(entry("r2")->attempts, 1u);
}

TEST_F(OutboxTest, OfflineLeavesTheEntryPending) {
    sign_in("u1");
    transport->queue("POST", kAssist, ScriptedAnswer::offline());
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::offline());
    auto e = entry("r1");
    ASSERT_TRUE(e);
    // Being offline costs no attempt and sets no waiting time, and the claim taken for the send is
    // given back. The entry is therefore due again at once, as the flush below shows.
    EXPECT_EQ(e->attempts, 0u);
    EXPECT_EQ(e->sending_until_ms, 0);
    EXPECT_EQ(e->not_before_ms, 0);
    EXPECT_FALSE(e->failure);
    EXPECT_EQ(e->created_ms, time->now_ms());

    answer_saved();
    flush_outbox(core);
    EXPECT_EQ(sends(), 2u);
    EXPECT_FALSE(fs::exists(entry_file("r1")));
}

TEST_F(OutboxTest, ClaimByAnotherProcess) {
    sign_in("u1");
    OutboxEntry e = pending("r1", "u1", 1);
    // A claim lasts 90 s, so one taken 10 s ago has 80,000 ms left.
    e.sending_until_ms = time->now_ms() + 80000;  // claimed 10 s ago
    put(e);
    // A live claim stops a save as well as a flush. The save reports a retryable error, and
    // neither sends a request.
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::unavailable(true, "另一个进程正在发这条存档"));
    flush_outbox(core);
    EXPECT_EQ(sends(), 0u);

    time->set_ms(e.sending_until_ms);  // a claim that ran out exactly now no longer binds
    answer_saved();
    // An expired claim can be taken over, so a process that died while sending does not block its
    // entry for ever.
    flush_outbox(core);
    EXPECT_EQ(sends(), 1u);
    EXPECT_FALSE(fs::exists(entry_file("r1")));
}

TEST_F(OutboxTest, SecondSaveWhileTheFirstIsSending) {
    sign_in("u1");
    auto latch = std::make_shared<testing::Latch>();
    // The held answer keeps the first save inside the transport, with its claim already written,
    // while the second save runs.
    transport->queue("POST", kAssist, ScriptedAnswer::json(200, R"({"note_id":"n1"})").held(latch));
    // Starts out as a failure so that the later check can pass only through the thread's own
    // result.
    base::Result<SaveResult, ServiceError> first = base::failure(errors::offline());
    std::thread t([&] { first = save(core, plain_request("r1")); });
    // Without this wait the second save could run before the first has claimed the entry, and
    // would then send it itself.
    ASSERT_TRUE(latch->wait_arrived());
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::unavailable(true, "另一个进程正在发这条存档"));
    // Must come before the join: the thread cannot finish while its answer is held.
    latch->release();
    t.join();
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(sends(), 1u);
}

TEST_F(OutboxTest, SavingAgainSendsTheStoredEntry) {
    sign_in("u1");
    transport->queue("POST", kAssist, ScriptedAnswer::json(403, "{}"));  // AgeRequired: kept as "age"
    EXPECT_EQ(save(core, plain_request("r1", "first")).error(), errors::age_required());
    const OutboxEntry failed = *entry("r1");
    EXPECT_EQ(failed.failure, "age");

    // Moves the clock so that a created_ms set anew by the second save would differ from the first
    // one.
    time->advance_ms(5000);
    flush_outbox(core);  // a failed entry is never sent by a flush
    EXPECT_EQ(sends(), 1u);

    transport->queue("POST", kAssist, ScriptedAnswer::offline());
    EXPECT_EQ(save(core, plain_request("r1", "second")).error(), errors::offline());
    // The queued text wins. The second save asked for "second", but the server may already have
    // seen this id with "first", so the stored body is sent again.
    EXPECT_EQ(testing::body_text(transport->requests()[1]), save_body(plain_request("r1", "first")));
    auto again = entry("r1");
    EXPECT_EQ(again->created_ms, failed.created_ms);
    EXPECT_FALSE(again->failure);  // the save cleared it; Offline keeps the entry pending

    // Another user's entry of the same id is replaced by a fresh one.
    sign_in("u2");
    transport->queue("POST", kAssist, ScriptedAnswer::offline());
    (void)save(core, plain_request("r1", "third"));
    EXPECT_EQ(testing::body_text(transport->requests()[2]), save_body(plain_request("r1", "third")));
    EXPECT_EQ(entry("r1")->user_id, "u2");
}

TEST_F(OutboxTest, RequestIdsSharingAnEntryFile) {
    sign_in("u1");
    // The ids "a b" and "a_b" both map to save-a_b.json, so this entry occupies the file the next
    // save wants.
    transport->queue("POST", kAssist, ScriptedAnswer::offline());
    (void)save(core, plain_request("a b", "first"));
    answer_saved();
    auto r = save(core, plain_request("a_b", "second"));
    ASSERT_TRUE(r.ok());
    // The result names the request that was really sent, not the one asked for. The body below is
    // that of "a b" as well.
    EXPECT_EQ(r->request_id, "a b");
    EXPECT_EQ(testing::body_text(transport->requests()[1]), save_body(plain_request("a b", "first")));
}

// Rate limited every time: ten-second back-off doubling to 30 min, "gave_up" on the twentieth.
TEST_F(OutboxTest, BackOffAndGiveUp) {
    sign_in("u1");
    // A fallback answers each request the same way, so no queue has to match the number of
    // attempts. The retry_after of 5 reaches the caller but does not shorten the wait, which
    // starts at ten seconds.
    transport->set_fallback([](const HttpRequest&) {
        return ScriptedAnswer::json(429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":5})");
    });
    EXPECT_EQ(save(core, plain_request("r1")).error(), errors::rate_limited(5));

    std::vector<std::int64_t> waits;
    // The bound lies above the expected number of rounds, so the loop should end at the failure
    // and not by running out.
    for (int round = 0; round < 25; ++round) {
        auto e = entry("r1");
        ASSERT_TRUE(e);
        if (e->failure) break;
        waits.push_back(e->not_before_ms - time->now_ms());
        // The save itself was the first attempt, so round 0 already finds one counted.
        EXPECT_EQ(e->attempts, static_cast<std::uint32_t>(round + 1));
        const std::size_t before = sends();
        // One millisecond early must send nothing; exactly at not_before_ms the entry is due.
        time->set_ms(e->not_before_ms - 1);
        flush_outbox(core);
        EXPECT_EQ(sends(), before) << "sent before its time in round " << round;
        time->set_ms(e->not_before_ms);
        flush_outbox(core);
        EXPECT_EQ(sends(), before + 1);
    }
    // Nineteen waits for twenty attempts: eight doubling ones from 10 s to 1280 s, then eleven at
    // the 30-minute cap. The twentieth failure stores "gave_up" and sets no further wait.
    EXPECT_THAT(waits, ElementsAre(10000, 20000, 40000, 80000, 160000, 320000, 640000, 1280000, 1800000, 1800000,
                                   1800000, 1800000, 1800000, 1800000, 1800000, 1800000, 1800000, 1800000, 1800000));
    auto e = entry("r1");
    EXPECT_EQ(e->attempts, 20u);
    EXPECT_EQ(e->failure, "gave_up");
    // Far longer than the largest delay, so a missing send now is due to the stored failure and
    // not to a wait.
    time->advance_ms(10'000'000);
    flush_outbox(core);
    EXPECT_EQ(sends(), 20u);
    // Taking the failure also removes it, so the second call finds nothing.
    EXPECT_EQ(take_save_failure(core), CloudProblem::Rejected);
    EXPECT_EQ(take_save_failure(core), std::nullopt);
}

TEST_F(OutboxTest, WaitingEntryIsSentAtOnceByASave) {
    sign_in("u1");
    transport->queue("POST", kAssist, ScriptedAnswer::json(500, R"({"code":"UPSTREAM_UNAVAILABLE"})"));
    EXPECT_FALSE(save(core, plain_request("r1")).ok());
    // Confirms that the entry really is waiting. The save that follows must ignore the time,
    // whereas a flush would respect it.
    EXPECT_GT(entry("r1")->not_before_ms, time->now_ms());
    answer_saved();
    EXPECT_TRUE(save(core, plain_request("r1")).ok());
    EXPECT_FALSE(fs::exists(entry_file("r1")));
}

TEST_F(OutboxTest, SuccessSweepsFailuresOfEveryUser) {
    sign_in("u1");
    // One failure belongs to the signed-in user and one to another, to show that the sweep after a
    // success does not look at the owner.
    OutboxEntry a = pending("fa", "u1", 1);
    a.failure = "consent";
    OutboxEntry b = pending("fb", "u2", 2);
    b.failure = "gave_up";
    put(a);
    put(b);
    put(pending("p", "u1", 3));
    answer_saved();
    ASSERT_TRUE(save(core, plain_request("r1")).ok());
    EXPECT_FALSE(fs::exists(entry_file("fa")));
    EXPECT_FALSE(fs::exists(entry_file("fb")));
    // A pending entry is no failure, so the sweep leaves it. The save did not send it either: a
    // save handles its own entry and no other.
    EXPECT_TRUE(fs::exists(entry_file("p")));
    EXPECT_EQ(take_save_failure(core), std::nullopt);
}

TEST_F(OutboxTest, TakeReportsTheOldestFailureOnce) {
    struct Case {
        std::string failure;
        CloudProblem problem;
    } cases[] = {{"consent", CloudProblem::ConsentAssist},   {"age", CloudProblem::Age},
                 {"too_long", CloudProblem::TooLong},        {"folder_forbidden", CloudProblem::SaveFolderForbidden},
                 {"route", CloudProblem::RouteRejected},     {"gave_up", CloudProblem::Rejected},
                 {"rejected:HTTP 400 X", CloudProblem::Rejected}, {"something new", CloudProblem::Rejected}};
    for (const auto& c : cases) {
        // Written before the older entry, so the order of writing cannot explain the result. The
        // files belong to two users and nobody is signed in, which taking a failure does not need.
        OutboxEntry newer = pending("newer", "u2", 20);
        newer.failure = "age";
        OutboxEntry older = pending("older", "u1", 10);
        older.failure = c.failure;
        put(newer);
        put(older);
        // Created before both failures but without a failure itself, so it must be neither
        // reported nor removed.
        put(pending("pending", "u1", 5));
        EXPECT_EQ(take_save_failure(core), c.problem) << c.failure;
        // One call reports the oldest failure and clears the newer one too, so the application
        // hears of a batch of failures once.
        EXPECT_FALSE(fs::exists(entry_file("newer")));
        EXPECT_FALSE(fs::exists(entry_file("older")));
        EXPECT_TRUE(fs::exists(entry_file("pending")));
        EXPECT_EQ(take_save_failure(core), std::nullopt);
    }
}

TEST_F(OutboxTest, FlushDropsAnotherUsersEntriesAndSkipsUnreadableOnes) {
    put(pending("a1", "u1", 1));
    put(pending("a2", "u1", 2));
    // Without created_ms the entry cannot be read, so the flush cannot act on its owner and leaves
    // the file alone.
    std::ofstream(dir() / "save-junk.json") << R"({"request_id":"junk","user_id":"u1","body":"b"})";
    flush_outbox(core);  // nobody signed in: nothing happens
    EXPECT_TRUE(fs::exists(entry_file("a1")));

    sign_in("u2");
    // The entries of u1 are deleted unsent: they must not go out under the session of u2, and a
    // flush does not keep them for a later return.
    flush_outbox(core);
    EXPECT_EQ(sends(), 0u);
    EXPECT_FALSE(fs::exists(entry_file("a1")));
    EXPECT_FALSE(fs::exists(entry_file("a2")));
    EXPECT_TRUE(fs::exists(dir() / "save-junk.json"));
}

TEST_F(OutboxTest, FlushTriesEveryDueEntry) {
    sign_in("u1");
    put(pending("a", "u1", 1));
    put(pending("b", "u1", 2));
    OutboxEntry later = pending("c", "u1", 3);
    // One millisecond ahead of the clock, the smallest distance that still counts as not due.
    later.not_before_ms = time->now_ms() + 1;
    put(later);
    // Answers are used in the order queued, so entry a gets the final rejection and b the success.
    // The rejection of a must not stop the flush from going on to b.
    transport->queue("POST", kAssist, ScriptedAnswer::json(400, R"({"code":"X","retryable":false})"));
    answer_saved();
    flush_outbox(core);
    ASSERT_EQ(sends(), 2u);
    EXPECT_EQ(testing::body_text(transport->requests()[0]), pending("a", "u1", 1).body);
    EXPECT_EQ(testing::body_text(transport->requests()[1]), pending("b", "u1", 2).body);
    // b's success swept a's fresh failure; c was not due.
    EXPECT_FALSE(fs::exists(entry_file("a")));
    EXPECT_FALSE(fs::exists(entry_file("b")));
    EXPECT_TRUE(fs::exists(entry_file("c")));
}

TEST_F(OutboxTest, UnusableOutboxStillSends) {
    sign_in("u1");
    // An id too long for a file name cannot be queued; it is sent once without the outbox.
    const std::string long_id(300, 'x');
    answer_saved();
    EXPECT_EQ(save(core, plain_request(long_id)).value(), (SaveResult{long_id, "n1"}));
    EXPECT_THAT(Outbox::list(dir()), IsEmpty());
    // A fresh transport sets the request count back to zero for the cases below.
    transport = std::make_shared<testing::ScriptedTransport>(time);
    core.transport = transport;
    fs::remove_all(dir());

    fs::create_directories(dir().parent_path());
    // A regular file in the directory's place means that neither the lock nor an entry can be
    // created there.
    std::ofstream(dir()) << "not a directory";
    answer_saved();
    EXPECT_TRUE(save(core, plain_request("r1")).ok());
    EXPECT_EQ(sends(), 1u);

    // A directory that cannot be written: the lock may open, the entry cannot be written.
    if (::geteuid() != 0) {
        fs::remove(dir());
        fs::create_directories(dir());
        // Made before write permission is taken away, so that opening the lock can still succeed
        // and the failure comes later, at the entry.
        std::ofstream(dir() / "outbox.lock");
        ::chmod(dir().c_str(), 0500);
        answer_saved();
        EXPECT_TRUE(save(core, plain_request("r2")).ok());
        EXPECT_EQ(sends(), 2u);
        ::chmod(dir().c_str(), 0700);
    }
}

// Two processes flushing one outbox at the same time: every entry reaches the service once, and
// only while its file shows the sender's claim.
TEST(OutboxProcessesTest, TwoFlushersNeverSendOneEntryTwice) {
    constexpr int kEntries = 40;
    // The counters live in shared memory because the senders are child processes: ordinary
    // variables would be copied by the fork, and expectations failing in a child would not reach
    // the parent's report.
    struct Shared {
        std::atomic<int> sends[kEntries];
        std::atomic<int> unclaimed_sends;
        std::atomic<int> started[2];
        std::atomic<int> finished[2];
    };
    void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    // Constructs the atomics in the mapping before the fork, all starting at zero.
    auto* shared = new (page) Shared{};

    testing::TempContainer temp;
    // Shared by both processes, so a claim's end time means the same to each and an advance made
    // by one is seen by the other.
    testing::SharedClock clock;
    auto vtime = std::make_shared<testing::SharedTime>(clock);
    auto store = testing::FakeSessionStore::shared(vtime);
    SessionTokens s{"r1", testing::user_jwt("u1"), vtime->now_ms() + 3'600'000, "u1", "s-u1", "u1@example.test",
                    SessionIssuer::OAuth};
    store->put(s);
    // Sends pass the KeyboardAssist consent gate first; without this permission no entry would
    // reach the transport.
    store->set_ai_allowed("u1", true);

    // Copied into both children. It has no transport yet, as each child builds its own with a
    // fallback that knows which process it serves.
    ServiceCore proto;
    proto.config.api_base = testing::kServiceBase;
    proto.config.anon_key = "anon-key";
    proto.config.lock_path = (temp.root() / "auth" / "refresh.lock").string();
    proto.config.outbox_dir = (temp.root() / "auth" / "outbox").string();
    proto.store = store;
    ASSERT_TRUE(os::files::ensure_directory(proto.config.outbox_dir, 0700));
    for (int i = 0; i < kEntries; ++i) {
        // The body carries the entry's number, which lets the fallback work out which entry a
        // request belongs to.
        OutboxEntry e{"e" + std::to_string(i), "u1", R"({"i":)" + std::to_string(i) + "}", i, 0, 0, 0, std::nullopt};
        ASSERT_TRUE(Outbox::write_entry(Outbox::entry_path(proto.config.outbox_dir, e.request_id), e));
    }

    // Limited by real time, because the shared clock moves only when a sender advances it and
    // could never end a wait.
    auto wait_for = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };

    std::vector<pid_t> pids;
    for (int me = 0; me < 2; ++me) {
        pid_t pid = ::fork();
        if (pid == 0) {
            const int other = 1 - me;
            auto transport = std::make_shared<testing::ScriptedTransport>(vtime);
            ServiceCore core = proto;
            core.transport = transport;
            // Runs in the middle of a send, the moment at which the entry file must exist and show
            // a claim that is still valid.
            transport->set_fallback([&](const HttpRequest& req) {
                auto body = base::parse_json_strict(testing::body_text(req));
                const int i = (*body)["i"].get<int>();
                auto e = Outbox::read_entry(Outbox::entry_path(core.config.outbox_dir, "e" + std::to_string(i)));
                if (!e || !e->claimed_at(vtime->now_ms())) shared->unclaimed_sends.fetch_add(1);
                shared->sends[i].fetch_add(1);
                shared->started[me].fetch_add(1);
                // Hold the first sends until the other process is flushing too.
                wait_for([&] { return shared->started[other].load() > 0 || shared->finished[other].load() > 0; });
                // Forty sends move the clock by 4 s in total, well inside the 90 s of a claim, so
                // no claim runs out and an entry sent twice cannot be excused by expiry.
                vtime->advance_ms(100);
                return ScriptedAnswer::json(200, R"({"note_id":"n"})");
            });
            flush_outbox(core);
            // Set before leaving, to free the other process if it is waiting. The child then exits
            // without running the parent's remaining test code or clean-up.
            shared->finished[me].store(1);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed would leave counters that mean little, so its exit is checked
        // before they are read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Exactly one: zero would be a lost entry and two a double send.
    for (int i = 0; i < kEntries; ++i) EXPECT_EQ(shared->sends[i].load(), 1) << "entry " << i;
    EXPECT_EQ(shared->unclaimed_sends.load(), 0);
    // Both processes must have sent something, or the run would not have tested them against each
    // other.
    EXPECT_GT(shared->started[0].load(), 0);
    EXPECT_GT(shared->started[1].load(), 0);
    EXPECT_THAT(Outbox::list(proto.config.outbox_dir), IsEmpty());
    ::munmap(page, sizeof(Shared));
}

}  // namespace
}  // namespace tavik::core
