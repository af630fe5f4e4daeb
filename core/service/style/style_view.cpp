// The learned style as the pages show it, merged with the device's state, and the operations of
// the writing-style page: clearing, the switch and the acknowledgement.
#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "core/service/consent.h"
#include "core/service/errors.h"
#include "core/service/executor.h"
#include "core/service/style/style_operations.h"
#include "core/service/style/timestamp.h"

namespace tavik::core {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

using base::JsonError;

// learned_samples as u32: 0 when absent or below 1, the largest u32 when larger.
base::Result<std::uint32_t, JsonError> read_learned_samples(const base::JsonObjectReader& r) {
    const Json* v = r.opt_any("learned_samples");
    if (!v || v->is_null()) return std::uint32_t{0};
    // The unsigned test has to come first, since is_number_integer is also true for unsigned
    // values and one above the int64 range would not survive the signed branch. 5'000'000'000
    // becomes 4'294'967'295, and -3 becomes 0 below.
    if (v->is_number_unsigned()) return static_cast<std::uint32_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), kU32Max));
    if (v->is_number_integer()) {
        std::int64_t n = v->get<std::int64_t>();
        return n < 1 ? std::uint32_t{0} : static_cast<std::uint32_t>(std::min<std::int64_t>(n, kU32Max));
    }
    // A string or a fraction, even 3.0, is an error here and fails the whole reply, unlike the
    // thresholds, which fall back one by one.
    return base::failure(JsonError{JsonError::Kind::wrong_type, JsonError::npos, r.path_of("learned_samples"),
                                   "integer", std::string(base::json_type_name(*v))});
}

base::Result<std::optional<style::WireSurface>, JsonError> read_surface(const base::JsonObjectReader& parent,
                                                                       std::string_view name) {
    const Json* v = parent.opt_any(name);
    // None means the service said nothing about this surface, which differs from an inactive one:
    // the view then carries no availability for it.
    if (!v || v->is_null()) return std::optional<style::WireSurface>{};
    auto r = TAVIK_TRY(base::JsonObjectReader::of(*v, parent.path_of(name)));
    style::WireSurface s;
    s.active = TAVIK_TRY(r.get_or<bool>("active", false));
    s.reason = TAVIK_TRY(r.nullable_string("reason"));
    return std::optional<style::WireSurface>{s};
}

// One row as received. The surface stays a string so that an unknown name does not fail the
// reading; writing_style later skips such rows.
struct ReadRow {
    std::string surface;
    std::uint32_t learned_samples = 0;
    std::optional<std::string> updated_at;
    std::vector<std::string> display;
    bool in_use_web = false;
    bool in_use_keyboard = false;
};

base::Result<ReadRow, JsonError> read_row(const Json& value, std::string path) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(value, std::move(path)));
    ReadRow row;
    row.surface = TAVIK_TRY(r.get_string("surface"));
    row.learned_samples = TAVIK_TRY(read_learned_samples(r));
    row.updated_at = TAVIK_TRY(r.nullable_string("updated_at"));
    if (r.has("display")) {
        auto list = TAVIK_TRY(r.get_array("display"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string text = TAVIK_TRY(list.get_string(i));
            std::string_view trimmed = base::trim_white_space(text);
            // `trimmed` points into `text`, which ends with this iteration; emplace_back copies
            // the characters in time. Blank entries are dropped.
            if (!trimmed.empty()) row.display.emplace_back(trimmed);
        }
    }
    const Json* in_use = r.opt_any("in_use");
    if (in_use && !in_use->is_null()) {
        auto u = TAVIK_TRY(base::JsonObjectReader::of(*in_use, r.path_of("in_use")));
        row.in_use_web = TAVIK_TRY(u.get_or<bool>("web", false));
        row.in_use_keyboard = TAVIK_TRY(u.get_or<bool>("keyboard", false));
    }
    return row;
}

// `thresholds` points into the reply document, which therefore has to outlive this record. It is
// passed on unread so that a defective threshold cannot fail the reply.
struct ReadWire {
    bool enabled = false;
    std::optional<std::string> consent_origin;
    std::vector<ReadRow> rows;
    const Json* thresholds = nullptr;
    std::optional<style::WireSurface> keyboard;
    std::optional<style::WireSurface> web;
};

// An object, or the positional array of its five members in order.
base::Result<ReadWire, JsonError> read_wire(const Json& reply) {
    auto r = TAVIK_TRY(base::JsonRecordReader::of(reply, {"enabled", "consent_origin", "rows", "thresholds", "surfaces"}, 5));
    ReadWire w;
    w.enabled = TAVIK_TRY(r.get_bool("enabled"));
    w.consent_origin = TAVIK_TRY(r.nullable_string("consent_origin"));
    if (r.has("rows")) {
        auto rows = TAVIK_TRY(r.get_array("rows"));
        // One defective row fails the whole reply, and path_of(i) puts its position into the
        // error.
        for (std::size_t i = 0; i < rows.size(); ++i) w.rows.push_back(TAVIK_TRY(read_row(rows.json()[i], rows.path_of(i))));
    }
    w.thresholds = r.opt_any("thresholds");
    const Json* surfaces = r.opt_any("surfaces");
    if (surfaces && !surfaces->is_null()) {
        auto s = TAVIK_TRY(base::JsonObjectReader::of(*surfaces, r.path_of("surfaces")));
        w.keyboard = TAVIK_TRY(read_surface(s, "keyboard"));
        w.web = TAVIK_TRY(read_surface(s, "web"));
    }
    return w;
}

// With fallback 20 and cap 60, 35 stays 35 and 100 becomes 60, while 0, -1, "35" and a missing
// member all give 20. A value that is not an object gives the fallback for each name.
std::uint32_t threshold(const Json* obj, const char* name, std::uint32_t fallback, std::uint32_t cap) {
    if (!obj || !obj->is_object()) return fallback;
    auto it = obj->find(name);
    if (it == obj->end()) return fallback;
    std::uint64_t v = 0;
    if (it->is_number_unsigned()) v = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) v = static_cast<std::uint64_t>(it->get<std::int64_t>());
    else return fallback;
    v = std::min<std::uint64_t>(v, kU32Max);
    if (v == 0) return fallback;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, cap));
}

StyleAvailability paused() {
    StyleAvailability a;
    a.active = false;
    a.reason = StyleInactiveReason::Paused;
    return a;
}

}  // namespace

namespace style {

// The sample counts are capped at 60, the same number as kSamplesPerUser: the buffer is trimmed to
// that size, so a higher minimum could not be relied on to be reached.
Thresholds sanitize_thresholds(const Json* value) {
    Thresholds t;
    t.first_min_samples = threshold(value, "first_min_samples", kDefaultThresholds.first_min_samples, 60);
    t.min_samples = threshold(value, "min_samples", kDefaultThresholds.min_samples, 60);
    t.min_hours = threshold(value, "min_hours", kDefaultThresholds.min_hours, kU32Max);
    t.max_samples = threshold(value, "max_samples", kDefaultThresholds.max_samples, 60);
    return t;
}

// An unknown reason leaves the surface inactive without a reason, and a reason sent with an active
// surface is ignored.
StyleAvailability style_availability(const WireSurface& surface) {
    StyleAvailability a;
    a.active = surface.active;
    if (!surface.active && surface.reason) {
        if (*surface.reason == "not_enabled") a.reason = StyleInactiveReason::NotEnabled;
        else if (*surface.reason == "paused") a.reason = StyleInactiveReason::Paused;
        else if (*surface.reason == "ai_processing_off") a.reason = StyleInactiveReason::AiProcessingOff;
    }
    return a;
}

}  // namespace style

// The network request sits between two looks at the session: what is read before it (the user,
// now0) is checked against the present afterwards, and the device's state is changed only once the
// reply has been read in full.
base::Result<std::optional<WritingStyle>, ServiceError> writing_style(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());
    const std::string user = session->user_id;
    auto files = style_files(core);

    // Another account's state and samples are removed before the request, so they go even if the
    // request then fails.
    if (auto stored = files.load_style_state(); stored && stored->user_id != user) files.remove_style_state();
    // Taken before the request, as the mark against which a switch flipped on this device is
    // compared.
    const std::int64_t now0 = core.store->now_ms();

    // TAVIK_TRY passes on a failed request; the optional that remains is empty when the service
    // lacks the procedure.
    auto reply = TAVIK_TRY(post_json(core, "rest/v1/rpc/get_my_writing_style", Json::object()));
    if (!reply) return std::optional<WritingStyle>{};
    auto read = read_wire(*reply);
    if (!read) return base::failure(errors::unavailable(true, "响应缺字段：" + read.error().message()));
    const ReadWire& wire = *read;

    const style::Thresholds thresholds = style::sanitize_thresholds(wire.thresholds);

    std::vector<WritingStyleRow> rows;
    std::uint64_t learned_total = 0;
    // Two passes put the keyboard rows before the web rows and keep the reply's order within each.
    // Rows of other surfaces match neither pass and are not counted in the total.
    for (int pass = 0; pass < 2; ++pass) {
        const char* wanted = pass == 0 ? "keyboard" : "web";
        for (const auto& r : wire.rows) {
            if (r.surface != wanted) continue;
            WritingStyleRow row;
            row.surface = pass == 0 ? StyleSurface::Keyboard : StyleSurface::Web;
            row.learned_samples = r.learned_samples;
            row.updated_at = r.updated_at;
            row.display = r.display;
            row.in_use_web = r.in_use_web;
            row.in_use_keyboard = r.in_use_keyboard;
            // The sum is formed in 64 bits and capped after each row, so it cannot wrap:
            // 4'294'967'290 + 10 gives 4'294'967'295.
            learned_total = std::min<std::uint64_t>(learned_total + r.learned_samples, kU32Max);
            rows.push_back(std::move(row));
        }
    }
    bool keyboard_learned = false;
    std::optional<std::int64_t> keyboard_time;
    bool first_keyboard = true;
    for (const auto& r : wire.rows) {
        if (r.surface != "keyboard") continue;
        if (r.learned_samples > 0) keyboard_learned = true;
        // Only the first keyboard row supplies the time, even when that row has none, whereas
        // samples in whichever keyboard row count as learned.
        if (first_keyboard && r.updated_at) keyboard_time = style::parse_timestamp_ms(*r.updated_at);
        first_keyboard = false;
    }

    std::optional<StyleAvailability> keyboard;
    if (wire.keyboard) {
        keyboard = style::style_availability(*wire.keyboard);
        // The device's own permission can turn an active keyboard off but does not turn an
        // inactive one on; a reason the service gave for an inactive keyboard is kept.
        if (keyboard->active && !core.store->ai_processing_allowed(user)) {
            keyboard->active = false;
            keyboard->reason = StyleInactiveReason::AiProcessingOff;
        }
    }
    std::optional<StyleAvailability> web;
    if (wire.web) web = style::style_availability(*wire.web);

    // The account may have changed while the request was under way.
    auto again = core.store->load();
    // Without this check the reply for the former account would be written over the state of the
    // one now signed in.
    if (!again || again->user_id != user) return base::failure(errors::not_signed_in());

    const bool migrated = wire.consent_origin == std::string("migrated_web");
    bool merged = wire.enabled;
    files.update_style_state(user, [&](style::StyleState& s, bool had_own) {
        // The samples on disk have no state of this user behind them, so they are dropped before a
        // fresh state is stored.
        if (!had_own) files.remove_style_samples();
        // A switch flipped on this device after the request began is newer than the reply.
        if (had_own && s.toggled_ms && *s.toggled_ms >= now0) merged = s.enabled;
        // `merged` is captured by reference and used again after the update. With now0 at 1000, a
        // switch flipped at 1000 or 1200 wins over the reply and one flipped at 900 loses.
        s.enabled = merged;
        s.migrated_web = migrated;
        s.keyboard_learned = keyboard_learned;
        // The device's own time is kept when there is one, and the service's time fills the gap,
        // for example on a new device. If nothing is learned for the keyboard the time is dropped.
        if (keyboard_learned && (keyboard_time || s.last_learn_ms)) {
            if (!s.last_learn_ms) s.last_learn_ms = keyboard_time;
        } else {
            s.last_learn_ms.reset();
        }
        // A successful view ends the wait after a failed cycle. next_learn_ms, pending_request and
        // cleared_ms are left alone, so a time set by the service still holds.
        s.retry_at_ms.reset();
        s.thresholds = thresholds;
    });
    // Runs after the state is stored as off, so a sample added concurrently is caught by this
    // sweep or by its own second check.
    if (!merged) files.remove_style_samples();

    const std::int64_t now1 = core.store->now_ms();
    // Counts all valid samples, including those too young to be sent, and deletes expired and
    // foreign files as it lists them.
    std::size_t pending = files.list_samples(user, now1).size();

    // The device's newer switch overruled the reply, so the availabilities in it describe the
    // opposite setting. Switched on, the true ones are unknown and left out; switched off, both
    // are shown as paused.
    if (merged != wire.enabled) {
        if (merged) {
            keyboard.reset();
            web.reset();
        } else {
            keyboard = paused();
            web = paused();
        }
    }

    WritingStyle out;
    out.enabled = merged;
    // As long as this is true, style_collecting answers false, so no samples are gathered or sent.
    out.needs_acknowledgement = merged && migrated && !files.style_acknowledged(user);
    out.rows = std::move(rows);
    out.learned_total = static_cast<std::uint32_t>(learned_total);
    out.pending_samples = static_cast<std::uint32_t>(std::min<std::size_t>(pending, kU32Max));
    out.first_min_samples = thresholds.first_min_samples;
    out.keyboard = keyboard;
    out.web = web;
    return std::optional<WritingStyle>{std::move(out)};
}

base::Result<bool, ServiceError> clear_writing_style(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());
    // Read before the request, so that samples accepted while it is under way are stamped no
    // earlier than cleared_ms and survive the cut in the learning cycle.
    const std::int64_t now = core.store->now_ms();
    auto files = style_files(core);
    // The samples go first and stay gone even when the request fails; the state is changed only
    // after the service has agreed.
    files.remove_style_samples();
    auto reply = TAVIK_TRY(post_json(core, "rest/v1/rpc/clear_my_writing_style", Json::object()));
    if (!reply) return false;
    // The switch itself is untouched: learning goes on, and the next cycle starts again from
    // first_min_samples.
    files.update_style_state(session->user_id, [&](style::StyleState& s) {
        s.last_learn_ms.reset();
        s.retry_at_ms.reset();
        s.keyboard_learned = false;
        s.pending_request.reset();
        s.cleared_ms = now;
    });
    return true;
}

// The two directions differ on failure. If recording the consent fails, switching on has changed
// nothing on the device, while switching off has already taken effect and stays so although the
// error is returned.
base::Result<void, ServiceError> set_writing_style(const ServiceCore& core, bool enabled) {
    auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());
    const std::string user = session->user_id;
    auto files = style_files(core);
    if (!enabled) {
        // Off takes effect here at once, whatever the service answers.
        const std::int64_t now = core.store->now_ms();
        files.update_style_state(user, [&](style::StyleState& s) {
            s.enabled = false;
            s.toggled_ms = now;
        });
        files.remove_style_samples();
    }
    TAVIK_TRY(record_consent(core, ConsentScope::WritingStyle, enabled));
    // A fresh reading, taken after the consent was recorded. A writing_style call that began
    // during the request then has an earlier now0, so its possibly outdated reply does not undo
    // the switch.
    const std::int64_t now = core.store->now_ms();
    files.update_style_state(user, [&](style::StyleState& s) {
        s.enabled = enabled;
        s.toggled_ms = now;
        // A wait left from an earlier failure, such as the one-day consent pause, must not delay
        // learning after the user switches it on.
        if (enabled) s.retry_at_ms.reset();
    });
    // Switching on includes having read the explanation of a consent carried over from the web.
    if (enabled) files.acknowledge_style(user);
    return {};
}

void acknowledge_writing_style(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return;
    style_files(core).acknowledge_style(session->user_id);
}

std::optional<StyleAvailability> style_keyboard_inactive(const WritingStyle& style) {
    if (!style.enabled || !style.keyboard || style.keyboard->active) return std::nullopt;
    // These two reasons are not reported. What remains is AiProcessingOff or an inactive keyboard
    // without a known reason, and the latter is returned as well.
    if (style.keyboard->reason == StyleInactiveReason::NotEnabled || style.keyboard->reason == StyleInactiveReason::Paused)
        return std::nullopt;
    return style.keyboard;
}

}  // namespace tavik::core
