// The offscreen Qt application of widget tests: one per test process, set up the same way on every
// machine (offscreen platform, the app's own style, the app font, Qt's Chinese words and the built-in
// US key layout as the app has them, reduce motion on, a fixed locale and time zone), so that what a
// test measures or captures does not depend on the desktop it runs on.
// Also: capturing a view in both appearances, and the check that no text is cut short.
#pragma once

#include "app/kit/appearance.h"

#include <QApplication>
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::testing::qt {

// The application; exists from before the first test to after the last.
QApplication& application();
// Ends it; a program that uses application() without running tests calls this before exiting.
void releaseApplication();

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Every test binary that includes this header gets the application.
inline const bool registered = (::testing::AddGlobalTestEnvironment(new QtEnvironment), true);

// Lays `widget` out, shows it offscreen and renders it in `appearance`. The appearance stays
// applied afterwards.
QImage capture(QWidget& widget, app::kit::MacAppearance appearance);

// Writes <dir>/<stem>-light.png and <dir>/<stem>-dark.png; returns their paths (empty on a
// failed write). Leaves the light appearance applied.
std::vector<std::filesystem::path> captureLightAndDark(QWidget& widget, const std::filesystem::path& dir,
                                                       const std::string& stem);

// A label or button whose design lets it elide (or wrap away) its text sets this property true;
// the fit check leaves it alone.
inline constexpr const char* elidesProperty = "tavikElides";

// Descriptions of the visible labels and buttons under `root` (itself included) whose text needs
// more room than they were given.
std::vector<QString> clippedTexts(QWidget& root);
// Passes when clippedTexts is empty; the failure names each one.
::testing::AssertionResult textFits(QWidget& root);

// `widget` drawn alone (no background, no children) on a clear image of its size: its own ink.
QImage drawnAlone(QWidget& widget);
// Whether `image` (as drawnAlone gives it) has any ink within `rect`, in the widget's coordinates.
bool inkWithin(const QImage& image, const QRect& rect);

// Whether some installed font (`font` or any family of the font database) has a glyph for every
// character of `text` but spaces; a character none has comes out as an empty box.
bool drawsEveryCharacter(const QString& text, const QFont& font);

}  // namespace tavik::testing::qt
