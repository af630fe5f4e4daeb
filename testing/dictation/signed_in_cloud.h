// The real core over the loopback fake cloud, with one user signed in: the service's address and
// key in the environment, an in-memory keychain holding the user's session, in-memory settings
// with AI processing on, the user's files current, and usage uploads that never answer (so that
// no cloud work outlives a test's main executor). Everything is put back when it ends.
#pragma once

#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

namespace tavik::testing {

class SignedInCloud {
public:
    static constexpr const char* kUser = "user-1";

    // Both outlive this object.
    SignedInCloud(TempContainer& temp, FakeCloud& cloud);
    ~SignedInCloud();
    SignedInCloud(const SignedInCloud&) = delete;
    SignedInCloud& operator=(const SignedInCloud&) = delete;
};

}  // namespace tavik::testing
