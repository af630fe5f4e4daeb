/*
 * Passes an address to the desktop only if it parses strictly, is https and names a host.
 */
#include "app/shell/qt_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tavik::app {

bool QtUrlOpener::openChecked(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != "https" || parsed.host().isEmpty()) return false;
    return QDesktopServices::openUrl(parsed);
}

}  // namespace tavik::app
