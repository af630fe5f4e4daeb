// The keyboard objects behind their protocols: the wrappers implement them, a fake stands in for
// the core, and the handle conversions keep the reference counts of the boundary.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/client/objects.h"
#include "testing/client/fake_objects.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::bind {
namespace {

static_assert(std::is_base_of_v<ImeEngineProtocol, ImeEngine>);
static_assert(std::is_base_of_v<T9ComposerProtocol, T9Composer>);
static_assert(std::is_base_of_v<JaComposerProtocol, JaComposer>);
static_assert(std::is_base_of_v<EmojiHintsProtocol, EmojiHints>);
static_assert(std::is_base_of_v<PredictTableProtocol, PredictTable>);
static_assert(std::is_same_v<decltype(std::declval<const ImeEngineProtocol&>().selectSchema("")),
                             base::Result<std::int64_t, CallError<ImeError>>>);
static_assert(std::is_same_v<decltype(std::declval<const T9ComposerProtocol&>().key(
                                 std::declval<const ImeEngine&>(), "", true, "")),
                             T9Step>);

// A keyboard front end's tap run, written against the protocol: each key of `keys`, then what the
// composer says it holds. The marked text is the last step's.
struct TapRun {
    std::vector<T9Step> steps;
    bool composing = false;
};
TapRun tapKeys(const T9ComposerProtocol& composer, const ImeEngine& engine, std::string_view keys,
               const std::string& before) {
    TapRun run;
    for (char key : keys) run.steps.push_back(composer.key(engine, std::string(1, key), true, before));
    run.composing = composer.isComposing();
    return run;
}

TEST(KeyboardProtocolTest, AFakeComposerStandsInForTheCore) {
    fakes::FakeT9Composer composer;
    std::vector<std::string> seen;
    composer.handlers.key = [&](const ImeEngine& engine, const std::string& text, bool accepts, const std::string& before) {
        EXPECT_EQ(engine.handle(), 0u);  // the engine went through as it was, never to the core
        seen.push_back(text + (accepts ? "+" : "-") + before);
        T9Step step;
        step.handled = true;
        step.ops.push_back(T9Op{T9Op::setMarked{"m" + text}});
        return step;
    };
    composer.handlers.isComposing = [] { return true; };
    const ImeEngine engine(ImeEngine::NoHandle{});  // a call of the core through it would end the process

    const TapRun run = tapKeys(composer, engine, "64", "你说");
    EXPECT_EQ(seen, (std::vector<std::string>{"6+你说", "4+你说"}));
    ASSERT_EQ(run.steps.size(), 2u);
    EXPECT_EQ(run.steps[1].ops, (std::vector<T9Op>{T9Op{T9Op::setMarked{"m4"}}}));
    EXPECT_TRUE(run.composing);
    EXPECT_EQ(composer.calls(), (std::vector<std::string>{"key", "key", "isComposing"}));

    // Without handlers every operation answers a default-made value.
    fakes::FakeJaComposer kana;
    EXPECT_FALSE(kana.space(engine).handled);
    EXPECT_FALSE(kana.hasPredictions());
    fakes::FakeEmojiHints hints;
    EXPECT_TRUE(hints.lookup("cat", 3).empty());
    fakes::FakePredictTable table;
    EXPECT_TRUE(table.nextWords("the ", 3).empty());
    fakes::FakeImeEngine fakeEngine;
    EXPECT_TRUE(fakeEngine.selectSchema("tavik_t9"));
    EXPECT_EQ(fakeEngine.calls(), (std::vector<std::string>{"selectSchema"}));
}

// The core's composer behind the same protocol, and an engine handed over as a handle value.
TEST(KeyboardProtocolTest, TheCoresComposerAndHandlesAsValues) {
    tavik::testing::TempContainer temp;
    tavik::testing::TestRime rime;
    rime.add_schema("tavik_t9", "tavik_t9");
    rime.set_current_schema("tavik_t9");
    rime.add_candidates("tavik_t9", "64", {{"你", "ni"}});
    base::TestClock clock;  // replays take no time
    base::ClockOverride over{clock};
    auto started = ImeEngine::start((temp.root() / "s").string(), (temp.root() / "u").string(),
                                    (temp.root() / "p").string());
    ASSERT_TRUE(started);

    // ToHandle is one more reference; FromHandle takes it over without a clone.
    const std::uint64_t raw = imeEngineToHandle(*started);
    EXPECT_EQ(raw, started->handle());
    EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(raw), 2u);
    {
        const ImeEngine engine = imeEngineFromHandle(raw);
        EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(raw), 2u);
        const T9Composer composer = t9ComposerFromHandle(t9ComposerToHandle(T9Composer::create()));
        const TapRun run = tapKeys(composer, engine, "64", "");
        ASSERT_EQ(run.steps.size(), 2u);
        EXPECT_TRUE(run.steps[1].handled);
        ASSERT_TRUE(run.steps[1].lists);
        EXPECT_EQ(run.steps[1].lists->bar, std::vector<std::string>{"你"});
        EXPECT_TRUE(run.composing);
        EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(raw), 2u);
    }
    EXPECT_EQ(core::abi::reference_count<core::ImeEngine>(raw), 1u);
    EXPECT_EQ(rime.calls("shutdown"), 0);
}

}  // namespace
}  // namespace tavik::bind
