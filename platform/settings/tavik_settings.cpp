// The settings suite, its typed getters and the per-user lists.
#include "platform/settings/tavik_settings.h"

#include "base/time.h"
#include "os/container/container.h"
#include "os/locale/language_tag.h"
#include "os/notices/notices.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace tavik::platform {

namespace {

using os::defaults::Defaults;

// Opens the settings suite on demand and turns its raw values into typed answers. Each call starts
// at store(), which answers the installed test store or the suite cached for the current container
// file; getters then narrow the stored value, and setters write through the same object. The
// per-user switches are lists of normalized ids, read into sets, changed and written back whole.
// The interface language comes from the environment instead: locale names become tags, are matched
// against the nine localizations, and the winner is reduced to its canonical id.
struct StoreState {
    std::mutex mutex;
    // Two levels of absence: an empty optional means the real suite is used, while an optional
    // holding nullptr makes store() answer nullptr.
    std::optional<std::shared_ptr<Defaults>> testStore;
    // Keyed by the full file path, so a changed container location opens a second suite instead of
    // reusing the first.
    std::map<std::filesystem::path, std::shared_ptr<Defaults>> opened;
};

// Allocated once and never deleted, so the mutex and the maps still exist for calls made while
// static objects are being destroyed.
StoreState& storeState() {
    static auto* state = new StoreState();
    return *state;
}

// The set leaves the stored list sorted and free of duplicates, whatever order the ids were added
// in. The outcome of the write is discarded, so callers cannot tell whether it succeeded.
void writeSet(Defaults& suite, std::string_view key, const std::set<std::string>& ids) {
    // A std::set iterates in byte order, which for UTF-8 is ascending code-point order.
    (void)suite.set(key, os::defaults::StringList(ids.begin(), ids.end()));
}

}  // namespace

std::shared_ptr<Defaults> TavikSettings::store() {
    auto& state = storeState();
    {
        std::lock_guard lock(state.mutex);
        if (state.testStore) return *state.testStore;
    }
    // Looked up with the mutex released; the lock is taken again only for the map.
    auto root = os::container::group_container();
    if (!root) return nullptr;
    const auto file = *root / "Preferences" / (std::string(suiteName) + ".json");
    std::lock_guard lock(state.mutex);
    auto& suite = state.opened[file];
    // operator[] has just put a null pointer under a new path; it is filled under the same lock,
    // so two threads cannot open the same file twice.
    if (!suite) suite = std::make_shared<os::defaults::JsonFileDefaults>(file);
    return suite;
}

void TavikSettings::setStoreForTesting(std::optional<std::shared_ptr<Defaults>> suite) {
    auto& state = storeState();
    std::lock_guard lock(state.mutex);
    state.testStore = std::move(suite);
}

bool TavikSettings::booleanRule(std::string_view key) {
    auto suite = store();
    if (!suite) return true;
    return suite->boolean(key).value_or(true);
}

bool TavikSettings::translatePreview() { return booleanRule(translatePreviewKey); }
bool TavikSettings::keyClick() { return booleanRule(keyClickKey); }
bool TavikSettings::keyHaptic() { return booleanRule(keyHapticKey); }

bool TavikSettings::voiceButtonsLeft() {
    auto suite = store();
    return suite && suite->coerced_bool(voiceButtonsLeftKey);
}

std::optional<std::int64_t> TavikSettings::storedVoiceIdleMinutes() {
    auto suite = store();
    if (!suite) return std::nullopt;
    auto value = suite->object(voiceIdleMinutesKey);
    if (!value) return std::nullopt;
    // An integer passes through as it is, zero and negative values included; this getter applies
    // no range of its own.
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    if (const auto* d = std::get_if<double>(&*value)) {
        // NaN compares false with both bounds below and would reach the cast, which is undefined
        // for it.
        if (std::isnan(*d)) return std::nullopt;
        // Toward zero, saturated: an absurd stored value must not overflow.
        if (*d >= 9223372036854775808.0) return base::kMsMax;
        // Strictly less, unlike the upper test: -2^63 itself fits in an int64, while 2^63 is
        // already one too large. Between the bounds 2.9 becomes 2 and -2.9 becomes -2.
        if (*d < -9223372036854775808.0) return base::kMsMin;
        return static_cast<std::int64_t>(std::trunc(*d));
    }
    return std::nullopt;
}

std::optional<std::int64_t> TavikSettings::fullAccessSeenAt(const std::shared_ptr<Defaults>& suite) {
    if (!suite) return std::nullopt;
    auto value = suite->object(fullAccessSeenAtKey);
    if (!value) return std::nullopt;
    // A date is answered without the greater-than-zero test that plain numbers must pass.
    if (const auto* date = std::get_if<os::defaults::Date>(&*value)) return date->ms;
    double seconds = 0;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) seconds = static_cast<double>(*i);
    else if (const auto* d = std::get_if<double>(&*value)) seconds = *d;
    else return std::nullopt;
    // Written as a negated comparison so that NaN is rejected together with zero and negatives. A
    // stored 1.5 goes on to become 1500 ms.
    if (!(seconds > 0)) return std::nullopt;
    return base::saturating_round(seconds * 1000.0);
}

// The time is written before the notice goes out, so a process that reads the suite on receiving
// it can find the new value. 1500 ms is stored as 1.5; a time of 0 or less would read back as none
// through fullAccessSeenAt.
void TavikSettings::markFullAccessSeen(std::int64_t atMs) {
    if (auto suite = store())
        (void)suite->set(fullAccessSeenAtKey, static_cast<double>(atMs) / 1000.0);
    if (auto notices = os::notices::group_center()) notices->post(fullAccessSeenNotice);
}

// Reduces a tag to one of the nine ids: "zh-TW" gives "zh-Hant", "pt-PT" gives "pt-BR", "en-GB"
// gives "en", and an unlisted language such as "it" gives "zh-Hans". The comparisons use
// lower-case literals, so they depend on tag_pieces delivering lower-case pieces.
std::string TavikSettings::appLanguage(std::optional<std::string_view> firstLocalization) {
    const std::string_view tag = firstLocalization.value_or("zh-Hans");
    const std::vector<std::string> pieces = os::locale::tag_pieces(tag);
    if (pieces.empty()) return "zh-Hans";
    const std::string& language = pieces.front();
    if (language == "zh") {
        for (std::size_t i = 1; i < pieces.size(); ++i)
            if (pieces[i] == "hant" || pieces[i] == "tw" || pieces[i] == "hk" || pieces[i] == "mo") return "zh-Hant";
        return "zh-Hans";
    }
    if (language == "pt") return "pt-BR";
    for (const char* kept : {"en", "ja", "ko", "es", "fr", "de"})
        if (language == kept) return language;
    return "zh-Hans";
}

// LANGUAGE wins if it yields at least one usable name; "zh_CN.UTF-8:en_US:C" gives "zh_CN" and
// "en_US". The names keep their POSIX form here, and the caller turns them into tags.
std::vector<std::string> TavikSettings::preferredLocalizations() {
    // POSIX locale names ("zh_CN.UTF-8", "sr_RS@latin") lose their codeset and modifier.
    auto clean = [](std::string_view name) {
        name = name.substr(0, name.find_first_of(".@"));
        return std::string(name);
    };
    std::vector<std::string> out;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        while (!list.empty()) {
            const auto colon = list.find(':');
            auto one = clean(list.substr(0, colon));
            // "C" and "POSIX" name no language, and doubled colons leave empty entries; both are
            // skipped.
            if (!one.empty() && one != "C" && one != "POSIX") out.push_back(std::move(one));
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
        if (!out.empty()) return out;
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(var); value && *value) {
            auto one = clean(value);
            if (!one.empty() && one != "C" && one != "POSIX") out.push_back(std::move(one));
            // The first non-empty variable decides alone, even when it names no language: LC_ALL=C
            // with LANG=de_DE gives an empty list.
            break;
        }
    }
    return out;
}

std::string TavikSettings::appLanguage() {
    // The localization the user gets is the best match of the preferred languages among the
    // application's own, not the first preferred language as it is.
    static const std::vector<std::string> localizations = {"zh-Hans", "zh-Hant", "en", "ja", "ko",
                                                           "es",      "fr",      "de", "pt-BR"};
    std::vector<std::string> preferred;
    // Names that cannot be turned into a tag are dropped, and the order of preference is kept.
    for (const auto& name : preferredLocalizations())
        if (auto tag = os::locale::tag_from_posix_name(name)) preferred.push_back(std::move(*tag));
    const auto best = os::locale::best_match(preferred, localizations);
    // std::nullopt selects the one-argument form and so the "zh-Hans" default.
    if (!best) return appLanguage(std::nullopt);
    // The index refers to the localizations list, not to the preferred one.
    return appLanguage(localizations[*best]);
}

// ---- AI permission and voice tidying -------------------------------------------------------

std::optional<TavikSettings::VoiceTidyLevel> TavikSettings::voiceTidyLevel(std::int64_t rawValue) {
    // The enum is matched by value instead of cast, so 0, 3 or any other stored number gives none
    // and never an enumerator that does not exist.
    if (rawValue == 1) return VoiceTidyLevel::light;
    if (rawValue == 2) return VoiceTidyLevel::written;
    return std::nullopt;
}

// The root locale keeps the result independent of the user's language; under Turkish rules "I"
// would become a dotless i and the id would no longer match its stored entry. Readers and writers
// of the per-user lists must all go through this mapping.
std::string TavikSettings::normalizedUserId(std::string_view userId) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(userId.data(), static_cast<int32_t>(userId.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::set<std::string> TavikSettings::readSet(Defaults* suite, std::string_view key) {
    if (!suite) return {};
    auto list = suite->string_list(key);
    if (!list) return {};
    return {list->begin(), list->end()};
}

// Only the user id is normalized, so a list entry containing capitals never matches. An id found
// in both sets is answered as off.
TavikSettings::AiPermission TavikSettings::aiPermission(std::string_view userId, const std::set<std::string>& granted,
                                                        const std::set<std::string>& off) {
    const std::string id = normalizedUserId(userId);
    if (off.count(id)) return AiPermission::off;
    if (granted.count(id)) return AiPermission::granted;
    return AiPermission::undecided;
}

// With no suite both sets read as empty and the answer is undecided.
TavikSettings::AiPermission TavikSettings::aiPermission(std::string_view userId) {
    auto suite = store();
    return aiPermission(userId, readSet(suite.get(), aiProcessingGrantedKey), readSet(suite.get(), aiProcessingOffKey));
}

bool TavikSettings::aiProcessing(std::string_view userId) { return aiPermission(userId) == AiPermission::granted; }

// Keeps the id in exactly one of the two lists, so a later read finds a clear decision.
void TavikSettings::setAiProcessing(bool on, std::string_view userId) {
    auto suite = store();
    const std::string id = normalizedUserId(userId);
    auto granted = readSet(suite.get(), aiProcessingGrantedKey);
    auto off = readSet(suite.get(), aiProcessingOffKey);
    if (on) {
        granted.insert(id);
        off.erase(id);
    } else {
        granted.erase(id);
        off.insert(id);
    }
    if (!suite) return;
    // The grant list goes first. When a refusal is being reversed, the old entry in the off list
    // still wins until the second write.
    writeSet(*suite, aiProcessingGrantedKey, granted);
    writeSet(*suite, aiProcessingOffKey, off);
}

// Taking the id out of both lists restores undecided, a state setAiProcessing cannot produce.
void TavikSettings::clearAiPermissionForUITest(std::string_view userId) {
    auto suite = store();
    if (!suite) return;
    const std::string id = normalizedUserId(userId);
    auto granted = readSet(suite.get(), aiProcessingGrantedKey);
    auto off = readSet(suite.get(), aiProcessingOffKey);
    granted.erase(id);
    off.erase(id);
    writeSet(*suite, aiProcessingGrantedKey, granted);
    writeSet(*suite, aiProcessingOffKey, off);
}

// Only refusals are stored, so a user who never chose, or a missing suite, reads as on.
bool TavikSettings::voiceTidy(std::string_view userId) {
    auto suite = store();
    return readSet(suite.get(), voiceTidyOffKey).count(normalizedUserId(userId)) == 0;
}

void TavikSettings::setVoiceTidy(bool on, std::string_view userId) {
    auto suite = store();
    auto offSet = readSet(suite.get(), voiceTidyOffKey);
    if (on) offSet.erase(normalizedUserId(userId));
    else offSet.insert(normalizedUserId(userId));
    if (suite) writeSet(*suite, voiceTidyOffKey, offSet);
}

// Answers the raw number without checking it; voiceTidyLevel decides whether it names a level.
std::optional<std::int64_t> TavikSettings::voiceTidyLevelStored() {
    auto suite = store();
    if (!suite) return std::nullopt;
    return suite->integer(voiceTidyLevelKey);
}

}  // namespace tavik::platform
