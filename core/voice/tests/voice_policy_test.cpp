#include "core/voice/voice_policy.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

TEST(VoicePolicy, Constants) {
    EXPECT_EQ(voice_clip_max_seconds(), 300u);
    EXPECT_EQ(voice_segment_frame_ms(), 20u);
    EXPECT_EQ(voice_segment_lookback_frames(), 100u);
    EXPECT_EQ(voice_idle_choices(), (std::vector<std::uint32_t>{5, 15, 60, 0}));
}

TEST(VoicePolicy, IdleMinutes) {
    EXPECT_EQ(voice_idle_minutes(30), 15u);
    EXPECT_EQ(voice_idle_minutes(-5), 15u);
    EXPECT_EQ(voice_idle_minutes(0), 0u);
    EXPECT_EQ(voice_idle_minutes(60), 60u);
    EXPECT_EQ(voice_idle_minutes(std::nullopt), 15u);
    EXPECT_EQ(voice_effective_idle_minutes(0, true), 120u);
    EXPECT_EQ(voice_effective_idle_minutes(0, false), 0u);
    EXPECT_EQ(voice_effective_idle_minutes(5, true), 5u);
    EXPECT_EQ(voice_idle_ends_at(1000.0, 15), 1900.0);
    EXPECT_EQ(voice_idle_ends_at(1000.0, 0), 0.0);
}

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

    EXPECT_EQ(voice_retidy_level(2), TidyLevel::Written);
    EXPECT_EQ(voice_retidy_level(0), TidyLevel::Light);
    EXPECT_EQ(voice_retidy_level(std::nullopt), TidyLevel::Light);

    EXPECT_TRUE(voice_tidy_consent_needed(TidyStatus::ConsentRequired));
    EXPECT_FALSE(voice_tidy_consent_needed(TidyStatus::Ok));
    EXPECT_FALSE(voice_tidy_consent_needed(std::nullopt));
}

TEST(VoicePolicy, TranscribeWaitSeconds) {
    EXPECT_EQ(voice_transcribe_wait_seconds(0), 45.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(60), 45.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(61), 75.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(90), 80.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(120), 95.0);
    EXPECT_EQ(voice_transcribe_wait_seconds(300), 185.0);
}

}  // namespace
}  // namespace tavik::core
