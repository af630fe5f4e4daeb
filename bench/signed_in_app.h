// The app as the pages see it with "u1" signed in: fake account, history saves and app model, a
// fake history and usage store, and the manual executor installed as the main one.
#pragma once

#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "os/dispatch/manual_executor.h"

namespace tavik::bench {

struct SignedInApp {
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped{main};
    app::FakeAccountModel account;
    app::FakeHistorySaveModel saves;
    app::FakeAppModel model;
    app::FakeHistoryUsageStore store;

    SignedInApp() {
        account.setSignedIn("u1");
        model.setAccount(account);
        model.setHistorySaves(saves);
    }
};

}  // namespace tavik::bench
