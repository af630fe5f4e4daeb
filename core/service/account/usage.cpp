// Keyboard usage operations.
#include "core/service/account/usage.h"

#include "base/json.h"
#include "core/service/errors.h"
#include "core/service/executor.h"

namespace tavik::core {
namespace {

// Reads, reports and clears keyboard usage through three remote procedures called with post_json,
// and converts rows to and from their wire form. Reading is lenient: an element that does not fit
// is dropped and the rest are kept. Reporting is strict: one bad day among the rows to be sent
// refuses the whole batch before any call. A successful call can still carry no reply, and each
// operation turns that into its own answer: none, Unsupported or false. The kind words are written
// down once, and the reverse lookup searches that same switch.
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_usage_day(std::string_view d) {
    // The length test must come first, because the fixed indexes here and in the loop rely on ten
    // characters. "2024-13-99" passes, while "2024-1-05" has only nine characters and fails.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!ascii_digit(d[i])) return false;
    return true;
}

bool is_usage_request_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    // A letter outside ASCII fails here, since every byte of its UTF-8 form lies outside these
    // ranges.
    for (char c : id)
        if (!(ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
    return true;
}

const char* usage_kind_wire(UsageKind kind) {
    switch (kind) {
        case UsageKind::Voice: return "voice";
        case UsageKind::Translate: return "translate";
        case UsageKind::Reply: return "reply";
        case UsageKind::Write: return "write";
    }
    // Reached only by a value outside the four cases. A new kind needs a case above and a place in
    // the list of usage_kind_from_wire, or rows carrying it would be dropped on reading.
    return "voice";
}

std::optional<UsageKind> usage_kind_from_wire(std::string_view word) {
    // The match is exact, so "Voice" with a capital gives nullopt.
    for (UsageKind k : {UsageKind::Voice, UsageKind::Translate, UsageKind::Reply, UsageKind::Write})
        if (word == usage_kind_wire(k)) return k;
    return std::nullopt;
}

std::optional<UsageRow> parse_usage_row(const Json& element) {
    auto r = base::JsonRecordReader::of(element, {"day", "kind", "count", "chars", "voice_seconds"}, 2);
    if (!r) return std::nullopt;
    auto day = r->get_string("day");
    auto kind_word = r->get_string("kind");
    auto count = r->nullable<std::uint32_t>("count");
    auto chars = r->nullable<std::uint64_t>("chars");
    auto seconds = r->nullable<std::uint64_t>("voice_seconds");
    // The three numbers have two layers. The outer one, tested here, says whether the member could
    // be read; the inner one may still be empty and becomes 0 when the row is built.
    if (!day || !kind_word || !count || !chars || !seconds) return std::nullopt;
    auto kind = usage_kind_from_wire(*kind_word);
    if (!kind || !is_usage_day(*day)) return std::nullopt;
    return UsageRow{std::move(day).value(), *kind, count->value_or(0), chars->value_or(0), seconds->value_or(0)};
}

std::vector<UsageRow> parse_usage_rows(const Json& reply) {
    std::vector<UsageRow> rows;
    if (!reply.is_array()) return rows;
    for (const Json& element : reply)
        if (auto row = parse_usage_row(element)) rows.push_back(std::move(*row));
    return rows;
}

base::Result<std::optional<std::vector<UsageRow>>, ServiceError> keyboard_usage(const ServiceCore& core,
                                                                              const std::string& from,
                                                                              const std::string& to) {
    if (!is_usage_day(from) || !is_usage_day(to)) return base::failure(errors::rejected("日期不是 yyyy-MM-dd"));
    auto reply = TAVIK_TRY(post_json(core, "rest/v1/rpc/get_my_keyboard_usage", Json{{"p_from", from}, {"p_to", to}}));
    // None means there was no reply at all; a reply without usable rows gives an empty vector
    // instead.
    if (!reply) return std::optional<std::vector<UsageRow>>{};
    return std::optional<std::vector<UsageRow>>{parse_usage_rows(*reply)};
}

base::Result<UsageReportOutcome, ServiceError> report_keyboard_usage(const ServiceCore& core,
                                                                     const std::string& request_id,
                                                                     const std::vector<UsageRow>& rows) {
    // Holds pointers into the caller's vector, valid because rows is const and outlives this call.
    std::vector<const UsageRow*> kept;
    for (const UsageRow& row : rows)
        if (row.count != 0 || row.chars != 0 || row.voice_seconds != 0) kept.push_back(&row);
    // Comes before the id check, so a batch with nothing but zero rows counts as recorded without
    // a call, whatever its request id.
    if (kept.empty()) return UsageReportOutcome::Recorded;
    // The limit applies to the kept rows: 4001 rows of which one is all zero leave 4000 and pass.
    if (!is_usage_request_id(request_id) || kept.size() > USAGE_BATCH_MAX) return UsageReportOutcome::Invalid;
    for (const UsageRow* row : kept)
        if (!is_usage_day(row->day)) return UsageReportOutcome::Invalid;

    Json entries = Json::array();
    for (const UsageRow* row : kept)
        entries.push_back(Json{{"day", row->day},
                               {"kind", usage_kind_wire(row->kind)},
                               {"count", row->count},
                               {"chars", row->chars},
                               {"voice_seconds", row->voice_seconds}});
    // The failure is kept here instead of being returned at once, because two rejections get their
    // own meaning below.
    auto reply = post_json(core, "rest/v1/rpc/report_my_keyboard_usage",
                           Json{{"p_entries", std::move(entries)}, {"p_request_id", request_id}});
    if (reply) return *reply ? UsageReportOutcome::Recorded : UsageReportOutcome::Unsupported;
    const ServiceError& e = reply.error();
    if (auto rejected = std::get_if<ServiceError::Rejected>(&e.value)) {
        // The whole detail must match, so any other HTTP 400 falls through and is returned
        // unchanged.
        if (rejected->detail == "HTTP 400 22023") return UsageReportOutcome::Invalid;
        // The procedure's own rate limit: worth trying again later.
        if (rejected->detail == "HTTP 400 P0001")
            return base::failure(errors::unavailable(true, "keyboard_usage_rate_limited"));
    }
    return base::failure(e);
}

base::Result<bool, ServiceError> clear_keyboard_usage(const ServiceCore& core) {
    auto reply = TAVIK_TRY(post_json(core, "rest/v1/rpc/delete_my_keyboard_usage", Json::object()));
    if (!reply) return false;
    auto r = base::JsonRecordReader::of(*reply, {"ok"}, 1);
    // An unreadable reply, a missing "ok" and an "ok" of false all end in the same failure; only a
    // true "ok" confirms the clearing.
    if (r) {
        auto ok = r->get_bool("ok");
        if (ok && *ok) return true;
    }
    return base::failure(errors::unavailable(true, "delete_my_keyboard_usage 回包不是 ok"));
}

}  // namespace tavik::core
