// The voice controller on fakes and virtual time: every port is a field the test sets, the
// audio and cloud queues are manual executors the test runs.
#pragma once

#include "app/dictation/voice_controller.h"

#include "app/testing/fake_chime_player.h"
#include "app/testing/fake_overlay_presenter.h"
#include "app/testing/fake_recorder.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "platform/settings/tavik_settings.h"
#include "testing/client/fake_objects.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tavik::app::voicetest {

using Phase = VoiceController::Phase;
using Fix = VoiceController::Fix;
using Strings = std::vector<std::string>;

// The callbacks given to the controller read these fields when they are called, so a test may
// change a field between two steps and the next call sees the new value. What the controller does
// comes back through the counters, vectors and fakes. Nothing moves by itself: queued work waits
// for runAll or run_pending, and timers wait for main.advance. Members are built in order and
// destroyed in reverse, so controller stands after the executors and fakes it is given and goes
// before them.
struct Fixture {
    // The fake recorder posts its levels to the process's main executor, as the real one does.
    struct Installed {
        // Both settings are process-wide and not stacked. When a test builds a second Fixture,
        // that one takes over, and its end leaves no executor installed, so finish with the first
        // fixture before building the next.
        explicit Installed(os::dispatch::ManualExecutor& e) {
            os::dispatch::install_main_executor(&e);
            platform::TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
        }
        ~Installed() {
            os::dispatch::install_main_executor(nullptr);
            platform::TavikSettings::setStoreForTesting(std::nullopt);
        }
    };
    // Declared before installed, which takes its address, so the executor outlives its
    // registration. It also serves as the controller's clock, so advancing it moves the timers.
    os::dispatch::ManualExecutor main;
    Installed installed{main};
    os::dispatch::ManualExecutor audio;
    os::dispatch::ManualExecutor cloudQueue;  // the cloud queue, run by the test
    FakeRecorder recorder;
    FakeChimePlayer chimes;
    FakeOverlayPresenter overlay;
    std::shared_ptr<bind::fakes::FakeTavikService> service = std::make_shared<bind::fakes::FakeTavikService>();
    bool serviceThere = true;
    std::optional<std::string> user = "u1";
    // The defaults let a dictation begin. A test for a refusal changes just the one answer it is
    // about.
    bool microphone = true, trusted = true, secure = false;
    int microphoneChecks = 0;
    // Empty by default, so a rewrite is refused until the test sets it.
    std::optional<TextInserter::Selection> selection;
    std::optional<TextInserter::Selection> selectionAtInsert;  // what a second read finds (none: as at begin)
    Strings notes;
    int consentNotices = 0;
    bool hold = false;
    bool reduceMotion = false;
    int ownFrontmostChecks = 0;
    std::function<bool()> ownFrontmost = [] { return false; };
    std::optional<std::int32_t> frontmost = 42;
    Strings inserted;
    TextInserter::Outcome insertOutcome = TextInserter::Outcome::pasted;
    bool insertAnswers = true;  // false: the outcome is held in heldInsertAnswer, as if the loop ended first
    std::function<void()> heldInsertAnswer;
    bool segmented = false;
    std::shared_ptr<bind::fakes::FakeVoiceSession> session;  // what the segment opener gives
    bool accountCurrent = true;
    std::vector<std::pair<VoiceDelivery, std::string>> history, usage;
    std::optional<std::string> historyError;
    // A different store from the one Installed gives to TavikSettings: values put here are not
    // seen there.
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    cloud::TimingHook timing;
    int releases = 0;
    Phase releasedAt = Phase::idle();  // the phase when memory was last released
    std::shared_ptr<VoiceController> controller = VoiceController::create({
        .main = main,
        .audio = audio,
        .clock = main,
        .recorder = recorder,
        .chimes = chimes,
        .overlay = overlay,
        .userId = [this] { return user; },
        .microphoneAuthorized =
            [this] {
                ++microphoneChecks;
                return microphone;
            },
        .trusted = [this] { return trusted; },
        .secureFieldFocused = [this] { return secure; },
        .readSelection =
            [this] {
                // Outside listening a set selectionAtInsert wins; while listening, or when it is
                // empty, the read gives selection. This lets a test change the selection between
                // the recording and the insert.
                if (controller && controller->phase()->kind() != Phase::Case::listening && selectionAtInsert)
                    return selectionAtInsert;
                return selection;
            },
        .note = [this](std::string_view line) { notes.emplace_back(line); },
        .postTidyConsentNotice = [this] { ++consentNotices; },
        .holdMode = [this] { return hold; },
        .ownAppFrontmost =
            [this] {
                // Counted before the question is put, so ownFrontmost sees a count that includes
                // the current call: 1 on the first.
                ++ownFrontmostChecks;
                return ownFrontmost();
            },
        .reduceMotion = [this] { return reduceMotion; },
        .frontmostPid = [this] { return frontmost; },
        .insertText =
            [this](std::string text,
                   std::function<void(TextInserter::Outcome)> done) -> std::optional<TextInserter::Outcome> {
                // Just these two outcomes count as text that arrived. With notPasted, inserted
                // stays empty although the caller is still told to wait for done.
                const bool writes = insertOutcome == TextInserter::Outcome::pasted ||
                                    insertOutcome == TextInserter::Outcome::accessibility;
                if (writes) inserted.push_back(text);
                auto answer = [done, outcome = insertOutcome] { done(outcome); };
                if (insertAnswers) {
                    // Posted, not called, so done runs on a later turn of main and never inside
                    // insertText itself.
                    main.post(answer);
                } else {
                    heldInsertAnswer = answer;
                }
                // A paste that stops is known only later: the text was handed over.
                if (writes || insertOutcome == TextInserter::Outcome::notPasted) return std::nullopt;
                // The remaining outcomes are known at once and go back as the return value, with
                // nothing added to inserted.
                return insertOutcome;
            },
        .runCloud =
            [this](std::function<void(const bind::TavikServiceProtocol&)> job,
                   std::function<void(cloud::CloudError)> unavailable) {
                // Without a service the job is dropped and the error arrives through main, so the
                // test still has to run main to see it.
                if (!serviceThere) {
                    main.post([unavailable] { unavailable(cloud::CloudError(cloud::unavailableError("App Group 不可用"))); });
                    return;
                }
                // The job takes its own shared pointer when it is queued: replacing service
                // afterwards affects later jobs, not this one.
                cloudQueue.post([job, service = service] { job(*service); });
            },
        .segmented = [this] { return segmented; },
        .segmentOpener = [this](const std::string&, const std::string&, const std::string&,
                                const std::vector<std::string>&,
                                std::shared_ptr<bind::VoiceSegmentListener>) -> std::shared_ptr<bind::VoiceSessionProtocol> {
            // The arguments are ignored and each call gives the same session, or null while the
            // test has set none.
            return session;
        },
        .terms = [] { return Strings{"术语"}; },
        .accountCurrent = [this](const std::string& id) { return accountCurrent && user == id; },
        .recordHistory =
            [this](const VoiceDelivery& d, const std::string& text) -> base::Result<void, std::string> {
                // A set error returns before anything is stored, so history holds successful
                // writes only.
                if (historyError) return base::failure(*historyError);
                history.emplace_back(d, text);
                return {};
            },
        .recordUsage =
            [this](const std::string&, const VoiceDelivery& d, const std::string& text) -> base::Result<void, std::string> {
                usage.emplace_back(d, text);
                return {};
            },
        .defaults = defaults,
        .installTiming = [this](cloud::TimingHook hook) { timing = std::move(hook); },
        .releaseMemory =
            [this] {
                ++releases;
                // Copied at the moment of release, so a test can tell whether memory went back
                // before or after a phase change.
                releasedAt = *controller->phase();
            },
    });

    void runAll() {
        // The sum runs all three queues on each pass, where a short-circuiting || would skip some.
        // Work on one queue may post to another, so the loop ends only after a pass in which none
        // ran anything. Virtual time stays put, so later timers remain pending.
        while (audio.run_pending() + cloudQueue.run_pending() + main.run_pending() > 0) {
        }
    }
    const Phase& phase() const { return *controller->phase(); }

    // What the recorder gives at stop: a whole clip of `ms`.
    void recordClip(std::uint64_t ms, std::string bytes = "m4a!") {
        // The length is what the test claims, independent of the bytes. Set it before the
        // controller stops the recorder.
        recorder.setStopResult(RecorderStop{RecorderStop::recorded{
            RecorderRecording{RecorderClip{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), ms},
                              cloud::VoiceSegmentWriter::Split{cloud::VoiceSegmentWriter::Split::none{}}}}});
    }
    // The service transcribes to `raw`, tidied to `tidied`.
    void transcribeTo(std::string raw, std::optional<std::string> tidied,
                      std::optional<bind::TidyStatus> status = bind::TidyStatus::ok) {
        // Replaces any earlier handler, including one from transcribeFails. The texts are captured
        // by value and serve every later request until the handler is replaced.
        service->handlers.transcribe = [this, raw, tidied, status](const bind::TranscribeRequest& r,
                                                                   std::shared_ptr<bind::TranscriptListener> l) {
            requests.push_back(r);
            // The raw text reaches the listener before the result returns, as a partial transcript
            // would.
            if (l) l->onTranscript(raw);
            return cloud::CloudOutcome<bind::TranscribeResult>(
                bind::TranscribeResult{r.requestId, raw, tidied, status, {}, {}, {}, {}, {}, {}});
        };
    }
    // Neither stores the request nor calls the listener, so requests does not grow on a failure.
    void transcribeFails(bind::ServiceError error) {
        service->handlers.transcribe = [error](const bind::TranscribeRequest&, std::shared_ptr<bind::TranscriptListener>) {
            return cloud::CloudOutcome<bind::TranscribeResult>(base::failure(cloud::CloudError(error)));
        };
    }
    // One round of `action`: begin, speak for `ms`, release, and run everything that follows.
    void round(VoiceAction action, std::int64_t ms = 1500) {
        // The queues are emptied before time moves, so the start of the recording is handled at
        // the press and `ms` counts from there. From 300'000 ms on, the recording limit ends the
        // round before finish is called.
        controller->begin(action);
        runAll();
        main.advance(ms);
        controller->finish();
        runAll();
    }
    bool noted(std::string_view prefix) const {
        // A search that may start only at index 0 is a test for the prefix. An empty prefix
        // matches as soon as there is one note.
        return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    }
    std::vector<bind::TranscribeRequest> requests;
};

}  // namespace tavik::app::voicetest
