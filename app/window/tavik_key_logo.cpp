#include "app/window/tavik_key_logo.h"

#include "app/kit/typography.h"
#include "app/shell/brand_mark.h"

#include <QHBoxLayout>

namespace tavik::app {

TavikKeyLogo::TavikKeyLogo(double height, QWidget* parent) : QWidget(parent), height_(height) {
    using Color = platform::DesignTokens::Color;
    setObjectName("tavik-key-logo");
    setAccessibleName(QString::fromLatin1(word));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(spacing()));
    auto* mark = new BrandMark(height, Color::macInk, this);
    mark->setAccessibleName(QString());
    row->addWidget(mark, 0, Qt::AlignVCenter);
    word_ = new kit::KitLabel(QString::fromLatin1(word), Color::macInk, this);
    QFont f = kit::font(wordSize(), QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    word_->setFont(f);
    word_->setAccessibleName(QString::fromLatin1(word));
    row->addWidget(word_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace tavik::app
