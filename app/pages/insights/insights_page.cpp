// The insights page: the scaffold with its note, or the dashboard; rebuilt on every change of
// the model's record.
#include "app/pages/insights/insights_page.h"

#include "app/pages/insights/insights_cards.h"
#include "app/pages/kit/page_kit.h"
#include "cloud/jobs/usage_sync.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

// --- SummaryCards ---

SummaryCards::SummaryCards(SavedCard* saved, SpeedCard* speed, TotalCard* total, WeekCard* week, QWidget* parent)
    : QWidget(parent), cards_{saved, speed, total, week} {
    for (auto* card : cards_) card->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SummaryCards::heightForWidth(int width) const {
    if (width >= rowWidth) {
        const int w = (width - 3 * gap) / 4;
        int h = 0;
        for (auto* c : cards_) h = std::max(h, c->heightForWidth(w));
        return h;
    }
    const int w = (width - gap) / 2;
    const int top = std::max(cards_[0]->heightForWidth(w), cards_[1]->heightForWidth(w));
    const int bottom = std::max(cards_[2]->heightForWidth(w), cards_[3]->heightForWidth(w));
    return top + gap + bottom;
}

QSize SummaryCards::sizeHint() const { return {rowWidth, heightForWidth(rowWidth)}; }
QSize SummaryCards::minimumSizeHint() const { return {2 * 200 + gap, heightForWidth(2 * 200 + gap)}; }

void SummaryCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    if (width >= rowWidth) {
        // Equal shares of the row, each at its ideal height (top-aligned).
        const double w = (width - 3.0 * gap) / 4;
        for (int i = 0; i < 4; ++i) {
            const int x = static_cast<int>(std::lround(i * (w + gap)));
            const int right = static_cast<int>(std::lround(i * (w + gap) + w));
            cards_[i]->setGeometry(x, 0, right - x, heightForWidth(width));
        }
        return;
    }
    const int w = (width - gap) / 2;
    const int top = std::max(cards_[0]->heightForWidth(w), cards_[1]->heightForWidth(w));
    const int bottom = std::max(cards_[2]->heightForWidth(w), cards_[3]->heightForWidth(w));
    cards_[0]->setGeometry(0, 0, w, top);
    cards_[1]->setGeometry(w + gap, 0, width - w - gap, top);
    cards_[2]->setGeometry(0, top + gap, w, bottom);
    cards_[3]->setGeometry(w + gap, top + gap, width - w - gap, bottom);
}

// --- InsightsPage ---

namespace {
// A scroll view whose bars never show; the content fills it when it fits, or scrolls.
void hideBars(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
}

// The dashboard's frame. Its height is the height its layout needs at its width: the scroll view
// fills the page with it when it fits and scrolls it otherwise. Wrapped labels and the summary
// cards would claim their narrowest form's (taller) height as a minimum, which the daily card would
// then take as extra height.
class DashboardFrame : public QWidget {
public:
    QSize minimumSizeHint() const override {
        return {layout() ? layout()->minimumSize().width() : 0, 0};
    }
};
}  // namespace

InsightsPage::InsightsPage(HistoryUsageStoreInterface& store, InsightsPageModel::Refresh refresh,
                           os::dispatch::Clock& clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName("InsightsPage");
    if (!refresh) refresh = &cloud::UsageSync::refresh;

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    // Before the first book and without use: the scaffold; the note only once the book is known.
    note_ = new EmptyNote(QString::fromUtf8(emptyText));
    note_->hide();
    scaffold_ = new PageScaffold(QString::fromUtf8(title), QString::fromUtf8(detail), std::nullopt, nullptr, note_);
    stack_->addWidget(scaffold_);

    dashboard_ = new QScrollArea;
    dashboard_->setObjectName("insights-dashboard");
    hideBars(dashboard_);
    auto* frame = new DashboardFrame;
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    column_ = new QWidget(frame);
    column_->setObjectName("insights-column");
    column_->setMaximumWidth(PageScaffold::maxColumnWidth);
    frameLayout->addWidget(column_, 1);
    frameLayout->addStretch(0);

    const Insights empty;
    saved_ = new SavedCard(empty);
    speed_ = new SpeedCard(std::nullopt);
    total_ = new TotalCard(empty);
    week_ = new WeekCard(empty);
    summary_ = new SummaryCards(saved_, speed_, total_, week_);
    daily_ = new DailyCard(empty);
    usage_ = new UsageCard(empty);
    heatmap_ = new HeatmapCard(empty);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(40, 40, 40, 32);
    column->setSpacing(16);
    column->addWidget(new PageHeading(QString::fromUtf8(title), QString::fromUtf8(detail), std::nullopt));
    column->addSpacing(8);
    column->addWidget(summary_);
    column->addWidget(daily_, 1);  // takes the height left when the page is taller than the dashboard
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    bottom->addWidget(usage_, 1, Qt::AlignTop);
    bottom->addWidget(heatmap_, 1, Qt::AlignTop);
    column->addLayout(bottom);
    dashboard_->setWidget(frame);
    stack_->addWidget(dashboard_);

    model_ = std::make_unique<InsightsPageModel>(store, std::move(refresh), clock);
    changed_ = model_->changed.connect([this] { sync(); });
    sync();
}

InsightsPage::~InsightsPage() = default;

bool InsightsPage::showsDashboard() const { return stack_->currentWidget() == dashboard_; }

void InsightsPage::sync() {
    const auto& data = model_->insights();
    if (!data || data->activeDays == 0) {
        note_->setVisible(data.has_value());
        stack_->setCurrentWidget(scaffold_);
        return;
    }
    saved_->setData(*data);
    speed_->setSpeed(data->speed);
    total_->setData(*data);
    week_->setData(*data);
    daily_->setData(*data);
    usage_->setData(*data);
    heatmap_->setData(*data);
    summary_->updateGeometry();
    stack_->setCurrentWidget(dashboard_);
}

void InsightsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_->appeared()) model_->appear();
}

void InsightsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
}

PageBuilder insightsPageBuilder() {
    return [](const PageContext& context) -> QWidget* { return new InsightsPage(context.usage); };
}

}  // namespace tavik::app
