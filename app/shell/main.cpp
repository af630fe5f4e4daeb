// tavikkey: the tray application. One instance per user; a second start hands its argument (a
// sign-in callback address) or a reopen to the first one and exits.
#include "app/dictation/audio_recorder.h"
#include "app/dictation/local_key_source.h"
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/text_inserter.h"
#include "app/dictation/voice_controller.h"
#include "app/dictation/voice_overlay.h"
#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "app/kit/qt_translations.h"
#include "app/kit/typography.h"
#include "app/onboarding/onboarding_window.h"
#include "app/pages/account/account_page.h"
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_save_model.h"
#include "app/pages/history/history_usage_store.h"
#include "app/pages/home/home_page.h"
#include "app/pages/insights/insights_page.h"
#include "app/pages/settings/appcast_engine.h"
#include "app/pages/settings/qt_local_file_opener.h"
#include "app/pages/settings/settings_view.h"
#include "app/pages/style/style_page.h"
#include "app/pages/vocabulary/vocabulary_page.h"
#include "app/shell/app_assembly.h"
#include "app/shell/app_model.h"
#include "app/shell/desktop_entry.h"
#include "app/shell/google_wait_window.h"
#include "app/shell/menu_content.h"
#include "app/shell/network_path_monitor.h"
#include "app/shell/permission_probes.h"
#include "app/shell/permissions.h"
#include "app/shell/prompt_dialog.h"
#include "app/shell/qt_app_events.h"
#include "app/shell/qt_url_opener.h"
#include "app/shell/single_instance.h"
#include "app/shell/sleep_watcher.h"
#include "app/shell/stop_signals.h"
#include "app/shell/tray.h"
#include "app/shell/web_login_sheet.h"
#include "app/window/main_window_controller.h"
#include "cloud/audio/clip_directory.h"
#include "cloud/transport/network_path.h"
#include "cloud/transport/url_session_transport.h"
#include "core/interface/client/bindings.h"
#include "os/accessibility/atspi_accessibility.h"
#include "os/audio/pulse_audio.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/dispatch/serial_queue.h"
#include "os/frontmost/x11_frontmost.h"
#include "os/keys/key_layout.h"
#include "os/keys/x11_key_source.h"
#include "os/keys/xtest_key_synth.h"
#include "os/notices/notices.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "platform/icons/tavik_icon.h"
#include "platform/trace/trace_log.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QProcess>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::app {
namespace {

// Names us the handler of the callback scheme; touches the desktop database only on a change.
void installDesktopEntry(const std::string& scheme) {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path data = dataHome();
    const std::filesystem::path entry = data / "applications/tavikkey.desktop";
    const std::filesystem::path iconFile = data / "icons/hicolor/64x64/apps/tavikkey.png";
    std::error_code ec;
    const bool changed = writeIfChanged(entry, desktopEntryText(exe, scheme));
    // Drawn only when missing or with a new entry (a new version may draw it anew): it is on the
    // start path.
    if (changed || !std::filesystem::exists(iconFile, ec)) {
        std::filesystem::create_directories(iconFile.parent_path(), ec);
        desktopIconImage(64).save(QString::fromStdString(iconFile.string()));
    }
    if (!changed) return;
    QProcess::startDetached("update-desktop-database", {QString::fromStdString((data / "applications").string())});
    if (!scheme.empty())
        QProcess::startDetached("xdg-mime", {"default", "tavikkey.desktop",
                                             QString::fromStdString("x-scheme-handler/" + scheme)});
}

// A round's recording is removed as the round ends or the app quits; one that a killed or crashed
// process left in the middle of a round would stay in the recordings' folder for good.
void removeLeftRecordings() {
    const auto folder = cloud::voiceClipDirectory();
    if (!folder) return;
    std::error_code ec;
    int removed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
        std::error_code kind;
        if (entry.path().extension() != ".m4a" || !entry.is_regular_file(kind)) continue;
        std::error_code gone;
        removed += std::filesystem::remove(entry.path(), gone) ? 1 : 0;
    }
    if (removed > 0) platform::TraceLog::note("Mac 删掉了之前的进程留下的录音 " + std::to_string(removed) + " 个");
}

// What Qt reads from the environment while it is made: QT_NO_GLIB (prepareProcess) for the GUI
// thread's event dispatcher, and that its accessibility bridge is on without asking the session's
// switch: the bridge would read it on this thread, giving the bus launcher libdbus's 25 s to
// answer, and a loaded desktop's launcher answers late (the app asks it on its own, bounded).
// The bridge only exports the app's own windows; the app needs the switch on anyway. Once it
// is made, the environment goes back as it was, so the programs the app starts (the browser, the
// desktop database, the update installer) inherit neither; before any thread of ours starts,
// since every thread reads the environment (Qt's own read it under the lock qunsetenv takes).
class QtStartEnvironment {
public:
    QtStartEnvironment() {
        for (auto& [name, value] : kept_)
            if (qEnvironmentVariableIsSet(name)) value = qgetenv(name);
        if (!kept_[1].second) qputenv(kept_[1].first, "1");
    }
    void restore() {
        QAccessible::isActive();  // makes the bridge
        for (const auto& [name, value] : kept_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::pair<const char*, std::optional<QByteArray>> kept_[2] = {{"QT_NO_GLIB", std::nullopt},
                                                                  {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", std::nullopt}};
};

// The arguments Qt is made with: the program's own, and the platform theme. On GTK-based desktops
// Qt loads its GTK 3 theme by itself when the plugin is installed, and with it GTK, whose GLib
// sources and accessibility bridge would run on the accessibility thread's context (the default
// one) while Qt calls GTK from this thread. The app draws its own controls and sets its own font:
// of a theme it needs the desktop's icons and the order of dialog buttons, which Qt's built-in
// GNOME and KDE themes read without GTK. A theme the user names in QT_QPA_PLATFORMTHEME is kept
// unless it is GTK's; since Qt tries the desktop's own list after the named theme, that list goes
// (not desktop-settings-aware), and the desktop's choice is named here instead.
struct QtArguments {
    QtArguments(int programArgc, char** programArgv) {
        for (int i = 0; i < programArgc; ++i) argv.push_back(programArgv[i]);
        theme = platformTheme();
        argv.push_back(themeFlag.data());
        argv.push_back(theme.data());
        argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        QGuiApplication::setDesktopSettingsAware(false);
    }
    static std::string platformTheme() {
        const QByteArray named = qgetenv("QT_QPA_PLATFORMTHEME").trimmed();
        if (!named.isEmpty() && !named.toLower().startsWith("gtk")) return named.toStdString();
        const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':');
        if (desktops.contains("KDE")) return "kde";
        for (const char* gtkBased : {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"})
            if (desktops.contains(gtkBased)) return "gnome";
        return "generic";
    }
    int argc = 0;
    std::vector<char*> argv;
    std::string themeFlag = "-platformtheme";
    std::string theme;
};

// Every way out of main returns through this. A thread may still be running: a call to the
// service still on its way finishes on the cloud's workers, which nothing stops, and a check of
// the display or the accessibility bus may still wait for its answer. Once main's own objects are
// gone the process ends without destroying the static ones such a thread may still use (the
// core's callback tables, the trace log's queue, the libraries' locks). The handler registered
// here runs first in exit(), before any static made until now is destroyed.
int endWithoutStatics(int code) {
    static int exitCode = 0;
    exitCode = code;
    std::atexit([] {
        platform::TraceLog::waitUntilWritten();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    });
    return code;
}

}  // namespace
}  // namespace tavik::app

int main(int argc, char** argv) {
    using namespace tavik;
    using namespace tavik::app;
    // The key thread and Qt both talk to the display.
    XInitThreads();
    InstanceMessage message;
    if (argc > 1) message = {InstanceMessage::Kind::url, argv[1]};

    // A start that a running instance takes ends here, having started nothing it would have to
    // abandon: no Qt, no thread, no accessibility call, no reading of the desktop.
    SingleInstance instance(instanceDirectory() / "tavikkey.socket");
    if (instance.sendToRunning(message)) return endWithoutStatics(0);

    QtStartEnvironment qtStart;
    os::accessibility::AtspiAccessibility::prepareProcess();

    // No Qt::AA_ShareOpenGLContexts here: the sign-in sheet makes the shared context on first use.
    QtArguments qtArguments(argc, argv);
    QApplication application(qtArguments.argc, qtArguments.argv.data());
    QApplication::setApplicationName("TavikKey");
    QApplication::setQuitOnLastWindowClosed(false);
    qtStart.restore();
    // What an earlier process left goes, but never the recording of an instance still alive that
    // was only slow to answer.
    if (instance.claim()) removeLeftRecordings();

    // Readings of the desktop that take round trips start now and are collected just before the
    // tray shows. One AT-SPI client per process (libatspi runs in one main context), shared by the
    // permission probes and the text inserter.
    auto accessibility = std::make_shared<os::accessibility::AtspiAccessibility>();
    auto probes = std::make_shared<BackgroundPermissionProbes>(
        [] { return os::audio::microphoneStatus(); }, accessibility);
    auto reduceMotion = std::async(std::launch::async, [] { return os::accessibility::AtspiAccessibility::desktopReduceMotion(); });

    kit::installKitStyle();
    kit::applyAppFont();
    // Qt's own words in Chinese as the app's are; key names from a US layout until the display
    // gives its own (never, offscreen or on Wayland).
    if (!kit::installQtTranslations()) platform::TraceLog::note("Mac 没有 Qt 的中文翻译：qt6-translations-l10n 没装");
    os::keys::install_built_in_key_layout();
    // Owners get the slot, not the Qt executor: work of theirs that outlives the loop (a call to
    // the service still on its way at a quit) finds its posts dropped, never a destroyed executor.
    os::dispatch::QtMainExecutor qtMainExecutor;
    os::dispatch::install_main_executor(&qtMainExecutor);
    os::dispatch::MainExecutor& mainExecutor = os::dispatch::main_executor();

    const ServiceSetup service = configureService();
    if (!service.error.empty()) std::cerr << "tavikkey: " << service.error << "\n";
    const std::string& scheme = service.googleScheme;
    installDesktopEntry(scheme);

    auto defaults = os::defaults::open_standard_domain();
    os::notices::MemoryNoticeCenter notices;  // the process's one; only this process posts the consent notice
    const bool x11 = qgetenv("XDG_SESSION_TYPE") != "wayland";

    // Made just before the app model, so that the probes' first measurement (which its first read
    // waits for) runs alongside everything before.
    std::shared_ptr<Permissions> permissions;

    // The account model and the alerts, sign-in windows and browser it works through.
    QtUrlOpener urls;
    QtPromptPresenter promptPresenter(urls);
    os::frontmost::X11Frontmost frontmost;
    SystemPrompt prompts(promptPresenter, frontmost);
    WebLoginSheet webLogin;
    QtAuthWaitPresenter authWait;
    QtAppEvents events;
    auto account = makeAccountModel({
        .service = service,
        .prompts = prompts,
        .urls = urls,
        .webView = webLogin,
        .authWait = authWait,
        .events = events,
    });

    // Shortcuts come from the X11 key source; the inserter's synthetic keys are marked on the same
    // source, so that its paste never reads as a shortcut.
    auto keySource = x11 ? std::make_unique<os::keys::X11KeySource>() : nullptr;
    os::keys::X11KeySource* keys = keySource.get();
    ShortcutMonitor::Options monitorOptions;
    monitorOptions.mode = RecordMode::load(defaults);
    auto monitor = ShortcutMonitor::create(std::move(keySource), std::make_unique<LocalKeySource>(),
                                           std::move(monitorOptions));

    // Where a round's text goes: the focused field of the frontmost application.
    os::keys::XTestKeySynth typist(keys);
    os::pasteboard::QtPasteboard pasteboard;
    QtOwnSelection ownSelection;
    TextInserter inserter({*accessibility, frontmost, pasteboard, typist, ownSelection,
                           [](std::string_view line) { platform::TraceLog::note(line); }});

    VoiceOverlay overlay(os::dispatch::system_clock());
    auto voice = makeVoiceController({
        .main = mainExecutor,
        .defaults = defaults,
        .overlay = overlay,
        .account = account,
        .inserter = inserter,
        .accessibility = *accessibility,
        .frontmost = frontmost,
        .notices = notices,
        .microphoneAuthorized = [&permissions] { return *permissions->microphone() == os::audio::MicrophoneStatus::authorized; },
        .trusted = [&permissions] { return *permissions->accessibility(); },
        .postTidyConsentNotice = [&notices] { notices.post(AppModel::tidyConsentNotice); },
        .ownAppFrontmost = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        .reduceMotion = [] { return kit::reduceMotion(); },
    });
    overlay.setController(std::weak_ptr<VoiceController>(voice));

    // The pages' one reader of history and usage, off the main thread.
    auto historyQueue = std::make_shared<os::dispatch::SerialQueue>("TavikKey.history");
    HistoryUsageStore usage(*account, voice.get(), historyQueue);
    // Saves of chosen history entries to the user's cloud folder, for the history page and its sheets.
    HistorySaveModel historySaves;

    // Losing focus ends a shortcut capture: the application went inactive, or the focus moved
    // off one of our windows.
    os::observe::Signal<> focusLosses;
    const os::observe::Subscription resigned = events.resignedActive().connect([&] { focusLosses.emit(); });
    const os::observe::Subscription moved = events.focusWindowChanged().connect([&] { focusLosses.emit(); });

    os::observe::Signal<> networkUp;
    os::observe::Signal<> wakes;
    SleepWatcher sleep;
    sleep.onWake = [&wakes] { wakes.emit(); };
    if (!sleep.start()) platform::TraceLog::note("Mac 没有系统总线，醒来后不刷新账号");

    // Updates: the appcast engine fetches on its own queue; a build without a key or a feed stays
    // unconfigured and makes none.
    os::dispatch::SerialQueue updateQueue("TavikKey.updates");
    QtLocalFileOpener packageOpener;
    Updater updater(Updater::Ports{
        .feed = [] { return bind::macUpdateFeed(); },
        .publicKey = service.updatePublicKey,
        .makeEngine = [&](const std::string& key) -> std::unique_ptr<UpdateEngine> {
            return std::make_unique<AppcastEngine>(AppcastEngine::Ports{
                .feedUrl = [] { return bind::macUpdateFeed().appcastUrl; },
                .publicKey = key,
                .transport = std::make_shared<cloud::URLSessionTransport>(),
                .main = mainExecutor,
                .work = updateQueue,
                .standard = defaults,
                .prompts = prompts,
                .files = packageOpener,
                .urls = urls,
                .trace = {},  // the process's trace log
            });
        },
        .main = mainExecutor,
    });

    permissions = Permissions::create({
        .main = mainExecutor,
        .probes = probes,
        .x11Session = x11,
        .launch = [](const std::string& program, const std::vector<std::string>& arguments) {
            QStringList list;
            for (const auto& a : arguments) list << QString::fromStdString(a);
            return QProcess::startDetached(QString::fromStdString(program), list);
        },
        .tell = [](std::string_view text) {
            QMessageBox::information(nullptr, "TavikKey", QString::fromUtf8(text.data(), qsizetype(text.size())));
        },
    });
    AppModel::Parts parts{.main = mainExecutor};
    parts.defaults = defaults;
    parts.account = account;
    parts.permissions = permissions;
    parts.voice = voice;
    parts.historySaves = &historySaves;
    parts.resetHistorySaves = [&historySaves] { historySaves.reset(); };
    parts.shortcutMonitor = monitor;
    parts.makeMainWindow = [&](AppModel& m) {
        PageTable pages;
        pages.add(MainPage::home, homePageBuilder(defaults));
        pages.add(MainPage::insights, insightsPageBuilder());
        pages.add(MainPage::settings, settingsPageBuilder(SettingsPageParts{
            .standard = defaults,
            .microphones = [defaults] {
                AudioRecorder::Environment environment;
                environment.input = &os::audio::systemAudioInput();
                environment.standard = defaults;
                return AudioRecorder::create(std::move(environment))->microphones();
            },
            .updater = &updater,
            .urls = &urls,
        }));
        pages.add(MainPage::history, historyPageBuilder());
        pages.add(MainPage::vocabulary, vocabularyPageBuilder());
        pages.add(MainPage::account, accountPageBuilder(urls));
        pages.add(MainPage::style, stylePageBuilder(promptPresenter));
        return std::make_unique<MainWindowController>(MainWindowController::Services{
            .model = m, .usage = usage, .events = events, .opener = urls, .defaults = defaults, .pages = std::move(pages)});
    };
    parts.makeOnboarding = [&](AppModel& m) {
        return std::make_unique<OnboardingWindowController>(OnboardingWindowController::Parts{
            .model = &m,
            .defaults = defaults,
            .makeMeter = [defaults]() -> std::shared_ptr<RecorderInterface> {
                AudioRecorder::Environment environment;
                environment.input = &os::audio::systemAudioInput();
                environment.standard = defaults;
                return AudioRecorder::create(std::move(environment));
            },
            .focus = std::make_shared<QtFocusProbe>(),
            .clock = &os::dispatch::system_clock(),
            .trace = [](std::string_view line) { platform::TraceLog::note(line); },
            .makeWindow = qtOnboardingWindows(
                urls, x11 ? std::nullopt : std::optional<std::string>(std::string(Permissions::kWaylandReason))),
        });
    };
    parts.notices = &notices;
    parts.wakes = [&wakes](auto cb) { return wakes.connect(std::move(cb)); };
    parts.focusLosses = [&focusLosses](auto cb) { return focusLosses.connect(std::move(cb)); };
    parts.networkUp = [&networkUp](auto cb) { return networkUp.connect(std::move(cb)); };
    parts.prompts = &prompts;
    parts.canCapture = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive && QGuiApplication::focusWindow();
    };
    parts.note = [](std::string_view line) { platform::TraceLog::note(line); };
    auto model = AppModel::create(std::move(parts));

    // Each report of a path (the first included) may refresh a stale account.
    NetworkPathMonitor paths([] { return cloud::SystemNetworkPath().available(); });
    if (!paths.start([&mainExecutor, &networkUp](bool satisfied) {
            if (satisfied) mainExecutor.post([&networkUp] { networkUp.emit(); });
        }))
        platform::TraceLog::note("Mac 网络变化收不到：路由套接字打不开");

    MenuContent content(*model, {
        .copyText = [](const std::string& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        },
        .quit = quitApplication,
    });
    Tray tray(*model, content);

    instance.listen([&](const InstanceMessage& m) {
        if (m.kind == InstanceMessage::Kind::reopen) {
            platform::TraceLog::note("Mac 又启动了一次：打开已在运行的这一个");
            model->reopen();
            tray.showStandInIfNoTray();
            return;
        }
        if (!isGoogleCallback(m.url, scheme)) return;
        if (!model->deliverCallback(m.url)) platform::TraceLog::note("Mac 收到登录回调，但没有在等的登录");
    });

    kit::setReduceMotion(reduceMotion.get());
    // The tray first, then launching: appearance, routing, the updater, the first read of history and usage.
    tray.show();
    kit::MacAppearance::apply(kit::MacAppearance::stored(*defaults));
    model->start();
    updater.start();
    usage.reload();
    if (!Tray::hostAvailable() && !model->startOpenedWindow()) model->reopen();

    // From here on a stop from the session, Control-C or a terminal's hang-up quits as the menu does.
    if (!quitOnStopSignals(quitApplication)) platform::TraceLog::note("Mac 结束信号接不住：管道或处理函数设不了");
    const int code = QApplication::exec();
    // The loop has ended; nothing posted from here on runs. The owners below stop their work as
    // they go (in reverse order of making), and what they or a worker outliving main (the cloud's
    // queue) still post is dropped.
    os::dispatch::end_main_executor();
    return endWithoutStatics(code);
}
