// The "我的词" page: the input row with its verdict and count, the search field above eight terms,
// and the terms in one list view painted by a delegate (a thousand rows cost one widget), the
// delete button showing on the row under the pointer.
#pragma once

#include "app/pages/vocabulary/vocabulary_model.h"
#include "app/window/page_table.h"
#include "os/observe/subscription.h"

#include <QAccessible>
#include <QListView>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tavik::app {

class EmptyNote;
class PageScaffold;
namespace kit {
class InputField;
class MacButton;
class SearchField;
}  // namespace kit

// The list of terms: 40-pixel rows, dividers inset 16, hover background and the trash button
// (18 wide at 16 from the right) on the hovered row only; with the keyboard focus, on the current
// row as well. For assistive tools each row is one element named by its term with the action
// "删除"; from the keyboard, Delete (or Backspace) removes the current row.
class TermList : public QListView {
    Q_OBJECT

public:
    static constexpr int rowHeight = 40;
    static constexpr int inset = 16;
    static constexpr int padding = 4;
    static constexpr const char* deleteAction = "删除";

    explicit TermList(VocabularyModel& model, QWidget* parent = nullptr);
    ~TermList() override;
    void reload();
    int rowCount() const;
    // The hovered row, -1 for none; follows the pointer (tests and previews set it).
    int hoveredRow() const { return hovered_; }
    void setHoveredRow(int row);
    // Where the delete button of `row` sits, in viewport coordinates.
    QRect deleteRect(int row) const;
    QString termText(int row) const;
    // The row painted with its background and trash: the hovered one, and the current one while
    // the list has the focus.
    bool highlighted(int row) const;
    // The accessible element of `row` (the list's interface hands these out as its children).
    QAccessibleInterface* accessibleRow(int row);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    VocabularyModel& model_;
    void removeRow(int row);
    std::vector<std::size_t> rows_;
    int hovered_ = -1;
    std::vector<QAccessible::Id> accessibleRows_;  // by row, made on demand
    friend class TermDelegate;
    friend class TermListModel;
    friend class TermRowAccessible;
};

class VocabularyPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "我的词";
    static constexpr const char* detail = "只存在这台电脑上。";

    explicit VocabularyPage(VocabularyModel::Store store = VocabularyModel::personalTerms(),
                            os::dispatch::Clock& clock = os::dispatch::system_clock(), QWidget* parent = nullptr);
    ~VocabularyPage() override;

    VocabularyModel& model() { return model_; }
    PageScaffold* scaffold() const { return scaffold_; }
    kit::SearchField* searchField() const { return search_; }
    kit::InputField* input() const { return input_; }
    kit::MacButton* addButton() const { return addButton_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* countLabel() const { return count_; }
    EmptyNote* emptyNote() const { return empty_; }
    EmptyNote* noMatchNote() const { return noMatch_; }
    TermList* list() const { return list_; }
    QWidget* listGroup() const { return group_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    VocabularyModel model_;
    os::observe::Subscription changed_;
    PageScaffold* scaffold_;
    kit::SearchField* search_;
    kit::InputField* input_;
    kit::MacButton* addButton_;
    QLabel* note_;
    QLabel* count_;
    EmptyNote* empty_;
    EmptyNote* noMatch_;
    QWidget* group_;
    TermList* list_;
};

PageBuilder vocabularyPageBuilder();

}  // namespace tavik::app
