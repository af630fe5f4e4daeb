/*
 * Runs a dictation round through the real X11, PulseAudio and accessibility parts and measures it
 * from outside. A synthetic Right Alt reaches the shortcut monitor, whose wrapped handler stamps
 * the time and passes the event on to the voice controller; the recorder then opens the counting
 * microphone. That wrapper's counters tell speak() when audio is flowing and captureStart() how
 * quickly it began. Waits serve Qt's loop, because the work under test needs that loop to run.
 */
#include "testing/dictation/desktop_dictation.h"

#include "app/dictation/audio_recorder.h"
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/shortcut_monitor.h"
#include "app/dictation/shortcut_store.h"
#include "app/dictation/text_inserter.h"
#include "app/dictation/voice_chime_player.h"
#include "app/dictation/voice_controller_host.h"
#include "cloud/service/cloud.h"
#include "os/accessibility/atspi_accessibility.h"
#include "os/audio/pulse_audio.h"
#include "os/dispatch/clock.h"
#include "os/frontmost/x11_frontmost.h"
#include "os/keys/x11_key_source.h"
#include "os/keys/xtest_key_synth.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "testing/audio/pulse_server.h"
#include "testing/dictation/dictation_harness.h"
#include "testing/qt/serve_until.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>

namespace tavik::testing {

// What is built per harness, kept out of the header. The members refer to one another, so the
// destructor takes them down by hand, users before what they use.
struct DesktopDictation::Parts {
    // The sound server's microphone, counting the buffers it hands to the recorder and stamping the
    // first buffer of each stream (when it arrived, and when its first sample was captured).
    class CountingInput final : public os::audio::AudioInput {
    public:
        base::Result<std::vector<os::audio::Microphone>, os::audio::AudioError> microphones() override {
            return inner_.microphones();
        }
        base::Result<std::optional<os::audio::InputDevice>, os::audio::AudioError> device(
            const std::optional<std::string>& id) override {
            return inner_.device(id);
        }
        base::Result<std::unique_ptr<os::audio::InputStream>, os::audio::AudioError> open(
            const os::audio::InputDevice& device, BufferHandler onBuffer, EndHandler onEnd) override {
            // Both stamps go back to zero for each new stream, so captureStart() reports the
            // latest round and gives none until that round's first buffer.
            firstArrived.store(0);
            firstCaptured.store(0);
            return inner_.open(
                device,
                [this, onBuffer = std::move(onBuffer)](const os::audio::CaptureBuffer& b) {
                    // The capture time is stored before the arrival time. Since a non-zero arrival
                    // is what readers test for, whoever sees it also finds the matching capture
                    // time.
                    if (firstArrived.load() == 0) {
                        firstCaptured.store(b.hostTimeNs);
                        firstArrived.store(static_cast<std::int64_t>(os::audio::hostTimeNow()));
                    }
                    onBuffer(b);
                    // Counted only after the recorder's handler has returned, so a higher count
                    // means the recorder has already been given that buffer.
                    buffers.fetch_add(1);
                },
                std::move(onEnd));
        }

        std::atomic<std::uint64_t> buffers{0};
        std::atomic<std::int64_t> firstArrived{0};   // host ns; 0 until the stream's first buffer
        std::atomic<std::int64_t> firstCaptured{0};

    private:
        os::audio::AudioInput& inner_ = os::audio::systemAudioInput();
    };

    Display* typist = nullptr;
    CountingInput input;
    std::shared_ptr<app::AudioRecorder> recorder;
    std::unique_ptr<app::VoiceChimePlayer> chimes;
    os::frontmost::X11Frontmost frontmost;
    os::pasteboard::QtPasteboard pasteboard;
    app::QtOwnSelection own;
    // Valid only while the monitor lives; the key synth is built with this same pointer and so has
    // to go before the monitor.
    os::keys::X11KeySource* source = nullptr;  // owned by the monitor
    std::shared_ptr<app::ShortcutMonitor> monitor;
    std::unique_ptr<os::keys::XTestKeySynth> keys;
    std::unique_ptr<app::TextInserter> inserter;
    std::unique_ptr<app::VoiceControllerHost> host;
    os::observe::Subscription shortcuts;
};

DesktopDictation::DesktopDictation(Desktop desktop, app::RecordMode mode)
    : desktop_(desktop), parts_(std::make_unique<Parts>()) {
    (void)standard->set(app::RecordMode::defaultsKey, std::string(mode.rawValue()));
    auto& p = *parts_;
    p.typist = XOpenDisplay(nullptr);

    app::AudioRecorder::Environment environment;
    environment.input = &p.input;
    environment.standard = standard;
    environment.clipDirectory = [this] { return std::optional(temp.root() / "clips"); };
    p.recorder = app::AudioRecorder::create(std::move(environment));
    p.chimes = std::make_unique<app::VoiceChimePlayer>(os::audio::systemAudioOutput(), standard);

    auto source = std::make_unique<os::keys::X11KeySource>();
    // The raw pointer is taken before ownership moves into the monitor, because the key synth and
    // the readiness check below still need the source.
    p.source = source.get();
    app::ShortcutMonitor::Options options;
    options.mode = mode;
    p.monitor = app::ShortcutMonitor::create(std::move(source), nullptr, std::move(options));

    p.keys = std::make_unique<os::keys::XTestKeySynth>(p.source);
    p.inserter = std::make_unique<app::TextInserter>(app::TextInserter::Parts{
        desktop.accessibility, p.frontmost, p.pasteboard, *p.keys, p.own, [](std::string_view) {}});
    p.host = std::make_unique<app::VoiceControllerHost>(app::VoiceControllerHost::Ports{
        desktop.main, os::dispatch::system_clock(), *p.recorder, *p.chimes, overlay, *p.inserter,
        desktop.accessibility, p.frontmost, p.input, notices, standard});
    p.shortcuts = connectShortcuts(p.monitor, p.host->controller());
    // Wraps the handler that connectShortcuts() has just installed, so this must come after that
    // call. The old handler is moved into the lambda before the new one is assigned. The time is
    // stamped before routing, so the measured delay includes what the controller does to start
    // recording.
    p.monitor->handler = [this, routed = std::move(p.monitor->handler)](app::VoiceAction action,
                                                                        app::ShortcutEngine::Event event) {
        if (event == app::ShortcutEngine::Event::pressed || event == app::ShortcutEngine::Event::toggled)
            confirmedAt_ = static_cast<std::int64_t>(os::audio::hostTimeNow());
        routed(action, event);
    };
    watch_ = controller().phase().subscribe([this](const app::VoiceController::Phase& phase) { phases_.push_back(phase); });
    // Bindings go in last, once the handlers and the phase watch are connected, so no shortcut can
    // fire into a half-wired harness.
    p.monitor->apply(app::ShortcutStore::defaultBindings());
    // Needs the typing connection, a monitor that runs on the global key source, and a source that
    // has settled. Checked in this order, so settle() is not called when an earlier one fails.
    ready_ = p.typist && p.monitor->source() == app::ShortcutMonitor::Source::global && p.source->settle();
}

DesktopDictation::~DesktopDictation() {
    auto& p = *parts_;
    // Cloud work still running (a warm-up) posts its outcome to the main executor.
    cloud::Cloud::shared().drainForTesting();
    // Delivers what the drained work posted while the host and its controller still exist to
    // receive it.
    QCoreApplication::processEvents();
    // The subscriptions end first, so phase changes during teardown no longer reach this object or
    // the monitor.
    watch_ = {};
    p.shortcuts = {};
    // The host was built over the inserter, chimes and recorder, and the inserter over the key
    // synth, which points into the monitor's source. Each is therefore released before what it
    // depends on.
    p.host.reset();
    p.inserter.reset();
    p.keys.reset();
    p.monitor.reset();
    p.chimes.reset();
    p.recorder.reset();
    if (p.typist) XCloseDisplay(p.typist);
}

app::VoiceController& DesktopDictation::controller() { return *parts_->host->controller(); }

void DesktopDictation::pressShortcut() {
    auto* d = parts_->typist;
    // The keycode is looked up on the display each time, as it depends on the keyboard mapping.
    // The key stays down until releaseShortcut(); XSync returns once the server has processed the
    // event.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_R), True, CurrentTime);
    XSync(d, False);
}

void DesktopDictation::releaseShortcut() {
    auto* d = parts_->typist;
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_R), False, CurrentTime);
    XSync(d, False);
}

bool DesktopDictation::speak(const std::filesystem::path& wav) {
    auto& input = parts_->input;
    const auto before = input.buffers.load();
    // A buffer newer than the count taken on entry proves that the microphone is delivering now;
    // speech played earlier could miss its beginning.
    if (!waitUntil([&] { return input.buffers.load() > before; })) return false;
    std::atomic<bool> played{false};
    std::optional<int> status;
    // The player blocks until paplay exits, so it gets a thread of its own while this one keeps
    // serving Qt's loop. `status` needs no lock: it is read only after the join.
    std::thread player([&] {
        status = desktop_.pulse.run({"paplay", "-d", "micfeed", wav.string()});
        played = true;
    });
    const bool ended = waitUntil([&] { return played.load(); }, std::chrono::seconds(30));
    // Joined even after a missed deadline, because the thread writes to locals of this function;
    // the call can thus outlast the thirty seconds if paplay does.
    player.join();
    if (!ended || status != 0) return false;
    // What was played last is still on its way through the server: a quarter second of buffers.
    const auto after = input.buffers.load();
    // Six buffers for a quarter second takes one buffer as about 42 ms.
    return waitUntil([&] { return input.buffers.load() >= after + 6; });
}

bool DesktopDictation::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return testing::qt::serveUntil(done, static_cast<int>(deadline.count()));
}

bool DesktopDictation::waitFor(const app::VoiceController::Phase& phase, std::chrono::milliseconds deadline) {
    // Compares with the current phase only, so one that came and went between two checks is missed
    // here; phases() still has it.
    return waitUntil([&] { return *controller().phase() == phase; }, deadline);
}

std::optional<DesktopDictation::CaptureStart> DesktopDictation::captureStart() const {
    const auto& input = parts_->input;
    const std::int64_t arrived = input.firstArrived.load();
    if (confirmedAt_ == 0 || arrived == 0) return std::nullopt;
    // Nanoseconds to milliseconds: confirmed at 5,000,000,000, arrived at 5,080,000,000 and
    // captured at 5,040,000,000 gives 80 and 40. The difference is signed, so a sample captured
    // before the confirmation comes out negative.
    return CaptureStart{static_cast<double>(arrived - confirmedAt_) / 1e6,
                        static_cast<double>(input.firstCaptured.load() - confirmedAt_) / 1e6};
}

std::size_t DesktopDictation::transcribeRequests(const std::string& method) const {
    std::size_t n = 0;
    for (const auto& r : cloud.requests()) {
        if (r.path == "/functions/v1/ai_transcribe_proxy" && r.method == method) ++n;
    }
    return n;
}

std::filesystem::path DesktopDictation::speech(const std::string& sentence) {
    // The name comes from the sentence's hash, so asking for the same sentence again reuses the
    // file instead of running espeak-ng a second time.
    const auto wav = temp.root() / ("speech-" + std::to_string(std::hash<std::string>{}(sentence)) + ".wav");
    if (!std::filesystem::exists(wav)) (void)desktop_.pulse.run({"espeak-ng", "-w", wav.string(), sentence});
    return wav;
}

}  // namespace tavik::testing
