// Typed key-value settings domains (the stand-in for user defaults): one JSON file per domain,
// shared by every process that opens the same file, plus an in-memory domain for tests.
//
// Values keep their type: a Boolean never reads as a number, an integer stays apart from a double,
// a date from both. Readers see another process's write on their next read: nothing is cached
// beyond the bytes of the file.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::os::defaults {

// A point in time, milliseconds since 1970 UTC.
struct Date {
    std::int64_t ms = 0;
    bool operator==(const Date&) const = default;
};

// Raw bytes.
struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
};

// Whatever a domain file holds that is none of the types above (a list with non-strings, an
// object, null). Kept so that readers can tell "present but of another type" from "absent".
struct Other {
    std::string json;
    bool operator==(const Other&) const = default;
};

using StringList = std::vector<std::string>;
using Value = std::variant<bool, std::int64_t, double, Date, std::string, StringList, Data, Other>;

struct DefaultsError {
    std::string message;
    bool operator==(const DefaultsError&) const = default;
};

class Defaults {
public:
    virtual ~Defaults() = default;

    // The value under `key`, read afresh; nullopt when absent or when the domain cannot be read.
    virtual std::optional<Value> object(std::string_view key) = 0;
    [[nodiscard]] virtual base::Result<void, DefaultsError> set(std::string_view key, Value value) = 0;
    [[nodiscard]] virtual base::Result<void, DefaultsError> remove(std::string_view key) = 0;

    // Typed reads. Each answers nullopt when the key is absent or holds another type.
    std::optional<bool> boolean(std::string_view key);          // a stored Boolean only
    std::optional<std::int64_t> integer(std::string_view key);  // an integer, or a double with no fraction in range
    std::optional<double> number(std::string_view key);         // an integer or a double
    std::optional<std::string> string(std::string_view key);
    std::optional<StringList> string_list(std::string_view key);
    std::optional<Date> date(std::string_view key);
    std::optional<Data> data(std::string_view key);

    // The lenient Boolean reading other settings systems give: a Boolean; a non-zero number; a
    // string "true"/"yes" (any case) or a non-zero integer text. Absent and anything else: false.
    bool coerced_bool(std::string_view key);
};

// A domain kept in one JSON file. Writes take an exclusive flock on "<file>.lock", re-read the
// file, change one key and replace the file atomically, so concurrent writers of different keys
// never lose each other's values. A file that exists but cannot be decoded is moved aside
// ("<file>.corrupt-<ms>") before the first write instead of being overwritten.
class JsonFileDefaults final : public Defaults {
public:
    explicit JsonFileDefaults(std::filesystem::path file);

    std::optional<Value> object(std::string_view key) override;
    base::Result<void, DefaultsError> set(std::string_view key, Value value) override;
    base::Result<void, DefaultsError> remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::string cached_bytes_;  // the file as last parsed
    std::map<std::string, Value, std::less<>> cached_values_;
    bool cache_valid_ = false;
};

// A domain in memory, for tests.
class MemoryDefaults final : public Defaults {
public:
    std::optional<Value> object(std::string_view key) override;
    base::Result<void, DefaultsError> set(std::string_view key, Value value) override;
    base::Result<void, DefaultsError> remove(std::string_view key) override;

private:
    std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
};

// The JSON coding of a domain file (exposed for tests and tools): a JSON object whose members are
// the keys. Booleans, integers, doubles, strings and lists of strings are plain JSON; a date is
// {"$date": <ms since 1970>} and data {"$data": "<base64>"}. Doubles are always written with a
// fraction or exponent, so they read back as doubles.
std::optional<std::map<std::string, Value, std::less<>>> decode_domain(std::string_view json);
std::string encode_domain(const std::map<std::string, Value, std::less<>>& values);

// The shared suite of the application group: "<container>/Preferences/<suite>.json". nullptr when
// there is no container.
std::shared_ptr<Defaults> open_suite(std::string_view suite);

// The standard domain of this program: "$XDG_CONFIG_HOME/tavik/<domain>.json" (~/.config when
// unset). nullptr when neither XDG_CONFIG_HOME nor HOME is known.
std::shared_ptr<Defaults> open_standard_domain(std::string_view domain = "app.tavik.keyboard");

}  // namespace tavik::os::defaults
