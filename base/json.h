// The one JSON reader and the two compact writers of the system.
//
// Reading is strict: a member given twice (at any depth), anything but white space after the
// document, and ill-formed UTF-8 are refused, and integers stay apart from numbers with a fraction
// or an exponent ("1" is an integer, "1.0" and "1e0" are not). Records are then read member by
// member through the small readers below, which carry the member path for error texts.
//
// Error texts give a byte position and a member path and never quote the document: replies carry
// tokens, and error texts end up in logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavik::base {

using Json = nlohmann::json;                // members sorted by name (request bodies, reading)
using OrderedJson = nlohmann::ordered_json;  // members in insertion order (files written field by field)

struct JsonError {
    enum class Kind {
        syntax,            // not JSON at all, or broken at `position`
        invalid_utf8,      // ill-formed UTF-8 at `position` (or in a string being written)
        trailing_content,  // something other than white space after the document
        duplicate_member,  // `path` names a member given a second time
        too_deep,          // nesting beyond kMaxJsonDepth
        missing,           // a required member or element is absent
        wrong_type,        // present with another JSON type than `expected`
        out_of_range,      // an integer that does not fit `expected`
        wrong_length,      // a positional array with an unexpected number of elements
        non_finite,        // a NaN or infinity that a writer refused
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Kind kind = Kind::syntax;
    std::size_t position = npos;  // byte offset in the document (reading errors only)
    std::string path;             // "$", "$.user.id", "$.rows[2]". Parse errors show member names as
                                  // "<member>" (they are document content); reader errors show the
                                  // names the code asked for.
    std::string expected;         // what the reader wanted ("integer", "uint32", "2 to 5 elements")
    std::string found;            // the JSON type found ("string", "null", ...) or the element count

    // One line for logs and error details, without any document content.
    std::string message() const;

    bool operator==(const JsonError&) const = default;
};

inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses exactly one JSON document. See the file comment for what is refused.
[[nodiscard]] Result<Json, JsonError> parse_json_strict(std::string_view text);

// Compact writers (no blanks, no line breaks, UTF-8 written as is). NaN and infinities have no JSON
// form; rather than write them as null, the writers refuse them (non_finite), as they refuse
// strings that are not well-formed UTF-8 (invalid_utf8).
[[nodiscard]] Result<std::string, JsonError> to_json_sorted(const Json& value);
[[nodiscard]] Result<std::string, JsonError> to_json_ordered(const OrderedJson& value);

// The JSON type name used in error texts.
std::string_view json_type_name(const Json& value);

class JsonObjectReader;
class JsonArrayReader;

namespace json_detail {

// Converts one located value; `path` is used for the error only.
template <class T>
Result<T, JsonError> convert(const Json& v, const std::string& path);

// Appends ".name" (or ".<member>") to a path.
std::string member_path(const std::string& parent, std::string_view name);
std::string element_path(const std::string& parent, std::size_t index);

// get/opt/nullable over a reader whose `locate(key)` gives the value (or null) and `path_of(key)`.
template <class Derived, class Key>
class Access {
public:
    // Present with type T; absent fails with missing, other types with wrong_type.
    template <class T>
    Result<T, JsonError> get(Key key) const {
        const Json* v = self().locate(key);
        if (!v) return failure(JsonError{JsonError::Kind::missing, JsonError::npos, self().path_of(key), {}, {}});
        return convert<T>(*v, self().path_of(key));
    }
    // Absent gives nullopt; present must have type T (null is a wrong type).
    template <class T>
    Result<std::optional<T>, JsonError> opt(Key key) const {
        const Json* v = self().locate(key);
        if (!v) return std::optional<T>{};
        auto r = convert<T>(*v, self().path_of(key));
        if (!r) return failure(std::move(r).error());
        return std::optional<T>{std::move(r).value()};
    }
    // Absent or null gives nullopt; anything else must have type T.
    template <class T>
    Result<std::optional<T>, JsonError> nullable(Key key) const {
        const Json* v = self().locate(key);
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = convert<T>(*v, self().path_of(key));
        if (!r) return failure(std::move(r).error());
        return std::optional<T>{std::move(r).value()};
    }
    // Absent gives `fallback`; present must have type T.
    template <class T>
    Result<T, JsonError> get_or(Key key, T fallback) const {
        const Json* v = self().locate(key);
        if (!v) return fallback;
        return convert<T>(*v, self().path_of(key));
    }

    bool has(Key key) const { return self().locate(key) != nullptr; }

    Result<std::string, JsonError> get_string(Key k) const { return get<std::string>(k); }
    Result<std::int64_t, JsonError> get_int64(Key k) const { return get<std::int64_t>(k); }
    Result<std::uint64_t, JsonError> get_uint64(Key k) const { return get<std::uint64_t>(k); }
    Result<std::int32_t, JsonError> get_int32(Key k) const { return get<std::int32_t>(k); }
    Result<std::uint32_t, JsonError> get_uint32(Key k) const { return get<std::uint32_t>(k); }
    Result<bool, JsonError> get_bool(Key k) const { return get<bool>(k); }
    // Any JSON number, integers included.
    Result<double, JsonError> get_double(Key k) const { return get<double>(k); }
    Result<JsonObjectReader, JsonError> get_object(Key k) const;
    Result<JsonArrayReader, JsonError> get_array(Key k) const;
    // Present, of any type (null included); the pointer refers into the document.
    Result<const Json*, JsonError> get_any(Key k) const { return get<const Json*>(k); }
    // The member itself, or nullptr when absent.
    const Json* opt_any(Key k) const { return self().locate(k); }

    Result<std::optional<std::string>, JsonError> opt_string(Key k) const { return opt<std::string>(k); }
    Result<std::optional<std::int64_t>, JsonError> opt_int64(Key k) const { return opt<std::int64_t>(k); }
    Result<std::optional<std::uint64_t>, JsonError> opt_uint64(Key k) const { return opt<std::uint64_t>(k); }
    Result<std::optional<bool>, JsonError> opt_bool(Key k) const { return opt<bool>(k); }
    Result<std::optional<double>, JsonError> opt_double(Key k) const { return opt<double>(k); }

    Result<std::optional<std::string>, JsonError> nullable_string(Key k) const { return nullable<std::string>(k); }
    Result<std::optional<std::int64_t>, JsonError> nullable_int64(Key k) const { return nullable<std::int64_t>(k); }
    Result<std::optional<std::uint64_t>, JsonError> nullable_uint64(Key k) const { return nullable<std::uint64_t>(k); }
    Result<std::optional<bool>, JsonError> nullable_bool(Key k) const { return nullable<bool>(k); }
    Result<std::optional<double>, JsonError> nullable_double(Key k) const { return nullable<double>(k); }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace json_detail

// Reads the members of one JSON object:
//     auto r = TAVIK_TRY(JsonObjectReader::of(reply));
//     tokens.access_token = TAVIK_TRY(r.get_string("access_token"));
//     tokens.expires_in = TAVIK_TRY(r.get_int64("expires_in"));
// Members not asked for are ignored. The reader refers to `value`, which must outlive it.
class JsonObjectReader : public json_detail::Access<JsonObjectReader, std::string_view> {
public:
    static Result<JsonObjectReader, JsonError> of(const Json& value, std::string path = "$");

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    const Json* locate(std::string_view name) const;
    std::string path_of(std::string_view name) const { return json_detail::member_path(path_, name); }

private:
    JsonObjectReader(const Json& v, std::string path) : value_(&v), path_(std::move(path)) {}
    const Json* value_;
    std::string path_;
};

// Reads the elements of one JSON array by index; an index past the end counts as absent.
class JsonArrayReader : public json_detail::Access<JsonArrayReader, std::size_t> {
public:
    // Any length.
    static Result<JsonArrayReader, JsonError> of(const Json& value, std::string path = "$");
    // A positional record: between `min` and `max` elements, both included.
    static Result<JsonArrayReader, JsonError> sized(const Json& value, std::size_t min, std::size_t max,
                                                    std::string path = "$");
    static Result<JsonArrayReader, JsonError> exactly(const Json& value, std::size_t n, std::string path = "$") {
        return sized(value, n, n, std::move(path));
    }

    std::size_t size() const { return value_->size(); }
    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    const Json* locate(std::size_t index) const;
    std::string path_of(std::size_t index) const { return json_detail::element_path(path_, index); }

private:
    JsonArrayReader(const Json& v, std::string path) : value_(&v), path_(std::move(path)) {}
    const Json* value_;
    std::string path_;
};

// A record that the service sends either as an object or as a positional array of its members in
// declaration order. `names` lists the members in that order; an array may leave out trailing
// members (at least `min_positional` elements) and may not have more than `names.size()`.
//     auto r = TAVIK_TRY(JsonRecordReader::of(row, {"day", "kind", "count", "chars", "seconds"}, 2));
//     usage.day = TAVIK_TRY(r.get_string("day"));
class JsonRecordReader : public json_detail::Access<JsonRecordReader, std::string_view> {
public:
    static Result<JsonRecordReader, JsonError> of(const Json& value, std::initializer_list<std::string_view> names,
                                                  std::size_t min_positional, std::string path = "$");

    bool positional() const { return value_->is_array(); }
    const Json& json() const { return *value_; }

    const Json* locate(std::string_view name) const;
    std::string path_of(std::string_view name) const;

private:
    JsonRecordReader(const Json& v, std::vector<std::string_view> names, std::string path)
        : value_(&v), names_(std::move(names)), path_(std::move(path)) {}
    std::optional<std::size_t> index_of(std::string_view name) const;

    const Json* value_;
    std::vector<std::string_view> names_;  // refer to the caller's literals
    std::string path_;
};

// Free-function forms for one-off reads of an object's member.
inline Result<std::string, JsonError> get_string(const Json& obj, std::string_view name) {
    return TAVIK_TRY(JsonObjectReader::of(obj)).get_string(name);
}
inline Result<std::int64_t, JsonError> get_int64(const Json& obj, std::string_view name) {
    return TAVIK_TRY(JsonObjectReader::of(obj)).get_int64(name);
}
inline Result<std::uint64_t, JsonError> get_uint64(const Json& obj, std::string_view name) {
    return TAVIK_TRY(JsonObjectReader::of(obj)).get_uint64(name);
}
inline Result<bool, JsonError> get_bool(const Json& obj, std::string_view name) {
    return TAVIK_TRY(JsonObjectReader::of(obj)).get_bool(name);
}
inline Result<double, JsonError> get_double(const Json& obj, std::string_view name) {
    return TAVIK_TRY(JsonObjectReader::of(obj)).get_double(name);
}

namespace json_detail {

template <class Derived, class Key>
Result<JsonObjectReader, JsonError> Access<Derived, Key>::get_object(Key k) const {
    return get<JsonObjectReader>(k);
}
template <class Derived, class Key>
Result<JsonArrayReader, JsonError> Access<Derived, Key>::get_array(Key k) const {
    return get<JsonArrayReader>(k);
}

template <> Result<std::string, JsonError> convert<std::string>(const Json&, const std::string&);
template <> Result<std::int64_t, JsonError> convert<std::int64_t>(const Json&, const std::string&);
template <> Result<std::uint64_t, JsonError> convert<std::uint64_t>(const Json&, const std::string&);
template <> Result<std::int32_t, JsonError> convert<std::int32_t>(const Json&, const std::string&);
template <> Result<std::uint32_t, JsonError> convert<std::uint32_t>(const Json&, const std::string&);
template <> Result<bool, JsonError> convert<bool>(const Json&, const std::string&);
template <> Result<double, JsonError> convert<double>(const Json&, const std::string&);
template <> Result<const Json*, JsonError> convert<const Json*>(const Json&, const std::string&);
template <> Result<JsonObjectReader, JsonError> convert<JsonObjectReader>(const Json&, const std::string&);
template <> Result<JsonArrayReader, JsonError> convert<JsonArrayReader>(const Json&, const std::string&);

}  // namespace json_detail

}  // namespace tavik::base
