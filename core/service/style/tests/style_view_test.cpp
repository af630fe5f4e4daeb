// The view of the learned style, clearing, the switch and the acknowledgement.
#include "core/service/consent.h"
#include "core/service/errors.h"
#include "core/service/style/tests/style_fixture.h"

namespace tavik::core::style::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr std::int64_t kHour = 3'600'000;

StyleAvailability availability(bool active, std::optional<StyleInactiveReason> reason = std::nullopt) {
    StyleAvailability a;
    a.active = active;
    a.reason = reason;
    return a;
}

// Scripts the service for the view. A test queues an answer, then makes the call that uses it up;
// the real operations run against the fixture's files, clock and session.
class StyleViewTest : public StyleServiceTest {
protected:
    std::string get_url() const { return url("rest/v1/rpc/get_my_writing_style"); }
    std::string clear_url() const { return url("rest/v1/rpc/clear_my_writing_style"); }
    std::string consent_url() const { return url("functions/v1/record_compliance_event"); }
    // Has to be called before the view is read, since the request is answered from the queue while
    // writing_style is running.
    void reply(const std::string& body, std::uint16_t status = 200) {
        transport->queue("POST", get_url(), ScriptedAnswer::json(status, body));
    }
    // For tests that expect a view. The result has two layers: an error, or success with an
    // optional that is empty when the service has no such procedure. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a failure the test goes on
    // with a default view instead of reading an empty result.
    WritingStyle view() {
        auto r = writing_style(core);
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.ok() && r->has_value());
        return r.ok() && r->has_value() ? **r : WritingStyle{};
    }
};

// Only the session exists beforehand, so the view itself creates the state file. Members missing
// from the reply take their defaults, and null thresholds become 8, 20, 24 and 40.
TEST_F(StyleViewTest, ALeanReplyStoresTheDefaultThresholds) {
    sign_in();
    reply(R"({"enabled":true,"rows":[],"thresholds":null})");
    WritingStyle w = view();
    EXPECT_TRUE(w.enabled);
    EXPECT_FALSE(w.needs_acknowledgement);
    EXPECT_THAT(w.rows, IsEmpty());
    EXPECT_EQ(w.learned_total, 0u);
    EXPECT_EQ(w.pending_samples, 0u);
    EXPECT_EQ(w.first_min_samples, 8u);
    EXPECT_EQ(w.keyboard, std::nullopt);
    EXPECT_EQ(w.web, std::nullopt);
    // Compares the whole file, so a renamed, reordered or added member shows up here. Times that
    // are not set are written as null and not left out.
    EXPECT_EQ(read_text(files().state_path()),
              R"({"user_id":"u1","enabled":true,"migrated_web":false,"keyboard_learned":false,"last_learn_ms":null,)"
              R"("retry_at_ms":null,"thresholds":{"first_min_samples":8,"min_samples":20,"min_hours":24,)"
              R"("max_samples":40},"toggled_ms":null,"pending_request":null,"next_learn_ms":null,"cleared_ms":null})");
    auto reqs = transport->requests();
    ASSERT_THAT(reqs, SizeIs(1));
    EXPECT_EQ(testing::body_text(reqs[0]), "{}");
    EXPECT_EQ(reqs[0].timeout_ms, 15000u);
}

// Each threshold is judged by itself, so one bad value does not spoil its neighbours. Zero,
// negative, fractional and non-numeric values fall back to the default, while values that are too
// large are lowered to a limit.
TEST_F(StyleViewTest, ThresholdsAreDefaultedAndBounded) {
    struct Case {
        const char* json;
        Thresholds expect;
    };
    // In the first case 100 is lowered to 60, 0 becomes the default 20, 48 is kept and the string
    // "40" is no number, so the default 40 applies. Hours are not held to 60: 99999999999 is
    // lowered only to 4294967295, the largest 32-bit value.
    const Case cases[] = {
        {R"({"first_min_samples":100,"min_samples":0,"min_hours":48,"max_samples":"40"})", {60, 20, 48, 40}},
        {R"({"first_min_samples":0,"min_samples":100,"min_hours":-5,"max_samples":12})", {8, 60, 24, 12}},
        {R"({"min_samples":2.5,"min_hours":99999999999,"max_samples":null})", {8, 20, 4294967295u, 40}},
        {R"([8,20,24,40])", {8, 20, 24, 40}},
        {R"("x")", {8, 20, 24, 40}},
        {R"({"first_min_samples":1,"min_samples":1,"min_hours":1,"max_samples":1,"extra":true})", {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto doc = base::parse_json_strict(c.json);
        ASSERT_TRUE(doc.ok());
        EXPECT_EQ(sanitize_thresholds(&*doc), c.expect);
    }
    // A null pointer stands for a reply without the member and gives the defaults, the same as a
    // value of the wrong type.
    EXPECT_EQ(sanitize_thresholds(nullptr), kDefaultThresholds);

    sign_in();
    reply(R"({"enabled":true,"thresholds":{"first_min_samples":3,"min_samples":0}})");
    EXPECT_EQ(view().first_min_samples, 3u);
    // The bounded values are also what is stored: 3 is kept, 0 turns into 20, and the two members
    // not sent are filled in with 24 and 40.
    EXPECT_EQ(state()->thresholds, (Thresholds{3, 20, 24, 40}));
}

// Rows are grouped by surface with the keyboard first, and within a surface they keep the order of
// the reply. The row of the unknown surface "watch" is dropped without failing the reply, which
// leaves four of the five.
TEST_F(StyleViewTest, RowsComeKeyboardFirstAndCleaned) {
    sign_in();
    reply(R"({"enabled":true,"rows":[
        {"surface":"web","learned_samples":5,"display":["  简洁  ","   ","直接"],"in_use":{"web":true}},
        {"surface":"keyboard","learned_samples":4294967295,"updated_at":"2024-04-05T00:00:00Z","display":[]},
        {"surface":"watch","learned_samples":9},
        {"surface":"web","learned_samples":-3,"updated_at":null,"in_use":null},
        {"surface":"keyboard","learned_samples":99999999999,"in_use":{"keyboard":true,"web":false}}
    ]})");
    WritingStyle w = view();
    ASSERT_THAT(w.rows, SizeIs(4));
    EXPECT_EQ(w.rows[0].surface, StyleSurface::Keyboard);
    EXPECT_EQ(w.rows[0].learned_samples, 4294967295u);
    EXPECT_EQ(w.rows[0].updated_at, "2024-04-05T00:00:00Z");
    EXPECT_EQ(w.rows[1].surface, StyleSurface::Keyboard);
    // The service sent 99999999999, which does not fit 32 bits and is lowered to the maximum.
    EXPECT_EQ(w.rows[1].learned_samples, 4294967295u);
    EXPECT_TRUE(w.rows[1].in_use_keyboard);
    EXPECT_FALSE(w.rows[1].in_use_web);
    EXPECT_EQ(w.rows[2].surface, StyleSurface::Web);
    // Display lines are trimmed, and the one made of spaces alone is left out.
    EXPECT_THAT(w.rows[2].display, ElementsAre("简洁", "直接"));
    EXPECT_TRUE(w.rows[2].in_use_web);
    EXPECT_EQ(w.rows[3].surface, StyleSurface::Web);
    // A negative count is read as zero and does not make the reply invalid, unlike a fractional
    // one.
    EXPECT_EQ(w.rows[3].learned_samples, 0u);
    EXPECT_EQ(w.rows[3].updated_at, std::nullopt);
    // Adding the four counts in 32 bits would wrap around to 3. The total stays at the maximum
    // instead.
    EXPECT_EQ(w.learned_total, 4294967295u);

    // Keyboard-learned, dated from the first keyboard row.
    auto s = state();
    EXPECT_TRUE(s->keyboard_learned);
    // This is midnight UTC of 2024-04-05 in milliseconds. The second keyboard row has no date and
    // does not disturb it.
    EXPECT_EQ(s->last_learn_ms, 1712275200000);
}

TEST_F(StyleViewTest, LastLearningTimeFollowsTheDevice) {
    struct Case {
        const char* rows;
        std::optional<std::int64_t> stored;
        std::optional<std::int64_t> expect;
    };
    // The device's own time is preferred, and the date in the reply only fills a gap. A date that
    // cannot be parsed counts as missing, so the third case stays without a time.
    const Case cases[] = {
        // A time already known here wins over the service's.
        {R"([{"surface":"keyboard","learned_samples":2,"updated_at":"2024-04-05T00:00:00Z"}])", 5, 5},
        {R"([{"surface":"keyboard","learned_samples":2}])", 5, 5},
        {R"([{"surface":"keyboard","learned_samples":2,"updated_at":"yesterday"}])", std::nullopt, std::nullopt},
        // Nothing learned from the keyboard: no time at all.
        {R"([{"surface":"keyboard","learned_samples":0,"updated_at":"2024-04-05T00:00:00Z"}])", 5, std::nullopt},
        {R"([{"surface":"web","learned_samples":7,"updated_at":"2024-04-05T00:00:00Z"}])", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        sign_in();
        // The whole state is written anew for each case, so nothing carries over from the one
        // before. The odd small numbers make it plain which fields survive the view.
        StyleState s = default_style_state("u1");
        s.last_learn_ms = c.stored;
        s.retry_at_ms = 77;
        s.next_learn_ms = 88;
        s.cleared_ms = 99;
        s.pending_request = PendingRequest{"r", {"f.json"}};
        files().save_style_state(s);
        reply(std::string(R"({"enabled":true,"rows":)") + c.rows + "}");
        view();
        auto after = state();
        EXPECT_EQ(after->last_learn_ms, c.expect);
        // A successful view ends the waiting time after an earlier failure. The next learning
        // time, the moment of clearing and the pending request are this device's own records, so a
        // reply leaves them as they are.
        EXPECT_EQ(after->retry_at_ms, std::nullopt);
        EXPECT_EQ(after->next_learn_ms, 88);
        EXPECT_EQ(after->cleared_ms, 99);
        EXPECT_EQ(after->pending_request, s.pending_request);
    }
}

TEST_F(StyleViewTest, SurfacesAndTheAiProcessingOverride) {
    sign_in();
    struct Case {
        const char* surfaces;
        std::optional<StyleAvailability> keyboard;
        std::optional<StyleAvailability> web;
    };
    // A reason counts only while a surface is inactive, so the first case drops "paused" from the
    // active web surface. An unknown reason such as "sleeping" is read as none, a missing "active"
    // as false, and a null or absent surface stays unset, which differs from inactive.
    const Case cases[] = {
        {R"({"keyboard":{"active":false,"reason":"paused"},"web":{"active":true,"reason":"paused"}})",
         availability(false, StyleInactiveReason::Paused), availability(true)},
        {R"({"keyboard":{"active":false,"reason":"not_enabled"},"web":{"active":false,"reason":"ai_processing_off"}})",
         availability(false, StyleInactiveReason::NotEnabled), availability(false, StyleInactiveReason::AiProcessingOff)},
        {R"({"keyboard":{"reason":"sleeping"},"web":null})", availability(false), std::nullopt},
        {R"({"keyboard":{"active":true}})", availability(true), std::nullopt},
        {R"(null)", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surfaces);
        reply(std::string(R"({"enabled":true,"surfaces":)") + c.surfaces + "}");
        WritingStyle w = view();
        EXPECT_EQ(w.keyboard, c.keyboard);
        EXPECT_EQ(w.web, c.web);
    }

    // The keyboard follows this device's AI-processing setting; the web does not.
    store->set_ai_allowed("u1", false);
    reply(R"({"enabled":true,"surfaces":{"keyboard":{"active":true},"web":{"active":true}}})");
    WritingStyle w = view();
    EXPECT_EQ(w.keyboard, availability(false, StyleInactiveReason::AiProcessingOff));
    EXPECT_EQ(w.web, availability(true));
    EXPECT_EQ(style_keyboard_inactive(w), w.keyboard);
}

// Works on a view built by hand, without the service. An answer comes back only when learning is
// on and the keyboard is inactive, either with AI processing off or without any reason.
TEST_F(StyleViewTest, KeyboardInactiveOnlyForReasonsThePageMustShow) {
    WritingStyle w;
    w.enabled = true;
    w.keyboard = availability(false, StyleInactiveReason::AiProcessingOff);
    EXPECT_EQ(style_keyboard_inactive(w), w.keyboard);
    w.keyboard = availability(false);
    EXPECT_EQ(style_keyboard_inactive(w), w.keyboard);
    // These two reasons are held back even though the keyboard is inactive.
    for (auto reason : {StyleInactiveReason::NotEnabled, StyleInactiveReason::Paused}) {
        w.keyboard = availability(false, reason);
        EXPECT_EQ(style_keyboard_inactive(w), std::nullopt);
    }
    w.keyboard = availability(true);
    EXPECT_EQ(style_keyboard_inactive(w), std::nullopt);
    w.keyboard.reset();
    EXPECT_EQ(style_keyboard_inactive(w), std::nullopt);
    // With learning off nothing is reported, not even the reason that was returned at the start of
    // this test.
    w.enabled = false;
    w.keyboard = availability(false, StyleInactiveReason::AiProcessingOff);
    EXPECT_EQ(style_keyboard_inactive(w), std::nullopt);
}

TEST_F(StyleViewTest, AConsentFromTheWebNeedsAcknowledgement) {
    sign_in();
    reply(R"({"enabled":true,"consent_origin":"migrated_web"})");
    EXPECT_TRUE(view().needs_acknowledgement);
    EXPECT_TRUE(state()->migrated_web);
    // The acknowledgement is kept apart from the state, so the next reply may still name the web
    // as the origin without the question coming up again.
    acknowledge_writing_style(core);
    reply(R"({"enabled":true,"consent_origin":"migrated_web"})");
    EXPECT_FALSE(view().needs_acknowledgement);
    reply(R"({"enabled":false,"consent_origin":"migrated_web"})");
    sign_in("u2");
    reply(R"({"enabled":true,"consent_origin":"web"})");
    EXPECT_FALSE(view().needs_acknowledgement);
}

// The reply can switch learning off on this device as well. Samples collected so far are then
// deleted at once, and the view already reports none waiting.
TEST_F(StyleViewTest, AReplyOffDeletesTheSamples) {
    enable();
    sample("a1", 0);
    reply(R"({"enabled":false})");
    WritingStyle w = view();
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.pending_samples, 0u);
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_FALSE(state()->enabled);
}

TEST_F(StyleViewTest, CountsTheWaitingSamples) {
    enable();
    sample("a1", 0);
    sample("a2", 1000);
    // This sample is exactly 14 days old, 1,209,600,000 ms, and is no longer counted. The limit is
    // therefore exclusive: a sample must be younger than 14 days to wait for learning.
    sample("old", 14LL * 24 * kHour);
    reply(R"({"enabled":true})");
    EXPECT_EQ(view().pending_samples, 2u);
}

// The time of the last switch is compared with the time the request began. A switch from then on
// is newer than what the service knew, so the device's choice stands; an older one gives way to
// the reply.
TEST_F(StyleViewTest, ASwitchDuringTheRequestWinsOverTheReply) {
    enable();
    sample("a1", 0);
    // The function runs inside the call to writing_style, after the request has begun. That makes
    // it possible to change the state between the question and the handling of its answer.
    transport->queue("POST", get_url(), ScriptedAnswer::from([this](const core::HttpRequest&) {
        // The user switches off on this device while the service answers.
        time->advance_ms(10);
        files().update_style_state("u1", [&](StyleState& s) {
            s.enabled = false;
            s.toggled_ms = time->now_ms();
        });
        return ScriptedAnswer::json(200, R"({"enabled":true,"surfaces":{"keyboard":{"active":true}}})");
    }));
    WritingStyle w = view();
    EXPECT_FALSE(w.enabled);
    // The reply says the keyboard is active, but its surfaces describe learning that was still on.
    // With the switch now off, both are shown as paused, even the web surface the reply did not
    // mention.
    EXPECT_EQ(w.keyboard, availability(false, StyleInactiveReason::Paused));
    EXPECT_EQ(w.web, availability(false, StyleInactiveReason::Paused));
    EXPECT_FALSE(state()->enabled);
    EXPECT_FALSE(fs::exists(files().samples_dir()));

    // A switch before the request began is older than the reply.
    files().update_style_state("u1", [&](StyleState& s) { s.toggled_ms = time->now_ms() - 1; });
    reply(R"({"enabled":true,"surfaces":{"keyboard":{"active":true}}})");
    w = view();
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.keyboard, availability(true));

    // Switched on during the request while the reply still says off: surfaces unknown.
    transport->queue("POST", get_url(), ScriptedAnswer::from([this](const core::HttpRequest&) {
        files().update_style_state("u1", [&](StyleState& s) {
            s.enabled = true;
            s.toggled_ms = time->now_ms();
        });
        return ScriptedAnswer::json(200, R"({"enabled":false,"surfaces":{"keyboard":{"active":false,"reason":"paused"}}})");
    }));
    w = view();
    EXPECT_TRUE(w.enabled);
    // Surfaces reported for learning that was off say nothing about learning that is on, so they
    // are left unset until another view asks again.
    EXPECT_EQ(w.keyboard, std::nullopt);
    EXPECT_EQ(w.web, std::nullopt);
}

// There is one state file for the device, not one per account. A view for u1 that finds the state
// of u2 starts afresh and deletes the samples with it, so that text of one account cannot be
// learned for another.
TEST_F(StyleViewTest, AnotherAccountsStateIsDeletedWithItsSamples) {
    enable("u2");
    sample("theirs", 0, "t", "u2");
    sign_in("u1");
    reply(R"({"enabled":true})");
    view();
    EXPECT_EQ(state()->user_id, "u1");
    EXPECT_FALSE(fs::exists(files().samples_dir()));
}

TEST_F(StyleViewTest, FailuresLeaveTheStateAlone) {
    enable();
    // A successful view would clear this time, so the comparison of the whole file at the end also
    // notices a failure path that saves the state by mistake.
    files().update_style_state("u1", [](StyleState& s) { s.retry_at_ms = 5; });
    const std::string before = read_text(files().state_path());

    reply(R"({"code":"PGRST202"})", 404);
    // A procedure the service does not know is no error: the call succeeds with an empty optional,
    // so callers can tell a missing feature from a failed request.
    auto absent = writing_style(core);
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());

    // Here the reply as a whole is refused: no "enabled", no object, rows that are not a list, a
    // row without a surface, a fractional count, an "active" that is no boolean and an origin that
    // is a number. Wrong thresholds only fall back to defaults, but a guess at these could switch
    // learning or misstate what was learned.
    for (const char* bad : {R"({"rows":[]})", "null", R"({"enabled":true,"rows":{}})",
                            R"({"enabled":true,"rows":[{"learned_samples":1}]})",
                            R"({"enabled":true,"rows":[{"surface":"web","learned_samples":1.5}]})",
                            R"({"enabled":true,"surfaces":{"web":{"active":"yes"}}})",
                            R"({"enabled":true,"consent_origin":7})"}) {
        SCOPED_TRACE(bad);
        reply(bad);
        auto r = writing_style(core);
        ASSERT_FALSE(r.ok());
        auto* u = std::get_if<ServiceError::Unavailable>(&r.error().value);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(u->retryable);
        // rfind with position 0 can match only at the start, so this checks that the detail begins
        // with the prefix. What follows it is free to differ from case to case.
        EXPECT_EQ(u->detail.rfind("响应缺字段：", 0), 0u) << u->detail;
    }

    // A doubled member is refused by the reader of every reply, before the style reads it.
    reply(R"({"enabled":true,"enabled":true})");
    auto doubled = writing_style(core);
    ASSERT_FALSE(doubled.ok());
    EXPECT_TRUE(errors::is<ServiceError::Unavailable>(doubled.error()));

    transport->queue("POST", get_url(), ScriptedAnswer::offline());
    auto offline = writing_style(core);
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error(), errors::offline());
    EXPECT_EQ(read_text(files().state_path()), before);

    store->put(std::nullopt);
    auto out = writing_style(core);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), errors::not_signed_in());
}

// The user is compared again once the answer is in. Without that second look, the reply meant for
// u1 would be applied while u2 is signed in, and its "enabled": false would switch learning off in
// the stored state.
TEST_F(StyleViewTest, AnAccountChangeDuringTheRequestChangesNothing) {
    enable();
    const std::string before = read_text(files().state_path());
    transport->queue("POST", get_url(), ScriptedAnswer::from([this](const core::HttpRequest&) {
        sign_in("u2");
        return ScriptedAnswer::json(200, R"({"enabled":false})");
    }));
    auto r = writing_style(core);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::not_signed_in());
    EXPECT_EQ(read_text(files().state_path()), before);
}

TEST_F(StyleViewTest, ThePositionalFormIsReadToo) {
    sign_in();
    // Members are taken by position: enabled, consent origin, rows, thresholds, surfaces. Adding
    // or moving one in the object form must keep this order in step.
    reply(R"([true,"migrated_web",[{"surface":"keyboard","learned_samples":2}],{"first_min_samples":5},{"web":{"active":true}}])");
    WritingStyle w = view();
    EXPECT_TRUE(w.enabled);
    EXPECT_TRUE(w.needs_acknowledgement);
    EXPECT_THAT(w.rows, SizeIs(1));
    EXPECT_EQ(w.first_min_samples, 5u);
    EXPECT_EQ(w.web, availability(true));
}

// Adds the consent event to the scripted answers. Switching and clearing are tested here, with the
// helpers of the view tests still at hand.
class StyleSwitchTest : public StyleViewTest {
protected:
    void consent_answer(ScriptedAnswer a) { transport->queue("POST", consent_url(), std::move(a)); }
};

// Switching on needs the service to accept the consent; then the state, the acknowledgement and
// the local consent record are all updated. Someone who switches on here has agreed on this
// device, so no separate acknowledgement is needed.
TEST_F(StyleSwitchTest, SwitchingOnRecordsConsentStateAndAcknowledgement) {
    sign_in();
    files().update_style_state("u1", [](StyleState& s) {
        s.migrated_web = true;
        s.retry_at_ms = 5;
    });
    consent_answer(ScriptedAnswer::json(200, "{}"));
    // Moves the clock off its starting value, so the stored time must come from the moment of the
    // switch.
    time->advance_ms(7);
    ASSERT_TRUE(set_writing_style(core, true).ok());
    auto s = state();
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(s->toggled_ms, kStart + 7);
    EXPECT_EQ(s->retry_at_ms, std::nullopt);
    // The origin flag is kept as it was. It no longer holds collection back, because the
    // acknowledgement now exists.
    EXPECT_TRUE(s->migrated_web);
    EXPECT_TRUE(files().style_acknowledged("u1"));
    EXPECT_EQ(read_consent_record(core, "u1").writing_style, true);
    auto body = base::parse_json_strict(testing::body_text(transport->requests().back()));
    EXPECT_NE(testing::body_text(transport->requests().back()).find("ai_data_consent_scope_granted"), std::string::npos);
}

// The two directions are not alike. Switching off applies to this device at once and deletes the
// samples, whether or not the service can be reached; the error is still returned, so the caller
// knows the service has not recorded it. Switching on waits for acceptance, since collecting
// without recorded consent would be wrong.
TEST_F(StyleSwitchTest, SwitchingOffTakesEffectHereEvenWhenTheServiceIsUnreachable) {
    enable();
    sample("a1", 0);
    consent_answer(ScriptedAnswer::offline());
    auto r = set_writing_style(core, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::offline());
    EXPECT_FALSE(state()->enabled);
    EXPECT_EQ(state()->toggled_ms, kStart);
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_FALSE(style_note_sample(core, "a2", StyleSampleKind::Voice, "hello"));

    // Switching on while offline changes nothing on the device.
    const std::string before = read_text(files().state_path());
    consent_answer(ScriptedAnswer::offline());
    ASSERT_FALSE(set_writing_style(core, true).ok());
    EXPECT_EQ(read_text(files().state_path()), before);
    EXPECT_FALSE(files().style_acknowledged("u1"));
}

TEST_F(StyleSwitchTest, SwitchingOffAccepted) {
    enable();
    consent_answer(ScriptedAnswer::json(200, "{}"));
    ASSERT_TRUE(set_writing_style(core, false).ok());
    EXPECT_FALSE(state()->enabled);
    EXPECT_EQ(read_consent_record(core, "u1").writing_style, false);
    // Only switching on acknowledges. An accepted request to switch off updates the consent record
    // and leaves no acknowledgement behind.
    EXPECT_FALSE(files().style_acknowledged("u1"));
}

// The session is checked before anything else, even for the two operations that otherwise delete
// samples before they know the service's answer. Without a user it is unknown whose state this is,
// so files stay as they are and no request goes out.
TEST_F(StyleSwitchTest, WithoutSessionNothingChanges) {
    enable();
    fs::path kept = sample("a1", 0);
    store->put(std::nullopt);
    auto r = set_writing_style(core, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::not_signed_in());
    auto c = clear_writing_style(core);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), errors::not_signed_in());
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(state()->enabled);
    acknowledge_writing_style(core);
    EXPECT_THAT(files().read_style_acks(), IsEmpty());
    EXPECT_THAT(transport->requests(), IsEmpty());
}

TEST_F(StyleSwitchTest, ClearingMarksTheMomentAndForgetsTheLearnedState) {
    enable();
    // Gives every field a value that differs from its default, so the comparison below shows for
    // each one whether clearing keeps or resets it.
    files().update_style_state("u1", [](StyleState& s) {
        s.keyboard_learned = true;
        s.last_learn_ms = 1;
        s.retry_at_ms = 2;
        s.pending_request = PendingRequest{"r", {"a.json"}};
        s.thresholds = Thresholds{1, 2, 3, 4};
        s.next_learn_ms = 5;
        s.toggled_ms = 6;
    });
    sample("a1", 0);
    transport->queue("POST", clear_url(), ScriptedAnswer::from([this](const core::HttpRequest&) {
        // The answer takes a second, which separates the time the request began from the time it
        // ended.
        time->advance_ms(1000);
        return ScriptedAnswer::json(200, "null");
    }));
    auto r = clear_writing_style(core);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    // Starts from the defaults and sets only what survives: the switch and its time, the
    // thresholds and the next learning time. What is not set here, such as the last learning time
    // and the pending request, has to be forgotten.
    StyleState expect = default_style_state("u1");
    expect.enabled = true;
    expect.thresholds = Thresholds{1, 2, 3, 4};
    expect.next_learn_ms = 5;
    expect.toggled_ms = 6;
    // The mark is the start of the request, not kStart + 1000, so whatever happens while the
    // service is answering counts as later than the clearing.
    expect.cleared_ms = kStart;
    EXPECT_EQ(state(), expect);
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_EQ(testing::body_text(transport->requests()[0]), "{}");
}

// The samples are deleted in both cases, because they lie on this device and need no service. The
// learned state is forgotten only after the service has confirmed, so it does not claim a clearing
// that did not take place.
TEST_F(StyleSwitchTest, ClearingWithoutTheProcedureOrOfflineLeavesTheState) {
    enable();
    files().update_style_state("u1", [](StyleState& s) { s.keyboard_learned = true; });
    const std::string before = read_text(files().state_path());
    sample("a1", 0);
    transport->queue("POST", clear_url(), ScriptedAnswer::reply(404));
    auto r = clear_writing_style(core);
    ASSERT_TRUE(r.ok());
    // False means the service has no such procedure. It is a success without effect there, kept
    // apart from the error of being offline.
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_EQ(read_text(files().state_path()), before);

    // The first clearing removed the directory, so a new sample is needed to show that the offline
    // path deletes too.
    sample("a2", 0);
    transport->queue("POST", clear_url(), ScriptedAnswer::offline());
    auto off = clear_writing_style(core);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), errors::offline());
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_EQ(read_text(files().state_path()), before);
}

// Acknowledgements are stored per user outside the state file. They outlive the sign-out, so the
// same user is not asked again after signing in once more.
TEST_F(StyleSwitchTest, SignOutCleanUpKeepsTheAcknowledgements) {
    enable();
    sample("a1", 0);
    acknowledge_writing_style(core);
    remove_style_state(core);
    EXPECT_FALSE(fs::exists(files().state_path()));
    EXPECT_FALSE(fs::exists(files().samples_dir()));
    EXPECT_TRUE(files().style_acknowledged("u1"));
}

}  // namespace
}  // namespace tavik::core::style::test
