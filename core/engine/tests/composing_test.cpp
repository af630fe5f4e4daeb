/*
 * Runs composition through a started ImeEngine with TestRime standing in for the input engine. A
 * test scripts the fake with candidates, probe answers or failures, calls the engine's public
 * methods, then checks the returned outcome and the calls that reached the fake. Where keys alone
 * can't produce a state, a test writes it into EngineCore, so these tests depend on the layout of
 * its fix member as well as on behaviour. The fake, the test clock and the engine are shared
 * through one fixture, whose teardown counts strings and contexts not given back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "base/named_mutex.h"
#include "core/correction/shadow_model.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "testing/rime/test_rime.h"
#include "testing/shadow/model_writer.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

using Entry = testing::TestRime::Entry;

// Drops the comments, so a comparison covers text and order only.
std::vector<std::string> texts(const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.text);
    return out;
}

// The engine borrows the clock by pointer, and the fake is counted after the engine is gone, so
// both are declared before engine_ and outlive it.
class Composing : public testing::TempContainerTest {
protected:
    void SetUp() override {
        rime_.set_current_schema("tavik_pinyin");
        auto started = ImeEngine::start((temp_.root() / "shared").string(), (temp_.root() / "user").string(),
                                        (temp_.root() / "prebuilt").string());
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which
        // copes with an engine_ that was never set.
        ASSERT_TRUE(started);
        engine_ = std::move(*started);
        // With the shadow level off, lists hold the engine's candidates and whatever the test
        // arranges; a test that wants the model turns the level on itself.
        core().fix.shadow_level = kShadowLevelOff;
        core().fix.clock_source = &clock_;
    }
    void TearDown() override {
        // The engine goes first so that whatever it still holds is returned before the counts are
        // read.
        engine_.reset();
        EXPECT_EQ(rime_.live_strings(), 0);
        EXPECT_EQ(rime_.live_contexts(), 0);
        EXPECT_EQ(rime_.bad_releases(), 0);
    }
    EngineCore& core() { return *engine_->core(); }
    // Sends one byte per key without modifiers and returns the last outcome; empty text gives a
    // default KeyOutcome. The cast keeps a byte above 0x7F from being sign-extended into a huge
    // key code.
    KeyOutcome keys(const std::string& text) {
        KeyOutcome out;
        for (char c : text) out = engine_->process_key(static_cast<unsigned char>(c), 0);
        return out;
    }

    testing::TestRime rime_;
    base::TestClock clock_;
    std::shared_ptr<ImeEngine> engine_;
};

TEST_F(Composing, CapitalLettersAndModifiers) {
    engine_->process_key('A', 0);
    EXPECT_EQ(rime_.keys_sent().back(), (std::pair<std::uint32_t, std::uint32_t>{'a', 0}));
    EXPECT_EQ(core().fix.cased, "A");  // the step consumed the shift flag into the capitals record
    // With modifier mask 4 the letter is not lowered: A arrives as A, and no shift flag is left
    // for a later step to consume.
    engine_->process_key('A', 4);
    EXPECT_EQ(rime_.keys_sent().back(), (std::pair<std::uint32_t, std::uint32_t>{'A', 4}));
    EXPECT_FALSE(core().fix.shift_letter);
}

TEST_F(Composing, ZhuyinSpaceTonesThenWalksTheHeadPage) {
    rime_.set_current_schema("tavik_zhuyin");
    std::vector<Entry> many;
    for (int i = 0; i < 30; ++i) many.push_back({"字" + std::to_string(i), ""});
    // The candidates are filed under uP, not u, so they appear only once the space has added the
    // tone.
    rime_.add_candidates("tavik_zhuyin", "uP", many);
    engine_->process_key(0x3119, 0);  // ㄙ reaches the engine as u
    EXPECT_EQ(rime_.input(), "u");
    engine_->process_key(' ', 0);  // untoned: the first tone
    EXPECT_EQ(rime_.input(), "uP");
    // The highlight starts at 0, so 23 spaces bring it to 23, the last of the first 24 candidates.
    // The fake has 30, which shows that the walk ends with the page and not with the list.
    for (int i = 0; i < 23; ++i) engine_->process_key(' ', 0);
    const int sent = static_cast<int>(rime_.keys_sent().size());
    // 0xFF54 is the Down keysym: once the syllable has its tone, a space is sent on as Down.
    EXPECT_EQ(rime_.keys_sent().back(), (std::pair<std::uint32_t, std::uint32_t>{0xFF54, 0}));
    KeyOutcome out = engine_->process_key(' ', 0);  // on the 24th: accepted, nothing sent
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.context.highlighted, 23);
    EXPECT_EQ(static_cast<int>(rime_.keys_sent().size()), sent);

    // Return picks the highlighted candidate.
    out = engine_->process_key(0xFF0D, 0);
    EXPECT_EQ(out.commit, "字23");
}

TEST_F(Composing, BackSpaceAtTheStartAndShapeReturn) {
    keys("ab");
    // The fake now reports the caret at 0 although ab is still composed. BackSpace there has
    // nothing to delete, so it is swallowed without being sent.
    rime_.caret_override = 0;
    const auto before = rime_.keys_sent().size();
    KeyOutcome out = engine_->process_key(0xFF08, 0);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(rime_.keys_sent().size(), before);
    rime_.caret_override.reset();
    // The caret counts as being at the end again, so the same key goes through and removes b.
    engine_->process_key(0xFF08, 0);
    EXPECT_EQ(rime_.input(), "a");

    engine_->clear();
    rime_.set_current_schema("tavik_cangjie");
    keys("ab");
    out = engine_->process_key(0xFF0D, 0);
    EXPECT_EQ(out.commit, "日月");  // the radicals as shown
    EXPECT_EQ(out.context.input_length, 0u);
    // The commit left nothing composed, so this second Return is passed on as a plain key.
    out = engine_->process_key(0xFF0D, 0);
    EXPECT_EQ(rime_.keys_sent().back().first, 0xFF0Du);
}

TEST_F(Composing, DigitsChooseExtrasOnlyWhileShown) {
    rime_.add_candidates("tavik_pinyin", "zan", {{"咱", ""}, {"赞", ""}, {"暂", ""}, {"攒", ""}});
    keys("zan");
    {
        // The bridge lock is taken before fix_lock in each of these blocks; keep that order when
        // adding one.
        std::lock_guard e(core().bridge), f(core().fix_lock);
        // The last field is the place in the shown list. At 2 the extra stands third, which is
        // what the one-based digit 3 picks.
        core().fix.extras = {{{assist::Source::Literal{"站"}}, "站", "", 2}};
    }
    KeyOutcome out = engine_->process_key('3', 0);
    EXPECT_EQ(out.commit, "站");
    // A literal extra is committed from its own text, so the fake sees no selection.
    EXPECT_EQ(rime_.calls("select_candidate"), 0);

    keys("zan");
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        // At place 0 the extra pushes the engine's candidates down by one: 站, 咱, 赞. Digit 3 means
        // shown index 2, and taking off the one extra before it gives engine index 1, 赞.
        core().fix.extras = {{{assist::Source::Literal{"站"}}, "站", "", 0}};
    }
    out = engine_->process_key('3', 0);  // shown 2 is engine 1
    EXPECT_EQ(out.commit, "赞");

    // Nine-key schemas type digits.
    engine_->clear();
    rime_.set_current_schema("tavik_t9");
    engine_->process_key('3', 0);
    EXPECT_EQ(rime_.input(), "3");
}

TEST_F(Composing, PagesSnapshotsAndTheAssociationList) {
    std::vector<Entry> many;
    for (int i = 0; i < 400; ++i) many.push_back({"词" + std::to_string(i), ""});
    rime_.add_candidates("tavik_pinyin", "ci", many);
    keys("ci");
    // A request for 500 is cut to 300. At that cap more is false even though the fake holds 400,
    // so a caller stops asking.
    CandidatePage page = engine_->candidates(500);
    EXPECT_EQ(rime_.last_context_max(), 300u);
    EXPECT_EQ(page.candidates.size(), 300u);
    EXPECT_FALSE(page.more);
    // A request for 0 is raised to 24, the size of the head page, and more is true because the
    // rest can still be fetched.
    page = engine_->candidates(0);
    EXPECT_EQ(rime_.last_context_max(), 24u);
    EXPECT_TRUE(page.more);
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        // Hides all of the engine's own candidates, leaving the extra as the whole list.
        core().fix.hide_rule = HideRule{HideRule::Kind::All, 0};
        core().fix.extras = {{{assist::Source::Literal{"CI"}}, "CI", "", 0}};
    }
    page = engine_->candidates(24);
    EXPECT_EQ(texts(page.candidates), (std::vector<std::string>{"CI"}));
    EXPECT_FALSE(page.more);
    // Index 0 is the extra; index 1 would map to the engine's first candidate, which is hidden, so
    // the pick is refused.
    EXPECT_EQ(engine_->select_candidate(1).accepted, false);  // nothing of the engine's is shown

    engine_->clear();
    // With nothing composed, the association words take the place of the candidates, and both
    // snapshot and candidates serve them.
    core().association = {"你", "我"};
    EXPECT_EQ(texts(engine_->snapshot().candidates), (std::vector<std::string>{"你", "我"}));
    EXPECT_EQ(texts(engine_->candidates(24).candidates), (std::vector<std::string>{"你", "我"}));
    KeyOutcome out = engine_->select_candidate(1);
    EXPECT_EQ(out.commit, "我");
    EXPECT_TRUE(core().association.empty());  // pinyin: no followers
    core().association = {"你"};
    // Index 3 is past the one-word list. The pick is refused with an empty commit, yet it still
    // empties the list.
    out = engine_->select_candidate(3);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.commit, "");
    EXPECT_TRUE(core().association.empty());
    core().association = {"你"};
    keys("c");
    EXPECT_TRUE(core().association.empty());  // every key empties it
}

TEST_F(Composing, CaretSettleClearAndWarm) {
    keys("ab");
    rime_.caret_override = 2;
    // Puts the caret at 2 in the fake's table directly; once the override is off, this is the
    // position that counts.
    rime_.table().set_caret(2);
    rime_.caret_override.reset();
    // Moving by -3 from 2 is clamped to 0 and still accepted, because the caret did move.
    KeyOutcome out = engine_->move_caret(-3);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(rime_.caret(), 0u);
    // A move that changes nothing is not accepted, whether it is stopped by the edge or asks for
    // 0.
    out = engine_->move_caret(-1);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(engine_->move_caret(0).accepted, false);

    // The host's caret inside the preedit: letters before it.
    out = engine_->move_caret_to_preedit(1);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(rime_.caret(), 1u);
    EXPECT_FALSE(engine_->move_caret_to_preedit(1).accepted);  // already there
    rime_.set_current_schema("tavik_zhuyin");
    EXPECT_FALSE(engine_->move_caret_to_preedit(1).accepted);

    // Settling with nothing pending must not touch the engine at all, so the length of the call
    // log is compared.
    const int calls = static_cast<int>(rime_.log().size());
    EXPECT_FALSE(engine_->settle());
    EXPECT_EQ(static_cast<int>(rime_.log().size()), calls);

    core().association = {"你"};
    engine_->clear();
    EXPECT_TRUE(core().association.empty());
    EXPECT_EQ(rime_.input(), "");

    // The user starts typing before the second input: one warmed.
    int contexts = 0;
    // The hook runs before each fake call. At the third context read it types x straight into the
    // table, so warm finds input it did not put there and stops after nihao.
    rime_.before_call = [&](const std::string& entry) {
        if (entry == "context" && ++contexts == 3) {
            std::int64_t e = 0;
            rime_.table().process_key('x', 0, &e);
        }
    };
    EXPECT_EQ(engine_->warm({"nihao", "zaijian", "xiexie"}), 1u);
    // The hook refers to a local counter, so it is removed before the test ends and TearDown
    // releases the engine.
    rime_.before_call = nullptr;
    engine_->clear();
    // Marks where this warm's inputs begin, so the earlier run is left out of the comparison.
    const auto sets = rime_.set_inputs().size();
    // The explicit length keeps the NUL inside the string. Such an input is skipped and not
    // counted, and warming goes on with the next one.
    EXPECT_EQ(engine_->warm({std::string("a\0b", 3), "nihao"}), 1u);
    const auto warmed = rime_.set_inputs();
    EXPECT_EQ(std::vector<std::string>(warmed.begin() + static_cast<std::ptrdiff_t>(sets), warmed.end()),
              (std::vector<std::string>{"nihao"}));
    EXPECT_EQ(rime_.input(), "");
}

TEST_F(Composing, NineKeySentenceFallback) {
    rime_.set_current_schema("tavik_t9");
    // Makes the fake answer for the whole input alone, so the ten digits find no candidates of
    // their own and the fallback has to split them.
    rime_.whole_input_only = true;
    rime_.add_candidates("tavik_t9", "23456789", {{"短", ""}});  // no eight-character word: seven tried next
    std::vector<Entry> sevens;
    for (int i = 0; i < 35; ++i) {
        std::string w = "甲乙丙丁戊己";
        w += std::string(i % 2 ? "庚" : "辛") + std::to_string(i);
        sevens.push_back({i == 0 ? "一二三四五六七" : "天地玄黄宇宙" + std::string(i % 2 ? "洪" : "荒"), ""});
    }
    // 35 seven-character words, some repeated texts are fine: the first 30 are kept.
    rime_.add_candidates("tavik_t9", "2345678", sevens);
    // The rest of the split: 2345678 gives a seven-character word and leaves 923, where 八九十 has
    // one character per digit and the shorter 好 does not.
    rime_.add_candidates("tavik_t9", "923", {{"八九十", ""}, {"好", ""}});
    KeyOutcome out = engine_->replace_input("2345678923");
    ASSERT_FALSE(out.context.candidates.empty());
    EXPECT_EQ(out.context.candidates[0].text, "一二三四五六七八九十");
    // The joined sentence comes first, then the 30 seven-character words that are kept: 1 + 30 =
    // 31.
    EXPECT_EQ(out.context.candidates.size(), 31u);
    EXPECT_EQ(out.context.candidates[1].text, "一二三四五六七");
    for (const auto& c : out.context.candidates) EXPECT_EQ(c.comment, "☯");
    // The fallback tries pieces by setting the input, so it has to put the typed digits back
    // afterwards.
    EXPECT_EQ(rime_.input(), "2345678923");

    // Digits the engine knows: the step's outcome, one set_input.
    const int before = rime_.calls("set_input");
    out = engine_->replace_input("923");
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"八九十", "好"}));
    EXPECT_EQ(rime_.calls("set_input"), before + 1);
    // Not nine-key digit input (a '1' or a '0', 17 digits, one digit): no fallback.
    for (const std::string input : {"9231", "9230", "23456789234567892", "2"}) {
        SCOPED_TRACE(input);
        const int sets = rime_.calls("set_input");
        out = engine_->replace_input(input);
        EXPECT_TRUE(out.accepted);
        EXPECT_TRUE(out.context.candidates.empty());
        EXPECT_EQ(rime_.calls("set_input"), sets + 1);
        EXPECT_EQ(rime_.last_context_max(), 24u);
    }
    // A NUL is refused unsent.
    const int sets = rime_.calls("set_input");
    // The length 2 is needed, since building the string from the bare literal would stop at the
    // NUL.
    EXPECT_FALSE(engine_->replace_input(std::string("9\0", 2)).accepted);
    EXPECT_EQ(rime_.calls("set_input"), sets);

    // The whole string read as one word gives that word alone: the engine's first read of the
    // input failed, its probe then answers.
    rime_.add_candidates("tavik_t9", "6666", {{"梦梦梦梦", ""}, {"萌萌萌萌", ""}, {"嗯", ""}});
    rime_.fail("context");
    int set_calls = 0;
    rime_.before_call = [&](const std::string& entry) {
        // The first set_input is the replacement itself, whose read fails. Reads work again from
        // the second, which belongs to the fallback, so its probe of the same digits succeeds.
        if (entry == "set_input" && ++set_calls == 2) rime_.fail("context", false);
    };
    out = engine_->replace_input("6666");
    rime_.before_call = nullptr;
    // Four digits matched by a four-character word need no split. The first such word is returned
    // alone; the second one and the shorter 嗯 are left out.
    ASSERT_EQ(out.context.candidates.size(), 1u);
    EXPECT_EQ(out.context.candidates[0], (Candidate{"梦梦梦梦", "☯"}));
    EXPECT_EQ(rime_.input(), "6666");
}

TEST_F(Composing, SettleFinishesWhatTheLastKeyLeft) {
    // Four consonants: the abbreviation merge waits for settle.
    rime_.add_candidates("tavik_pinyin", "zgrm", {{"在", ""}});
    // The probe has an answer for zgr, the typed letters without the last, and that shorter input
    // is what the merged extra names as its source below.
    rime_.set_probe("zgr", {"中国人", "zhong guo ren", 0, true, 1});
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        core().fix.tuning = kLettersTuning;
        core().fix.decoder_paused = true;  // the abbreviation merge alone
    }
    KeyOutcome out = keys("zgrm");
    // The last key only notes that work is left: its list holds the fake's own candidate and no
    // probe has been made.
    EXPECT_TRUE(core().fix.deferred);
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"在"}));
    EXPECT_EQ(rime_.calls("probe"), 0);
    // This state differs in each string from the one put into carried below, so the later
    // comparison tells which of the two settle started from.
    const CarriedFix before{"zg", "zhg", -1, false};
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        core().fix.carried_before = before;
        *core().fix.carried.borrow_mut() = CarriedFix{"zgr", "zgri", 3, false};
    }
    auto settled = engine_->settle();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->accepted);
    EXPECT_EQ(settled->commit, "");
    // The merged word has place 0, so it goes ahead of the candidate the key had already shown.
    EXPECT_EQ(texts(settled->context.candidates), (std::vector<std::string>{"中国人", "在"}));
    ASSERT_EQ(core().fix.extras.size(), 1u);
    EXPECT_EQ(core().fix.extras[0], (assist::Extra{{assist::Source::Probe{"zgr"}}, "中国人", "zhong guo ren", 0}));
    EXPECT_EQ(*core().fix.carried.borrow(), before);  // from where the last key started
    EXPECT_FALSE(core().fix.deferred);
    EXPECT_FALSE(core().fix.settling);
    EXPECT_FALSE(engine_->settle());  // nothing left

    // The key wanted the shadow model before it was there: settle waits for it.
    ASSERT_EQ(shadow_decoder(), nullptr);
    engine_->clear();
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        core().fix.shadow_level = kShadowLevelOn;
    }
    rime_.add_candidates("tavik_pinyin", "ni", {{"你", ""}});
    keys("ni");
    EXPECT_TRUE(core().fix.awaiting_model);
    // While there is no model, settle returns nothing but leaves the request standing, so a later
    // settle can still serve it.
    EXPECT_FALSE(engine_->settle());
    testing::shadow::ModelBuilder model;
    model.syllables({"ni"}).sentence_start(0, 0).sentence_end(0, 0).word("你", 3000, 500).entry("你", 800, {"ni"});
    // This decoder belongs to the test and is not published process-wide; the engine sees it
    // through shadow_source alone.
    auto decoder = load_decoder(testing::shadow::write_file(temp_.root(), "m.bin", model.bytes()).string());
    ASSERT_TRUE(decoder);
    {
        std::lock_guard e(core().bridge), f(core().fix_lock);
        core().fix.shadow_source = &*decoder;
    }
    settled = engine_->settle();
    ASSERT_TRUE(settled);
    // The list is the same as before the model came, yet settle returns an outcome, because the
    // waiting work has now been done.
    EXPECT_EQ(texts(settled->context.candidates), (std::vector<std::string>{"你"}));
    EXPECT_FALSE(core().fix.awaiting_model);
    EXPECT_FALSE(engine_->settle());
    engine_->clear();  // the lattice session reads the decoder: gone before it is
    // The decoder is a local that dies before TearDown releases the engine, so the borrowed
    // pointer must not stay behind.
    core().fix.shadow_source = nullptr;
}

TEST_F(Composing, KeyLayoutAndTouches) {
    // Two of the five frames survive: Q, lowered to q, and w. The digit, the key of zero width and
    // the two-letter label are dropped.
    const std::vector<KeyFrame> frames{{"Q", 0, 0, 10, 20}, {"w", 10, 0, 10, 20}, {"1", 20, 0, 10, 20},
                                       {"e", 30, 0, 0, 20},  {"rr", 40, 0, 10, 20}};
    auto rects = key_centres(frames, "qwerty");
    ASSERT_TRUE(rects);
    ASSERT_EQ(rects->size(), 2u);
    EXPECT_EQ((*rects)[0].label, U'q');
    // The centre is the left edge plus half the width: 0 + 10 / 2 = 5.
    EXPECT_EQ((*rects)[0].cx, 5.0);
    EXPECT_EQ((*rects)[1].label, U'w');
    // When no usable key is left the result is empty, not an empty list.
    EXPECT_FALSE(key_centres({{"Q", 0, 0, 0, 1}}, "qwerty"));

    core().fix.tuning = kLettersTuning;
    core().fix.typed_keys = {{U'q', assist::Point{1, 1}}};
    engine_->set_key_layout("qwerty", frames);
    EXPECT_FALSE(core().fix.typed_keys[0].second);  // the touches were measured on other keys
    core().fix.typed_keys = {{U'q', assist::Point{1, 1}}};
    engine_->set_key_layout("qwerty", frames);  // the same geometry: kept
    engine_->set_key_layout("t9", {{"2", 0, 0, 10, 10}});  // not the tuning's keyboard: kept
    EXPECT_TRUE(core().fix.typed_keys[0].second);
    // The nine-key layout was stored even though the letter tuning is in force, and the recorded
    // touches were left alone.
    ASSERT_TRUE(core().fix.t9_keys);

    // A touch without a label can't be tied to a key, so nothing is kept as pending.
    engine_->note_touch(3, 4, "");
    EXPECT_FALSE(core().fix.pending_label);
    // The label is lowered before it is stored, so a touch on A is held as a, together with its
    // point.
    engine_->note_touch(3, 4, "A");
    EXPECT_EQ(core().fix.pending_label, U'a');
    EXPECT_EQ(core().fix.pending_touch, (assist::Point{3, 4}));
}

// A letter keyboard in points: keys 30 by 40, rows indented by half a key and a key and a half.
std::vector<KeyFrame> qwerty_frames() {
    std::vector<KeyFrame> frames;
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const double indent[] = {0, 15, 45};
    // For example, o is the ninth key of the first row and spans x 240 to 270, and p begins at
    // 270.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i) frames.push_back({std::string(1, rows[r][i]), indent[r] + 30.0 * i, 40.0 * r, 30, 40});
    return frames;
}

// Looks the label up in the frames and returns the middle of its key: n is at 195, 80 and gives
// 210, 100. A label that isn't there gives a default Point.
assist::Point frame_centre(char label) {
    for (const auto& f : qwerty_frames())
        if (f.label[0] == label) return {f.x + f.width / 2, f.y + f.height / 2};
    return {};
}

TEST_F(Composing, ANeighbouringKeyIsCorrectedAtTheTopAndSpaceCommitsIt) {
    rime_.add_candidates("tavik_pinyin", "ni", {{"你", ""}, {"泥", ""}});
    // The typed nihap gets -40 and the corrected nihao gets -10, which lets the correction win
    // clearly.
    rime_.set_main_top("nihap", {"", "", -40, true, 1});
    rime_.set_probe("nihao", {"你好", "ni hao", -10, true, 1});
    // No tuning is set by hand here, unlike in the other correction tests, so selecting the schema
    // through the engine has to provide it.
    ASSERT_TRUE(engine_->select_schema("tavik_pinyin"));
    engine_->set_key_layout("qwerty", qwerty_frames());
    for (char c : std::string("niha")) {
        const auto p = frame_centre(c);
        // The touch comes before its key: it waits as pending until process_key records it with
        // the letter.
        engine_->note_touch(p.x, p.y, std::string(1, c));
        engine_->process_key(c, 0);
    }
    engine_->note_touch(272, 20, "p");  // on p, 2 points from o
    KeyOutcome out = engine_->process_key('p', 0);
    EXPECT_EQ(rime_.input(), "nihap");
    EXPECT_EQ(core().fix.typed_keys.back(), (assist::TypedKey{U'p', assist::Point{272, 20}}));
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"你好", "你", "泥"}));
    ASSERT_EQ(core().fix.extras.size(), 1u);
    EXPECT_EQ(core().fix.extras[0], (assist::Extra{{assist::Source::Probe{"nihao"}}, "你好", "ni hao", 0}));

    // Space takes the correction: the probe session commits the corrected input.
    out = engine_->process_key(' ', 0);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.commit, "你好");
    EXPECT_EQ(rime_.probe_commits(), (std::vector<std::string>{"nihao"}));
    // The correction is not one of the main session's candidates, so it can't be committed by
    // selecting an index there.
    EXPECT_EQ(rime_.calls("select_candidate"), 0);
    EXPECT_EQ(out.context.input_length, 0u);
    EXPECT_TRUE(core().fix.typed_keys.empty());

    // The next key starts a composition of its own.
    out = keys("ni");
    EXPECT_TRUE(core().fix.extras.empty());
    // These keys came without touches, so they are recorded with no point, and nothing of the
    // corrected word's keys is left.
    EXPECT_EQ(core().fix.typed_keys, (std::vector<assist::TypedKey>{{U'n', std::nullopt}, {U'i', std::nullopt}}));
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"你", "泥"}));
}

TEST_F(Composing, ZhuyinFollowersOnceTheModelIsPublished) {
    // 我 is followed by 们 and 的, 们 by 好; equal back-offs, so the bigrams rank first and the other
    // words follow by unigram (ties in the model's word order: 们 before 的).
    testing::shadow::ModelBuilder model;
    // Lower costs rank first. After 我 come 们 (100) and 的 (900), then 我 (2000) and 好 (4000); after
    // 们 comes 好 (200), then 我, 们 and 的.
    model.syllables({"a"})
        .word("我", 2000, 0)
        .word("们", 3000, 0)
        .word("的", 3000, 0)
        .word("好", 4000, 0)
        .bigram("我", "们", 100)
        .bigram("我", "的", 900)
        .bigram("们", "好", 200);
    const auto prebuilt = temp_.root() / "prebuilt";
    std::filesystem::create_directories(prebuilt);
    // The file has to be in place, in the prebuilt directory given to start, before the child
    // selects the schema, since that is what sets off the load.
    testing::shadow::write_file(prebuilt, std::string(shadow::kModelFileName), model.bytes());
    rime_.add_candidates("tavik_zhuyin", "a", {{"我", ""}});
    rime_.add_candidates("tavik_zhuyin", "b", {{"好", ""}});
    // Lets a selection commit its part at once while later letters stay composed, which the
    // partial commit below needs.
    rime_.commit_each_selection = true;
    using Words = std::vector<std::string>;

    // The model is published once per process: the child publishes it and reports what failed.
    // An earlier test of this process may have spent the loader's once-only guard; the child has
    // no loader thread, so it may arm the guard again.
    const pid_t pid = ::fork();
    if (pid == 0) {
        shadow::rearm_loader_for_testing();
        shadow::forget_load_start_for_testing();
        std::string failed;
        // A gtest failure recorded in the child would be lost with it, so failed checks are
        // collected by name and reported through stderr and the exit status.
        auto check = [&](bool ok, const char* what) {
            if (!ok) failed += std::string(what) + "\n";
        };
        std::promise<void> finished;
        // Installed before the schema is selected, so that the end of the load can't be missed.
        shadow::set_loader_hooks_for_testing({}, [&] { finished.set_value(); });
        check(static_cast<bool>(engine_->select_schema("tavik_zhuyin")), "zhuyin selected");
        check(finished.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready, "model loaded");
        check(shadow_decoder() != nullptr, "model published");

        // A partial commit leaves the engine's candidates on the bar.
        engine_->process_key(0x3105, 0);  // ㄅ
        engine_->process_key(0x3106, 0);  // ㄆ
        // Return commits 我 for the first letter; the second is still composed, so its candidate 好
        // is shown instead of followers.
        KeyOutcome out = engine_->process_key(0xFF0D, 0);
        check(out.commit == "我" && texts(out.context.candidates) == Words{"好"}, "partial commit keeps the candidates");
        check(core().association.empty(), "no followers after a partial commit");
        engine_->clear();

        // A whole commit fills the bar; picking a follower brings its own.
        engine_->process_key(0x3105, 0);
        out = engine_->process_key(0xFF0D, 0);
        check(out.commit == "我", "commit");
        check(texts(out.context.candidates) == Words{"们", "的", "我", "好"}, "followers of 我 on the bar");
        check(!out.context.more, "followers: no more");
        check(core().association == Words{"们", "的", "我", "好"}, "followers of 我 listed");
        out = engine_->select_candidate(0);
        check(out.accepted && out.commit == "们", "follower picked");
        check(texts(out.context.candidates) == Words{"好", "我", "们", "的"}, "followers of 们 on the bar");
        check(texts(engine_->snapshot().candidates) == Words{"好", "我", "们", "的"}, "snapshot shows them");
        // The list has four words, indexes 0 to 3, so 4 is past the end and also clears it.
        out = engine_->select_candidate(4);
        check(!out.accepted && out.commit.empty() && core().association.empty(), "past the list: nothing");
        rime_.set_start_word_tables((temp_.root() / "user").string());
        check(engine_->start_words().size() == 16, "start words");
        // Start words are picked like followers: they sit in the same association list, and the
        // chosen one brings up its own followers.
        out = engine_->select_candidate(0);
        check(out.commit == "我" && texts(out.context.candidates) == Words{"们", "的", "我", "好"}, "a start word's followers");
        // The child leaves through _exit, which runs neither TearDown nor destructors, so the
        // engine is released and the counts are checked here.
        engine_.reset();
        check(rime_.live_strings() == 0 && rime_.live_contexts() == 0, "strings and contexts released");
        if (!failed.empty()) std::fputs(failed.c_str(), stderr);
        ::_exit(failed.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails here too, because WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The fork kept the publication in the child; SettleFinishesWhatTheLastKeyLeft relies on this
    // process having no model.
    EXPECT_EQ(shadow_decoder(), nullptr);
}

TEST_F(Composing, StartWords) {
    rime_.set_start_word_tables((temp_.root() / "user").string());
    EXPECT_TRUE(engine_->start_words().empty());  // pinyin has none
    rime_.set_current_schema("tavik_cangjie");
    const auto words = engine_->start_words();
    EXPECT_EQ(words.size(), 16u);
    EXPECT_EQ(words[2], "這");
    // The words are also stored as the association list, so a later pick by index finds them.
    EXPECT_EQ(core().association, words);
    rime_.set_opencc((temp_.root() / "user" / "opencc" / "s2hk.json").string(),
                     "我\n你\n这\n那\n他\n有\n因为\n我们\n所以\n不\n但\n就\n是\n好\n如果\n在", "我\n\n我\n你");
    // The converter returned 我, an empty line, 我 again and 你; empty and repeated words are
    // dropped, which leaves two.
    EXPECT_EQ(engine_->start_words(), (std::vector<std::string>{"我", "你"}));
    rime_.set_current_schema("tavik_zhuyin");  // Taiwan forms
    EXPECT_EQ(engine_->start_words().at(7), "我們");
    keys("a");
    EXPECT_TRUE(engine_->start_words().empty());  // composing
}

TEST_F(Composing, LocksKeepTheirOrder) {
    if (!base::lock_order_checked()) GTEST_SKIP() << "lock order is checked in debug builds only";
    std::vector<std::string> violations;
    // The handler writes into a local, so the previous one must be back in place before the test
    // returns.
    auto previous = base::set_lock_order_handler(
        [&](std::string_view taking, std::string_view held) { violations.emplace_back(std::string(taking) + "<" + std::string(held)); });
    rime_.set_current_schema("tavik_zhuyin");
    rime_.commit_each_selection = true;
    rime_.add_candidates("tavik_zhuyin", "a", {{"八", ""}});
    keys("a");
    // The results are ignored from here on: each call is made for the locks it takes, and a wrong
    // order would show up in the handler.
    engine_->select_candidate(0);
    engine_->candidates(50);
    engine_->snapshot();
    engine_->start_words();
    engine_->settle();
    engine_->clear();
    base::set_lock_order_handler(previous);
    EXPECT_TRUE(violations.empty());
}

}  // namespace
}  // namespace tavik::core
