/*
 * Makes a flat push button that looks like a link and passes its address to the URL opener on each
 * click. An accessibility factory, installed with the first button, reports this button class with
 * the Link role.
 */
#include "app/shell/privacy_link.h"

#include "app/kit/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tavik::app {

namespace {

// A null return leaves the object to other factories. The class name must match exactly, so a call
// made for the name of a base class gets null too.
QAccessibleInterface* linkAccessible(const QString& className, QObject* object) {
    auto* button = qobject_cast<PrivacyLinkButton*>(object);
    if (!button || className != QLatin1String(PrivacyLinkButton::staticMetaObject.className())) return nullptr;
    return new QAccessibleWidget(button, QAccessible::Link, button->text());
}

}  // namespace

PrivacyLinkButton::PrivacyLinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QPushButton* PrivacyLink::button(const QString& address, UrlOpener& opener, QWidget* parent) {
    // The static initializer runs once, so further buttons don't install the factory again.
    static const bool installed = (QAccessible::installFactory(linkAccessible), true);
    (void)installed;
    auto* b = new PrivacyLinkButton(QString::fromUtf8("隐私政策"), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    // In a dialog a focused auto-default button takes Return from the dialog's default answer.
    b->setAutoDefault(false);
    QFont f = kit::font(11);
    f.setUnderline(true);
    b->setFont(f);
    // The palette's link colour, drawn without any button chrome.
    b->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0px; color: palette(link); }");
    b->adjustSize();
    b->setFixedSize(b->sizeHint());
    // The lambda owns a copy of the address but holds `opener` by reference, so the opener must
    // outlive the button.
    const std::string target = address.toStdString();
    QObject::connect(b, &QPushButton::clicked, b, [&opener, target] { opener.open(target); });
    return b;
}

}  // namespace tavik::app
