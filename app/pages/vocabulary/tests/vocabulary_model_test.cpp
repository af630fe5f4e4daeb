// The vocabulary rules over the real store on a temporary container (partition "guest"): the add
// verdicts, the search filter, the limits and deletes, and what a failed or refused write leaves.
#include "app/pages/vocabulary/vocabulary_model.h"
#include "os/dispatch/manual_executor.h"
#include "testing/temp_container.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using platform::PersonalTerms;
using ListState = VocabularyModel::ListState;

// The model does not read the store when it is built, so terms() starts empty. A test that writes
// to the store directly calls load() before it looks at the list; add() and remove() read the list
// back by themselves.
class VocabularyModelTest : public testing::TempContainerTest {
protected:
    fs::path partition() const { return temp_.container() / "accounts" / "guest"; }
    void put(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Goes past the model straight to the store. The texts "term0", "term1" and so on all differ,
    // so none is dropped as a repeat.
    void seed(std::size_t n) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < n; ++i) texts.push_back("term" + std::to_string(i));
        ASSERT_TRUE(PersonalTerms::addTexts(texts, 1'000).ok());
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> out;
        for (auto i : model.shown()) out.push_back(model.terms()[i].text);
        return out;
    }
    void typeAndAdd(const std::string& text) {
        model.setDraft(text);
        model.add();
    }

    os::dispatch::ManualExecutor clock;
    VocabularyModel model{VocabularyModel::personalTerms(), clock};
};

TEST_F(VocabularyModelTest, AddVerdicts) {
    struct Case {
        std::string draft;
        std::optional<std::string> note;
        bool draftKept;
    };
    const std::string thirtyTwo(32, 'a');
    // The rows run in order on one model and one store. "tavik key" is a repeat only because the
    // row before it stored "Tavik Key", so moving the rows changes their verdicts. Two of the five
    // are added, which gives the size of 2 checked after the loop.
    const Case cases[] = {
        {"  Tavik   Key\t", std::nullopt, false},                  // stored as "Tavik Key"
        {"tavik key", "这个词已经有了", true},                     // other case: a repeat
        {thirtyTwo, std::nullopt, false},                          // exactly at the limit
        {std::string(33, 'b'), "超过 32 字了，短一点", true},
        {"\n\n", "先写一个词", true},                              // blanks to the store, not to trimming
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        typeAndAdd(c.draft);
        EXPECT_EQ(model.note(), c.note);
        // A refused draft stays exactly as typed, the line breaks included; only an added one is
        // cleared.
        EXPECT_EQ(model.draft(), c.draftKept ? c.draft : "");
    }
    ASSERT_EQ(model.terms().size(), 2u);
    EXPECT_EQ(model.terms()[0].text, thirtyTwo);  // newest first
    EXPECT_EQ(model.terms()[1].text, "Tavik Key");
    EXPECT_EQ(model.countText(), "共 2 个，最多 1000 个");
}

// The refused 33-letter draft leaves a note on purpose: seeing the same note after the blank add()
// shows that it returned before touching any state.
TEST_F(VocabularyModelTest, BlanksAreNoAdd) {
    typeAndAdd("x");
    typeAndAdd(std::string(33, 'c'));
    ASSERT_TRUE(model.note());
    model.setDraft(" \t ");
    EXPECT_FALSE(model.canAdd());
    model.add();
    EXPECT_EQ(model.note(), "超过 32 字了，短一点");  // unchanged
    EXPECT_EQ(model.terms().size(), 1u);
}

TEST_F(VocabularyModelTest, FullListNamesTheLimitEvenForARepeatFirst) {
    seed(1000);
    // The seed went round the model, so without this the count would still be 0.
    model.load();
    EXPECT_EQ(model.countText(), "共 1000 个，最多 1000 个");
    typeAndAdd("new one");
    EXPECT_EQ(model.note(), "最多 1000 个词，先删掉一些");
    EXPECT_EQ(model.draft(), "new one");
    // "TERM7" differs from the seeded "term7" only in case. The list is full as well, so the note
    // tells which check came first.
    typeAndAdd("TERM7");  // the repeat check runs first
    EXPECT_EQ(model.note(), "这个词已经有了");
}

TEST_F(VocabularyModelTest, Filter) {
    // Added one at a time, so the newest-first list is the reverse of this order, as the
    // unfiltered cases expect.
    for (const char* t : {"kubernetes", "Rust", "语音输入", "rustacean"}) typeAndAdd(t);
    struct Case {
        std::string query;
        std::vector<std::string> shown;
        ListState state;
    };
    // A query is trimmed, then matched as a caseless substring: "RUST" finds both "Rust" and
    // "rustacean", and " KUBE " finds "kubernetes". A query of blanks alone filters nothing.
    const Case cases[] = {
        {"", {"rustacean", "语音输入", "Rust", "kubernetes"}, ListState::terms},
        {" \t ", {"rustacean", "语音输入", "Rust", "kubernetes"}, ListState::terms},
        {"RUST", {"rustacean", "Rust"}, ListState::terms},
        {" KUBE ", {"kubernetes"}, ListState::terms},
        {"语音", {"语音输入"}, ListState::terms},
        {"zzz", {}, ListState::noMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        model.setQuery(c.query);
        EXPECT_EQ(shownTexts(), c.shown);
        EXPECT_EQ(model.listState(), c.state);
        EXPECT_EQ(model.countText(), "共 4 个，最多 1000 个");  // all terms, not the shown ones
    }
}

// The threshold is strict: 8 terms show no search field, 9 do.
TEST_F(VocabularyModelTest, SearchShowsAboveEightAndKeepsFiltering) {
    seed(8);
    model.load();
    EXPECT_FALSE(model.showsSearch());
    typeAndAdd("ninth");
    EXPECT_TRUE(model.showsSearch());
    model.setQuery("ninth");
    // "ninth" is the newest and so sits at index 0; index 1 is a seeded term. Removing it brings
    // the count back to 8 while the match survives.
    model.remove(model.terms()[1].id);
    EXPECT_FALSE(model.showsSearch());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"ninth"});  // the query still filters
}

TEST_F(VocabularyModelTest, DeleteLeavesNoteAndDraft) {
    typeAndAdd("only");
    model.setDraft(std::string(40, 'x'));
    // The 40-letter draft is refused, which sets the note and keeps the draft. The delete that
    // follows succeeds and must change neither.
    model.add();
    model.remove(model.terms()[0].id);
    EXPECT_EQ(model.listState(), ListState::none);
    EXPECT_EQ(model.note(), "超过 32 字了，短一点");
    EXPECT_EQ(model.draft(), std::string(40, 'x'));
}

TEST_F(VocabularyModelTest, FailedWritesKeepTheDraftAndSaySo) {
    typeAndAdd("kept");
    // The partition directory's place is taken by a file: nothing can be written or read.
    fs::remove_all(partition());
    put(partition(), "not a directory");
    typeAndAdd("lost?");
    EXPECT_EQ(model.note(), VocabularyModel::failedNote);
    EXPECT_EQ(model.draft(), "lost?");

    // With the file gone the store can make its directory again. "kept" went with the old
    // directory, so "back" is the one term left.
    fs::remove(partition());
    typeAndAdd("back");
    EXPECT_EQ(model.note(), std::nullopt);  // the next success clears it
    ASSERT_EQ(model.terms().size(), 1u);

    // Only remove is replaced. load and add still reach the real store, so the term is there to be
    // deleted and must still be listed after the failure.
    auto store = VocabularyModel::personalTerms();
    store.remove = [](const std::set<std::string>&) -> base::Result<void, VocabularyModel::Error> {
        return base::failure(VocabularyModel::Error{});
    };
    VocabularyModel failing(store, clock);
    failing.load();
    failing.remove(failing.terms()[0].id);
    EXPECT_EQ(failing.note(), VocabularyModel::failedNote);
    EXPECT_EQ(failing.terms().size(), 1u);
}

TEST_F(VocabularyModelTest, UndecodableFileIsKeptAsideNotOverwritten) {
    const std::string broken = R"([{"id":"1","text":"lost"}])";  // a key missing
    put(partition() / "personal-terms.json", broken);
    // The time is set by hand because it becomes the suffix of the file name looked up below;
    // add() hands this clock's time to the store.
    clock.set_wall_ms(1'750'000'000'000);
    // A file that can't be decoded reads as an empty list, with no error for the model to show.
    model.load();
    EXPECT_EQ(model.listState(), ListState::none);
    typeAndAdd("fresh");
    ASSERT_EQ(model.terms().size(), 1u);
    const fs::path aside = partition() / ("personal-terms.json.corrupt-" + std::to_string(clock.wall_ms()));
    ASSERT_TRUE(fs::exists(aside));
    std::ifstream in(aside, std::ios::binary);
    // Compared byte for byte: the old content must survive the add that wrote a new file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

}  // namespace
}  // namespace tavik::app
