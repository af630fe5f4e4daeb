#include "core/correction/decoding_run.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/correction/omission.h"
#include "core/correction/tests/lattice_fixture.h"
#include "core/interface/records.h"
#include "testing/rime/test_rime.h"

namespace tavik::core {
namespace {

using namespace lattice_fixture;
using Top = testing::TestRime::Top;

// A clock whose thread CPU time moves on by `step` µs at every read: a search that reads it often
// enough runs out of its budget.
class TickingClock final : public base::Clock {
public:
    explicit TickingClock(std::int64_t step) : step_(step) {}
    std::int64_t monotonic_ns() const override { return 1'000'000'000; }
    std::int64_t wall_ms() const override { return 0; }
    std::int64_t thread_cpu_ns() const override { return (cpu_us_ += step_) * 1000; }

private:
    std::int64_t step_;
    mutable std::int64_t cpu_us_ = 0;
};

// ---- restorations ----

TEST(Restorations, RankedAfterTheFirstThreeAndDroppedWhenTheEngineDoesNotKnowThem) {
    testing::TestRime rime;
    // zanmen: zhanmen, zanmeng, zangmen, zuanmen, each against the typed neighbourhood zanmen.
    rime.set_probe("zanmen", {"咱们", "", -15, true, 1});
    rime.set_probe("zhanmen", {"战门", "", -10, true, 1});
    rime.set_probe("zangmen", {"脏门", "", -20, true, 1});
    rime.set_probe("zuanmen", {"钻门", "", -1, true, 1});
    FixState s;
    std::vector<FixCandidate> list{{"zangmen", -3.0, true, 0}};
    auto restored = restore_pass(s, kLettersTuning, "zanmen", -1.0, list, assist::letter_trie());
    // zanmeng is unknown (dropped); zuanmen has the best probe score but comes after the first three.
    EXPECT_EQ(restored, (std::vector<std::string>{"zhanmen", "zangmen", "zuanmen"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (FixCandidate{"zangmen", -3.0, true, 0}));  // already there: kept as it was
    EXPECT_EQ(list[1], (FixCandidate{"zhanmen", -6.0, true, 1}));  // insert cost -5 below the literal
    EXPECT_EQ(list[2].text, "zuanmen");

    // On the nine-key pad nothing is restored.
    std::vector<FixCandidate> none;
    EXPECT_TRUE(restore_pass(s, kT9Tuning, "926636", -1.0, none, assist::digit_trie()).empty());
    EXPECT_TRUE(none.empty());
}

TEST(Restorations, TheCarriedFixComesFirstUntilABackspaceReachesIt) {
    testing::TestRime rime;
    rime.set_probe("zhanshi", {"展示", "", -8, true, 1});
    FixState s;
    *s.carried.borrow_mut() = CarriedFix{"zans", "zhans", 2.5, false};
    std::vector<FixCandidate> list;
    auto restored = restore_pass(s, kLettersTuning, "zanshi", -4.0, list, assist::letter_trie());
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(restored[0], "zhanshi");
    EXPECT_EQ(list[0], (FixCandidate{"zhanshi", 2.5 - 4.0, true, 1}));
    EXPECT_LE(restored.size(), kLettersTuning.max_restorations);

    std::vector<FixCandidate> after_backspace;
    restored = restore_pass(s, kLettersTuning, "zan", -4.0, after_backspace, assist::letter_trie());
    EXPECT_EQ(std::count(restored.begin(), restored.end(), "zhans"), 0);
    for (const auto& c : after_backspace) EXPECT_NE(c.text.substr(0, 5), "zhans");
}

TEST(Restorations, OsaDistance) {
    EXPECT_EQ(osa_distance("nihao", "nihao"), 0u);
    EXPECT_EQ(osa_distance("nihao", "nihoa"), 1u);  // one swap
    EXPECT_EQ(osa_distance("ca", "abc"), 3u);       // no substring edited twice
    EXPECT_EQ(osa_distance("", "abc"), 3u);
    EXPECT_EQ(osa_distance("zan", "zhan"), 1u);
}

// ---- the lattice in a run ----

class LatticeRun : public ::testing::Test {
protected:
    LatticeRun() : decoder_(load(temp_, tiny_lexicon())) {
        state_.clock_source = &clock_;
        state_.shadow_source = &decoder_;
    }
    bool update(std::string_view typed, const std::vector<assist::Point>& points, const FixTuning& tuning = kLettersTuning) {
        return lattice_update(state_, tuning, typed, points, state_.layout(tuning.t9));
    }
    std::vector<std::string> collect(std::string_view typed, const std::vector<assist::Point>& points,
                                     std::vector<FixCandidate>& list, const FixTuning& tuning = kLettersTuning) {
        return lattice_collect(state_, tuning, typed, points, -1.0, list, 0);
    }
    lattice::Session& session() { return **state_.lattice_session.borrow(); }

    testing::TempContainer temp_;
    ShadowDecoder decoder_;
    base::TestClock clock_;
    FixState state_;
};

TEST_F(LatticeRun, AHalfTypedSyllableYieldsTheTypedLetters) {
    // lattice_golden.py nuha: 你好 with letters niha, evidence -4.61758995 against typed -0.492589951.
    const auto points = centres("nuha");
    ASSERT_TRUE(update("nuha", points));
    std::vector<FixCandidate> list;
    auto added = collect("nuha", points, list);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added[0], "niha");
    EXPECT_NEAR(list[0].score, -4.61758995 + 0.492589951 - 1.0, 1e-6);
    EXPECT_TRUE(list[0].complete);  // ni ha
    EXPECT_EQ(list[0].edits, 1);
    EXPECT_LE(added.size(), kLettersTuning.max_sentences);
    EXPECT_EQ(std::set<std::string>(added.begin(), added.end()).size(), added.size());
    EXPECT_EQ(session().overruns, 0);

    // Merging: a higher score raises an earlier lattice or restoration entry; a touch entry stays.
    std::vector<FixCandidate> merged{{"niha", -50.0, false, 1}};
    ASSERT_TRUE(update("nuha", points));
    added = lattice_collect(state_, kLettersTuning, "nuha", points, -1.0, merged, 0);
    EXPECT_EQ(std::count(added.begin(), added.end(), "niha"), 0);
    EXPECT_NEAR(merged[0].score, -4.61758995 + 0.492589951 - 1.0, 1e-6);
    std::vector<FixCandidate> touched{{"niha", -50.0, false, 0}};
    ASSERT_TRUE(update("nuha", points));
    lattice_collect(state_, kLettersTuning, "nuha", points, -1.0, touched, 1);
    EXPECT_EQ(touched[0].score, -50.0);
}

TEST_F(LatticeRun, ModelSwitchesAndInput) {
    state_.shadow_source = nullptr;
    if (shadow_decoder() == nullptr) {
        EXPECT_FALSE(update("ni", centres("ni")));
        EXPECT_TRUE(state_.awaiting_model);
    }
    state_.shadow_source = &decoder_;
    EXPECT_FALSE(update("Ni", centres("ni")));
    EXPECT_FALSE(update("n'i", centres("nxi")));
    EXPECT_FALSE(update("641", {{1.5, 0.675}, {0.5, 2.025}, {0.5, 2.025}}, kT9Tuning));
    EXPECT_TRUE(update("ni", centres("ni")));
    EXPECT_FALSE(state_.awaiting_model);
    state_.fuzzy_schema = true;
    EXPECT_FALSE(update("ni", centres("ni")));
}

TEST_F(LatticeRun, TrimsBackToAMovedTouchAndSettlesWithMoreTime) {
    auto points = centres("nihao");
    ASSERT_TRUE(update("nihao", points));
    EXPECT_EQ(session().columns.size(), 6u);
    EXPECT_EQ(session().config.cpu_budget, 2000u);
    EXPECT_EQ(session().config.wall_budget, 8000u);
    const auto first_column_states = session().columns[2].states.size();

    points[3].x += 0.01;  // any move
    ASSERT_TRUE(update("nihao", points));
    EXPECT_EQ(session().touches, points);
    EXPECT_EQ(session().columns.size(), 6u);
    EXPECT_EQ(session().observations[3].alternatives[0].second, observe(points[3]).alternatives[0].second);
    EXPECT_EQ(session().columns[2].states.size(), first_column_states);

    state_.settling = true;
    points.push_back(centre('w'));
    ASSERT_TRUE(update("nihaow", points));
    EXPECT_EQ(session().config.cpu_budget, 16000u);
    EXPECT_EQ(session().config.wall_budget, 16000u);
    EXPECT_EQ(session().columns.size(), 7u);
}

TEST_F(LatticeRun, ThreeRunsOutOfTimeSwitchItOffUntilABackspace) {
    TickingClock ticking(700);  // three reads of the CPU clock exceed 2000 µs
    state_.clock_source = &ticking;
    std::string typed;
    std::vector<assist::Point> points;
    for (char c : std::string_view("nih")) {
        typed += c;
        points.push_back(centre(c));
        ASSERT_TRUE(update(typed, points));
        std::vector<FixCandidate> list;
        EXPECT_TRUE(collect(typed, points, list).empty());
    }
    EXPECT_EQ(session().overruns, 3);
    EXPECT_TRUE(session().disabled);
    const auto columns = session().columns.size();
    points.push_back(centre('a'));
    ASSERT_TRUE(update("niha", points));
    EXPECT_EQ(session().columns.size(), columns);  // searches no more

    // A backspace re-enables it, and it searches again (with time to spare now).
    state_.clock_source = &clock_;
    points.resize(3);
    ASSERT_TRUE(update("nih", points));
    EXPECT_FALSE(session().disabled);
    EXPECT_EQ(session().overruns, 0);
    EXPECT_EQ(session().columns.size(), 4u);
}

TEST_F(LatticeRun, NineKeySentencesAreOfferedAsDigits) {
    // 64526: the 5 touch also reads 4 (ghi), so 你好 (64426) is offered.
    const FixTuning& t9 = kT9Tuning;
    std::vector<assist::Point> points;
    for (char d : std::string_view("64526"))
        for (const auto& k : PHONE_KEYPAD())
            if (k.label == static_cast<char32_t>(d)) points.push_back({k.cx, k.cy});
    ASSERT_TRUE(update("64526", points, t9));
    std::vector<FixCandidate> list;
    auto added = collect("64526", points, list, t9);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added[0], "64426");
    for (const auto& a : added) EXPECT_EQ(a.find_first_not_of("23456789"), std::string::npos);
}

// ---- the run ----

std::vector<Candidate> engine_candidates(std::initializer_list<const char*> list) {
    std::vector<Candidate> out;
    for (const char* t : list) out.push_back({t, ""});
    return out;
}

class Run : public ::testing::Test {
protected:
    Run() {
        state_.clock_source = &clock_;
        state_.shadow_level = kShadowLevelOff;  // touches and restorations only unless a test loads the model
        rime_.charge_probes(&clock_, 10);
    }
    // Types `typed` on the key centres into the main session and the state.
    void type(std::string_view typed) {
        state_.typed_keys.clear();
        for (char c : typed) state_.typed_keys.push_back({static_cast<char32_t>(c), std::nullopt});
        std::int64_t elapsed = 0;
        rime_.table().set_input(std::string(typed).c_str(), &elapsed);
    }
    std::pair<std::optional<FixRecord>, std::vector<FixRecord>> run(std::string_view typed, const FixTuning& t = kLettersTuning,
                                                                    std::vector<Candidate> context = {}, double fix_weight = 0,
                                                                    bool fix_suggested = false) {
        type(typed);
        return state_.run_decoder(t, typed, context, fix_weight, fix_suggested);
    }
    static std::string key_of(const FixRecord& r) { return *r.source.payload(); }

    testing::TestRime rime_;
    base::TestClock clock_;
    FixState state_;
};

TEST_F(Run, RefusesWhatItCannotDecode) {
    rime_.set_main_top(std::string(41, 'a'), {"啊", "", -50, true, 1});
    EXPECT_EQ(run(std::string(41, 'a')), (std::pair<std::optional<FixRecord>, std::vector<FixRecord>>{}));
    EXPECT_FALSE(run(std::string(25, '2'), kT9Tuning).first);
    EXPECT_FALSE(run("Zan").first);
    EXPECT_FALSE(run("zan1").first);
    EXPECT_EQ(rime_.calls("main_top"), 0);

    // A strong whole main top, or one counting other than 1: nothing.
    rime_.set_probe("zhan", {"站", "", -5, true, 1});
    rime_.set_main_top("zan", {"咱", "", -20, true, 1});
    EXPECT_FALSE(run("zan").first);
    rime_.set_main_top("zan", {"咱", "", -40, true, 2});
    EXPECT_FALSE(run("zan").first);
    rime_.set_main_top("zan", {"咱", "", -40, true, 1});
    EXPECT_TRUE(run("zan").first);
}

TEST_F(Run, ThresholdsAgainstAWholeMainTop) {
    // zanm (a vowel, not whole syllables): the restoration zhanm needs more than 5 above the main
    // weight; its final is the probe weight plus the insert cost -5.
    rime_.set_main_top("zanm", {"咱", "", -40, true, 1});
    rime_.set_probe("zhanm", {"站", "", -30, true, 1});
    auto [fix, suggestions] = run("zanm");
    EXPECT_FALSE(fix);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].text, "站");
    EXPECT_EQ(key_of(suggestions[0]), "zhanm");
    state_.reset();
    rime_.set_probe("zhanm", {"站", "", -29.9, true, 1});
    std::tie(fix, suggestions) = run("zanm");
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->source, (assist::Source{assist::Source::Probe{"zhanm"}}));

    // zan is a whole syllable: more than 12 above.
    state_.reset();
    rime_.set_main_top("zan", {"咱", "", -40, true, 1});
    rime_.set_probe("zhan", {"站", "", -23, true, 1});
    std::tie(fix, suggestions) = run("zan");
    EXPECT_FALSE(fix);
    EXPECT_EQ(suggestions.size(), 1u);
    state_.reset();
    rime_.set_probe("zhan", {"站", "", -22.9, true, 1});
    std::tie(fix, suggestions) = run("zan");
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->text, "站");
    // zan to zhan changes the last syllable itself: nothing carried.
    EXPECT_FALSE(*state_.carried.borrow());

    // With the fix session suggesting, only above its weight (final -27.9).
    state_.reset();
    std::tie(fix, suggestions) = run("zan", kLettersTuning, {}, -27.8, true);
    EXPECT_FALSE(fix);
    EXPECT_EQ(suggestions.size(), 1u);
    state_.reset();
    std::tie(fix, suggestions) = run("zan", kLettersTuning, {}, -28.0, true);
    EXPECT_TRUE(fix);

    // A conversion equal to the main top is neither fix nor suggestion.
    state_.reset();
    rime_.set_probe("zhan", {"咱", "", -1, true, 1});
    std::tie(fix, suggestions) = run("zan");
    EXPECT_FALSE(fix);
    EXPECT_TRUE(suggestions.empty());
}

TEST_F(Run, WithoutAVowelTheMarginIsStrict) {
    rime_.set_main_top("zhg", {"这个", "", -40, true, 1});
    const auto restorations = assist::omission::candidates("zhg", kLettersTuning.restore_window);
    ASSERT_FALSE(restorations.empty());
    const std::string target = restorations[0].input;
    // Final = weight - 5 (insert cost), less 4 when the text ends half-typed on another letter.
    const double last = !assist::letter_trie().covers(target) && target.back() != 'g' ? -4.0 : 0.0;
    rime_.set_probe(restorations[0].fixed, {"找", "", -10, true, 1});  // the restoration survives
    rime_.set_probe(target, {"找个", "", -23.0 - last, true, 1});  // 12 above, not more
    auto [fix, suggestions] = run("zhg");
    EXPECT_FALSE(fix) << target;
    state_.reset();
    rime_.set_probe(target, {"找个", "", -22.9 - last, true, 1});
    std::tie(fix, suggestions) = run("zhg");
    ASSERT_TRUE(fix) << target;
    EXPECT_EQ(key_of(*fix), target);
}

TEST_F(Run, AfterEightMillisecondsOnlyPreferredOrCachedTextsAreProbed) {
    rime_.set_main_top("nihap", {"你哈", "", -40, true, 1});
    rime_.charge_probes(&clock_, 9000);  // every probe costs 9 ms
    run("nihap");
    EXPECT_TRUE(state_.deferred);  // touch texts of the typed length came after the cut
    const int probes = rime_.calls("probe");

    state_.deferred = false;
    state_.settling = true;  // settle probes everything
    run("nihap");
    EXPECT_FALSE(state_.deferred);
    EXPECT_GT(rime_.calls("probe"), probes);  // what was skipped is asked now
}

TEST_F(Run, AtMostTwoSuggestionsNoneAlreadyShown) {
    rime_.set_main_top("wmen", {"我们", "", -40, false, 1});
    rime_.set_probe("wa", {"挖", "", -3, true, 1});
    rime_.set_probe("wo", {"我", "", -3, true, 1});
    rime_.set_probe("wu", {"无", "", -3, true, 1});
    rime_.set_probe("wamen", {"娃们", "", -36, true, 1});
    rime_.set_probe("women", {"我们", "", -30, true, 1});
    rime_.set_probe("wumen", {"吴门", "", -37, true, 1});
    auto [fix, suggestions] = run("wmen", kLettersTuning, engine_candidates({"我们", "吴门"}));
    // 我们 is the main top's text; 吴门 is shown among the engine's candidates.
    EXPECT_FALSE(fix);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].text, "娃们");
    EXPECT_LE(suggestions.size(), kLettersTuning.max_suggestions);
}

TEST_F(Run, AFixBeforeTheLastSyllableIsCarriedToTheNextKey) {
    rime_.set_main_top("zanshi", {"暂时", "", -40, true, 1});
    rime_.set_probe("zhanshi", {"展示", "", -20, true, 1});
    rime_.set_probe("zanshi", {"暂时", "", -25, true, 1});
    auto [fix, suggestions] = run("zanshi");
    ASSERT_TRUE(fix);
    EXPECT_EQ(key_of(*fix), "zhanshi");
    {
        auto carried = state_.carried.borrow();
        ASSERT_TRUE(*carried);
        EXPECT_EQ(**carried, (CarriedFix{"zanshi", "zhanshi", -5.0, false}));
    }
    // The next key: zhanshid is offered though nobody restored it.
    rime_.set_main_top("zanshid", {"暂时的", "", -40, true, 1});
    rime_.set_probe("zhanshid", {"展示的", "", -22, true, 1});
    std::tie(fix, suggestions) = run("zanshid");
    ASSERT_TRUE(fix);
    EXPECT_EQ(key_of(*fix), "zhanshid");
}

TEST_F(Run, ALatticeKeyIsHeldWhileTheMainTopIsTheUsers) {
    testing::TempContainer temp;
    auto decoder = load(temp, tiny_lexicon());
    state_.shadow_source = &decoder;
    state_.shadow_level = kShadowLevelOn;
    // nuha: the lattice offers niha; nothing else converts.
    rime_.set_main_top("nuha", {"努哈", "", -40, true, 1});
    rime_.set_probe("niha", {"你好", "", -10, true, 1});
    rime_.set_user_word("nuha");
    auto [fix, suggestions] = run("nuha");
    EXPECT_FALSE(fix);  // held
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(key_of(suggestions[0]), "niha");
    EXPECT_EQ(rime_.calls("main_top_is_user"), 1);

    state_.reset();
    rime_.set_user_word("nuha", false);
    std::tie(fix, suggestions) = run("nuha");
    ASSERT_TRUE(fix);
    EXPECT_EQ(key_of(*fix), "niha");
}

}  // namespace
}  // namespace tavik::core
