/*
 * Assembles page frames, headings, cards, dividers and empty notes from Qt layouts and a few
 * hand-painted widgets. PageScaffold puts a PageHeading and the caller's content into one column
 * inside a scroll area, and text labels made here go through pageLabel, which fixes them to plain
 * text. Widgets passed in are owned through Qt's parent tree once a layout takes them. Colours are
 * looked up at each paint in the painted widgets, so those hold no colour of their own.
 */
#include "app/pages/kit/page_kit.h"

#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/kit/spaced_label.h"
#include "app/pages/kit/web_addresses.h"
#include "app/shell/privacy_link.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavik::app {

kit::KitLabel* pageLabel(const QString& text, const kit::Pair& ink, QFont font, QWidget* parent) {
    auto* l = new kit::KitLabel(text, ink, parent);
    l->setTextFormat(Qt::PlainText);  // page texts may come from outside
    l->setFont(font);
    return l;
}

namespace {

using Color = platform::DesignTokens::Color;

kit::KitLabel* label(const QString& text, const kit::Pair& ink, QFont font, QWidget* parent) {
    return pageLabel(text, ink, std::move(font), parent);
}

// A wrapping label is never shorter than its lines: layouts ask it for its height at their width.
QSizePolicy wrapping() {
    // Minimum makes the size hint the lower limit for the height, and height-for-width makes that
    // hint depend on the width given. Without the flag a title that wraps to two lines could get
    // the height of one.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    return policy;
}

}  // namespace

QPushButton* privacyPolicyLink(UrlOpener& opener, QWidget* parent) {
    const auto& address = WebAddresses::privacyPage();
    QPushButton* link = PrivacyLink::button(QString::fromStdString(address.value_or("")), opener, parent);
    // The link is also the context object, so the connection ends with it. The opener is captured
    // by reference and must outlive the link.
    if (!address) {
        // Without a configured site the link stays; a click only leaves a trace line.
        QObject::connect(link, &QPushButton::clicked, link, [&opener] { WebAddresses::open(std::nullopt, opener); });
    }
    return link;
}

QWidget* headingTitle(QWidget* title, const std::optional<kit::HelpTopic>& help, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the title to the layout makes it a child of row, so callers may pass one without a
    // parent, as SectionLabel does.
    layout->addWidget(title, 0, Qt::AlignVCenter);
    if (help) layout->addWidget(new kit::HelpButton(*help, row), 0, Qt::AlignVCenter);
    return row;
}

PageHeading::PageHeading(const QString& title, const std::optional<QString>& detail,
                         const std::optional<kit::HelpTopic>& help, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QFont titleFont = kit::font(24, QFont::Bold);
    // The 24 repeats the font size set above; change both together.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, kit::titleTracking() * 24 * 0.6);
    title_ = label(title, Color::macInk, titleFont, this);
    title_->setWordWrap(true);
    title_->setObjectName("page-title");
    title_->setSizePolicy(wrapping());
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(title_);
    if (help) {
        help_ = new kit::HelpButton(*help, row);
        rowLayout->addWidget(help_, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, so the help button stays right beside the title instead of drifting
    // to the edge.
    rowLayout->addStretch(1);
    column->addWidget(row);

    if (detail) {
        detail_ = new SpacedLabel(*detail, Color::macMuted, kit::font(13), 2, this);
        detail_->setObjectName("page-detail");
        column->addWidget(detail_);
    }
}

PageScaffold::PageScaffold(const QString& title, const std::optional<QString>& detail,
                           const std::optional<kit::HelpTopic>& help, QWidget* trailing, QWidget* content,
                           QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the frame follow the viewport's width, which the wrapping title and the column's width
    // limit depend on.
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    // The full-width frame keeps the column at the left; the column never exceeds 1280.
    auto* frame = new QWidget;
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    column_ = new QWidget(frame);
    column_->setObjectName("page-column");
    column_->setMaximumWidth(maxColumnWidth);
    // The column takes all the width up to its maximum, and the stretch after it gets the rest. A
    // 1500 wide viewport gives a column of 1280 with 220 free at the right; at 1000 the column is
    // 1000, with 920 left for content inside the padding.
    frameLayout->addWidget(column_, 1);
    frameLayout->addStretch(0);

    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(padding, padding, padding, padding);
    columnLayout->setSpacing(24);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(16);
    heading_ = new PageHeading(title, detail, help, column_);
    headingRow->addWidget(heading_, 1);
    if (trailing) headingRow->addWidget(trailing, 0, Qt::AlignBottom);
    columnLayout->addLayout(headingRow);
    if (content) columnLayout->addWidget(content);
    // Keeps heading and content at the top when the viewport is taller than both.
    columnLayout->addStretch(1);
    // The scroll area takes ownership of the parentless frame here. Qt wants the frame's layout in
    // place before this call, so build the column first.
    setWidget(frame);
    frame->setAutoFillBackground(false);  // setWidget turns it on; the page shows what is behind it
}

SectionLabel::SectionLabel(const QString& title, const std::optional<kit::HelpTopic>& help, QWidget* trailing,
                           QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    auto* text = label(title, Color::macInk, kit::font(13, QFont::DemiBold), nullptr);
    text->setObjectName("section-title");
    row->addWidget(headingTitle(text, help, this), 0, Qt::AlignBottom);
    // The fixed 8 is the least gap before `trailing`; the stretch after it only adds to that.
    row->addSpacing(8);
    row->addStretch(1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignBottom);
}

GroupBackground::GroupBackground(QWidget* parent) : QWidget(parent) {}

void GroupBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path: at a width of 100 the path runs from 0.5 to 99.5, and
    // the stroke covers exactly 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);  // the stroke stays inside
    QPainterPath shape;
    shape.addRoundedRect(box, corner, corner);
    p.fillPath(shape, kit::color(Color::macRaised));
    p.setPen(QPen(kit::color(Color::macLine), 1));
    p.drawPath(shape);
}

Card::Card(int padding, QWidget* content, QWidget* parent) : GroupBackground(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

RowDivider::RowDivider(int leading, QWidget* parent) : QWidget(parent), leading_(leading) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int right = width() - trailingInset;
    // At a width of 300 and a leading of 16 the rule runs from 16 to 284. A row no wider than both
    // insets together gets no rule, rather than a rectangle of negative width.
    if (right > leading_) p.fillRect(QRect(leading_, 0, right - leading_, 1), kit::color(Color::macLine));
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kit::color(Color::macLine)); }

EmptyNote::EmptyNote(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 48, 24, 48);
    column->setSpacing(14);
    auto* glyph = new kit::VoiceGlyph(22, Color::macMuted, false, this);
    auto* dim = new QGraphicsOpacityEffect(glyph);
    dim->setOpacity(0.5);
    // The glyph takes ownership of the effect, which dims the glyph alone; the text below keeps
    // its full colour.
    glyph->setGraphicsEffect(dim);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    text_ = label(text, Color::macMuted, kit::font(13), this);
    text_->setObjectName("empty-note");
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setWordWrap(true);
    // Added without an alignment, unlike the glyph, so the label spans the full width and wraps
    // there while its own alignment centres the lines.
    column->addWidget(text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace tavik::app
