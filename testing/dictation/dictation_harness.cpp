/*
 * Drives the same dictation path with fake devices and a virtual clock, so a round needs no
 * display, sound server or real key delays. Key events go in through the fake source, samples
 * through the fake input, and inserted text is read back from a fake accessibility field.
 * Recorder, monitor and host all take their time from `main`, so advancing it moves them together.
 * connectShortcuts() is shared with the real desktop harness.
 */
#include "testing/dictation/dictation_harness.h"

#include "app/dictation/route_shortcut.h"
#include "app/dictation/shortcut_store.h"
#include "cloud/service/cloud.h"
#include "os/keys/key_layout.h"

#include <thread>

namespace tavik::testing {
namespace {

// Right Alt as the shortcut engine knows it.
constexpr std::uint16_t kRightOption = 61;
constexpr std::uint64_t kRightOptionDown = 0x80040;

}  // namespace

// Replaces the monitor's `handler` and `began`, so a caller that wants to wrap them does so
// afterwards. The callbacks hold weak pointers: neither object keeps the other alive, and an event
// after one is gone does nothing. The caller must keep the returned subscription for as long as
// the monitor should follow the controller's phase.
os::observe::Subscription connectShortcuts(const std::shared_ptr<app::ShortcutMonitor>& monitor,
                                           const std::shared_ptr<app::VoiceController>& controller) {
    std::weak_ptr<app::VoiceController> weak = controller;
    monitor->handler = [weak](app::VoiceAction action, app::ShortcutEngine::Event event) {
        if (auto c = weak.lock()) app::routeShortcut(*c, action, event);
    };
    monitor->began = [weak](app::VoiceAction action) {
        if (auto c = weak.lock()) c->prepare(action);
    };
    std::weak_ptr<app::ShortcutMonitor> weakMonitor = monitor;
    // The way back: the monitor is told on each phase change whether the controller is listening.
    return controller->phase().subscribe([weakMonitor](const app::VoiceController::Phase& phase) {
        if (auto m = weakMonitor.lock()) m->setListening(phase.is(app::VoiceController::Phase::Case::listening));
    });
}

class DictationHarness::NoOwnSelection final : public app::OwnSelectionSource {
public:
    std::optional<app::OwnTextSelection> read() override { return std::nullopt; }
};

DictationHarness::DictationHarness(app::RecordMode mode) : own_(std::make_unique<NoOwnSelection>()) {
    (void)standard->set(app::RecordMode::defaultsKey, std::string(mode.rawValue()));
    auto layout = os::keys::KeyLayout::from_names({});
    // The layout is installed for the whole process, not for this harness, which is why the
    // destructor takes it out again.
    os::keys::install_key_layout(layout.ok() ? layout.value() : nullptr);

    // The frontmost app and the focused field share one process id, so both sources name the same
    // target. The field starts empty with the caret at 0, so fieldText() shows just what was
    // inserted.
    frontmost.set(os::frontmost::FrontmostApp{kTargetPid, "Gedit", 77});
    os::accessibility::FakeAccessibility::Field field;
    field.text = "";
    field.selection = os::accessibility::TextRange{0, 0};
    a11y.setFocused(kTargetPid, field);

    app::AudioRecorder::Environment environment;
    environment.input = input.get();
    environment.standard = standard;
    // Virtual milliseconds as nanoseconds: 250 becomes 250,000,000.
    environment.hostClock = [this] { return static_cast<std::uint64_t>(main.monotonic_ms()) * 1'000'000; };
    environment.clipDirectory = [this] { return std::optional(temp.root() / "clips"); };
    recorder_ = app::AudioRecorder::create(std::move(environment));
    inserter_ = std::make_unique<app::TextInserter>(
        app::TextInserter::Parts{a11y, frontmost, pasteboard, keys, *own_, [](std::string_view) {}});
    // `main` is passed twice, as the executor and as the clock.
    host_ = std::make_unique<app::VoiceControllerHost>(app::VoiceControllerHost::Ports{
        main, main, *recorder_, chimes, overlay, *inserter_, a11y, frontmost, *input, notices, standard});

    auto source = std::make_unique<os::keys::FakeKeySource>();
    keySource_ = source.get();
    app::ShortcutMonitor::Options options;
    options.mode = mode;
    options.uptime = [this] { return static_cast<std::uint64_t>(main.monotonic_ms()) * 1'000'000; };
    monitor_ = app::ShortcutMonitor::create(std::move(source), nullptr, std::move(options));
    listening_ = connectShortcuts(monitor_, host_->controller());
    monitor_->apply(app::ShortcutStore::defaultBindings());
}

DictationHarness::~DictationHarness() {
    // Cloud work still running (a warm-up) posts its outcome to this harness's main executor.
    cloud::Cloud::shared().drainForTesting();
    // Runs the posted outcomes while the host still exists; the members then go, users before what
    // they use.
    main.run_pending();
    listening_ = {};
    monitor_.reset();
    host_.reset();
    inserter_.reset();
    recorder_.reset();
    os::keys::install_key_layout(nullptr);
}

void DictationHarness::pressShortcut() {
    keySource_->send(os::keys::KeyKind::flagsChanged, kRightOption, kRightOptionDown);
    // Moves virtual time by exactly the confirmation delay, so the held key counts as confirmed
    // without a real wait.
    main.advance(app::ShortcutEngine::confirmDelayMs);
}

void DictationHarness::releaseShortcut() {
    keySource_->send(os::keys::KeyKind::flagsChanged, kRightOption, 0);
    main.run_pending();
}

bool DictationHarness::speak(std::span<const float> samples) {
    if (!waitUntil([this] { return input->running(); })) return false;
    // Buffer by buffer, with virtual time moving as the samples would: the recorder judges its
    // quiet lead and the cutoff by its host clock.
    constexpr std::size_t kFrames = 2048;
    const std::int64_t startMs = main.monotonic_ms();
    // 5000 samples go out as 2048, 2048 and 904; an empty span delivers nothing and still
    // succeeds.
    for (std::size_t at = 0; at < samples.size(); at += kFrames) {
        const auto chunk = samples.subspan(at, std::min(kFrames, samples.size() - at));
        const auto offsetNs = static_cast<std::int64_t>(static_cast<double>(at) / kInputRate * 1e9);
        input->deliverSignal(chunk, kInputRate, startMs * 1'000'000 + offsetNs);
        const auto endMs =
            startMs + static_cast<std::int64_t>(static_cast<double>(at + chunk.size()) / kInputRate * 1000.0);
        // The end is worked out from the start of the speech and time advances by what is left to
        // it, so rounding does not add up over the buffers.
        main.advance(endMs - main.monotonic_ms());
    }
    return true;
}

bool DictationHarness::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    // The deadline is real time, unlike the virtual clock. `done` is tested before it, so even a
    // zero deadline gives one check.
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        main.run_pending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // Work from the audio and cloud threads arrives by post; other events are polled.
        main.run_until([] { return false; }, std::chrono::milliseconds(2));
    }
}

std::string DictationHarness::fieldText() {
    const auto* field = a11y.field(kTargetPid);
    // Empty both for an empty field and for no field at all.
    return field ? field->text : std::string();
}

}  // namespace tavik::testing
