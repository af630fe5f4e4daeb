// The second half of a round: the recorder stops, the clip (or the segments already uploaded)
// goes to the service, an assist round asks for its result, the text is written and recorded.
// Work on the cloud queue reads only what was captured at the stop and touches the timeline only
// under its lock; everything that changes the controller runs on main and checks the round first.
#include "app/dictation/problem_message.h"
#include "app/dictation/voice_controller.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "base/wire/reflect.h"
#include "core/interface/client/bindings.h"
#include "core/interface/client/problem_notice.h"
#include "platform/settings/tavik_settings.h"

#include <utility>

namespace tavik::app {
namespace {

using Outcome = TextInserter::Outcome;

// Partial transcripts only mark the timeline; their text is not used.
class EarlyTranscript final : public bind::TranscriptListener {
public:
    EarlyTranscript(std::shared_ptr<VoiceTimeline> timeline, std::string id)
        : timeline_(std::move(timeline)), id_(std::move(id)) {}
    // Each call adds another step, so several partial transcripts show up several times in the
    // trace line. Once the round's entry is gone the mark has no effect.
    void onTranscript(const std::string&) override { timeline_->mark(id_, "识别返回"); }

private:
    std::shared_ptr<VoiceTimeline> timeline_;
    std::string id_;
};

std::string trimmed(std::string_view text) { return std::string(base::trim_whitespace(text)); }

// The name becomes the outcome part of the trace line that record writes.
std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::accessibility: return "accessibility";
        case Outcome::pasted: return "pasted";
        case Outcome::secure: return "secure";
        case Outcome::notTrusted: return "notTrusted";
        case Outcome::notPasted: return "notPasted";
    }
    return "";
}

// Feeds the choice of tidy level in requestTranscript. compose and rewrite share one intent, since
// their speech says what to write or change and is not itself the text for the field.
bind::VoiceIntent intentOf(VoiceAction action) {
    switch (action) {
        case VoiceAction::dictate: return bind::VoiceIntent::dictate;
        case VoiceAction::translate: return bind::VoiceIntent::translate;
        case VoiceAction::compose:
        case VoiceAction::rewrite: return bind::VoiceIntent::instruction;
    }
    return bind::VoiceIntent::dictate;
}

// Falls back to a fixed word when no random id can be made, so that alone does not stop an assist
// call.
std::string uuid() { return base::random_uuid().value_or("request"); }

// What the cloud queue needs of a round; copied at the stop.
struct TranscriptionJob {
    VoiceRound round;
    RecorderRecording recording;
    std::int64_t stopMs = 0;
    // Not owned: it points at the clock in the controller's parts, which must outlive the queued
    // work.
    os::dispatch::Clock* clock = nullptr;
    std::shared_ptr<VoiceTimeline> timeline;
    std::function<std::vector<std::string>()> terms;
    std::shared_ptr<EarlyTranscript> listener;
};

// Builds one request that serves both paths. With an upload, a tail split and a session to finish,
// the segmented session gets it; in every other case the whole clip goes through transcribe.
cloud::CloudOutcome<bind::TranscribeResult> requestTranscript(const bind::TavikServiceProtocol& service,
                                                              const TranscriptionJob& job) {
    const auto account = service.account();
    // The tidy switch is read per user id, so without an account it counts as off.
    const bool tidyOn = account ? platform::TavikSettings::voiceTidy(account->userId) : false;
    const auto tidy =
        bind::voiceTidyLevel(intentOf(job.round.action), tidyOn, platform::TavikSettings::voiceTidyLevelStored());
    const auto& whole = job.recording.whole;
    // Time already spent between the stop and this request. A stop at 5000 ms and a clock of 5180
    // ms here give 180; the clamp below keeps a negative difference from wrapping to a huge
    // unsigned number.
    const std::int64_t preMs = job.clock->monotonic_ms() - job.stopMs;
    bind::TranscribeRequest request{job.round.requestId,
                                    whole.audio,
                                    job.round.requestId + ".m4a",
                                    "audio/mp4",
                                    tidy,
                                    whole.durationMs,
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(preMs, 0)),
                                    job.terms ? job.terms() : std::vector<std::string>{},
                                    bind::FieldScene::default_};
    const auto& id = job.round.requestId;
    if (job.round.upload) {
        const auto* split = std::get_if<cloud::VoiceSegmentWriter::Split::tail>(&job.recording.split.value);
        if (split) {
            // A null session is no error: control falls through to the whole clip.
            if (auto session = job.round.upload->session(split->segments)) {
                const std::int64_t startedMs = job.clock->monotonic_ms();
                std::optional<bind::VoiceSegmentAudio> tail;
                std::optional<std::uint64_t> tailMs;
                // A split may come without a last segment. Both values then stay empty: finish
                // gets no tail, and the note reports the tail as dropped.
                if (split->segment) {
                    tail = bind::VoiceSegmentAudio{split->segment->audio, split->segment->durationMs};
                    tailMs = split->segment->durationMs;
                }
                // The request still carries the whole clip here, next to the separate tail.
                auto result = session->finish(request, tail, job.listener);
                const auto report = session->report();
                // The note is written whether or not finish succeeded, because result goes back to
                // the caller unchecked.
                job.timeline->note(id, VoiceController::segmentNote(report, tailMs,
                                                                    job.clock->monotonic_ms() - startedMs));
                return result;
            }
        }
        // Reached when the recording has no tail split or no session came back. The segmented
        // upload is cancelled before the whole clip is sent, so it is not left open beside the
        // full request.
        job.timeline->note(id, "分段 0 段（没切过，整段）");
        job.round.upload->cancel();
    }
    return service.transcribe(request, job.listener);
}

// Has three kinds of result: an error, nullopt when there is no text to write for this action, and
// the text itself. assisted turns nullopt into a message for the user, which keeps it apart from
// an empty text.
cloud::CloudOutcome<std::optional<std::string>> requestAssist(const bind::TavikServiceProtocol& service,
                                                              VoiceAction action, const std::string& text,
                                                              const std::optional<std::string>& selectedText) {
    using Answer = cloud::CloudOutcome<std::optional<std::string>>;
    switch (action) {
        case VoiceAction::compose: {
            auto reply = service.compose(bind::ComposeRequest{uuid(), text, {}, bind::FieldScene::default_, false,
                                                              std::nullopt});
            if (!reply) return base::failure(std::move(reply.error()));
            if (!*reply) return Answer(std::nullopt);
            if (const auto* draft = (*reply)->get_if<bind::ComposeReply::draft>())
                return Answer(draft->result.resultText);
            return Answer(std::nullopt);  // an answer or a question has no place in the field
        }
        case VoiceAction::rewrite: {
            // Without a selection there is nothing to replace, so no request is sent.
            if (!selectedText) return Answer(std::nullopt);
            auto result = service.rewrite(
                bind::RewriteRequest{uuid(), *selectedText, text, std::nullopt, bind::FieldScene::default_});
            if (!result) return base::failure(std::move(result.error()));
            if (!*result) return Answer(std::nullopt);
            return Answer((*result)->resultText);
        }
        case VoiceAction::translate: {
            auto result = service.translate(bind::TranslateRequest{uuid(), text,
                                                                   platform::TavikSettings::targetLanguage().id,
                                                                   std::nullopt, platform::TavikSettings::appLanguage(),
                                                                   std::string("natural")});
            if (!result) return base::failure(std::move(result.error()));
            return Answer(result->translatedText);
        }
        case VoiceAction::dictate: break;
    }
    // dictate breaks out to here and gets its text back unchanged; transcribed does not send
    // dictations this way.
    return Answer(text);
}

}  // namespace

// Stops the recorder on the audio queue, then carries the result back to main. The tasks hold the
// controller weakly, so queued work does not keep it alive, and share ownership of the timeline.
// The recorder and the main queue are captured by reference and must outlive both tasks.
void VoiceController::stopRecording(Round round, std::int64_t stopMs) {
    std::weak_ptr<VoiceController> weak = weak_from_this();
    parts_.audio.post([weak, round = std::move(round), stopMs, &recorder = parts_.recorder, timeline = timeline_,
                       &main = parts_.main]() mutable {
        auto stop = recorder.stop();
        // Marked after stop has returned, so the step includes the time the recorder took to close
        // the clip.
        timeline->mark(round.requestId, "编码完成");
        main.post([weak, round = std::move(round), stop = std::move(stop), stopMs]() mutable {
            auto self = weak.lock();
            if (!self) {
                // With the controller gone nothing would finish or cancel this upload later, so it
                // happens here.
                if (round.upload) round.upload->cancel();
                return;
            }
            self->recordingStopped(round, std::move(stop), stopMs);
        });
    });
}

// Sorts the stop into three ends: a stale round is dropped, a failed recording is shown to the
// user, and a missing or too short clip closes the overlay without a message. Each of them cancels
// the upload; only a usable clip goes on to transcribe.
void VoiceController::recordingStopped(const Round& round, RecorderStop stop, std::int64_t stopMs) {
    if (!isCurrent(round.number)) {
        if (round.upload) round.upload->cancel();
        return;
    }
    // A recording that broke is a failure the user must see, never a silent tap.
    if (stop.isFailed()) {
        if (round.upload) round.upload->cancel();
        timeline_->finish(round.requestId, "没成");
        parts_.note("Mac 录音没成，这段丢了");
        return fail(std::nullopt, std::string(bind::problemNoticeText(bind::ProblemNotice::notCompleted)));
    }
    const RecorderRecording* recording = stop.recording();
    // A clip of exactly kShortestClipMs is still transcribed. Below that, current_ is reset so the
    // controller has no current round, and the timeline entry is left for a later begin to clear.
    if (!recording || recording->whole.durationMs < kShortestClipMs) {
        if (round.upload) round.upload->cancel();
        current_.reset();
        parts_.overlay.hide();
        setProgress(std::nullopt);
        setPhase(Phase::idle());
        return;
    }
    transcribe(round, *recording, stopMs);
}

// Puts the round and the clip into one shared job, so the cloud task and the callback read the
// same audio without copying it. Success is posted to main here, but the error handler calls
// deliver directly, so it relies on runCloud invoking that handler on main.
void VoiceController::transcribe(Round round, RecorderRecording recording, std::int64_t stopMs) {
    // Handed on through transcribed to assisted, so the time traced there covers the transcription
    // and the assist call together.
    const std::int64_t startMs = parts_.clock.monotonic_ms();
    // Must come before the job is built: round is moved into it, and the request id could no
    // longer be read from it afterwards.
    auto listener = std::make_shared<EarlyTranscript>(timeline_, round.requestId);
    auto job = std::make_shared<TranscriptionJob>(TranscriptionJob{std::move(round), std::move(recording), stopMs,
                                                                   &parts_.clock, timeline_, parts_.terms,
                                                                   std::move(listener)});
    std::weak_ptr<VoiceController> weak = weak_from_this();
    auto deliver = [weak, job, startMs](cloud::CloudOutcome<bind::TranscribeResult> outcome) {
        if (auto self = weak.lock())
            self->transcribed(job->round, job->recording, job->stopMs, startMs, std::move(outcome));
    };
    parts_.runCloud(
        [job, deliver, &main = parts_.main](const bind::TavikServiceProtocol& service) {
            auto outcome = requestTranscript(service, *job);
            main.post([deliver, outcome = std::move(outcome)]() mutable { deliver(std::move(outcome)); });
        },
        [deliver](cloud::CloudError error) { deliver(base::failure(std::move(error))); });
}

// Takes both success and failure of the transcription. A dictation goes straight to insert; an
// assist round with some text makes a second cloud call and comes back through assisted.
void VoiceController::transcribed(const Round& round, const RecorderRecording& recording, std::int64_t stopMs,
                                  std::int64_t startMs, cloud::CloudOutcome<bind::TranscribeResult> outcome) {
    if (!outcome) return failed(round, outcome.error());
    const bind::TranscribeResult& result = *outcome;
    // A transcription that went through shows the age confirmation is not blocking the user, so
    // the flag set by failed is cleared. This happens for a stale round too, as no round check has
    // run yet.
    ageConfirmNeeded_.set(false);
    // For a dictation this is the final text, for the other actions only the input of the next
    // call, hence two labels.
    timeline_->mark(round.requestId, round.action == VoiceAction::dictate ? "整理返回" : "转写完");
    const std::string tidyName =
        result.tidyStatus ? std::string(wire::case_name(*result.tidyStatus)) : std::string("无");
    parts_.note("Mac 转写成功：m4a " + std::to_string(recording.whole.audio.size()) + " 字节，停下到出结果 " +
                std::to_string(parts_.clock.monotonic_ms() - stopMs) + " ms，整理 " + tidyName);
    if (bind::voiceTidyConsentNeeded(result.tidyStatus)) consentPending_ = true;
    // The raw text is used only when tidiedText is absent. A tidied text that is present but empty
    // stays empty, and insert then reports that nothing was heard.
    const std::string text = trimmed(result.tidiedText.value_or(result.text));
    const std::uint64_t clipMs = recording.whole.durationMs;
    if (round.action != VoiceAction::dictate && !text.empty()) {
        if (!isCurrent(round.number)) return;
        setPhase(Phase::thinking());
        std::optional<std::string> selected;
        if (round.selection) selected = round.selection->text;
        std::weak_ptr<VoiceController> weak = weak_from_this();
        // Copies the round and the texts, because the references passed in belong to the job and
        // the local outcome, which may be gone when the answer arrives.
        auto deliver = [weak, round, transcript = result.text, text, clipMs,
                        startMs](cloud::CloudOutcome<std::optional<std::string>> answer) {
            if (auto self = weak.lock()) self->assisted(round, transcript, text, clipMs, startMs, std::move(answer));
        };
        parts_.runCloud(
            [deliver, action = round.action, text, selected, &main = parts_.main](const bind::TavikServiceProtocol& s) {
                auto answer = requestAssist(s, action, text, selected);
                main.post([deliver, answer = std::move(answer)]() mutable { deliver(std::move(answer)); });
            },
            [deliver](cloud::CloudError error) { deliver(base::failure(std::move(error))); });
        return;
    }
    // Assist rounds with empty text also come here. They are labelled as dictation, but insert
    // turns the empty text away before anything is recorded.
    insert(text, round, Delivery::forRound(VoiceAction::dictate, result.text, text, std::nullopt, clipMs));
}

void VoiceController::assisted(const Round& round, const std::string& transcript, const std::string& spoken,
                               std::uint64_t clipMs, std::int64_t startMs,
                               cloud::CloudOutcome<std::optional<std::string>> outcome) {
    if (!outcome) return failed(round, outcome.error());
    timeline_->mark(round.requestId, "AI 回");
    parts_.note("Mac " + std::string(round.action.rawValue()) + " 成功，" +
                std::to_string(parts_.clock.monotonic_ms() - startMs) + " ms");
    // The call succeeded but gave no text for the field, for example a compose reply that is not a
    // draft, or a rewrite without a selection.
    if (!*outcome) {
        if (isCurrent(round.number)) fail(std::nullopt, "这项功能暂时用不了");
        return;
    }
    std::optional<std::string> selected;
    if (round.selection) selected = round.selection->text;
    insert(**outcome, round, Delivery::forRound(round.action, transcript, spoken, selected, clipMs));
}

// Handles errors of both the transcription and the assist call. The trace and the age flag come
// before the round check, so a stale round still leaves them behind, while the message is shown
// for the current round only.
void VoiceController::failed(const Round& round, const cloud::CloudError& error) {
    const bind::CloudProblem problem = cloud::CloudProblems::of(error);
    timeline_->finish(round.requestId, "没成");
    parts_.note("Mac 转写没成：" + cloud::CloudProblems::rawValue(problem) + "（" +
                base::prefix_scalars(cloud::describe(error), kErrorTraceChars) + "）");
    const bind::ProblemNotice notice = cloud::CloudProblems::notice(problem);
    if (notice == bind::ProblemNotice::ageNeeded) ageConfirmNeeded_.set(true);
    if (!isCurrent(round.number)) return;
    // Stays empty unless the notice is about age or sign-in; other problems show a message without
    // an action.
    std::optional<Fix> fix;
    std::string message;
    switch (notice) {
        case bind::ProblemNotice::ageNeeded:
            fix = Fix::ageConfirm;
            message = "需先完成年龄确认，可从托盘图标的菜单「完成年龄确认…」去补";
            break;
        case bind::ProblemNotice::signInNeeded:
        case bind::ProblemNotice::signInExpired:
        case bind::ProblemNotice::signedOutElsewhere:
            fix = Fix::signIn;
            message = problemMessage(problem);
            break;
        default: message = problemMessage(problem);
    }
    fail(fix, std::move(message));
}

// Last gate before the text reaches the field. The checks run in a fixed order: current round,
// non-empty text, same frontmost process, same selection. A stale round leaves without a trace or
// a message; each of the other three ends the round with both.
void VoiceController::insert(std::string text, const Round& round, const Delivery& delivery) {
    text = trimmed(text);
    if (!isCurrent(round.number)) return;
    const std::string& id = round.requestId;
    if (text.empty()) {
        timeline_->finish(id, "空结果");
        return fail(std::nullopt, "没听清，再说一次");
    }
    // Stored before the window and selection checks, so the text survives when they stop the
    // write; their messages send the user to the menu to copy it.
    lastText_.set(text);
    // The latency runs from progress.start to this point, so the time needed for the write itself
    // is not learned. A progress that already has finishedAt keeps it, but the latency is recorded
    // all the same.
    if (*progress_) {
        auto progress = **progress_;
        if (!progress.finishedAt) {
            progress.finish(now());
            setProgress(progress);
        }
        recordLatency(round.action, now() - progress.start, round.clipSeconds);
    }
    // Without a recorded target the check is skipped. With one, an unknown frontmost process
    // counts as a change, because nullopt differs from any stored id, and nothing is written.
    if (round.target) {
        const auto frontmost = parts_.frontmostPid ? parts_.frontmostPid() : std::nullopt;
        if (frontmost != round.target) {
            timeline_->finish(id, "窗口换了没写");
            return fail(std::nullopt, "窗口换了，这段没写入；可在托盘图标的菜单里复制");
        }
    }
    // Compares the selection read at begin with a fresh read, so a rewrite does not replace some
    // other passage. A read that returns nothing counts as changed.
    if (round.selection) {
        const auto again = parts_.readSelection();
        if (!again || *again != *round.selection) {
            timeline_->finish(id, "选区变了没写");
            return fail(std::nullopt, "选中的文字变了，这次没替换；可在托盘图标的菜单里复制");
        }
    }
    timeline_->mark(id, "开始写入");
    std::weak_ptr<VoiceController> weak = weak_from_this();
    // The callback owns a copy of round and only a weak pointer to the controller, because it can
    // run after this call has returned.
    const auto refused = parts_.insertText(text, [weak, round](Outcome outcome) {
        if (auto self = weak.lock()) self->record(round, outcome);
    });
    // Kept as the text is handed over, while the round is still the current one: the write's
    // outcome comes back in a later turn of the loop, which a quit right after the text landed
    // never runs. Once handed over the text lands, so a round that the next one overtakes before
    // that outcome keeps its entry; only the settle is left to the current round.
    if (!refused) keep(round, delivery, text);
}

// Closes the trace line for any outcome, then lets only the current round change what the user
// sees. Nothing here takes back an entry that keep has already made.
void VoiceController::record(const Round& round, Outcome outcome) {
    timeline_->finish(round.requestId, outcomeName(outcome));
    if (!isCurrent(round.number)) return;
    switch (outcome) {
        case Outcome::secure: return fail(std::nullopt, "这是密码框，不写入");
        case Outcome::notTrusted: return fail(Fix::accessibility, "没有辅助功能权限，写不进别的 App");
        // The text stays on the clipboard (and in the history): the user pastes it by hand.
        case Outcome::notPasted: return fail(std::nullopt, "没粘贴上，文字还在剪贴板里，可以手动粘贴");
        case Outcome::accessibility:
        case Outcome::pasted: break;
    }
    settle(Phase::done());
}

// History and usage belong to the user who began the round: after a sign-out or an account
// switch the text is written but recorded nowhere.
void VoiceController::keep(const Round& round, const Delivery& delivery, const std::string& text) {
    // A round begun while signed out, a missing accountCurrent hook and an account that is no
    // longer current are treated alike: neither history nor usage is written.
    if (round.userId.empty() || !parts_.accountCurrent || !parts_.accountCurrent(round.userId)) {
        parts_.note("Mac 账号换了，这段不记");
        return;
    }
    // The two records are independent. A failed history write is only traced and the usage is
    // still recorded, since the text has already been handed over.
    if (parts_.recordHistory) {
        if (auto kept = parts_.recordHistory(delivery, text); !kept) parts_.note("Mac 记历史没成：" + kept.error());
    }
    if (parts_.recordUsage) {
        if (auto kept = parts_.recordUsage(round.userId, delivery, text); !kept)
            parts_.note("Mac 记历史没成：" + kept.error());
    }
}

// Dictation and the assist actions learn separately, each with its own base and key. Missing
// defaults, a value of another type, bytes that do not decode or a different base all lead to a
// fresh estimate, so the caller has no error to handle.
platform::VoiceLatencyEstimate VoiceController::latencyEstimate(VoiceAction action) const {
    const bool dictate = action == VoiceAction::dictate;
    const double base = dictate ? kDictateLatencyBase : kAssistLatencyBase;
    platform::VoiceLatencyEstimate fresh(base);
    if (!parts_.defaults) return fresh;
    const auto stored = parts_.defaults->object(dictate ? kDictateLatencyKey : kAssistLatencyKey);
    // data points into stored, which must therefore stay alive until fromJson has read the bytes.
    const auto* data = stored ? std::get_if<os::defaults::Data>(&*stored) : nullptr;
    if (!data) return fresh;
    auto decoded = platform::VoiceLatencyEstimate::fromJson(data->bytes);
    // Another base means another formula: what was learned with it no longer applies.
    if (!decoded || decoded->initialBase != base) return fresh;
    return *decoded;
}

// Loads the estimate, adds one sample and writes it back. When latencyEstimate rejected the stored
// value, this save replaces it with a fresh estimate holding just the new sample. A failed save is
// traced and costs only that sample.
void VoiceController::recordLatency(VoiceAction action, double actualSeconds, double clipSeconds) {
    if (!parts_.defaults) return;
    auto estimate = latencyEstimate(action);
    estimate.record(actualSeconds, clipSeconds);
    const auto key = action == VoiceAction::dictate ? kDictateLatencyKey : kAssistLatencyKey;
    if (auto stored = parts_.defaults->set(key, os::defaults::Data{estimate.toJson()}); !stored)
        parts_.note("Mac 等待估计没存上：" + stored.error().message);
}

// Builds the timeline detail for a segmented round. Segments 1 with outcome done after 120 ms and
// 2 still pending give the list "#1 done 120 ms，#2 pending", a total of 2 and a pending count of
// 1. Without tailMs the tail is reported as dropped.
std::string VoiceController::segmentNote(const bind::VoiceSessionReport& report, std::optional<std::uint64_t> tailMs,
                                         std::int64_t elapsedMs) {
    std::string list;
    int pending = 0;
    for (std::size_t i = 0; i < report.segments.size(); ++i) {
        const auto& segment = report.segments[i];
        if (i > 0) list += "，";
        list += "#" + std::to_string(segment.seq) + " " + segment.outcome;
        // A segment without a measured time is listed by number and outcome alone.
        if (segment.elapsedMs) list += " " + std::to_string(*segment.elapsedMs) + " ms";
        if (segment.outcome == "pending") ++pending;
    }
    const std::string tail = tailMs ? "尾段 " + std::to_string(*tailMs) + " ms" : std::string("尾段丢弃");
    return "分段 " + std::to_string(report.segments.size()) + " 段（" + list + "）；松手时未回 " +
           std::to_string(pending) + " 段；" + tail + "；" + report.request + " 请求 " + std::to_string(elapsedMs) +
           " ms";
}

}  // namespace tavik::app
