// The writing-style page over the real core and Cloud, the service being the loopback fake cloud:
// a load the service refuses ends the progress indicator in the problem card with its message.
#include "app/dictation/problem_message.h"
#include "app/kit/buttons.h"
#include "app/pages/style/style_page.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_prompt_presenter.h"
#include "cloud/service/cloud.h"
#include "os/dispatch/manual_executor.h"
#include "testing/dictation/signed_in_cloud.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QLabel>

#include <chrono>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;

class StylePageCloudTest : public testing::TempContainerTest {
protected:
    ~StylePageCloudTest() override {
        cloud::Cloud::shared().drainForTesting();
        main.run_pending();
    }
    os::dispatch::ManualExecutor main{0};
    os::dispatch::ScopedMainExecutor scoped{main};
    testing::FakeCloud fake;
    testing::SignedInCloud signedIn{temp_, fake};
    FakeAccountModel account;
    FakePromptPresenter prompts;
};

TEST_F(StylePageCloudTest, ARefusedLoadShowsItsProblemInPlaceOfTheProgress) {
    fake.script("/rest/v1/rpc/get_my_writing_style",
                {.status = 401, .body = R"({"code":"KEYBOARD_DEVICE_SIGNED_OUT","message":"signed out"})"});
    account.setSignedIn(std::string(testing::SignedInCloud::kUser));
    StylePage page(account, prompts, StylePageModel::cloudPort());
    page.resize(854, 676);
    page.show();
    EXPECT_TRUE(page.progress()->isVisible());
    ASSERT_TRUE(main.run_until([&] { return page.problemCard()->isVisible(); }, 30s));
    EXPECT_FALSE(page.progress()->isVisible());
    EXPECT_EQ(page.problemText()->text().toStdString(), problemMessage(bind::CloudProblem::deviceSignedOut));
    EXPECT_TRUE(page.retryButton()->isVisible());
}

}  // namespace
}  // namespace tavik::app
