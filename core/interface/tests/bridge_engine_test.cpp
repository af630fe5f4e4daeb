// The keyboard side of the boundary end to end: the engine, composer and table objects through
// their wrappers, object handles per kind, and every keyboard free function compared with the
// core's own call, with the bytes the core receives checked through a substituted entry table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/compose/t9_compose.h"
#include "core/compose/tests/ja_writer.h"
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/exported.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/client/bindings.h"
#include "core/interface/client/objects.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::bind {
namespace {

namespace core = ::tavik::core;
namespace fs = std::filesystem;

// The value crosses through its wire bytes: encoded by the application's codec, decoded by the
// core's. The two types therefore need no conversion between them, only the same wire layout, and
// To must be default-constructible.
template <class To, class From>
To toCore(const From& app) {
    auto v = core::decode_value<To>(encodeValue(app));
    // ADD_FAILURE marks the test as failed without leaving it, so the function still has to return
    // something. It gives a default To, and the comparisons that follow run on that value.
    if (!v) ADD_FAILURE() << "does not convert to the core: " << v.error().message;
    return v ? std::move(v).value() : To{};
}

// The application's value and the core's answer the same (by their wire bytes when the two sides
// have types of their own).
template <class A, class C>
void expectSame(const A& app, const C& direct, const char* what) {
    // Values of one shared type, and strings, are compared directly, so a failure prints readable
    // text. Other pairs of types have no common operator==, so both are encoded and their bytes
    // compared, which also catches a field written in another order or width.
    if constexpr (std::is_same_v<A, C> || std::is_same_v<A, std::string>) {
        EXPECT_EQ(app, direct) << what;
    } else {
        EXPECT_EQ(encodeValue(app), wire::encode_whole(direct).value()) << what;
    }
}
#define EXPECT_SAME(app, direct) expectSame(app, direct, #app)

// The stream is a temporary that closes at the end of its statement, so the file is complete when
// the function returns and can be opened at once. Binary mode keeps every newline as the single
// byte given.
void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every test built on this fixture also checks for leaked buffers: the number of live core buffers
// must be the same after the test as before it. A substituted entry that takes a buffer must
// therefore free it or pass it on to the real entry.
class EngineBridgeTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        // The bridge is made ready before the count is taken, so buffers that its set-up might
        // leave alive belong to the starting number and are not blamed on the test.
        ensureCoreBridgeReady();
        buffers_ = core::abi::live_buffer_count();
    }
    // The test body has returned by now and its local wrappers are gone. The comparison is with
    // the starting number and not with zero, because the count belongs to the whole process.
    void TearDown() override { EXPECT_EQ(core::abi::live_buffer_count(), buffers_); }

    fs::path shared() const { return temp_.root() / "shared"; }
    fs::path user() const { return temp_.root() / "user"; }
    fs::path prebuilt() const { return temp_.root() / "prebuilt"; }
    // The three folders are only named here, not created. A test that needs files in them writes
    // these before it calls start().
    auto start() { return ImeEngine::start(shared().string(), user().string(), prebuilt().string()); }

private:
    std::int64_t buffers_ = 0;
};

// Replaces one entry of the table while it lives.
template <auto Member>
class Substitute {
public:
    // The entry is a plain function pointer, so the lambdas passed in must not capture. That is
    // why the tests record what they see in static members. Two substitutes for one entry must end
    // in reverse order, as nested scopes do, or the older replacement would be put back last.
    explicit Substitute(std::remove_reference_t<decltype(coreEntries().*Member)> entry) : saved_(coreEntries().*Member) {
        coreEntries().*Member = entry;
    }
    ~Substitute() { coreEntries().*Member = saved_; }

private:
    std::remove_reference_t<decltype(coreEntries().*Member)> saved_;
};

// ---- Engine --------------------------------------------------------------------------------------

TEST_F(EngineBridgeTest, StartWithoutTheExternalEngineFailsWithTheStubsText) {
    // No TestRime lives in this test, so the start ends in the stub's own failure. The error holds
    // one of several alternatives, and std::get throws if it is not the declared ImeError, so the
    // line checks the kind of error as well as its text.
    auto engine = start();
    ASSERT_FALSE(engine);
    EXPECT_EQ(std::get<ImeError>(engine.error()), (ImeError{ImeError::Failed{"本平台没有编入 librime"}}));
}

TEST_F(EngineBridgeTest, TwoStartsGiveTwoObjectsAndDroppingOneLeavesTheOther) {
    tavik::testing::TestRime rime;
    // The value set here on the test engine is what startupMs() must later return through the
    // second object, which shows that this object still reaches a running engine.
    rime.set_startup_ms(42);
    auto first = start();
    auto second = start();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->handle(), second->handle());
    { ImeEngine dropped = std::move(first).value(); }
    // Both objects stand on the one TestRime, so dropping the first must not shut it down while
    // the second is in use. With the last object gone the count becomes 1, as the clone test below
    // checks.
    EXPECT_EQ(rime.calls("shutdown"), 0);
    EXPECT_EQ(second->startupMs(), 42);
}

// These checks run at compile time. The calls stand inside decltype and are never evaluated, so no
// engine is needed. They fix both halves of each result: the success type, which is void for
// clearUserDictionary, and the declared error type.
static_assert(std::is_same_v<decltype(ImeEngine::start("", "", "")), base::Result<ImeEngine, CallError<ImeError>>>);
static_assert(std::is_same_v<decltype(std::declval<ImeEngine&>().selectSchema("")), base::Result<std::int64_t, CallError<ImeError>>>);
static_assert(std::is_same_v<decltype(std::declval<ImeEngine&>().setFuzzy({})), base::Result<std::int64_t, CallError<ImeError>>>);
static_assert(std::is_same_v<decltype(std::declval<ImeEngine&>().clearUserDictionary()), base::Result<void, CallError<ImeError>>>);

class ComposingBridgeTest : public EngineBridgeTest {
protected:
    void SetUp() override {
        // The base set-up is called by hand because an override replaces it. Without this call the
        // bridge would not be made ready and TearDown would compare against a buffer count of
        // zero.
        EngineBridgeTest::SetUp();
        for (const char* id : {"tavik_pinyin", "tavik_t9"}) rime.add_schema(id, id);
        rime.set_current_schema("tavik_pinyin");
        // The order matters to the tests: index 0 is 你, which selectCandidate(0) must commit, and
        // the two entries give the count of 2 expected after typing n and i.
        rime.add_candidates("tavik_pinyin", "ni", {{"你", ""}, {"泥", ""}});
    }
    // As a member of the fixture the test engine exists before SetUp and is destroyed after
    // TearDown, so it outlives every ImeEngine that a test body creates.
    tavik::testing::TestRime rime;
};

// This is the meeting point between a test and its substituted entries, which cannot capture. A
// test sets the answer here before the call, or reads here afterwards what the entry received.
struct Received {
    static inline std::vector<std::uint8_t> outcome;
    static inline std::int8_t teach = 0;
    static inline std::vector<std::uint8_t> settled;
};

TEST_F(ComposingBridgeTest, KeysOutcomesAndTheDeclaredErrorsCrossWhole) {
    auto started = start();
    ASSERT_TRUE(started);
    ImeEngine& engine = *started;
    (void)engine.processKey('n', 0);
    // Candidates were registered for "ni" only, so the outcome worth checking is that of the
    // second key. It is kept and used below as sample data for settle and predictAfter, because it
    // carries a nested context with two candidates.
    const KeyOutcome typed = engine.processKey('i', 0);
    EXPECT_TRUE(typed.accepted);
    EXPECT_EQ(typed.context.candidates.size(), 2u);
    EXPECT_EQ(engine.snapshot(), typed.context);

    // Nothing pending: none; a pending outcome decodes whole.
    EXPECT_EQ(engine.settle(), std::nullopt);
    {
        // The value is encoded as an optional, because that is the declared result of settle.
        // Encoding the bare KeyOutcome would leave out the byte that tells a present value from an
        // absent one.
        Received::settled = encodeValue(std::optional<KeyOutcome>(typed));
        // A replacement takes over the duties of the real entry. The handle it receives is a
        // counted reference made for this call, so it frees that, and it returns a buffer
        // allocated by the core, which the caller will release in turn.
        Substitute<&CoreEntries::imeengine_settle> pending([](std::uint64_t self, CallStatus* s) {
            ::tavik_free_imeengine(self, s);
            return ::tavik_core_buffer_from_bytes(static_cast<std::int32_t>(Received::settled.size()), Received::settled.data(), s);
        });
        EXPECT_EQ(engine.settle(), std::optional<KeyOutcome>(typed));
    }

    // The whole outcome goes in (context and candidates nested), a new value comes back.
    const KeyOutcome chosen = engine.selectCandidate(0);
    EXPECT_EQ(chosen.commit, "你");
    {
        // The bytes are copied before the call is passed on, because the real entry takes over the
        // buffer and its memory may not be read afterwards. For the same reason this replacement
        // frees neither the handle nor the buffer itself.
        Substitute<&CoreEntries::imeengine_predict_after> record([](std::uint64_t self, CoreBuffer outcome, CallStatus* s) {
            Received::outcome.assign(outcome.data, outcome.data + outcome.length);
            return ::tavik_imeengine_predict_after(self, outcome, s);
        });
        EXPECT_EQ(engine.predictAfter(typed), typed);
        EXPECT_EQ(Received::outcome, encodeValue(typed));
    }

    // Any byte but 0 reads as true.
    {
        // Nothing is forwarded here, so the handle and both text buffers are freed by hand. A
        // missed handle would keep the engine alive after its wrapper, and a missed buffer would
        // make the count in TearDown differ.
        Substitute<&CoreEntries::imeengine_teach> answer([](std::uint64_t self, CoreBuffer a, CoreBuffer b, CallStatus* s) {
            ::tavik_free_imeengine(self, s);
            ::tavik_core_buffer_free(a, s);
            ::tavik_core_buffer_free(b, s);
            return Received::teach;
        });
        // The values beyond 0 and 1 are the point of the loop: a wrapper that compared the byte
        // with 1 would pass for 0 and 1 and fail for 2 and -1.
        for (const std::int8_t byte : {0, 1, 2, -1}) {
            Received::teach = byte;
            EXPECT_EQ(engine.teach("ni", "泥"), byte != 0) << int(byte);
        }
    }

    // The refusal and its text are set separately on the test engine. The text must arrive
    // unchanged inside the declared error, past the core and the wire format.
    rime.refuse_schema("tavik_t9");
    rime.set_last_error("no such schema");
    auto refused = engine.selectSchema("tavik_t9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<ImeError>(refused.error()), (ImeError{ImeError::Failed{"no such schema"}}));
    EXPECT_TRUE(engine.clearUserDictionary());
    // An error leaves the object usable: the next call succeeds, and the schema is still the one
    // set before the refused switch.
    EXPECT_EQ(engine.currentSchema(), "tavik_pinyin");
}

// The handle of every kind: a clone is the same value, the object answers after one of two frees,
// and the last free drops it once.
TEST_F(EngineBridgeTest, ClonesOfEveryKeyboardObjectAreTheSameHandle) {
    tavik::testing::TestRime rime;
    rime.set_startup_ms(7);
    auto engine = start();
    ASSERT_TRUE(engine);
    const std::string emoji = (temp_.root() / "emoji.tsv").string();
    const std::string predict = (temp_.root() / "predict.tsv").string();
    writeFile(emoji, "cat\t\xF0\x9F\x90\xB1\n");
    writeFile(predict, "the\tend\n");
    auto hints = emojiHintsOpen(emoji);
    auto table = predictOpen(predict);
    auto kana = JaComposer::create();
    auto nineKey = T9Composer::create();
    auto segmenter = VoiceSegmenter::create();
    ASSERT_TRUE(hints && table);

    // The life of one handle is followed here for whichever wrapper is passed. Cloning raises the
    // count from 1 to 2, releasing the clone brings it back to 1, and the object must then still
    // answer. The core type comes in as std::type_identity, so it is named without constructing an
    // object.
    auto check = [](const auto& wrapper, auto coreType, auto answers) {
        using T = typename decltype(coreType)::type;
        const std::uint64_t clone = wrapper.cloneHandle();
        EXPECT_EQ(clone, wrapper.handle()) << ObjectEntries<std::decay_t<decltype(wrapper)>>::name;
        EXPECT_EQ(core::abi::reference_count<T>(wrapper.handle()), 2u);
        // A weak pointer watches the object without owning it. A shared pointer kept here would
        // hold the object alive, and the expiry checks at the end of the test could never succeed.
        std::weak_ptr<T> object = core::abi::object_at<T>(wrapper.handle());
        CallStatus status{};
        (coreEntries().*ObjectEntries<std::decay_t<decltype(wrapper)>>::release)(clone, &status);
        EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
        EXPECT_EQ(core::abi::reference_count<T>(wrapper.handle()), 1u);
        // The answer is asked for only after the release, since the claim under test is that one
        // free out of two leaves a working object.
        answers(wrapper);
        return object;
    };
    // Each kind gets a cheap question whose answer is known from the set-up: the start-up time of
    // 7, one hint for cat, "end" after "the", and "not composing" or "nothing to send" for the
    // objects that have had no input.
    auto engineObject = check(*engine, std::type_identity<core::ImeEngine>{}, [](const ImeEngine& e) { EXPECT_EQ(e.startupMs(), 7); });
    auto hintsObject = check(*hints, std::type_identity<core::EmojiHints>{},
                             [](const EmojiHints& h) { EXPECT_EQ(h.lookup("cat", 1).size(), 1u); });
    auto tableObject = check(*table, std::type_identity<core::PredictTable>{},
                             [](const PredictTable& t) { EXPECT_EQ(t.nextWords("the ", 1), std::vector<std::string>{"end"}); });
    auto kanaObject = check(kana, std::type_identity<core::JaComposer>{}, [](const JaComposer& k) { EXPECT_FALSE(k.isComposing()); });
    auto nineKeyObject = check(nineKey, std::type_identity<core::T9Composer>{}, [](const T9Composer& t) { EXPECT_FALSE(t.isComposing()); });
    auto segmenterObject = check(segmenter, std::type_identity<core::VoiceSegmenter>{},
                                 [](const VoiceSegmenter& s) { EXPECT_FALSE(s.tailWorthSending()); });

    { auto gone = std::move(engine).value(); }
    { auto gone = std::move(*hints); }
    { auto gone = std::move(*table); }
    { auto gone = std::move(kana); }
    { auto gone = std::move(nineKey); }
    { auto gone = std::move(segmenter); }
    // Each wrapper has by now been moved into a short scope and destroyed there, which gives up
    // the last reference. An object that is still reachable here means that a clone or a call kept
    // a reference too many.
    EXPECT_TRUE(engineObject.expired());
    EXPECT_TRUE(hintsObject.expired());
    EXPECT_TRUE(tableObject.expired());
    EXPECT_TRUE(kanaObject.expired());
    EXPECT_TRUE(nineKeyObject.expired());
    EXPECT_TRUE(segmenterObject.expired());
    // The count is exactly 1: the engine's release did reach the shutdown, and neither the freed
    // clone nor the moved-from wrapper caused a second one.
    EXPECT_EQ(rime.calls("shutdown"), 1);
}

struct FreeCalls {
    static inline std::atomic<int> count{0};
};

// A wrapper made with NoHandle owns nothing, so its destructor must not pass its empty handle to
// the core. Every release entry concerned is replaced by a counter, so one stray call of any kind
// shows up in the same number.
TEST_F(EngineBridgeTest, DroppingAWrapperWithoutAnObjectCallsNothing) {
    FreeCalls::count = 0;
    Substitute<&CoreEntries::free_imeengine> engine([](std::uint64_t, CallStatus*) { ++FreeCalls::count; });
    Substitute<&CoreEntries::free_emojihints> hints([](std::uint64_t, CallStatus*) { ++FreeCalls::count; });
    Substitute<&CoreEntries::free_predicttable> table([](std::uint64_t, CallStatus*) { ++FreeCalls::count; });
    Substitute<&CoreEntries::free_jacomposer> kana([](std::uint64_t, CallStatus*) { ++FreeCalls::count; });
    Substitute<&CoreEntries::free_t9composer> nineKey([](std::uint64_t, CallStatus*) { ++FreeCalls::count; });
    {
        // The wrappers get an inner scope so that their destructors run while the counting entries
        // are still installed and before the count is read.
        ImeEngine e(ImeEngine::NoHandle{});
        EmojiHints h(EmojiHints::NoHandle{});
        PredictTable t(PredictTable::NoHandle{});
        JaComposer k(JaComposer::NoHandle{});
        T9Composer n(T9Composer::NoHandle{});
    }
    EXPECT_EQ(FreeCalls::count, 0);
}

TEST(EngineBridgeDeathTest, ACallOnAWrapperWithoutAnObjectEndsTheProcessBeforeTheCore) {
    // In the threadsafe style the test binary is started again for the child process, instead of
    // running the statement straight after a fork. That matters when other threads may be running
    // in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against what the dying process writes to standard error. It names the
    // wrapper's class, so a crash for some other reason does not pass for the intended end.
    EXPECT_DEATH(
        {
            JaComposer none(JaComposer::NoHandle{});
            (void)none.isComposing();
        },
        "JaComposer has no core object");
}

// ---- Composers ----------------------------------------------------------------------------------

core::T9Step withoutTimes(core::T9Step step) {
    // The member parts can differ between two runs of the same session, so it is emptied on both
    // sides before a comparison. The step is taken by value, which leaves the caller's own copy
    // whole.
    step.parts.reset();
    return step;
}
// The same removal for the application's type. The overloads share a name so that a comparison
// reads alike on both sides, and dropping the member on one side only would make equal steps
// encode differently.
T9Step withoutTimes(T9Step step) {
    step.parts.reset();
    return step;
}

class KanaBridgeTest : public EngineBridgeTest {
protected:
    void SetUp() override {
        EngineBridgeTest::SetUp();
        fs::create_directories(prebuilt());
        // The dictionary goes into the prebuilt folder, which both sessions read. It must be
        // written before the first conversion, and the expected 橋を of the test below depends on
        // its contents.
        core::ja_test::write_file(prebuilt() / "tavik_japanese.jadic", core::ja_test::write_jadic(core::ja_test::conversion_dictionary()));
        fs::create_directories(temp_.root() / "direct");
    }
    // The direct composer learns into a folder of its own, so that both sessions start alike.
    core::JaComposer::Dirs directDirs() const { return {(temp_.root() / "direct").string(), prebuilt().string()}; }

    tavik::testing::TestRime rime;
};

TEST_F(KanaBridgeTest, AKanaSessionGivesTheStepsOfTheDirectCalls) {
    auto engine = start();
    ASSERT_TRUE(engine);
    // The raw handle is kept so that the reference count can be asked for at the end. Holding this
    // number does not count as a reference.
    const std::uint64_t engineHandle = engine->handle();
    JaComposer kana = JaComposer::create();
    core::JaComposer direct;
    const auto dirs = directDirs();

    // Both steps are taken without their times, encoded, and compared as bytes. The step's name
    // goes into the message, because a single difference early in the session can make all later
    // steps fail too.
    auto same = [&](const T9Step& app, const core::T9Step& want, const std::string& step) {
        EXPECT_EQ(encodeValue(withoutTimes(app)), wire::encode_whole(withoutTimes(want)).value()) << step;
    };
    for (char ch : std::string("hashiwo")) {
        const std::string key(1, ch);
        // The two calls are arguments of one function, so C++ does not fix which of them runs
        // first. That is harmless here, because each composer keeps its own state and learns into
        // its own folder.
        same(kana.key(*engine, key, false, false), direct.key(dirs, key, false, false), "key " + key);
    }
    EXPECT_TRUE(kana.isComposing());
    EXPECT_FALSE(kana.hasPredictions());
    // This step is kept in a variable because it is compared twice: with the direct call, and with
    // a literal result. The second comparison guards against both sides agreeing on a step that
    // converted nothing.
    const T9Step converted = kana.space(*engine);
    same(converted, direct.space(dirs), "space");
    // Calling back() on an empty vector is undefined, so the test must stop here if there are no
    // operations.
    ASSERT_FALSE(converted.ops.empty());
    EXPECT_EQ(converted.ops.back(), T9Op{T9Op::setMarked{"橋を"}});
    // The steps from here on build on each other: undo works on the conversion just made, pick on
    // the list after the undo, and so on to enter, which ends the composition. Changing the order
    // on one side only would break every later comparison.
    same(kana.control(*engine, KanaControl::undo, ""), direct.control(dirs, core::KanaControl::Undo, ""), "undo");
    same(kana.pick(*engine, 1), direct.pick(dirs, 1), "pick");
    same(kana.backspace(*engine), direct.backspace(dirs), "backspace");
    same(kana.enter(*engine), direct.enter(dirs), "enter");
    EXPECT_FALSE(kana.isComposing());
    // The engine went in as an argument six times and kept its one reference.
    EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(engineHandle), 1u);
}

TEST_F(KanaBridgeTest, TwoComposersKeepApartAndAnEmptyOneResets) {
    auto engine = start();
    ASSERT_TRUE(engine);
    JaComposer first = JaComposer::create();
    JaComposer second = JaComposer::create();
    EXPECT_NE(first.handle(), second.handle());
    // Both composers could use the same engine, yet only the first receives k and a. If the
    // composing state lived in the engine or in a shared place, the second would report that it is
    // composing too.
    first.key(*engine, "k", false, false);
    first.key(*engine, "a", false, false);
    EXPECT_TRUE(first.isComposing());
    EXPECT_FALSE(second.isComposing());
    core::JaComposer direct;
    EXPECT_EQ(encodeValue(withoutTimes(second.reset())), wire::encode_whole(withoutTimes(direct.reset())).value());
    // Asked again after the reset of the second composer, since a reset that reached beyond its
    // own object would have ended the first one's composition.
    EXPECT_TRUE(first.isComposing());
}

// The nine-key engine answers with the candidates of the longest known prefix of the rest of the
// input: 64 gives 你 and 米, 644 thirty words, a locked ni gives 你, 426 gives 好.
class NineKeyBridgeTest : public EngineBridgeTest {
protected:
    void SetUp() override {
        EngineBridgeTest::SetUp();
        rime.set_current_schema("tavik_t9");
        rime.add_candidates("tavik_t9", "64", {{"你", "ni"}, {"米", "mi"}});
        rime.add_candidates("tavik_t9", "NI'", {{"你", "ni"}});
        rime.add_candidates("tavik_t9", "426", {{"好", "hao"}});
        // More than the head page, for the pad's longer list.
        std::vector<tavik::testing::TestRime::Entry> many;
        // The texts run from 你0 to 你29 and all share one reading. Being distinct, they show in the
        // comparison if an entry is lost, repeated or moved.
        for (int i = 0; i < 30; ++i) many.push_back({"你" + std::to_string(i), "ni"});
        rime.add_candidates("tavik_t9", "644", many);
    }

    base::TestClock clock;  // replays take no time, so no step carries a timing note
    // The override refers to the clock above it. Members are destroyed in reverse order, so the
    // override ends before the clock does, and swapping the two declarations would break that.
    base::ClockOverride over{clock};
    tavik::testing::TestRime rime;
};

// Digits, a lock, a partial pick and its commit, then the pad's other gestures. A pick works on the
// engine's current composition, which both composers share through the one process engine, so the
// direct session runs first and the bound one replays it.
TEST_F(NineKeyBridgeTest, ANineKeySessionGivesTheStepsOfTheDirectCalls) {
    // Each step is stored twice, once per side, because the two composers and engines are
    // different types and some methods are spelt differently, such as moveCaret and move_caret. A
    // step changed on one side must be changed on the other.
    struct Step {
        std::string name;
        std::function<T9Step(T9Composer&, ImeEngine&)> app;
        std::function<core::T9Step(core::T9Composer&, core::ImeEngine&)> direct;
    };
    std::vector<Step> session;
    // The digits are chosen for the picks that follow. Locking ni uses up 64 and leaves 426, so
    // the first pick takes 你 for the locked part and only the second, 好 for 426, completes the
    // input.
    for (char ch : std::string("64426")) {
        const std::string key(1, ch);
        // The key is captured by value. The lambdas run long after this loop, when a reference to
        // the loop's local string would dangle.
        session.push_back({"key " + key, [key](auto& c, auto& e) { return c.key(e, key, true, "你说"); },
                           [key](auto& c, auto& e) { return c.key(e, key, true, "你说"); }});
    }
    session.push_back({"lock ni", [](auto& c, auto& e) { return c.lock(e, "ni"); }, [](auto& c, auto& e) { return c.lock(e, "ni"); }});
    // The same call, pick 0, is made twice with different effect: the first leaves input over, so
    // the composition goes on, and the second has nothing left after it and commits.
    session.push_back({"partial pick", [](auto& c, auto& e) { return c.pick(e, 0); }, [](auto& c, auto& e) { return c.pick(e, 0); }});
    session.push_back({"pick commits", [](auto& c, auto& e) { return c.pick(e, 0); }, [](auto& c, auto& e) { return c.pick(e, 0); }});
    // A fresh input follows the commit, this time with the thirty-word list, so that the call to
    // more has something beyond the head page to return.
    for (char ch : std::string("644")) {
        const std::string key(1, ch);
        session.push_back({"key " + key, [key](auto& c, auto& e) { return c.key(e, key, true, ""); },
                           [key](auto& c, auto& e) { return c.key(e, key, true, ""); }});
    }
    session.push_back({"more", [](auto& c, auto& e) { return c.more(e, 30); }, [](auto& c, auto& e) { return c.more(e, 30); }});
    session.push_back({"cycle", [](auto& c, auto& e) { return c.cycle(e); }, [](auto& c, auto& e) { return c.cycle(e); }});
    session.push_back({"move caret", [](auto& c, auto& e) { return c.moveCaret(e, -1); },
                       [](auto& c, auto& e) { return c.move_caret(e, -1); }});
    session.push_back({"caret to marked", [](auto& c, auto& e) { return c.moveCaretToMarked(e, 1); },
                       [](auto& c, auto& e) { return c.move_caret_to_marked(e, 1); }});
    session.push_back({"settle", [](auto& c, auto& e) { return c.settle(e); }, [](auto& c, auto& e) { return c.settle(e); }});
    session.push_back({"backspace", [](auto& c, auto& e) { return c.backspace(e); }, [](auto& c, auto& e) { return c.backspace(e); }});
    session.push_back({"space", [](auto& c, auto& e) { return c.space(e); }, [](auto& c, auto& e) { return c.space(e); }});
    session.push_back({"enter", [](auto& c, auto& e) { return c.enter(e); }, [](auto& c, auto& e) { return c.enter(e); }});

    // The direct results are kept as encoded bytes and not as steps. They can then be compared
    // with the application's type directly, and nothing from the first session has to stay alive
    // for the second.
    std::vector<std::vector<std::uint8_t>> want;
    {
        // The braces end the direct composer and engine before the bound engine starts. Running
        // both at once would let each session change the composition that the other is about to
        // pick from.
        auto engine = core::ImeEngine::start(shared().string(), user().string(), prebuilt().string());
        ASSERT_TRUE(engine);
        core::T9Composer direct;
        // The result is dereferenced twice because it holds a pointer to the engine, while the
        // stored step takes a reference to the engine itself.
        for (const Step& step : session) want.push_back(wire::encode_whole(withoutTimes(step.direct(direct, **engine))).value());
        EXPECT_FALSE(direct.is_composing());
    }

    auto engine = start();
    ASSERT_TRUE(engine);
    T9Composer nineKey = T9Composer::create();
    std::optional<T9Step> committed;
    // The index ties step i to the bytes recorded for it, which holds because both loops go
    // through the same session vector in the same order.
    for (std::size_t i = 0; i < session.size(); ++i) {
        const T9Step step = session[i].app(nineKey, *engine);
        EXPECT_EQ(encodeValue(withoutTimes(step)), want[i]) << session[i].name;
        // The engine went in as an argument and kept its one reference.
        EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(engine->handle()), 1u) << session[i].name;
        // The step is found by its name, so renaming it in the session above means renaming it
        // here. Otherwise the optional stays empty and the assertion below stops the test.
        if (session[i].name == "pick commits") committed = step;
    }
    EXPECT_FALSE(nineKey.isComposing());
    // The session did what it was written for: 你 picked of ni, then 好 committed the two.
    ASSERT_TRUE(committed);
    // Equal bytes alone would also be reached by two sessions that both did nothing. The literal
    // result shows that the picks worked: one single insert with both characters, and nothing
    // inserted separately for the first.
    EXPECT_EQ(committed->ops, (std::vector<T9Op>{T9Op{T9Op::insert{"你好"}}}));
}

TEST_F(NineKeyBridgeTest, TwoComposersKeepApartAndAnEmptyOneResets) {
    auto engine = start();
    ASSERT_TRUE(engine);
    T9Composer first = T9Composer::create();
    T9Composer second = T9Composer::create();
    EXPECT_NE(first.handle(), second.handle());
    EXPECT_TRUE(first.key(*engine, "6", true, "").handled);
    EXPECT_TRUE(first.isComposing());
    EXPECT_FALSE(second.isComposing());
    // A direct composer that has had no input gives the reference for the reset. Neither side
    // needs an engine for this call.
    core::T9Composer direct;
    EXPECT_EQ(encodeValue(withoutTimes(second.reset())), wire::encode_whole(withoutTimes(direct.reset())).value());
    EXPECT_FALSE(second.isComposing());
    EXPECT_TRUE(first.isComposing());
}

// ---- Tables --------------------------------------------------------------------------------------

TEST_F(EngineBridgeTest, TablesAnswerTrimmedLowerCaseAndReleaseOnce) {
    // A file that cannot be opened gives an empty result and no object, so there is no handle to
    // free and no error to read.
    EXPECT_FALSE(emojiHintsOpen((temp_.root() / "missing.tsv").string()).has_value());
    EXPECT_FALSE(predictOpen((temp_.root() / "missing.tsv").string()).has_value());

    const std::string emoji = (temp_.root() / "emoji.tsv").string();
    const std::string predict = (temp_.root() / "predict.tsv").string();
    // Each line is a key followed by its answers, separated by tabs. The key cat has two answers,
    // so the limit of 1 used below really cuts something off.
    writeFile(emoji, "cat\t\xF0\x9F\x90\xB1\t\xF0\x9F\x98\xBA\ndog\t\xF0\x9F\x90\xB6\n");
    writeFile(predict, "<s>\tI\tThe\nthe\tend\tlast\n");
    static std::atomic<int> frees{0};
    // The counter is static so that the lambdas can reach it without a capture. It is therefore
    // set to zero by hand, because a repeated run in the same process would start from the old
    // number.
    frees = 0;
    {
        // The count is taken and the call passed on, so the objects are really released and the
        // expiry checks at the end keep their meaning.
        Substitute<&CoreEntries::free_emojihints> countHints([](std::uint64_t h, CallStatus* s) {
            ++frees;
            ::tavik_free_emojihints(h, s);
        });
        Substitute<&CoreEntries::free_predicttable> countTables([](std::uint64_t h, CallStatus* s) {
            ++frees;
            ::tavik_free_predicttable(h, s);
        });
        auto hints = emojiHintsOpen(emoji);
        auto table = predictOpen(predict);
        ASSERT_TRUE(hints && table);
        const auto direct = core::emoji_hints_open(emoji);
        // The size is taken before the lookups and compared again after them, so a lookup that
        // added something to the table, for an unknown word for instance, would be noticed.
        const std::uint64_t bytes = hints->memoryBytes();
        EXPECT_EQ(bytes, direct->memory_bytes());
        EXPECT_EQ(hints->lookup("  CaT \t", 5), hints->lookup("cat", 5));
        EXPECT_EQ(hints->lookup("cat", 5), direct->lookup("cat", 5));
        EXPECT_EQ(hints->lookup("cat", 1).size(), 1u);
        // The edge cases are a limit of zero, a word that is empty once trimmed, and a word that
        // is not in the table. All three give an empty list and no error.
        EXPECT_TRUE(hints->lookup("cat", 0).empty());
        EXPECT_TRUE(hints->lookup("   ", 3).empty());
        EXPECT_TRUE(hints->lookup("cow", 3).empty());
        EXPECT_EQ(hints->memoryBytes(), bytes);
        EXPECT_EQ(table->nextWords("The ", 5), core::predict_open(predict)->next_words("The ", 5));
        EXPECT_TRUE(table->nextWords("The ", 0).empty());
        EXPECT_EQ(frees, 0);  // method calls give up only their own clone, inside the core
        std::weak_ptr<core::EmojiHints> hintsObject = core::abi::object_at<core::EmojiHints>(hints->handle());
        std::weak_ptr<core::PredictTable> tableObject = core::abi::object_at<core::PredictTable>(table->handle());
        // Resetting the optional destroys its wrapper, which calls the release entry once, so two
        // resets make two calls. This has to happen inside the braces, since the counting entries
        // are taken out at their end.
        hints.reset();
        table.reset();
        EXPECT_EQ(frees, 2);
        EXPECT_TRUE(hintsObject.expired());
        EXPECT_TRUE(tableObject.expired());
    }
}

// ---- Free functions -----------------------------------------------------------------------------

TEST_F(EngineBridgeTest, KeyboardFreeFunctionsAnswerAsTheCore) {
    // Each stroke is two lists of coordinates of equal length. There are two strokes so that the
    // calls below can name indexes 0 and 1, and the strokes differ so that swapping them or their
    // lists would show.
    const std::vector<InkStroke> strokes{{{0.f, 10.f, 20.f}, {0.f, 10.f, 20.f}}, {{40.f, 40.f}, {0.f, 30.f}}};
    const auto coreStrokes = toCore<std::vector<core::InkStroke>>(strokes);
    const std::vector<std::string> enabled{"en", "zh", "ja"};
    const std::vector<std::string> latin{"en"};
    // The store is built through the bridge and then serves as input for the other learned-word
    // calls, so these work on a list that holds an entry. It is itself compared with the core's
    // answer further down.
    const std::vector<std::string> store = learnedAfterKeep({}, "en", "tavik", 10);

    EXPECT_SAME(shadowReadyMs(), core::abi::shadow_ready_ms());
    EXPECT_SAME(autoShift("word. ", AutoCapitalization::sentences, PunctField::text),
                core::abi::auto_shift("word. ", core::AutoCapitalization::Sentences, core::PunctField::Text));
    EXPECT_SAME(autocorrectTrigger(","), core::abi::autocorrect_trigger(","));
    EXPECT_SAME(doubleSpacePeriod("word "), core::abi::double_space_period("word "));
    EXPECT_SAME(cheonjiinKey("ㅣ", "ㆍ"), core::abi::cheonjiin_key("ㅣ", "ㆍ"));
    EXPECT_SAME(cheonjiinBackspace("ㅣㆍ"), core::abi::cheonjiin_backspace("ㅣㆍ"));
    EXPECT_SAME(hangulKey("ㄱ", "ㅏ"), core::abi::hangul_key("ㄱ", "ㅏ"));
    EXPECT_SAME(hangulBackspace("ㄱㅏ"), core::abi::hangul_backspace("ㄱㅏ"));
    const std::vector<std::string> contexts{"가나다"};
    EXPECT_SAME(hangulSameField(contexts, "가나다"), core::abi::hangul_same_field(contexts, "가나다"));
    EXPECT_SAME(handwritingPieces(strokes, 100.f), core::abi::handwriting_pieces(coreStrokes, 100.f));
    EXPECT_SAME(handwritingPiecesWithBreaks(strokes, 100.f, {1}), core::abi::handwriting_pieces_with_breaks(coreStrokes, 100.f, {1}));
    const Bytes raster = handwritingRaster(strokes, {0, 1});
    EXPECT_EQ(raster, core::abi::handwriting_raster(coreStrokes, {0, 1}));
    // The raster has one byte per cell of a square. The side is widened to size_t before the
    // multiplication, so the product is computed in that type and compared without mixing signs or
    // widths.
    EXPECT_EQ(raster.size(), std::size_t{handwritingRasterSide()} * handwritingRasterSide());
    EXPECT_SAME(handwritingRasterSide(), core::abi::handwriting_raster_side());
    const std::vector<std::vector<std::string>> pages = languageChipPages(enabled, "zh", {"ja"}, 2);
    EXPECT_EQ(pages, core::abi::language_chip_pages(enabled, "zh", {"ja"}, 2));
    // The size check keeps the comparison above from being satisfied by two answers that are both
    // empty or have no second page.
    EXPECT_GT(pages.size(), 1u);
    EXPECT_SAME(languageKey(enabled, latin, "zh", {"en"}), core::abi::language_key(enabled, latin, "zh", {"en"}));
    EXPECT_SAME(languageKeyChoices(enabled, latin), core::abi::language_key_choices(enabled, latin));
    EXPECT_SAME(languageRecentAfterUse({"en", "ja"}, "ja", 3), core::abi::language_recent_after_use({"en", "ja"}, "ja", 3));
    EXPECT_SAME(languageWhenEngineDown(enabled, "zh", {"zh"}), core::abi::language_when_engine_down(enabled, "zh", {"zh"}));
    EXPECT_SAME(store, core::abi::learned_after_keep({}, "en", "tavik", 10));
    EXPECT_SAME(learnedAfterTyped(store, "en", "taviks", 10), core::abi::learned_after_typed(store, "en", "taviks", 10));
    EXPECT_SAME(learnedCompletions(store, "en", "TA", 5), core::abi::learned_completions(store, "en", "TA", 5));
    EXPECT_SAME(learnedHas(store, "en", "tavik"), core::abi::learned_has(store, "en", "tavik"));
    EXPECT_SAME(spellKeepLabel("tavik", "de"), core::abi::spell_keep_label("tavik", "de"));
    EXPECT_SAME(predictContext("I went "), core::abi::predict_context("I went "));
    EXPECT_SAME(suggestPunctuation("12", false, PunctField::number),
                core::abi::suggest_punctuation("12", false, core::PunctField::Number));
    EXPECT_SAME(suggestPunctuation("你好", true, PunctField::text), core::abi::suggest_punctuation("你好", true, core::PunctField::Text));
    EXPECT_SAME(suggestJapanesePunctuation("12", PunctField::text),
                core::abi::suggest_japanese_punctuation("12", core::PunctField::Text));
    // There is nothing to compare for this call. The named file was never written, and the test
    // asks only that registering such a path returns normally.
    emojiHintsRegister("bridge-test", (temp_.root() / "none.tsv").string());

    // The typing helpers.
    const FieldSnapshot snapshot{"doc", "I wrote helo", "", " there"};
    const auto coreSnapshot = toCore<core::FieldSnapshot>(snapshot);
    const std::vector<FieldStep> steps{{0, snapshot}, {-3, FieldSnapshot{"doc", "I wrote", "", " helo there"}}};
    const auto coreSteps = toCore<std::vector<core::FieldStep>>(steps);
    // The anchors are the text on either side of the word helo in the snapshot above. The later
    // snapshot with hello keeps both of them, so the replaced word can be read from between them.
    const CorrectionAnchors anchors{"I wrote ", " there"};
    EXPECT_SAME(spellCased("hello", "Helo", true), core::abi::spell_cased("hello", "Helo", true));
    EXPECT_SAME(spellCorrects("helo", "hello"), core::abi::spell_corrects("helo", "hello"));
    EXPECT_SAME(spellLanguage("en_US", std::string("gb"), {"en", "en-GB"}),
                core::abi::spell_language("en_US", std::string("gb"), {"en", "en-GB"}));
    EXPECT_SAME(spellSpan("I wrote helo", "en"), core::abi::spell_span("I wrote helo", "en"));
    EXPECT_SAME(t9Preedit("94664", {}), core::abi::t9_preedit("94664", {}));
    EXPECT_SAME(t9SegmentChoices("94664", {}), core::abi::t9_segment_choices("94664", {}));
    EXPECT_SAME(telexApply("nguoi", "w"), core::abi::telex_apply("nguoi", "w"));
    EXPECT_SAME(correctionAnchors("helo", snapshot), core::abi::correction_anchors("helo", coreSnapshot));
    EXPECT_SAME(readCorrection("helo", anchors, "doc", FieldSnapshot{"doc", "I wrote hello", "", " there"}),
                core::abi::read_correction("helo", toCore<core::CorrectionAnchors>(anchors), "doc",
                                           core::FieldSnapshot{"doc", "I wrote hello", "", " there"}));
    EXPECT_SAME(stitchWholeField(steps), core::abi::stitch_whole_field(coreSteps));
    EXPECT_SAME(confirmWholeField(steps, std::nullopt, steps[1]),
                core::abi::confirm_whole_field(coreSteps, std::nullopt, coreSteps[1]));
    EXPECT_SAME(wholeFieldDecision("src", "doc", steps, std::nullopt, std::nullopt),
                core::abi::whole_field_decision("src", "doc", coreSteps, std::nullopt, std::nullopt));
    EXPECT_SAME(wholeFieldMaxSteps(), core::abi::whole_field_max_steps());
    EXPECT_SAME(replacementDecision(snapshot, snapshot, "src"), core::abi::replacement_decision(coreSnapshot, coreSnapshot, "src"));
    EXPECT_SAME(undoDecision("helo", "doc", " there", snapshot), core::abi::undo_decision("helo", "doc", " there", coreSnapshot));
    const FieldScene scene = fieldScene(false, HostReturnKey::search);
    EXPECT_SAME(scene, core::abi::field_scene(false, core::HostReturnKey::Search));
    EXPECT_SAME(fieldSceneWire(scene), core::abi::field_scene_wire(toCore<core::FieldScene>(scene)));
    // The wire form must lead back to the scene it was made from. Comparing each direction with
    // the core would not show this by itself, because both directions could agree with the core
    // and still not undo each other.
    EXPECT_EQ(fieldSceneFromWire(fieldSceneWire(scene)), scene);
    EXPECT_SAME(fieldSceneFromWire(std::nullopt), core::abi::field_scene_from_wire(std::nullopt));
    EXPECT_SAME(flattenLineBreaks("a\nb\r\nc"), core::abi::flatten_line_breaks("a\nb\r\nc"));
}

// What the core receives: every buffer the application makes, in order, and the scalars of one call.
struct Sent {
    static inline std::vector<std::vector<std::uint8_t>> buffers;
    static inline std::vector<int> english;
};

class SentBuffers {
public:
    SentBuffers() {
        // Members are initialised before the constructor's body runs, so the recording entry is
        // already in place here. Clearing drops what an earlier test left in the static list.
        Sent::buffers.clear();
    }

private:
    Substitute<&CoreEntries::buffer_from_bytes> record_{[](std::int32_t n, const std::uint8_t* data, CallStatus* s) {
        // The bytes are copied because the list outlives the call. An argument of length zero
        // still adds an empty entry, so it keeps its place in the order.
        Sent::buffers.emplace_back(data, data + n);
        return ::tavik_core_buffer_from_bytes(n, data, s);
    }};
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(EngineBridgeTest, TypingHelpersSendTheirArgumentsInOrder) {
    using B = std::vector<std::vector<std::uint8_t>>;
    SentBuffers sent;
    EXPECT_EQ(spellLanguage("en", std::nullopt, {}), std::nullopt);
    // The three arguments show three forms: a text is its bare bytes without a length in front, an
    // absent optional is the single byte 0, and an empty list is its count of zero in four bytes.
    EXPECT_EQ(Sent::buffers, (B{bytes("en"), {0}, {0, 0, 0, 0}}));

    Sent::buffers.clear();
    const FieldSnapshot snapshot{"d", "b", "", "a"};
    (void)confirmWholeField({FieldStep{0, snapshot}}, std::nullopt, std::nullopt);
    // The count is asserted before the entries are read by index, since fewer buffers would make
    // those reads go past the end. The two single zero bytes are the two absent optionals.
    ASSERT_EQ(Sent::buffers.size(), 3u);
    EXPECT_EQ(Sent::buffers[0], encodeValue(std::vector<FieldStep>{FieldStep{0, snapshot}}));
    EXPECT_EQ(Sent::buffers[1], std::vector<std::uint8_t>{0});
    EXPECT_EQ(Sent::buffers[2], std::vector<std::uint8_t>{0});

    Sent::buffers.clear();
    (void)readCorrection("ins", CorrectionAnchors{"b", "a"}, "doc", snapshot);
    EXPECT_EQ(Sent::buffers, (B{bytes("ins"), encodeValue(CorrectionAnchors{"b", "a"}), bytes("doc"), encodeValue(snapshot)}));

    Sent::buffers.clear();
    (void)fieldSceneFromWire(std::nullopt);
    EXPECT_EQ(Sent::buffers, (B{{0}}));

    Sent::buffers.clear();
    EXPECT_GT(wholeFieldMaxSteps(), 0u);
    // A call without arguments must make no buffer at all, and its number comes back as a plain
    // scalar. The list was cleared just before, so any entry here would come from this call.
    EXPECT_TRUE(Sent::buffers.empty());
}

TEST_F(EngineBridgeTest, SuggestPunctuationSendsEnglishAsOneOrZero) {
    Sent::english.clear();
    Substitute<&CoreEntries::suggest_punctuation> record([](CoreBuffer before, std::int8_t english, CoreBuffer field, CallStatus* s) {
        // The byte is stored as an int, which gtest prints as a number in a failure message where
        // an int8_t may be shown as a character.
        Sent::english.push_back(english);
        return ::tavik_suggest_punctuation(before, english, field, s);
    });
    (void)suggestPunctuation("a", true, PunctField::text);
    (void)suggestPunctuation("a", false, PunctField::text);
    EXPECT_EQ(Sent::english, (std::vector<int>{1, 0}));
}

TEST_F(EngineBridgeTest, AResultBufferWithoutDataIsTheEmptyText) {
    // The unary plus turns the lambda into a function pointer explicitly. The returned
    // CoreBuffer{} has no allocation behind it, and the wrapper must read it as empty text without
    // touching its data pointer.
    Substitute<&CoreEntries::telex_apply> telex(+[](CoreBuffer a, CoreBuffer b, CallStatus* s) {
        ::tavik_core_buffer_free(a, s);
        ::tavik_core_buffer_free(b, s);
        return CoreBuffer{};
    });
    Substitute<&CoreEntries::flatten_line_breaks> flatten(+[](CoreBuffer a, CallStatus* s) {
        ::tavik_core_buffer_free(a, s);
        return CoreBuffer{};
    });
    EXPECT_EQ(telexApply("a", "w"), "");
    EXPECT_EQ(flattenLineBreaks("a\nb"), "");
}

void callWithBytesLeftOver() {
    // The table is made ready first and one entry is overwritten afterwards. No Substitute puts
    // the old entry back, because the function is meant to run in the death test's child, which
    // does not survive the call.
    ensureCoreBridgeReady();
    coreEntries().spell_language = [](CoreBuffer a, CoreBuffer b, CoreBuffer c, CallStatus* s) {
        ::tavik_core_buffer_free(a, s);
        ::tavik_core_buffer_free(b, s);
        ::tavik_core_buffer_free(c, s);
        // The first zero is already a complete answer, an absent optional. The second is therefore
        // left over after decoding, and the reader must treat that as a broken boundary and not
        // ignore it.
        const std::uint8_t extra[] = {0, 0};
        return ::tavik_core_buffer_from_bytes(2, extra, s);
    };
    (void)spellLanguage("en", std::nullopt, {});
}

TEST(EngineBridgeDeathTest, AResultWithBytesLeftOverEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The replacement is made in a named function because the preprocessor splits macro arguments
    // at commas outside parentheses, and the braces of {0, 0} would not protect theirs.
    EXPECT_DEATH(callWithBytesLeftOver(), "still has data after lifting");
}

// ---- The order of the start-up check ----------------------------------------------------------

struct Asked {
    // One record is written per checksum asked for. The owner stays empty for the free family,
    // whose names already tell the object, and the log keeps the records in the order of asking.
    std::string family, owner, name;
    static inline std::vector<Asked> log;
};

CoreEntries askingEntries() {
    CoreEntries e;
    Asked::log.clear();
    // The init entries are replaced by empty functions, so running the check with this table hands
    // no callback tables to the core a second time.
    e.init_httptransport = [](const TavikHttpTransportTable*) {};
    e.init_sessionstore = [](const TavikSessionStoreTable*) {};
    e.init_transcriptlistener = [](const TavikTranscriptListenerTable*) {};
    e.init_voicesegmentlistener = [](const TavikVoiceSegmentListenerTable*) {};
// The interface description is included as a list of macro calls, so each of its forms needs a
// definition here, even an empty one. The forms below install one logging entry per item, so a new
// item in the description is covered without a change here.
#define OBJECT(O, o)
// The entry logs the question and then returns the core's real checksum. With an invented value
// the check would find a mismatch and could not give the 0 that the test requires.
#define FREE(name, ...)                                       \
    e.checksum_##name = [] {                                  \
        Asked::log.push_back({"free", "", #name});            \
        return ::tavik_checksum_##name();                     \
    };
// The form carries the object's name in two spellings: o builds the entry and function names, and
// O is written to the log, where it is compared with the object lists of the test below.
#define METHOD(O, o, name, ...)                               \
    e.checksum_##o##_##name = [] {                            \
        Asked::log.push_back({"method", #O, #name});          \
        return ::tavik_checksum_##o##_##name();               \
    };
#define CONSTRUCTOR(O, o, name, ...)                          \
    e.checksum_##o##_##name = [] {                            \
        Asked::log.push_back({"constructor", #O, #name});     \
        return ::tavik_checksum_##o##_##name();               \
    };
// Callbacks are logged under their interface's name, but the test compares only the method names,
// as one sequence across all interfaces.
#define CALLBACK(I, i, slot, name, ...)                       \
    e.checksum_##i##_##name = [] {                            \
        Asked::log.push_back({"callback", #I, #name});        \
        return ::tavik_checksum_##i##_##name();               \
    };
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
    return e;
}

// Where `name` stands in `order`; the end for a name the order does not know.
std::size_t rank(const std::vector<std::string>& order, const std::string& name) {
    // std::find gives the end for an unknown name, so the rank is then the size of the list. The
    // test uses this: a rank that is not below the size means that the name is missing from the
    // list.
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
}

TEST(StartupOrderTest, FamiliesObjectsAndMembersAreAskedInTheFixedOrder) {
    // The log is cleared while the table is built and filled while the check runs. The check must
    // succeed, otherwise the order that is read below would come from a failed start-up.
    ASSERT_EQ(coreBridgeCheck(askingEntries()), 0);
    const std::vector<std::string> families{"free", "method", "constructor", "callback"};
    const std::vector<std::string> objects{"ImeEngine",     "EmojiHints",   "JaComposer", "PredictTable",  "TavikService",
                                           "ResponseSink",  "VoiceSession", "T9Composer", "VoiceSegmenter"};
    // Each object's methods in their table order (an object may not have all of them yet).
    const std::map<std::string, std::vector<std::string>> members{
        {"ImeEngine",
         {"candidates", "clear", "clear_user_dictionary", "current_schema", "learn_terms", "move_caret",
          "move_caret_to_preedit", "note_touch", "predict_after", "predict_next", "process_key", "replace_input",
          "schemas", "select_candidate", "select_schema", "set_caret_locked", "set_english_words", "set_fuzzy",
          "set_key_layout", "set_shadow_decoder", "set_traditional", "settle", "snapshot", "start_words",
          "startup_ms", "t9_reading", "teach", "user_data_bytes", "version", "warm", "handwriting_candidates"}},
        {"EmojiHints", {"lookup", "memory_bytes"}},
        {"JaComposer",
         {"backspace", "control", "enter", "has_predictions", "is_composing", "key", "pick", "reset", "space"}},
        {"PredictTable", {"next_words"}},
        {"T9Composer",
         {"backspace", "cycle", "enter", "is_composing", "key", "lock", "more", "move_caret", "move_caret_to_marked",
          "pick", "reset", "settle", "space"}},
    };
    const std::vector<std::string> constructors{"ImeEngine", "JaComposer", "TavikService", "T9Composer", "VoiceSegmenter"};
    const std::vector<std::string> callbacks{"send", "send_streaming", "sleep_ms", "load", "save", "clear", "notify",
                                             "now_ms", "ai_processing_allowed", "time_zone", "on_transcript", "on_stopped"};

    const auto& log = Asked::log;
    std::vector<std::string> askedCallbacks;
    // Each record is compared only with the one before it. That is enough for the whole log, since
    // an order that holds between all neighbours holds throughout.
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Asked& a = log[i];
        if (a.family == "callback") askedCallbacks.push_back(a.name);
        if (a.family == "method" || a.family == "constructor") {
            EXPECT_LT(rank(objects, a.owner), objects.size()) << a.owner;
        }
        if (i == 0) continue;
        const Asked& p = log[i - 1];
        const std::string where = p.owner + "::" + p.name + " then " + a.owner + "::" + a.name;
        EXPECT_LE(rank(families, p.family), rank(families, a.family)) << where;
        // Owners and names start again from the beginning in each family, so comparing them across
        // a change of family would report false errors.
        if (p.family != a.family) continue;
        if (a.family == "method") {
            // Equal ranks are allowed because an object has several methods in a row. Once the log
            // has moved on to a later object, an earlier one may not come back.
            EXPECT_LE(rank(objects, p.owner), rank(objects, a.owner)) << where;
            // Objects without a list in members, such as TavikService, are held only to the order
            // of the objects. Their methods may stand in any order among themselves.
            if (p.owner == a.owner && members.count(a.owner)) {
                const auto& order = members.at(a.owner);
                // The comparison is strict, so a method that is asked twice in a row fails as
                // well. For EmojiHints, lookup has rank 0 and memory_bytes rank 1, which passes,
                // and the reverse would not.
                EXPECT_LT(rank(order, p.name), rank(order, a.name)) << where;
                EXPECT_LT(rank(order, a.name), order.size()) << where;
            }
        }
        if (a.family == "constructor") {
            // Also strict, because each object in this list has one constructor. A second one for
            // the same object would have an equal rank and fail.
            EXPECT_LT(rank(constructors, p.owner), rank(constructors, a.owner)) << where;
        }
    }
    // The callbacks are compared as a whole list, so an added, missing or moved one fails here and
    // the list above must be brought in line.
    EXPECT_EQ(askedCallbacks, callbacks);
    // Every item was asked once, the engine's handwriting candidates its last method.
    constexpr std::size_t items = 0
#define OBJECT(O, o)
#define FREE(...) +1
#define METHOD(...) +1
#define CONSTRUCTOR(...) +1
#define CALLBACK(...) +1
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
        ;
    // Every form but OBJECT expands to +1, so the constant is the number of items in the
    // description. A log that is shorter means an item was not asked, and a longer one that an
    // item was asked again.
    EXPECT_EQ(log.size(), items);
    // The search runs from the end of the log, so the first match is the engine's last method. The
    // assertion that follows protects the access in case there is no match.
    const auto lastEngine = std::find_if(log.rbegin(), log.rend(), [](const Asked& a) { return a.owner == "ImeEngine" && a.family == "method"; });
    ASSERT_NE(lastEngine, log.rend());
    EXPECT_EQ(lastEngine->name, "handwriting_candidates");
}

#undef EXPECT_SAME

}  // namespace
}  // namespace tavik::bind
