// The spine of dictation: checks that a round may start, opens it, shows the overlay, plays the
// chimes and drives the recorder; the round ends through settle in done or failed, and the overlay
// goes away on timers. Every continuation holds the controller weakly and acts only while its
// round is still the current one. Main thread only; recorder start, stop and discard run on the
// audio queue.
#pragma once

#include "app/dictation/chime_player_interface.h"
#include "app/dictation/overlay_presenter.h"
#include "app/dictation/recorder_interface.h"
#include "app/dictation/voice_controller_interface.h"
#include "app/dictation/voice_levels.h"
#include "app/dictation/voice_round.h"
#include "app/dictation/voice_timeline.h"
#include "cloud/jobs/cloud_ports.h"
#include "cloud/service/cloud_problem.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/executor.h"
#include "platform/voice/voice_latency_estimate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

class VoiceController final : public VoiceControllerInterface,
                              public std::enable_shared_from_this<VoiceController> {
public:
    using Round = VoiceRound;
    using Delivery = VoiceDelivery;
    // Runs `job` with the current service on the cloud queue; without a service `unavailable`
    // gets the error on main instead.
    using CloudRunner = std::function<void(std::function<void(const bind::TavikServiceProtocol&)> job,
                                           std::function<void(cloud::CloudError)> unavailable)>;

    // Everything the controller reaches outside itself.
    struct Parts {
        os::dispatch::Executor& main;
        os::dispatch::Executor& audio;  // serial: recorder start, stop and discard
        os::dispatch::Clock& clock;     // monotonic seconds for progress and latency
        RecorderInterface& recorder;
        ChimePlayerInterface& chimes;
        OverlayPresenter& overlay;
        std::function<std::optional<std::string>()> userId;  // the signed-in user, none when signed out
        std::function<bool()> microphoneAuthorized;
        std::function<bool()> trusted;  // accessibility
        // This application is not active and the focused field is a password field.
        std::function<bool()> secureFieldFocused;
        std::function<std::optional<TextInserter::Selection>()> readSelection;
        std::function<void(std::string_view)> note;  // the trace
        std::function<void()> postTidyConsentNotice;
        std::function<bool()> holdMode;  // the stored record mode is hold
        // This application is frontmost, or the frontmost application is not known.
        std::function<bool()> ownAppFrontmost;
        std::function<bool()> reduceMotion;

        // The second half of a round.
        std::function<std::optional<std::int32_t>()> frontmostPid;
        // Writes into the focused field; the outcome comes back on main. Answers at once `secure`
        // or `notTrusted` when the text will not be written, none when it was handed over.
        std::function<std::optional<TextInserter::Outcome>(std::string, std::function<void(TextInserter::Outcome)>)>
            insertText;
        CloudRunner runCloud;
        std::function<bool()> segmented;  // segmented recognition is on
        cloud::VoiceSegmentUpload::Opener segmentOpener;
        std::function<std::vector<std::string>()> terms;  // the personal terms of a transcription
        // `userId` is still the signed-in user and their partition is the current one.
        std::function<bool(const std::string& userId)> accountCurrent;
        std::function<base::Result<void, std::string>(const Delivery&, const std::string& text)> recordHistory;
        std::function<base::Result<void, std::string>(const std::string& userId, const Delivery&,
                                                      const std::string& text)>
            recordUsage;
        std::shared_ptr<os::defaults::Defaults> defaults;  // the learned latency estimates
        // Installs the cloud layer's request-timing hook (process-wide).
        std::function<void(cloud::TimingHook)> installTiming;
        // Gives the heap a round freed back to the system; run once a round's overlay is gone.
        std::function<void()> releaseMemory;
    };

    // Longest recording; it then finishes by itself.
    static constexpr double kClipMaxSeconds = 300;
    static constexpr std::int64_t kDismissAfterDoneMs = 540;
    static constexpr std::int64_t kDismissAfterFailureMs = 3000;
    static constexpr std::int64_t kConsentNoticeAfterMs = 1800;
    static constexpr double kQuietAfterChime = 0.04;
    // After a granted consent, how long to wait for focus to leave this application.
    static constexpr std::int64_t kFocusPollMs = 50;
    static constexpr int kFocusPolls = 10;
    // How long the checks of a prepared press stand in for begin's own.
    static constexpr std::int64_t kPreparedForMs = 1000;
    // A recording shorter than this is a tap: dropped without a word.
    static constexpr std::uint64_t kShortestClipMs = 300;
    static constexpr std::size_t kErrorTraceChars = 160;
    static constexpr std::string_view kDictateLatencyKey = "mac.voiceLatency.dictate";
    static constexpr std::string_view kAssistLatencyKey = "mac.voiceLatency.assist";
    static constexpr double kDictateLatencyBase = 2.2;
    static constexpr double kAssistLatencyBase = 3.6;

    static std::shared_ptr<VoiceController> create(Parts parts);
    ~VoiceController() override;

    void prepare(VoiceAction action) override;
    void begin(VoiceAction action) override;
    void finish() override;
    void cancel() override;
    void stopRound(VoiceAction action) override;
    void reset() override;
    // The overlay's exit control.
    void dismissFromOverlay();
    // Ends the current round in done or failed.
    void settle(Phase phase);

    // Whether the AI-processing consent must be asked first, and asking it (answers on main).
    std::function<bool()> aiPermissionNeeded = [] { return false; };
    std::function<void(std::function<void(bool)>)> askAiPermission = [](auto answer) { answer(true); };

    // The live level the capsule reads on each frame.
    const LevelMeter& meter() const { return meter_; }
    const std::shared_ptr<VoiceTimeline>& timeline() const { return timeline_; }
    // The recorder's level callbacks (on main); ignored unless listening.
    void onLevel(float level);
    void onBands(std::vector<float> bands);

    const std::optional<Round>& current() const { return current_; }
    int counter() const { return counter_; }
    // A tidy-consent notice is due when the round settles.
    void setConsentPending() { consentPending_ = true; }

    // The learned service latency of `action`'s kind of round; a stored estimate with another
    // initial base is ignored.
    platform::VoiceLatencyEstimate latencyEstimate(VoiceAction action) const;
    void recordLatency(VoiceAction action, double actualSeconds, double clipSeconds);
    // The timeline detail of a segmented transcription.
    static std::string segmentNote(const bind::VoiceSessionReport& report, std::optional<std::uint64_t> tailMs,
                                   std::int64_t elapsedMs);

private:
    explicit VoiceController(Parts parts);
    // The first of begin's device checks that refuses (microphone, accessibility, password field).
    struct Refusal {
        std::optional<Fix> fix;
        std::string message;
    };
    std::optional<Refusal> deviceChecks() const;
    void fail(std::optional<Fix> fix, std::string message);
    void setPhase(Phase phase);
    // Hides the overlay at once and returns to idle without a remedy.
    void dismissNow();
    void setProgress(std::optional<platform::VoiceProgress> progress);
    void askThenBegin(VoiceAction action);
    void beginOnceFocusLeft(VoiceAction action, int polls);
    void startRecording(double lead, Round round);
    void microphoneFailed(const std::string& error, int number);
    void stopRecording(Round round, std::int64_t stopMs);
    void recordingStopped(const Round& round, RecorderStop stop, std::int64_t stopMs);
    void transcribe(Round round, RecorderRecording recording, std::int64_t stopMs);
    void transcribed(const Round& round, const RecorderRecording& recording, std::int64_t stopMs,
                     std::int64_t startMs, cloud::CloudOutcome<bind::TranscribeResult> outcome);
    void assisted(const Round& round, const std::string& transcript, const std::string& spoken,
                  std::uint64_t clipMs, std::int64_t startMs, cloud::CloudOutcome<std::optional<std::string>> outcome);
    void failed(const Round& round, const cloud::CloudError& error);
    void insert(std::string text, const Round& round, const Delivery& delivery);
    void record(const Round& round, TextInserter::Outcome outcome);
    void keep(const Round& round, const Delivery& delivery, const std::string& text);
    void warm();
    bool isCurrent(int number) const { return current_ && current_->number == number; }
    bool listening() const { return phase_->is(Phase::Case::listening); }
    double now() const;

    Parts parts_;
    LevelMeter meter_;
    LevelStats levelStats_;
    std::shared_ptr<VoiceTimeline> timeline_;
    std::optional<Round> current_;
    int counter_ = 0;
    double listenStartedAt_ = 0;
    bool consentPending_ = false;
    bool askingPermission_ = false;
    os::dispatch::ScopedCancellable dismissTask_;
    os::dispatch::ScopedCancellable limitTask_;
    os::dispatch::ScopedCancellable focusPoll_;
    // The device checks' answer for a press not yet confirmed.
    struct Prepared {
        VoiceAction action;
        std::int64_t atMs = 0;
        std::optional<Refusal> refusal;
    };
    std::optional<Prepared> prepared_;
};

}  // namespace tavik::app
