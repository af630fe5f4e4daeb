// What a second start may hand over and which start is the one instance, the stop signals, the
// callback scheme, and the desktop entry.
#include "app/shell/desktop_entry.h"
#include "app/shell/single_instance.h"
#include "app/shell/stop_signals.h"
#include "testing/qt/contrast.h"
#include "testing/qt/serve_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace tavik::app {
namespace {

TEST(SingleInstance, MessagesAreBoundedAndValidated) {
    using K = InstanceMessage::Kind;
    const std::string longest = "url " + std::string(kInstanceMessageLimit - 4, 'a');
    const std::vector<std::pair<std::string, std::optional<InstanceMessage>>> rows = {
        {"reopen", InstanceMessage{}},
        {"url x:/oauth2redirect?code=1", InstanceMessage{K::url, "x:/oauth2redirect?code=1"}},
        {longest, InstanceMessage{K::url, longest.substr(4)}},
        {longest + "a", std::nullopt},
        {"url ", std::nullopt},
        {"url a\nb", std::nullopt},
        {"url a\x7f", std::nullopt},
        {"reopen ", std::nullopt},
        {"quit", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(decodeInstanceMessage(bytes), expected) << bytes.size();
    for (const auto& m : {InstanceMessage{}, InstanceMessage{K::url, "com.x:/oauth2redirect"}})
        EXPECT_EQ(decodeInstanceMessage(encodeInstanceMessage(m)), m);
}

TEST(SingleInstance, GoogleCallbackScheme) {
    EXPECT_EQ(googleCallbackScheme("123-abc.apps.googleusercontent.com", ".apps.googleusercontent.com"),
              "com.googleusercontent.apps.123-abc");
    const std::string scheme = "com.googleusercontent.apps.123-abc";
    const std::vector<std::pair<std::string, bool>> rows = {
        {scheme + ":/oauth2redirect?code=4&state=x", true},
        {scheme + ":/oauth2redirect", true},
        {scheme + ":/oauth2redirectx", false},
        {scheme + ".evil:/oauth2redirect", false},
        {"https://example.com/?" + scheme + ":/oauth2redirect", false},
        {"", false},
    };
    for (const auto& [url, ok] : rows) EXPECT_EQ(isGoogleCallback(url, scheme), ok) << url;
    EXPECT_FALSE(isGoogleCallback(":/oauth2redirect", ""));
}

// Only one process holds the instance folder's lock; it goes with its holder. (flock locks of two
// openings conflict within one process as between two.)
TEST(SingleInstance, OneClaimAtATime) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavik-claim-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto first = std::make_unique<SingleInstance>(dir / "tavikkey.socket");
    SingleInstance second(dir / "tavikkey.socket");
    EXPECT_TRUE(first->claim());
    EXPECT_TRUE(first->claim());
    EXPECT_FALSE(second.claim());
    first.reset();
    EXPECT_TRUE(second.claim());
    EXPECT_FALSE(SingleInstance(dir / "missing/tavikkey.socket").claim());
    std::filesystem::remove_all(dir);
}

// The first stop signal quits on the loop, not in the handler, and once: one during the quit
// starts nothing. A signal ignored from the start (nohup's SIGHUP) stays ignored.
TEST(StopSignals, TheFirstQuitsOnTheLoopOnce) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction hangUp{};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangUp), 0);
    int quits = 0;
    ASSERT_TRUE(quitOnStopSignals([&] { ++quits; }));
    ::raise(SIGHUP);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    ::raise(SIGTERM);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(tavik::testing::qt::serveUntil([&] { return quits > 0; }));
    ::raise(SIGINT);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);

    // The rest of the binary with the signals' handling as before.
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &byDefault, nullptr);
    ::sigaction(SIGINT, &byDefault, nullptr);
    ::sigaction(SIGHUP, &hangUp, nullptr);
}

TEST(DesktopEntry, TextAndWritingOnlyOnChange) {
    EXPECT_EQ(quoteExecArgument("/opt/tavik/bin/tavikkey"), "/opt/tavik/bin/tavikkey");
    EXPECT_EQ(quoteExecArgument("/home/a b/tavikkey"), "\"/home/a b/tavikkey\"");
    EXPECT_EQ(quoteExecArgument("/x/$y"), "\"/x/\\\\$y\"");
    const std::string text = desktopEntryText("/opt/t/tavikkey", "com.x.apps.1");
    EXPECT_NE(text.find("\nExec=/opt/t/tavikkey %u\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/com.x.apps.1;\n"), std::string::npos);
    EXPECT_EQ(desktopEntryText("/t", "").find("MimeType"), std::string::npos);

    const auto dir = std::filesystem::temp_directory_path() / ("tavik-entry-" + std::to_string(::getpid()));
    const auto file = dir / "applications/tavikkey.desktop";
    EXPECT_TRUE(writeIfChanged(file, text));
    EXPECT_FALSE(writeIfChanged(file, text));
    EXPECT_TRUE(writeIfChanged(file, text + "X-A=1\n"));
    std::ifstream in(file);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text + "X-A=1\n");
    std::filesystem::remove_all(dir);
}

// The entry as written for odd program paths passes the desktop's own check, and names the app in
// Chinese too.
TEST(DesktopEntry, PassesDesktopFileValidate) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) GTEST_SKIP() << "no desktop-file-validate";
    const auto dir = std::filesystem::temp_directory_path() / ("tavik-validate-" + std::to_string(::getpid()));
    for (const std::string exe : {"/opt/t/tavikkey", "/home/a b/tavik$key", "/x/100%/tavikkey"}) {
        const std::string text = desktopEntryText(exe, "com.googleusercontent.apps.123-abc");
        EXPECT_NE(text.find("\nName=TavikKey\n"), std::string::npos);
        EXPECT_NE(text.find("\nComment[zh_CN]=语音输入\n"), std::string::npos);
        const auto file = dir / "tavikkey.desktop";
        ASSERT_TRUE(writeIfChanged(file, text) || std::filesystem::exists(file));
        const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << exe << "\n" << out;
        EXPECT_EQ(out, "") << exe;
    }
    std::filesystem::remove_all(dir);
}

using tavik::testing::qt::contrast;

// The icon keeps its outline on a white panel and on a black dock, and its glyph on its tile.
TEST(DesktopEntry, IconReadsOnLightAndDarkBackgrounds) {
    const QImage icon = desktopIconImage(64);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);  // a tile, not a square: the corners stay clear
    for (QColor background : {QColor(Qt::white), QColor(246, 245, 244), QColor(30, 30, 30), QColor(Qt::black)}) {
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(background);
        QPainter(&shown).drawImage(0, 0, icon);
        // The tile's edge (rim or fill, whichever parts from this background more) on the mid line.
        const double edge = std::max(contrast(shown.pixelColor(5, 32), background), contrast(shown.pixelColor(10, 32), background));
        EXPECT_GE(edge, 3.0) << background.name().toStdString();
        double glyph = 1;
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x) glyph = std::max(glyph, contrast(shown.pixelColor(x, y), shown.pixelColor(10, 32)));
        EXPECT_GE(glyph, 7.0) << background.name().toStdString();
        const auto dir = std::filesystem::path(TAVIK_SHELL_VIEWS_DIR);
        std::filesystem::create_directories(dir);
        shown.scaled(256, 256).save(QString::fromStdString((dir / ("desktop-icon-" + background.name().mid(1).toStdString() + ".png")).string()));
    }
}

}  // namespace
}  // namespace tavik::app
