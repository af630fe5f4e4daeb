// The history feed view: entries grouped by day under their headers, each day's rows built
// together when the day comes near the view of the scroll area that holds the feed (the page's
// scaffold, the home page's scroll). Framed: each day's rows in a rounded group, days 22 apart.
// Unframed: a flat list, day headers inset 14 with 14 above the first and 22 above the rest.
// The feed owns the row actions and the sheets they open.
#pragma once

#include "app/pages/history/history_feed_model.h"

#include <QWidget>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavik::app {

class AppModelInterface;
class HistoryRow;

// "今天" / "昨天" with the date label in the smaller muted text, or the date label alone.
class DayHeader : public QWidget {
    Q_OBJECT

public:
    explicit DayHeader(const DayHeaderText& text, QWidget* parent = nullptr);
    QString firstText() const;
    QString secondText() const;  // empty without one

private:
    QLabel* first_;
    QLabel* second_ = nullptr;
};

class HistoryFeed : public QWidget {
    Q_OBJECT

public:
    using Entry = platform::InputHistory::Entry;
    using Selection = HistoryFeedModel::Selection;
    static constexpr int dayGap = 22;
    static constexpr int firstHeaderInset = 14;
    static constexpr int dividerInset = 88;
    static constexpr std::size_t rowsPerRun = 16;  // a long day's rows are built this many at a time

    // `selection` present: select mode. `changed` is the owner's reload. The home page embeds it
    // unframed: no selection, `showsOriginal` false, `framed` false, its newest entries. The pasteboard defaults
    // to the system clipboard; `services` to the real history, gates and settings.
    HistoryFeed(AppModelInterface& model, AccountModelInterface& account, HistorySaveModelInterface& saves,
                std::vector<Entry> entries, std::optional<Selection> selection, bool showsOriginal, bool framed,
                std::function<void()> changed, QWidget* parent = nullptr,
                os::pasteboard::Pasteboard* pasteboard = nullptr, HistoryFeedModel::Services services = {});
    ~HistoryFeed() override;

    HistoryFeedModel& model() { return *model_; }
    bool framed() const { return framed_; }

    // New entries or a new selection binding keep the feed's own state (open sheets, gates).
    void setEntries(std::vector<Entry> entries);
    void setSelection(std::optional<Selection> selection);
    void setContent(std::vector<Entry> entries, std::optional<Selection> selection);
    // Shared: the feed keeps no copy of entries another owner holds.
    void setContent(std::shared_ptr<const std::vector<Entry>> entries, std::optional<Selection> selection);

    // Days shown, and which of them are built so far.
    int dayCount() const { return static_cast<int>(slots_.size()); }
    bool dayBuilt(int day) const;
    // Builds every day now (tests, captures).
    void buildAll();
    // The rows and dividers of a built day; empty when not built.
    std::vector<HistoryRow*> rowsOf(int day) const;
    int dividersOf(int day) const;
    DayHeader* headerOf(int day) const;
    QWidget* dayWidget(int day) const;

    // Hooks the sheets attach to; each gets the feed as parent. Left empty, the sheet states
    // still change and nothing is shown.
    struct Sheets {
        std::function<QWidget*(HistoryFeed&, const Entry&)> retidy;
        std::function<QWidget*(HistoryFeed&, const Entry&)> feedback;
        std::function<QWidget*(HistoryFeed&, const HistorySaveModelInterface::Report&)> saveReport;
    };
    static Sheets& sheets();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Slot;
    bool showsAlready(const std::vector<Entry>& entries, const std::optional<Selection>& selection) const;
    void rebuild();
    void buildDay(std::size_t index);
    void buildRun(std::size_t index, std::size_t run, std::size_t limit = SIZE_MAX);
    // How many rows of the day fill the view below its top (all of them when that is unknown).
    std::size_t rowsInView(const Slot& slot) const;
    void buildVisible();
    void watchScrollArea();
    void syncSheets();

    AppModelInterface& app_;
    std::unique_ptr<os::pasteboard::Pasteboard> ownPasteboard_;
    std::unique_ptr<HistoryFeedModel> model_;
    std::shared_ptr<const std::vector<Entry>> entries_;
    bool showsOriginal_;
    bool framed_;
    QVBoxLayout* layout_;
    std::vector<std::unique_ptr<Slot>> slots_;
    QScrollArea* scroll_ = nullptr;
    std::int64_t builtAt_ = 0;  // wall time of the last rebuild, for the day headers
    int unplacedTurns_ = 0;  // turns buildVisible waited in a row for the layout to place the days
    bool showing_ = false;  // building inside the show event
    bool painted_ = true;   // a frame was drawn since the feed was last shown
    QWidget* viewport_ = nullptr;  // compared only: it may be going when events arrive
    QWidget* retidySheet_ = nullptr;
    QWidget* feedbackSheet_ = nullptr;
    QWidget* saveSheet_ = nullptr;
    os::observe::Subscription updated_;
};

}  // namespace tavik::app
