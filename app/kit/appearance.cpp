/*
 * Turns a chosen appearance into a concrete light or dark and pushes it through the application.
 * apply records the choice, resolves it, stores the result where color() reads it, then installs a
 * palette built from the tokens and notifies the widgets that already exist. For the system choice
 * the portal is asked first, and the lightness of the saved platform palette is the fallback. A
 * listener on the session bus runs apply again when the desktop's setting changes. The choice and
 * the resolved value live in unlocked function-local statics, so apply belongs on the GUI thread.
 */
#include "app/kit/appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;

MacAppearance& appliedAppearance() {
    static MacAppearance value = MacAppearance::system;
    return value;
}

// Holds the outcome of the last apply, never "system". It is light until apply first runs, so a
// colour resolved earlier comes from the light half of its pair.
platform::Appearance& resolvedAppearance() {
    static platform::Appearance value = platform::Appearance::light;
    return value;
}

// The platform's own palette, taken before the kit first replaces the application's palette.
std::optional<QPalette>& systemPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

// While the appearance follows the system, a change of the desktop's colour scheme re-applies it.
class PortalWatch : public QObject {
    Q_OBJECT

public:
    // Runs on each switch to system, but subscribes once per application. The watch is a child of
    // qApp, so it dies with it; the QPointer then reads null and a later application in the same
    // process gets a new watch.
    static void ensure() {
        static QPointer<PortalWatch> watch;
        if (watch || !qApp) return;
        watch = new PortalWatch(qApp);
        QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.Settings", "SettingChanged", watch,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

public Q_SLOTS:
    // The new value in the signal is ignored, since apply reads the portal again. The check on
    // applied() keeps a desktop change from overriding a forced light or dark.
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant&) {
        if (ns == "org.freedesktop.appearance" && key == "color-scheme" &&
            MacAppearance::applied() == MacAppearance::system)
            MacAppearance::apply(MacAppearance::system);
    }

private:
    using QObject::QObject;
};

QVariant unwrap(QVariant value) {
    // The portal's Read reply can hold a variant inside a variant, so this peels layers until the
    // content is a plain value.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

const MacAppearance MacAppearance::system{Case::system};
const MacAppearance MacAppearance::light{Case::light};
const MacAppearance MacAppearance::dark{Case::dark};
const std::array<MacAppearance, 3> MacAppearance::allCases{{Case::system, Case::light, Case::dark}};

std::string_view MacAppearance::rawValue() const {
    switch (value_) {
    case Case::light: return "light";
    case Case::dark: return "dark";
    case Case::system: break;
    }
    return "system";
}

MacAppearance MacAppearance::fromStored(std::optional<std::string_view> text) {
    // An empty optional compares unequal to both words, so a missing setting falls through to
    // system.
    if (text == "light") return light;
    if (text == "dark") return dark;
    return system;
}

MacAppearance MacAppearance::stored(os::defaults::Defaults& defaults) {
    std::optional<std::string> text = defaults.string(storageKey);
    // The view points into the local text, which outlives the call; the result is a value and
    // keeps no reference to it.
    return fromStored(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

std::optional<platform::Appearance> portalColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    // A missing portal answers at once; a hung one must not hold up the first window.
    QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    uint scheme = unwrap(reply.arguments().front()).toUInt(&ok);
    if (!ok) return std::nullopt;
    // Another number, such as 0, gives nullopt, and apply then falls back to the platform palette.
    if (scheme == 1) return platform::Appearance::dark;
    if (scheme == 2) return platform::Appearance::light;
    return std::nullopt;
}

void MacAppearance::apply(MacAppearance appearance) {
    appliedAppearance() = appearance;
    // This must come before setPalette below. Taken later, the snapshot would hold the kit's own
    // window colour, and the fallback would echo the last appearance instead of the platform's.
    if (!systemPalette() && qApp) systemPalette() = QApplication::palette();
    platform::Appearance resolved = platform::Appearance::light;
    switch (appearance.value()) {
    case Case::light: resolved = platform::Appearance::light; break;
    case Case::dark: resolved = platform::Appearance::dark; break;
    case Case::system:
        PortalWatch::ensure();
        if (auto scheme = portalColorScheme()) {
            resolved = *scheme;
        } else if (systemPalette()) {
            const QColor window = systemPalette()->color(QPalette::Window);
            // Lightness runs from 0 to 255: a window of #202020 has 32 and resolves to dark,
            // #f0f0f0 has 240 and resolves to light.
            resolved = window.lightness() < 128 ? platform::Appearance::dark : platform::Appearance::light;
        }
        break;
    }
    // Stored before any widget is notified, because handlers that call color() during the change
    // must already see the new appearance.
    resolvedAppearance() = resolved;
    if (!qApp) return;
    // Setting the palette sends every widget a palette change; kit views re-read their colours
    // there, and the update repaints the ones that paint from tokens.
    QApplication::setPalette(paletteFor(resolved));
    // Qt passes a new application palette on to existing widgets only while its event loop runs;
    // tell them now, so a switch before the loop (at launch, in tests) reaches every widget too.
    QEvent change(QEvent::ApplicationPaletteChange);
    // sendEvent delivers synchronously, so one event on the stack can serve the whole loop.
    for (QWidget* widget : QApplication::allWidgets()) {
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

MacAppearance MacAppearance::applied() { return appliedAppearance(); }

platform::Appearance currentAppearance() { return resolvedAppearance(); }

QColor color(const Pair& pair) {
    const auto rgb = pair.resolve(resolvedAppearance());
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QColor color(const Pair& pair, double opacity) {
    QColor c = color(pair);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QPalette paletteFor(platform::Appearance appearance) {
    auto q = [&](const Pair& pair) {
        const auto rgb = pair.resolve(appearance);
        return QColor(rgb.red, rgb.green, rgb.blue);
    };
    // Setting a role without a group writes it for the active, inactive and disabled groups alike.
    // The three Disabled lines must therefore stay last, or the general ones would overwrite the
    // muted text.
    QPalette palette;
    palette.setColor(QPalette::Window, q(Color::macCanvas));
    palette.setColor(QPalette::WindowText, q(Color::macInk));
    palette.setColor(QPalette::Base, q(Color::macRaised));
    palette.setColor(QPalette::AlternateBase, q(Color::macCard));
    palette.setColor(QPalette::Text, q(Color::macInk));
    palette.setColor(QPalette::PlaceholderText, q(Color::macMuted));
    palette.setColor(QPalette::Button, q(Color::macRaised));
    palette.setColor(QPalette::ButtonText, q(Color::macInk));
    palette.setColor(QPalette::Highlight, q(Color::macAccent));
    palette.setColor(QPalette::HighlightedText, q(Color::macAccentInk));
    palette.setColor(QPalette::ToolTipBase, q(Color::macSurface));
    palette.setColor(QPalette::ToolTipText, q(Color::macInk));
    palette.setColor(QPalette::Link, q(Color::macAccentText));
    palette.setColor(QPalette::Mid, q(Color::macLine));
    palette.setColor(QPalette::Disabled, QPalette::Text, q(Color::macMuted));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, q(Color::macMuted));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, q(Color::macMuted));
    return palette;
}

}  // namespace tavik::app::kit

#include "appearance.moc"
