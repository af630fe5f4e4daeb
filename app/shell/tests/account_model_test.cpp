// The account model against the loopback fake cloud: the real Cloud, libcurl and core, a memory
// keychain and a temporary container; the prompt, the browser, the sign-in page and the waiting
// window are fakes. Waits are for events under deadlines.
#include "app/shell/account_model.h"
#include "app/testing/fake_prompt_presenter.h"
#include "app/testing/fake_url_opener.h"
#include "app/testing/fake_auth_wait.h"
#include "app/testing/fake_web_login_view.h"
#include "cloud/service/cloud.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "os/keychain/keychain.h"
#include "os/notices/notices.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"
#include "platform/trace/trace_log.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using platform::TavikSettings;
using tavik::testing::FakeCloud;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "user-0001-aaaa";
// The client id set in the fixture turned around: "123-abc.apps.example.test" without its ending
// leaves "123-abc", and the ending's parts reversed go in front of it.
constexpr const char* kGoogleScheme = "test.example.apps.123-abc";

// Works on URLs and form bodies alike, since it just looks for the name followed by "=". That sign
// keeps "code_challenge" from matching "code_challenge_method=". A missing name gives an empty
// string. For the last parameter find returns npos, and the huge count makes substr take the rest:
// "state" in "?code=c1&state=s" gives "s".
std::string queryValue(const std::string& url, const std::string& name) {
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// A token endpoint's answer for `userId`: an unsigned JWT carrying the claims the core reads.
std::string tokenReply(const std::string& userId) {
    // Header and claims are encoded as a real token's would be, while the third part is just the
    // literal "sig", so these tests work only as long as nobody verifies the signature.
    auto b64 = [](const std::string& s) { return pkce::base64Url(std::vector<std::uint8_t>(s.begin(), s.end())); };
    const std::string jwt = b64(R"({"alg":"none"})") + "." +
                            b64(R"({"sub":")" + userId + R"(","session_id":"sess-1","role":"authenticated","email":"a@b.test"})") +
                            ".sig";
    return R"({"access_token":")" + jwt + R"(","refresh_token":"r-1","expires_in":3600})";
}

// Gives each test its own environment, memory stores and fakes, with a main executor that the test
// drives by hand: posted work runs only inside run_pending, settle or similar calls. Member order
// matters. `main` comes before `scoped`, which is built from it, and the model comes last because
// it is built on the members above it.
class AccountModelTest : public tavik::testing::TempContainerTest {
protected:
    AccountModelTest() : scoped(main) {
        // The variables are set before the shared Cloud is reset at the end of this constructor.
        // Tests that change a variable later repeat that order, then make a new model.
        temp_.set_env("TAVIK_API_BASE_GLOBAL", fake.baseUrl());
        temp_.set_env("TAVIK_ANON_KEY", "anon-key");
        temp_.set_env("TAVIK_CLIENT_ID", "cid");
        temp_.set_env("TAVIK_REDIRECT_HOST", "login.tavik.test");
        temp_.set_env("TAVIK_GOOGLE_CLIENT_ID", "123-abc.apps.example.test");
        temp_.set_env("TAVIK_GOOGLE_CLIENT_ID_ENDING", ".apps.example.test");
        temp_.set_env("TAVIK_GOOGLE_AUTHORIZE_ENDPOINT", "https://accounts.google.test/o/oauth2/auth");
        temp_.set_env("TAVIK_GOOGLE_TOKEN_ENDPOINT", fake.baseUrl() + "/google/token");
        temp_.set_env("TAVIK_BUNDLE_ID", "app.tavik.keyboard.mac");
        TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
        platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
        os::notices::set_group_center_for_testing(notices);
        platform::TraceLog::resetProcessForTesting();
        cloud::Cloud::shared().resetForTesting();
    }
    ~AccountModelTest() override {
        // Work still under way could reach the fakes after they are gone, so the model has to
        // settle first. It is then destroyed before the shared stores it works with are taken
        // away.
        if (model) { EXPECT_TRUE(settle([&] { return model->settled(); })); }
        model.reset();
        cloud::Cloud::shared().resetForTesting();
        os::notices::set_group_center_for_testing(nullptr);
        platform::AccountKeychain::setKeychainForTesting(nullptr);
        TavikSettings::setStoreForTesting(std::nullopt);
    }

    // Puts a session straight into the keychain without a sign-in. Called before make(), it gives
    // a model that starts signed in; with a live model the tests follow it with refresh() or a
    // posted notice. The ASSERT ends only this helper, not the calling test.
    void seedSession(const std::string& userId) {
        platform::AccountKeychain::Stored session{"refresh-1", "access-1", 4'000'000'000'000, userId, "session-1",
                                                  "u@example.test", std::nullopt};
        ASSERT_TRUE(platform::AccountKeychain::save(session));
    }
    AccountModel& make(AccountModel::RandomSource random = {}) {
        // An earlier model must finish its work before it is replaced. The reference returned by a
        // previous make() is dangling afterwards, so tests that call this in a loop fetch it anew
        // each time.
        if (model) { EXPECT_TRUE(settle([&] { return model->settled(); })); }
        model = std::make_unique<AccountModel>(AccountModel::Ports{cloud::Cloud::shared(), prompts, urls, web, browser,
                                                                   events, main, std::move(random),
                                                                   "https://tavik.test/privacy"});
        return *model;
    }
    // Runs main-executor work until the condition holds. The 30 seconds are a deadline for
    // failure, not a delay, so a passing test goes on as soon as its event arrives.
    bool settle(const std::function<bool()>& done) { return main.run_until(done, 30s); }
    // True at once when nothing is running, so it proves an ending only after a sign-in or
    // sign-out has been started.
    bool idle() { return settle([&] { return !*model->busy(); }); }
    Strings trace() {
        // Trace lines are written asynchronously; without this wait a line just noted could be
        // missing from the read.
        platform::TraceLog::waitUntilWritten();
        Strings out;
        for (const auto& line : platform::TraceLog::lines(platform::TraceLog::process())) {
            // Cuts off whatever precedes "Mac ", so tests compare the message without its prefix.
            // Lines without that marker are dropped.
            const auto at = line.find("Mac ");
            if (at != std::string::npos) out.push_back(line.substr(at));
        }
        return out;
    }
    bool traced(const std::string& text) {
        auto lines = trace();
        // Compares the whole message, so a test must spell it in full, including a shortened user
        // id at its end.
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::size_t requestsTo(const std::string& path) {
        auto all = fake.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
    }

    FakeCloud fake;
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    std::shared_ptr<os::notices::MemoryNoticeCenter> notices = std::make_shared<os::notices::MemoryNoticeCenter>();
    FakePromptPresenter presenter;
    os::frontmost::FakeFrontmost frontmost;
    SystemPrompt prompts{presenter, frontmost};
    FakeUrlOpener urls;
    FakeWebLoginView webView;
    WebLoginSession web{webView, WebLoginHosts{"login.tavik.test", "/oauth/keyboard/callback", "accounts.google.test",
                                               {"tavik.test"}, ""}};
    FakeAuthWait wait;
    BrowserAuthSession browser{urls, wait};
    AppEvents events;
    std::unique_ptr<AccountModel> model;
};

// Follows one web sign-in from the click to the stored account: the page opens with a PKCE
// challenge, the callback comes back with the same state, and the code is exchanged for the
// scripted token. The signed-in user then gets a partition of their own in place of "guest".
TEST_F(AccountModelTest, WebSignInPublishesTheAccountAndItsPartition) {
    auto& m = make();
    EXPECT_EQ(platform::LocalAccount::partition(), "guest");
    fake.script("/auth/v1/oauth/token", FakeCloud::Reply{.body = tokenReply(kUser)});
    m.signInWithWeb();
    m.signInWithWeb();  // a second click while busy starts nothing
    ASSERT_TRUE(settle([&] { return !webView.opened.empty(); }));
    ASSERT_EQ(webView.opened.size(), 1u);
    const std::string authorize = webView.opened[0];
    EXPECT_EQ(queryValue(authorize, "code_challenge_method"), "S256");
    const std::string state = queryValue(authorize, "state");
    EXPECT_EQ(state.size(), 22u);
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url: 256 bits at 6 per
    // character need 43 characters.
    EXPECT_EQ(queryValue(authorize, "code_challenge").size(), 43u);

    // False means the page must not load this address: the callback is taken out of the navigation
    // and handled in the app.
    EXPECT_FALSE(webView.go("https://login.tavik.test/oauth/keyboard/callback?code=c1&state=" + state));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(m.account()->has_value());
    EXPECT_EQ((*m.account())->userId, kUser);
    EXPECT_EQ(*m.status(), std::nullopt);
    EXPECT_EQ(platform::LocalAccount::partition(), platform::LocalAccount::partition(kUser));
    EXPECT_TRUE(platform::LocalAccount::isValidPartition(platform::LocalAccount::partition()));
    EXPECT_NE(platform::LocalAccount::partition(), "guest");
    // The trace carries only the first eight characters of the user id: "user-0001-aaaa" appears
    // as "user-000".
    EXPECT_TRUE(traced("Mac 已登录（内嵌登录页）user-000"));
    // The callback went to the core, never to a server; the token form carried the verifier.
    EXPECT_EQ(requestsTo("/oauth/keyboard/callback"), 0u);
    auto token = fake.requests();
    auto it = std::find_if(token.begin(), token.end(), [](const auto& r) { return r.path == "/auth/v1/oauth/token"; });
    // An ASSERT because the next lines dereference the iterator.
    ASSERT_NE(it, token.end());
    EXPECT_NE(it->body.find("code=c1"), std::string::npos);
    EXPECT_EQ(queryValue(it->body, "code_verifier").size(), 43u);
}

// Runs three sign-ins on one model, each ending differently. Waiting for idle between them
// matters, because a sign-in started while busy does nothing.
TEST_F(AccountModelTest, WebSignInEndings) {
    auto& m = make();
    // Closed page: nothing shown.
    m.signInWithWeb();
    ASSERT_TRUE(settle([&] { return webView.isOpen(); }));
    webView.userCancels();
    ASSERT_TRUE(idle());
    // Closing the page is the user's own choice, so it leaves a trace line but no message in the
    // status.
    EXPECT_EQ(*m.status(), std::nullopt);
    EXPECT_TRUE(traced("Mac 用户关掉了登录页"));

    // A refused code exchange.
    fake.script("/auth/v1/oauth/token", FakeCloud::Reply{.status = 400, .body = "{}"});
    m.signInWithWeb();
    ASSERT_TRUE(settle([&] { return webView.isOpen(); }));
    // The page list grows with each sign-in, so the state must come from the newest address; an
    // older one belongs to a finished attempt.
    webView.go("https://login.tavik.test/oauth/keyboard/callback?code=c&state=" + queryValue(webView.opened.back(), "state"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(*m.status(), "登录没有完成，请重试；一直不行请联系 Tavik");
    EXPECT_FALSE(m.account()->has_value());

    // The page asks for Google: the sheet closes and the Google sign-in starts, busy again.
    m.signInWithWeb();
    ASSERT_TRUE(settle([&] { return webView.isOpen(); }));
    webView.go("https://accounts.google.test/signin");
    ASSERT_TRUE(settle([&] { return wait.shown; }));
    // The model stays busy across the handover from the page to the Google sign-in. The status is
    // empty again here, although the refused exchange before it had left a message.
    EXPECT_TRUE(*m.busy());
    EXPECT_EQ(*m.status(), std::nullopt);
    wait.userCancels();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(traced("Mac 内嵌登录页点了 Google，改走原生 Google 登录"));
    EXPECT_TRUE(traced("Mac 用户取消了 Google 登录"));
}

// A new Google user is first refused for lack of an invite code, is asked for one, and gets in on
// the second try. The two replies scripted for native_auth are used in that order, one per
// request.
TEST_F(AccountModelTest, GoogleSignInThroughTheInviteLoop) {
    auto& m = make();
    fake.script("/google/token", FakeCloud::Reply{.body = R"({"id_token":"google-id-token"})"});
    fake.script("/functions/v1/native_auth",
                FakeCloud::Reply{.status = 403, .body = R"({"code":"registration_required","email":"","invite_required":true})"});
    fake.script("/functions/v1/native_auth", FakeCloud::Reply{.body = tokenReply(kUser)});
    m.signInWithGoogle();
    m.signInWithGoogle();  // two quick clicks: one session
    ASSERT_TRUE(settle([&] { return wait.shown; }));
    ASSERT_EQ(urls.opened().size(), 1u);
    const std::string authorize = urls.opened()[0];
    EXPECT_EQ(authorize.rfind("https://accounts.google.test/o/oauth2/auth?", 0), 0u);
    // The address carries the SHA-256 of the nonce in hex: 32 bytes at two digits each make 64
    // characters.
    EXPECT_EQ(queryValue(authorize, "nonce").size(), 64u);

    // Only our scheme counts.
    EXPECT_FALSE(m.deliverCallback("other.scheme:/oauth2redirect?code=g&state=" + queryValue(authorize, "state")));
    EXPECT_TRUE(m.deliverCallback(std::string(kGoogleScheme) + ":/oauth2redirect?code=g1&state=" +
                                  queryValue(authorize, "state")));
    ASSERT_TRUE(settle([&] { return presenter.waiting(); }));
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].message, "填写邀请码");
    EXPECT_EQ(presenter.shown()[0].informative, "注册 Tavik 账号需要邀请码。");
    EXPECT_EQ(presenter.shown()[0].accessory, Prompt::Accessory::textField);
    // The spaces and the newline around the code are deliberate: the request checked below must
    // carry exactly "INV-1".
    presenter.answer(0, false, "  INV-1 \n");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(m.account()->has_value());
    EXPECT_EQ((*m.account())->userId, kUser);
    EXPECT_TRUE(traced("Mac 新账号需要邀请码"));
    EXPECT_TRUE(traced("Mac 已登录（Google）user-000"));

    auto sent = fake.requests();
    Strings bodies;
    for (const auto& r : sent)
        if (r.path == "/functions/v1/native_auth") bodies.push_back(r.body);
    // Checked with ASSERT because both bodies are indexed next. The first was sent before the
    // prompt and has no invite code, the second after it.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0].find(R"("id_token":"google-id-token")"), std::string::npos);
    EXPECT_EQ(bodies[0].find("invite_code"), std::string::npos);
    EXPECT_NE(bodies[1].find(R"("invite_code":"INV-1")"), std::string::npos);
    // The raw nonce goes to the service; its hash went to Google.
    const auto nonce = bodies[0].substr(bodies[0].find(R"("nonce":")") + 9, 43);
    EXPECT_EQ(pkce::sha256Hex(nonce), queryValue(authorize, "nonce"));
    // The callback's query never reaches the trace.
    for (const auto& line : trace()) EXPECT_EQ(line.find("g1"), std::string::npos) << line;
}

// Two rounds on one model, each refused for a missing invite code and then answered badly. Spaces
// alone count as no code at all, while "BAD" is sent and refused by the service.
TEST_F(AccountModelTest, InviteCodeOfSpacesOrAWrongOne) {
    auto& m = make();
    for (const char* code : {"   ", "BAD"}) {
        SCOPED_TRACE(code);
        fake.script("/google/token", FakeCloud::Reply{.body = R"({"id_token":"t"})"});
        fake.script("/functions/v1/native_auth",
                    FakeCloud::Reply{.status = 403, .body = R"({"code":"registration_required","email":"a@b.test","invite_required":true})"});
        // Only "BAD" needs a second reply. The blank code is expected to end at the prompt, so
        // nothing is scripted for a retry.
        if (std::string(code) == "BAD")
            fake.script("/functions/v1/native_auth", FakeCloud::Reply{.status = 403, .body = R"({"code":"invite_invalid"})"});
        m.signInWithGoogle();
        ASSERT_TRUE(settle([&] { return wait.shown; }));
        m.deliverCallback(std::string(kGoogleScheme) + ":/oauth2redirect?code=g&state=" +
                          queryValue(urls.opened().back(), "state"));
        ASSERT_TRUE(settle([&] { return presenter.waiting(); }));
        // With an email in the refusal the text names it; the test above sends an empty one and
        // gets the sentence without it.
        EXPECT_EQ(presenter.shown().back().informative, "用 a@b.test 注册 Tavik 账号需要邀请码。");
        presenter.answer(0, false, code);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(m.account()->has_value());
    }
    EXPECT_TRUE(traced("Mac 用户没填邀请码"));
    // Read after the loop, so this is the message of the last round, the refused "BAD".
    EXPECT_EQ(*m.status(), "邀请码不对或已用完");
}

// Covers two failures that must come before anything opens: an authorize endpoint that is no URL,
// and a random source that yields nothing. Each leaves a message and a model that isn't busy.
TEST_F(AccountModelTest, BrokenGoogleConfigurationOrRandomSourceEndsBeforeAnySession) {
    {
        temp_.set_env("TAVIK_GOOGLE_AUTHORIZE_ENDPOINT", "not a url");
        // The shared Cloud is reset after the variable changes and before the new model is made,
        // so the broken endpoint takes effect.
        cloud::Cloud::shared().resetForTesting();
        auto& m = make();
        m.signInWithGoogle();
        ASSERT_TRUE(idle());
        EXPECT_EQ(*m.status(), "登录没有完成，请重试；一直不行请联系 Tavik");
        EXPECT_TRUE(urls.opened().empty());
    }
    auto& m = make([](std::size_t) { return std::nullopt; });
    m.signInWithWeb();
    // No executor work runs between the click and this check, so the failure has to end the
    // sign-in within the call itself.
    EXPECT_FALSE(*m.busy());
    EXPECT_EQ(*m.status(), "登录没有完成，请稍后重试");
    m.signInWithGoogle();
    EXPECT_FALSE(*m.busy());
    EXPECT_TRUE(webView.opened.empty());
    EXPECT_TRUE(urls.opened().empty());
}

// The age page's address comes from configuration; the browser is handed https only.
TEST_F(AccountModelTest, AgeConfirmationOpensOnlyAnHttpsAddress) {
    // The http origin must open nothing, the https one exactly its "/account" page.
    for (const std::string origin : {"http://web.tavik.test", "https://web.tavik.test"}) {
        SCOPED_TRACE(origin);
        temp_.set_env("TAVIK_WEB_ORIGIN", origin);
        cloud::Cloud::shared().resetForTesting();
        // The opener's list spans both rounds, so its length now marks where this round's
        // addresses begin.
        const std::size_t before = urls.opened().size();
        auto& m = make();
        m.openAgeConfirmation();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(settle([&] { return model->settled(); }));
        const Strings opened(urls.opened().begin() + std::ptrdiff_t(before), urls.opened().end());
        EXPECT_EQ(opened, origin.starts_with("https") ? Strings{origin + "/account"} : Strings{});
    }
}

// Signs out twice, once keeping and once erasing the local records. Either way the account, the
// stored session and the user's partition are gone from use; only the marker file and the wording
// differ.
TEST_F(AccountModelTest, SignOutKeepsOrErasesTheRecords) {
    for (bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        seedSession(kUser);
        auto& m = make();
        const std::string partition = platform::LocalAccount::partition(kUser);
        ASSERT_EQ(platform::LocalAccount::partition(), partition);
        const auto dir = platform::LocalAccount::partitionDirectory(partition, true);
        ASSERT_TRUE(dir);
        // The marker plays the part of the user's records: it must survive a plain sign-out and
        // vanish with the erasing one.
        std::ofstream(*dir / "marker") << "x";

        m.confirmSignOut();
        // The prompt is posted to the main executor, so it appears only once pending work has run.
        main.run_pending();
        ASSERT_TRUE(presenter.waiting());
        EXPECT_EQ(presenter.shown().back().accessoryText, "同时删除这台电脑上的记录");
        // Button 0 confirms, and the second argument is the state of the check box that asks for
        // the erasure.
        presenter.answer(0, erase);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(m.account()->has_value());
        EXPECT_EQ(platform::LocalAccount::partition(), "guest");
        EXPECT_EQ(std::filesystem::exists(*dir / "marker"), !erase);
        EXPECT_EQ(*m.status(), erase ? "已退出，这台电脑上的记录已删除。"
                                     : "已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
        EXPECT_TRUE(traced(erase ? "Mac 已退出登录，本机记录已删除" : "Mac 已退出登录，本机记录保留"));
        EXPECT_FALSE(platform::AccountKeychain::load().has_value());
    }
}

// Neither a cancelled nor a failed sign-out may change who is signed in. The failure is produced
// in the file system, with the account and its partition checked afterwards.
TEST_F(AccountModelTest, FailedSignOutKeepsTheAccount) {
    seedSession(kUser);
    auto& m = make();
    m.confirmSignOut();
    main.run_pending();
    presenter.answer(1);  // 取消
    main.run_pending();
    EXPECT_TRUE(m.account()->has_value());

    // The session files cannot be removed: a plain file where their directory belongs.
    const auto auth = temp_.container() / "auth";
    std::filesystem::remove_all(auth);
    std::ofstream(auth) << "not a directory";
    // Called directly, without the prompt, and with erasure requested, so the test covers the
    // failure alone.
    m.signOut(true);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(m.account()->has_value());
    EXPECT_EQ(*m.status(), "退出没有完成，请稍后重试");
    EXPECT_EQ(platform::LocalAccount::partition(), platform::LocalAccount::partition(kUser));
    auto lines = trace();
    // Only the start of the line is compared, which leaves the text after the colon free to vary.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Mac 退出登录没成："); }));
}

// The question is asked of one user, and the answer must not touch another's records. The first
// half switches users while the prompt is up; the second answers with the same user still signed
// in.
TEST_F(AccountModelTest, RemoveLocalDataOnlyForTheSameUser) {
    seedSession(kUser);
    auto& m = make();
    const auto dir = *platform::LocalAccount::partitionDirectory(platform::LocalAccount::partition(kUser), true);
    std::ofstream(dir / "marker") << "x";
    // Answered after another user signed in elsewhere: nothing is erased.
    m.removeLocalData();
    main.run_pending();
    seedSession("user-0002-bbbb");
    // Tells the model about the session stored behind its back; after the pending work its account
    // is the second user.
    notices->post(platform::AccountKeychain::changed);
    main.run_pending();
    EXPECT_EQ((*m.account())->userId, "user-0002-bbbb");
    presenter.answer(0);
    EXPECT_TRUE(std::filesystem::exists(dir / "marker"));
    EXPECT_EQ(platform::LocalAccount::partition(), platform::LocalAccount::partition("user-0002-bbbb"));

    // Without an argument partition() is the current one, by now the second user's.
    const auto second = *platform::LocalAccount::partitionDirectory(platform::LocalAccount::partition(), true);
    std::ofstream(second / "marker") << "x";
    m.removeLocalData();
    main.run_pending();
    presenter.answer(0);
    // No executor work runs after the answer, so the erasure happens within it. That also gives
    // the first half its weight: a wrong erasure there would already have shown.
    EXPECT_FALSE(std::filesystem::exists(second / "marker"));
    EXPECT_TRUE(m.account()->has_value());
    EXPECT_TRUE(traced("Mac 删除了本机记录"));
}

TEST_F(AccountModelTest, ConsentPromptStoresOnlyForTheUserWhoSawIt) {
    seedSession(kUser);
    auto& m = make();
    EXPECT_EQ(TavikSettings::aiPermission(kUser), TavikSettings::AiPermission::undecided);

    // `button` is the one pressed, none for a closed window. `switchUser` signs another user in
    // between showing and answering. `stored` is what the first user's setting must be afterwards.
    struct Row {
        const char* name;
        std::optional<std::size_t> button;
        bool switchUser;
        bool answer;
        TavikSettings::AiPermission stored;
    };
    // The granting row has to be last: settings last for the whole test, and the earlier rows
    // expect the permission to be undecided still.
    const std::vector<Row> rows = {
        {"not now", 1, false, false, TavikSettings::AiPermission::undecided},
        {"window closed", std::nullopt, false, false, TavikSettings::AiPermission::undecided},
        {"allowed after another user signed in", 0, true, false, TavikSettings::AiPermission::undecided},
        {"allowed", 0, false, true, TavikSettings::AiPermission::granted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Brings the first user back, since the row that switches users leaves the second one
        // signed in.
        seedSession(kUser);
        m.refresh();
        std::optional<bool> answer;
        m.askAiPermission(true, [&](bool ok) { answer = ok; });
        ASSERT_TRUE(settle([&] { return presenter.waiting(); }));
        const Prompt& shown = presenter.shown().back();
        EXPECT_EQ(shown.message, "允许 AI 处理？");
        EXPECT_EQ(shown.accessory, Prompt::Accessory::privacyLink);
        // The address given to the model in make() reaches the prompt unchanged.
        EXPECT_EQ(shown.linkAddress, "https://tavik.test/privacy");
        if (row.switchUser) {
            seedSession("user-0002-bbbb");
            m.refresh();
        }
        presenter.answer(row.button);
        // The callback must have run inside answer(); nothing drives the executor in between.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.answer);
        EXPECT_EQ(TavikSettings::aiPermission(kUser), row.stored);
        // The second user was never asked, so no row may store a decision for them.
        EXPECT_EQ(TavikSettings::aiPermission("user-0002-bbbb"), TavikSettings::AiPermission::undecided);
        EXPECT_EQ(*m.aiProcessing(), row.answer);
    }
    EXPECT_TRUE(traced("Mac AI 处理许可：允许"));
    EXPECT_TRUE(traced("Mac AI 处理许可：暂不"));
}

// Checks the wording for a global account, a second question while the first is still open, and a
// question with nobody signed in. The last two must answer false and show no further prompt.
TEST_F(AccountModelTest, ConsentTextWithAndWithoutRecipients) {
    seedSession(kUser);
    auto& m = make();
    // An international account's disclosure names no overseas recipients: two lines.
    m.askAiPermission(false, [](bool) {});
    ASSERT_TRUE(settle([&] { return presenter.waiting(); }));
    EXPECT_EQ(presenter.shown().back().informative,
              "语音和你选择发送的文字会交给第三方 AI 服务处理，用来识别、整理和生成文字。\n"
              "处理完不保存，也不用于训练模型。随时可以在「账号 › 隐私与同意」关掉「AI 处理」。");
    // Another prompt is up: the second ask answers false at once after its disclosure.
    std::optional<bool> second;
    m.askAiPermission(false, [&](bool ok) { second = ok; });
    ASSERT_TRUE(settle([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_TRUE(traced("Mac AI 处理许可：已有框在等答案"));
    // Closes the first prompt, which was still open; the signed-out check then can't get its false
    // merely from a prompt being up.
    presenter.answer(1);

    // Signed out: false without a prompt.
    const auto before = presenter.shown().size();
    platform::AccountKeychain::clear();
    m.refresh();
    // Starts as true, so the false expected below proves that the callback ran, and ran within the
    // call.
    bool answered = true;
    m.askAiPermission(true, [&](bool ok) { answered = ok; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(presenter.shown().size(), before);
}

// Follows what the service hears about consent: nothing while undecided, something after a grant,
// and more after AI processing or tidying is switched off.
TEST_F(AccountModelTest, SwitchingOffAndTidyAnswersReachTheService) {
    seedSession(kUser);
    // Counts requests other than the route check and the public settings, which may be sent
    // without any consent.
    auto consentCalls = [&] {
        auto all = fake.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) {
            return r.path != "/functions/v1/geo_check" && r.path != "/functions/v1/public_runtime_settings";
        });
    };
    // Undecided: neither the start nor an activation sends anything.
    auto& m = make();
    events.becameActive().emit();
    // Waiting for the route gives the start and the activation time to do their work, so the zero
    // below isn't just read too early.
    ASSERT_TRUE(settle([&] { return m.route()->has_value(); }));
    EXPECT_EQ(consentCalls(), 0);

    TavikSettings::setAiProcessing(true, kUser);
    events.becameActive().emit();
    // Counts are compared with the one before each step, not with a fixed number, so a step may
    // send more than one request.
    ASSERT_TRUE(settle([&] { return consentCalls() > 0; }));
    const auto afterGrant = consentCalls();
    m.setAiProcessing(false);
    EXPECT_EQ(TavikSettings::aiPermission(kUser), TavikSettings::AiPermission::off);
    EXPECT_FALSE(*m.aiProcessing());
    EXPECT_TRUE(traced("Mac AI 处理关闭"));
    ASSERT_TRUE(settle([&] { return consentCalls() > afterGrant; }));

    int changes = 0;
    // `sub` is kept in a variable to hold the connection while changes are counted.
    auto sub = m.changed().connect([&] { ++changes; });
    ASSERT_TRUE(TavikSettings::voiceTidy(kUser));
    m.answerTidyConsent(false, "someone-else");  // asked of another user: ignored
    EXPECT_TRUE(TavikSettings::voiceTidy(kUser));
    EXPECT_EQ(changes, 0);
    const auto afterOff = consentCalls();
    m.answerTidyConsent(false, kUser);
    EXPECT_FALSE(TavikSettings::voiceTidy(kUser));
    // Exactly one: the answer meant for someone else left the count at zero, and this one raised
    // it once.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(settle([&] { return consentCalls() > afterOff; }));
}

// Route checks are limited by the wall clock to one a minute, and a clock set back an hour must
// not trigger an extra one.
TEST_F(AccountModelTest, RouteDetectionAtMostOnceAMinute) {
    auto& m = make();
    auto detections = [&] { return requestsTo("/functions/v1/geo_check"); };
    m.refreshIfStale();
    ASSERT_TRUE(settle([&] { return m.route()->has_value(); }));
    EXPECT_EQ(*m.route(), bind::Route::global);
    m.refreshIfStale();
    // One millisecond short of a minute since the first check, so the next call must still be held
    // back.
    main.advance(59'999);
    m.refreshIfStale();
    main.set_wall_ms(main.wall_ms() - 3'600'000);  // clock set back
    m.refreshIfStale();
    main.run_pending();
    EXPECT_EQ(detections(), 1u);
    // Undoes the hour and adds one millisecond: 59'999 + 1 makes the full 60'000, and the check is
    // due again.
    main.set_wall_ms(main.wall_ms() + 3'600'000 + 1);
    m.refreshIfStale();
    ASSERT_TRUE(fake.waitForRequests(fake.requests().size(), 1s));
    ASSERT_TRUE(settle([&] { return detections() == 2u; }));
}

// The session changes outside the model, first stored and then cleared, and each time the notice
// alone has to bring the account and its partition into line.
TEST_F(AccountModelTest, SessionNoticeAlignsThePartition) {
    auto& m = make();
    seedSession(kUser);
    notices->post(platform::AccountKeychain::changed);
    main.run_pending();
    EXPECT_EQ(platform::LocalAccount::partition(), platform::LocalAccount::partition(kUser));
    platform::AccountKeychain::clear();
    notices->post(platform::AccountKeychain::changed);
    main.run_pending();
    EXPECT_FALSE(m.account()->has_value());
    EXPECT_EQ(platform::LocalAccount::partition(), "guest");
}

}  // namespace
}  // namespace tavik::app
