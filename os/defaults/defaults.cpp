// The JSON-file and in-memory domains and the typed reads over any domain.
#include "os/defaults/defaults.h"

#include "base/base64.h"
#include "base/json.h"
#include "os/container/container.h"
#include "os/files/files.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavik::os::defaults {

namespace {

using Json = nlohmann::json;
using Map = std::map<std::string, Value, std::less<>>;

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The document, unless it is not JSON or nests deeper than the strict reader allows: writing a
// deeper one back (and copying it) would recurse once per level and could exhaust the stack. A
// member given twice reads as its last value, as settings files always have.
std::optional<Json> parse_bounded(std::string_view text) {
    // The flag is needed because a callback that returns false only drops that value from the
    // result. Without it, a document nested too deep would come back with a part silently missing.
    bool too_deep = false;
    auto bound = [&](int depth, Json::parse_event_t event, Json&) {
        // The outermost container is reported at depth 0, so kMaxJsonDepth nested levels pass and
        // the next one is refused.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= base::kMaxJsonDepth)
            too_deep = true;
        return !too_deep;
    };
    auto j = Json::parse(text, bound, /*allow_exceptions=*/false);
    if (too_deep || j.is_discarded()) return std::nullopt;
    return j;
}

// Maps parsed JSON to the stored types. What fits none of them becomes Other with its JSON text,
// so json_from_value can write it back when another key is changed.
Value value_from_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::boolean: return j.get<bool>();
        case Json::value_t::number_integer: return j.get<std::int64_t>();
        // Beyond int64: keep it a number rather than wrapping it.
        case Json::value_t::number_unsigned: {
            // The parser gives non-negative integers this unsigned type, so an ordinary 5 comes
            // through here and becomes an int64. 9223372036854775807 still fits;
            // 9223372036854775808 becomes a double.
            const auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
            return static_cast<double>(u);
        }
        case Json::value_t::number_float: return j.get<double>();
        case Json::value_t::string: return j.get<std::string>();
        case Json::value_t::array: {
            StringList list;
            for (const auto& e : j) {
                // One element that is not a string turns the whole list into Other: ["a",1] is
                // kept as text, and the "a" already collected is dropped. An empty array gives an
                // empty StringList.
                if (!e.is_string()) return Other{j.dump()};
                list.push_back(e.get<std::string>());
            }
            return list;
        }
        case Json::value_t::object: {
            // The tags count only when they are the sole member. {"$date":5,"x":1} stays Other,
            // because reading it as a Date would lose "x" at the next write.
            if (j.size() == 1) {
                if (auto it = j.find("$date"); it != j.end() && it->is_number_integer())
                    return Date{it->get<std::int64_t>()};
                if (auto it = j.find("$data"); it != j.end() && it->is_string()) {
                    auto bytes = base::base64_decode(it->get_ref<const std::string&>());
                    // Text that is not valid base64 falls through to Other, which keeps it as it
                    // was.
                    if (bytes.ok()) return Data{std::string(bytes->begin(), bytes->end())};
                }
            }
            return Other{j.dump()};
        }
        default: return Other{j.dump()};
    }
}

// The inverse of value_from_json. Date and Data get their one-member tag objects, Other is parsed
// back into the JSON it holds, and the remaining types convert directly.
Json json_from_value(const Value& v) {
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Date>) {
                return Json{{"$date", x.ms}};
            } else if constexpr (std::is_same_v<T, Data>) {
                return Json{{"$data", base::base64_encode(std::string_view(x.bytes))}};
            } else if constexpr (std::is_same_v<T, Other>) {
                auto parsed = parse_bounded(x.json);
                // An Other that does not parse becomes null. check_value refuses such values in
                // set, so this covers the case without failing the whole encoding.
                if (!parsed) return Json();
                return std::move(*parsed);
            } else {
                return Json(x);
            }
        },
        v);
}

// Run by both set methods before anything is stored. nlohmann writes NaN and infinity as null, so
// a number like that would read back as Other instead of a double.
base::Result<void, DefaultsError> check_value(const Value& v) {
    if (const auto* d = std::get_if<double>(&v); d && !std::isfinite(*d))
        return base::failure(DefaultsError{"a stored number must be finite"});
    if (const auto* o = std::get_if<Other>(&v); o && !parse_bounded(o->json))
        return base::failure(DefaultsError{"a stored value must be JSON of a bounded depth"});
    return {};
}

}  // namespace

std::optional<Map> decode_domain(std::string_view text) {
    auto j = parse_bounded(text);
    // A domain is an object at the top level; valid JSON of another kind, such as [1], is
    // undecodable just like broken text.
    if (!j || !j->is_object()) return std::nullopt;
    Map out;
    for (auto it = j->begin(); it != j->end(); ++it) out.insert_or_assign(it.key(), value_from_json(it.value()));
    return out;
}

std::string encode_domain(const Map& values) {
    // Starting from an explicit object makes an empty map encode as {}. A default Json would print
    // null, which decode_domain rejects.
    Json j = Json::object();
    for (const auto& [k, v] : values) j[k] = json_from_value(v);
    // Replacement of ill-formed UTF-8 keeps a bad key from making the whole file unwritable.
    return j.dump(1, '\t', false, Json::error_handler_t::replace);
}

// ---- typed reads -------------------------------------------------------------------------

std::optional<bool> Defaults::boolean(std::string_view key) {
    // object() returns its own copy, so the typed reads may take the value apart or move from it
    // without touching the domain.
    auto v = object(key);
    if (const bool* b = v ? std::get_if<bool>(&*v) : nullptr) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Defaults::integer(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* d = std::get_if<double>(&*v)) {
        // 2.0 written by a writer that keeps every number a double still counts as 2.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 &&
            *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> Defaults::number(std::string_view key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    // Integers beyond 2^53 may be rounded here, as a double cannot hold all of them exactly.
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    return std::nullopt;
}

std::optional<std::string> Defaults::string(std::string_view key) {
    auto v = object(key);
    if (auto* s = v ? std::get_if<std::string>(&*v) : nullptr) return std::move(*s);
    return std::nullopt;
}

std::optional<StringList> Defaults::string_list(std::string_view key) {
    auto v = object(key);
    if (auto* l = v ? std::get_if<StringList>(&*v) : nullptr) return std::move(*l);
    return std::nullopt;
}

std::optional<Date> Defaults::date(std::string_view key) {
    auto v = object(key);
    if (const auto* d = v ? std::get_if<Date>(&*v) : nullptr) return *d;
    return std::nullopt;
}

std::optional<Data> Defaults::data(std::string_view key) {
    auto v = object(key);
    if (auto* d = v ? std::get_if<Data>(&*v) : nullptr) return std::move(*d);
    return std::nullopt;
}

bool Defaults::coerced_bool(std::string_view key) {
    auto v = object(key);
    if (!v) return false;
    if (const bool* b = std::get_if<bool>(&*v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&*v)) return *d != 0.0 && !std::isnan(*d);
    if (const auto* s = std::get_if<std::string>(&*v)) {
        const std::string l = lower_ascii(*s);
        if (l == "true" || l == "yes") return true;
        char* end = nullptr;
        // strtoll reports overflow through errno and does not reset it on success, so an old error
        // would otherwise spoil the check below.
        errno = 0;
        const long long n = std::strtoll(l.c_str(), &end, 10);
        // The whole text must be a number: "1x" stops at 'x' and gives false, and empty text gives
        // false because nothing was consumed.
        return end != l.c_str() && *end == '\0' && errno == 0 && n != 0;
    }
    return false;
}

// ---- JSON file domain --------------------------------------------------------------------

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

// The file is read before the mutex is taken; the mutex guards only the cache, which threads
// sharing this object use together.
std::optional<Value> JsonFileDefaults::object(std::string_view key) {
    auto bytes = files::read_file(file_);
    if (!bytes.ok()) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The file is small; reading it whole on every call is what makes another process's write
    // visible at once. Only the parse is skipped when nothing changed.
    if (!cache_valid_ || *bytes != cached_bytes_) {
        auto decoded = decode_domain(*bytes);
        // On a failed decode the cache stays as it was. Its bytes still belong to its values, so
        // it serves again if the file returns to that content.
        if (!decoded) return std::nullopt;
        cached_values_ = std::move(*decoded);
        cached_bytes_ = std::move(*bytes);
        cache_valid_ = true;
    }
    auto it = cached_values_.find(key);
    if (it == cached_values_.end()) return std::nullopt;
    // Returned as a copy, since a later call may replace the whole map once the mutex is released.
    return it->second;
}

namespace {

// Read-modify-write of one domain file under its lock file.
template <class Change>
base::Result<void, DefaultsError> rewrite(const std::filesystem::path& file, Change&& change) {
    auto err = [](const files::FileError& e) { return base::failure(DefaultsError{e.message}); };
    // The directory comes first because the lock file lives in it too.
    if (auto made = files::ensure_directory(file.parent_path(), 0700); !made.ok()) return err(made.error());
    auto lock_path = file;
    // The lock has a file of its own because the data file is replaced on each write, and a lock
    // on it would stay with the replaced file.
    lock_path += ".lock";
    auto lock = files::FileLock::acquire(lock_path);
    if (!lock.ok()) return err(lock.error());

    // From here to the return everything runs under the lock. Reading before taking it could miss
    // another writer's key and then write the file back without it.
    Map values;
    auto bytes = files::read_file(file);
    if (bytes.ok()) {
        auto decoded = decode_domain(*bytes);
        if (decoded) {
            values = std::move(*decoded);
        } else {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // If the file cannot be moved the change is given up, so the old content is not
            // overwritten. After a move, values is still empty and the change starts a new domain.
            if (auto aside = files::move_aside(file, now); !aside.ok()) return err(aside.error());
        }
    } else if (bytes.error().code != ENOENT) {
        return err(bytes.error());
    }
    // A change that returns false altered nothing, so the file is left untouched.
    if (!change(values)) return {};
    if (auto written = files::write_atomically(file, encode_domain(values), 0600); !written.ok())
        return err(written.error());
    return {};
}

}  // namespace

base::Result<void, DefaultsError> JsonFileDefaults::set(std::string_view key, Value value) {
    // Checked before rewrite, so a refused value creates no directory or lock file.
    TAVIK_TRY(check_value(value));
    return rewrite(file_, [&](Map& values) {
        values.insert_or_assign(std::string(key), std::move(value));
        return true;
    });
}

base::Result<void, DefaultsError> JsonFileDefaults::remove(std::string_view key) {
    return rewrite(file_, [&](Map& values) {
        auto it = values.find(key);
        // Removing an absent key succeeds without rewriting the file.
        if (it == values.end()) return false;
        values.erase(it);
        return true;
    });
}

// ---- memory domain -----------------------------------------------------------------------

std::optional<Value> MemoryDefaults::object(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

base::Result<void, DefaultsError> MemoryDefaults::set(std::string_view key, Value value) {
    // The same check as for files, so a test on this domain sees the same refusals.
    TAVIK_TRY(check_value(value));
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return {};
}

base::Result<void, DefaultsError> MemoryDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    return {};
}

// ---- domains of this program -------------------------------------------------------------

namespace {

// Keeps the name a single path component, so the file stays in the directory it is joined to. A
// NUL would end the name early in system calls: "a\0b.json" would open "a".
bool plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::shared_ptr<Defaults> open_suite(std::string_view suite) {
    if (!plain_file_name(suite)) return nullptr;
    auto root = container::group_container();
    if (!root) return nullptr;
    // Each call makes a new object with its own cache; two of them on one file coordinate through
    // the lock file. "Preferences" is created by the first write, not here.
    return std::make_shared<JsonFileDefaults>(*root / "Preferences" / (std::string(suite) + ".json"));
}

std::shared_ptr<Defaults> open_standard_domain(std::string_view domain) {
    if (!plain_file_name(domain)) return nullptr;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return nullptr;
    }
    return std::make_shared<JsonFileDefaults>(base / "tavik" / (std::string(domain) + ".json"));
}

}  // namespace tavik::os::defaults
