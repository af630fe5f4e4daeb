/*
 * Draws a word list as a Qt page and wires it to one VocabularyModel. Input goes into the model as
 * drafts, queries, adds and deletes; its change signal comes back to sync(), which updates the
 * widgets and ends with the list's reload(). The list holds no terms, only rows_, the model's
 * indices of the terms to show. They fit only the terms they were worked out from, so a change to
 * the terms must be followed by a reload. Mouse, keyboard and assistive tools all delete through
 * removeRow().
 */
#include "app/pages/vocabulary/vocabulary_page.h"

#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "platform/design/design_tokens.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

// One row as assistive tools see it: named by its term, with the action "删除". It stands for
// the row at its index, whatever the pointer does; an index past the end is no longer valid.
class TermRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TermRowAccessible(TermList* list, int row) : list_(list), row_(row) {}

    // The list pointer turns null when the list is destroyed, and the row can fall past the end
    // after a delete or a search. The object isn't replaced then: it becomes valid again once the
    // list is long enough.
    bool isValid() const override { return list_ && row_ < list_->rowCount(); }
    // A row is painted, not a widget, so it has no object of its own; tools reach it through the
    // list.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? list_->termText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = list_->visualRect(list_->model()->index(row_, 0));
        // visualRect() is in viewport coordinates, while assistive tools expect the screen's.
        return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        s.focused = list_->hasFocus() && list_->currentIndex().row() == row_;
        return s;
    }
    // Qt finds the action interface only through this call. The cast matters because the class has
    // two bases, and a void pointer to the wrong one would be unusable.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {QString::fromUtf8(TermList::deleteAction)}; }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name != QString::fromUtf8(TermList::deleteAction)) return {};
        return {QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)};
    }
    void doAction(const QString& name) override {
        // The list has reloaded by the time this returns, so the object then stands for the term
        // that moved up into its row, if there is one.
        if (name == QString::fromUtf8(TermList::deleteAction) && isValid()) list_->removeRow(row_);
    }

    int row() const { return row_; }

private:
    QPointer<TermList> list_;
    int row_;
};

namespace {

constexpr double kTrashSide = 14;
// The box, not the smaller icon, is what clicks and the tooltip are tested against.
constexpr int kTrashBox = 24;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The list: its children are the rows, not the viewport.
class TermListAccessible final : public QAccessibleWidget {
public:
    explicit TermListAccessible(TermList* list) : QAccessibleWidget(list, QAccessible::List) {}
    TermList* list() const { return static_cast<TermList*>(widget()); }
    int childCount() const override { return list()->rowCount(); }
    QAccessibleInterface* child(int index) const override { return list()->accessibleRow(index); }
    // An interface of another kind, a row of another list or a row past the end gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* row = dynamic_cast<const TermRowAccessible*>(child);
        return row && row->parent() == this && row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        // Between or below the rows indexAt() is invalid and its row is -1, for which child()
        // returns null.
        return child(list()->indexAt(at).row());
    }
    QAccessibleInterface* focusChild() const override {
        return list()->hasFocus() ? child(list()->currentIndex().row()) : nullptr;
    }
};

// Qt asks with the full class name from the meta-object, so this string has to follow a rename of
// the class or its namespace. Null passes the question on to the other factories.
QAccessibleInterface* termListAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("tavik::app::TermList") && object && object->isWidgetType())
        return new TermListAccessible(static_cast<TermList*>(object));
    return nullptr;
}

}  // namespace

// Holds no rows itself and reads the list's rows_ on each call, so it can't differ from what the
// list uses for hit tests and deletes.
class TermListModel : public QAbstractListModel {
public:
    explicit TermListModel(TermList& list) : QAbstractListModel(&list), list_(list) {}
    int rowCount(const QModelIndex& parent) const override {
        // A flat list: only the invalid root index has children.
        return parent.isValid() ? 0 : int(list_.rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return list_.termText(index.row());
        return {};
    }
    // Called once rows_ has been replaced. The reset makes the view forget its indexes, the
    // current one included, which is why reload() sets that again.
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
        // The height is what counts; in a top-to-bottom list the view stretches each row to the
        // full width of the viewport.
        return {TermList::inset * 2, TermList::rowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool hovering = list_.highlighted(index.row());
        p->save();
        if (hovering) p->fillRect(r, kit::color(Color::macHover, 0.55));
        // The line is drawn at the top of each row but the first, so none shows above the first
        // row or below the last.
        if (index.row() > 0) p->fillRect(QRect(r.left() + TermList::inset, r.top(), r.width() - 2 * TermList::inset, 1),
                                         kit::color(Color::macLine));
        p->setFont(kit::font(14));
        p->setPen(kit::color(Color::macInk));
        // Room for the trash box and a gap of 8 is kept on the right even when the icon is hidden,
        // so a long term is cut at the same place with and without the hover.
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
        // Both the event position and the box are in viewport coordinates. True is returned on
        // either path, so the default tooltip handling never runs.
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
    // A static local runs its initialiser once, however many lists are made, so the factory isn't
    // installed twice.
    static const bool factory = (QAccessible::installFactory(&termListAccessible), true);
    (void)factory;
    setObjectName("TermList");
    // The model and the delegate take the list as their parent and are deleted with it.
    setModel(new TermListModel(*this));
    setItemDelegate(new TermDelegate(*this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Reached by Tab (a click leaves the focus where it was): the arrows move the current row,
    // Delete removes it.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    // The list is always as tall as its rows, so it never scrolls by itself; the page around it
    // does.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, padding, 0, padding);
    // Without tracking, moves arrive only while a button is held and no row would light up under
    // the pointer.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet("QListView { background: transparent; }");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName("我的词");
}

TermList::~TermList() {
    // The row interfaces have no QObject whose end would release them, so the list gives them back
    // by id. A zero id marks a row that was never asked for.
    for (QAccessible::Id id : accessibleRows_) {
        if (id) QAccessible::deleteAccessibleInterface(id);
    }
}

void TermList::reload() {
    // The current row stays where it was (the next one moves up into it after a delete).
    const int current = currentIndex().row();
    rows_ = model_.shown();
    // The pointer may now be over another term, so the hover waits for the next move.
    hovered_ = -1;
    static_cast<TermListModel*>(model())->reset();
    setFixedHeight(sizeHint().height());
    // Clamped to the last row. Of three rows with row 1 current, a delete leaves two and the
    // current row min(1, 1) = 1; the next leaves one and min(1, 0) = 0. An empty list gets no
    // current row.
    if (current >= 0 && rowCount() > 0) setCurrentIndex(model()->index(std::min(current, rowCount() - 1), 0));
    // The interfaces are kept by position, so tools have to be told that the rows behind them
    // changed.
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

bool TermList::highlighted(int row) const {
    // The keyboard's row counts only while the list has the focus, so a hovered row and a current
    // row can be lit together.
    return row >= 0 && (row == hovered_ || (hasFocus() && row == currentIndex().row()));
}

// Made on first request and kept by row number, so repeated calls return the same object, also
// across reloads. Qt owns a registered interface; the list keeps just the id.
QAccessibleInterface* TermList::accessibleRow(int row) {
    if (row < 0 || row >= rowCount()) return nullptr;
    if (accessibleRows_.size() <= std::size_t(row)) accessibleRows_.resize(std::size_t(row) + 1, 0);
    // Taken after the resize, which may move the storage and leave an earlier reference dangling.
    QAccessible::Id& id = accessibleRows_[std::size_t(row)];
    // An id can outlive its interface if Qt has dropped it; the row is then registered afresh.
    if (!id || !QAccessible::accessibleInterface(id)) id = QAccessible::registerAccessibleInterface(new TermRowAccessible(this, row));
    return QAccessible::accessibleInterface(id);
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
    viewport()->update();
}

void TermList::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    // Copied, because remove() replaces the terms and a reference into them would not survive it.
    const std::string id = model_.terms()[rows_[std::size_t(row)]].id;
    model_.remove(id);  // reloads this list through the page
}

QRect TermList::deleteRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: the box then ends
    // exactly `inset` pixels before the row's right edge. Half of the height left over goes above
    // it, which centres it in the row.
    return QRect(r.right() - inset - kTrashBox + 1, r.top() + (rowHeight - kTrashBox) / 2, kTrashBox, kTrashBox);
}

void TermList::mouseMoveEvent(QMouseEvent* event) {
    // Off the rows the index is invalid and its row is -1, which clears the hover.
    setHoveredRow(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void TermList::leaveEvent(QEvent* event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

bool TermList::viewportEvent(QEvent* event) {
    // Mouse events belong to the viewport, so its own Leave is watched here besides the list's.
    if (event->type() == QEvent::Leave) setHoveredRow(-1);
    return QListView::viewportEvent(event);
}

void TermList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
        // With no current row this passes -1, which removeRow() ignores.
        removeRow(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void TermList::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && rowCount() > 0) setCurrentIndex(model()->index(0, 0));
    QListView::focusInEvent(event);
    // The highlight depends on the focus, so gaining it has to repaint the rows even if the
    // current row stays the same.
    viewport()->update();
}

void TermList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TermList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update();
    // reload() sets a current row as well; without the focus check a delete by mouse could scroll
    // the page to a row nobody is steering.
    if (!current.isValid() || !hasFocus()) return;
    // The list is as tall as its rows: the page's scroll area brings the row into view.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            if (area->widget()) {
                const QPoint centre = viewport()->mapTo(area->widget(), visualRect(current).center());
                // The point is the row's centre, and a margin of one row height above and below it
                // brings the whole row into view. Only the nearest scroll area is moved.
                area->ensureVisible(centre.x(), centre.y(), 0, rowHeight);
            }
            break;
        }
    }
}

void TermList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int row = indexAt(at).row();
    // The row must be the hovered one, so a click can hit only a trash icon that is drawn for the
    // pointer; a row lit by the keyboard alone doesn't react.
    if (event->button() == Qt::LeftButton && row >= 0 && row == hovered_ && deleteRect(row).contains(at)) {
        removeRow(row);
        // The rows have changed under the event, so the base class doesn't get to see it.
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
    // textEdited reports only what the user types, so the text sync() puts into the field doesn't
    // come back as a new draft.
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

    // Connected after all the widgets exist, because sync() touches them, and before the load,
    // whose signal fills the page for the first time.
    changed_ = model_.changed().connect([this] { sync(); });
    model_.load();
}

VocabularyPage::~VocabularyPage() = default;

void VocabularyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window; only
    // a show made by the application reads the store again.
    if (!event->spontaneous()) model_.load();
}

void VocabularyPage::sync() {
    search_->setVisible(model_.showsSearch());
    // Fields are written only when they differ, since setting the same text would move the cursor
    // while the user types.
    if (search_->text().toStdString() != model_.query()) search_->setText(q(model_.query()));
    if (input_->text().toStdString() != model_.draft()) input_->setText(q(model_.draft()));
    addButton_->setEnabled(model_.canAdd());
    note_->setText(q(model_.note().value_or("")));
    note_->setVisible(model_.note().has_value());
    count_->setText(q(model_.countText()));
    const auto state = model_.listState();
    // The three states exclude each other, so exactly one of the empty note, the no-match note and
    // the list is shown.
    empty_->setVisible(state == VocabularyModel::ListState::none);
    noMatch_->setVisible(state == VocabularyModel::ListState::noMatch);
    group_->setVisible(state == VocabularyModel::ListState::terms);
    list_->reload();
}

PageBuilder vocabularyPageBuilder() {
    // The context isn't used; the page is built with its default arguments.
    return [](const PageContext&) -> QWidget* { return new VocabularyPage; };
}

}  // namespace tavik::app
