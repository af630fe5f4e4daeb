// Keycaps: one key of a shortcut, lit while it is held; and a shortcut as a row of keycaps.
#pragma once

#include "app/kit/appearance.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tavik::app::kit {

class Motion;
class KitLabel;

struct KeycapLook {
    double fontSize;     // 0.42 h
    double padding;      // 0.36 h on both sides
    double minimumSide;  // h: at least h wide and h high
    double corner;       // 0.24 h
    Pair fill;
    Pair border;
    Pair label;
    double shadowOffset;   // straight down, hard-edged
    double shadowOpacity;  // of black
    double offset;         // the whole cap moves down while lit
    bool operator==(const KeycapLook&) const = default;
};

KeycapLook keycapLook(double height, bool lit);

class Keycap : public QWidget {
    Q_OBJECT

public:
    Keycap(const QString& label, bool lit, double height, QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return lit_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool lit_;
    double height_;
    Motion* litMotion_;
};

// A shortcut as unlit keycaps, one per key label in order; "未设置" when there is none.
class ShortcutCaps : public QWidget {
    Q_OBJECT

public:
    ShortcutCaps(std::optional<std::vector<std::string>> keyLabels, double height, QWidget* parent = nullptr);
    // From an optional Shortcut (anything with keyLabels()); the caller links the shortcut's library.
    template <class S>
    ShortcutCaps(const std::optional<S>& shortcut, double height, QWidget* parent = nullptr)
        : ShortcutCaps(shortcut ? std::optional<std::vector<std::string>>(shortcut->keyLabels()) : std::nullopt,
                       height, parent) {}
    void setKeyLabels(std::optional<std::vector<std::string>> keyLabels);
    std::vector<Keycap*> keycaps() const;

private:
    void rebuild();
    std::optional<std::vector<std::string>> labels_;
    double height_;
};

}  // namespace tavik::app::kit
