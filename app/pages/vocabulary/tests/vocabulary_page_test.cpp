// The vocabulary page offscreen over the real store: the disabled add button and inert Return for
// blanks, the search field from the ninth term, the hover-only delete, the notes, and PNGs.
#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/vocabulary/vocabulary_page.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include "testing/qt/input.h"

#include <cstdlib>

namespace tavik::app {
namespace {

namespace qt = testing::qt;

// Setting TAVIK_PNG_DIR sends the images elsewhere; otherwise they go to a fixed folder under the
// system's temporary directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-vocabulary-png";
}

class VocabularyPageTest : public testing::TempContainerTest {
protected:
    // The page reads the store while it is built and again when shown, so seed() has to come
    // first. Running the event loop once lets the layout settle before a test asks for visibility
    // or geometry.
    std::unique_ptr<VocabularyPage> makePage(QSize size = {854, 676}) {
        auto page = std::make_unique<VocabularyPage>(VocabularyModel::personalTerms(), clock);
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    void seed(std::size_t n) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < n; ++i) texts.push_back("词条 " + std::to_string(i + 1));
        ASSERT_TRUE(platform::PersonalTerms::addTexts(texts, 1'000).ok());
    }
    // The page's model keeps a reference to this clock. The pages are locals of the test bodies,
    // so they are gone before the fixture drops it.
    os::dispatch::ManualExecutor clock;
};

TEST_F(VocabularyPageTest, BlanksDisableAddAndReturnDoesNothing) {
    auto page = makePage();
    EXPECT_TRUE(page->emptyNote()->isVisible());
    EXPECT_EQ(page->emptyNote()->textLabel()->text(), "还没有词。");
    EXPECT_FALSE(page->addButton()->isEnabled());
    // Typed, not set: the page takes a draft only from edits made by the user. The two spaces do
    // reach the model, but canAdd() trims them away.
    qt::type(page->input()->lineEdit(), "  ");
    EXPECT_FALSE(page->addButton()->isEnabled());
    // Return calls add() even while the button is disabled; the model's own check for blanks is
    // what stops it, so no note appears.
    qt::key(page->input()->lineEdit(), Qt::Key_Return, "\r");
    EXPECT_FALSE(page->noteLabel()->isVisible());
    EXPECT_TRUE(page->model().terms().empty());

    qt::type(page->input()->lineEdit(), "Tavik");
    EXPECT_TRUE(page->addButton()->isEnabled());
    qt::key(page->input()->lineEdit(), Qt::Key_Return, "\r");
    // The model clears its draft after a successful add and the page copies that back into the
    // field.
    EXPECT_EQ(page->input()->text(), "");
    EXPECT_EQ(page->list()->rowCount(), 1);
    EXPECT_EQ(page->countLabel()->text(), "共 1 个，最多 1000 个");

    qt::type(page->input()->lineEdit(), "tavik");
    // The same add by the button instead of Return. "tavik" repeats "Tavik" in another case, so
    // the text stays for correction.
    qt::click(page->addButton());
    EXPECT_TRUE(page->noteLabel()->isVisible());
    EXPECT_EQ(page->noteLabel()->text(), "这个词已经有了");
    EXPECT_EQ(page->input()->text(), "tavik");
}

TEST_F(VocabularyPageTest, SearchFieldFromTheNinthTerm) {
    seed(8);
    auto page = makePage();
    EXPECT_FALSE(page->searchField()->isVisible());
    qt::type(page->input()->lineEdit(), "Ninth");
    qt::key(page->input()->lineEdit(), Qt::Key_Return, "\r");
    EXPECT_TRUE(page->searchField()->isVisible());
    // Text set from code reaches the query too, unlike the draft field, which reports only the
    // user's edits. "NINTH" finds "Ninth" whatever the case.
    page->searchField()->setText("NINTH");
    EXPECT_EQ(page->list()->rowCount(), 1);
    page->searchField()->setText("nothing like it");
    EXPECT_TRUE(page->noMatchNote()->isVisible());
    EXPECT_FALSE(page->listGroup()->isVisible());
    // The count covers all stored terms, so it stays at 9 while the search shows none.
    EXPECT_EQ(page->countLabel()->text(), "共 9 个，最多 1000 个");
}

TEST_F(VocabularyPageTest, DeleteShowsOnlyOnTheHoveredRow) {
    seed(3);
    auto page = makePage();
    TermList* list = page->list();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->height(), 3 * TermList::rowHeight + 2 * TermList::padding);
    const QRect trash = list->deleteRect(1);
    // Counts the dark pixels inside the delete box of row 1: more than half opaque and with a grey
    // value below 160. A transparent background adds none, so 0 means no icon was drawn.
    const auto trashInk = [&] {
        const QImage image = list->viewport()->grab().toImage();
        int dark = 0;
        for (int y = trash.top(); y <= trash.bottom(); ++y)
            for (int x = trash.left(); x <= trash.right(); ++x) dark += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 160;
        return dark;
    };
    EXPECT_EQ(trashInk(), 0);
    // A click where the hidden button would be deletes nothing.
    qt::click(list->viewport(), trash.center());
    EXPECT_EQ(list->rowCount(), 3);

    // The click below deletes only if its row is the hovered one, so the hover is set by hand.
    list->setHoveredRow(1);  // offscreen does not always deliver the move
    EXPECT_GT(trashInk(), 0);
    const QString second = list->termText(1);
    qt::click(list->viewport(), trash.center());
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_NE(list->termText(0), second);
    EXPECT_NE(list->termText(1), second);
    // The reload after a delete drops the hover, since another term now lies under the pointer.
    EXPECT_EQ(list->hoveredRow(), -1);
}

// With no row under the pointer, every row is there for assistive tools: one element named by its
// term, whose action "删除" deletes that term.
TEST_F(VocabularyPageTest, EveryRowIsOneAccessibleElementThatDeletes) {
    seed(3);
    auto page = makePage();
    TermList* list = page->list();
    ASSERT_EQ(list->hoveredRow(), -1);
    // Building a TermList installs the factory that answers this query, so a list has to exist
    // first.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(a11y);
    ASSERT_EQ(a11y->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = a11y->child(i);
        ASSERT_TRUE(row && row->actionInterface()) << i;
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), list->termText(i));
        EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QStringLiteral("删除")});
        // child() and indexOfChild() must agree, and childAt() must return the very same object.
        // That holds because the list keeps one interface for each row instead of making a new one
        // per call. rect() and childAt() both use screen coordinates.
        EXPECT_EQ(a11y->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), a11y);
        EXPECT_EQ(a11y->childAt(row->rect().center().x(), row->rect().center().y()), row);
    }
    const QString second = list->termText(1);
    a11y->child(1)->actionInterface()->doAction(QStringLiteral("删除"));
    ASSERT_EQ(list->rowCount(), 2);
    // The delete runs from the store through the model and the page to the list before doAction()
    // returns, so the children can be counted at once.
    EXPECT_EQ(a11y->childCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NE(a11y->child(i)->text(QAccessible::Name), second);
    // The store lost it too.
    EXPECT_EQ(page->countLabel()->text(), "共 2 个，最多 1000 个");
}

// From the keyboard: Tab reaches the list, the arrows move the current row, which shows its
// trash while the list has the focus, and Delete removes it.
TEST_F(VocabularyPageTest, TheKeyboardReachesARowAndDeletesIt) {
    seed(3);
    auto page = makePage();
    TermList* list = page->list();
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
    // A widget has the focus only in an active window, and hasFocus() is checked below.
    page->activateWindow();
    page->addButton()->setFocus(Qt::OtherFocusReason);
    QWidget* next = page->addButton()->nextInFocusChain();
    // Walks the focus chain as Tab would, passing over widgets that are hidden or don't take Tab.
    // Coming back to the button ends the loop, so a list missing from the chain fails the check
    // and doesn't hang.
    while (next != list && next != page->addButton() && !(next->focusPolicy() & Qt::TabFocus && next->isVisible()))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, list);  // the next stop after "添加"
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    // No row was current before; gaining the focus picks the first.
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(list->highlighted(0));
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list);
    EXPECT_EQ(a11y->focusChild(), a11y->child(0));

    qt::key(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->highlighted(1));
    EXPECT_FALSE(list->highlighted(0));
    // Both names are read before the deletes, because row numbers stand for other terms
    // afterwards.
    const QString second = list->termText(1);
    const QString third = list->termText(2);
    qt::key(list, Qt::Key_Delete);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->termText(1), third);
    // The row that moved up is current: Delete again removes it.
    EXPECT_EQ(list->currentIndex().row(), 1);
    // Backspace deletes as Delete does. The last of two rows goes, so the current row falls back
    // from 1 to 0.
    qt::key(list, Qt::Key_Backspace);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_NE(list->termText(0), second);
    EXPECT_NE(list->termText(0), third);
}

TEST_F(VocabularyPageTest, DeletingTheOnlyTermShowsTheEmptyNote) {
    seed(1);
    auto page = makePage();
    // Without the hover the click would be ignored.
    page->list()->setHoveredRow(0);
    qt::click(page->list()->viewport(), page->list()->deleteRect(0).center());
    EXPECT_TRUE(page->emptyNote()->isVisible());
}

TEST_F(VocabularyPageTest, Pngs) {
    for (QSize window : {QSize(1080, 720), QSize(900, 600)}) {
        // The page's share of the window: 1080x720 leaves 854x676, the default size in makePage(),
        // and 900x600 leaves 674x556.
        const QSize area(window.width() - 216 - 10, window.height() - 34 - 10);
        const std::string size = std::to_string(window.width()) + "x" + std::to_string(window.height());
        {
            // Lives in its own block so that this page is gone before the store is seeded.
            auto empty = makePage(area);
            EXPECT_TRUE(qt::textFits(*empty));
            EXPECT_EQ(qt::captureLightAndDark(*empty, pngDir(), "vocabulary-empty-" + size).size(), 2u);
        }
        seed(12);
        auto page = makePage(area);
        // Eleven characters three times make 33, one over the limit, so the add below is refused
        // and its note is in the picture. Text set from code isn't reported as an edit, so the
        // draft is handed to the model separately.
        page->input()->setText("一个超过三十二个字的词一个超过三十二个字的词一个超过三十二个字的词");
        page->model().setDraft(page->input()->text().toStdString());
        page->model().add();
        page->list()->setHoveredRow(1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(qt::textFits(*page));
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "vocabulary-list-" + size).size(), 2u);
        // From the keyboard: the current row (the fourth) shows as the hovered one does.
        page->list()->setHoveredRow(-1);
        page->activateWindow();
        page->list()->setFocus(Qt::TabFocusReason);
        page->list()->setCurrentIndex(page->list()->model()->index(3, 0));
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "vocabulary-keyboard-" + size).size(), 2u);
        page->searchField()->setText("zzz");
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "vocabulary-nomatch-" + size).size(), 2u);
        // The page goes before the files it shows. Removing the accounts lets the next window size
        // start from an empty list again.
        page.reset();
        std::filesystem::remove_all(temp_.container() / "accounts");
    }
}

}  // namespace
}  // namespace tavik::app
