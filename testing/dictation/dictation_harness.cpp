#include "testing/dictation/dictation_harness.h"

#include "app/dictation/route_shortcut.h"
#include "app/dictation/shortcut_store.h"
#include "cloud/jobs/usage_sync.h"
#include "cloud/service/cloud.h"
#include "os/keychain/keychain.h"
#include "os/keys/key_layout.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"

#include <thread>

namespace tavik::testing {
namespace {

// Right Alt as the shortcut engine knows it.
constexpr std::uint16_t kRightOption = 61;
constexpr std::uint64_t kRightOptionDown = 0x80040;

// Usage sync's service side: the signed-in account as Cloud has it, and uploads that never
// answer, so that no cloud work outlives the harness's main executor.
class QuietUsagePort final : public cloud::UsageSync::Port {
public:
    std::optional<bind::AccountInfo> account() override { return cloud::Cloud::shared().account(); }
    void report(const std::string&, const std::vector<bind::UsageRow>&,
                std::function<void(cloud::CloudOutcome<bind::UsageReportOutcome>)>) override {}
    void fetch(const std::string&, const std::string&,
               std::function<void(cloud::CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)>) override {}
    void clear(std::function<void(cloud::CloudOutcome<bool>)>) override {}
};

}  // namespace

class DictationHarness::NoOwnSelection final : public app::OwnSelectionSource {
public:
    std::optional<app::OwnTextSelection> read() override { return std::nullopt; }
};

DictationHarness::DictationHarness(app::RecordMode mode) : own_(std::make_unique<NoOwnSelection>()) {
    temp.set_env("TAVIK_API_BASE_GLOBAL", cloud.baseUrl());
    temp.set_env("TAVIK_ANON_KEY", "anon-key");
    platform::TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
    platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    (void)platform::AccountKeychain::save(
        {"refresh-1", "access-1", now + 3'600'000, kUser, "session-1", "u@example.test", std::nullopt});
    platform::TavikSettings::setAiProcessing(true, kUser);
    // What activation does at sign-in: the user's files become the current ones.
    platform::LocalAccount::setCurrentPartition(platform::LocalAccount::partition(kUser));
    cloud::Cloud::shared().resetForTesting();
    cloud::UsageSync::setPortForTesting(std::make_shared<QuietUsagePort>());
    (void)standard->set(app::RecordMode::defaultsKey, std::string(mode.rawValue()));
    auto layout = os::keys::KeyLayout::from_names({});
    os::keys::install_key_layout(layout.ok() ? layout.value() : nullptr);

    frontmost.set(os::frontmost::FrontmostApp{kTargetPid, "Gedit", 77});
    os::accessibility::FakeAccessibility::Field field;
    field.text = "";
    field.selection = os::accessibility::TextRange{0, 0};
    a11y.setFocused(kTargetPid, field);

    app::AudioRecorder::Environment environment;
    environment.input = input.get();
    environment.standard = standard;
    environment.hostClock = [this] { return static_cast<std::uint64_t>(main.monotonic_ms()) * 1'000'000; };
    environment.clipDirectory = [this] { return std::optional(temp.root() / "clips"); };
    recorder_ = app::AudioRecorder::create(std::move(environment));
    inserter_ = std::make_unique<app::TextInserter>(
        app::TextInserter::Parts{a11y, frontmost, pasteboard, keys, *own_, [](std::string_view) {}});
    host_ = std::make_unique<app::VoiceControllerHost>(app::VoiceControllerHost::Ports{
        main, main, *recorder_, chimes, overlay, *inserter_, a11y, frontmost, *input, notices, standard});

    auto source = std::make_unique<os::keys::FakeKeySource>();
    keySource_ = source.get();
    app::ShortcutMonitor::Options options;
    options.mode = mode;
    options.uptime = [this] { return static_cast<std::uint64_t>(main.monotonic_ms()) * 1'000'000; };
    monitor_ = app::ShortcutMonitor::create(std::move(source), nullptr, std::move(options));
    std::weak_ptr<app::VoiceController> weak = host_->controller();
    monitor_->handler = [weak](app::VoiceAction action, app::ShortcutEngine::Event event) {
        if (auto controller = weak.lock()) app::routeShortcut(*controller, action, event);
    };
    listening_ = controller().phase().subscribe([this](const app::VoiceController::Phase& phase) {
        monitor_->setListening(phase.is(app::VoiceController::Phase::Case::listening));
    });
    monitor_->apply(app::ShortcutStore::defaultBindings());
}

DictationHarness::~DictationHarness() {
    // Cloud work still running (a warm-up) posts its outcome to this harness's main executor.
    cloud::Cloud::shared().drainForTesting();
    main.run_pending();
    listening_ = {};
    monitor_.reset();
    host_.reset();
    inserter_.reset();
    recorder_.reset();
    os::keys::install_key_layout(nullptr);
    cloud::Cloud::setTiming({});
    cloud::UsageSync::resetForTesting();
    cloud::UsageSync::setPortForTesting(nullptr);
    cloud::Cloud::shared().resetForTesting();
    platform::AccountKeychain::setKeychainForTesting(nullptr);
    platform::TavikSettings::setStoreForTesting(std::nullopt);
}

void DictationHarness::pressShortcut() {
    keySource_->send(os::keys::KeyKind::flagsChanged, kRightOption, kRightOptionDown);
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
    for (std::size_t at = 0; at < samples.size(); at += kFrames) {
        const auto chunk = samples.subspan(at, std::min(kFrames, samples.size() - at));
        const auto offsetNs = static_cast<std::int64_t>(static_cast<double>(at) / kInputRate * 1e9);
        input->deliverSignal(chunk, kInputRate, startMs * 1'000'000 + offsetNs);
        const auto endMs =
            startMs + static_cast<std::int64_t>(static_cast<double>(at + chunk.size()) / kInputRate * 1000.0);
        main.advance(endMs - main.monotonic_ms());
    }
    return true;
}

bool DictationHarness::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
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
    return field ? field->text : std::string();
}

}  // namespace tavik::testing
