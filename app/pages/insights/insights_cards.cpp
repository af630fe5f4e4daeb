// Painting of the insights cards. Every figure comes from card_figures; this file only places
// and draws. Sizes are logical pixels (the design's points).
#include "app/pages/insights/insights_cards.h"

#include "app/kit/appearance.h"
#include "app/kit/help.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "base/time.h"
#include "os/locale/calendar.h"

#include <QDateTime>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>

namespace tavik::app {
namespace {

using platform::DesignTokens;
using insights::Fill;
using insights::Tone;

// Draws a family of Qt cards straight from font metrics, without child labels or layouts. New data
// enters through setData, which stores it, refreshes what a card derives from it, then asks for
// relayout and repaint. Size hints, paint code and tooltip lookup add up the same paddings, gaps
// and line heights separately, so a changed gap has to change in each place that sums it. StatCard
// paints a shared frame and leaves the block below its hairline to the extraHeight and paintExtra
// of its subclasses. The heatmap differs in that its height follows from the width seen at the
// last resize.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The switch has no default, so a compiler can warn when a Tone is added without a case. The
// return after it serves values outside the listed tones and gives them the card colour.
const kit::Pair& pairOf(Tone tone) {
    switch (tone) {
        case Tone::card: return DesignTokens::Color::macCard;
        case Tone::accent: return DesignTokens::Color::macAccent;
        case Tone::accentText: return DesignTokens::Color::macAccentText;
        case Tone::muted: return DesignTokens::Color::macMuted;
        case Tone::ink: return DesignTokens::Color::macInk;
        case Tone::line: return DesignTokens::Color::macLine;
    }
    return DesignTokens::Color::macCard;
}

QColor colorOf(const Fill& fill) { return kit::color(pairOf(fill.tone), fill.opacity); }

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }
double textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// Keeps the text on one line and does not set TextDontClip, so text wider than the box is cut at
// its edge; callers measure first where that matters. The font and pen stay set on the painter
// afterwards.
void drawText(QPainter& p, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, static_cast<int>(align) | Qt::TextSingleLine, text);
}

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// A rectangle with its two top corners rounded.
void fillTopRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    // Limits the radius so the two arcs fit: a bar 4 wide and 20 high asked for 3 gets 2, and one
    // only 1 high gets 1. Without this the arcs would cross in narrow bars or reach below the base
    // of low ones.
    radius = std::min({radius, r.width() / 2, r.height()});
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // Qt counts angles counterclockwise from three o'clock, so starting at 180 and sweeping -90
    // goes from the left side up to the top. The second arc starts at 90 and runs from the top
    // down to the right side.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, c);
}

QColor ink() { return kit::color(DesignTokens::Color::macInk); }
QColor muted() { return kit::color(DesignTokens::Color::macMuted); }

// Bar rows of the speed and saved cards.
constexpr double rowNameWidth = 30, rowSpacing = 10, stripHeight = 8, barRowsGap = 9;

// One line of a bar chart: name on the left, bar in the middle, value on the right. fraction is
// the share of the strip that the bar fills, turned into a width by insights::barWidth.
struct BarRow {
    QString name;
    double fraction;
    QString value;
    double valueWidth;  // 0: the value's own width
    QColor color;
};

// At least as high as the strip, so a small font can't make the bar stick out of its row.
double barRowHeight() { return std::max(stripHeight, lineHeight(kit::font(12))); }

// The name and value columns are set first and the bar gets a share of what remains. In a row 160
// wide with a value column of 28, the strip is 160 - 30 - 20 - 28 = 82.
void paintBarRow(QPainter& p, const QRectF& row, const BarRow& r) {
    const QFont valueFont = kit::font(12, QFont::Medium);
    // valueWidth is a minimum: a longer text widens the column and shortens the strip rather than
    // being cut. Rounding up keeps a fraction of a pixel from clipping the last digit.
    const double valueW = std::max(r.valueWidth, std::ceil(textWidth(valueFont, r.value)));
    drawText(p, QRectF(row.left(), row.top(), rowNameWidth, row.height()), kit::font(12), muted(), r.name);
    const double stripLeft = row.left() + rowNameWidth + rowSpacing;
    // A row too narrow for its texts would give a negative strip; it is held at 0.
    const double strip = std::max(0.0, row.width() - rowNameWidth - 2 * rowSpacing - valueW);
    const QRectF bar(stripLeft, row.center().y() - stripHeight / 2, insights::barWidth(strip, r.fraction), stripHeight);
    fillRounded(p, bar, stripHeight / 2, r.color);
    drawText(p, QRectF(row.right() - valueW, row.top(), valueW, row.height()), valueFont, ink(), r.value,
             Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

// --- InsightsCard ---

InsightsCard::InsightsCard(const Insights& data, bool background, QWidget* parent)
    : QWidget(parent), data_(data), background_(background) {}

// data_ has to be replaced before dataChanged runs, because overrides read it to rebuild what they
// cache. updateGeometry then makes the layout ask for the size again, since new figures can change
// a card's height, and update schedules the repaint.
void InsightsCard::setData(const Insights& data) {
    data_ = data;
    dataChanged();
    updateGeometry();
    update();
}

// Callers paint this before their own content, as the fill covers the whole card. drawPath also
// fills with the painter's current brush, so it relies on the fresh painter's default of no brush.
void InsightsCard::paintBackground(QPainter& p) const {
    if (!background_) return;
    // The group background: a 14-point rounded card with a hairline inside its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The path is inset by half a pixel because a pen 1 wide is centred on it. On a card 200 wide
    // it runs from 0.5 to 199.5, so the stroke covers 0 to 1 and 199 to 200 and isn't cut by the
    // widget's edge.
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    p.fillPath(path, kit::color(DesignTokens::Color::macRaised));
    p.setPen(QPen(kit::color(DesignTokens::Color::macLine), 1));
    p.drawPath(path);
}

// Looks the tooltip up at the moment Qt asks, through the virtual toolTipAt, so the text follows
// the current data and geometry. The position is in widget coordinates, the same ones the cards
// paint in.
bool InsightsCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Ignoring the event lets Qt offer it to the parent widget, even though true is
            // returned here to end this card's own handling.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// --- StatCard ---

namespace {
constexpr double hairlineGap = 14;
QFont valueFont() { return kit::font(30, QFont::DemiBold); }
}  // namespace

// The height-for-width flag in the policy matches hasHeightForWidth, so layouts take the height
// from heightForWidth for the width they assign.
StatCard::StatCard(const Insights& data, QWidget* parent) : InsightsCard(data, true, parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Adds up the frame from top to bottom: padding, value, 2, label, gap, hairline of 1, gap, the
// subclass's block, padding. extraBox and paintEvent walk through the same steps and must stay in
// line with it. A card 200 wide passes 200 - 40 = 160 to extraHeight. The sum is rounded up so the
// last line keeps its full height.
int StatCard::heightForWidth(int width) const {
    const double inner = width - 2.0 * padding;
    const double h = padding + lineHeight(valueFont()) + 2 + lineHeight(kit::font(12)) + hairlineGap + 1 +
                     hairlineGap + extraHeight(inner) + padding;
    return static_cast<int>(std::ceil(h));
}

QSize StatCard::sizeHint() const { return {minimumWidth, heightForWidth(minimumWidth)}; }
QSize StatCard::minimumSizeHint() const { return {minimumWidth, heightForWidth(minimumWidth)}; }

// The block starts at a fixed distance from the top, set by the fonts, and not from the card's
// height. A card stretched by its layout therefore gets its spare room at the bottom. Painting,
// hit testing and child placement in subclasses use this box.
QRectF StatCard::extraBox() const {
    const double top = padding + lineHeight(valueFont()) + 2 + lineHeight(kit::font(12)) + hairlineGap + 1 + hairlineGap;
    const double w = width() - 2.0 * padding;
    return {double(padding), top, w, extraHeight(w)};
}

// Runs down the card with y as the cursor. The hairline lands at y after the label and its gap;
// the block starts 1 + hairlineGap below it, which is where extraBox puts it.
void StatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackground(p);
    const double w = width() - 2.0 * padding;
    double y = padding;
    const double vh = lineHeight(valueFont());
    drawText(p, QRectF(padding, y, w, vh), valueFont(), ink(), valueText());
    y += vh + 2;
    const double lh = lineHeight(kit::font(12));
    drawText(p, QRectF(padding, y, w, lh), kit::font(12), muted(), labelText());
    y += lh + hairlineGap;
    p.fillRect(QRectF(padding, y, w, 1), kit::color(DesignTokens::Color::macLine));
    paintExtra(p, extraBox());
}

// --- SpeedCard ---

SpeedCard::SpeedCard(std::optional<std::int64_t> speed, QWidget* parent) : StatCard({}, parent), speed_(speed) {
    setObjectName("SpeedCard");
}

// A relayout is needed as well as a repaint: the comparison line appears or goes away with the
// speed, which changes the card's height.
void SpeedCard::setSpeed(std::optional<std::int64_t> speed) {
    speed_ = speed;
    updateGeometry();
    update();
}

QString SpeedCard::valueText() const { return q(insights::speedValue(speed_)); }

// Two bar rows with a gap, plus a second gap, 2 and a text line when there is a comparison. The
// same condition guards the drawing in paintExtra, so room is reserved exactly when the line is
// drawn.
double SpeedCard::extraHeight(double) const {
    double h = 2 * barRowHeight() + barRowsGap;
    if (insights::speedComparison(speed_)) h += barRowsGap + 2 + lineHeight(kit::font(12, QFont::Medium));
    return h;
}

// Speaking first, typing second, from the same two helpers the painting uses.
std::pair<double, double> SpeedCard::barWidths(double strip) const {
    auto f = insights::speedFractions(speed_);
    return {insights::barWidth(strip, f.first), insights::barWidth(strip, f.second)};
}

// Both rows ask for a value column of 28, so while the numbers fit in it their strips are equally
// long and the bars can be compared by eye. A missing speed is written as 0.
void SpeedCard::paintExtra(QPainter& p, const QRectF& box) const {
    auto f = insights::speedFractions(speed_);
    const double rh = barRowHeight();
    paintBarRow(p, QRectF(box.left(), box.top(), box.width(), rh),
                {"说话", f.first, q(grouped(speed_.value_or(0))), 28, kit::color(DesignTokens::Color::macAccent)});
    paintBarRow(p, QRectF(box.left(), box.top() + rh + barRowsGap, box.width(), rh),
                {"打字", f.second, q(grouped(insights::typingSpeed)), 28, kit::color(DesignTokens::Color::macMuted, 0.35)});
    if (auto comparison = insights::speedComparison(speed_)) {
        const QFont font = kit::font(12, QFont::Medium);
        drawText(p, QRectF(box.left(), box.top() + 2 * rh + 2 * barRowsGap + 2, box.width(), lineHeight(font)), font,
                 kit::color(DesignTokens::Color::macAccentText), q(*comparison));
    }
}

// --- SavedCard ---

namespace {
kit::HelpTopic savedTopic() {
    return {QStringLiteral("insights-saved"), QStringLiteral("比打字省下的时间"),
            QStringLiteral("省时按每分钟打 45 个字折算，减去说话的时间。")};
}
}  // namespace

// The help button is a child widget owned through Qt's parent link. extraHeight reads its size
// hint, so it has to exist before the card is first asked for its size.
SavedCard::SavedCard(const Insights& data, QWidget* parent)
    : StatCard(data, parent), help_(new kit::HelpButton(savedTopic(), this)) {
    setObjectName("SavedCard");
}

QString SavedCard::valueText() const { return q(minutesText(data_.minutesSaved)); }
QString SavedCard::noteText() const { return q("同样 " + grouped(data_.voiceChars) + " 字"); }

// The last line holds both the note and the help button, so it takes the height of the taller one.
// The gaps before it must equal those in noteTextRect.
double SavedCard::extraHeight(double) const {
    const double note = std::max(lineHeight(kit::font(11.5)), double(help_->sizeHint().height()));
    return 2 * barRowHeight() + 2 * barRowsGap + 2 + note;
}

// As wide as the note text itself, rounded up, so the right edge tells resizeEvent where the help
// button goes.
QRectF SavedCard::noteTextRect() const {
    const QRectF box = extraBox();
    const double top = box.top() + 2 * barRowHeight() + 2 * barRowsGap + 2;
    const double h = std::max(lineHeight(kit::font(11.5)), double(help_->sizeHint().height()));
    return {box.left(), top, std::ceil(textWidth(kit::font(11.5), noteText())), h};
}

// Puts the help button directly after the note, centred on its height. toAlignedRect rounds
// outwards to whole pixels, so the button doesn't end up smaller than its size hint.
void SavedCard::resizeEvent(QResizeEvent* event) {
    StatCard::resizeEvent(event);
    const QRectF note = noteTextRect();
    const QSize hint = help_->sizeHint();
    help_->setGeometry(QRectF(note.right(), note.center().y() - hint.height() / 2.0, hint.width(), hint.height())
                           .toAlignedRect());
}

void SavedCard::paintExtra(QPainter& p, const QRectF& box) const {
    // The order here is typing first, then speaking, the reverse of speedFractions in SpeedCard.
    // Swapping the pair would attach the bars to the wrong names.
    auto f = insights::savedFractions(data_.typingMinutes, data_.speakingMinutes);
    const double rh = barRowHeight();
    paintBarRow(p, QRectF(box.left(), box.top(), box.width(), rh),
                {"打字", f.first, q(minutesText(data_.typingMinutes)), 0, kit::color(DesignTokens::Color::macMuted, 0.35)});
    paintBarRow(p, QRectF(box.left(), box.top() + rh + barRowsGap, box.width(), rh),
                {"说话", f.second, q(minutesText(data_.speakingMinutes)), 0, kit::color(DesignTokens::Color::macAccent)});
    drawText(p, noteTextRect(), kit::font(11.5), muted(), noteText());
}

// --- TotalCard ---

TotalCard::TotalCard(const Insights& data, QWidget* parent) : StatCard(data, parent) { setObjectName("TotalCard"); }

QString TotalCard::valueText() const { return q(grouped(data_.totalChars)); }

// Voice first, then the rest as total minus voice: a total of 1200 with 900 by voice leaves 300.
// The order must match the icons in paintExtra, which picks both by the same index.
QStringList TotalCard::rowTexts() const {
    return {q("语音 " + grouped(data_.voiceChars) + " 字"),
            q("其他功能 " + grouped(base::sat_add(data_.totalChars, -data_.voiceChars)) + " 字")};
}

// Two rows with 8 between them, each at least 13 high so the icon fits even with a small font.
double TotalCard::extraHeight(double) const { return 2 * std::max(13.0, lineHeight(kit::font(12.5))) + 8; }

void TotalCard::paintExtra(QPainter& p, const QRectF& box) const {
    const double rh = std::max(13.0, lineHeight(kit::font(12.5)));
    const platform::TavikIcon icons[] = {platform::TavikIcon::mic, platform::TavikIcon::pen};
    const QStringList texts = rowTexts();
    for (int i = 0; i < 2; ++i) {
        const double top = box.top() + i * (rh + 8);
        kit::IconSpec{icons[i], 13, 2}.paint(p, QRectF(box.left(), top + (rh - 13) / 2, 13, 13), muted(),
                                             devicePixelRatioF());
        // The text starts after the icon's 13 and a gap of 8; the 21 taken off the width is their
        // sum, which keeps the right edge on the box.
        drawText(p, QRectF(box.left() + 13 + 8, top, box.width() - 21, rh), kit::font(12.5), ink(), texts[i]);
    }
}

// --- WeekCard ---

namespace {
constexpr double weekColumnGap = 5, weekLabelGap = 4;
}

WeekCard::WeekCard(const Insights& data, QWidget* parent) : StatCard(data, parent) { setObjectName("WeekCard"); }

QString WeekCard::valueText() const { return q(grouped(thisWeekTotal(data_))); }

// From the top: the slot for the bars, a gap, the weekday letters, 8, and the line about last
// week.
double WeekCard::extraHeight(double) const {
    return insights::weekBarSlot + weekLabelGap + lineHeight(kit::font(9.5)) + 8 + lineHeight(kit::font(12));
}

// Each column spans the bar slot and the weekday letter below it, so a tooltip is found across the
// whole column and not just on a low bar. Seven days in a box 160 wide get (160 - 6 * 5) / 7,
// about 18.6 each.
std::vector<QRectF> WeekCard::columnRects() const {
    const QRectF box = extraBox();
    const std::size_t n = data_.thisWeek.size();
    std::vector<QRectF> out;
    // Leaving early avoids a division by zero and the unsigned n - 1 wrapping round.
    if (n == 0) return out;
    const double w = (box.width() - weekColumnGap * double(n - 1)) / double(n);
    const double h = insights::weekBarSlot + weekLabelGap + lineHeight(kit::font(9.5));
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(box.left() + double(i) * (w + weekColumnGap), box.top(), w, h);
    return out;
}

// Bars stand on the bottom of the slot: the top edge is the slot's height minus the bar's, so a
// taller bar starts higher. Days are matched to bars by index, so weekBars has to give an entry
// for each day. If the calendar yields no start of day, 0 is passed as today.
std::vector<QRectF> WeekCard::barRects() const {
    const auto today = os::locale::Calendar::current().start_of_day(QDateTime::currentMSecsSinceEpoch());
    const auto bars = insights::weekBars(data_.thisWeek, today.value_or(0));
    const auto columns = columnRects();
    std::vector<QRectF> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out.emplace_back(columns[i].left(), columns[i].top() + insights::weekBarSlot - bars[i].height, columns[i].width(),
                         bars[i].height);
    return out;
}

void WeekCard::paintExtra(QPainter& p, const QRectF& box) const {
    const auto calendar = os::locale::Calendar::current();
    const auto today = calendar.start_of_day(QDateTime::currentMSecsSinceEpoch());
    const auto bars = insights::weekBars(data_.thisWeek, today.value_or(0));
    const auto columns = columnRects();
    const auto rects = barRects();
    const auto symbols = os::locale::very_short_weekday_symbols();
    const QFont small = kit::font(9.5);
    // columns, rects, bars and thisWeek describe the same days in the same order, and one index
    // reads them all.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fillRounded(p, rects[i], 2.5, colorOf(bars[i].fill));
        drawText(p, QRectF(columns[i].left(), columns[i].top() + insights::weekBarSlot + weekLabelGap, columns[i].width(),
                           lineHeight(small)),
                 small, muted(), q(insights::weekdaySymbol(data_.thisWeek[i].date, calendar, symbols)), Qt::AlignCenter);
    }
    const QFont font = kit::font(12);
    // Anchored to the bottom of the box, which leaves it 8 below the weekday letters because
    // extraHeight counts that gap.
    drawText(p, QRectF(box.left(), box.bottom() - lineHeight(font), box.width(), lineHeight(font)), font, muted(),
             q(lastWeekText(data_.lastWeekChars)));
}

// A day without a figure gets a caption with 0. Points in the gaps between columns, or outside the
// block, give no tooltip.
QString WeekCard::toolTipAt(QPointF point) const {
    const auto columns = columnRects();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].contains(point))
            return q(dayCaption(data_.thisWeek[i].date, data_.thisWeek[i].chars.value_or(0)));
    return {};
}

// --- DailyCard ---

namespace {
constexpr double cardPadding = 20, partGap = 14, scaleWidth = 30, scaleGap = 10, dailyBarGap = 4;
QFont headerFont() { return kit::font(17, QFont::DemiBold); }
}  // namespace

DailyCard::DailyCard(const Insights& data, QWidget* parent) : InsightsCard(data, false, parent) {
    setObjectName("DailyCard");
    // Expanding in height too: the plot takes whatever height the layout gives, with minimumHeight
    // as the lower limit in the size hints.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize DailyCard::sizeHint() const { return {400, minimumHeight}; }
QSize DailyCard::minimumSizeHint() const { return {200, minimumHeight}; }

// Measures the top of the scale, taken as the widest label. A text 41.2 wide makes the column 42,
// and plotRect gives up the extra 12.
double DailyCard::scaleColumnWidth() const {
    // At least 30; wider when the top label needs it.
    const QString top = q(grouped(insights::dailyScale(data_.daily)));
    return std::max(scaleWidth, std::ceil(textWidth(kit::font(10), top)));
}

QString DailyCard::averageText() const { return q("用的那几天平均 " + grouped(insights::dailyAverage(data_.daily)) + " 字"); }

// What is left after the header above, the dates below and the scale column on the right. A card
// 400 wide with a scale column of 30 has a plot of 400 - 40 - 10 - 30 = 320. Sizes too small for
// this end at 0 instead of going negative.
QRectF DailyCard::plotRect() const {
    const double top = cardPadding + lineHeight(headerFont()) + partGap;
    const double bottom = height() - cardPadding - lineHeight(kit::font(10.5)) - partGap;
    const double w = width() - 2 * cardPadding - scaleGap - scaleColumnWidth();
    return {cardPadding, top, std::max(0.0, w), std::max(0.0, bottom - top)};
}

std::vector<QRectF> DailyCard::barRects() const {
    const QRectF plot = plotRect();
    const std::size_t n = data_.daily.size();
    std::vector<QRectF> out;
    if (n == 0) return out;
    const std::int64_t scale = insights::dailyScale(data_.daily);
    // With 30 days in a plot 320 wide, the gaps take 29 * 4 = 116 and each bar gets 204 / 30 =
    // 6.8. When the gaps alone don't fit, the width is 0.
    const double w = std::max(0.0, (plot.width() - dailyBarGap * double(n - 1)) / double(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double h = insights::dailyBarHeight(data_.daily[i].chars, plot.height(), scale);
        out.emplace_back(plot.left() + double(i) * (w + dailyBarGap), plot.bottom() - h, w, h);
    }
    return out;
}

// Grid lines come before the bars so the bars cover them. Header, plot, scale and dates are placed
// on their own, with plotRect as the common reference.
void DailyCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inner = width() - 2 * cardPadding;
    const double hh = lineHeight(headerFont());
    drawText(p, QRectF(cardPadding, cardPadding, inner, hh), headerFont(), ink(), QStringLiteral("最近 30 天"));
    // The smaller text shares the title's baseline.
    const QFont small = kit::font(12);
    const double baseline = cardPadding + QFontMetricsF(headerFont()).ascent();
    p.setFont(small);
    p.setPen(muted());
    const QString average = averageText();
    // Drawing at a point takes its y as the baseline, unlike drawing in a box. The x is the right
    // edge minus the measured width, so the text has to be measured in the font set above.
    p.drawText(QPointF(cardPadding + inner - textWidth(small, average), baseline), average);

    const QRectF plot = plotRect();
    const QColor line = kit::color(DesignTokens::Color::macLine);
    // Offsets by the line's own height of 1 keep the last line inside the plot and the middle one
    // centred: in a plot 101 high they lie at 0, 50 and 100.
    const double ys[] = {plot.top(), plot.top() + (plot.height() - 1) / 2, plot.bottom() - 1};
    for (int i = 0; i < 3; ++i) {
        QColor c = line;
        // The two upper lines are fainter; the base line, index 2, keeps the full colour.
        if (i < 2) c.setAlphaF(0.6f);
        p.fillRect(QRectF(plot.left(), ys[i], plot.width(), 1), c);
    }
    const auto bars = barRects();
    for (std::size_t i = 0; i < bars.size(); ++i)
        fillTopRounded(p, bars[i], 3, colorOf(insights::dailyBarFill(i, bars.size(), data_.daily[i].chars)));

    const QFont scaleFont = kit::font(10);
    const double sh = lineHeight(scaleFont);
    const auto labels = insights::dailyScaleLabels(insights::dailyScale(data_.daily));
    const double sx = plot.right() + scaleGap;
    // Labels are centred on these heights, so half of the top one rises above the plot into the
    // gap under the header. labels runs from the top of the scale to the bottom.
    const double centres[] = {plot.top(), plot.top() + plot.height() / 2, plot.bottom()};
    for (int i = 0; i < 3; ++i)
        drawText(p, QRectF(sx, centres[i] - sh / 2, scaleColumnWidth(), sh), scaleFont, muted(), q(labels[i]),
                 Qt::AlignRight | Qt::AlignVCenter);

    const QFont dateFont = kit::font(10.5);
    const double dh = lineHeight(dateFont);
    const QRectF dates(plot.left(), height() - cardPadding - dh, plot.width(), dh);
    const auto texts = insights::dailyDateLabels(data_.daily);
    // The three dates share one box as wide as the plot and are told apart by alignment: left,
    // centre, right.
    drawText(p, dates, dateFont, muted(), q(texts[0]), Qt::AlignLeft | Qt::AlignVCenter);
    drawText(p, dates, dateFont, muted(), q(texts[1]), Qt::AlignHCenter | Qt::AlignVCenter);
    drawText(p, dates, dateFont, muted(), q(texts[2]), Qt::AlignRight | Qt::AlignVCenter);
}

// Tests the bars themselves, not full-height columns, so the space above a low bar gives no
// tooltip. A bar of zero height contains no point.
QString DailyCard::toolTipAt(QPointF point) const {
    const auto bars = barRects();
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (bars[i].contains(point)) return q(dayCaption(data_.daily[i].date, data_.daily[i].chars));
    return {};
}

// --- UsageCard ---

namespace {
constexpr double usageRowGap = 12, usageIconSlot = 18, usageShareHeight = 6;
// A text line, a gap of 5 and the share bar. The painter repeats the 5 when it places the track.
double usageRowHeight() { return std::max(lineHeight(kit::font(12.5)), lineHeight(kit::font(11.5))) + 5 + usageShareHeight; }
platform::TavikIcon iconOf(Insights::Kind kind) {
    switch (kind) {
        case Insights::Kind::voice: return platform::TavikIcon::mic;
        case Insights::Kind::translate: return platform::TavikIcon::translate;
        case Insights::Kind::reply: return platform::TavikIcon::reply;
        case Insights::Kind::write: return platform::TavikIcon::pen;
    }
    return platform::TavikIcon::mic;
}
}  // namespace

UsageCard::UsageCard(const Insights& data, QWidget* parent) : InsightsCard(data, false, parent) {
    setObjectName("UsageCard");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString UsageCard::totalText() const { return q("共 " + grouped(insights::usageDivisor(data_.kinds)) + " 次"); }

// The height depends on the number of rows and not on the width. Four rows bring three gaps, 36;
// no rows bring none, since n - 1 is held at 0.
QSize UsageCard::sizeHint() const {
    const double n = double(data_.kinds.size());
    const double h = 2 * cardPadding + lineHeight(headerFont()) + 16 + n * usageRowHeight() + std::max(0.0, n - 1) * usageRowGap;
    return {300, static_cast<int>(std::ceil(h))};
}
QSize UsageCard::minimumSizeHint() const { return {220, sizeHint().height()}; }

void UsageCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inner = width() - 2 * cardPadding;
    drawText(p, QRectF(cardPadding, cardPadding, inner, lineHeight(headerFont())), headerFont(), ink(),
             QStringLiteral("各功能用了多少"));
    const QFont small = kit::font(12);
    p.setFont(small);
    p.setPen(muted());
    const QString total = totalText();
    p.drawText(QPointF(cardPadding + inner - textWidth(small, total), cardPadding + QFontMetricsF(headerFont()).ascent()),
               total);

    // The same divisor appears as the total in the header, so the shares and the printed total
    // rest on one number.
    const std::int64_t divisor = insights::usageDivisor(data_.kinds);
    const QFont titleFont = kit::font(12.5), countFont = kit::font(11.5);
    const double th = std::max(lineHeight(titleFont), lineHeight(countFont));
    double y = cardPadding + lineHeight(headerFont()) + 16;
    for (const auto& k : data_.kinds) {
        const double share = insights::usageShare(k.count, divisor);
        const double rh = usageRowHeight();
        kit::IconSpec{iconOf(k.kind), 14, 2}.paint(p, QRectF(cardPadding, y + (rh - 14) / 2, usageIconSlot, 14), muted(),
                                                   devicePixelRatioF());
        const double left = cardPadding + usageIconSlot + 10;
        // The content begins at 20 + 18 + 10 = 48, so a card 300 wide leaves 232 for the texts and
        // the track.
        const double w = width() - cardPadding - left;
        drawText(p, QRectF(left, y, w, th), titleFont, ink(), q(insights::usageTitle(k.kind)));
        // Shares the title's box and is aligned right; a long title and a long count could meet in
        // a narrow card.
        drawText(p, QRectF(left, y, w, th), countFont, muted(), q(insights::usageCountText(k.count, share)),
                 Qt::AlignRight | Qt::AlignVCenter);
        const QRectF track(left, y + th + 5, w, usageShareHeight);
        // The full track goes first, then the share over it from the same left edge, so the
        // uncovered part shows as the remainder.
        fillRounded(p, track, usageShareHeight / 2, kit::color(DesignTokens::Color::macCard));
        fillRounded(p, QRectF(left, track.top(), insights::barWidth(w, share), usageShareHeight), usageShareHeight / 2,
                    kit::color(DesignTokens::Color::macAccent, insights::usageOpacity(share)));
        // The step per row has to match the row and gap summed in sizeHint.
        y += rh + usageRowGap;
    }
}

// --- HeatmapCard ---

namespace {
constexpr double gridRowsGap = 4, swatch = 10;
}

HeatmapCard::HeatmapCard(const Insights& data, QWidget* parent) : InsightsCard(data, true, parent) {
    setObjectName("HeatmapCard");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("最近半年的使用情况"));
    // Called here because the base constructor doesn't call it; while the base is being built, a
    // virtual call wouldn't reach this override anyway.
    dataChanged();
}

// Caches the month names by column index, with an empty entry where a column has no name to draw.
// The old ones are cleared first, or they would stay in front and shift the new ones. The
// accessible text is rebuilt from the same record.
void HeatmapCard::dataChanged() {
    const auto calendar = os::locale::Calendar::current();
    months_.clear();
    for (const auto& m : insights::monthLabels(data_.columnStarts, calendar, os::locale::display_locale_id()))
        months_.push_back(q(m));
    updateAccessibility();
}

// The squares are only painted, so a screen reader can't read them; the description gives it the
// streaks as text.
void HeatmapCard::updateAccessibility() {
    setAccessibleDescription(q(insights::heatAccessibleValue(data_.streak, data_.longestStreak)));
}

std::vector<QString> HeatmapCard::monthTexts() const { return months_; }

// Uses the stored width_, which is 0 until the first resize, and the number of columns in the
// data.
double HeatmapCard::side() const {
    return insights::heatSide(width_, insights::heatLabelWidth, insights::heatGap, data_.cells.size());
}

// Seven squares and six gaps make up the grid's height. The hinted width stays at minimumWidth
// whatever the side is, so a wider card grows taller but does not ask to become wider still.
QSize HeatmapCard::sizeHint() const {
    const double s = side();
    const double h = 2 * cardPadding + lineHeight(headerFont()) + partGap + lineHeight(kit::font(9.5)) + gridRowsGap +
                     7 * s + 6 * insights::heatGap + partGap + std::max(swatch, lineHeight(kit::font(10.5)));
    return {minimumWidth, static_cast<int>(std::ceil(h))};
}
QSize HeatmapCard::minimumSizeHint() const { return sizeHint(); }

void HeatmapCard::resizeEvent(QResizeEvent* event) {
    InsightsCard::resizeEvent(event);
    const double measured = std::max(0.0, event->size().width() - 2 * cardPadding);
    // The height asked for here leads to another resize with the same width. Comparing widths ends
    // the cycle there. A card 344 wide measures 304.
    if (measured != width_) {
        width_ = measured;
        updateGeometry();  // the squares' side sets the card's height
        update();
    }
}

// Columns and rows count from 0, and neighbours lie one side plus one gap apart. The month names,
// weekday letters and legend take their positions from this too, so they move with the grid.
QRectF HeatmapCard::squareRect(int column, int row) const {
    const double s = side();
    const double top = cardPadding + lineHeight(headerFont()) + partGap + lineHeight(kit::font(9.5)) + gridRowsGap;
    const double left = cardPadding + insights::heatLabelWidth + insights::heatGap;
    return {left + column * (s + insights::heatGap), top + row * (s + insights::heatGap), s, s};
}

void HeatmapCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackground(p);
    const QFont title = headerFont();
    const QString titleText = q(insights::heatTitle(data_.streak));
    drawText(p, QRectF(cardPadding, cardPadding, width() - 2 * cardPadding, lineHeight(title)), title, ink(), titleText);
    const QFont small = kit::font(12);
    p.setFont(small);
    p.setPen(muted());
    const QString detailText = q(insights::heatDetail(data_.activeDays, data_.longestStreak));
    // After a flexible space of at least 8: at the trailing edge, or right after the title.
    const double detailX = std::max(cardPadding + textWidth(title, titleText) + 8,
                                    width() - cardPadding - textWidth(small, detailText));
    p.drawText(QPointF(detailX, cardPadding + QFontMetricsF(title).ascent()), detailText);

    const double s = side();
    const QFont labelFont = kit::font(9.5);
    const double lh = lineHeight(labelFont);
    const double monthTop = cardPadding + lineHeight(title) + partGap;
    for (std::size_t c = 0; c < months_.size(); ++c) {
        if (months_[c].isEmpty()) continue;
        // Drawn at its natural width: a long name may run over the following columns.
        const double x = squareRect(static_cast<int>(c), 0).left();
        drawText(p, QRectF(x, monthTop, textWidth(labelFont, months_[c]) + 1, lh), labelFont, muted(), months_[c]);
    }
    const auto weekdays = insights::weekdayLabels(os::locale::Calendar::current().first_weekday(),
                                                  os::locale::very_short_weekday_symbols());
    // Row 0 is the calendar's first weekday, so the letters follow the user's week.
    for (int r = 0; r < 7; ++r) {
        const QRectF sq = squareRect(0, r);
        drawText(p, QRectF(cardPadding, sq.top(), insights::heatLabelWidth, s), labelFont, muted(), q(weekdays[r]));
    }
    // A column may hold fewer than seven cells, and cells past the seventh are skipped. Where
    // heatFill returns nothing the square stays unpainted.
    for (std::size_t c = 0; c < data_.cells.size(); ++c)
        for (std::size_t r = 0; r < data_.cells[c].size() && r < 7; ++r)
            if (auto fill = insights::heatFill(data_.cells[c][r]))
                fillRounded(p, squareRect(static_cast<int>(c), static_cast<int>(r)), s / 4, colorOf(*fill));

    const QFont legendFont = kit::font(10.5);
    // Row 6 is the last of the grid, so the legend sits one gap below it.
    const double legendTop = squareRect(0, 6).bottom() + partGap;
    const double legendH = std::max(swatch, lineHeight(legendFont));
    double x = cardPadding;
    const QString few = QStringLiteral("少"), many = QStringLiteral("多");
    drawText(p, QRectF(x, legendTop, textWidth(legendFont, few) + 1, legendH), legendFont, muted(), few);
    x += textWidth(legendFont, few) + 4;
    for (int level = 0; level <= 4; ++level) {
        // The result is dereferenced without a check, so heatFill has to return a colour for
        // levels 0 to 4. With a first word 11 wide, the swatches start at 35, 49, 63, 77 and 91,
        // and the closing word at 105.
        fillRounded(p, QRectF(x, legendTop + (legendH - swatch) / 2, swatch, swatch), 2.5, colorOf(*insights::heatFill(level)));
        x += swatch + 4;
    }
    drawText(p, QRectF(x, legendTop, textWidth(legendFont, many) + 1, legendH), legendFont, muted(), many);
}

}  // namespace tavik::app
