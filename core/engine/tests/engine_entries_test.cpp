// The engine's method entries on the static core, against TestRime: each entry decodes its
// arguments, reaches the method and encodes its result; argument failures, the method errors, the
// handle's reference, and the engine lock the caret and association entries hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "base/named_mutex.h"
#include "base/wire/codec.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/tests/entry_buffers.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Encodes an argument in the wire form. The tests don't free the buffer, since it is handed to an
// entry.
template <class T>
CoreBuffer encoded(const T& v) {
    // The encoded bytes are a temporary that lives to the end of this statement, long enough for
    // make_buffer to read through the span.
    return abi::make_buffer(std::span<const std::uint8_t>(wire::encode_whole(v).value()));
}

// Takes over a result buffer and frees it before decoding its own copy of the bytes. A decoding
// failure marks the test as failed and yields a default T, so the checks after it still run.
template <class T>
T decoded(CoreBuffer b) {
    const auto bytes = abi::bytes_and_free(b);
    auto r = wire::decode_whole_strict<T>(bytes.data(), bytes.size());
    EXPECT_TRUE(r) << "result does not decode";
    return r ? std::move(*r) : T{};
}

// Holds the engine twice: handle_ is the reference a C caller would have, and engine_ is a shared
// pointer for looking inside. Tests act through the first and compare with the second.
class EngineEntries : public testing::TempContainerTest {
protected:
    void SetUp() override {
        // The id also serves as the name, which is why the expected schema list repeats each
        // string.
        for (const char* id : {"tavik_pinyin", "tavik_t9"}) rime_.add_schema(id, id);
        rime_.set_current_schema("tavik_pinyin");
        rime_.add_candidates("tavik_pinyin", "ni", {{"你", ""}, {"泥", ""}});
        CallStatus status{};
        handle_ = tavik_imeengine_start(abi::make_buffer(dir("shared")), abi::make_buffer(dir("user")),
                                        abi::make_buffer(dir("prebuilt")), &status);
        ASSERT_EQ(status.code, TAVIK_CALL_SUCCESS);
        ASSERT_NE(handle_, 0u);
        // A second handle on the same engine, for reading what the entries did.
        auto joined = ImeEngine::start(dir("shared"), dir("user"), dir("prebuilt"));
        ASSERT_TRUE(joined);
        engine_ = std::move(*joined);
        core().fix.shadow_level = kShadowLevelOff;
        core().fix.clock_source = &clock_;
    }
    void TearDown() override {
        // A hook may refer to locals of a test that has already ended, so it goes before anything
        // here can call the fake.
        rime_.before_call = nullptr;
        // Drops the second reference first, so that freeing handle_ below is what shuts the engine
        // down.
        engine_.reset();
        // Stays 0 if the start failed, and then there is nothing to free.
        if (handle_) {
            // Every call consumed its clone: the one reference left is the start's.
            EXPECT_TRUE(rime_.started());
            const int shutdowns = rime_.calls("shutdown");
            CallStatus status{};
            tavik_free_imeengine(handle_, &status);
            // One more shutdown proves that this was the last reference; a clone left over from
            // any call would have kept the engine running.
            EXPECT_EQ(rime_.calls("shutdown"), shutdowns + 1);
        }
        EXPECT_EQ(rime_.live_strings(), 0);
        EXPECT_EQ(rime_.live_contexts(), 0);
    }
    std::string dir(const char* name) const { return (temp_.root() / name).string(); }
    EngineCore& core() { return *engine_->core(); }
    // A fresh reference for one call, as a front end makes for every call.
    std::uint64_t h() {
        CallStatus status{};
        // Passing handle_ itself to an entry would use up the reference that TearDown still has to
        // free.
        return tavik_clone_imeengine(handle_, &status);
    }
    // Text arguments travel as their bare bytes, while lists and records go through encoded.
    static CoreBuffer text(const std::string& t) { return abi::make_buffer(t); }

    testing::TestRime rime_;
    base::TestClock clock_;
    std::uint64_t handle_ = 0;
    std::shared_ptr<ImeEngine> engine_;
};

// For most entries the expected value comes from calling the same method on engine_, so this test
// checks the forwarding and the encoding, not what the methods compute.
TEST_F(EngineEntries, EveryMethodEntryForwards) {
    CallStatus st{};
    rime_.set_startup_ms(77);
    EXPECT_EQ(tavik_imeengine_startup_ms(h(), &st), 77);
    EXPECT_EQ(abi::text_and_free(tavik_imeengine_version(h(), &st)), "test");
    EXPECT_EQ(decoded<std::vector<SchemaInfo>>(tavik_imeengine_schemas(h(), &st)),
              (std::vector<SchemaInfo>{{"tavik_pinyin", "tavik_pinyin"}, {"tavik_t9", "tavik_t9"}}));
    EXPECT_EQ(abi::text_and_free(tavik_imeengine_current_schema(h(), &st)), "tavik_pinyin");
    EXPECT_GE(tavik_imeengine_select_schema(h(), text("tavik_t9"), &st), 0);
    EXPECT_EQ(rime_.current_schema(), "tavik_t9");
    tavik_imeengine_select_schema(h(), text("tavik_pinyin"), &st);
    EXPECT_EQ(tavik_imeengine_set_fuzzy(h(), encoded(Strings{}), &st), 0);
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);

    tavik_imeengine_set_traditional(h(), 1, &st);
    EXPECT_EQ(rime_.option("traditional"), true);
    // SetUp turned the level off, so it is raised first; otherwise an entry that did nothing would
    // pass.
    core().fix.shadow_level = kShadowLevelOn;
    tavik_imeengine_set_shadow_decoder(h(), 0, &st);
    EXPECT_EQ(core().fix.shadow_level, kShadowLevelOff);
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // entry reads it. One line has a translation and one has none, and both count.
    std::ofstream(temp_.root() / "words.tsv") << "hello\tthere\nok\n";
    EXPECT_EQ(tavik_imeengine_set_english_words(h(), text(dir("words.tsv")), &st), 2u);
    tavik_imeengine_set_key_layout(h(), text("qwerty"), encoded(std::vector<KeyFrame>{{"q", 0, 0, 30, 40}}), &st);
    tavik_imeengine_note_touch(h(), 12.5, 20.0, text("q"), &st);
    EXPECT_EQ(core().fix.pending_label, std::optional<char32_t>(U'q'));
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);

    // Composing.
    (void)abi::bytes_and_free(tavik_imeengine_process_key(h(), 'n', 0, &st));
    const auto typed = decoded<KeyOutcome>(tavik_imeengine_process_key(h(), 'i', 0, &st));
    EXPECT_TRUE(typed.accepted);
    // Nothing happened between the key and this snapshot, so the two contexts must match.
    EXPECT_EQ(typed.context, engine_->snapshot());
    EXPECT_EQ(rime_.input(), "ni");
    EXPECT_EQ(decoded<InputContext>(tavik_imeengine_snapshot(h(), &st)), engine_->snapshot());
    EXPECT_EQ(decoded<CandidatePage>(tavik_imeengine_candidates(h(), 24, &st)), engine_->candidates(24));
    // After ni the caret is at 2, and a move by -1 takes it to 1.
    EXPECT_TRUE(decoded<KeyOutcome>(tavik_imeengine_move_caret(h(), -1, &st)).accepted);
    EXPECT_EQ(rime_.caret(), 1u);
    (void)decoded<KeyOutcome>(tavik_imeengine_move_caret_to_preedit(h(), 0, &st));
    // This entry takes a position, not a distance, so 2 puts the caret back at the end.
    const auto caret = decoded<KeyOutcome>(tavik_imeengine_set_caret_locked(h(), 2, &st));
    EXPECT_EQ(rime_.caret(), 2u);
    EXPECT_EQ(caret.context.caret, 2u);
    const auto chosen = decoded<KeyOutcome>(tavik_imeengine_select_candidate(h(), 0, &st));
    EXPECT_EQ(chosen.commit, "你");
    // Under pinyin a commit brings no association words: the outcome comes back as it went.
    EXPECT_EQ(decoded<KeyOutcome>(tavik_imeengine_predict_after(h(), encoded(chosen), &st)), chosen);
    // Nothing pending: the none form.
    EXPECT_EQ(abi::bytes_and_free(tavik_imeengine_settle(h(), &st)), std::vector<std::uint8_t>{0});
    const auto replaced = decoded<KeyOutcome>(tavik_imeengine_replace_input(h(), text("ni"), &st));
    EXPECT_EQ(replaced.context, engine_->snapshot());
    tavik_imeengine_clear(h(), &st);
    EXPECT_EQ(rime_.input(), "");
    // The same input given twice counts twice: warm does not merge duplicates.
    EXPECT_EQ(tavik_imeengine_warm(h(), encoded(Strings{"ni", "ni"}), &st), 2u);
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);

    // Words, readings, the user dictionary.
    EXPECT_EQ(decoded<Strings>(tavik_imeengine_start_words(h(), &st)), engine_->start_words());
    EXPECT_EQ(decoded<Strings>(tavik_imeengine_predict_next(h(), text("你"), encoded(TextForm::Simplified), &st)),
              engine_->predict_next("你", TextForm::Simplified));
    EXPECT_EQ(abi::text_and_free(tavik_imeengine_t9_reading(h(), text("你"), text("64"), &st)),
              engine_->t9_reading("你", "64"));
    // The method's bool crosses the C interface as 1 or 0.
    EXPECT_EQ(tavik_imeengine_teach(h(), text("ni"), text("泥"), &st), engine_->teach("ni", "泥") ? 1 : 0);
    EXPECT_EQ(decoded<TermLearning>(tavik_imeengine_learn_terms(h(), encoded(Strings{"你"}), &st)),
              engine_->learn_terms({"你"}));
    // The dictionary is stood in for by a directory with one ten-byte file, so the size must be
    // 10. Clearing removes the directory itself, and the size falls to 0.
    fs::create_directories(temp_.root() / "user" / "a.userdb");
    std::ofstream(temp_.root() / "user" / "a.userdb" / "data") << "0123456789";
    EXPECT_EQ(tavik_imeengine_user_data_bytes(h(), &st), 10u);
    tavik_imeengine_clear_user_dictionary(h(), &st);
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);
    EXPECT_FALSE(fs::exists(temp_.root() / "user" / "a.userdb"));
    EXPECT_EQ(tavik_imeengine_user_data_bytes(h(), &st), 0u);
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);
}

TEST_F(EngineEntries, ArgumentFailuresCallNothing) {
    CallStatus st{};
    // The option is switched on by a valid call first, so the checks below can tell whether the
    // bad argument changed it.
    tavik_imeengine_set_traditional(h(), 1, &st);
    const int options = rime_.calls("set_option");
    // A Boolean argument is accepted as 0 or 1. The value 2 is rejected while the argument is
    // being read, before the method is reached.
    tavik_imeengine_set_traditional(h(), 2, &st);
    EXPECT_EQ(st.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(abi::text_and_free(st.errorBuffer), "Failed to convert arg 'enabled':\nunexpected byte for Boolean");
    EXPECT_EQ(rime_.calls("set_option"), options);
    EXPECT_EQ(rime_.option("traditional"), true);

    // One term, then a byte too many.
    const std::size_t calls = rime_.log().size();
    // Resets the status, so that the code left by the previous failure can't satisfy the next
    // check.
    st = {};
    // The buffer says one item of three bytes, and those three bytes follow. The extra 00 behind
    // them makes the whole argument invalid, because leftover bytes are not ignored.
    const CoreBuffer learned = tavik_imeengine_learn_terms(h(), abi::buf("00000001 00000003 E4BDA0 00"), &st);
    EXPECT_EQ(st.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(learned.length, 0u);
    abi::free_buffer(learned);
    EXPECT_TRUE(abi::text_and_free(st.errorBuffer).starts_with("Failed to convert arg 'terms':\n"));
    EXPECT_EQ(rime_.log().size(), calls);

    // A decoding failure of a method with an error type is still status 2, never its error.
    st = {};
    // The count promises one group but the buffer ends there, so decoding fails for lack of data.
    EXPECT_EQ(tavik_imeengine_set_fuzzy(h(), abi::buf("00000001"), &st), 0);
    EXPECT_EQ(st.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_TRUE(abi::text_and_free(st.errorBuffer).starts_with("Failed to convert arg 'groups':\n"));
    // The log is as long as before both bad calls, so neither of them reached the fake.
    EXPECT_EQ(rime_.log().size(), calls);
}

TEST_F(EngineEntries, RefusedSchemaIsTheMethodError) {
    rime_.refuse_schema("tavik_t9");
    rime_.set_last_error("no such schema");
    CallStatus st{};
    // The 0 is just a filler on failure. The status code has to be read first, and
    // TAVIK_CALL_ERROR says that errorBuffer holds an encoded ImeError, not the plain text that an
    // argument failure leaves.
    EXPECT_EQ(tavik_imeengine_select_schema(h(), text("tavik_t9"), &st), 0);
    EXPECT_EQ(st.code, TAVIK_CALL_ERROR);
    const auto error = decoded<ImeError>(st.errorBuffer);
    EXPECT_EQ(display_text(error), "no such schema");
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin");
}

TEST_F(EngineEntries, TextReachesTheMethodUnchecked) {
    // The bytes FF and FE can't occur in valid UTF-8, so any check or repair on the way would
    // change the string or fail the call.
    const std::string bytes = "n\xff\xfe";
    CallStatus st{};
    (void)abi::bytes_and_free(tavik_imeengine_replace_input(h(), text(bytes), &st));
    EXPECT_EQ(st.code, TAVIK_CALL_SUCCESS);
    ASSERT_FALSE(rime_.set_inputs().empty());
    EXPECT_EQ(rime_.set_inputs().back(), bytes);
}

// The caret and association entries hold the engine lock around the call: every bridge call they
// make sees it held by their own thread.
TEST_F(EngineEntries, CaretAndAssociationEntriesHoldTheEngineLock) {
    CallStatus st{};
    (void)abi::bytes_and_free(tavik_imeengine_replace_input(h(), text("ni"), &st));
    std::vector<bool> held;
    // The hook runs on the thread that makes the fake call, so it asks whether that very thread
    // holds the lock, not merely whether the lock is taken.
    rime_.before_call = [&](const std::string&) { held.push_back(core().bridge.held_by_this_thread()); };
    const auto moved = decoded<KeyOutcome>(tavik_imeengine_set_caret_locked(h(), 1, &st));
    const auto after = decoded<KeyOutcome>(tavik_imeengine_predict_after(h(), encoded(moved), &st));
    rime_.before_call = nullptr;
    EXPECT_EQ(after, moved);
    // Without this the next check would pass on an empty list, that is, if no call had reached the
    // fake.
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held, std::vector<bool>(held.size(), true));
}

// set_caret_locked issued while warm is inside the engine: it waits for the lock, then runs.
TEST_F(EngineEntries, CaretWaitsForWarm) {
    std::latch inside(1), release(1);
    std::atomic<bool> holding{false};
    rime_.before_call = [&](const std::string&) {
        // Only the first fake call stops here, and that is warm's, since the caret thread starts
        // later. The exchange lets all later calls through, so neither thread blocks a second
        // time.
        if (!holding.exchange(true)) {
            inside.count_down();
            release.wait();
        }
    };
    std::promise<void> contended;
    std::once_flag once;
    auto previous = base::set_lock_contention_hook([&](std::string_view label) {
        // The hook may fire more than once, and setting a promise twice throws, hence the once
        // flag.
        if (label == kEngineLock) std::call_once(once, [&] { contended.set_value(); });
    });

    std::thread warming([&] {
        CallStatus st{};
        EXPECT_EQ(tavik_imeengine_warm(h(), encoded(Strings{"ni"}), &st), 1u);
    });
    // Wait until warm is parked inside the engine with the lock held; only then is the caret call
    // sure to meet a taken lock.
    inside.wait();
    std::atomic<bool> caret_done{false};
    std::thread caret([&] {
        CallStatus st{};
        (void)abi::bytes_and_free(tavik_imeengine_set_caret_locked(h(), 0, &st));
        caret_done = true;
    });
    // The wait has a limit and is followed by EXPECT, not ASSERT: a return at this point would
    // destroy two running threads and end the process.
    const bool waited = contended.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(waited) << "the caret entry never waited for the engine lock";
    // Warm is still parked, so a finished caret call would mean that it had passed the lock.
    EXPECT_FALSE(caret_done);
    release.count_down();
    warming.join();
    caret.join();
    // Both threads are joined by now, so nothing can still be using the hook or the locals it
    // refers to.
    base::set_lock_contention_hook(std::move(previous));
    EXPECT_TRUE(caret_done);
    // The caret reached the bridge after warm's input.
    const Strings log = rime_.log();
    const auto caret_at = std::find(log.begin(), log.end(), "set_caret");
    // Searching from the back finds the last set_input, so the caret must come after all of warm's
    // inputs.
    const auto warm_input = std::find(log.rbegin(), log.rend(), "set_input");
    ASSERT_NE(caret_at, log.end());
    ASSERT_NE(warm_input, log.rend());
    // Turns the reverse iterator into a forward index. With set_input at index 1 of four entries,
    // rend is 2 steps away and 2 - 1 = 1; a set_caret at index 3 is then later.
    EXPECT_GT(caret_at - log.begin(), (log.rend() - warm_input) - 1);
}

}  // namespace
}  // namespace tavik::core
