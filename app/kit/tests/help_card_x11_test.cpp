// The kit's popups on an X server of the test's own, with no window manager. Help cards: without a
// compositing manager the card is opaque and cut to its shape, so the screen shows what lies under
// it round the card (never black); with one (xcompmgr, started and stopped by pid) the card is a
// translucent window, and what lies under it shows there as well. Both read back from the root
// window. Pickers: lit only under the pointer once their list closes, the pointer driven through
// XTest as a user's. Every wait has a deadline. PNGs of the screen go to $TAVIK_PNG_DIR.
#include "app/kit/appearance.h"
#include "app/kit/compositing.h"
#include "app/kit/help.h"
#include "app/kit/kit_style.h"
#include "app/kit/typography.h"
#include "testing/desktop/compositor.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/root_image.h"
#include "testing/qt/serve_until.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with other headers' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavik::app::kit {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

using testing::qt::serveUntil;

const QColor under(0x3c, 0xb3, 0x71);  // what the card opens over

std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-help-card-png";
}

// A window in one colour, the card's button on it.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlag(Qt::FramelessWindowHint);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(250, 40, 0, 0);
        button = new HelpButton(HelpTopic{"vocabulary", "我的词", "人名、产品名、术语加在这里，语音转写时会优先认成它们。"});
        column->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
        setGeometry(0, 0, 640, 480);
    }
    HelpButton* button;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), under); }
};

class KitPopupsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = testing::PrivateDisplay::start().release();
        if (!server) return;
        ::setenv("DISPLAY", server->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "kit_x11_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        installKitStyle();
        applyAppFont();
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr) << "no private X server";
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        MacAppearance::apply(MacAppearance::light);
    }

    // The screen as the root window has it, over `area`.
    QImage screen(const QRect& area) { return testing::qt::rootImage(display, area); }

    // Opens the card over the backdrop in `appearance`, waits until the screen shows it, and checks
    // the screen round its outline: what lies under it, nowhere black. Writes <stem>-<appearance>.png.
    void openAndCheck(MacAppearance appearance, bool translucent, const std::string& stem) {
        SCOPED_TRACE(std::string(appearance.rawValue()));
        MacAppearance::apply(appearance);
        Backdrop backdrop;
        backdrop.show();
        // On screen once a corner shows its colour (before its first paint it has the palette's).
        ASSERT_TRUE(serveUntil([&] {
            const QImage corner = screen(QRect(4, 4, 1, 1));
            return !corner.isNull() && corner.pixel(0, 0) == under.rgb();
        }));
        backdrop.button->click();
        HelpPopover* card = backdrop.button->popover();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->translucent(), translucent);
        EXPECT_EQ(card->testAttribute(Qt::WA_TranslucentBackground), translucent);
        EXPECT_EQ(card->mask().isEmpty(), translucent);
        const QRect area = card->geometry();
        const QColor surface = color(platform::DesignTokens::Color::macSurface);
        const QPainterPath outline = card->shape();
        // Pixels clear of the outline's edge by two: only what lies under the card shows there.
        QImage covered(area.size(), QImage::Format_Alpha8);
        covered.fill(0);
        {
            QPainter painter(&covered);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::black, 4));
            painter.setBrush(Qt::black);
            painter.drawPath(outline);
        }
        std::vector<QPoint> round;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (qAlpha(covered.pixel(x, y)) == 0) round.emplace_back(x, y);
        EXPECT_GT(round.size(), 2u * 8 * 100);  // the band beside the arrow and the corners
        // Shown once its middle has its surface beside the text and nothing else is left round it
        // (a window just mapped can show its plain background for a frame).
        const QPoint inside(area.width() - 6, area.height() / 2);
        QImage shot;
        QPoint stray(-1, -1);
        const bool settled = serveUntil([&] {
            shot = screen(area);
            if (shot.isNull() || shot.pixel(inside) != surface.rgb()) return false;
            for (const QPoint& p : round)
                if (shot.pixel(p) != under.rgb()) {
                    stray = p;
                    return false;
                }
            return true;
        });
        std::filesystem::create_directories(pngDir());
        screen(area.adjusted(-16, -16, 16, 16))
            .save(QString::fromStdString((pngDir() / (stem + "-" + std::string(appearance.rawValue()) + ".png")).string()));
        EXPECT_TRUE(settled) << "at " << stray.x() << "," << stray.y() << ": #" << std::hex
                             << (shot.isNull() ? 0u : shot.pixel(stray.x() < 0 ? inside : stray) & 0xffffffu);
        card->close();
    }

    static inline testing::PrivateDisplay* server = nullptr;
    static inline QApplication* app = nullptr;
    Display* display = nullptr;
};

TEST_F(KitPopupsX11, WithoutACompositorTheCardIsOpaqueAndCutToItsShape) {
    ASSERT_TRUE(serveUntil([] { return !compositingManagerRunning(); }));
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) openAndCheck(a, false, "help-card-x11-plain");
}

TEST_F(KitPopupsX11, WithACompositorTheCardIsTranslucent) {
    auto compositor = testing::Compositor::start(server->name());
    ASSERT_TRUE(compositor) << "xcompmgr did not start (scripts/setup installs it)";
    ASSERT_TRUE(serveUntil([] { return compositingManagerRunning(); })) << "xcompmgr took no selection";
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark})
        openAndCheck(a, true, "help-card-x11-composited");
    compositor->stop();
    // Asked again when the next card opens: opaque once the compositor is gone.
    ASSERT_TRUE(serveUntil([] { return !compositingManagerRunning(); }));
    openAndCheck(MacAppearance::light, false, "help-card-x11-after");
}

// A picker as the settings page makes them, lit while the pointer is on it. Its list open held the
// pointer, so the picker heard no leave when a click elsewhere closed it: it is lit after that
// only while the pointer is on it, as the top bar's buttons after their popups.
TEST_F(KitPopupsX11, APickerIsLitOnlyUnderThePointerAfterItsListCloses) {
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 640, 480);
    auto* picker = new QComboBox(&window);
    picker->addItems({QString::fromUtf8("按住说话"), QString::fromUtf8("按一下开始，再按一下结束")});
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->adjustSize();
    picker->move(250, 40);
    window.show();
    ASSERT_TRUE(serveUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // Focused, as the click that opens its list leaves it.
    window.activateWindow();
    picker->setFocus();
    ASSERT_TRUE(serveUntil([&] { return picker->hasFocus(); }));
    const auto pointAt = [&](QPoint at) {
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XFlush(display);
    };
    const auto click = [&] {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    };
    const auto escape = [&] {
        const KeyCode key = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
    };
    const QPoint elsewhere(40, 400), onPicker = picker->mapToGlobal(picker->rect().center());
    const auto popup = [&] { return picker->view()->window(); };
    struct Row {
        const char* name;
        bool closedOnPicker;  // by Escape with the pointer on the picker; else by a click elsewhere
    };
    // In dark a hovered picker's fill is the raised fill it has anyway: that pass only shows it.
    const Row rows[] = {{"dismissed by a click elsewhere", false}, {"closed with the pointer on the picker", true}};
    for (int pass = 0; pass < 4; ++pass) {
        const Row& row = rows[pass % 2];
        const MacAppearance appearance = pass < 2 ? MacAppearance::light : MacAppearance::dark;
        SCOPED_TRACE(std::string(row.name) + " " + std::string(appearance.rawValue()));
        const bool light = appearance == MacAppearance::light;
        MacAppearance::apply(appearance);
        pointAt(elsewhere);
        ASSERT_TRUE(serveUntil([&] { return QCursor::pos() == elsewhere && !picker->underMouse() && picker->hasFocus(); }));
        const QImage unlit = picker->grab().toImage();
        pointAt(onPicker);
        ASSERT_TRUE(serveUntil([&] { return picker->underMouse(); }));
        if (light) {
            ASSERT_FALSE(picker->grab().toImage() == unlit) << "no hover look to lose";
        }
        click();
        ASSERT_TRUE(serveUntil([&] { return popup()->isVisible(); }));
        if (row.closedOnPicker) {
            escape();
        } else {
            pointAt(elsewhere);
            ASSERT_TRUE(serveUntil([&] { return QCursor::pos() == elsewhere; }));
            click();
        }
        ASSERT_TRUE(serveUntil([&] { return !popup()->isVisible(); }));
        if (light) {
            const bool settled = serveUntil([&] { return (picker->grab().toImage() == unlit) != row.closedOnPicker; }, 2000);
            EXPECT_TRUE(settled) << "lit: " << picker->underMouse() << ", focused: " << picker->hasFocus();
        }
        EXPECT_EQ(picker->underMouse(), row.closedOnPicker);
        if (!row.closedOnPicker) {
            // The screen once it shows the picker as painted now.
            const QRect area = picker->geometry().adjusted(-24, -16, 24, 16);
            serveUntil([&] { return screen(picker->geometry()) == picker->grab().toImage().convertToFormat(QImage::Format_RGB32); }, 2000);
            std::filesystem::create_directories(pngDir());
            screen(area).save(QString::fromStdString(
                (pngDir() / ("picker-x11-dismissed-" + std::string(appearance.rawValue()) + ".png")).string()));
        }
    }
    MacAppearance::apply(MacAppearance::light);
}

}  // namespace
}  // namespace tavik::app::kit
