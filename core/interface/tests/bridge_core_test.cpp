// The core's side of the boundary through its C entries: argument lifting and its failure texts,
// result lowering, object handles and reference counts, and buffer ownership on every path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/entry_frame.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/tests/entry_buffers.h"
#include "core/interface/client/items.h"
#include "testing/hex.h"
#include "core/service/response_sink.h"

namespace tavik::core::abi {
namespace {

using tavik::testing::hex;

class CoreEntryTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = live_buffer_count(); }
    // Every buffer made during the test was released exactly once.
    void TearDown() override { EXPECT_EQ(live_buffer_count(), baseline_); }

    std::int64_t baseline_ = 0;
};

TEST_F(CoreEntryTest, BooleanArgumentOtherThanZeroOrOneFailsNamingTheParameter) {
    CallStatus status{};
    const CoreBuffer result = tavik_sign_out_steps(2, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(result.length, 0u);
    EXPECT_EQ(text_and_free(status.errorBuffer), "Failed to convert arg 'clear_dictionary':\nunexpected byte for Boolean");

    CallStatus ok{};
    EXPECT_EQ(bytes_and_free(tavik_sign_out_steps(0, &ok)), hex("00000004 00000001 00000002 00000003 00000004"));
    EXPECT_EQ(ok.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(ok.errorBuffer.data, nullptr);
}

TEST_F(CoreEntryTest, MalformedArgumentBuffersFailWithTheReadersReason) {
    struct Case {
        const char* bytes;
        const char* reason;
    };
    const Case problems[] = {
        {"00000000", "Invalid CloudProblem enum value: 0"},
        {"FFFFFFFF", "Invalid CloudProblem enum value: -1"},
        {"00000011", "Invalid CloudProblem enum value: 17"},
        {"00000001 AB CD", "junk data left in buffer after lifting (count: 2)"},
        {"", "not enough bytes remaining in buffer (0 < 4)"},
    };
    for (const auto& c : problems) {
        CallStatus status{};
        const CoreBuffer result = tavik_cloud_problem_name(buf(c.bytes), &status);
        EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR) << c.bytes;
        EXPECT_EQ(result.data, nullptr);
        EXPECT_EQ(text_and_free(status.errorBuffer), std::string("Failed to convert arg 'problem':\n") + c.reason);
    }
    CallStatus status{};
    (void)tavik_route_parse(buf("02"), &status);
    EXPECT_EQ(text_and_free(status.errorBuffer), "Failed to convert arg 'record':\nunexpected tag byte for Option");
}

TEST_F(CoreEntryTest, FailingLaterParameterReleasesEveryArgumentAndCallsNothing) {
    CallStatus status{};
    // intent Dictate (fine), tidy_on 7 (bad), stored_level absent (never read)
    const CoreBuffer result = tavik_voice_tidy_level(buf("00000001"), 7, buf("00"), &status);
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(text_and_free(status.errorBuffer), "Failed to convert arg 'tidy_on':\nunexpected byte for Boolean");
}

TEST_F(CoreEntryTest, ResultsAreLoweredInTheWireFormat) {
    CallStatus status{};
    // Plain enumeration result: its tag alone. Dictate, tidy on, stored level absent.
    const auto level = bytes_and_free(tavik_voice_tidy_level(buf("00000001"), 1, buf("00"), &status));
    ASSERT_EQ(level.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(level.begin(), level.begin() + 3), hex("000000"));
    // A String result is its bare UTF-8.
    EXPECT_EQ(text_and_free(tavik_route_record(buf("00000002"), &status)), "cn");
    // An absent optional result is the single byte 0.
    EXPECT_EQ(bytes_and_free(tavik_cloud_problem_from_name(make_buffer(std::string_view("no such problem")), &status)),
              hex("00"));
    EXPECT_EQ(tavik_history_assist_available(buf("00"), 5, &status), 1);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

TEST_F(CoreEntryTest, HandlesCountReferencesAndACallLeavesTheCountAsItWas) {
    auto sink = std::make_shared<ResponseSink>();
    const std::uint64_t handle = handle_of(sink);
    EXPECT_EQ(sink.use_count(), 2);  // the handle's cell holds one share, whatever its count

    CallStatus status{};
    const std::uint64_t clone = tavik_clone_responsesink(handle, &status);
    EXPECT_EQ(clone, handle);
    EXPECT_EQ(reference_count<ResponseSink>(handle), 2u);
    // A method call consumes the reference it is given (the caller's clone for the call).
    tavik_responsesink_start(clone, 200, &status);
    EXPECT_EQ(reference_count<ResponseSink>(handle), 1u);
    EXPECT_EQ(tavik_responsesink_push(tavik_clone_responsesink(handle, &status), buf("00000002 6869"), &status), 0);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(reference_count<ResponseSink>(handle), 1u);
    EXPECT_EQ(sink.use_count(), 2);
    EXPECT_EQ(sink->take_response(), (HttpResponse{200, {'h', 'i'}}));

    // Two handles made apart are two cells; the last release of a cell drops its share.
    const std::uint64_t other = handle_of(sink);
    EXPECT_NE(other, handle);
    tavik_free_responsesink(other, &status);
    tavik_free_responsesink(tavik_clone_responsesink(handle, &status), &status);
    EXPECT_EQ(sink.use_count(), 2);
    tavik_free_responsesink(handle, &status);
    EXPECT_EQ(sink.use_count(), 1);
}

TEST_F(CoreEntryTest, ContractVersionAndChecksumsAreStable) {
    EXPECT_EQ(tavik_contract_version(), 30u);
    // Recorded by hand (CRC-16/CCITT-FALSE of each line as the preprocessor spells its arguments,
    // computed outside the build): a change of one of these lines fails here until it is
    // recorded again, together with the contract version.
    EXPECT_EQ(tavik_checksum_sign_out_steps(), 0x661A);
    EXPECT_EQ(tavik_checksum_voice_tidy_level(), 0x6CDE);
    EXPECT_EQ(tavik_checksum_tavikservice_translate(), 0x5049);
    EXPECT_EQ(tavik_checksum_t9composer_key(), 0x9EE6);
    EXPECT_EQ(tavik_checksum_voicesegmenter_new(), 0xA4B2);
    EXPECT_EQ(tavik_checksum_httptransport_send_streaming(), 0x875D);
    // The application side derives the same values from its own expansion.
    EXPECT_EQ(::tavik::bind::item::sign_out_steps::checksum, 0x661A);
    EXPECT_EQ(::tavik::bind::item::t9composer_key::checksum, 0x9EE6);
    EXPECT_EQ(::tavik::bind::item::httptransport_send_streaming::checksum, 0x875D);
}

TEST(CoreEntryDeathTest, MalformedBufferDescriptorEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint8_t byte = 0;
    EXPECT_DEATH(
        {
            CallStatus status{};
            (void)tavik_route_record(CoreBuffer{1, 2, &byte}, &status);
        },
        "length exceeds its capacity");
    EXPECT_DEATH(
        {
            CallStatus status{};
            (void)tavik_route_record(CoreBuffer{4, 0, nullptr}, &status);
        },
        "without data");
}

}  // namespace
}  // namespace tavik::core::abi

namespace tavik::core::abi {
namespace {

// An item that declares ServiceError, run in the entry frame as the service's entries will be.
struct FailingItem {
    static constexpr std::string_view entry = "failing";
    using Result = description::Ret<std::string, description::Kind::BUF>;
    using Error = ServiceError;
    using Params = description::ParamList<description::Param<bool, description::Kind::BOOL, "fail">>;
};

TEST_F(CoreEntryTest, DeclaredErrorIsWrittenIntoTheStatusWithAnEmptyResult) {
    auto operation = [](bool fail) -> base::Result<std::string, ServiceError> {
        if (fail) return base::failure(ServiceError{ServiceError::Offline{}});
        return std::string("done");
    };
    CallStatus failed{};
    const CoreBuffer nothing = run_entry<FailingItem>(&failed, operation, std::int8_t{1});
    EXPECT_EQ(failed.code, TAVIK_CALL_ERROR);
    EXPECT_EQ(bytes_and_free(failed.errorBuffer), hex("00000001"));
    EXPECT_EQ(nothing.data, nullptr);

    CallStatus ok{};
    EXPECT_EQ(text_and_free(run_entry<FailingItem>(&ok, operation, std::int8_t{0})), "done");
    EXPECT_EQ(ok.code, TAVIK_CALL_SUCCESS);
}

}  // namespace
}  // namespace tavik::core::abi
