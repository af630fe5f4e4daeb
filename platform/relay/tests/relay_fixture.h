// A private container, a file keychain, a virtual clock for the mailbox and a trace file to read.
#pragma once

#include "os/dispatch/manual_executor.h"
#include "os/keychain/keychain.h"
#include "platform/account/account_keychain.h"
#include "platform/relay/group_mailbox.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::platform {

class RelayTest : public tavik::testing::TempContainerTest {
protected:
    static constexpr double start = 1'700'000'000;  // the clock's wall time in seconds

    void SetUp() override {
        AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::FileKeychain>());
        GroupMailbox::setClockForTesting(&clock_);
        TraceLog::resetProcessForTesting();
        TraceLog::setBundleIdentifier("app.tavik.keyboard");
    }
    void TearDown() override {
        TraceLog::waitUntilWritten();
        TraceLog::resetProcessForTesting();
        GroupMailbox::setClockForTesting(nullptr);
        AccountKeychain::setKeychainForTesting(nullptr);
    }
    void signIn(const std::string& user, const std::string& session) {
        ASSERT_TRUE(AccountKeychain::save({"r", "a", 1, user, session, "e", std::nullopt}));
    }
    void signOut() { ASSERT_TRUE(AccountKeychain::clear()); }
    // The lines this process traced, without their time stamps and tags.
    std::vector<std::string> traced() {
        TraceLog::waitUntilWritten();
        std::vector<std::string> out;
        const std::string tag = TraceLog::process() + " ";
        for (const auto& line : TraceLog::lines(TraceLog::process())) {
            auto at = line.find(tag);
            out.push_back(at == std::string::npos ? line : line.substr(at + tag.size()));
        }
        return out;
    }
    void setNow(double seconds) { clock_.set_wall_ms(static_cast<int64_t>(seconds * 1000)); }
    std::filesystem::path root() const { return temp_.container(); }

    os::dispatch::ManualExecutor clock_;
};

}  // namespace tavik::platform
