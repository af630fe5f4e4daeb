// A private, unlocked gnome-keyring for one test: started by the fixture (by process id) inside
// the D-Bus session the test runs in, with its keyrings in the test's temporary data home, and
// stopped by the same process id afterwards.
#pragma once

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/types.h>

namespace tavik::os::keychain::testing {

class SecretServiceTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t daemon_ = -1;
};

}  // namespace tavik::os::keychain::testing
