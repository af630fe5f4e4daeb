#include "app/pages/vocabulary/vocabulary_page.h"

#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "platform/design/design_tokens.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

constexpr double kTrashSide = 14;
constexpr int kTrashBox = 24;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A button the delegate draws: it gives the trash a name and a press action for assistive tools
// and takes the pointer's click over it.
class UnpaintedButton : public QPushButton {
public:
    explicit UnpaintedButton(const QString& name, QWidget* parent) : QPushButton(parent) {
        setAccessibleName(name);
        setToolTip(name);
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

class TermListModel : public QAbstractListModel {
public:
    explicit TermListModel(TermList& list) : QAbstractListModel(&list), list_(list) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(list_.rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return list_.termText(index.row());
        return {};
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    TermList& list_;
};

class TermDelegate : public QStyledItemDelegate {
public:
    explicit TermDelegate(TermList& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {TermList::inset * 2, TermList::rowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool hovering = index.row() == list_.hovered_;
        p->save();
        if (hovering) p->fillRect(r, kit::color(Color::macHover, 0.55));
        if (index.row() > 0) p->fillRect(QRect(r.left() + TermList::inset, r.top(), r.width() - 2 * TermList::inset, 1),
                                         kit::color(Color::macLine));
        p->setFont(kit::font(14));
        p->setPen(kit::color(Color::macInk));
        const QRect textBox = r.adjusted(TermList::inset, 0, -TermList::inset - kTrashBox - 8, 0);
        p->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
        if (hovering) {
            const kit::IconSpec trash{platform::TavikIcon::trash, kTrashSide, 1.8};
            trash.paint(*p, list_.deleteRect(index.row()), kit::color(Color::macMuted), list_.devicePixelRatioF());
        }
        p->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
        if (list_.deleteRect(index.row()).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), "删除", view);
            return true;
        }
        QToolTip::hideText();
        return true;
    }

private:
    TermList& list_;
};

TermList::TermList(VocabularyModel& model, QWidget* parent) : QListView(parent), model_(model) {
    setObjectName("TermList");
    setModel(new TermListModel(*this));
    setItemDelegate(new TermDelegate(*this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, padding, 0, padding);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet("QListView { background: transparent; }");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName("我的词");
    delete_ = new UnpaintedButton(QStringLiteral("删除"), viewport());
    delete_->setObjectName("vocabulary-delete");
    delete_->hide();
    connect(delete_, &QPushButton::clicked, this, [this] { removeRow(hovered_); });
}

void TermList::reload() {
    rows_ = model_.shown();
    hovered_ = -1;
    delete_->hide();
    static_cast<TermListModel*>(model())->reset();
    setFixedHeight(sizeHint().height());
}

int TermList::rowCount() const { return int(rows_.size()); }

QString TermList::termText(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return q(model_.terms()[rows_[std::size_t(row)]].text);
}

QSize TermList::sizeHint() const { return {200, rowCount() * rowHeight + 2 * padding}; }

void TermList::setHoveredRow(int row) {
    if (row == hovered_) return;
    hovered_ = row;
    if (row >= 0) {
        delete_->setGeometry(deleteRect(row));
        delete_->show();
    } else {
        delete_->hide();
    }
    viewport()->update();
}

void TermList::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const std::string id = model_.terms()[rows_[std::size_t(row)]].id;
    model_.remove(id);  // reloads this list through the page
}

QRect TermList::deleteRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    return QRect(r.right() - inset - kTrashBox + 1, r.top() + (rowHeight - kTrashBox) / 2, kTrashBox, kTrashBox);
}

void TermList::mouseMoveEvent(QMouseEvent* event) {
    setHoveredRow(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void TermList::leaveEvent(QEvent* event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

bool TermList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) setHoveredRow(-1);
    if (event->type() == QEvent::Resize && hovered_ >= 0) delete_->setGeometry(deleteRect(hovered_));
    return QListView::viewportEvent(event);
}

void TermList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int row = indexAt(at).row();
    if (event->button() == Qt::LeftButton && row >= 0 && row == hovered_ && deleteRect(row).contains(at)) {
        removeRow(row);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

VocabularyPage::VocabularyPage(VocabularyModel::Store store, os::dispatch::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(std::move(store), clock) {
    setObjectName("VocabularyPage");
    search_ = new kit::SearchField("搜索", 190);
    search_->onTextChanged = [this](const QString& text) { model_.setQuery(text.toStdString()); };

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* top = new QVBoxLayout;
    top->setSpacing(8);
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    input_ = new kit::InputField("加一个词", [this](const QString&) { model_.add(); });
    input_->lineEdit()->setObjectName("vocabulary-draft");
    QObject::connect(input_->lineEdit(), &QLineEdit::textEdited,
                     [this](const QString& text) { model_.setDraft(text.toStdString()); });
    addButton_ = new kit::MacButton(kit::ButtonStyle::primary, "添加");
    QObject::connect(addButton_, &QPushButton::clicked, [this] { model_.add(); });
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(addButton_);
    top->addLayout(inputRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(2, 0, 2, 0);
    note_ = pageLabel({}, Color::macInk, kit::font(12));
    note_->setObjectName("vocabulary-note");
    count_ = pageLabel({}, Color::macMuted, kit::font(12));
    count_->setObjectName("vocabulary-count");
    statusRow->addWidget(note_);
    statusRow->addStretch(1);
    statusRow->addWidget(count_);
    top->addLayout(statusRow);
    column->addLayout(top);

    empty_ = new EmptyNote("还没有词。");
    noMatch_ = new EmptyNote("没有找到。");
    group_ = new GroupBackground;
    group_->setObjectName("vocabulary-list");
    auto* groupLayout = new QVBoxLayout(group_);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new TermList(model_, group_);
    groupLayout->addWidget(list_);
    column->addWidget(empty_);
    column->addWidget(noMatch_);
    column->addWidget(group_);
    column->addStretch(1);

    scaffold_ = new PageScaffold(title, QString(detail),
                                 kit::HelpTopic{"vocabulary", "我的词", "人名、产品名、术语加在这里，语音转写时会优先认成它们。"},
                                 search_, content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    changed_ = model_.changed().connect([this] { sync(); });
    model_.load();
}

VocabularyPage::~VocabularyPage() = default;

void VocabularyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) model_.load();
}

void VocabularyPage::sync() {
    search_->setVisible(model_.showsSearch());
    if (search_->text().toStdString() != model_.query()) search_->setText(q(model_.query()));
    if (input_->text().toStdString() != model_.draft()) input_->setText(q(model_.draft()));
    addButton_->setEnabled(model_.canAdd());
    note_->setText(q(model_.note().value_or("")));
    note_->setVisible(model_.note().has_value());
    count_->setText(q(model_.countText()));
    const auto state = model_.listState();
    empty_->setVisible(state == VocabularyModel::ListState::none);
    noMatch_->setVisible(state == VocabularyModel::ListState::noMatch);
    group_->setVisible(state == VocabularyModel::ListState::terms);
    list_->reload();
}

PageBuilder vocabularyPageBuilder() {
    return [](const PageContext&) -> QWidget* { return new VocabularyPage; };
}

}  // namespace tavik::app
