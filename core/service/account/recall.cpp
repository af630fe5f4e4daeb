// Recall spaces.
#include "core/service/account/recall.h"

#include "core/service/errors.h"
#include "core/service/executor.h"

namespace tavik::core {

// Reads the user's recall spaces from the service and stores the user's own switch for one of
// them. Replies are parsed strictly: one bad row fails the whole list, and the error carries that
// row's path. Changing a switch sends one row and then reads the list again, so the caller gets
// the service's view and not a local guess.
base::Result<std::vector<RecallSpace>, base::JsonError> parse_recall_spaces(const Json& reply) {
    auto list = TAVIK_TRY(base::JsonArrayReader::of(reply));
    std::vector<RecallSpace> spaces;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto row = TAVIK_TRY(base::JsonRecordReader::of(
            reply[i], {"workspace_id", "name", "is_personal", "owner_enabled", "member_enabled", "effective"}, 6,
            list.path_of(i)));
        RecallSpace s;
        s.workspace_id = TAVIK_TRY(row.get_string("workspace_id"));
        s.name = TAVIK_TRY(row.get_string("name"));
        s.is_personal = TAVIK_TRY(row.get_bool("is_personal"));
        s.owner_enabled = TAVIK_TRY(row.get_bool("owner_enabled"));
        s.member_enabled = TAVIK_TRY(row.get_bool("member_enabled"));
        s.effective = TAVIK_TRY(row.get_bool("effective"));
        spaces.push_back(std::move(s));
    }
    return spaces;
}

base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> recall_spaces(const ServiceCore& core) {
    auto reply = TAVIK_TRY(post_json(core, "rest/v1/rpc/my_keyboard_recall_spaces", Json::object()));
    // No reply is passed on as a success holding nullopt, which is different from an empty list of
    // spaces.
    if (!reply) return std::optional<std::vector<RecallSpace>>{};
    auto spaces = parse_recall_spaces(*reply);
    // A reply of the wrong shape is reported as a retryable outage, with the parser's message as
    // its detail.
    if (!spaces) return base::failure(errors::unavailable(true, "响应缺字段：" + spaces.error().message()));
    return std::optional<std::vector<RecallSpace>>{std::move(spaces).value()};
}

base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> set_recall_space(const ServiceCore& core,
                                                                                     const std::string& workspace_id,
                                                                                     bool enabled) {
    auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());
    Json row = Json::object();
    // The row is keyed by the stored session's user, so without a session nothing is sent.
    row["user_id"] = session->user_id;
    row["workspace_id"] = workspace_id;
    row["enabled"] = enabled;
    RequestOptions options;
    options.body = base::to_bytes(write_json(Json::array({std::move(row)})));
    options.content_type = "application/json";
    // Together with on_conflict in the address this makes the POST an upsert: an existing row for
    // the same user and workspace is updated, not duplicated. The minimal return carries no rows,
    // hence the second read below.
    options.prefer = "resolution=merge-duplicates,return=minimal";
    auto reply = TAVIK_TRY(
        send_request(core, "rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id", options, 15000, 4));
    if (!reply) return std::optional<std::vector<RecallSpace>>{};
    return recall_spaces(core);
}

}  // namespace tavik::core
