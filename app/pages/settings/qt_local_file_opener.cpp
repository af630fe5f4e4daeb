/*
 * Hands files and folders to the desktop's handlers, asks whether Debian packages have one, and
 * starts the region panel that regionSettingsCommand picks.
 */
#include "app/pages/settings/qt_local_file_opener.h"

#include "app/pages/settings/region_settings.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QString>
#include <QUrl>

namespace tavik::app {

bool QtLocalFileOpener::hasPackageInstaller() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/vnd.debian.binary-package")});
    // Blocks the caller for up to three seconds; a program that is missing, too slow or failing
    // counts as no installer.
    if (!query.waitForFinished(3000) || query.exitCode() != 0) return false;
    // The query can succeed and print nothing when no handler is registered, so the output
    // decides.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool QtLocalFileOpener::openFile(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

bool QtLocalFileOpener::openFolder(const std::filesystem::path& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

bool startRegionSettings() {
    const auto command = regionSettingsCommand([](const std::string& program) {
        return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
    });
    if (!command) return false;
    QStringList arguments;
    // Element 0 is the program, so the arguments start at 1.
    for (std::size_t i = 1; i < command->size(); ++i) arguments << QString::fromStdString((*command)[i]);
    // The panel runs detached and outlives this process; true only means that it started.
    return QProcess::startDetached(QString::fromStdString(command->front()), arguments);
}

}  // namespace tavik::app
