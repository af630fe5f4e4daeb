/*
 * Checks the rules for voice sessions and recordings: limits, idle periods, session state, tidying
 * levels, waiting times, the clip countdown and the periodic tick, and finally the reading of
 * scene names. Times are passed in as plain seconds, so the tests use fixed numbers and never wait
 * for a real clock. Many cases sit in pairs on either side of a limit, so moving a limit or
 * swapping a strict comparison for an inclusive one makes them fail.
 */
#include "core/voice/voice_policy.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/service/transcribe/transcribe.h"

namespace tavik::core {
namespace {

// The order of the idle choices is part of the check. The closing 0 stands for a session without
// an idle end.
TEST(VoicePolicy, Constants) {
    EXPECT_EQ(voice_clip_max_seconds(), 300u);
    EXPECT_EQ(voice_segment_frame_ms(), 20u);
    EXPECT_EQ(voice_segment_lookback_frames(), 100u);
    EXPECT_EQ(voice_idle_choices(), (std::vector<std::uint32_t>{5, 15, 60, 0}));
}

// A value that is not among the choices, or no value, falls back to 15, while 0 is a valid choice
// and is kept. The effective period replaces 0 by 120 minutes only when the flag is true.
TEST(VoicePolicy, IdleMinutes) {
    EXPECT_EQ(voice_idle_minutes(30), 15u);
    EXPECT_EQ(voice_idle_minutes(-5), 15u);
    EXPECT_EQ(voice_idle_minutes(0), 0u);
    EXPECT_EQ(voice_idle_minutes(60), 60u);
    EXPECT_EQ(voice_idle_minutes(std::nullopt), 15u);
    EXPECT_EQ(voice_effective_idle_minutes(0, true), 120u);
    EXPECT_EQ(voice_effective_idle_minutes(0, false), 0u);
    EXPECT_EQ(voice_effective_idle_minutes(5, true), 5u);
    // 15 minutes are 900 seconds, so the end is 1000 + 900 = 1900. For 0 minutes the result 0.0
    // means no end, not a moment in time.
    EXPECT_EQ(voice_idle_ends_at(1000.0, 15), 1900.0);
    EXPECT_EQ(voice_idle_ends_at(1000.0, 0), 0.0);
}

// A session counts as alive for less than 5 seconds after its last sign: at 14.9 the age is 4.9,
// and at 15.0 it has ended. With the first flag false, a last sign of 0 or NaN gives Off. The
// second flag gives Off even with a recent sign.
TEST(VoicePolicy, SessionView) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(voice_session_view(true, false, 10.0, 14.9), VoiceSessionView::Alive);
    EXPECT_EQ(voice_session_view(true, false, 10.0, 15.0), VoiceSessionView::EndedOnItsOwn);
    EXPECT_EQ(voice_session_view(true, false, nan, 15.0), VoiceSessionView::EndedOnItsOwn);
    EXPECT_EQ(voice_session_view(false, false, 10.0, 99.0), VoiceSessionView::EndedOnItsOwn);
    EXPECT_EQ(voice_session_view(false, false, 0.0, 99.0), VoiceSessionView::Off);
    EXPECT_EQ(voice_session_view(false, false, nan, 99.0), VoiceSessionView::Off);
    EXPECT_EQ(voice_session_view(false, true, 10.0, 11.0), VoiceSessionView::Off);
}

// Only Dictate is ever tidied; for the other intents the stored level is ignored. An unknown level
// such as 7, or none, becomes Light, and the switch set to false gives Off whatever the level.
TEST(VoicePolicy, TidyLevels) {
    EXPECT_TRUE(voice_tidy_allowed(VoiceIntent::Dictate));
    EXPECT_FALSE(voice_tidy_allowed(VoiceIntent::Instruction));
    EXPECT_FALSE(voice_tidy_allowed(VoiceIntent::Translate));

    EXPECT_EQ(voice_tidy_level(VoiceIntent::Dictate, true, std::nullopt), TidyLevel::Light);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Dictate, true, 0), TidyLevel::Light);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Dictate, true, 7), TidyLevel::Light);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Dictate, true, 2), TidyLevel::Written);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Dictate, false, 2), TidyLevel::Off);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Translate, true, 2), TidyLevel::Off);
    EXPECT_EQ(voice_tidy_level(VoiceIntent::Instruction, true, 1), TidyLevel::Off);

    // Tidying again takes neither an intent nor a switch, so a stored 0 gives Light here and not
    // Off.
    EXPECT_EQ(voice_retidy_level(2), TidyLevel::Written);
    EXPECT_EQ(voice_retidy_level(0), TidyLevel::Light);
    EXPECT_EQ(voice_retidy_level(std::nullopt), TidyLevel::Light);

    EXPECT_TRUE(voice_tidy_consent_needed(TidyStatus::ConsentRequired));
    EXPECT_FALSE(voice_tidy_consent_needed(TidyStatus::Ok));
    EXPECT_FALSE(voice_tidy_consent_needed(std::nullopt));
}

// Up to 60 seconds the wait is a flat 45. The cases from 90 on fit half the length plus 35: 45 +
// 35 = 80, 60 + 35 = 95, 150 + 35 = 185. At 61 that sum would be 65.5, but 75 is expected, so the
// wait jumps by 30 just past the minute.
TEST(VoicePolicy, TranscribeWaitSeconds) {
    EXPECT_EQ(voice_transcribe_wait_seconds(0), 45.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(60), 45.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(61), 75.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(90), 80.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(120), 95.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(300), 185.0);
}

// These helpers build the expected clock states, so that the table below can compare whole values,
// including the seconds of a countdown.
VoiceClipClock running() { return VoiceClipClock{VoiceClipClock::Running{}}; }
VoiceClipClock countdown(std::uint32_t s) { return VoiceClipClock{VoiceClipClock::Countdown{s}}; }
VoiceClipClock reached() { return VoiceClipClock{VoiceClipClock::Reached{}}; }

TEST(VoicePolicy, ClipClock) {
    // With the 300-second limit the clip ends at 1300. The countdown starts when 30 seconds are
    // left and rounds up, so 1270.5 leaves 29.5 and shows 30.
    const double began = 1000.0;
    struct Case {
        double now;
        VoiceClipClock expected;
    };
    const Case cases[] = {
        {1000.0, running()},
        {1269.5, running()},        // 30.5 s left
        {1270.0, countdown(30)},    // exactly 30 s left
        {1270.5, countdown(30)},    // 29.5 s rounds up
        {1299.8, countdown(1)},     // 0.2 s left never shows 0
        {1300.0, reached()},
        {1400.0, reached()},
        {std::nan(""), running()},  // a clock that is not a number never ends a recording
    };
    for (const auto& c : cases) EXPECT_EQ(voice_clip_clock(began, c.now), c.expected) << c.now;
}

// Each tick yields three results: the length of a gap since the last tick, whether the idle time
// ended the session, and whether the recording has run too long.
TEST(VoicePolicy, SessionTick) {
    struct Case {
        const char* what;
        double now, last_tick, last_active_at;
        std::uint32_t idle_minutes;
        double recording_since;
        bool background;
        VoiceTick expected;
    };
    // A gap is reported from 2 seconds on, so 1.5 gives 0. Idle ends at 1000 + 15 * 60 = 1900, and
    // the background cap at 1000 + 120 * 60 = 8200. A deadline of -1000 + 300 = -700 is not above
    // 0 and ends nothing. A recording since 1000 is stopped at 1303, 3 seconds after the clip
    // limit, and its idle deadline of 300, long past, is ignored.
    const Case cases[] = {
        {"first tick", 100.0, 0.0, 100.0, 15, 0.0, false, {0.0, false, false}},
        {"short gap", 100.0, 98.5, 100.0, 15, 0.0, false, {0.0, false, false}},
        {"resumed", 100.0, 98.0, 100.0, 15, 0.0, false, {2.0, false, false}},
        {"idle not yet", 1899.0, 1898.0, 1000.0, 15, 0.0, false, {0.0, false, false}},
        {"idle reached", 1900.0, 1899.0, 1000.0, 15, 0.0, false, {0.0, true, false}},
        {"never, foreground", 1e9, 1e9 - 1, 1000.0, 0, 0.0, false, {0.0, false, false}},
        {"never, background cap", 8200.0, 8199.0, 1000.0, 0, 0.0, true, {0.0, true, false}},
        {"background cap not yet", 8199.0, 8198.0, 1000.0, 0, 0.0, true, {0.0, false, false}},
        {"deadline not above 0", 0.0, 0.0, -1000.0, 5, 0.0, false, {0.0, false, false}},
        {"recording, idle ignored", 1302.9, 1302.0, 0.0, 5, 1000.0, false, {0.0, false, false}},
        {"recording past 303 s", 1303.0, 1302.0, 0.0, 5, 1000.0, false, {0.0, false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voice_session_tick(c.now, c.last_tick, c.last_active_at, c.idle_minutes, c.recording_since,
                                     c.background),
                  c.expected)
            << c.what;
    }
}

// Only the exact lower-case names are recognised. Other case, spaces around the name, unknown
// names and an absent value all give Default rather than an error.
TEST(VoicePolicy, FieldSceneFromWire) {
    EXPECT_EQ(field_scene_from_wire("search"), FieldScene::Search);
    EXPECT_EQ(field_scene_from_wire("chat"), FieldScene::Chat);
    for (const char* other : {"Search", "CHAT", " chat", "chat ", "", "default", "web"})
        EXPECT_EQ(field_scene_from_wire(std::string(other)), FieldScene::Default) << other;
    EXPECT_EQ(field_scene_from_wire(std::nullopt), FieldScene::Default);
    // Each scene must survive the way out through field_scene_wire and back, so a name changed on
    // one side only is noticed here.
    for (FieldScene s : {FieldScene::Default, FieldScene::Search, FieldScene::Chat})
        EXPECT_EQ(field_scene_from_wire(std::string(field_scene_wire(s))), s);
}

}  // namespace
}  // namespace tavik::core
