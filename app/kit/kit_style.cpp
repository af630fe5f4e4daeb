/*
 * Restyles the standard Qt widgets by overriding the hooks of a proxy style over Fusion: sizes
 * come from pixelMetric and sizeFromContents, inner rectangles from subControlRect and
 * subElementRect, and painting from the three draw methods, which hand over to the helpers in the
 * unnamed namespace. Each hook first tests whether the widget or option is one the kit covers and
 * otherwise passes the call to Fusion. The measuring and painting sides share the constants below
 * and must agree on which widgets they cover, or text lands outside the shape drawn for it.
 * Pickers are restyled only while not editable. polish sets up the hover tracking and event filter
 * that the drawing relies on, and unpolish takes those two back.
 */
#include "app/kit/kit_style.h"

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;

// Pickers and fields: the kit's input field corner; capsules for buttons.
constexpr double kFieldRadius = 8;
// The left inset and the arrow column are used both to size the picker and to place its text
// field, so a change here moves both together.
constexpr int kPickerHeight = 28;
constexpr int kPickerLeft = 12;
constexpr int kPickerArrow = 26;
// Least sizes, with the padding added on both sides: a text 30 wide gives 30 + 32 = 62, raised to
// 72, while one 60 wide gives 92.
constexpr int kButtonHeight = 32;
constexpr int kButtonPadding = 16;
constexpr int kButtonMinWidth = 72;
// Row geometry shared by drawMenuItem and the CT_MenuItem size. The text starts 4 + 24 = 28 pixels
// into the row, after the inset and the column that holds the check mark or icon.
constexpr int kMenuRowHeight = 28;
constexpr int kMenuInset = 4;
constexpr int kMenuCheckColumn = 24;
constexpr int kScrollBarExtent = 12;
// Reported to Qt as the indicator's width and height and also used as the drawn side, so the space
// laid out and the picture match.
constexpr int kCheckSide = 16;

// Only the plain Qt classes take the kit's look: the app's own subclasses paint and size
// themselves, and their pictures must not move.
bool exactly(const QWidget* widget, const QMetaObject& meta) { return widget && widget->metaObject() == &meta; }

// Compares meta-objects, so a subclass that declares Q_OBJECT fails the test, while one without
// the macro shares QPushButton's meta-object and passes.
bool plainButton(const QWidget* widget) { return exactly(widget, QPushButton::staticMetaObject); }

// The editor inside an editable combo box or a spin box can be a plain QLineEdit too. It is left
// out here because its parent control draws the surrounding frame, and a second field would appear
// inside that one.
bool plainLineEdit(const QWidget* widget) {
    if (!exactly(widget, QLineEdit::staticMetaObject)) return false;
    const QWidget* parent = widget->parentWidget();
    return !(parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)));
}

// A text box with the standard frame: drawn as the kit's field, its viewport letting that show.
bool framedTextBox(const QWidget* widget) {
    // Unlike the tests above this one casts, so subclasses of the two text editors match as well.
    // A box whose owner chose another frame shape does not, and a null widget yields false.
    auto* frame = qobject_cast<const QFrame*>(widget);
    return frame && (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)) &&
           frame->frameShape() == QFrame::StyledPanel;
}

// The container is a private Qt class with no public header to cast to, so it is recognised by its
// class name.
bool comboPopup(const QWidget* widget) { return widget && widget->inherits("QComboBoxPrivateContainer"); }

bool enabled(const QStyleOption* option) { return option->state & QStyle::State_Enabled; }

// A 1-pixel pen is centred on its path. Moving the path in by half a pixel makes the stroke cover
// whole pixels and stay inside the rectangle instead of blurring over two rows.
QRectF inner(const QRect& rect) { return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5); }

// A chevron pointing down (or up), centred on `centre`.
void chevron(QPainter* p, QPointF centre, double half, bool down, const QColor& ink) {
    // Pen and brush stay changed on return, so callers wrap the call in save and restore.
    QPen pen(ink, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // y grows downwards, so the sign picks the direction: with half = 3.5 and down, the ends sit
    // 1.75 above the centre and the tip 1.75 below; for up both are swapped.
    const double rise = down ? half / 2 : -half / 2;
    QPainterPath path;
    path.moveTo(centre.x() - half, centre.y() - rise);
    path.lineTo(centre.x(), centre.y() + rise);
    path.lineTo(centre.x() + half, centre.y() - rise);
    p->drawPath(path);
}

// The three points are fractions of the box, so the mark scales with it: in a 10 by 10 box it runs
// from (1.8, 5.2) through (4.2, 7.6) to (8.4, 2.6). Like chevron, it leaves the painter's pen and
// brush changed.
void checkMark(QPainter* p, const QRectF& box, const QColor& ink, double width) {
    QPen pen(ink, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.76);
    path.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.26);
    p->drawPath(path);
}

// A picker's box: the fields' raised fill and line edge, the hover fill while hovered.
void drawPicker(const QStyleOptionComboBox* box, QPainter* p) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Hover and focus count only while enabled, so a disabled picker is the resting picture at
    // half opacity.
    const bool on = enabled(box);
    if (!on) p->setOpacity(0.5);
    const bool hovered = on && (box->state & QStyle::State_MouseOver);
    const bool focused = on && (box->state & QStyle::State_HasFocus);
    p->setPen(QPen(color(focused ? Color::macMuted : Color::macLine), 1));
    p->setBrush(color(hovered ? Color::macHover : Color::macRaised));
    p->drawRoundedRect(inner(box->rect), kFieldRadius, kFieldRadius);
    // Up and down chevrons: the list opens over the picker, around the chosen item.
    const QRect arrow = box->rect.adjusted(box->rect.width() - kPickerArrow, 0, 0, 0);
    // In a picker 100 wide and 28 high the arrow column starts at 74 and its centre is 87, moved
    // to 85. The chevrons are then centred at heights 10.5 and 17.5, which leaves a gap between
    // them.
    const QPointF centre = QRectF(arrow).center() - QPointF(2, 0);
    chevron(p, centre - QPointF(0, 3.5), 3.5, false, color(Color::macMuted));
    chevron(p, centre + QPointF(0, 3.5), 3.5, true, color(Color::macMuted));
    p->restore();
}

// Paints one row in layers: highlight, then check mark or icon, then label and shortcut, then the
// submenu arrow. The offsets mirror those summed in sizeFromContents for CT_MenuItem, so the two
// have to change together.
void drawMenuItem(const QStyleOptionMenuItem* item, QPainter* p, const QWidget* widget) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = item->rect;
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        p->setPen(QPen(color(Color::macLine), 1));
        // The integer centre plus a half puts the 1-pixel line on one full row of pixels.
        const double y = r.center().y() + 0.5;
        p->drawLine(QPointF(r.left() + kMenuInset + 8, y), QPointF(r.right() - kMenuInset - 8, y));
        p->restore();
        return;
    }
    const bool on = enabled(item);
    // A disabled row is not highlighted even when the menu marks it as selected.
    const bool selected = on && (item->state & QStyle::State_Selected);
    if (selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(color(Color::macHover));
        p->drawRoundedRect(QRectF(r).adjusted(kMenuInset, 1, -kMenuInset, -1), 6, 6);
    }
    const QColor ink = color(on ? Color::macInk : Color::macMuted);
    const QRect check(r.left() + kMenuInset, r.top(), kMenuCheckColumn, r.height());
    // Check mark and icon share one column and the check mark wins: a checked item with an icon
    // shows just the mark, and the same item unchecked shows its icon.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        const QRectF mark(QRectF(check).center() - QPointF(5, 5), QSizeF(10, 10));
        checkMark(p, mark, ink, 1.6);
    } else if (!item->icon.isNull()) {
        const int side = 16;
        const QRect iconBox(QRect(check.center() - QPoint(side / 2, side / 2), QSize(side, side)));
        if (item->icon.isMask()) {
            // A template icon takes the colour of the text beside it, in either appearance.
            const double ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
            // The pixmap is requested at the device's pixel ratio to stay sharp on dense screens.
            // An icon may return a smaller pixmap than asked for, so the image is centred by its
            // own logical size and not stretched to the box.
            const QPixmap mask = item->icon.pixmap(QSize(side, side), ratio);
            const QImage image = tinted(mask.toImage(), ink);
            const QSizeF shown = image.deviceIndependentSize();
            p->drawImage(QRectF(iconBox).center() - QPointF(shown.width() / 2, shown.height() / 2), image);
        } else {
            item->icon.paint(p, iconBox, Qt::AlignCenter, on ? QIcon::Normal : QIcon::Disabled);
        }
    }
    QString text = item->text;
    QString shortcut;
    // Qt passes label and shortcut as one string with a tab between them, such as "Copy\tCtrl+C".
    // sizeFromContents splits at the same first tab.
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    // QRect::right() is the last pixel inside the rectangle. For a row 200 wide at x = 0 the text
    // ends at 199 - 4 - 10 = 185, or at 171 when a submenu arrow needs its 14 pixels.
    const int right = r.right() - kMenuInset - 10 - (item->menuItemType == QStyleOptionMenuItem::SubMenu ? 14 : 0);
    QRect textBox(check.right() + 1, r.top(), right - check.right(), r.height());
    p->setFont(item->font);
    int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    // TextShowMnemonic takes the ampersand out of a label such as "&Open" and underlines the next
    // letter; TextHideMnemonic drops the underline too when the style does not ask for it or there
    // is no widget to ask about.
    if (!widget || !widget->style()->styleHint(QStyle::SH_UnderlineShortcut, item, widget)) flags |= Qt::TextHideMnemonic;
    p->setPen(ink);
    p->drawText(textBox, flags | Qt::AlignLeft, text);
    if (!shortcut.isEmpty()) {
        p->setPen(color(Color::macMuted));
        // Label and shortcut are drawn into the same box from opposite ends. Nothing here stops
        // them from meeting; the gap comes from the row width worked out in sizeFromContents.
        p->drawText(textBox, flags | Qt::AlignRight, shortcut);
    }
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        p->save();
        // The origin moves to the arrow's centre first, so that the quarter turn counter-clockwise
        // makes the downward chevron point right in place. The inner save and restore keep that
        // transform to the arrow.
        p->translate(r.right() - kMenuInset - 12, r.center().y() + 0.5);
        p->rotate(-90);
        chevron(p, QPointF(0, 0), 3.5, true, color(Color::macMuted));
        p->restore();
    }
    p->restore();
}

// A plain push button: the kit's capsule. The default button is the primary capsule; a button
// whose text colour its owner changed (a destructive one) keeps that colour, as its fill when it
// is the default.
void drawButtonBevel(const QStyleOptionButton* button, QPainter* p) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool on = enabled(button);
    const bool primary = button->features & QStyleOptionButton::DefaultButton;
    // State_On is included so that a checked toggle button keeps the pressed look.
    const bool pressed = button->state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hovered = on && (button->state & QStyle::State_MouseOver);
    // The Active group is read whatever the button's state, so the dimmed text colour of a
    // disabled palette is not mistaken for a colour chosen by the owner. Any value other than
    // macInk counts as the owner's.
    const QColor own = button->palette.color(QPalette::Active, QPalette::ButtonText);
    const bool tinted = own != color(Color::macInk);
    // Disabled is tested first and so overrides pressed. The opacity covers fill and edge alike,
    // and it ends with the restore below, so the label drawn later is not affected by it.
    if (primary) p->setOpacity(!on ? 0.3 : pressed ? 0.8 : 1.0);
    else p->setOpacity(!on ? 0.35 : pressed ? 0.7 : 1.0);
    const QRectF shape = inner(button->rect);
    // Half the height makes the ends full semicircles: a button 32 high has a shape 31 high and a
    // radius of 15.5.
    const double radius = shape.height() / 2;
    if (primary) {
        p->setPen(Qt::NoPen);
        p->setBrush(tinted ? own : color(Color::macInk));
    } else {
        const bool focused = on && (button->state & QStyle::State_HasFocus);
        p->setPen(QPen(color(focused ? Color::macMuted : Color::macLine), 1));
        p->setBrush(color(hovered ? Color::macHover : Color::macRaised));
    }
    p->drawRoundedRect(shape, radius, radius);
    p->restore();
}

void drawCheckIndicator(const QStyleOptionButton* box, QPainter* p) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (!enabled(box)) p->setOpacity(0.5);
    // The square keeps its fixed side and is centred vertically in the given rectangle: in one 24
    // high it moves down by 4.
    const QRectF r = QRectF(box->rect.x(), box->rect.y(), kCheckSide, kCheckSide)
                         .translated(0, (box->rect.height() - kCheckSide) / 2.0)
                         .adjusted(0.5, 0.5, -0.5, -0.5);
    // The partly checked state is filled like the checked one; the dash drawn below in place of
    // the mark tells them apart.
    const bool checked = box->state & (QStyle::State_On | QStyle::State_NoChange);
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(color(Color::macInk));
    } else {
        p->setPen(QPen(color(Color::macMuted), 1));
        p->setBrush(color(Color::macRaised));
    }
    p->drawRoundedRect(r, 4, 4);
    // The shape is 15 wide after the half-pixel inset, so another 2.5 on each side leaves a 10 by
    // 10 box for the mark.
    if (box->state & QStyle::State_On) checkMark(p, r.adjusted(2.5, 2.5, -2.5, -2.5), color(Color::macOnInk), 1.8);
    else if (box->state & QStyle::State_NoChange) {
        p->setPen(QPen(color(Color::macOnInk), 1.8, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
    }
    p->restore();
}

// The bar's thumb: a thin capsule at the bar's far side, clear of the content beside it, fuller
// while hovered or dragged; no arrows, no groove.
void drawScrollBar(const QStyleOptionSlider* bar, QPainter* p, const QRect& slider) {
    if (slider.isEmpty()) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // The second condition keeps the thumb full during a drag, when the pointer may have left the
    // bar.
    const bool active = (bar->state & QStyle::State_MouseOver) || (bar->activeSubControls & QStyle::SC_ScrollBarSlider &&
                                                                   bar->state & QStyle::State_Sunken);
    const double thickness = active ? 8 : 6;
    QRectF thumb(slider);
    if (horizontal) {
        // The edge two pixels from the far side stays put while the thickness changes. On a
        // vertical bar 12 wide the thumb covers 4 to 10 at rest and 2 to 10 when active, so it
        // grows towards the content. The position must be set before the size, as setTop and
        // setLeft keep the opposite edge in place.
        thumb.setTop(thumb.bottom() - 2 - thickness);
        thumb.setHeight(thickness);
        thumb.adjust(2, 0, -2, 0);
    } else {
        thumb.setLeft(thumb.right() - 2 - thickness);
        thumb.setWidth(thickness);
        thumb.adjust(0, 2, 0, -2);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(color(Color::macMuted, active ? 0.8 : 0.55));
    p->drawRoundedRect(thumb, thickness / 2, thickness / 2);
    p->restore();
}

}  // namespace

// The proxy style takes ownership of the Fusion style given to it.
KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // WA_Hover makes Qt repaint the widget when the pointer enters or leaves; without it the hover
    // looks drawn from State_MouseOver could go stale.
    if (plainButton(widget) || qobject_cast<QScrollBar*>(widget)) widget->setAttribute(Qt::WA_Hover);
    // The rounded field is painted by the PE_Frame branch of drawPrimitive, and a viewport that
    // filled its own background would cover it. Both classes accepted by framedTextBox derive from
    // QAbstractScrollArea, which the static cast depends on.
    if (framedTextBox(widget)) static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(false);
    // The matching removal is in unpolish; the filter handles the list's Hide event in
    // eventFilter.
    if (comboPopup(widget)) widget->installEventFilter(this);
    // A message box sizes itself to its texts' least width, which for Chinese is one character:
    // give its texts a readable measure and the kit's alert fonts.
    if (auto* label = qobject_cast<QLabel*>(widget); label && qobject_cast<QMessageBox*>(label->parentWidget())) {
        // The labels are told apart by the object names QMessageBox gives them. Other labels in
        // the box, such as the one for its icon, keep their font and width.
        if (label->objectName() == QLatin1String("qt_msgbox_label")) {
            label->setFont(font(13, QFont::Bold));
            label->setMinimumWidth(messageTextWidth);
        } else if (label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
            label->setFont(font(12));
            label->setMinimumWidth(messageTextWidth);
        }
    }
}

// Works in the reverse order of polish: the kit's own settings go first, then the base style
// undoes its part.
void KitStyle::unpolish(QWidget* widget) {
    if (plainButton(widget) || qobject_cast<QScrollBar*>(widget)) widget->setAttribute(Qt::WA_Hover, false);
    if (comboPopup(widget)) widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool KitStyle::eventFilter(QObject* watched, QEvent* event) {
    // A picker whose list just closed: the open list held the pointer, so the picker heard no leave
    // when a choice or a click elsewhere closed it, and would stay lit until a page switch. It is
    // lit only while the pointer is on it, as after any leave.
    if (event->type() == QEvent::Hide && comboPopup(qobject_cast<QWidget*>(watched))) {
        if (auto* box = qobject_cast<QComboBox*>(watched->parent())) {
            // The cursor position is global, so it is mapped into the picker's coordinates before
            // the test. The attribute is written and a repaint asked for only when the stored
            // value differs.
            const bool under = box->rect().contains(box->mapFromGlobal(QCursor::pos()));
            if (box->underMouse() != under) {
                box->setAttribute(Qt::WA_UnderMouse, under);
                box->update();
            }
        }
    }
    // The event is not consumed here, so the list still hides in the usual way.
    return QProxyStyle::eventFilter(watched, event);
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* data) const {
    switch (hint) {
    // Zero turns each of these off: message box buttons are not centred, dialog buttons carry no
    // icons, and scroll bars stay in place instead of fading out.
    case SH_MessageBox_CenterButtons:
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_ScrollBar_Transient:
        return 0;
    // Without a combo box option there is no way to tell whether the picker is editable, so the
    // base style decides.
    case SH_ComboBox_Popup:
        // The list opens as the kit's menu, over the picker.
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option)) return !box->editable;
        return QProxyStyle::styleHint(hint, option, widget, data);
    default:
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent: return kScrollBarExtent;
    // subControlRect reads this value back through pixelMetric, so the least thumb length is set
    // in one place.
    case PM_ScrollBarSliderMin: return 28;
    case PM_MenuVMargin: return 4;
    // No horizontal margin, because the rows span the full width and drawMenuItem applies the
    // inset itself. The panel width of 1 below is the room for the edge that drawPrimitive draws.
    case PM_MenuHMargin: return 0;
    case PM_MenuPanelWidth: return 1;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return kCheckSide;
    case PM_CheckBoxLabelSpacing: return 8;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QIcon KitStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    switch (icon) {
    // The kit's alerts carry no stock symbol: the bold question says what the box is about.
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion: return {};
    default: return QProxyStyle::standardIcon(icon, option, widget);
    }
}

// Repeats the four cases of standardIcon, so code that asks for a pixmap instead of an icon also
// gets an empty one. The two lists must stay equal.
QPixmap KitStyle::standardPixmap(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    switch (icon) {
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion: return {};
    default: return QProxyStyle::standardPixmap(icon, option, widget);
    }
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    switch (type) {
    case CT_ComboBox:
        // Contents of 80 by 18 give 80 + 12 + 26 + 4 = 122 by 28. Taking off the inset and the
        // arrow column leaves a text field of 84, so the text has 4 pixels to spare before it is
        // elided.
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable)
            return {size.width() + kPickerLeft + kPickerArrow + 4, std::max(kPickerHeight, size.height() + 6)};
        break;
    case CT_PushButton:
        // The same test for a plain, non-flat button guards the bevel and the label in
        // drawControl. If one of them differed, a button would get the kit's size with Fusion's
        // look, or the reverse.
        if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && plainButton(widget) && !(button->features & QStyleOptionButton::Flat)) {
            return {std::max(kButtonMinWidth, size.width() + 2 * kButtonPadding), std::max(kButtonHeight, size.height() + 8)};
        }
        break;
    case CT_MenuItem:
        if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), 9};
            const QFontMetrics metrics(item->font);
            QString text = item->text;
            int shortcut = 0;
            if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
                // The 24 pixels are the least gap between the label and its shortcut.
                shortcut = metrics.horizontalAdvance(text.mid(tab + 1)) + 24;
                text = text.left(tab);
            }
            const int label = metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, text).width();
            const int arrow = item->menuItemType == QStyleOptionMenuItem::SubMenu ? 14 : 0;
            // A label of 60 and a shortcut of 40 give 60 + 64 = 124, and the row is 4 + 24 + 124 +
            // 14 + 4 = 170 wide. drawMenuItem then has a text box of 128 for them. The width Qt
            // proposes is used instead of the text's when it is larger.
            const int width = kMenuInset + kMenuCheckColumn + std::max(label + shortcut, size.width()) + arrow + 14 + kMenuInset;
            return {width, std::max(kMenuRowHeight, metrics.height() + 10)};
        }
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    if (control == CC_ComboBox) {
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            const QRect r = box->rect;
            switch (sub) {
            case SC_ComboBoxFrame: return r;
            // visualRect mirrors the rectangle in right-to-left layouts. Left to right, a picker
            // 100 wide has its text field from 12 to 74 and the arrow column from 74 to 100.
            case SC_ComboBoxArrow: return visualRect(box->direction, r, r.adjusted(r.width() - kPickerArrow, 0, 0, 0));
            case SC_ComboBoxEditField:
                return visualRect(box->direction, r, r.adjusted(kPickerLeft, 0, -kPickerArrow, 0));
            default: break;
            }
        }
    }
    if (control == CC_ScrollBar) {
        if (auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            // Computed in 64 bits because the difference between two extreme int limits does not
            // fit in an int.
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            int thumb = length;
            if (range > 0) {
                // The thumb takes the share of the bar that one page has of the whole: with length
                // 200, range 300 and page step 100 it is 200 * 100 / 400 = 50. With range 0 there
                // is nothing to scroll and it fills the bar.
                thumb = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
                // A very long document would leave a thumb too small to grab, so it is raised to
                // 28. The inner min keeps the lower bound from exceeding the upper one on a bar
                // shorter than that, since std::clamp is undefined in that case.
                thumb = std::clamp(thumb, std::min(length, pixelMetric(PM_ScrollBarSliderMin, bar, widget)), length);
            }
            // The thumb travels over what it leaves free: in the example above, position 150 of
            // 300 gives a start of 75 out of 150. sliderPosition is used and not the value, so the
            // thumb follows a drag even when tracking is off.
            const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                                      bar->upsideDown);
            auto along = [&](int from, int span) {
                return horizontal ? QRect(r.x() + from, r.y(), span, r.height()) : QRect(r.x(), r.y() + from, r.width(), span);
            };
            QRect rect;
            switch (sub) {
            case SC_ScrollBarSubLine:
            // The bar has no arrow buttons, so empty rectangles are returned and the groove takes
            // the full length.
            case SC_ScrollBarAddLine: return {};
            case SC_ScrollBarGroove: rect = r; break;
            case SC_ScrollBarSlider: rect = along(start, thumb); break;
            // The page areas and the thumb divide the bar without gaps: in the example 0 to 75, 75
            // to 125 and 125 to 200.
            case SC_ScrollBarSubPage: rect = along(0, start); break;
            case SC_ScrollBarAddPage: rect = along(start + thumb, length - start - thumb); break;
            case SC_ScrollBarFirst: rect = along(0, 0); break;
            case SC_ScrollBarLast: rect = along(length, 0); break;
            default: return QProxyStyle::subControlRect(control, option, sub, widget);
            }
            return visualRect(bar->direction, r, rect);
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    // A frameless field keeps Fusion's contents rectangle, in line with PE_PanelLineEdit, which
    // paints no box for it.
    if (element == SE_LineEditContents && plainLineEdit(widget)) {
        if (auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            return frame->rect.adjusted(8, 0, -8, 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit:
        if (plainLineEdit(widget)) {
            auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            // A field whose owner turned the frame off gets no panel at all, so whatever lies
            // behind it shows through.
            if (frame && frame->lineWidth <= 0) return;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (!enabled(option)) painter->setOpacity(0.5);
            const bool focused = option->state & State_HasFocus;
            painter->setPen(QPen(color(focused ? Color::macMuted : Color::macLine), 1));
            painter->setBrush(color(Color::macRaised));
            // The radius is held to half the height so a low field still gets a valid shape: 12
            // high gives 6, while 28 high keeps 8.
            const double radius = std::min(kFieldRadius, option->rect.height() / 2.0);
            painter->drawRoundedRect(inner(option->rect), radius, radius);
            painter->restore();
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (plainLineEdit(widget)) return;  // the panel draws the edge
        break;
    case PE_Frame:
        if (framedTextBox(widget)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const bool focused = option->state & State_HasFocus;
            painter->setPen(QPen(color(focused ? Color::macMuted : Color::macLine), 1));
            painter->setBrush(color(Color::macRaised));
            painter->drawRoundedRect(inner(option->rect), kFieldRadius, kFieldRadius);
            painter->restore();
            return;
        }
        [[fallthrough]];
    case PE_PanelMenu:
    case PE_FrameMenu:
        // Both menu elements pass this test. A PE_Frame that fell through from above passes only
        // for a picker's list container; other frames leave the switch and go to Fusion.
        if (element != PE_Frame || comboPopup(widget)) {
            // Menus and drop-down lists open over any surface, with no shadow on X11 without a
            // compositor: the muted ink's edge, 3:1 or more from each, as the help card's. The
            // card's fill too: the raised token is the hover row's own colour in dark, which then
            // hid the row under the pointer.
            painter->save();
            // Only the panel element fills the background; the two frame elements add the edge
            // alone and leave the contents as they are.
            if (element == PE_PanelMenu) painter->fillRect(option->rect, color(Color::macSurface));
            painter->setPen(QPen(color(Color::macMuted), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        break;
    case PE_FrameFocusRect:
        // Plain buttons and check boxes show focus on their own edge.
        if (plainButton(widget) || qobject_cast<const QAbstractButton*>(widget)) return;
        break;
    case PE_IndicatorCheckBox:
        if (auto* box = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawCheckIndicator(box, painter);
            return;
        }
        break;
    case PE_FrameDefaultButton:
        // The default button is already marked by its filled capsule, so Fusion's extra frame is
        // left out.
        if (plainButton(widget)) return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    switch (element) {
    case CE_PushButtonBevel:
        if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && plainButton(widget) && !(button->features & QStyleOptionButton::Flat)) {
            drawButtonBevel(button, painter);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && plainButton(widget) && !(button->features & QStyleOptionButton::Flat)) {
            // The label is still laid out and drawn by Fusion. It works on a copy of the option,
            // because the caller's is const, with the text colour replaced to suit the capsule
            // that drawButtonBevel painted.
            QStyleOptionButton copy = *button;
            const bool primary = button->features & QStyleOptionButton::DefaultButton;
            const QColor own = button->palette.color(QPalette::Active, QPalette::ButtonText);
            const QColor label = primary ? color(Color::macOnInk) : own == color(Color::macInk) ? color(Color::macInk) : own;
            copy.palette.setColor(QPalette::ButtonText, label);
            copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, label);
            // With the focus state cleared, the base style draws no focus look of its own around
            // the text.
            copy.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    case CE_ComboBoxLabel:
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            // Asks for the same rectangle Qt is given for the edit field, so the text sits between
            // the inset and the chevrons and is shortened with an ellipsis before it reaches them.
            const QRect field = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
            painter->save();
            painter->setPen(color(enabled(box) ? Color::macInk : Color::macMuted));
            const QString text = box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, field.width());
            painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            painter->restore();
            return;
        }
        break;
    case CE_MenuItem:
        if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawMenuItem(item, painter, widget);
            return;
        }
        break;
    case CE_MenuEmptyArea:
        // Uses the PE_PanelMenu fill, so the part of a menu without rows does not stand out from
        // the rest.
        painter->fillRect(option->rect, color(Color::macSurface));
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (control == CC_ComboBox) {
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            drawPicker(box, painter);
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // The thumb is drawn inside the rectangle that subControlRect reports for the slider,
            // so the painted capsule stays in line with the area that can be dragged, though it is
            // thinner.
            drawScrollBar(bar, painter, subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget));
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// QApplication takes ownership of the style, so it is not deleted here.
void installKitStyle() { QApplication::setStyle(new KitStyle); }

}  // namespace tavik::app::kit
