// The learning cycle: decides whether enough settled samples and time have gathered, sends the
// oldest batch to the service's writing_style function and records the outcome in the state.
#include <system_error>

#include "base/time.h"
#include "base/utf8.h"
#include "core/service/errors.h"
#include "core/service/executor.h"
#include "core/service/style/style_operations.h"
#include "core/service/style/timestamp.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

// Five minutes. A sample stamped 1'000'000 becomes eligible at 1'300'000; until then a revise or
// withdraw still reaches it before it can be sent.
constexpr std::int64_t kSettleMs = 300'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kConsentBackoffMs = 86'400'000;
constexpr std::string_view kTooSoon = "WRITING_STYLE_TOO_SOON";

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string missing_member(const std::string& reader_message) { return "响应缺字段：" + reader_message; }

}  // namespace

namespace style {

// The inner lambda fails with a JsonError, so each TAVIK_TRY can leave it early; the outer
// function turns that one error into an "unavailable" ServiceError carrying the reader's message.
base::Result<Learned, ServiceError> parse_learned_reply(const Json& reply) {
    auto read = [&]() -> base::Result<Learned, base::JsonError> {
        auto r = TAVIK_TRY(base::JsonObjectReader::of(reply));
        Learned out;
        out.status = TAVIK_TRY(r.get_string("status"));
        out.reason = TAVIK_TRY(r.nullable_string("reason"));
        auto n = TAVIK_TRY(r.nullable<std::uint32_t>("learned_samples"));
        out.learned_samples = n;
        return out;
    }();
    if (!read) return base::failure(errors::unavailable(true, missing_member(read.error().message())));
    return std::move(read).value();
}

}  // namespace style

base::Result<bool, ServiceError> style_learn_if_due(const ServiceCore& core, StyleLearningLock& lock,
                                                    const std::string& request_id, const std::string& ui_lang) {
    // `held` has to live until the function returns, because its destructor releases the lock. A
    // second cycle on the same object gets false here instead of waiting.
    auto held = lock.try_take();
    if (!held.owns_lock()) return false;

    auto session = core.store->load();
    if (!session) return false;
    const std::string user = session->user_id;
    // One clock reading serves the whole cycle. Retry times set after the request therefore count
    // from the start of the cycle, not from the arrival of the answer.
    const std::int64_t now = core.store->now_ms();

    auto files = style_files(core);
    auto state = files.load_style_state();
    if (!state || state->user_id != user) return false;
    if (!style_collecting(core, user)) return false;

    auto samples = files.list_samples(user, now);
    if (state->cleared_ms) {
        // Taken before the user cleared the learned style: never to be sent.
        std::vector<style::StoredSample> kept;
        for (auto& s : samples) {
            // The comparison is strict: with cleared_ms 5000, a sample stamped 4999 is deleted and
            // one stamped 5000 is kept.
            if (s.sample.at_ms < *state->cleared_ms) remove_quietly(s.path);
            else kept.push_back(std::move(s));
        }
        samples = std::move(kept);
    }
    // Holds pointers into `samples`, which must not be reassigned or resized from here on; the
    // batch and its deletion go through the same pointers.
    std::vector<const style::StoredSample*> eligible;
    for (const auto& s : samples)
        if (base::sat_sub(now, s.sample.at_ms) >= kSettleMs) eligible.push_back(&s);
    const std::size_t n = eligible.size();

    // These waits are tested after the listing, so expired and cleared samples are purged even
    // while learning is held back. Both end at the stored moment itself: now == retry_at_ms
    // proceeds.
    if (state->retry_at_ms && now < *state->retry_at_ms) return false;
    if (state->next_learn_ms && now < *state->next_learn_ms) return false;

    const style::Thresholds th = state->thresholds.value_or(style::kDefaultThresholds);
    // The first learning needs a sample count alone; later ones need a count and a pause. With the
    // defaults that is 8 samples at first, then 20 samples and 24 * 3'600'000 = 86'400'000 ms
    // since last_learn_ms. Without a last_learn_ms the pause is waived.
    if (state->keyboard_learned) {
        if (n < th.min_samples) return false;
        if (state->last_learn_ms &&
            base::sat_sub(now, *state->last_learn_ms) < base::sat_mul(th.min_hours, kHourMs))
            return false;
    } else if (n < th.first_min_samples) {
        return false;
    }

    // The listing is oldest first, so of 50 eligible samples and a maximum of 40 the 40 oldest go
    // out and 10 wait for a later cycle.
    std::vector<const style::StoredSample*> batch(eligible.begin(),
                                                  eligible.begin() + std::min<std::size_t>(th.max_samples, n));
    // Thresholds of 0 in a hand-made state file must not send an empty batch.
    if (batch.empty()) return false;
    std::vector<std::string> names;
    for (const auto* s : batch) {
        std::string name = s->path.filename().string();
        // A name that is not UTF-8 would make the state impossible to serialise, so it is left out
        // of the record; its sample is still sent.
        if (base::is_valid_utf8(name)) names.push_back(std::move(name));
    }

    std::string rid = request_id;
    if (state->pending_request && state->pending_request->files == names) {
        // The same batch again after its answer was lost: the service recognises the id.
        rid = state->pending_request->request_id;
    } else {
        // Stored before sending, so that a crash or a lost answer leaves the id for the next
        // cycle. The names are compared in order: one file more or fewer makes it a new batch with
        // a new id.
        files.update_style_state(user, [&](style::StyleState& s) { s.pending_request = style::PendingRequest{rid, names}; });
    }

    Json body = Json::object();
    body["request_id"] = rid;
    Json list = Json::array();
    for (const auto* s : batch) list.push_back(Json{{"kind", s->sample.kind}, {"text", s->sample.text}});
    body["samples"] = std::move(list);
    body["surface"] = "keyboard";
    body["ui_lang"] = ui_lang;
    RequestOptions options;
    options.body = base::to_bytes(write_json(body));
    options.content_type = "application/json";
    auto sent = send_request(core, "functions/v1/writing_style", options, 30'000, 4);

    auto retry_after = [&](std::int64_t delay) {
        // pending_request stays as it is, so a retry with the same files reuses the request id.
        files.update_style_state(user, [&](style::StyleState& s) { s.retry_at_ms = base::sat_add(now, delay); });
    };
    auto delete_batch = [&] {
        for (const auto* s : batch) remove_quietly(s->path);
    };

    if (!sent) {
        const ServiceError& error = sent.error();
        if (auto scope = errors::consent_scope_of(error)) {
            if (*scope == ConsentScope::WritingStyle) {
                // Switched off elsewhere: stop collecting here too.
                files.update_style_state(user, [](style::StyleState& s) { s.enabled = false; });
                // The switch is stored as off before the sweep. A sample being written at that
                // moment is then removed either here or by the second style_collecting check in
                // style_note_sample.
                files.remove_style_samples();
                return base::failure(error);
            }
            if (*scope == ConsentScope::KeyboardAssist) {
                retry_after(kConsentBackoffMs);
                return base::failure(error);
            }
        }
        if (auto rejected = std::get_if<ServiceError::Rejected>(&error.value);
            rejected && rejected->detail.compare(0, kTooSoon.size(), kTooSoon) == 0) {
            auto at = style::parse_timestamp_ms(rejected->detail.substr(kTooSoon.size()));
            // A missing, unreadable or past time becomes one hour from now; otherwise the stored
            // wait would already be over and the next cycle would ask again at once.
            std::int64_t next = at && *at > now ? *at : base::sat_add(now, kHourMs);
            files.update_style_state(user, [&](style::StyleState& s) { s.next_learn_ms = next; });
            return false;
        }
        retry_after(kHourMs);
        return base::failure(error);
    }

    if (!sent->has_value()) {
        retry_after(kHourMs);
        return false;
    }
    auto learned = style::parse_learned_reply(**sent);
    if (!learned) {
        retry_after(kHourMs);
        return base::failure(std::move(learned).error());
    }
    if (learned->status == "learned") {
        // Files go before the pending record. In the reverse order an interruption could leave
        // learned samples without their request id, and they would be sent again under a new one.
        delete_batch();
        files.update_style_state(user, [&](style::StyleState& s) {
            s.last_learn_ms = now;
            s.retry_at_ms.reset();
            s.keyboard_learned = true;
            s.pending_request.reset();
        });
        return true;
    }
    if (learned->reason == "cleared") {
        delete_batch();
        files.update_style_state(user, [&](style::StyleState& s) {
            s.pending_request.reset();
            // A count of 0 brings back the first-learning threshold and drops the old time; a
            // positive count keeps the pause running. Without a count both stay as they were.
            if (learned->learned_samples) {
                s.keyboard_learned = *learned->learned_samples > 0;
                if (*learned->learned_samples == 0) s.last_learn_ms.reset();
            }
        });
        return false;
    }
    // For other answers the samples are kept but the id is given up, so the attempt an hour later
    // goes out as a new request.
    files.update_style_state(user, [&](style::StyleState& s) {
        s.pending_request.reset();
        s.retry_at_ms = base::sat_add(now, kHourMs);
    });
    return false;
}

}  // namespace tavik::core
