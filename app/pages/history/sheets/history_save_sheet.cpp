/*
 * Shows the outcome of saving history entries: how many were stored, the leading failure with its
 * remedy, then a row for each failure. It keeps no display state of its own; a change in the
 * saving flag or the report runs rebuild(), which reads the model afresh and replaces all content
 * and buttons. Clicks go back to the model through act() and done().
 */
#include "app/pages/history/sheets/history_save_sheet.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "app/pages/history/sheets/sheet_parts.h"
#include "os/observe/signal.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// At most two lines of a long entry, the rest elided.
QLabel* twoLines(const std::string& text, int width) {
    auto* label = sheets::line({}, 13, Color::macInk);
    const QFontMetrics metrics(label->font());
    // Lay the text out in two lines of the width and elide what is left in the second.
    QString rest = qs(text).simplified();
    // Whitespace, including the entry's own line breaks, has been collapsed to single spaces, so
    // it cannot add lines.
    QString first;
    // Counts the characters that fit on the first line, breaking between characters rather than
    // words. At width 100 with characters 10 wide, a text of 25 puts 10 on the first line and
    // elides the other 15 to fit the second.
    int fit = 0;
    while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    first = rest.left(fit);
    rest = rest.mid(fit);
    label->setText(rest.isEmpty() ? first : first + "\n" + metrics.elidedText(rest, Qt::ElideRight, width));
    // The break is already placed; wrapping could add a third line.
    label->setWordWrap(false);
    label->setProperty("tavikElides", true);
    return label;
}

}  // namespace

struct HistorySaveSheet::Subscriptions {
    std::vector<os::observe::Subscription> list;
};

HistorySaveSheet::HistorySaveSheet(std::unique_ptr<HistorySaveSheetModel> model, QWidget* parent)
    : SheetFrame(QStringLiteral("存到 Tavik"), parent),
      model_(std::move(model)),
      subscriptions_(std::make_unique<Subscriptions>()) {
    auto& saves = model_->saves();
    subscriptions_->list.push_back(saves.saving().subscribe([this](const auto&) { rebuild(); }));
    subscriptions_->list.push_back(saves.report().subscribe([this](const auto&) { rebuild(); }));
    rebuild();
}

HistorySaveSheet::~HistorySaveSheet() = default;

void HistorySaveSheet::rebuild() {
    clearContent();
    clearButtons();
    const auto report = model_->shownReport();
    const bool saving = model_->saving();

    // Saved entries and failures are independent: a partly successful save shows both, parted by a
    // divider.
    if (report.saved >= 1) {
        auto* block = new QWidget();
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(sheets::line(QStringLiteral("已存 %1 条").arg(report.saved), 15, Color::macInk, block, true));
        column->addWidget(sheets::line(QStringLiteral("在 Tavik 的「输入法存档」文件夹"), 12, Color::macMuted, block));
        content()->addWidget(block);
    }
    // Without a leading failure the whole failure part is skipped, including the count and the
    // rows.
    if (const auto lead = report.lead()) {
        if (report.saved >= 1) content()->addWidget(sheets::divider());
        content()->addWidget(sheets::line(qs(saveFailureLine(lead->first.problem)), 13, Color::macInk));
        // Not each failure has a remedy; without one, just its line is shown.
        if (const auto action = lead->second) {
            auto* b = new kit::MacButton(kit::ButtonStyle::secondary, qs(saveFailureActionLabel(*action)));
            b->setAutoDefault(false);
            // Locked while a save runs; the rebuild that follows the saving flag unlocks it.
            b->setEnabled(!saving);
            // The action is copied into the handler because report is gone by the time of a click.
            QObject::connect(b, &QPushButton::clicked, this, [this, a = *action] { model_->act(a); });
            auto* row = new QHBoxLayout();
            row->addWidget(b);
            row->addStretch(1);
            auto* holder = new QWidget();
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            content()->addWidget(holder);
        }
        auto* count = sheets::line(QStringLiteral("没存成 %1 条").arg(report.failures.size()), 12, Color::macMuted);
        count->setFont(kit::font(12, QFont::DemiBold));
        content()->addWidget(count);
        // twoLines() needs its width up front, as the labels have not been laid out yet when their
        // text is cut.
        const int width = kWidth - 2 * kMargin - 20;
        for (const auto& failure : report.failures) {
            auto* row = new QWidget();
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            column->addWidget(twoLines(failure.job.entry.result, width));
            column->addWidget(sheets::line(qs(saveFailureLine(failure.problem)), 12, Color::macMuted, row));
            content()->addWidget(row);
        }
    }

    if (saving) buttons()->addWidget(sheets::spinner(this), 0, Qt::AlignVCenter);
    auto* finish = new kit::MacButton(kit::ButtonStyle::primary, QStringLiteral("完成"), this);
    finish->setDefault(true);
    // The sheet cannot be finished during a save; the spinner beside the button shows why.
    finish->setEnabled(!saving);
    QObject::connect(finish, &QPushButton::clicked, this, [this] { model_->done(); });
    buttons()->addWidget(finish);
    // Comes last, once all rows and buttons are in place to be measured.
    fitContent();
}

}  // namespace tavik::app
