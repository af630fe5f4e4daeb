// The insights page's cards, painted over one Insights record: the four summary cards on a
// shared StatCard frame, the 30-day chart, use per action and the half-year heatmap. They keep
// no state beyond the record (and the heatmap's measured grid width) and change nothing.
#pragma once

#include "app/pages/insights/card_figures.h"
#include "app/pages/insights/insights.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace tavik::app::kit {
class HelpButton;
}

namespace tavik::app {

class InsightsCard : public QWidget {
    Q_OBJECT

public:
    void setData(const Insights& data);
    const Insights& data() const { return data_; }

protected:
    InsightsCard(const Insights& data, bool background, QWidget* parent);
    virtual void dataChanged() {}
    void paintBackground(QPainter& painter) const;
    bool event(QEvent* event) override;
    // The tooltip under a point of the card; empty where there is none.
    virtual QString toolTipAt(QPointF) const { return {}; }

    Insights data_;
    bool background_;

public:
    QString toolTipText(QPointF point) const { return toolTipAt(point); }
};

// The frame of the summary cards: a large value, a label, a hairline and the card's own block.
class StatCard : public InsightsCard {
    Q_OBJECT

public:
    static constexpr int padding = 20;
    static constexpr int minimumWidth = 200;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    virtual QString valueText() const = 0;
    virtual QString labelText() const = 0;

protected:
    StatCard(const Insights& data, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    // Height and painting of the block below the hairline, `width` wide.
    virtual double extraHeight(double width) const = 0;
    virtual void paintExtra(QPainter& painter, const QRectF& box) const = 0;
    QRectF extraBox() const;
};

class SpeedCard : public StatCard {
    Q_OBJECT

public:
    explicit SpeedCard(std::optional<std::int64_t> speed, QWidget* parent = nullptr);
    void setSpeed(std::optional<std::int64_t> speed);
    QString valueText() const override;
    QString labelText() const override { return QStringLiteral("说话速度（字 / 分钟）"); }
    // The two bars' widths in a strip `strip` wide, speaking then typing.
    std::pair<double, double> barWidths(double strip) const;

protected:
    double extraHeight(double width) const override;
    void paintExtra(QPainter& painter, const QRectF& box) const override;

private:
    std::optional<std::int64_t> speed_;
};

class SavedCard : public StatCard {
    Q_OBJECT

public:
    explicit SavedCard(const Insights& data, QWidget* parent = nullptr);
    QString valueText() const override;
    QString labelText() const override { return QStringLiteral("比打字省下的时间"); }
    kit::HelpButton* helpButton() const { return help_; }

protected:
    double extraHeight(double width) const override;
    void paintExtra(QPainter& painter, const QRectF& box) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString noteText() const;
    QRectF noteTextRect() const;
    kit::HelpButton* help_;
};

class TotalCard : public StatCard {
    Q_OBJECT

public:
    explicit TotalCard(const Insights& data, QWidget* parent = nullptr);
    QString valueText() const override;
    QString labelText() const override { return QStringLiteral("累计写进去的字"); }
    QStringList rowTexts() const;

protected:
    double extraHeight(double width) const override;
    void paintExtra(QPainter& painter, const QRectF& box) const override;
};

class WeekCard : public StatCard {
    Q_OBJECT

public:
    explicit WeekCard(const Insights& data, QWidget* parent = nullptr);
    QString valueText() const override;
    QString labelText() const override { return QStringLiteral("这周写进去的字"); }
    // The bar of each day, in card coordinates.
    std::vector<QRectF> barRects() const;

protected:
    double extraHeight(double width) const override;
    void paintExtra(QPainter& painter, const QRectF& box) const override;
    QString toolTipAt(QPointF point) const override;

private:
    std::vector<QRectF> columnRects() const;
};

// The last 30 days as bars against a scale.
class DailyCard : public InsightsCard {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 230;
    explicit DailyCard(const Insights& data, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QRectF plotRect() const;
    std::vector<QRectF> barRects() const;
    QString averageText() const;
    double scaleColumnWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QString toolTipAt(QPointF point) const override;
};

// Use per action with a share bar each.
class UsageCard : public InsightsCard {
    Q_OBJECT

public:
    explicit UsageCard(const Insights& data, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QString totalText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The half-year heatmap; squares sized to the grid width measured at each resize.
class HeatmapCard : public InsightsCard {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 344;  // 26 squares of 8 with their gaps, the labels and padding
    explicit HeatmapCard(const Insights& data, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    double gridWidth() const { return width_; }
    double side() const;
    // A square in card coordinates.
    QRectF squareRect(int column, int row) const;
    std::vector<QString> monthTexts() const;

protected:
    void dataChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAccessibility();
    double width_ = 0;
    std::vector<QString> months_;
};

}  // namespace tavik::app
