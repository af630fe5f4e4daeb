// The "数据" page: the heading alone until the first book arrives, then the empty note (no day
// with use) or the dashboard of cards, in one scroll view whose bars stay hidden. The summary
// cards sit in one row from 848 points of content width, in a 2 × 2 grid below that.
#pragma once

#include "app/pages/insights/insights_page_model.h"
#include "app/window/page_table.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QStackedLayout;

namespace tavik::app {

class DailyCard;
class EmptyNote;
class HeatmapCard;
class PageScaffold;
class SavedCard;
class SpeedCard;
class TotalCard;
class UsageCard;
class WeekCard;

// The four summary cards, in a row when they fit at 200 points each, else two by two.
class SummaryCards : public QWidget {
    Q_OBJECT

public:
    static constexpr int gap = 16;
    static constexpr int rowWidth = 4 * 200 + 3 * gap;  // 848
    SummaryCards(SavedCard* saved, SpeedCard* speed, TotalCard* total, WeekCard* week, QWidget* parent = nullptr);
    bool inRow() const { return width() >= rowWidth; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<QWidget*, 4> cards_;
};

class InsightsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "数据";
    static constexpr const char* detail = "统计跟着账号，各台设备上都一样；只有次数和字数，不含内容。";
    static constexpr const char* emptyText = "还没有数据。按快捷键说几句，这里就会有了。";

    // `refresh` defaults to the cloud's usage refresh.
    explicit InsightsPage(HistoryUsageStoreInterface& store, InsightsPageModel::Refresh refresh = {},
                          os::dispatch::Clock& clock = os::dispatch::system_clock(), QWidget* parent = nullptr);
    ~InsightsPage() override;

    InsightsPageModel& model() { return *model_; }
    bool showsDashboard() const;
    PageScaffold* scaffold() const { return scaffold_; }
    EmptyNote* emptyNote() const { return note_; }
    QScrollArea* dashboard() const { return dashboard_; }
    SummaryCards* summary() const { return summary_; }
    DailyCard* dailyCard() const { return daily_; }
    UsageCard* usageCard() const { return usage_; }
    HeatmapCard* heatmapCard() const { return heatmap_; }
    WeekCard* weekCard() const { return week_; }
    SpeedCard* speedCard() const { return speed_; }
    SavedCard* savedCard() const { return saved_; }
    TotalCard* totalCard() const { return total_; }
    // The padded dashboard column (at most 1280 wide, at the left).
    QWidget* column() const { return column_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();

    std::unique_ptr<InsightsPageModel> model_;
    os::observe::Subscription changed_;
    QStackedLayout* stack_;
    PageScaffold* scaffold_;
    EmptyNote* note_;
    QScrollArea* dashboard_;
    QWidget* column_;
    SummaryCards* summary_;
    SavedCard* saved_;
    SpeedCard* speed_;
    TotalCard* total_;
    WeekCard* week_;
    DailyCard* daily_;
    UsageCard* usage_;
    HeatmapCard* heatmap_;
};

// The page table's builder for the insights page.
PageBuilder insightsPageBuilder();

}  // namespace tavik::app
