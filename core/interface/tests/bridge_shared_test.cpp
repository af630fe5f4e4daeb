// The bindings over the shared core library, as the application links it.
#include <gtest/gtest.h>

#include "core/interface/client/bindings.h"
#include "core/interface/client/bridge.h"

namespace tavik::bind {
namespace {

TEST(SharedCoreTest, BindingsReachTheSharedLibrary) {
    EXPECT_EQ(routeRecord(Route::global), "global");
    EXPECT_EQ(voiceTidyLevel(VoiceIntent::dictate, false, std::nullopt), TidyLevel::off);
    EXPECT_EQ(cloudProblemNotice(CloudProblem::offline), ProblemNotice::offline);
    auto buffer = makeCoreBuffer(std::span<const std::uint8_t>());
    ASSERT_TRUE(buffer);
    EXPECT_NE(buffer.value().data, nullptr);
    EXPECT_TRUE(freeCoreBuffer(buffer.value()));
}

TEST(SharedCoreDeathTest, ACoreFailureInABindingEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An entry without a declared error that reports one: the binding cannot go on.
    EXPECT_DEATH(
        {
            coreEntries().voice_clip_max_seconds = [](CallStatus* status) -> std::uint32_t {
                status->code = TAVIK_CALL_ERROR;
                status->errorBuffer = ::tavik_core_buffer_from_bytes(0, nullptr, status);
                return 0;
            };
            (void)voiceClipMaxSeconds();
        },
        "voice_clip_max_seconds: CALL_ERROR but no errorClass specified");
}

}  // namespace
}  // namespace tavik::bind
