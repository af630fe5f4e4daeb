// Qt's own words (standard buttons, text fields' context menus) in Simplified Chinese, like the
// rest of the app's texts, whatever the system's locale.
#pragma once

namespace tavik::app::kit {

// Loads qtbase_zh_CN from Qt's translations folder into the application, once; false when the
// file is missing (Debian's qt6-translations-l10n is not installed) and Qt's words stay English.
bool installQtTranslations();

}  // namespace tavik::app::kit
