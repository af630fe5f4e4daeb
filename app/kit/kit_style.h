// The application's one widget style: Fusion with the kit's colours, radius and fonts for the
// standard controls a page uses beside its kit views (pickers and their popups, menus, plain push
// buttons, single-line fields, check boxes, scroll bars, message boxes), in both appearances, so the
// app looks the same on a desktop with no Qt theme or with any other.
#pragma once

#include <QProxyStyle>

namespace tavik::app::kit {

class KitStyle : public QProxyStyle {
public:
    KitStyle();

    // Message boxes: the least width of their texts, so a box never squeezes them into a column.
    static constexpr int messageTextWidth = 340;

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    // Watches the pickers' lists: a picker is lit only under the pointer once its list closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* data = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap icon, const QStyleOption* option = nullptr,
                           const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// Makes a KitStyle the application's style; call once the application exists.
void installKitStyle();

}  // namespace tavik::app::kit
