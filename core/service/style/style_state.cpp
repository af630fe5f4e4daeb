// Writing and strict reading of the writing-style state record.
#include "core/service/style/style_state.h"

#include "base/json.h"

namespace tavik::core::style {
namespace {

using base::OrderedJson;

// None is written as an explicit null, which nullable_int64 reads back as none.
OrderedJson optional_ms(const std::optional<std::int64_t>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

// Absent and null both mean none. An object must carry all four numbers: a partial one fails the
// whole state and is not filled up from the defaults in Thresholds.
base::Result<std::optional<Thresholds>, base::JsonError> read_thresholds(const base::JsonObjectReader& r) {
    const base::Json* v = r.opt_any("thresholds");
    if (!v || v->is_null()) return std::optional<Thresholds>{};
    auto t = TAVIK_TRY(base::JsonObjectReader::of(*v, r.path_of("thresholds")));
    Thresholds out;
    out.first_min_samples = TAVIK_TRY(t.get_uint32("first_min_samples"));
    out.min_samples = TAVIK_TRY(t.get_uint32("min_samples"));
    out.min_hours = TAVIK_TRY(t.get_uint32("min_hours"));
    out.max_samples = TAVIK_TRY(t.get_uint32("max_samples"));
    return std::optional<Thresholds>{out};
}

// The order of the names is kept, because the learning cycle compares this list with its new batch
// element by element.
base::Result<std::optional<PendingRequest>, base::JsonError> read_pending(const base::JsonObjectReader& r) {
    const base::Json* v = r.opt_any("pending_request");
    if (!v || v->is_null()) return std::optional<PendingRequest>{};
    auto p = TAVIK_TRY(base::JsonObjectReader::of(*v, r.path_of("pending_request")));
    PendingRequest out;
    out.request_id = TAVIK_TRY(p.get_string("request_id"));
    auto files = TAVIK_TRY(p.get_array("files"));
    for (std::size_t i = 0; i < files.size(); ++i) out.files.push_back(TAVIK_TRY(files.get_string(i)));
    return std::optional<PendingRequest>{std::move(out)};
}

// user_id and enabled are required and the other two flags default to false, so
// {"user_id":"u1","enabled":true} is a complete state. The first member that fails ends the
// reading with its error.
base::Result<StyleState, base::JsonError> read_state(const base::Json& doc) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(doc));
    StyleState s;
    s.user_id = TAVIK_TRY(r.get_string("user_id"));
    s.enabled = TAVIK_TRY(r.get_bool("enabled"));
    s.migrated_web = TAVIK_TRY(r.get_or<bool>("migrated_web", false));
    s.keyboard_learned = TAVIK_TRY(r.get_or<bool>("keyboard_learned", false));
    s.last_learn_ms = TAVIK_TRY(r.nullable_int64("last_learn_ms"));
    s.retry_at_ms = TAVIK_TRY(r.nullable_int64("retry_at_ms"));
    s.thresholds = TAVIK_TRY(read_thresholds(r));
    s.toggled_ms = TAVIK_TRY(r.nullable_int64("toggled_ms"));
    s.pending_request = TAVIK_TRY(read_pending(r));
    s.next_learn_ms = TAVIK_TRY(r.nullable_int64("next_learn_ms"));
    s.cleared_ms = TAVIK_TRY(r.nullable_int64("cleared_ms"));
    return s;
}

}  // namespace

// OrderedJson keeps insertion order, so the order of these assignments is the order in the file. A
// new member has to be added here and in read_state: each update rewrites the whole file, and a
// member missing from either side would be lost.
std::string serialize_style_state(const StyleState& s) {
    OrderedJson j = OrderedJson::object();
    j["user_id"] = s.user_id;
    j["enabled"] = s.enabled;
    j["migrated_web"] = s.migrated_web;
    j["keyboard_learned"] = s.keyboard_learned;
    j["last_learn_ms"] = optional_ms(s.last_learn_ms);
    j["retry_at_ms"] = optional_ms(s.retry_at_ms);
    if (s.thresholds) {
        OrderedJson t = OrderedJson::object();
        t["first_min_samples"] = s.thresholds->first_min_samples;
        t["min_samples"] = s.thresholds->min_samples;
        t["min_hours"] = s.thresholds->min_hours;
        t["max_samples"] = s.thresholds->max_samples;
        j["thresholds"] = std::move(t);
    } else {
        // Null records that the service gave no thresholds; the learning cycle then falls back to
        // kDefaultThresholds, so the defaults themselves are not frozen into the file.
        j["thresholds"] = nullptr;
    }
    j["toggled_ms"] = optional_ms(s.toggled_ms);
    if (s.pending_request) {
        OrderedJson p = OrderedJson::object();
        p["request_id"] = s.pending_request->request_id;
        OrderedJson files = OrderedJson::array();
        for (const auto& f : s.pending_request->files) files.push_back(f);
        p["files"] = std::move(files);
        j["pending_request"] = std::move(p);
    } else {
        j["pending_request"] = nullptr;
    }
    j["next_learn_ms"] = optional_ms(s.next_learn_ms);
    j["cleared_ms"] = optional_ms(s.cleared_ms);
    auto text = base::to_json_ordered(j);
    return text ? std::move(text).value() : std::string();
}

// Syntax is checked first, then the members, and both kinds of failure end as nullopt.
// {"user_id":"u1"} passes the first step and fails the second, because enabled is missing.
std::optional<StyleState> parse_style_state(std::string_view text) {
    auto doc = base::parse_json_strict(text);
    if (!doc) return std::nullopt;
    auto state = read_state(*doc);
    if (!state) return std::nullopt;
    return std::move(state).value();
}

}  // namespace tavik::core::style
