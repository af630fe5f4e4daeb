// History saving and the save outbox operations.
#include "core/service/account/save.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/time.h"
#include "core/service/consent.h"
#include "core/service/errors.h"
#include "core/service/executor.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

// Sends history saves and keeps them in the outbox until their result is known. save and
// flush_outbox follow the same path: claim the entry under the lock, release the lock, send, then
// settle the result. Permanent failures stay in the outbox until take_save_failure turns them into
// a problem to show.
constexpr const char* kAssistPath = "functions/v1/keyboard_assist";

fs::path outbox_dir(const ServiceCore& core) { return core.config.outbox_dir; }

void settle_result(const ServiceCore& core, const fs::path& path, const base::Result<SaveResult, ServiceError>& result) {
    Outbox::settle_at(outbox_dir(core), path, save_failure_name(result), core.store->now_ms());
}

}  // namespace

void json_put_opt_string(Json& object, const std::string& name, const std::optional<std::string>& text) {
    if (text) object[name] = *text;
}

// The text built here is stored in the entry and resent as it is, so a later attempt carries the
// same request_id and content. Absent optional texts and empty diff notes are left out, while
// citations is always an array, possibly empty.
std::string save_body(const SaveRequest& request) {
    Json body = Json::object();
    body["action"] = "save";
    body["request_id"] = request.request_id;
    Json source = Json::object();
    source["text"] = request.source_text;
    json_put_opt_string(source, "author", request.source_author);
    body["source"] = std::move(source);
    json_put_opt_string(body, "gist", request.gist);
    body["reply_text"] = request.reply_text;
    json_put_opt_string(body, "back_translation", request.back_translation);
    if (!request.diff_notes.empty()) body["diff_notes"] = request.diff_notes;
    Json citations = Json::array();
    for (const std::string& id : request.citation_ids) citations.push_back(Json{{"note_id", id}});
    body["citations"] = std::move(citations);
    body["explain_lang"] = request.explain_lang;
    body["time_zone"] = request.time_zone;
    return write_json(body);
}

base::Result<SaveResult, ServiceError> send_save(const ServiceCore& core, const OutboxEntry& entry) {
    RequestOptions options;
    options.body = base::to_bytes(entry.body);
    options.content_type = "application/json";
    auto reply = TAVIK_TRY(call_with_consent(core, ConsentScope::KeyboardAssist, kAssistPath, options, 15000));
    if (!reply) return base::failure(not_found_error("keyboard_assist"));
    auto note_id = base::get_string(*reply, "note_id");
    // A reply without a note id counts as retryable, so settling schedules the same entry again.
    if (!note_id) return base::failure(errors::unavailable(true, "响应缺字段：" + note_id.error().message()));
    return SaveResult{entry.request_id, std::move(note_id).value()};
}

base::Result<SaveResult, ServiceError> save(const ServiceCore& core, const SaveRequest& request) {
    auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());

    OutboxEntry fresh;
    fresh.request_id = request.request_id;
    fresh.user_id = session->user_id;
    fresh.body = save_body(request);
    fresh.created_ms = core.store->now_ms();
    const std::int64_t now = core.store->now_ms();

    const fs::path dir = outbox_dir(core);
    const fs::path path = Outbox::entry_path(dir, request.request_id);
    OutboxEntry entry;
    {
        auto lock = Outbox::open(dir);
        // Without the lock or a written entry the save is still sent, but once and directly; there
        // is then nothing to settle.
        if (!lock) return send_save(core, fresh);
        auto stored = Outbox::read_entry(path);
        // A retry by the user resends what was stored first, body included.
        entry = stored && stored->user_id == session->user_id ? std::move(*stored) : fresh;
        // This returns without settling, so the other sender's claim is left alone.
        if (entry.claimed_at(now)) return base::failure(errors::unavailable(true, "另一个进程正在发这条存档"));
        // Clearing the failure lets the user retry an entry that flush_outbox would skip.
        // not_before_ms is not consulted here, so a retry by the user does not wait for the
        // backoff.
        entry.failure.reset();
        // The claim is on disk before the request leaves. If the process ends in mid-send, the
        // entry is free again after 90000 ms.
        entry.sending_until_ms = base::sat_add(now, kOutboxClaimMs);
        if (!Outbox::write_entry(path, entry)) {
            // The lock is released before the request so that other processes do not wait on the
            // network.
            lock->release();
            return send_save(core, fresh);
        }
    }
    auto result = send_save(core, entry);
    settle_result(core, path, result);
    return result;
}

void flush_outbox(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return;
    const fs::path dir = outbox_dir(core);
    // The list is read without the lock and may be out of date by the time an entry's turn comes,
    // so each file is read again under the lock before it is claimed.
    for (const auto& [path, listed] : Outbox::list(dir)) {
        OutboxEntry entry;
        {
            auto lock = Outbox::open(dir);
            if (!lock) continue;
            auto current = Outbox::read_entry(path);
            if (!current) continue;
            const std::int64_t now = core.store->now_ms();
            if (current->user_id != session->user_id) {
                // Another account's pending texts are never sent under this one.
                ::unlink(path.c_str());
                continue;
            }
            // Skips entries that failed for good, are being sent elsewhere or are still backing
            // off. One with not_before_ms equal to now is due.
            if (current->failure || current->claimed_at(now) || current->not_before_ms > now) continue;
            current->sending_until_ms = base::sat_add(now, kOutboxClaimMs);
            if (!Outbox::write_entry(path, *current)) continue;
            entry = std::move(*current);
        }
        // The lock has ended with the block above, as settling takes it again. Entries go out one
        // at a time, oldest first.
        settle_result(core, path, send_save(core, entry));
    }
}

// The names must match those made by save_failure_name. "gave_up" and names starting with
// "rejected:" fall through to Rejected.
CloudProblem save_failure_problem(const std::string& failure) {
    if (failure == "consent") return CloudProblem::ConsentAssist;
    if (failure == "age") return CloudProblem::Age;
    if (failure == "too_long") return CloudProblem::TooLong;
    if (failure == "folder_forbidden") return CloudProblem::SaveFolderForbidden;
    if (failure == "route") return CloudProblem::RouteRejected;
    return CloudProblem::Rejected;
}

std::optional<CloudProblem> take_save_failure(const ServiceCore& core) {
    const fs::path dir = outbox_dir(core);
    std::optional<std::string> oldest;
    {
        auto lock = Outbox::open(dir);
        if (!lock) return std::nullopt;
        for (const auto& [path, entry] : Outbox::list(dir)) {
            if (!entry.failure) continue;
            // The list is sorted by creation time, so the first failure met is the oldest. It
            // alone is reported, but every failed entry is deleted, so a second call finds none of
            // them.
            if (!oldest) oldest = entry.failure;
            ::unlink(path.c_str());
        }
    }
    if (!oldest) return std::nullopt;
    return save_failure_problem(*oldest);
}

}  // namespace tavik::core
