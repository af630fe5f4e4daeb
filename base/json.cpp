/*
 * Turns JSON text into a Json tree, writes trees back as compact text, and reads typed values out
 * of a tree, reporting refusals as JsonError. Parsing runs nlohmann's SAX parser over a
 * byte-counting iterator into StrictBuilder, which grows the tree and stops the parser at the
 * first refusal. Writing checks the whole tree before dumping it. The readers hold a pointer into
 * the tree and a path: a lookup locates the value, then a convert specialization checks its type
 * and range. The tree must therefore stay alive and unchanged while readers or pointers into it
 * are in use.
 */
#include "base/json.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "base/utf8.h"

namespace tavik::base {
namespace {

using Kind = JsonError::Kind;

// The position comes last here, unlike in JsonError, so that callers without one can leave it at
// npos. The braces below fill JsonError in declaration order, so reordering its members means
// changing them too.
JsonError make_error(Kind kind, std::string path, std::string expected = {}, std::string found = {},
                     std::size_t position = JsonError::npos) {
    return JsonError{kind, position, std::move(path), std::move(expected), std::move(found)};
}

// Member names come from the document; only plain identifiers are shown, so that a hostile or
// unusual name cannot carry content into an error text.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    // Explicit ranges keep the test independent of the locale, and every byte of a non-ASCII
    // character fails it.
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

// Counts the bytes the parser has consumed, so SAX events can be given a position.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** reached = nullptr;  // where the parser's copy of the iterator stands

    reference operator*() const { return *p; }
    // The parser advances its own copy of the iterator, so the new place is written through the
    // shared pointer; p alone would stay invisible to the caller. After n bytes *reached is the
    // start plus n, one past the last byte consumed.
    CountingIterator& operator++() {
        *reached = ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        // Goes through the prefix form so that this step is recorded too.
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Builds the value like nlohmann's own DOM parser, refusing a member name already present in its
// object and nesting beyond kMaxJsonDepth.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    StrictBuilder(const char* const* reached, const char* base) : reached_(reached), base_(base) {}

    Json root;
    std::optional<JsonError> error;

    bool null() override { handle_value(nullptr); return true; }
    bool boolean(bool v) override { handle_value(v); return true; }
    bool number_integer(number_integer_t v) override { handle_value(v); return true; }
    bool number_unsigned(number_unsigned_t v) override { handle_value(v); return true; }
    bool number_float(number_float_t v, const string_t&) override { handle_value(v); return true; }
    bool string(string_t& v) override { handle_value(std::move(v)); return true; }
    bool binary(binary_t& v) override { handle_value(std::move(v)); return true; }

    bool start_object(std::size_t) override {
        // Tested before the push: with a limit of 256, the 256th nested container still opens and
        // the 257th is refused without entering the tree.
        if (stack_.size() >= kMaxJsonDepth) return fail(Kind::too_deep);
        // handle_value returns the container's final place in the tree, not a temporary, so later
        // members land directly in it. These pointers stay valid because only the innermost open
        // container grows: a parent array cannot reallocate while a child of it is open.
        stack_.push_back(handle_value(Json::value_t::object));
        keyed_.push_back(false);
        return true;
    }
    bool key(string_t& k) override {
        // One lookup both refuses a second occurrence and makes the slot; the parser's token
        // buffer is cleared before its next token, so the name can be taken.
        auto [at, added] = stack_.back()->get_ref<Json::object_t&>().try_emplace(std::move(k));
        // Set before the duplicate test so that the error path includes the member. For
        // {"a":1,"a":2} the error has path "$.<member>" and position 10, just past the second
        // name.
        keyed_.back() = true;
        if (!added) return fail(Kind::duplicate_member);
        member_ = &at->second;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        keyed_.pop_back();
        // The stack empties only when the root itself closes; from then on a parse error means
        // trailing content.
        done_ = stack_.empty();
        return true;
    }
    bool start_array(std::size_t) override {
        if (stack_.size() >= kMaxJsonDepth) return fail(Kind::too_deep);
        stack_.push_back(handle_value(Json::value_t::array));
        keyed_.push_back(false);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        keyed_.pop_back();
        done_ = stack_.empty();
        return true;
    }

    // Reached when the parser itself rejects the text; refusals made by fail() stop it without
    // coming through here. A number too large for a double, such as 1e999, also arrives here and
    // counts as a syntax error.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        // The exception's text quotes the last token read; only its kind is used.
        (void)ex;
        // Once the root value is complete, whatever made the parser stop is trailing content.
        Kind kind = done_ ? Kind::trailing_content : Kind::syntax;
        // nlohmann counts the offending byte itself; report the offset where it starts.
        error = make_error(kind, current_path(), {}, {}, position > 0 ? position - 1 : 0);
        return false;
    }

private:
    // Stores a value where the parse currently stands and returns its address: as the root when
    // nothing is open, as a new last element in an array, or in the slot that key() made in an
    // object. A value in an object follows its key, so member_ has been set again even if a nested
    // object changed it in between.
    template <class V>
    Json* handle_value(V&& v) {
        if (stack_.empty()) {
            // Parentheses matter: with braces nlohmann can take the value as a one-element list
            // and build an array.
            root = Json(std::forward<V>(v));
            // A scalar root is complete at once; an object or array only at its matching end
            // event.
            done_ = !root.is_structured();
            return &root;
        }
        Json* top = stack_.back();
        if (top->is_array()) {
            top->emplace_back(std::forward<V>(v));
            return &top->back();
        }
        *member_ = Json(std::forward<V>(v));
        return member_;
    }

    // The position is the number of bytes consumed so far, so it lies just past the token that
    // caused the refusal. Returning false makes the parser stop, which keeps this error from being
    // overwritten.
    bool fail(Kind kind) {
        error = make_error(kind, current_path(), {}, {}, static_cast<std::size_t>(*reached_ - base_));
        return false;
    }

    // Path to the value being read: for each open container the member or element in progress.
    std::string current_path() const {
        std::string path = "$";
        // Walks from the root inwards. If parsing breaks at the value of "id" in
        // {"rows":[1,2,{"id":?, the open containers are object, array and object, and the array
        // already holds three elements, so the path is "$.<member>[2].<member>". In [1,2,? the
        // array is innermost with two elements, giving "$[2]".
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            const Json& c = *stack_[i];
            if (c.is_object()) {
                // Member names are document content: the path shows only where, not which.
                if (keyed_[i]) path += ".<member>";
            } else {
                // Outer levels hold the open child as their last element; the innermost level is
                // about to read its next element.
                std::size_t n = c.size();
                std::size_t index = (i + 1 < stack_.size()) ? (n > 0 ? n - 1 : 0) : n;
                path = json_detail::element_path(path, index);
            }
        }
        return path;
    }

    const char* const* reached_;
    const char* base_;
    std::vector<Json*> stack_;
    // Grows and shrinks together with stack_, arrays pushing a false that is not read, so that
    // index i means the same container in both.
    std::vector<bool> keyed_;  // per open object: a member name has been read
    Json* member_ = nullptr;
    bool done_ = false;  // the root value is complete
};

// Searches depth first and returns the first value that cannot be written, with its path. A
// template because Json and OrderedJson are distinct types that share the value_t enumeration.
template <class J>
std::optional<JsonError> check_writable(const J& v, const std::string& path) {
    switch (v.type()) {
    case nlohmann::detail::value_t::number_float:
        if (!std::isfinite(v.template get<double>())) return make_error(Kind::non_finite, path);
        return std::nullopt;
    case nlohmann::detail::value_t::string:
        if (!is_valid_utf8(v.template get_ref<const std::string&>())) return make_error(Kind::invalid_utf8, path);
        return std::nullopt;
    case nlohmann::detail::value_t::object:
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string child = json_detail::member_path(path, it.key());  // names of our own values
            // An ill-formed name fails the plain-name test, so the path shows it as "<member>" and
            // the bad bytes stay out of the error.
            if (!is_valid_utf8(it.key())) return make_error(Kind::invalid_utf8, child);
            if (auto e = check_writable(it.value(), child)) return e;
        }
        return std::nullopt;
    case nlohmann::detail::value_t::array: {
        std::size_t i = 0;
        for (const auto& e : v) {
            if (auto err = check_writable(e, json_detail::element_path(path, i))) return err;
            ++i;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <class J>
Result<std::string, JsonError> write_compact(const J& v) {
    // Must precede dump(), which would write NaN and infinity as null without failing and would
    // throw on ill-formed UTF-8.
    if (auto e = check_writable(v, "$")) return failure(std::move(*e));
    try {
        return v.dump();
    } catch (const std::exception&) {
        // Unreachable after the check above (binary values aside); never let it escape.
        return failure(make_error(Kind::wrong_type, "$", "JSON value", "binary"));
    }
}

}  // namespace

// Position and path are left out when unset. A duplicate at byte 10 gives "member given twice at
// byte 10 in $.<member>", while ill-formed UTF-8 found by the parser has no path and ends after
// the byte.
std::string JsonError::message() const {
    std::string at = position == npos ? std::string() : " at byte " + std::to_string(position);
    std::string in = path.empty() ? std::string() : " in " + path;
    switch (kind) {
    case Kind::syntax: return "not valid JSON" + at + in;
    case Kind::invalid_utf8: return "ill-formed UTF-8" + at + in;
    case Kind::trailing_content: return "content after the JSON document" + at;
    case Kind::duplicate_member: return "member given twice" + at + in;
    case Kind::too_deep: return "JSON nested too deeply" + at + in;
    case Kind::missing: return "missing " + path;
    case Kind::wrong_type: return path + ": expected " + expected + ", found " + found;
    case Kind::out_of_range: return path + ": integer out of range for " + expected;
    case Kind::wrong_length: return path + ": expected " + expected + ", found " + found;
    case Kind::non_finite: return path + ": NaN or infinity has no JSON form";
    }
    return "JSON error";
}

// Signed and unsigned storage share one name because the difference is internal to nlohmann. The
// name for floats explains why 1.0 is refused where an integer is expected.
std::string_view json_type_name(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number with fraction or exponent";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "other";
    }
}

Result<Json, JsonError> parse_json_strict(std::string_view text) {
    // The parser refuses ill-formed UTF-8 in strings and any byte above 0x7F outside them, so a
    // document it accepts in full is well-formed; only a refused one is searched, and ill-formed
    // UTF-8 is then reported before whatever else stopped the parser. It takes a NUL byte for the
    // end of input, though, and a NUL inside a document or before it is refused, so the first NUL
    // of an accepted one follows the document and anything after it was never read.
    const char* reached = text.data();
    StrictBuilder builder(&reached, text.data());
    CountingIterator first{text.data(), &reached};
    CountingIterator last{text.data() + text.size(), &reached};
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        // Searches the whole text, so ill-formed UTF-8 wins even when the builder stopped earlier
        // for another reason.
        if (auto bad = find_invalid_utf8(text)) return failure(make_error(Kind::invalid_utf8, {}, {}, {}, *bad));
        if (builder.error) return failure(std::move(*builder.error));
        // Covers an exception that ended the parse before any error was recorded; the bytes
        // consumed are then the only known position.
        return failure(make_error(Kind::syntax, "$", {}, {}, static_cast<std::size_t>(reached - text.data())));
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        // The search starts at the NUL, so its offset is added back. For "{}", a NUL and a byte
        // 0xFF, nul is 2 and *bad is 1, which reports byte 3; with an ordinary letter instead,
        // trailing content is reported at byte 2.
        if (auto bad = find_invalid_utf8(text.substr(nul))) return failure(make_error(Kind::invalid_utf8, {}, {}, {}, nul + *bad));
        return failure(make_error(Kind::trailing_content, "$", {}, {}, nul));
    }
    // A member of a local is not moved implicitly, so without std::move the whole tree would be
    // copied.
    return std::move(builder.root);
}

Result<std::string, JsonError> to_json_sorted(const Json& value) { return write_compact(value); }
Result<std::string, JsonError> to_json_ordered(const OrderedJson& value) { return write_compact(value); }

namespace json_detail {

// Unlike the parser's paths, this shows plain names: "$.user" and "id" give "$.user.id", whereas a
// name with a blank gives "$.user.<member>".
std::string member_path(const std::string& parent, std::string_view name) {
    std::string p = parent;
    p += '.';
    if (plain_name(name))
        p += name;
    else
        p += "<member>";
    return p;
}

std::string element_path(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

namespace {
JsonError type_error(const Json& v, const std::string& path, std::string expected) {
    return make_error(Kind::wrong_type, path, std::move(expected), std::string(json_type_name(v)));
}

// Converts without wrapping or truncating. `name` is the target type as shown in the error. An
// integer literal beyond 64 bits is stored by nlohmann as a float, so it fails as wrong_type
// rather than out_of_range.
template <class T>
Result<T, JsonError> convert_integer(const Json& v, const std::string& path, const char* name) {
    if (!v.is_number_integer()) return failure(type_error(v, path, "integer"));
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Both sides are unsigned 64-bit, so the comparison is exact: 4294967296 is refused for
        // uint32, and 9223372036854775808 for int64.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return failure(make_error(Kind::out_of_range, path, name));
        return static_cast<T>(u);
    }
    // Parsed negatives arrive here, but so do positive values that code built from a signed int,
    // so the upper bound needs a test as well.
    auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
        // Must come before the cast below, which would turn -1 into 18446744073709551615.
        if (s < 0) return failure(make_error(Kind::out_of_range, path, name));
        if (static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max())
            return failure(make_error(Kind::out_of_range, path, name));
    } else {
        if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max())
            return failure(make_error(Kind::out_of_range, path, name));
    }
    return static_cast<T>(s);
}
}  // namespace

template <>
Result<std::string, JsonError> convert<std::string>(const Json& v, const std::string& path) {
    if (!v.is_string()) return failure(type_error(v, path, "string"));
    return v.get<std::string>();
}
template <>
Result<std::int64_t, JsonError> convert<std::int64_t>(const Json& v, const std::string& path) {
    return convert_integer<std::int64_t>(v, path, "int64");
}
template <>
Result<std::uint64_t, JsonError> convert<std::uint64_t>(const Json& v, const std::string& path) {
    return convert_integer<std::uint64_t>(v, path, "uint64");
}
template <>
Result<std::int32_t, JsonError> convert<std::int32_t>(const Json& v, const std::string& path) {
    return convert_integer<std::int32_t>(v, path, "int32");
}
template <>
Result<std::uint32_t, JsonError> convert<std::uint32_t>(const Json& v, const std::string& path) {
    return convert_integer<std::uint32_t>(v, path, "uint32");
}
template <>
Result<bool, JsonError> convert<bool>(const Json& v, const std::string& path) {
    if (!v.is_boolean()) return failure(type_error(v, path, "boolean"));
    return v.get<bool>();
}
template <>
Result<double, JsonError> convert<double>(const Json& v, const std::string& path) {
    // Integers are accepted too, but beyond 2^53 they may be rounded: 9007199254740993 reads as
    // 9007199254740992.
    if (!v.is_number()) return failure(type_error(v, path, "number"));
    return v.get<double>();
}
template <>
Result<const Json*, JsonError> convert<const Json*>(const Json& v, const std::string&) {
    // Every type passes, null included. The result is the address of the value inside the tree,
    // not a copy.
    return &v;
}
template <>
Result<JsonObjectReader, JsonError> convert<JsonObjectReader>(const Json& v, const std::string& path) {
    // The nested reader starts from the full path, so a failure inside it still names its place
    // from the root, as in "$.user.id".
    return JsonObjectReader::of(v, path);
}
template <>
Result<JsonArrayReader, JsonError> convert<JsonArrayReader>(const Json& v, const std::string& path) {
    return JsonArrayReader::of(v, path);
}

}  // namespace json_detail

Result<JsonObjectReader, JsonError> JsonObjectReader::of(const Json& value, std::string path) {
    if (!value.is_object()) return failure(json_detail::type_error(value, path, "object"));
    return JsonObjectReader(value, std::move(path));
}

// Returns nullptr only for an absent member; one that holds null gives a valid pointer. opt and
// nullable depend on that difference.
const Json* JsonObjectReader::locate(std::string_view name) const {
    auto it = value_->find(name);
    return it == value_->end() ? nullptr : &*it;
}

Result<JsonArrayReader, JsonError> JsonArrayReader::of(const Json& value, std::string path) {
    if (!value.is_array()) return failure(json_detail::type_error(value, path, "array"));
    return JsonArrayReader(value, std::move(path));
}

Result<JsonArrayReader, JsonError> JsonArrayReader::sized(const Json& value, std::size_t min, std::size_t max,
                                                          std::string path) {
    if (!value.is_array()) return failure(json_detail::type_error(value, path, "array"));
    // Both bounds are inclusive. With 2 and 5, a one-element array yields "expected 2 to 5
    // elements, found 1"; equal bounds print a single number.
    if (value.size() < min || value.size() > max) {
        std::string expected = min == max ? std::to_string(min) + " elements"
                                          : std::to_string(min) + " to " + std::to_string(max) + " elements";
        return failure(make_error(Kind::wrong_length, std::move(path), std::move(expected),
                                  std::to_string(value.size())));
    }
    return JsonArrayReader(value, std::move(path));
}

const Json* JsonArrayReader::locate(std::size_t index) const {
    // The explicit test is needed because nlohmann's const operator[] does not check the index.
    return index < value_->size() ? &(*value_)[index] : nullptr;
}

Result<JsonRecordReader, JsonError> JsonRecordReader::of(const Json& value,
                                                         std::initializer_list<std::string_view> names,
                                                         std::size_t min_positional, std::string path) {
    if (value.is_array()) {
        // The upper bound ensures that each element has a name. An object is not checked here: its
        // missing members show up when they are read.
        auto checked = JsonArrayReader::sized(value, min_positional, names.size(), path);
        if (!checked) return failure(std::move(checked).error());
    } else if (!value.is_object()) {
        return failure(json_detail::type_error(value, path, "object or array"));
    }
    return JsonRecordReader(value, std::vector<std::string_view>(names), std::move(path));
}

std::optional<std::size_t> JsonRecordReader::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    return std::nullopt;
}

// An object is searched by name, an array by the name's place in names_. With names day, kind,
// count and a two-element array, kind gives element 1 and count is absent, just like a member
// missing from an object. A name not listed is absent in an array but can still be found in an
// object, so the list must cover every name the caller reads.
const Json* JsonRecordReader::locate(std::string_view name) const {
    if (value_->is_object()) {
        auto it = value_->find(name);
        return it == value_->end() ? nullptr : &*it;
    }
    auto i = index_of(name);
    if (!i || *i >= value_->size()) return nullptr;
    return &(*value_)[*i];
}

std::string JsonRecordReader::path_of(std::string_view name) const {
    if (value_->is_object()) return json_detail::member_path(path_, name);
    auto i = index_of(name);
    // Also used for absent members, so it gives the index where the element would stand. An
    // unlisted name gets the index after the last listed one, [5] for five names.
    return json_detail::element_path(path_, i.value_or(names_.size()));
}

}  // namespace tavik::base
