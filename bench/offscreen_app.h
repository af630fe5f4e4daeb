// One offscreen Qt application for a benchmark process.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace tavik::bench {

// Never destroyed: destroyed among the exit-time statics, after Qt's own globals, it crashed the
// process once the figures were printed.
inline QApplication& offscreenApp() {
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "tavik_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

}  // namespace tavik::bench
