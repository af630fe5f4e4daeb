// The offscreen Qt application of widget tests: one per test process, set up the same way on every
// machine (offscreen platform, Fusion style, the app font, a fixed locale and time zone), so that
// what a test measures or captures does not depend on the desktop it runs on.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace tavik::testing::qt {

// The application; exists from before the first test to after the last.
QApplication& application();

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Every test binary that includes this header gets the application.
inline const bool registered = (::testing::AddGlobalTestEnvironment(new QtEnvironment), true);

}  // namespace tavik::testing::qt
