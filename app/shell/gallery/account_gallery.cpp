// Writes PNGs of the account views, light and dark, for looking at: the sign-out, AI-processing
// and invite-code alerts, the sign-in page's header and the Google waiting window. Fails when any
// text is cut short.
//
//   tavik_account_gallery <output directory>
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
    FakeUrlOpener opener;

    Prompt signOut;
    signOut.message = "退出登录？";
    signOut.informative = "这台 Mac 上的历史、用量和我的词会留着，下次登录同一账号原样回来。";
    signOut.accessory = Prompt::Accessory::checkBox;
    signOut.accessoryText = "同时删除这台 Mac 上的记录";
    signOut.buttons = {"退出登录", "取消"};
    signOut.escapeButton = 1;
    PromptDialog a(signOut, opener);
    ok &= save(a, dir, "alert-sign-out");

    Prompt consent;
    consent.message = "允许 AI 处理？";
    consent.informative = "语音和你选择发送的文字会交给第三方 AI 服务处理，用来识别、整理和生成文字。\n"
                          "其中部分内容会由 甲（美国）、乙（新加坡）和丙（中国大陆） 处理。\n"
                          "处理完不保存，也不用于训练模型。随时可以在「账号 › 隐私与同意」关掉「AI 处理」。";
    consent.accessory = Prompt::Accessory::privacyLink;
    consent.linkAddress = "https://tavik.test/privacy";
    consent.buttons = {"允许", "暂不"};
    consent.escapeButton = 1;
    PromptDialog b(consent, opener);
    ok &= save(b, dir, "alert-ai-processing");

    Prompt invite;
    invite.message = "填写邀请码";
    invite.informative = "用 someone@example.com 注册 Tavik 账号需要邀请码。";
    invite.accessory = Prompt::Accessory::textField;
    invite.accessoryText = "邀请码";
    invite.buttons = {"继续", "取消"};
    invite.escapeButton = 1;
    PromptDialog c(invite, opener);
    ok &= save(c, dir, "alert-invite-code");

    WebLoginFrame header(nullptr, [] {});
    header.setMinimumSize(480, WebLoginFrame::headerHeight + 1);
    header.resize(480, WebLoginFrame::headerHeight + 1);
    header.setFixedSize(480, WebLoginFrame::headerHeight + 1);
    ok &= save(header, dir, "sign-in-sheet-header");

    GoogleWaitWindow wait([] {});
    ok &= save(wait, dir, "google-wait");
    }

    qt::releaseApplication();
    return ok ? 0 : 1;
}
