#include "testing/qt/qt_fixture.h"

#include <QFont>
#include <QLocale>
#include <QStyleFactory>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace tavik::testing::qt {
namespace {

std::unique_ptr<QApplication>& instance() {
    static std::unique_ptr<QApplication> app;
    return app;
}

}  // namespace

QApplication& application() {
    auto& app = instance();
    if (!app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        static int argc = 1;
        static char name[] = "tavik-test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        QFont font("Noto Sans CJK SC");
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
    return *app;
}

void QtEnvironment::SetUp() { application(); }

void QtEnvironment::TearDown() { instance().reset(); }

}  // namespace tavik::testing::qt
