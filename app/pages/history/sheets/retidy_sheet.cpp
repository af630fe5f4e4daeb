/*
 * Shows a re-tidy attempt as the source text, an earlier version if there is one, and then the new
 * version, a failure line or a waiting row. The view stores no outcome: each change of the model's
 * two published values throws the content away and builds it again from the model. Closing or
 * destroying the view closes the model, which may live on until its answer arrives.
 */
#include "app/pages/history/sheets/retidy_sheet.h"

#include "app/kit/buttons.h"
#include "app/pages/history/sheets/sheet_parts.h"
#include "os/observe/signal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

namespace tavik::app {

namespace {
using Color = platform::DesignTokens::Color;
}

// Only declared in the header, so the destructor must stay in this file, where unique_ptr sees the
// full type.
struct RetidySheet::Subscriptions {
    std::vector<os::observe::Subscription> list;
};

RetidySheet::RetidySheet(std::shared_ptr<RetidySheetModel> model, QWidget* parent,
                         os::pasteboard::Pasteboard* pasteboard)
    : SheetFrame(QStringLiteral("重新整理"), parent),
      model_(std::move(model)),
      pasteboard_(pasteboard),
      subscriptions_(std::make_unique<Subscriptions>()) {
    auto* finish = new kit::MacButton(kit::ButtonStyle::primary, QStringLiteral("完成"), this);
    finish->setDefault(true);
    finish->setAutoDefault(true);
    QObject::connect(finish, &QPushButton::clicked, this, [this] { accept(); });
    buttons()->addWidget(finish);

    // The callbacks capture `this`, so the subscriptions are held by the view and end with it,
    // while the shared model may go on.
    subscriptions_->list.push_back(model_->result().subscribe([this](const auto&) { rebuild(); }));
    subscriptions_->list.push_back(model_->problem().subscribe([this](const auto&) { rebuild(); }));
    rebuild();
}

// A sheet can be destroyed with its parent without passing through done(). After a normal close
// this only sets the same flag again.
RetidySheet::~RetidySheet() { model_->close(); }

void RetidySheet::done(int result) {
    // Closing stands for cancelling the attempt: a late answer is shown nowhere and never recorded.
    model_->close();
    // Comes after the model is closed, because the base runs the `closed` callback, which then
    // already finds the attempt cancelled.
    SheetFrame::done(result);
}

void RetidySheet::rebuild() {
    clearContent();
    content()->addWidget(new CopyBlockView({"原话", model_->source()}, pasteboard_));
    if (model_->previous()) {
        content()->addWidget(sheets::divider());
        content()->addWidget(new CopyBlockView({"之前的整理", *model_->previous()}, pasteboard_));
    }
    content()->addWidget(sheets::divider());
    // A result wins over a problem, and neither means waiting. RetidySheetModel::state() tests in
    // the same order, so change both together.
    if (const auto& result = *model_->result()) {
        content()->addWidget(new CopyBlockView({"新的一版", *result}, pasteboard_));
    } else if (const auto& problem = *model_->problem()) {
        content()->addWidget(sheets::line(QString::fromStdString(*problem), 13, Color::macMuted));
    } else {
        // Has no parent yet; the content layout moves it into the column, and the next
        // clearContent() drops it.
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(sheets::spinner(row), 0, Qt::AlignVCenter);
        layout->addWidget(sheets::line(QStringLiteral("正在整理"), 13, Color::macMuted, row), 1, Qt::AlignVCenter);
        content()->addWidget(row);
    }
    // Must come last, as it measures what was added above.
    fitContent();
}

}  // namespace tavik::app
