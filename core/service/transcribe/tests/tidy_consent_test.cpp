/*
 * Runs the consent functions against a scripted transport and checks both sides of each change:
 * the compliance events sent and the record kept afterwards. The events accumulate over a test, so
 * expected counts include those of earlier steps.
 */
#include "core/service/transcribe/tidy_consent.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "core/service/consent.h"
#include "core/service/errors.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using testing::body_text;
using testing::ScriptedAnswer;

class TidyConsentTest : public testing::ServiceTest {
protected:
    TidyConsentTest() {
        // Only the compliance address succeeds; a request to another address fails and so breaks
        // the test that caused it.
        transport->set_fallback([this](const HttpRequest& r) {
            return r.url == url("functions/v1/record_compliance_event") ? ScriptedAnswer::json(200, "{}")
                                                                          : ScriptedAnswer::failed("unexpected");
        });
    }
    // (scope, event type) of every compliance event sent so far.
    std::vector<std::pair<std::string, std::string>> events() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : transport->requests()) {
            auto j = base::parse_json_strict(body_text(r));
            // A body that is not JSON is left out of the list, so events() can be shorter than
            // requests().
            if (!j) continue;
            out.emplace_back(j.value()["scope"].get<std::string>(), j.value()["event_type"].get<std::string>());
        }
        return out;
    }
};

using Events = std::vector<std::pair<std::string, std::string>>;

TEST_F(TidyConsentTest, SyncRecordsWhatDiffersOnly) {
    EXPECT_EQ(sync_consent(core).error(), errors::not_signed_in());
    sign_in("u1");
    ASSERT_TRUE(sync_consent(core).ok());
    EXPECT_EQ(events(), (Events{{"keyboard_assist", "ai_data_consent_scope_granted"},
                                {"speech_transcribe", "ai_data_consent_scope_granted"}}));
    // Sync does not answer the tidy question for the user; the record stays unanswered.
    EXPECT_EQ(read_consent_record(core, "u1").speech_tidy, std::nullopt);

    ASSERT_TRUE(sync_consent(core).ok());
    // The count stays at 2 because the record now agrees with the switch.
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(TidyConsentTest, SwitchingAiOffWithdrawsTidyToo) {
    sign_in("u1");
    ASSERT_TRUE(sync_consent(core).ok());
    ASSERT_TRUE(record_tidy_consent(core, true).ok());
    store->set_ai_allowed("u1", false);
    ASSERT_TRUE(sync_consent(core).ok());
    const Events all = events();
    ASSERT_EQ(all.size(), 6u);
    // Two grants from the first sync and one tidy grant come first, so the withdrawals start at
    // index 3.
    EXPECT_EQ(Events(all.begin() + 3, all.end()),
              (Events{{"keyboard_assist", "ai_data_consent_scope_revoked"},
                      {"speech_transcribe", "ai_data_consent_scope_revoked"},
                      {"speech_tidy", "ai_data_consent_scope_revoked"}}));
    EXPECT_EQ(read_consent_record(core, "u1").speech_tidy, false);
}

// A "no" is sent although nothing was granted before: this call does not compare with the record.
TEST_F(TidyConsentTest, RecordTidyConsentSendsEvenWithoutEarlierAnswer) {
    sign_in("u1");
    ASSERT_TRUE(record_tidy_consent(core, false).ok());
    EXPECT_EQ(events(), (Events{{"speech_tidy", "ai_data_consent_scope_revoked"}}));
    EXPECT_EQ(read_consent_record(core, "u1").speech_tidy, false);
}

TEST_F(TidyConsentTest, FailedEventStopsTheSync) {
    sign_in("u1");
    transport->set_fallback([](const HttpRequest&) { return ScriptedAnswer::offline(); });
    EXPECT_EQ(sync_consent(core).error(), errors::offline());
    // One request proves that the second scope was not tried. The unanswered record below lets a
    // later sync send the same event again.
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(read_consent_record(core, "u1").keyboard_assist, std::nullopt);
}

}  // namespace
}  // namespace tavik::core
