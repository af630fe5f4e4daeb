// Small views the history sheets build their content from.
#pragma once

#include "app/kit/appearance.h"

#include <QString>

class QLabel;
class QWidget;

namespace tavik::app::sheets {

// A wrapping label in a token colour.
QLabel* line(const QString& text, double size, const kit::Pair& ink, QWidget* parent = nullptr, bool bold = false);
// A hairline divider.
QWidget* divider(QWidget* parent = nullptr);
// A small indeterminate progress indicator.
QWidget* spinner(QWidget* parent = nullptr);

}  // namespace tavik::app::sheets
