/*
 * Checks that a word model read from a shadow file gives the same answers as the in-memory fake.
 * Each comparison starts from one Description, which builds the fake directly and also yields the
 * bytes of a file that the fixture writes to a temporary directory and opens. Ranking, scoring and
 * follower prediction then run over both, and results must match exactly. The last test covers
 * publishing the model to the process and does its loading in a forked child.
 */
#include "core/compose/shadow_word_model.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "core/compose/handwriting.h"
#include "core/compose/hant.h"
#include "testing/compose/fake_word_model.h"
#include "testing/shadow/model_writer.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

using testing::FakeWordModel;
using Words = std::vector<std::string>;

// One description, written both as an in-memory model and as a shadow model file. "<s>" and
// "</s>" name the reserved words in followers.
struct Description {
    std::vector<FakeWordModel::Word> words;
    std::vector<std::tuple<std::string, std::string, std::uint16_t>> follows;

    // The fake links words by id, so the reserved names are mapped to 0 and 1 by hand and the rest
    // are looked up. file_bytes passes names straight to the builder; both must describe the same
    // links or the comparisons mean nothing.
    FakeWordModel fake() const {
        FakeWordModel m(words);
        auto id = [&](const std::string& w) { return w == "<s>" ? 0u : w == "</s>" ? 1u : m.id(w); };
        for (const auto& [prev, next, cost] : follows) m.follow_id(id(prev), id(next), cost);
        return m;
    }
    std::string file_bytes() const {
        testing::shadow::ModelBuilder b;
        b.syllables({"a"});
        for (const auto& w : words) b.word(w.text, w.unigram, w.backoff);
        for (const auto& [prev, next, cost] : follows) b.bigram(prev, next, cost);
        return b.bytes();
    }
};

class ShadowWordModelTest : public tavik::testing::TempContainerTest {
protected:
    // Each call needs its own file name within a test, as the files share one temporary directory.
    shadow::Model open(const Description& d, const std::string& name) {
        auto loaded = shadow::Model::open(testing::shadow::write_file(temp_.root(), name, d.file_bytes()).string());
        if (!loaded) ADD_FAILURE() << loaded.error();
        return std::move(*loaded);
    }
};

TEST_F(ShadowWordModelTest, RankingMatchesTheInMemoryModel) {
    const Description d{{{"天", 3000, 500}, {"气", 3000}, {"天气", 1000}, {"好", 2000}}, {{"天", "气", 500}}};
    const FakeWordModel fake = d.fake();
    const shadow::Model file = open(d, "weather.bin");
    const ShadowWordModel model(file);

    // 夭 is not in the word list and its guess score of -0.9 beats the -1.0 of 天, so 天气 can come
    // first only through the language model.
    const std::vector<handwriting::GuessList> lists = {{{"天", -1.0f}, {"夭", -0.9f}}, {{"气", -1.0f}}};
    const auto expected = handwriting::rank(lists, TextForm::Simplified, {&fake, nullptr});
    // The expected order is also written out, so the test fails even if both models agree on a
    // wrong ranking.
    EXPECT_EQ(expected, (std::vector<HandwritingCandidate>{{"天气", 2}, {"夭气", 2}, {"天", 1}, {"夭", 1}}));
    EXPECT_EQ(handwriting::rank(lists, TextForm::Simplified, {&model, nullptr}), expected);
    for (const char* text : {"天气", "气天", "夭气", "好天气"})
        EXPECT_EQ(handwriting::lm_score(model, text), handwriting::lm_score(fake, text)) << text;
}

TEST_F(ShadowWordModelTest, FollowersMatchTheInMemoryModel) {
    // The reserved followers of 丁戊 are passed over; the order is worked by hand in hant_test.
    const Description d{{{"丁戊", 9000, 1000}, {"戊", 9000}, {"天", 2000}, {"地", 3000}},
                  {{"丁戊", "<s>", 10}, {"丁戊", "</s>", 10}, {"丁戊", "天", 100}, {"戊", "地", 50}}};
    const FakeWordModel fake = d.fake();
    const shadow::Model file = open(d, "followers.bin");
    const ShadowWordModel model(file);

    const auto expected = hant::rank_followers(fake, "甲乙丙丁戊");
    const auto got = hant::rank_followers(model, "甲乙丙丁戊");
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(expected.size(), 4u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Compares the text behind each id, not the ids, since the two models need not number
        // their words alike.
        EXPECT_EQ(model.word(got[k].id), fake.word(expected[k].id)) << k;
        EXPECT_EQ(got[k].score, expected[k].score) << k;
    }
    EXPECT_EQ(hant::predict_next("丁戊", "", TextForm::Simplified, {&model, nullptr}), (Words{"天", "地", "丁戊", "戊"}));
}

TEST_F(ShadowWordModelTest, PublishedOnlyOnceTheModelIsLoaded) {
    // The published model is set once per process: the load runs in a child.
    const Description d{{{"天", 3000}, {"气", 3000}}, {{"天", "气", 500}}};
    // The file must carry this exact name because request_load is given just the directory, and it
    // must exist before the fork so that the child finds it.
    testing::shadow::write_file(temp_.root(), std::string(shadow::kModelFileName), d.file_bytes());
    const std::string dir = temp_.root().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::promise<void> finished;
        // Installed before request_load, otherwise a quick load could finish unnoticed and the
        // wait below would run out its 30 seconds.
        shadow::set_loader_hooks_for_testing({}, [&] { finished.set_value(); });
        bool ok = published_word_model() == nullptr;
        shadow::request_load(dir);
        ok = ok && finished.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const WordModel* model = published_word_model();
        // The described cost of 500 reads back as -0.5: costs are in thousandths and the model
        // returns them negated. Asking twice checks that the published pointer stays the same.
        ok = ok && model && model == published_word_model() && find_word(*model, "气") &&
             model->bigram(*find_word(*model, "天"), *find_word(*model, "气")) == -0.5f;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so WIFEXITED is tested first; a crash then
    // fails the test too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child loaded the model into its own copy of memory, so the parent must still see nothing
    // published.
    EXPECT_EQ(published_word_model(), nullptr);
}

}  // namespace
}  // namespace tavik::core
