// The main window end to end, offscreen, over real files in a temporary container: sign in, the
// home page with the newest 12 of 13 entries and "全部历史" (read on the history queue, never here),
// a term added on the vocabulary page, the account page's sign-out, and the sign-in page's status;
// and the first frame after a switch showing the whole page, as it is once settled.
#include "app/kit/buttons.h"
#include "app/pages/account/account_page.h"
#include "app/kit/motion.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_row.h"
#include "app/pages/history/history_usage_store.h"
#include "app/pages/home/home_page.h"
#include "app/pages/vocabulary/vocabulary_page.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_url_opener.h"
#include "app/testing/held_queue.h"
#include "app/testing/paper_feed_services.h"
#include "app/window/main_view.h"
#include "app/window/sign_in_page.h"
#include "os/dispatch/manual_executor.h"
#include "platform/account/local_account.h"
#include "platform/history/input_history.h"
#include "platform/terms/personal_terms.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace tavik::app {
namespace {

using platform::InputHistory;

// The home page over the test's executor, with the paper feed; `refreshed` runs on each refresh.
auto homePage(os::dispatch::ManualExecutor& main, std::shared_ptr<os::defaults::MemoryDefaults> defaults,
              std::function<void()> refreshed = [] {}) {
    return [&main, defaults, refreshed](const PageContext& c) -> QWidget* {
        HomePage::Options options;
        options.refresh = [refreshed](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) {
            refreshed();
        };
        options.flushSoon = [] {};
        options.main = &main;
        options.clock = &main;
        options.feed = paperFeedServices();
        return new HomePage(c.model, c.usage, defaults, c.open, std::move(options));
    };
}

TEST(MainWindowFlow, SignInHomeVocabularyAccountSignOut) {
    testing::TempContainer temp;
    os::dispatch::ManualExecutor main(os::dispatch::system_clock().wall_ms());
    os::dispatch::ScopedMainExecutor scoped(main);
    ASSERT_TRUE(platform::LocalAccount::setCurrentPartition(platform::LocalAccount::partition("u1")));
    for (int i = 0; i < 13; ++i) {
        auto stored = InputHistory::record(InputHistory::Kind::voice, "", "第 " + std::to_string(i) + " 句", std::nullopt,
                                           main.wall_ms() - (13 - i) * 60'000);
        ASSERT_TRUE(stored.ok());
    }

    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    app.setAccount(account);
    app.setHistorySaves(saves);
    auto queue = std::make_shared<HeldQueue>();
    HistoryUsageStore usage(account, &app.voice(), queue);
    AppEvents events;
    FakeUrlOpener opener;
    auto defaults = std::make_shared<os::defaults::MemoryDefaults>();
    int refreshes = 0;
    PageTable pages;
    pages.add(MainPage::home, homePage(main, defaults, [&] { ++refreshes; }));
    pages.add(MainPage::vocabulary, vocabularyPageBuilder());
    pages.add(MainPage::account, accountPageBuilder(opener));
    MainView view({app, app.mainWindow().page(), pages, usage, events, opener, defaults});
    view.resize(1080, 720);
    view.show();
    ASSERT_NE(view.signInPage(), nullptr);

    // Signing in reads the partition on the queue; until it lands the home page shows its note.
    account.setSignedIn("u1");
    app.mainWindow().page().set(MainPage::home);
    auto* home = qobject_cast<HomePage*>(view.pageArea()->page());
    ASSERT_NE(home, nullptr);
    main.run_pending();
    EXPECT_FALSE(home->showsFeed());
    queue->runAll();
    main.run_pending();
    ASSERT_TRUE(home->showsFeed());
    EXPECT_EQ(home->model().entries().size(), 12u);
    EXPECT_EQ(home->model().entries().front().result, "第 12 句");  // newest first
    EXPECT_TRUE(home->allHistoryButton()->isVisible());
    EXPECT_GE(refreshes, 1);

    // A fresh home page over the loaded store: the entries at once, no read in between.
    app.mainWindow().page().set(MainPage::insights);
    app.mainWindow().page().set(MainPage::home);
    home = qobject_cast<HomePage*>(view.pageArea()->page());
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->showsFeed());
    EXPECT_EQ(home->model().entries().size(), 12u);

    app.mainWindow().page().set(MainPage::vocabulary);
    auto* vocabulary = qobject_cast<VocabularyPage*>(view.pageArea()->page());
    ASSERT_NE(vocabulary, nullptr);
    vocabulary->model().setDraft("Tavik");
    vocabulary->addButton()->click();
    EXPECT_EQ(vocabulary->list()->rowCount(), 1);
    const auto terms = platform::PersonalTerms::load();
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].text, "Tavik");

    app.mainWindow().page().set(MainPage::account);
    QPushButton* signOut = nullptr;
    for (auto* b : view.pageArea()->page()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("退出登录…")) signOut = b;
    ASSERT_NE(signOut, nullptr);
    signOut->click();
    EXPECT_EQ(account.calls().back(), "confirmSignOut");
    // The confirmation's erasing answer, as the account model's sheet gives it.
    account.signOut(true);
    main.run_pending();
    ASSERT_NE(view.signInPage(), nullptr);
    EXPECT_EQ(view.layoutView(), nullptr);
    EXPECT_EQ(view.signInPage()->choices()->statusLabel()->text(), QStringLiteral("已退出，这台电脑上的记录已删除。"));
    EXPECT_EQ(*usage.snapshot(), nullptr);
}

TEST(MainWindowFlow, TheFirstFrameAfterASwitchShowsTheWholePage) {
    testing::TempContainer temp;
    os::dispatch::ManualExecutor main(os::dispatch::system_clock().wall_ms());
    os::dispatch::ScopedMainExecutor scoped(main);
    const bool motion = kit::reduceMotion();
    kit::setReduceMotion(true);  // no fade: both frames are the settled page
    FakeAccountModel account;
    account.setSignedIn("u1");
    FakeHistorySaveModel saves;
    FakeAppModel app;
    app.setAccount(account);
    app.setHistorySaves(saves);
    FakeHistoryUsageStore usage;
    HistoryUsageStoreInterface::Snapshot snapshot;
    snapshot.userId = "u1";
    // Five days of forty: a day longer than one run of rows, lazily built below the view.
    for (int i = 0; i < 200; ++i) {
        InputHistory::Entry e;
        e.id = "e" + std::to_string(i);
        e.kind = InputHistory::Kind::voice;
        e.result = "第 " + std::to_string(i) + " 句：明天下午三点的会改到四点。";
        e.createdAt = main.wall_ms() - std::int64_t(i / 40) * 24 * 3600 * 1000 - (i % 40) * 60'000;
        snapshot.history.push_back(std::move(e));
    }
    usage.setSnapshot(std::move(snapshot));
    AppEvents events;
    FakeUrlOpener opener;
    auto defaults = std::make_shared<os::defaults::MemoryDefaults>();
    PageTable pages;
    pages.add(MainPage::home, homePage(main, defaults));
    pages.add(MainPage::history, historyPageBuilder());

    os::observe::Published<MainPage> page(MainPage::vocabulary);
    MainView view({app, page, pages, usage, events, opener, defaults});
    auto settle = [&] {
        for (int turn = 0; turn < 10; ++turn) {
            main.run_pending();
            QApplication::processEvents();
        }
    };
    // Counts the window's paints: the first after a switch is the switch's first frame.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    view.installEventFilter(&counter);
    view.resize(1080, 720);
    view.show();
    settle();
    for (MainPage shown : {MainPage::history, MainPage::home}) {
        for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
            SCOPED_TRACE(std::string(shown.rawValue()) + (appearance == kit::MacAppearance::dark ? " dark" : " light"));
            kit::MacAppearance::apply(appearance);
            page.set(MainPage::vocabulary);
            settle();
            const int paints = counter.paints;
            page.set(shown);
            for (int turn = 0; turn < 3 && counter.paints == paints; ++turn) {
                main.run_pending();
                QApplication::processEvents();
            }
            const QImage first = testing::qt::capture(view, appearance);
            const auto firstRows = view.pageArea()->page()->findChildren<HistoryRow*>().size();
            settle();
            // Rows below the view may come later; what the first frame shows is the whole page.
            EXPECT_LT(firstRows, 200u);
            EXPECT_TRUE(first == testing::qt::capture(view, appearance));
        }
    }
    kit::MacAppearance::apply(kit::MacAppearance::light);
    kit::setReduceMotion(motion);
}

}  // namespace
}  // namespace tavik::app
