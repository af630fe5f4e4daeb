// The learning cycle on the virtual clock against the scripted transport: when it is due, what it
// sends, and every outcome of the exchange.
#include <thread>

#include "core/service/errors.h"
#include "core/service/style/tests/style_fixture.h"

namespace tavik::core::style::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;

class StyleLearningTest : public StyleServiceTest {
protected:
    std::string learn_url() const { return url("functions/v1/writing_style"); }
    void answer(ScriptedAnswer a) { transport->queue("POST", learn_url(), std::move(a)); }
    void answer_json(const std::string& body, std::uint16_t status = 200) { answer(ScriptedAnswer::json(status, body)); }

    // Every call uses the fixture's one lock, so calls from two threads compete as they would
    // within one service.
    base::Result<bool, ServiceError> learn(const std::string& rid = "r1") {
        return style_learn_if_due(core, lock, rid, "zh-Hans");
    }
    std::vector<core::HttpRequest> sent() const { return transport->requests(); }
    // The request ids and sample counts of the requests sent so far.
    std::vector<std::pair<std::string, std::size_t>> batches() const {
        std::vector<std::pair<std::string, std::size_t>> out;
        for (const auto& r : sent()) {
            // The result is dereferenced unchecked by the next line, so this helper is only for
            // requests with a JSON body.
            auto body = base::parse_json_strict(testing::body_text(r));
            out.emplace_back((*body)["request_id"].get<std::string>(), (*body)["samples"].size());
        }
        return out;
    }
    // Sample i is age + n - i milliseconds old: eight samples run from 600008 ms for s0 down to
    // 600001 ms for s7. The distinct times leave no doubt about which is oldest.
    void settled_samples(int n, std::int64_t age = 10 * kMinute) {
        for (int i = 0; i < n; ++i) sample("s" + std::to_string(i), age + n - i);
    }
    // Tells a cycle that ended quietly without learning from one that failed with an error.
    bool ok_false(const base::Result<bool, ServiceError>& r) { return r.ok() && !*r; }

    // Held by a cycle while it runs. It belongs to the service object and not to the process, as
    // the last test shows.
    StyleLearningLock lock;
};

TEST_F(StyleLearningTest, SendsTheBatchAsTheServiceExpects) {
    enable();
    // In order: samples for the first learning, samples for later ones, hours between them, and
    // the largest batch. One sample is now enough where the default asks for eight.
    files().update_style_state("u1", [](StyleState& s) { s.thresholds = Thresholds{1, 1, 1, 40}; });
    // Exactly five minutes old, the youngest age that counts as settled.
    fs::path file = sample("a1", 5 * kMinute, "hello");
    answer_json(R"({"status":"learned","learned_samples":1})");
    auto r = learn();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    auto reqs = sent();
    ASSERT_THAT(reqs, SizeIs(1));
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].timeout_ms, 30000u);
    // Only the kind and text of a sample leave the device; its user and time are not sent.
    EXPECT_EQ(testing::body_text(reqs[0]),
              R"({"request_id":"r1","samples":[{"kind":"voice","text":"hello"}],"surface":"keyboard","ui_lang":"zh-Hans"})");
    EXPECT_EQ(testing::header_value(reqs[0], "Content-Type"), "application/json");
    // The request id travels in the body alone and isn't repeated as a header.
    EXPECT_EQ(testing::header_value(reqs[0], "X-Idempotency-Key"), std::nullopt);
    EXPECT_EQ(testing::header_value(reqs[0], "Prefer"), std::nullopt);
    EXPECT_EQ(testing::header_value(reqs[0], "x-region"), std::nullopt);

    // A sample is deleted once the service reports it learned, so it can't be sent twice.
    EXPECT_FALSE(fs::exists(file));
    auto s = state();
    EXPECT_TRUE(s->keyboard_learned);
    EXPECT_EQ(s->last_learn_ms, kStart);
    EXPECT_EQ(s->retry_at_ms, std::nullopt);
    EXPECT_EQ(s->pending_request, std::nullopt);
}

TEST_F(StyleLearningTest, FirstLearningNeedsEightSettledSamples) {
    enable();
    // One short of the default minimum for a first learning.
    settled_samples(7);
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());

    sample("fresh", 4 * kMinute);  // not settled yet: neither counted nor sent
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());

    // At exactly five minutes the eighth sample counts, and the same call that was refused a
    // moment ago now sends all eight.
    time->advance_ms(kMinute);  // now five minutes old
    answer_json(R"({"status":"learned"})");
    EXPECT_TRUE(*learn());
    EXPECT_THAT(batches(), ElementsAre(std::pair<std::string, std::size_t>("r1", 8)));
    EXPECT_THAT(sample_names(), IsEmpty());
}

TEST_F(StyleLearningTest, BatchHoldsTheOldestFortyAndLeavesTheRest) {
    enable();
    // Ten more than the default batch limit of forty.
    settled_samples(50);
    answer_json(R"({"status":"learned"})");
    EXPECT_TRUE(*learn());
    auto body = base::parse_json_strict(testing::body_text(sent()[0]));
    ASSERT_EQ((*body)["samples"].size(), 40u);
    // settled_samples makes s0 the oldest.
    auto left = sample_names();
    ASSERT_THAT(left, SizeIs(10));
    for (const auto& name : left) {
        auto id = sample_id_of(name);
        ASSERT_TRUE(id.has_value());
        // Compared as numbers, because as text s5 would sort after s40. The ten left must be s40
        // to s49, the youngest.
        EXPECT_GE(std::stoi(id->substr(1)), 40) << name;
    }
}

TEST_F(StyleLearningTest, LaterLearningNeedsTwentySamplesAndTwentyFourHours) {
    enable();
    files().update_style_state("u1", [&](StyleState& s) {
        s.keyboard_learned = true;
        s.last_learn_ms = time->now_ms();
    });
    // After the clock moves, the hours are satisfied and only the twentieth sample is missing.
    settled_samples(19);
    time->advance_ms(24 * kHour);
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());

    // Twenty samples, but only 23 hours since the last learning.
    files().update_style_state("u1", [&](StyleState& s) { s.last_learn_ms = time->now_ms() - 23 * kHour; });
    sample("s19", 10 * kMinute);
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());

    // Completes exactly 24 hours since the last learning, which is enough.
    time->advance_ms(kHour);
    answer_json(R"({"status":"learned"})");
    EXPECT_TRUE(*learn());
    EXPECT_THAT(batches(), ElementsAre(std::pair<std::string, std::size_t>("r1", 20)));
}

TEST_F(StyleLearningTest, RetryAndNextLearningTimesHoldTheCycleBack) {
    enable();
    settled_samples(8);
    // Even one millisecond ahead holds the cycle back.
    files().update_style_state("u1", [&](StyleState& s) { s.retry_at_ms = time->now_ms() + 1; });
    EXPECT_TRUE(ok_false(learn()));
    files().update_style_state("u1", [&](StyleState& s) {
        // Cleared so that next_learn_ms alone is responsible for the next refusal.
        s.retry_at_ms.reset();
        s.next_learn_ms = time->now_ms() + 1;
    });
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());
    // The clock now equals next_learn_ms: the cycle is due at that moment, not just after it.
    time->advance_ms(1);
    answer_json(R"({"status":"learned"})");
    EXPECT_TRUE(*learn());
}

TEST_F(StyleLearningTest, AFailedSendKeepsThePendingBatchAndResendsItsId) {
    enable();
    settled_samples(8);
    answer(ScriptedAnswer::offline());
    auto r = learn("r1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::offline());
    // The batch stays on record with its id and file names, so a later attempt can recognise it.
    auto s = state();
    EXPECT_EQ(s->retry_at_ms, kStart + kHour);
    ASSERT_TRUE(s->pending_request.has_value());
    EXPECT_EQ(s->pending_request->request_id, "r1");
    EXPECT_THAT(s->pending_request->files, SizeIs(8));
    EXPECT_THAT(sample_names(), SizeIs(8));

    time->advance_ms(kHour - 1);
    // One millisecond before the retry time nothing goes out, and the new id r2 isn't recorded.
    EXPECT_TRUE(ok_false(learn("r2")));
    time->advance_ms(1);
    answer_json(R"({"status":"learned"})");
    // The files are the same eight, so the stored r1 is sent again in place of r2. The service may
    // have handled the first attempt before the connection failed, and the repeated id lets it
    // tell.
    EXPECT_TRUE(*learn("r2"));
    EXPECT_THAT(batches(), ElementsAre(std::pair<std::string, std::size_t>("r1", 8),
                                       std::pair<std::string, std::size_t>("r1", 8)));
}

TEST_F(StyleLearningTest, AChangedBatchGoesOutUnderTheNewId) {
    enable();
    settled_samples(8);
    // The stored request names x.json, which isn't the batch about to go out. Reusing its id would
    // label different contents as the same request.
    files().update_style_state("u1", [](StyleState& s) { s.pending_request = PendingRequest{"old", {"x.json"}}; });
    answer_json(R"({"status":"learned"})");
    EXPECT_TRUE(*learn("r9"));
    EXPECT_THAT(batches(), ElementsAre(std::pair<std::string, std::size_t>("r9", 8)));
}

TEST_F(StyleLearningTest, RepliesThatAreNotLearned) {
    struct Case {
        const char* reply;
        bool batch_deleted;
        std::optional<bool> keyboard_learned;  // nullopt: as before (true)
        bool last_learn_kept;
        bool retry_set;
    };
    // A cleared reply deletes the batch in each row, and its count decides the rest: 0 erases the
    // learning history, 3 keeps it, and no count leaves the flag as it was. A conflict keeps the
    // samples and sets a retry.
    const Case cases[] = {
        {R"({"status":"skipped","reason":"cleared","learned_samples":0})", true, false, false, false},
        {R"({"status":"skipped","reason":"cleared","learned_samples":3})", true, true, true, false},
        {R"({"status":"skipped","reason":"cleared"})", true, std::nullopt, true, false},
        {R"({"status":"conflict"})", false, std::nullopt, true, true},
        {R"({"status":"conflict","reason":null,"learned_samples":null})", false, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The conflict rows leave their samples behind, which would spoil the next count.
        fs::remove_all(files().samples_dir());
        enable();
        // Marked as learned 48 hours ago, so the later limits apply and the twenty samples below
        // make the cycle due.
        files().update_style_state("u1", [&](StyleState& s) {
            s.keyboard_learned = true;
            s.last_learn_ms = time->now_ms() - 48 * kHour;
        });
        settled_samples(20);
        answer_json(c.reply);
        EXPECT_TRUE(ok_false(learn()));
        EXPECT_EQ(sample_names().empty(), c.batch_deleted);
        auto s = state();
        EXPECT_EQ(s->keyboard_learned, c.keyboard_learned.value_or(true));
        EXPECT_EQ(s->last_learn_ms.has_value(), c.last_learn_kept);
        EXPECT_EQ(s->retry_at_ms, c.retry_set ? std::optional<std::int64_t>(time->now_ms() + kHour) : std::nullopt);
        // Dropped even after a conflict, so the next attempt goes out under a new id.
        EXPECT_EQ(s->pending_request, std::nullopt);
    }
}

TEST_F(StyleLearningTest, FailuresBackOffAndKeepTheSamples) {
    struct Case {
        ScriptedAnswer answer;
        std::optional<ServiceError> error;  // nullopt: false without error
        std::int64_t retry_in;
    };
    // A 404 is a quiet false, while a reply without a status is an error. Consent refusals wait 24
    // hours and the others one hour. In the second consent row the reason turns a writing-style
    // refusal into a KeyboardAssist one, which is why learning stays enabled.
    const std::vector<Case> cases = {
        {ScriptedAnswer::reply(404, R"({"code":"NOT_FOUND"})"), std::nullopt, kHour},
        {ScriptedAnswer::json(200, R"({"learned_samples":1})"), errors::unavailable(true, ""), kHour},
        {ScriptedAnswer::json(200, ""), errors::unavailable(true, ""), kHour},
        {ScriptedAnswer::json(403, R"({"code":"KEYBOARD_CONSENT_REQUIRED"})"),
         errors::consent_required(ConsentScope::KeyboardAssist), 24 * kHour},
        {ScriptedAnswer::json(403, R"({"code":"WRITING_STYLE_CONSENT_REQUIRED","reason":"ai_processing_off"})"),
         errors::consent_required(ConsentScope::KeyboardAssist), 24 * kHour},
        {ScriptedAnswer::json(400, R"({"code":"KEYBOARD_INPUT_TOO_LONG"})"), errors::input_too_long(), kHour},
    };
    for (const auto& c : cases) {
        fs::remove_all(files().samples_dir());
        // Also wipes the retry time of the row before, which would otherwise stop this one from
        // sending.
        enable();
        settled_samples(8);
        answer(c.answer);
        auto r = learn();
        SCOPED_TRACE(testing::body_text(sent().back()));
        if (c.error) {
            ASSERT_FALSE(r.ok());
            // The row gives no detail text, so here only the kind, the retryable flag and the
            // opening words of the detail are compared, not the whole error.
            if (errors::is<ServiceError::Unavailable>(*c.error)) {
                auto u = std::get<ServiceError::Unavailable>(r.error().value);
                EXPECT_TRUE(u.retryable);
                EXPECT_EQ(u.detail.rfind("响应缺字段：", 0), 0u) << u.detail;
            } else {
                EXPECT_EQ(r.error(), *c.error);
            }
        } else {
            EXPECT_TRUE(ok_false(r));
        }
        EXPECT_THAT(sample_names(), SizeIs(8));
        auto s = state();
        EXPECT_EQ(s->retry_at_ms, time->now_ms() + c.retry_in);
        // Unlike after a conflict, the request is kept, so a retry of the same files reuses its
        // id.
        EXPECT_TRUE(s->pending_request.has_value());
        EXPECT_TRUE(s->enabled);
    }
}

TEST_F(StyleLearningTest, WritingStyleConsentWithdrawnElsewhereSwitchesOffHere) {
    enable();
    settled_samples(8);
    // Without the ai_processing_off reason, this code means that consent to writing style itself
    // is gone.
    answer_json(R"({"code":"WRITING_STYLE_CONSENT_REQUIRED"})", 403);
    auto r = learn();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::consent_required(ConsentScope::WritingStyle));
    EXPECT_FALSE(state()->enabled);
    // Switching off also removes the collected samples, along with their directory.
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    // From now on noting a sample is refused too, so nothing new gathers.
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
}

TEST_F(StyleLearningTest, TooSoonDefersTheNextLearning) {
    struct Case {
        std::string next_learn_at;  // JSON text of the member, empty: left out
        std::int64_t expect_in;
    };
    // 2024-04-05T21:34:38.901Z is two hours after the start of the clock.
    const Case cases[] = {
        {R"("2024-04-05T21:34:38.901Z")", 2 * kHour},
        {R"("2024-04-06T05:34:38.901+08:00")", 2 * kHour},
        {R"("2024-04-05T19:34:38.901Z")", kHour},  // the start itself: not later than now
        {R"("soon")", kHour},
        {R"(12345)", kHour},
        {"", kHour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next_learn_at);
        enable();
        files().update_style_state("u1", [](StyleState& s) { s.next_learn_ms.reset(); });
        // The clock stands still, so each row writes the same eight file names again and the count
        // stays at eight.
        settled_samples(8);
        std::string body = R"({"code":"WRITING_STYLE_TOO_SOON")";
        if (!c.next_learn_at.empty()) body += R"(,"next_learn_at":)" + c.next_learn_at;
        answer_json(body + "}", 429);
        EXPECT_TRUE(ok_false(learn()));
        auto s = state();
        EXPECT_EQ(s->next_learn_ms, kStart + c.expect_in);
        // Being too soon is kept apart from failure: it moves next_learn_ms and sets no retry
        // time.
        EXPECT_EQ(s->retry_at_ms, std::nullopt);
        EXPECT_TRUE(s->pending_request.has_value());
        EXPECT_THAT(sample_names(), SizeIs(8));
    }
}

TEST_F(StyleLearningTest, SamplesFromBeforeAClearAreDeletedEvenWhenNotDue) {
    enable();
    fs::path before = sample("before", 2 * kHour);
    fs::path after = sample("after", kHour);
    files().update_style_state("u1", [&](StyleState& s) {
        // The clear falls 90 minutes ago, between the samples of 120 and 60 minutes.
        s.cleared_ms = time->now_ms() - 90 * kMinute;
        // Keeps the cycle from being due, so the deletion has to happen before that check.
        s.retry_at_ms = time->now_ms() + kHour;
    });
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_FALSE(fs::exists(before));
    EXPECT_TRUE(fs::exists(after));
}

TEST_F(StyleLearningTest, RefusesWithoutSendingForTheWrongAccountOrWhenNotCollecting) {
    // The saved state belongs to u2, while the samples and the session set up below are u1's, so
    // the accounts don't match.
    enable("u2");
    settled_samples(8, 10 * kMinute);
    sign_in("u1");
    EXPECT_TRUE(ok_false(learn()));
    // No one is signed in.
    store->put(std::nullopt);
    EXPECT_TRUE(ok_false(learn()));
    // Session, state and samples now agree on u1, which leaves the withdrawn AI permission as the
    // only reason to refuse.
    enable("u1");
    store->set_ai_allowed("u1", false);
    EXPECT_TRUE(ok_false(learn()));
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(StyleLearningTest, OneCycleAtATimePerService) {
    enable();
    settled_samples(8);
    // Holds back the answer, so the first cycle stays in the middle of its exchange for as long as
    // the test needs.
    auto latch = std::make_shared<testing::Latch>();
    answer(ScriptedAnswer::json(200, R"({"status":"learned"})").held(latch));
    base::Result<bool, ServiceError> first = false;
    std::thread t([&] { first = learn("r1"); });
    // Once the request has arrived, the first cycle surely has the lock. Without this wait, r2
    // might take it first.
    ASSERT_TRUE(latch->wait_arrived());
    // Returns false at once and doesn't wait for the running cycle; waiting would hang, as the
    // latch is released only further down.
    EXPECT_TRUE(ok_false(learn("r2")));
    // Another service object has a lock of its own.
    StyleLearningLock other;
    EXPECT_TRUE(other.try_take().owns_lock());
    latch->release();
    // The thread writes first, so it must have ended before the value is read.
    t.join();
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(*first);
    // The refused call sent nothing and left no request behind.
    EXPECT_THAT(sent(), SizeIs(1));
}

}  // namespace
}  // namespace tavik::core::style::test
