/*
 * Takes a dictation round from the key press to the point where the recording is handed on.
 * prepare may run the device checks early; begin then opens a numbered round, starts capture on
 * the audio queue and enters listening. finish fixes the cutoff, switches to transcribing and
 * calls stopRecording, while cancel and microphoneFailed drop the round. Late callbacks compare
 * their number with current_ to see whether their round still counts. Phase and progress go
 * through two setters that pass both values to the overlay.
 */
#include "app/dictation/voice_controller.h"

#include "base/uuid.h"
#include "platform/voice/voice_chime.h"

#include <algorithm>
#include <cstdio>

#include <utility>

namespace tavik::app {

std::shared_ptr<VoiceController> VoiceController::create(Parts parts) {
    // The constructor is private, so make_shared cannot reach it. The callbacks are installed only
    // after the shared_ptr exists, because they need a weak pointer to it.
    auto controller = std::shared_ptr<VoiceController>(new VoiceController(std::move(parts)));
    controller->parts_.recorder.setMaxSeconds(kClipMaxSeconds);
    std::weak_ptr<VoiceController> weak = controller;
    controller->parts_.recorder.setOnLevel([weak](float level) {
        if (auto self = weak.lock()) self->onLevel(level);
    });
    controller->parts_.recorder.setOnBands([weak](std::vector<float> bands) {
        if (auto self = weak.lock()) self->onBands(std::move(bands));
    });
    if (controller->parts_.installTiming) {
        // The hook holds the timeline rather than the controller, so it stays usable after the
        // controller is gone.
        controller->parts_.installTiming(
            [timeline = controller->timeline_](const std::string& id, const cloud::CloudMilestone& milestone) {
                timeline->milestone(id, milestone);
            });
    }
    controller->warm();
    return controller;
}

VoiceController::VoiceController(Parts parts)
    : parts_(std::move(parts)), timeline_(std::make_shared<VoiceTimeline>(parts_.clock, parts_.note)) {}

void VoiceController::onLevel(float level) {
    // A level that arrives after finish or cancel is dropped, so it cannot alter the statistics of
    // a round that has stopped listening.
    if (!listening()) return;
    meter_.level = level;
    levelStats_.add(level);
}

void VoiceController::onBands(std::vector<float> bands) {
    if (listening()) meter_.bands = std::move(bands);
}

VoiceController::~VoiceController() = default;

// Opens the transcription endpoint's connection ahead of the request; the answer is of no use.
void VoiceController::warm() {
    if (!parts_.runCloud) return;
    parts_.runCloud([](const bind::TavikServiceProtocol& service) { (void)service.warmTranscribe(); },
                    [](const cloud::CloudError&) {});
}

double VoiceController::now() const { return static_cast<double>(parts_.clock.monotonic_ms()) / 1000.0; }

void VoiceController::setPhase(Phase phase) {
    phase_.set(std::move(phase));
    parts_.overlay.sync(*phase_, *progress_);
}

void VoiceController::setProgress(std::optional<platform::VoiceProgress> progress) {
    progress_.set(std::move(progress));
    parts_.overlay.sync(*phase_, *progress_);
}

void VoiceController::fail(std::optional<Fix> fix, std::string message) {
    // Set before settle, which keeps the remedy for a failed phase and clears it for any other.
    fix_.set(fix);
    setProgress(std::nullopt);
    settle(Phase::failed(std::move(message)));
}

std::optional<VoiceController::Refusal> VoiceController::deviceChecks() const {
    // The order decides which message the user sees when several checks would refuse. The password
    // field has no remedy to offer.
    if (!parts_.microphoneAuthorized()) return Refusal{Fix::microphone, "没有麦克风权限：在引导或桌面的声音设置里打开"};
    if (!parts_.trusted()) return Refusal{Fix::accessibility, "没有辅助功能权限，写不进别的 App"};
    if (parts_.secureFieldFocused()) return Refusal{std::nullopt, "这是密码框，不写入"};
    return std::nullopt;
}

// The sound server, the accessibility bus and the display each take a round trip or more; asked
// while the press waits for its confirmation, they are off the way from the press to capture. A
// field that turns into a password field meanwhile is still caught when the text is written.
void VoiceController::prepare(VoiceAction action) {
    // Cleared first, so that an early return leaves no answer from an older press behind.
    prepared_.reset();
    if (listening() || askingPermission_ || !parts_.userId() || aiPermissionNeeded()) return;
    prepared_ = Prepared{action, parts_.clock.monotonic_ms(), deviceChecks()};
    // The recorder is captured by itself, without the controller, so the queued job does not
    // depend on the controller's lifetime.
    if (!prepared_->refusal) parts_.audio.post([&recorder = parts_.recorder] { recorder.prepare(); });
}

void VoiceController::begin(VoiceAction action) {
    if (listening()) return;
    // Taken out at once, so a prepared answer serves one begin at most, even one that goes on to
    // refuse.
    auto prepared = std::exchange(prepared_, std::nullopt);
    // The dismissal does not check which round is current. Left pending from the last round, it
    // would hide this round's overlay and set the phase to idle.
    dismissTask_ = {};
    action_.set(action);
    if (!parts_.userId()) return fail(Fix::signIn, "先登录 Tavik 账号，才能用语音");
    if (askingPermission_) return;
    if (aiPermissionNeeded()) {
        askingPermission_ = true;
        askThenBegin(action);
        return;
    }
    // A check made at 5000 ms still counts at 6000 ms, but at 6001 ms, or for another action, the
    // checks run again. A fresh refusal is used as it stands.
    const bool fresh = prepared && prepared->action == action &&
                       parts_.clock.monotonic_ms() - prepared->atMs <= kPreparedForMs;
    if (auto refusal = fresh ? prepared->refusal : deviceChecks()) return fail(refusal->fix, refusal->message);
    std::optional<TextInserter::Selection> selection;
    if (action == VoiceAction::rewrite) {
        // Read before the counter moves, so a rewrite without a selection fails without opening a
        // round.
        selection = parts_.readSelection();
        if (!selection) return fail(Fix::selectText, "先选中要改的文字，再按快捷键说怎么改");
    }
    ++counter_;
    Round round;
    round.number = counter_;
    round.action = action;
    round.selection = std::move(selection);
    round.userId = parts_.userId().value_or("");
    // Whether a round has an upload decides later how it is handled: startRecording passes
    // segments to it and finish takes its id as the request id.
    if (parts_.segmented && parts_.segmented()) {
        round.upload = std::make_shared<cloud::VoiceSegmentUpload>(
            base::random_uuid().value_or("segments-" + std::to_string(round.number)), "audio/mp4", "m4a",
            parts_.terms, std::function<void()>{}, parts_.segmentOpener);
    }
    // A copy, but the upload is a shared pointer, so current_ and the copy given to the recorder
    // use the same one.
    current_ = round;

    // Capture starts on the audio queue first; the phase's observers and the overlay run meanwhile.
    const double lead = parts_.chimes.play(platform::VoiceChime::start);
    listenStartedAt_ = now();
    startRecording(lead, round);
    // Reset before the phase becomes listening. Level callbacks are ignored until then, so nothing
    // of the new round is lost and nothing of the old one stays.
    meter_ = LevelMeter{};
    levelStats_ = LevelStats{};
    setProgress(std::nullopt);
    setPhase(Phase::listening());
    parts_.overlay.show(*phase_, *progress_);
    std::weak_ptr<VoiceController> weak = weak_from_this();
    const int number = round.number;
    limitTask_ = parts_.main.post_after(static_cast<std::int64_t>(kClipMaxSeconds * 1000), [weak, number] {
        auto self = weak.lock();
        // The number keeps the limit of one round from finishing a later one.
        if (!self || !self->isCurrent(number) || !self->listening()) return;
        self->parts_.note("Mac 录满 " + std::to_string(static_cast<int>(kClipMaxSeconds)) + " 秒，自动结束");
        self->finish();
    });
    warm();
}

void VoiceController::askThenBegin(VoiceAction action) {
    std::weak_ptr<VoiceController> weak = weak_from_this();
    askAiPermission([weak, action](bool granted) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before any return; otherwise begin would go on refusing after a denied consent.
        self->askingPermission_ = false;
        // In hold mode the key is long released by now; the user presses again.
        if (!granted || self->parts_.holdMode()) return;
        self->beginOnceFocusLeft(action, 0);
    });
}

// The consent prompt took the focus; the round starts once it went back to the user's
// application, or after the last poll whatever has focus.
void VoiceController::beginOnceFocusLeft(VoiceAction action, int polls) {
    // Polls 0 to 9 may each wait 50 ms, so the round starts after about 500 ms at the latest.
    if (polls < kFocusPolls && parts_.ownAppFrontmost()) {
        std::weak_ptr<VoiceController> weak = weak_from_this();
        focusPoll_ = parts_.main.post_after(kFocusPollMs, [weak, action, polls] {
            if (auto self = weak.lock()) self->beginOnceFocusLeft(action, polls + 1);
        });
        return;
    }
    // The user may have started a round by key during the wait.
    if (!listening()) begin(action);
}

void VoiceController::startRecording(double lead, Round round) {
    // A lead of 0.25 gives 0.29. When no chime sounded, there is no quiet time at all.
    const double quiet = lead > 0 ? lead + kQuietAfterChime : 0;
    std::weak_ptr<VoiceController> weak = weak_from_this();
    auto upload = round.upload;
    const int number = round.number;
    // The references bind to the recorder and executor outside the controller, so the job may run
    // after the controller is gone. They must outlive the audio queue's work.
    parts_.audio.post([weak, quiet, upload, number, &recorder = parts_.recorder, &main = parts_.main] {
        RecorderInterface::SegmentHandler onSegment;
        if (upload) {
            onSegment = [upload](cloud::VoiceSegment segment) {
                upload->submit(std::move(segment.audio), segment.durationMs);
            };
        }
        auto started = recorder.start(true, std::move(onSegment), quiet);
        if (started) return;
        // The error goes back to main, since the controller's state belongs to that thread.
        main.post([weak, number, error = started.error().description()] {
            if (auto self = weak.lock()) self->microphoneFailed(error, number);
        });
    });
}

void VoiceController::microphoneFailed(const std::string& error, int number) {
    parts_.note("Mac 开麦没成：" + error);
    // A round that was cancelled or finished meanwhile leaves only the trace line and shows no
    // failure.
    if (!isCurrent(number) || !listening()) return;
    if (current_->upload) current_->upload->cancel();
    current_.reset();
    fix_.set(std::nullopt);
    setProgress(std::nullopt);
    settle(Phase::failed("麦克风打不开，换一个试试"));
}

void VoiceController::finish() {
    if (!listening() || !current_) return;
    limitTask_ = {};
    // Taken before the stop chime is started, so the cutoff lies ahead of its sound.
    parts_.recorder.setCutoff(parts_.recorder.hostTime());
    parts_.chimes.play(platform::VoiceChime::stop);
    // A reference, so the target, request id and clip length set below are also found in current_.
    Round& round = *current_;
    // The target is the application in front when recording ends, not the one where it began.
    if (parts_.frontmostPid) round.target = parts_.frontmostPid();
    if (round.upload) {
        round.requestId = round.upload->id();
    } else {
        round.requestId = base::random_uuid().value_or("ROUND-" + std::to_string(round.number));
    }
    const double stoppedAt = now();
    round.clipSeconds = stoppedAt - listenStartedAt_;
    parts_.note("Mac 录音电平：" + levelStats_.summary() + "，减弱动态效果 " +
                (parts_.reduceMotion() ? "开" : "关"));
    setPhase(Phase::transcribing());
    const double estimate = latencyEstimate(round.action).estimate(round.clipSeconds);
    // The estimate is raised to the minimum if it falls short. Progress counts from the same
    // instant that ended the clip.
    setProgress(platform::VoiceProgress(stoppedAt, std::max(estimate, platform::VoiceProgress::minimumEstimate)));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", round.clipSeconds);
    const std::int64_t stopMs = parts_.clock.monotonic_ms();
    timeline_->begin(round.requestId, stopMs);
    timeline_->note(round.requestId, std::string("录音约 ") + seconds + " 秒");
    stopRecording(round, stopMs);
}

void VoiceController::cancel() {
    if (!listening()) return;
    limitTask_ = {};
    if (current_ && current_->upload) current_->upload->cancel();
    current_.reset();
    // The audio queue is serial, so the discard runs after a start that is still waiting there.
    parts_.audio.post([&recorder = parts_.recorder] { recorder.discard(); });
    parts_.overlay.hide();
    setProgress(std::nullopt);
    setPhase(Phase::idle());
}

void VoiceController::stopRound(VoiceAction action) {
    // The key of one action cannot stop a round opened by another.
    if (!current_ || current_->action != action) return;
    if (listening()) return cancel();
    // A transcription still running goes stale; its upload is left to finish or fail.
    current_.reset();
    dismissNow();
}

void VoiceController::dismissNow() {
    dismissTask_ = {};
    parts_.overlay.hide();
    fix_.set(std::nullopt);
    setProgress(std::nullopt);
    setPhase(Phase::idle());
}

void VoiceController::dismissFromOverlay() {
    parts_.note(std::string("Mac 浮层点了退出（") + (listening() ? "录音中" : "非录音") + "）");
    // After settle there is no current round, though its result may still be on screen; then only
    // the overlay has to go.
    if (current_) return stopRound(current_->action);
    dismissNow();
}

void VoiceController::reset() {
    cancel();
    lastText_.set(std::nullopt);
    ageConfirmNeeded_.set(false);
    fix_.set(std::nullopt);
}

void VoiceController::settle(Phase phase) {
    current_.reset();
    if (!phase.is(Phase::Case::failed)) fix_.set(std::nullopt);
    // Read before the phase is moved from on the next line.
    const bool failed = phase.is(Phase::Case::failed);
    setPhase(std::move(phase));
    parts_.overlay.show(*phase_, *progress_);
    std::weak_ptr<VoiceController> weak = weak_from_this();
    // A failure stays for 3000 ms so that its message can be read; a finished round goes after 540
    // ms. begin and dismissNow clear this task.
    dismissTask_ = parts_.main.post_after(failed ? kDismissAfterFailureMs : kDismissAfterDoneMs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->parts_.overlay.hide();
        // Long after the text was written, and before anyone sees idle and may begin again.
        if (self->parts_.releaseMemory) self->parts_.releaseMemory();
        self->setPhase(Phase::idle());
        self->setProgress(std::nullopt);
    });
    if (consentPending_) {
        // Cleared before posting, so one request leads to one notice, whichever way the round
        // ended.
        consentPending_ = false;
        // Posted even when the controller goes first: the notice belongs to the app.
        parts_.main.post_after(kConsentNoticeAfterMs, [post = parts_.postTidyConsentNotice] {
            if (post) post();
        });
    }
}

}  // namespace tavik::app
