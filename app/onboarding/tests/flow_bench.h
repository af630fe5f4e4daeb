// What every onboarding test starts from: a manual main executor and the owners' fakes of the
// app model, the account model and the meter, with an in-memory standard domain.
#pragma once

#include "app/onboarding/onboarding_flow.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_recorder.h"
#include "os/dispatch/manual_executor.h"

#include <memory>

namespace tavik::app {

struct FlowBench {
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor scoped{executor};
    FakeAppModel model;
    FakeAccountModel account;
    std::shared_ptr<FakeRecorder> meter = std::make_shared<FakeRecorder>();
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    std::shared_ptr<OnboardingFlow> flow;
    int finishes = 0;

    FlowBench() { model.setAccount(account); }
};

}  // namespace tavik::app
