// The history feed view: day slots with an estimated height until they come near the scroll
// view, then built with all their rows.
#include "app/pages/history/history_feed.h"

#include "app/kit/appearance.h"
#include "app/kit/hover_highlight.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_row.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/history/sheets/history_sheets.h"
#include "app/pages/history/sheets/sheet_frame.h"
#include "app/shell/main_window_controlling.h"
#include "app/shell/app_model_interface.h"
#include "os/pasteboard/qt_pasteboard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

DayHeader::DayHeader(const DayHeaderText& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(8);
    first_ = new kit::KitLabel(QString::fromStdString(text.first), Color::macInk);
    first_->setFont(kit::font(13, QFont::DemiBold));
    row->addWidget(first_, 0, Qt::AlignBaseline);
    if (text.second) {
        second_ = new kit::KitLabel(QString::fromStdString(*text.second), Color::macMuted);
        second_->setFont(kit::font(12));
        row->addWidget(second_, 0, Qt::AlignBaseline);
    }
    row->addStretch(1);
}

QString DayHeader::firstText() const { return first_->text(); }
QString DayHeader::secondText() const { return second_ ? second_->text() : QString(); }

struct HistoryFeed::Slot {
    std::int64_t day = 0;                 // the start of the day
    std::vector<std::uint32_t> entries;   // positions in the feed's entries
    QWidget* holder = nullptr;    // in the feed's column for the feed's life
    QWidget* content = nullptr;   // once built
    DayHeader* header = nullptr;
    // A long day's rows in runs, each built when it comes near; the first with the day.
    struct Run {
        QWidget* holder = nullptr;
        std::size_t first = 0, count = 0;
        std::vector<HistoryRow*> rows;
        int dividers = 0;
        QSpacerItem* rest = nullptr;  // the room of the rows not built yet, once some are
    };
    std::vector<Run> runs;
};

HistoryFeed::Sheets& HistoryFeed::sheets() {
    // The history sheets over the main window; a test may replace them.
    static Sheets hooks = [] {
        auto services = [](HistoryFeed& feed) {
            AppModelInterface& app = feed.app_;
            return HistorySheetServices{feed.model().account(), feed.model().saves(),
                                        [&app](MainPage page) { app.mainWindow().show(page); },
                                        // what the app model does when the tidy-consent notice arrives
                                        [&app] { app.askTidyConsent(); },
                                        &feed.model().pasteboard()};
        };
        Sheets s;
        s.retidy = [services](HistoryFeed& feed, const Entry& entry) -> QWidget* {
            auto* model = &feed.model();
            return openRetidySheet(feed.window(), services(feed), entry,
                                   [model, alive = model->token()] { if (!alive.expired()) model->refreshGates(); });
        };
        s.feedback = [services](HistoryFeed& feed, const Entry& entry) -> QWidget* {
            auto* model = &feed.model();
            return openFeedbackSheet(feed.window(), services(feed), entry,
                                     [model, alive = model->token()] { if (!alive.expired()) model->refreshGates(); });
        };
        s.saveReport = [services](HistoryFeed& feed, const HistorySaveModelInterface::Report& report) -> QWidget* {
            return openHistorySaveSheet(feed.window(), services(feed), report);
        };
        return s;
    }();
    return hooks;
}

HistoryFeed::HistoryFeed(AppModelInterface& model, AccountModelInterface& account, HistorySaveModelInterface& saves,
                         std::vector<Entry> entries, std::optional<Selection> selection, bool showsOriginal,
                         bool framed, std::function<void()> changed, QWidget* parent,
                         os::pasteboard::Pasteboard* pasteboard, HistoryFeedModel::Services services)
    : QWidget(parent),
      app_(model),
      entries_(std::make_shared<const std::vector<Entry>>(std::move(entries))),
      showsOriginal_(showsOriginal),
      framed_(framed) {
    if (!pasteboard) {
        ownPasteboard_ = std::make_unique<os::pasteboard::QtPasteboard>();
        pasteboard = ownPasteboard_.get();
    }
    model_ = std::make_unique<HistoryFeedModel>(account, saves, *pasteboard, std::move(changed), std::move(services));
    model_->setSelection(std::move(selection));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(framed_ ? dayGap : 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    updated_ = model_->updated.connect([this] { syncSheets(); });
    rebuild();
}

HistoryFeed::~HistoryFeed() = default;

void HistoryFeed::setEntries(std::vector<Entry> entries) {
    if (showsAlready(entries, std::nullopt)) return;
    entries_ = std::make_shared<const std::vector<Entry>>(std::move(entries));
    rebuild();
}

void HistoryFeed::setSelection(std::optional<Selection> selection) {
    model_->setSelection(std::move(selection));
    rebuild();
}

void HistoryFeed::setContent(std::vector<Entry> entries, std::optional<Selection> selection) {
    setContent(std::make_shared<const std::vector<Entry>>(std::move(entries)), std::move(selection));
}

void HistoryFeed::setContent(std::shared_ptr<const std::vector<Entry>> entries, std::optional<Selection> selection) {
    if (showsAlready(*entries, selection)) return;
    entries_ = std::move(entries);
    model_->setSelection(std::move(selection));
    rebuild();
}

// Rows are rebuilt only for a change: the owners pass their entries again on every change of
// theirs (a save's progress, a count), and a day's rows are many widgets.
bool HistoryFeed::showsAlready(const std::vector<Entry>& entries, const std::optional<Selection>& selection) const {
    if (selection || model_->selecting()) return false;  // picks are read as rows are built
    if (entries.size() != entries_->size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Rows delete by the file an entry came from, which equality leaves out.
        if (!(entries[i] == (*entries_)[i]) || entries[i].loadedFrom != (*entries_)[i].loadedFrom) return false;
    }
    // "今天" and "昨天" move on at midnight.
    const std::int64_t now = model_->now();
    for (const auto& slot : slots_) {
        if (!(dayHeaderText(slot->day, now) == dayHeaderText(slot->day, builtAt_))) return false;
    }
    return true;
}

void HistoryFeed::rebuild() {
    builtAt_ = model_->now();
    for (auto& slot : slots_) {
        slot->holder->hide();
        slot->holder->deleteLater();  // a row of it may be the sender of this change
    }
    slots_.clear();
    int index = 0;
    for (auto& day : model_->dayIndexes(*entries_)) {
        auto slot = std::make_unique<Slot>();
        slot->holder = new QWidget(this);
        auto* holderLayout = new QVBoxLayout(slot->holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        // Roughly a header and one-line rows, so the scroll range is near right before building.
        slot->holder->setMinimumHeight(24 + 64 * static_cast<int>(day.entries.size()));
        slot->day = day.id;
        slot->entries = std::move(day.entries);
        layout_->addWidget(slot->holder);
        slots_.push_back(std::move(slot));
        ++index;
    }
    QTimer::singleShot(0, this, [this] { buildVisible(); });
    buildVisible();
}

bool HistoryFeed::dayBuilt(int day) const { return slots_.at(day)->content != nullptr; }

void HistoryFeed::buildAll() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        buildDay(i);
        for (std::size_t r = 0; r < slots_[i]->runs.size(); ++r) buildRun(i, r);
    }
}

std::vector<HistoryRow*> HistoryFeed::rowsOf(int day) const {
    std::vector<HistoryRow*> rows;
    for (const auto& run : slots_.at(day)->runs) rows.insert(rows.end(), run.rows.begin(), run.rows.end());
    return rows;
}

int HistoryFeed::dividersOf(int day) const {
    int dividers = 0;
    for (const auto& run : slots_.at(day)->runs) dividers += run.dividers;
    return dividers;
}
DayHeader* HistoryFeed::headerOf(int day) const { return slots_.at(day)->header; }
QWidget* HistoryFeed::dayWidget(int day) const { return slots_.at(day)->holder; }

void HistoryFeed::buildDay(std::size_t index) {
    Slot& slot = *slots_[index];
    if (slot.content) return;
    slot.content = new QWidget;
    auto* day = new QVBoxLayout(slot.content);
    day->setContentsMargins(0, 0, 0, 0);
    day->setSpacing(framed_ ? 8 : 0);
    slot.header = new DayHeader(dayHeaderText(slot.day, model_->now()));
    if (framed_) {
        day->addWidget(slot.header);
    } else {
        auto* padded = new QWidget;
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(firstHeaderInset, index == 0 ? firstHeaderInset : dayGap, firstHeaderInset, 4);
        pad->addWidget(slot.header);
        day->addWidget(padded);
    }
    QWidget* group = framed_ ? static_cast<QWidget*>(new GroupBackground) : new QWidget;
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(0, framed_ ? 4 : 0, 0, framed_ ? 4 : 0);
    rows->setSpacing(0);
    for (std::size_t first = 0; first < slot.entries.size(); first += rowsPerRun) {
        Slot::Run run;
        run.first = first;
        run.count = std::min(rowsPerRun, slot.entries.size() - first);
        run.holder = new QWidget;
        auto* runLayout = new QVBoxLayout(run.holder);
        runLayout->setContentsMargins(0, 0, 0, 0);
        runLayout->setSpacing(0);
        run.holder->setMinimumHeight(64 * static_cast<int>(run.count));  // one-line rows, as for days
        rows->addWidget(run.holder);
        slot.runs.push_back(std::move(run));
    }
    day->addWidget(group);
    slot.holder->setMinimumHeight(0);
    slot.holder->layout()->addWidget(slot.content);
    // Shown and before its first frame, the rows in view: the rest of the run follows once the
    // frame is drawn.
    buildRun(index, 0, !painted_ && isVisible() ? rowsInView(slot) : slot.runs.front().count);
    // On showing, a shown holder would show it a turn later, after a frame without it.
    if (showing_ && slot.holder->isVisible()) {
        slot.holder->layout()->activate();
        slot.content->show();
    }
}

std::size_t HistoryFeed::rowsInView(const Slot& slot) const {
    const std::size_t all = slot.entries.size();
    if (!scroll_ || model_->selecting()) return all;  // rows in select mode are lower
    QWidget* viewport = scroll_->viewport();
    // A view not laid out yet says nothing of how many rows it shows.
    if (!viewport->testAttribute(Qt::WA_Resized)) return all;
    const int top = std::max(0, slot.holder->mapTo(viewport, QPoint(0, 0)).y());
    const int room = viewport->height() - top;
    // No row is lower than its least height: these many fill the room below the day's top.
    return std::clamp<std::size_t>(std::size_t(std::max(0, room) / HistoryRow::leastHeight + 1), 1, all);
}

void HistoryFeed::buildRun(std::size_t index, std::size_t which, std::size_t limit) {
    Slot& slot = *slots_[index];
    Slot::Run& run = slot.runs[which];
    if (run.rows.size() == run.count) return;
    auto* rows = static_cast<QVBoxLayout*>(run.holder->layout());
    // Rows added to a shown holder would each be shown a turn later, and each showing lays out
    // the whole page again: added to a hidden one, they show with it, in one pass.
    const bool shown = run.holder->isVisible();
    if (shown) run.holder->hide();
    if (run.rest) {
        rows->removeItem(run.rest);
        delete run.rest;
        run.rest = nullptr;
    }
    const bool selecting = model_->selecting();
    const std::size_t from = run.first + run.rows.size();
    const std::size_t to = from + std::min(run.count - run.rows.size(), limit);
    for (std::size_t i = from; i < to; ++i) {
        const Entry& entry = (*entries_)[slot.entries[i]];
        if (i > 0) {
            rows->addWidget(new RowDivider(dividerInset));
            ++run.dividers;
        }
        HistoryRow* row;
        if (selecting) {
            const bool picked = model_->picked(entry);
            row = new HistoryRow(entry, false, picked, nullptr, model_->pasteboard());
            row->activated = [this, entry, picked] {
                model_->toggle(entry, picked);
                QTimer::singleShot(0, this, [this] { rebuild(); });
            };
        } else {
            row = new HistoryRow(entry, showsOriginal_, std::nullopt, model_.get(), model_->pasteboard());
        }
        rows->addWidget(row);
        run.rows.push_back(row);
    }
    if (const std::size_t left = run.count - run.rows.size()) {
        // One-line rows, as for days.
        run.rest = new QSpacerItem(0, 64 * int(left), QSizePolicy::Minimum, QSizePolicy::Fixed);
        rows->addItem(run.rest);
    }
    run.holder->setMinimumHeight(0);
    if (shown) run.holder->show();
}

void HistoryFeed::watchScrollArea() {
    if (scroll_) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            scroll_ = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
                buildVisible();
                // The row under a resting pointer is now another one: it gets the hover.
                kit::followPointerAfterScroll(viewport_);
            });
            viewport_ = area->viewport();
            viewport_->installEventFilter(this);
            return;
        }
    }
}

void HistoryFeed::buildVisible() {
    watchScrollArea();
    if (!scroll_) {
        if (isVisible()) buildAll();
        return;
    }
    // New days all sit at the top until the layout places them, and squeezed together until the
    // scroll area gives the feed its full height: measured then, every day would look near.
    bool placed = true;
    for (std::size_t i = 1; placed && i < slots_.size(); ++i)
        placed = slots_[i]->holder->y() > slots_[i - 1]->holder->geometry().bottom();
    // A few turns at most: a feed held smaller than its days (no resizable scroll area) never
    // gets them apart, and is measured as it is.
    if (!placed && unplacedTurns_ < 8) {
        ++unplacedTurns_;
        if (isVisible()) QTimer::singleShot(0, this, [this] { buildVisible(); });
        return;
    }
    QWidget* viewport = scroll_->viewport();
    // One screen ahead, so a scroll rarely meets an empty slot; until the first frame after
    // showing has been drawn, only what is in view, so that frame does not wait for the rest.
    const int ahead = painted_ ? viewport->height() : 0;
    const QRect near = viewport->rect().adjusted(0, -ahead, 0, ahead);
    auto isNear = [&](QWidget* w, std::optional<QRect> part = std::nullopt) {
        const QRect r = part ? *part : w->rect();
        return QRect(w->mapTo(viewport, r.topLeft()), r.size()).intersects(near);
    };
    bool waiting = false;
    bool built = false;  // what was built moves what follows: look again once it is laid out
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = *slots_[i];
        if (!slot.content) {
            if (isNear(slot.holder)) {
                buildDay(i);
                built = true;
                waiting = waiting || slot.runs.size() > 1;
            }
            continue;
        }
        if (!isNear(slot.holder)) continue;
        // The run begun with the rows in view goes on once the room below them comes near.
        if (Slot::Run& head = slot.runs.front(); head.rest) {
            const QRect room = head.rest->geometry();
            if (room.isValid() && isNear(head.holder, room)) {
                buildRun(i, 0);
                built = true;
            }
        }
        if (slot.runs.size() < 2) continue;
        // The runs of a day just built are placed on a later turn, like the days.
        bool apart = true;
        for (std::size_t r = 1; apart && r < slot.runs.size(); ++r)
            apart = slot.runs[r].holder->y() > slot.runs[r - 1].holder->y();
        if (!apart) {
            waiting = true;
            continue;
        }
        for (std::size_t r = 1; r < slot.runs.size(); ++r) {
            if (slot.runs[r].rows.size() == slot.runs[r].count || !isNear(slot.runs[r].holder)) continue;
            buildRun(i, r);
            built = true;
        }
    }
    if (!waiting) {
        unplacedTurns_ = 0;
        if (built) QTimer::singleShot(0, this, [this] { buildVisible(); });
    } else if (unplacedTurns_ < 8) {
        ++unplacedTurns_;
        QTimer::singleShot(0, this, [this] { buildVisible(); });
    }
}

bool HistoryFeed::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        QTimer::singleShot(0, this, [this] { buildVisible(); });
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryFeed::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // What was built got its size: more may be near now. A hidden feed (a page laid out ahead of
    // its showing) learns it only this way.
    QTimer::singleShot(0, this, [this] { buildVisible(); });
}

void HistoryFeed::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing laid the page out: the rows in view are built now, so the first frame has them.
    painted_ = false;
    showing_ = true;
    buildVisible();
    showing_ = false;
    QTimer::singleShot(0, this, [this] { buildVisible(); });
}

void HistoryFeed::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (painted_) return;
    // The first frame is drawn: the screen ahead is built on the next turn.
    painted_ = true;
    QTimer::singleShot(0, this, [this] { buildVisible(); });
}

void HistoryFeed::syncSheets() {
    auto& hooks = sheets();
    auto open = [this](QWidget*& sheet, QWidget* made, std::function<void()> closed) {
        sheet = made;
        if (!sheet) return;
        connect(sheet, &QObject::destroyed, this, [this, &sheet, closed] {
            sheet = nullptr;
            closed();
        });
        sheet->show();
    };
    auto close = [](QWidget*& sheet) {
        if (!sheet) return;
        QWidget* s = std::exchange(sheet, nullptr);
        s->disconnect();
        s->close();
        s->deleteLater();
    };
    if (model_->retidying() && !retidySheet_ && hooks.retidy) {
        open(retidySheet_, hooks.retidy(*this, *model_->retidying()), [this] { model_->closeRetidy(); });
    } else if (!model_->retidying()) {
        close(retidySheet_);
    }
    if (model_->reporting() && !feedbackSheet_ && hooks.feedback) {
        open(feedbackSheet_, hooks.feedback(*this, *model_->reporting()), [this] { model_->closeReport(); });
    } else if (!model_->reporting()) {
        close(feedbackSheet_);
    }
    const auto& report = model_->saves().report().get();
    if (report && !saveSheet_ && hooks.saveReport) {
        open(saveSheet_, hooks.saveReport(*this, *report), [this] { model_->closeSaveReport(); });
    } else if (!report) {
        close(saveSheet_);
    }
}

}  // namespace tavik::app
