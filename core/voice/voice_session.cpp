/*
 * Uploads the segments of one dictation in the background and turns them into a single transcript
 * at the end. submit_segment appends a slot and start_upload hands its number to a detached
 * thread, where upload_segment sends the audio and writes the outcome back into the slot. The
 * mutex guards the slots and flags and is released during network calls. finish closes the
 * session, takes the slots out and picks between the stored refusal, a final request built from
 * sealed results plus unsealed audio, and the whole clip. Once the session is closed, an upload
 * still running drops its reply.
 */
#include "core/voice/voice_session.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/uuid.h"
#include "core/service/errors.h"
#include "core/service/transcribe/multipart_form.h"
#include "core/service/transcribe/transcribe.h"

namespace tavik::core {
namespace {

// True only when the error holds the Rejected alternative and its detail matches exactly; for
// another kind of error get_if gives null and the answer is false.
bool is_rejected_with(const ServiceError& e, std::string_view detail) {
    auto r = std::get_if<ServiceError::Rejected>(&e.value);
    return r && r->detail == detail;
}

// Refusals after which no later segment can succeed: the dictation stops.
bool stops_dictation(const ServiceError& e) {
    return errors::is<ServiceError::NotSignedIn>(e) || errors::is<ServiceError::SessionExpired>(e) ||
           errors::is<ServiceError::ConsentRequired>(e) || errors::is<ServiceError::AgeRequired>(e) ||
           errors::is<ServiceError::RouteRejected>(e) || errors::is<ServiceError::DeviceSignedOut>(e);
}

// One step down the tidy scale, Written to Light to Off; none below Off, which is what ends the
// retry loop in final_request.
std::optional<TidyLevel> lower(TidyLevel tidy) {
    if (tidy == TidyLevel::Written) return TidyLevel::Light;
    if (tidy == TidyLevel::Light) return TidyLevel::Off;
    return std::nullopt;
}

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
// non-ASCII byte can be.
std::string to_lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The sealed result of a segment reply: a non-empty "sealed" string, and "seq" absent or this seq.
VoiceSession::Outcome read_segment_reply(const Json& reply, std::uint32_t seq) {
    if (!reply.is_object()) return VoiceSession::Failed{};
    if (auto it = reply.find("seq"); it != reply.end()) {
        // The parser may hold an integer as unsigned or signed, so both forms are compared. For
        // seq 3 the number 3 passes in either form, while -3, 3.0 and the string "3" make the
        // segment Failed.
        const bool same = (it->is_number_unsigned() && it->get<std::uint64_t>() == seq) ||
                          (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0 &&
                           static_cast<std::uint64_t>(it->get<std::int64_t>()) == seq);
        if (!same) return VoiceSession::Failed{};
    }
    auto sealed = reply.find("sealed");
    if (sealed == reply.end() || !sealed->is_string() || sealed->get_ref<const std::string&>().empty())
        return VoiceSession::Failed{};
    return VoiceSession::Sealed{sealed->get<std::string>()};
}

// Adds without wrapping: the room left above a is compared with b before the sum is taken. With a
// at the maximum minus 5, b = 5 gives the maximum exactly and b = 10 is held there too.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The argument of an upload thread. Its shared pointer keeps the session alive until the thread is
// done, even if the caller has let go of it.
struct UploadStart {
    std::shared_ptr<VoiceSession> session;
    std::uint32_t seq;
};

}  // namespace

VoiceSession::VoiceSession(std::shared_ptr<const ServiceCore> core, std::string session_id, std::string mime_type,
                           std::string file_extension, std::vector<std::string> terms,
                           std::shared_ptr<VoiceSegmentListener> listener)
    : core_(std::move(core)),
      session_id_(to_lower_ascii(std::move(session_id))),
      mime_type_(std::move(mime_type)),
      file_extension_(std::move(file_extension)),
      terms_(std::move(terms)),
      listener_(std::move(listener)) {
    // An id or name that would break a header or a form part is refused once, here; the session
    // then uploads nothing and finish returns the refusal.
    base::Result<void, ServiceError> checks[] = {
        check_form_id("session_id", session_id_),
        check_part_header_value("mime_type", mime_type_),
        check_part_header_value("file_extension", file_extension_),
    };
    // The first failed check wins. It lands in stop_error_ as a refusal from the service would,
    // but on_stopped is not called for it: only upload_segment calls the listener.
    for (auto& c : checks) {
        if (!c.ok()) {
            stop_error_ = std::move(c).error();
            break;
        }
    }
}

std::shared_ptr<VoiceSession> VoiceSession::create(std::shared_ptr<const ServiceCore> core, std::string session_id,
                                                   std::string mime_type, std::string file_extension,
                                                   std::vector<std::string> terms,
                                                   std::shared_ptr<VoiceSegmentListener> listener) {
    // make_shared cannot reach the private constructor. The session must be owned by a shared_ptr
    // because start_upload calls shared_from_this.
    return std::shared_ptr<VoiceSession>(new VoiceSession(std::move(core), std::move(session_id), std::move(mime_type),
                                                          std::move(file_extension), std::move(terms),
                                                          std::move(listener)));
}

std::shared_ptr<VoiceSession> voice_session(std::shared_ptr<const ServiceCore> core, std::string session_id,
                                            std::string mime_type, std::string file_extension,
                                            std::vector<std::string> terms,
                                            std::shared_ptr<VoiceSegmentListener> listener) {
    return VoiceSession::create(std::move(core), std::move(session_id), std::move(mime_type),
                                std::move(file_extension), std::move(terms), std::move(listener));
}

// With id "ab12", extension "ogg" and seq 3 the name is "ab12-3.ogg". The segment upload and the
// final request both use it, so a resent segment keeps its name.
std::string VoiceSession::segment_file_name(std::uint64_t seq) const {
    return session_id_ + "-" + std::to_string(seq) + "." + file_extension_;
}

std::optional<std::uint32_t> VoiceSession::submit_segment(VoiceSegmentAudio segment) {
    std::uint32_t seq = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || segments_.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        // The sequence number is the slot's index. Slots are only appended until cancel clears
        // them, so a number keeps pointing at the same segment.
        seq = static_cast<std::uint32_t>(segments_.size());
        segments_.push_back(Slot{std::nullopt, std::nullopt, std::move(segment.audio), std::monostate{},
                                 segment.duration_ms});
        // Kept but not uploaded: its audio travels in the final request.
        if (segments_unavailable_ || stop_error_ || seq >= kMaxUploadedSegments) return seq;
    }
    // Called after the lock is released, as the new thread takes the same mutex.
    if (!start_upload(seq)) return std::nullopt;
    return seq;
}

bool VoiceSession::start_upload(std::uint32_t seq) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kSegmentThreadStack);
    // Nobody joins these threads, which is why finish can return while uploads are still running.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new UploadStart{shared_from_this(), seq};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &VoiceSession::upload_thread, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took ownership of the argument, so it is freed here, and the session reference
        // with it.
        delete start;
        return false;
    }
    // The thread names itself: detached, it may have ended already, and `thread` with it.
    return true;
}

void* VoiceSession::upload_thread(void* arg) {
    std::unique_ptr<UploadStart> start(static_cast<UploadStart*>(arg));
    // Linux keeps 15 bytes of a thread name; logs use the long "tavik-voice-seg-<seq>".
    const std::string name = "tavik-vseg-" + std::to_string(start->seq);
    // The prefix has 11 characters and uploaded segments stop at 63, so the longest name is 13
    // characters and fits. A longer one would be refused, not cut.
    pthread_setname_np(pthread_self(), name.c_str());
    start->session->upload_segment(start->seq);
    return nullptr;  // the session reference goes with `start`
}

// Runs on the segment's own thread in three steps: copy the input under the lock, send without it,
// then lock again to store the outcome. Both locked steps check closed_ first, since finish or
// cancel may come at any point between them.
void VoiceSession::upload_segment(std::uint32_t seq) {
    const std::int64_t started = core_->store->now_ms();
    base::Bytes audio;
    std::uint64_t duration_ms = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || seq >= segments_.size()) return;
        Slot& slot = segments_[seq];
        slot.sent_at_ms = started;
        // A copy, not a move: the slot must keep its audio so that finish can resend it if this
        // upload fails or has not answered.
        audio = slot.audio;
        duration_ms = slot.duration_ms;
    }

    const std::string seq_text = std::to_string(seq);
    MultipartForm form("tavik-" + session_id_ + "-" + seq_text, audio.size());
    multipart_text_field(form, "kind", "segment");
    multipart_text_field(form, "voice_session", session_id_);
    multipart_text_field(form, "seq", seq_text);
    multipart_text_field(form, "surface", "keyboard");
    multipart_text_field(form, "duration_ms", std::to_string(duration_ms));
    if (auto terms = terms_json(terms_)) multipart_text_field(form, "terms", *terms);
    multipart_file_part(form, "file", segment_file_name(seq), mime_type_, audio);
    // Lets go of the local audio before the request, which may take long.
    audio = {};

    TranscribeSend send{session_id_ + ":" + seq_text, transcribe_timeout_ms(duration_ms), nullptr, true};
    auto reply = send_transcribe_form(*core_, std::move(form), send);

    const std::int64_t ended = core_->store->now_ms();
    // A clock that was set back gives 0 instead of a huge unsigned value: 1000 to 1450 is 450,
    // 1000 to 900 is 0.
    const std::uint64_t elapsed =
        ended > started ? static_cast<std::uint64_t>(static_cast<unsigned __int128>(ended - started)) : 0;
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || seq >= segments_.size()) return;
        Slot& slot = segments_[seq];
        if (reply.ok()) {
            slot.outcome = reply.value() ? read_segment_reply(*reply.value(), seq) : Outcome{Failed{}};
        } else {
            const ServiceError& e = reply.error();
            if (is_rejected_with(e, "VOICE_SEGMENTS_UNAVAILABLE")) {
                // Not a stop: later segments are kept without being uploaded, and finish sends the
                // whole clip even if some segments were sealed.
                segments_unavailable_ = true;
            } else if (stops_dictation(e) && !stop_error_) {
                // Only the first such refusal is kept, so the listener hears of it once however
                // many uploads fail together.
                stop_error_ = e;
                notify = true;
            }
            slot.outcome = Failed{};
        }
        slot.elapsed_ms = elapsed;
    }
    // Called outside the lock, so a listener that calls back into the session does not deadlock on
    // the mutex. It runs on the upload thread.
    if (notify && listener_) listener_->on_stopped();
}

// Call it once, since the audio is moved out of the slots. `whole` must carry the complete clip,
// tail included, because the fallbacks send it alone; `tail` is used only by the final request.
base::Result<TranscribeResult, ServiceError> VoiceSession::finish(TranscribeRequest whole,
                                                                  std::optional<VoiceSegmentAudio> tail,
                                                                  std::shared_ptr<TranscriptListener> listener) {
    std::vector<Slot> slots;
    std::optional<ServiceError> stop_error;
    bool unavailable = false;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Uploads read audio only before the session is closed, so it can move out here.
        slots.reserve(segments_.size());
        for (Slot& slot : segments_) {
            // The outcome is copied and not moved, so report still shows it afterwards.
            slots.push_back(Slot{slot.sent_at_ms, slot.elapsed_ms, std::move(slot.audio), slot.outcome,
                                 slot.duration_ms});
            slot.audio = {};
        }
        stop_error = stop_error_;
        unavailable = segments_unavailable_;
    }
    auto sink = std::make_shared<ResponseSink>(std::move(listener));

    std::string word;
    // The order of the cases matters: a stored refusal returns without any request, and
    // unavailable segments outrank sealed results. A session with no segments has nothing sealed
    // and so sends the whole clip.
    auto result = [&]() -> base::Result<TranscribeResult, ServiceError> {
        if (stop_error) {
            word = "stopped";
            return base::failure(*stop_error);
        }
        const bool any_sealed = std::any_of(slots.begin(), slots.end(),
                                            [](const Slot& s) { return std::holds_alternative<Sealed>(s.outcome); });
        if (unavailable || !any_sealed) {
            word = unavailable ? "whole_unavailable" : "whole";
            whole.request_id = session_id_;
            return transcribe_with_form(*core_, whole, sink);
        }
        word = "final";
        auto final_result = final_request(whole, slots, tail, sink);
        // Only a Rejected answer leads to the whole clip; other errors go back to the caller as
        // they are.
        if (final_result.ok() || !errors::is<ServiceError::Rejected>(final_result.error())) return final_result;
        word = "whole_after_reject";
        // The refused final request already used the session id, so this one gets an id of its
        // own, with a suffixed session id if no UUID can be made.
        whole.request_id = base::random_uuid(base::UuidCase::lower).value_or(session_id_ + "-whole");
        return transcribe_with_form(*core_, whole, sink);
    }();

    {
        std::lock_guard lock(mutex_);
        request_ = word;
        for (Slot& slot : segments_) slot.audio = {};
    }
    return result;
}

// Combines sealed results with the audio of every slot that has none, whether it failed, is
// unanswered or was never sent. With segments 0 and 2 of three sealed and a tail, it sends two
// "sealed" fields, the files file_1 and file_3, and a seq_count of 4.
base::Result<TranscribeResult, ServiceError> VoiceSession::final_request(const TranscribeRequest& whole,
                                                                         const std::vector<Slot>& slots,
                                                                         const std::optional<VoiceSegmentAudio>& tail,
                                                                         const std::shared_ptr<ResponseSink>& sink) {
    struct Resend {
        std::uint64_t seq;
        // Points into `slots` or `tail`, which the caller keeps unchanged through every retry.
        const base::Bytes* audio;
    };
    std::vector<Resend> resend;
    std::size_t audio_total = 0;
    std::uint64_t duration_total = 0;
    for (std::size_t seq = 0; seq < slots.size(); ++seq) {
        if (std::holds_alternative<Sealed>(slots[seq].outcome)) continue;
        resend.push_back({seq, &slots[seq].audio});
        audio_total += slots[seq].audio.size();
        duration_total = add_saturating(duration_total, slots[seq].duration_ms);
    }
    if (tail) {
        // The tail takes the number after the last slot.
        resend.push_back({slots.size(), &tail->audio});
        audio_total += tail->audio.size();
        duration_total = add_saturating(duration_total, tail->duration_ms);
    }

    TranscribeRequest request = whole;
    request.request_id = session_id_;
    // Empties only this copy; `whole` keeps its audio for the fallback in finish.
    request.audio = {};
    TidyLevel tidy = whole.tidy;
    while (true) {
        // The form is moved into each post, so every pass builds a new one. Starting at Written
        // there are at most three posts; a refusal at Off is returned, and being a Rejected one it
        // sends finish to the whole clip.
        MultipartForm form("tavik-" + session_id_, audio_total);
        transcribe_form(form, request, tidy, duration_total);
        multipart_text_field(form, "kind", "final");
        multipart_text_field(form, "voice_session", session_id_);
        multipart_text_field(form, "seq_count", std::to_string(slots.size() + (tail ? 1 : 0)));
        for (const Slot& slot : slots)
            if (auto s = std::get_if<Sealed>(&slot.outcome)) multipart_text_field(form, "sealed", s->value);
        for (const Resend& r : resend)
            multipart_file_part(form, "file_" + std::to_string(r.seq), segment_file_name(r.seq), mime_type_, *r.audio);
        auto result = post_transcribe(*core_, request, std::move(form), sink);
        if (!result && is_rejected_with(result.error(), "TRANSCRIBE_TIDY_INVALID")) {
            if (auto next = lower(tidy)) {
                tidy = *next;
                continue;
            }
        }
        return result;
    }
}

VoiceSessionReport VoiceSession::report() const {
    std::lock_guard lock(mutex_);
    VoiceSessionReport out;
    out.segments.reserve(segments_.size());
    for (std::size_t seq = 0; seq < segments_.size(); ++seq) {
        const Slot& slot = segments_[seq];
        std::string outcome;
        if (std::holds_alternative<Sealed>(slot.outcome)) outcome = "sealed";
        else if (std::holds_alternative<Failed>(slot.outcome)) outcome = "failed";
        else outcome = slot.sent_at_ms ? "pending" : "unsent";
        out.segments.push_back(VoiceSegmentReport{static_cast<std::uint32_t>(seq), outcome, slot.elapsed_ms});
    }
    out.request = request_;
    return out;
}

// Does not interrupt requests under way; their threads find the session closed and leave without
// storing a result or calling the listener.
void VoiceSession::cancel() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    segments_.clear();
}

}  // namespace tavik::core
