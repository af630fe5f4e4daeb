// Writes PNGs of the main window for looking at: the sign-in page and the signed-in layout (with
// the notice popover open and a sidebar entry hovered), at 1080 × 720 and 900 × 600, and the empty
// notice popover and the appearance menu, light and dark. Fails when any text is cut short.
//
//   tavik_window_gallery <output directory>
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_url_opener.h"
#include "app/window/main_view.h"
#include "app/window/sidebar.h"
#include "app/window/sign_in_page.h"
#include "app/window/top_bar.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"

#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <cstdio>
#include <filesystem>

namespace qt = tavik::testing::qt;
using namespace tavik::app;
using tavik::app::kit::MacAppearance;

namespace {

bool report(QWidget& w, const std::string& stem) {
    const auto clipped = qt::clippedTexts(w);
    for (const auto& c : clipped) std::fprintf(stderr, "%s: clipped %s\n", stem.c_str(), c.toStdString().c_str());
    return clipped.empty();
}

// The layout with the popover drawn where it opens (it is a window of its own).
bool saveLayout(MainView& view, QSize size, const std::filesystem::path& dir, const std::string& stem) {
    bool ok = true;
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) {
        view.resize(size);
        QImage image = qt::capture(view, a);
        TopBar& bar = *view.topBar();
        bar.setShowingNotices(true);
        NoticePopover& popover = *bar.popover();
        popover.list()->lines()[0]->setHovered(false);
        const QImage list = qt::capture(popover, a);
        const QPoint at = view.mapFromGlobal(bar.noticesPosition(popover.size()));
        {
            QPainter p(&image);
            p.drawImage(at, list);
        }
        ok &= report(*popover.list(), stem + "-popover");
        bar.setShowingNotices(false);
        const std::string name = stem + (a == MacAppearance::light ? "-light.png" : "-dark.png");
        ok &= image.save(QString::fromStdString((dir / name).string()));
    }
    ok &= report(view, stem);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavik_window_gallery <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    qt::application();
    bool ok = true;
    {
        tavik::os::dispatch::ManualExecutor main;
        tavik::os::dispatch::ScopedMainExecutor scoped(main);
        FakeAppModel model;
        FakeAccountModel account;
        FakeHistorySaveModel saves;
        FakeHistoryUsageStore usage;
        AppEvents events;
        FakeUrlOpener opener;
        PageTable pages;
        auto defaults = std::make_shared<tavik::os::defaults::MemoryDefaults>();
        model.setAccount(account);
        model.setHistorySaves(saves);

        account.setStatus("已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
        for (QSize size : {QSize(1080, 720), QSize(900, 600)}) {
            SignInPage page(account, opener);
            page.resize(size);
            const std::string stem = "sign-in-" + std::to_string(size.width());
            ok &= qt::captureLightAndDark(page, dir, stem).size() == 2;
            ok &= report(page, stem);
        }

        account.setSignedIn("emile");
        account.setAccount(tavik::bind::AccountInfo{"emile", "s", "émile.durand@example.com"});
        model.setReady(false);
        model.setStatusLine("缺少辅助功能权限");
        model.mainWindow().page().set(MainPage::history);
        MainView view(MainView::Services{model, model.mainWindow().page(), pages, usage, events, opener, defaults});
        view.sidebar()->items()[1]->setHovered(true);
        for (QSize size : {QSize(1080, 720), QSize(900, 600)}) {
            ok &= saveLayout(view, size, dir, "main-" + std::to_string(size.width()));
        }
        // Nothing to report: the popover's empty state with its bell.
        model.setReady(true);
        model.announceChange();
        TopBar& bar = *view.topBar();
        bar.setShowingNotices(true);
        ok &= qt::captureLightAndDark(*bar.popover(), dir, "notices-empty").size() == 2;
        ok &= report(*bar.popover(), "notices-empty");
        bar.setShowingNotices(false);
        // The appearance menu: 深色 chosen, the other two rows with their icons.
        (void)defaults->set(MacAppearance::storageKey, std::string("dark"));
        Q_EMIT bar.appearanceMenu()->menu()->aboutToShow();
        ok &= qt::captureLightAndDark(*bar.appearanceMenu()->menu(), dir, "appearance-menu").size() == 2;
        (void)defaults->set(MacAppearance::storageKey, std::string("system"));
    }
    qt::releaseApplication();
    return ok ? 0 : 1;
}
