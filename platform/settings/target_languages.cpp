/*
 * Keeps the chosen translation target and a short list of recent ones in the settings suite, and
 * resolves stored ids against a static table. Choosing a language writes its id and puts it at the
 * head of the recent list. Reading maps an older id to its current form before the lookup. The
 * quick list combines the current target, the recent ones and then the table, so it can be filled
 * even with no stored history.
 */
#include "platform/settings/target_languages.h"

#include "platform/settings/tavik_settings.h"

#include <algorithm>

namespace tavik::platform {
namespace {

using Language = TargetLanguageSettings::Language;

// The app ships its interface in Chinese only, so the string table has no entries and every
// lookup answers its key. Translations would plug in here.
std::string localizedString(std::string_view key) { return std::string(key); }

// Exact match on the id, giving a pointer into the static table, or null for an unknown id.
const Language* findTarget(std::string_view id) {
    const auto& table = TargetLanguageSettings::targetLanguages();
    auto it = std::find_if(table.begin(), table.end(), [&](const Language& l) { return l.id == id; });
    return it == table.end() ? nullptr : &*it;
}

// Accepts null so callers can pass an unavailable suite straight through and get an empty list.
std::vector<std::string> storedRecent(os::defaults::Defaults* suite) {
    if (!suite) return {};
    return suite->string_list(TavikSettings::recentTargetLanguagesKey).value_or(std::vector<std::string>{});
}

}  // namespace

std::string Language::localizedName() const { return localizedString(chinese); }
std::string Language::localizedShort() const { return localizedString(short_); }

// The first row is the fallback for an unknown stored target, and row order decides which
// languages fill up the quick list.
const std::vector<Language>& TargetLanguageSettings::targetLanguages() {
    static const std::vector<Language> table = {
        {"en", "English", "英文", "英文"},
        {"ja", "日本語", "日文", "日文"},
        {"ko", "한국어", "韩文", "韩文"},
        {"es", "Español", "西班牙文", "西语"},
        {"fr", "Français", "法文", "法文"},
        {"de", "Deutsch", "德文", "德文"},
        {"ru", "Русский", "俄文", "俄文"},
        {"pt-BR", "Português (Brasil)", "葡萄牙文（巴西）", "葡语"},
        {"it", "Italiano", "意大利文", "意语"},
        {"ar", "العربية", "阿拉伯文", "阿语"},
        {"hi", "हिन्दी", "印地文", "印地语"},
        {"id", "Bahasa Indonesia", "印尼文", "印尼语"},
        {"vi", "Tiếng Việt", "越南文", "越语"},
        {"th", "ไทย", "泰文", "泰文"},
        {"tr", "Türkçe", "土耳其文", "土语"},
        {"zh-Hant", "繁體中文", "繁体中文", "繁体"},
        {"zh-Hans", "简体中文", "简体中文", "简体"},
    };
    return table;
}

// Maps the older id "pt" to the row "pt-BR"; other ids pass through unchecked.
std::string TargetLanguageSettings::currentTargetId(std::string_view id) {
    if (id == "pt") return "pt-BR";
    return std::string(id);
}

Language TargetLanguageSettings::targetLanguage() {
    // The default holds when there is no suite or no stored string. An id the table does not know
    // ends at the first row, English.
    std::string id(TavikSettings::defaultTargetLanguage);
    if (auto suite = TavikSettings::store()) {
        if (auto stored = suite->string(TavikSettings::targetLanguageKey)) id = std::move(*stored);
    }
    const Language* row = findTarget(currentTargetId(id));
    return row ? *row : targetLanguages().front();
}

void TargetLanguageSettings::useTargetLanguage(const Language& language) {
    auto suite = TavikSettings::store();
    if (!suite) return;
    (void)suite->set(TavikSettings::targetLanguageKey, language.id);
    // Stored entries are kept as written: an old "pt" may stay beside "pt-BR".
    std::vector<std::string> recent{language.id};
    // The chosen id already heads the list, so its earlier occurrence is left out rather than
    // repeated.
    for (auto& id : storedRecent(suite.get())) {
        if (id != language.id) recent.push_back(std::move(id));
    }
    // Trimming happens at the end, so the oldest entries fall off.
    if (recent.size() > static_cast<std::size_t>(TavikSettings::quickTargetCount)) {
        recent.resize(static_cast<std::size_t>(TavikSettings::quickTargetCount));
    }
    (void)suite->set(TavikSettings::recentTargetLanguagesKey, std::move(recent));
}

std::vector<Language> TargetLanguageSettings::quickTargetLanguages(std::size_t count) {
    // Ids are gathered in order of priority, duplicates included. With target "ja", recent "ja",
    // "pt", "pt-BR" and a count of 4, the result is ja, pt-BR, en, ko.
    std::vector<std::string> ids{targetLanguage().id};
    auto suite = TavikSettings::store();
    for (const auto& id : storedRecent(suite.get())) ids.push_back(currentTargetId(id));
    for (const auto& row : targetLanguages()) ids.push_back(row.id);

    std::vector<Language> out;
    for (const auto& id : ids) {
        // Checked before adding, so a count of zero gives an empty list; a count above the table
        // size gives each language once.
        if (out.size() >= count) break;
        const Language* row = findTarget(id);
        if (!row) continue;
        // Mapping the recent ids beforehand lets "pt" and "pt-BR" meet here as one language.
        if (std::none_of(out.begin(), out.end(), [&](const Language& l) { return l.id == id; })) out.push_back(*row);
    }
    return out;
}

std::vector<Language> TargetLanguageSettings::quickTargetLanguages() {
    return quickTargetLanguages(static_cast<std::size_t>(TavikSettings::quickTargetCount));
}

}  // namespace tavik::platform
