/*
 * Turns language tags and stored id lists into keyboard layouts, with one static table as the
 * reference for valid ids and their order. Reading the enabled set takes the stored list, filters
 * it through the table, and falls back to a set derived from the preferred tags. Changing a switch
 * reads that effective set, edits it and writes the whole list back through the same filter.
 * Fuzzy-sound groups follow the same read, edit and write path but have no derived fallback. The
 * preferred tags come from the environment unless a mutex-guarded test override is in place.
 */
#include "platform/settings/keyboard_languages.h"

#include "os/locale/language_tag.h"
#include "platform/settings/tavik_settings.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace tavik::platform {
namespace {

using KeyboardLanguage = KeyboardLanguageSettings::KeyboardLanguage;

// Holds views of string literals, so no text is owned here.
struct GroupDefinition {
    std::string_view id, title;
    std::vector<std::string_view> members;
};

// The order here is the order of the groups on output. Members are layout ids from the table; a
// layout listed in no group ends up under "other".
const std::vector<GroupDefinition>& groupDefinitions() {
    static const std::vector<GroupDefinition> groups = {
        {"zh-Hans", "简体中文", {"pinyin", "handwritingHans"}},
        {"zh-Hant", "繁体中文", {"zhuyin", "cangjie", "quick", "pinyinHant", "handwritingHant"}},
        {"en", "英文", {"english"}},
        {"ja", "日文", {"ja"}},
        {"ko", "韩文", {"ko"}},
        {"es", "西班牙文", {"es"}},
        {"fr", "法文", {"fr"}},
        {"de", "德文", {"de"}},
        {"pt-BR", "葡萄牙文（巴西）", {"pt"}},
    };
    return groups;
}

// Decides whether the derived set needs the English layout added beside it.
bool nonLatin(std::string_view id) {
    for (std::string_view n : {"pinyin", "zhuyin", "quick", "handwritingHans", "handwritingHant", "ja", "ko", "ru"}) {
        if (id == n) return true;
    }
    return false;
}

// The ids of `table` (in its order) that `ids` holds.
template <class Row, class Ids>
std::vector<std::string> inTableOrder(const std::vector<Row>& table, const Ids& ids) {
    std::vector<std::string> out;
    // Walking the table rather than `ids` drops unknown ids and collapses duplicates: "english",
    // "pinyin", "pinyin" comes out as "pinyin", "english".
    for (const auto& row : table) {
        if (std::find(ids.begin(), ids.end(), row.id) != ids.end()) out.push_back(row.id);
    }
    return out;
}

// The mutex guards `forTesting`; an engaged but empty list still counts as an override.
struct PreferredState {
    std::mutex mutex;
    std::optional<std::vector<std::string>> forTesting;
};

PreferredState& preferredState() {
    // Created once on first use and never deleted, so it stays valid even for calls made while
    // static objects are being destroyed.
    static auto* state = new PreferredState();
    return *state;
}

}  // namespace

// Row order is also the order of the derived, enabled and stored lists, so moving a row changes
// all of them. The ids are what the settings hold; renaming one makes stored copies of the old id
// drop out on reading.
const std::vector<KeyboardLanguage>& KeyboardLanguageSettings::keyboardLanguages() {
    static const std::vector<KeyboardLanguage> table = {
        {"pinyin", "简体拼音", "简体中文"},
        {"pinyinHant", "繁體拼音", "繁体中文"},
        {"zhuyin", "注音", "繁体中文（注音）"},
        {"cangjie", "倉頡", "繁体中文（仓颉）"},
        {"quick", "速成", "繁体中文（速成）"},
        {"ja", "日本語", "日文"},
        {"ko", "한국어", "韩文"},
        {"es", "Español", "西班牙文"},
        {"pt", "Português (Brasil)", "葡萄牙文（巴西）"},
        {"fr", "Français (AZERTY)", "法文"},
        {"de", "Deutsch (QWERTZ)", "德文"},
        {"it", "Italiano", "意大利文"},
        {"ru", "Русский", "俄文"},
        {"id", "Bahasa Indonesia", "印尼文"},
        {"vi", "Tiếng Việt (Telex)", "越南文"},
        {"handwritingHant", "繁體手寫", "繁体中文（手写）"},
        {"english", "English", "英文"},
        {"handwritingHans", "简体手写", "简体中文（手写）"},
    };
    return table;
}

std::vector<KeyboardLanguageSettings::KeyboardLanguageGroup> KeyboardLanguageSettings::keyboardLanguageGroups() {
    const auto& table = keyboardLanguages();
    auto row = [&](std::string_view id) -> const KeyboardLanguage* {
        auto it = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.id == id; });
        return it == table.end() ? nullptr : &*it;
    };
    std::vector<KeyboardLanguageGroup> out;
    // Collects the ids that found a group, so that the remainder can be worked out from the table
    // afterwards.
    std::set<std::string, std::less<>> placed;
    for (const auto& def : groupDefinitions()) {
        KeyboardLanguageGroup group{std::string(def.id), std::string(def.title), {}};
        for (auto id : def.members) {
            // A member id without a table row is skipped, and a group left with no rows is not
            // output.
            if (const auto* r = row(id)) {
                group.languages.push_back(*r);
                placed.insert(r->id);
            }
        }
        if (!group.languages.empty()) out.push_back(std::move(group));
    }
    // With the current table and groups this receives "it", "ru", "id" and "vi". A new layout
    // shows up here until a group names it.
    KeyboardLanguageGroup rest{"other", "其他语言", {}};
    for (const auto& r : table) {
        if (!placed.count(r.id)) rest.languages.push_back(r);
    }
    if (!rest.languages.empty()) out.push_back(std::move(rest));
    return out;
}

const std::vector<std::string>& KeyboardLanguageSettings::legacyKeyboardLanguages() {
    static const std::vector<std::string> ids = {"pinyin", "english"};
    return ids;
}

std::optional<std::string> KeyboardLanguageSettings::keyboardLanguageForTag(std::string_view tag) {
    // The comparisons below use lower-case pieces, so "zh-HK" matches "hk" because the pieces
    // arrive in lower case.
    const auto pieces = os::locale::tag_pieces(tag);
    if (pieces.empty()) return std::nullopt;
    const std::string& language = pieces.front();
    auto hasSubtag = [&](std::string_view a, std::string_view b) {
        return std::any_of(pieces.begin() + 1, pieces.end(), [&](const std::string& p) { return p == a || p == b; });
    };
    if (language == "zh") {
        // Region is tested before script: "zh-Hant-HK" must give "quick", and would give "zhuyin"
        // if the next test ran first.
        if (hasSubtag("hk", "mo")) return "quick";
        if (hasSubtag("hant", "tw")) return "zhuyin";
        // Chinese without one of the subtags above gets pinyin, including a bare "zh".
        return "pinyin";
    }
    if (language == "yue") return "quick";
    if (language == "en") return "english";
    // "in" is the old code for Indonesian, whose layout id is "id".
    if (language == "in") return "id";
    // For these languages the layout id equals the language code, so the code itself is returned.
    for (std::string_view kept : {"ja", "ko", "es", "fr", "de", "pt", "it", "ru", "id", "vi"}) {
        if (language == kept) return language;
    }
    return std::nullopt;
}

std::vector<std::string> KeyboardLanguageSettings::defaultKeyboardLanguages(std::span<const std::string> preferred) {
    std::vector<std::string> ids;
    for (const auto& tag : preferred) {
        auto id = keyboardLanguageForTag(tag);
        if (!id) continue;
        // Duplicates may pile up here, since the table pass at the end removes them. For "zh-HK",
        // "en-US" the list grows to quick, handwritingHant, english, english and comes out as
        // quick, handwritingHant, english.
        ids.push_back(*id);
        if (*id == "pinyin") ids.push_back("handwritingHans");
        if (*id == "zhuyin" || *id == "quick") ids.push_back("handwritingHant");
    }
    // English joins when no tag mapped to a layout, which keeps the result from being empty, or
    // when a non-Latin layout is present. "fr" alone stays just "fr".
    if (ids.empty() || std::any_of(ids.begin(), ids.end(), nonLatin)) ids.push_back("english");
    return inTableOrder(keyboardLanguages(), ids);
}

std::vector<std::string> KeyboardLanguageSettings::defaultKeyboardLanguages() {
    return defaultKeyboardLanguages(preferredLanguages());
}

std::vector<std::string> KeyboardLanguageSettings::enabledKeyboardLanguages() {
    // Stays empty both when there is no suite and when the key gives no string list; either way
    // the derived set is used.
    std::optional<std::vector<std::string>> stored;
    if (auto suite = TavikSettings::store()) stored = suite->string_list(TavikSettings::keyboardLanguagesKey);
    if (!stored) return defaultKeyboardLanguages();
    auto enabled = inTableOrder(keyboardLanguages(), *stored);
    // A stored list that is empty or holds nothing but unknown ids must not leave the user without
    // a layout.
    if (enabled.empty()) return defaultKeyboardLanguages();
    return enabled;
}

std::optional<std::string> KeyboardLanguageSettings::firstKeyboardLanguage(std::span<const std::string> preferred,
                                                                          std::span<const std::string> enabled) {
    // The order of `preferred` decides, not that of `enabled`: "ko-KR", "ja-JP" against enabled
    // "ja", "ko" gives "ko".
    for (const auto& tag : preferred) {
        auto id = keyboardLanguageForTag(tag);
        if (id && std::find(enabled.begin(), enabled.end(), *id) != enabled.end()) return id;
    }
    return std::nullopt;
}

std::optional<std::string> KeyboardLanguageSettings::firstKeyboardLanguage() {
    return firstKeyboardLanguage(preferredLanguages(), enabledKeyboardLanguages());
}

void KeyboardLanguageSettings::settleKeyboardLanguages() {
    auto suite = TavikSettings::store();
    // Asks for a value of any type, so whatever is already under the key is left alone and
    // repeated calls change nothing.
    if (!suite || suite->object(TavikSettings::keyboardLanguagesKey)) return;
    // A recorded full-access time selects the legacy pair; without it the set is derived from the
    // preferred languages.
    const auto ids = suite->object(TavikSettings::fullAccessSeenAtKey) ? legacyKeyboardLanguages()
                                                                        : defaultKeyboardLanguages();
    (void)suite->set(TavikSettings::keyboardLanguagesKey, ids);
}

void KeyboardLanguageSettings::setKeyboardLanguage(bool on, std::string_view id) {
    // Starts from the effective set, so the first change also writes down layouts that were merely
    // derived until then.
    auto enabled = enabledKeyboardLanguages();
    std::set<std::string, std::less<>> set(enabled.begin(), enabled.end());
    if (on) {
        set.insert(std::string(id));
    } else if (set.size() >= 2) {
        // Reached with at least two layouts enabled, so one always remains. An id that is not
        // enabled leaves the set as it was.
        if (auto it = set.find(id); it != set.end()) set.erase(it);
    }
    if (auto suite = TavikSettings::store()) {
        (void)suite->set(TavikSettings::keyboardLanguagesKey, inTableOrder(keyboardLanguages(), set));
    }
}

// Its row order sets the order in which enabled groups are stored and returned.
const std::vector<KeyboardLanguageSettings::FuzzyGroup>& KeyboardLanguageSettings::fuzzyGroups() {
    static const std::vector<FuzzyGroup> table = {
        {"z_zh", "z = zh"}, {"c_ch", "c = ch"}, {"s_sh", "s = sh"}, {"n_l", "n = l"},
        {"f_h", "f = h"}, {"an_ang", "an = ang"}, {"en_eng", "en = eng"}, {"in_ing", "in = ing"},
    };
    return table;
}

// A missing suite or list means no groups are enabled; unlike layouts, an empty result is valid
// here.
std::vector<std::string> KeyboardLanguageSettings::fuzzyEnabled() {
    auto suite = TavikSettings::store();
    if (!suite) return {};
    auto stored = suite->string_list(TavikSettings::fuzzyGroupsKey);
    if (!stored) return {};
    return inTableOrder(fuzzyGroups(), *stored);
}

// Every group may be switched off, leaving an empty stored list. An unknown id that is switched on
// is filtered out before writing.
void KeyboardLanguageSettings::setFuzzy(bool on, std::string_view group) {
    auto enabled = fuzzyEnabled();
    std::set<std::string, std::less<>> set(enabled.begin(), enabled.end());
    if (on) {
        set.insert(std::string(group));
    } else if (auto it = set.find(group); it != set.end()) {
        set.erase(it);
    }
    if (auto suite = TavikSettings::store()) {
        (void)suite->set(TavikSettings::fuzzyGroupsKey, inTableOrder(fuzzyGroups(), set));
    }
}

std::vector<std::string> KeyboardLanguageSettings::preferredLanguages() {
    {
        // The inner block releases the lock before the environment is read; the override is copied
        // while the lock is still held.
        auto& state = preferredState();
        std::lock_guard lock(state.mutex);
        if (state.forTesting) return *state.forTesting;
    }
    std::vector<std::string> tags;
    for (const auto& name : TavikSettings::preferredLocalizations()) {
        // Names that yield no tag are skipped, and the rest keep their order of preference.
        if (auto tag = os::locale::tag_from_posix_name(name)) tags.push_back(std::move(*tag));
    }
    return tags;
}

void KeyboardLanguageSettings::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> tags) {
    auto& state = preferredState();
    std::lock_guard lock(state.mutex);
    state.forTesting = std::move(tags);
}

}  // namespace tavik::platform
