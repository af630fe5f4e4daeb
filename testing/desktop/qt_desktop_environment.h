// The desktop of a test binary that drives real fields from Qt: the accessibility bus, a
// QApplication on xcb with the Qt main executor installed, and one libatspi client, each made
// once per process (libatspi and Qt are set up once per process). Register it with
// ::testing::AddGlobalTestEnvironment; the binary's display is $DISPLAY.
#pragma once

#include "os/accessibility/atspi_accessibility.h"
#include "os/dispatch/qt_main_executor.h"
#include "testing/desktop/a11y_bus.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tavik::testing {

struct QtDesktopEnvironment : ::testing::Environment {
    static inline std::unique_ptr<A11yBus> bus;
    static inline QApplication* app = nullptr;
    static inline std::unique_ptr<os::dispatch::QtMainExecutor> executor;
    static inline std::unique_ptr<os::accessibility::AtspiAccessibility> a11y;

    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        os::accessibility::AtspiAccessibility::prepareProcess();
        bus = A11yBus::start();
        static int argc = 1;
        static char name[] = "tavik-desktop-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        executor = std::make_unique<os::dispatch::QtMainExecutor>();
        os::dispatch::install_main_executor(executor.get());
    }
    void TearDown() override {
        a11y.reset();
        os::dispatch::install_main_executor(nullptr);
        executor.reset();
        delete app;
        bus.reset();
    }
    // Made once the first helper is on the bus, so the focus listener sees it from the start.
    static os::accessibility::AtspiAccessibility& accessibility() {
        if (!a11y) a11y = std::make_unique<os::accessibility::AtspiAccessibility>();
        return *a11y;
    }
};

}  // namespace tavik::testing
