/*
 * Binds the voice controller to the real desktop and cloud by turning every dependency it needs
 * into a reference, a shared pointer or a small callable. The constructor makes the audio queue,
 * builds the parts over it and creates the controller from them, and the destructor lets go in the
 * opposite order. The callables ask for changing state, such as the account, the record mode or
 * the frontmost window, at the moment they are called, so nothing has to be rebuilt when the user
 * signs in or changes a setting.
 */
#include "app/dictation/voice_controller_host.h"

#include "app/dictation/record_mode.h"
#include "cloud/jobs/usage_sync.h"
#include "cloud/service/cloud.h"
#include "platform/account/local_account.h"
#include "platform/history/input_history.h"
#include "platform/terms/personal_terms.h"
#include "platform/trace/trace_log.h"
#include "platform/voice/voice_segment_switch.h"

#include <malloc.h>

namespace tavik::app {
namespace {

// Empty when nobody is signed in. It serves both as the controller's userId source and inside
// accountCurrent, so the two judge by the same account.
std::optional<std::string> signedInUser() {
    auto account = cloud::Cloud::shared().account();
    if (!account) return std::nullopt;
    return account->userId;
}

}  // namespace

// Each lambda captures the object a port refers to, not `p` itself, because `p` may be gone once
// this call returns: the constructor passes its own by-value parameter.
VoiceController::Parts VoiceControllerHost::parts(const Ports& p, os::dispatch::Executor& audio) {
    // Copied so that the lambdas below share ownership of the store.
    auto standard = p.standard;
    return VoiceController::Parts{
        .main = p.main,
        .audio = audio,
        .clock = p.clock,
        .recorder = p.recorder,
        .chimes = p.chimes,
        .overlay = p.overlay,
        .userId = signedInUser,
        .microphoneAuthorized =
            [&input = p.audioInput] {
                return os::audio::microphoneStatus(input) == os::audio::MicrophoneStatus::authorized;
            },
        .trusted = [&a = p.accessibility] { return a.trusted(); },
        .secureFieldFocused =
            [&f = p.frontmost, &inserter = p.inserter] {
                const auto front = f.frontmost();
                // With this process in front the answer is false before any element is looked up.
                // An unknown front application does not stop the check, and a missing focused
                // element counts as not secure.
                if (front && front->pid == f.ownPid()) return false;
                const auto element = inserter.focusedElement();
                return element && inserter.isSecureField(*element);
            },
        .readSelection = [&inserter = p.inserter] { return inserter.readSelection(); },
        .note = [](std::string_view line) { platform::TraceLog::note(line); },
        .postTidyConsentNotice = [&notices = p.notices] { notices.post(tidyConsentNotice); },
        .holdMode = [standard] { return RecordMode::load(standard) == RecordMode::hold; },
        .ownAppFrontmost =
            [&f = p.frontmost] {
                // Here an unknown front application counts as our own, unlike in
                // secureFieldFocused above.
                const auto front = f.frontmost();
                return !front || front->pid == f.ownPid();
            },
        .reduceMotion = [&a = p.accessibility] { return a.reduceMotion(); },
        .frontmostPid = [&inserter = p.inserter] { return inserter.frontmostPid(); },
        .insertText = [&inserter = p.inserter](std::string text,
                                               std::function<void(TextInserter::Outcome)> done) {
            return inserter.insert(std::move(text), std::move(done));
        },
        .runCloud =
            [](std::function<void(const bind::TavikServiceProtocol&)> job,
               std::function<void(cloud::CloudError)> unavailable) {
                // The bool carries no result: it only marks that the job ran, and whatever the job
                // learns must leave through its own captures. `unavailable` is called only when
                // the outcome holds an error.
                cloud::Cloud::shared().run<bool>(
                    [job = std::move(job)](const bind::TavikServiceProtocol& service) -> cloud::CloudOutcome<bool> {
                        job(service);
                        return true;
                    },
                    [unavailable = std::move(unavailable)](cloud::CloudOutcome<bool> outcome) {
                        if (!outcome) unavailable(std::move(outcome.error()));
                    });
            },
        .segmented =
            [standard] {
                // Without a defaults store there is nothing to wrap in a reader, so the switch is
                // asked through its overload without arguments.
                return standard ? platform::VoiceSegmentSwitch::enabled(platform::DefaultsBoolReader(standard))
                                : platform::VoiceSegmentSwitch::enabled();
            },
        .segmentOpener = cloud::cloudVoiceOpener(),
        .terms = [] { return platform::PersonalTerms::forTranscribe(); },
        .accountCurrent =
            [](const std::string& userId) {
                // Both must hold: the same user is still signed in, and that user's partition is
                // the current one. When signed out the left side is empty and compares unequal to
                // any id.
                return signedInUser() == userId &&
                       platform::LocalAccount::partition(userId) == platform::LocalAccount::partition();
            },
        .recordHistory =
            [&clock = p.clock](const VoiceDelivery& d, const std::string& text) -> base::Result<void, std::string> {
                // A view into the delivery's raw text, not a copy; it stays empty when the
                // delivery has none.
                std::optional<std::string_view> raw;
                if (d.raw) raw = *d.raw;
                auto kept = platform::InputHistory::record(d.kind, d.source, text, raw, clock.wall_ms());
                if (!kept) return base::failure(kept.error().message);
                return {};
            },
        .recordUsage = [](const std::string& userId, const VoiceDelivery& d,
                          const std::string& text) -> base::Result<void, std::string> {
            // The flush is requested only after the usage was recorded; a failed record returns
            // its message and leaves the flush out.
            if (!cloud::UsageSync::recordFor(userId, d.usage, text, d.seconds))
                return base::failure(std::string("用量没写上"));
            cloud::UsageSync::flushSoon();
            return {};
        },
        .defaults = standard,
        .installTiming = [](cloud::TimingHook hook) { cloud::Cloud::setTiming(std::move(hook)); },
        // A round's buffers, encoder and requests are freed on several threads, and glibc keeps
        // freed pages in each thread's arena. Worse, every round makes and frees an encoder of
        // about half a megabyte, and glibc raises its mmap threshold past any mapped block that
        // is freed, so from then on such blocks come from the heap and stay resident. Holding the
        // threshold at its initial 128 KiB maps and unmaps them instead; trimming returns the rest.
        .releaseMemory =
            [] {
                ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
                ::malloc_trim(0);
            },
    };
}

// The initialisers run in the order the members are declared, so audio_ must stay declared before
// controller_: parts() dereferences the queue.
VoiceControllerHost::VoiceControllerHost(Ports ports)
    : audio_(std::make_unique<os::dispatch::SerialQueue>(audioQueueLabel)),
      controller_(VoiceController::create(parts(ports, *audio_))) {}

// The reset drops only the host's share of the controller. Whoever copied the pointer from
// controller() must release it before the host goes, since the controller's parts were built over
// this queue.
VoiceControllerHost::~VoiceControllerHost() {
    controller_.reset();
    audio_.reset();
}

}  // namespace tavik::app
