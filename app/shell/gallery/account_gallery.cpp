// Writes PNGs of the account views, light and dark, for looking at: the sign-out, AI-processing
// and invite-code alerts, the sign-in page's header and the Google waiting window. Fails when any
// text is cut short.
//
//   tavik_account_gallery <output directory>
#include "app/shell/account_model.h"
#include "app/shell/google_wait_window.h"
#include "app/shell/prompt_dialog.h"
#include "app/shell/web_login_frame.h"
#include "app/testing/fake_url_opener.h"
#include "testing/qt/qt_fixture.h"

#include <cstdio>
#include <filesystem>

namespace qt = tavik::testing::qt;
using namespace tavik::app;

namespace {

// Sizes the widget to its layout, captures it in both appearances, then looks for cut text and
// names each hit on stderr. A view passes only with two images and no hit, so a capture that
// returns fewer paths fails the run too.
bool save(QWidget& w, const std::filesystem::path& dir, const std::string& stem) {
    w.adjustSize();
    const auto paths = qt::captureLightAndDark(w, dir, stem);
    const auto clipped = qt::clippedTexts(w);
    for (const auto& c : clipped) std::fprintf(stderr, "%s: clipped %s\n", stem.c_str(), c.toStdString().c_str());
    return paths.size() == 2 && clipped.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavik_account_gallery <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    qt::application();
    bool ok = true;
    {  // the views go before the application
    // Declared ahead of the dialogs that are given it, so it is destroyed after them.
    FakeUrlOpener opener;

    PromptDialog a(AccountModel::signOutPrompt(), opener);
    // &= does not short-circuit: after one failed view the rest are still captured and reported,
    // and the failure stays in ok.
    ok &= save(a, dir, "alert-sign-out");
    PromptDialog b(AccountModel::aiProcessingPrompt(
                       AccountModel::recipientsLine({{"甲", tavik::bind::AiRegion::unitedStates},
                                                     {"乙", tavik::bind::AiRegion::singapore},
                                                     {"丙", tavik::bind::AiRegion::chinaMainland}},
                                                    "zh_CN"),
                       "https://tavik.test/privacy"),
                   opener);
    ok &= save(b, dir, "alert-ai-processing");
    PromptDialog c(AccountModel::inviteCodePrompt("someone@example.com"), opener);
    ok &= save(c, dir, "alert-invite-code");

    WebLoginFrame header(nullptr, [] {});
    header.setMinimumSize(480, WebLoginFrame::headerHeight + 1);
    header.resize(480, WebLoginFrame::headerHeight + 1);
    // save() calls adjustSize(), which would otherwise go by the size hint; an equal minimum and
    // maximum hold the header at 480 wide.
    header.setFixedSize(480, WebLoginFrame::headerHeight + 1);
    ok &= save(header, dir, "sign-in-sheet-header");

    GoogleWaitWindow wait([] {});
    ok &= save(wait, dir, "google-wait");
    }

    qt::releaseApplication();
    // 1 means that some view failed; 2 is kept for wrong arguments.
    return ok ? 0 : 1;
}
