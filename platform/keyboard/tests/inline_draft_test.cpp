// The inline handwriting draft against a simulated host field that may report its text late.
#include "platform/keyboard/inline_draft.h"

#include "base/unicode.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Outcome = InlineDraft::Outcome;
using Settle = InlineDraft::Settle;

// A text field: edits change `text` at once; what it reports before the caret is `text` unless
// the host lags, in which case it keeps reporting the snapshot taken by `freeze` until `sync`.
struct Host {
    std::string text{};
    std::string marked{};
    std::optional<std::string> frozen{};
    std::optional<std::string> selection{};
    std::vector<std::string> log{};

    void freeze() { frozen = text; }
    void sync() { frozen.reset(); }
    std::string reported() const { return frozen.value_or(text); }

    // The functions stand in the order of Proxy's members and capture this, so the host must
    // outlive the draft.
    InlineDraft::Proxy proxy() {
        return {
            [this](const std::string& s) {
                text += s;
                log.push_back("insert " + s);
            },
            [this] {
                auto b = base::grapheme_boundaries(text);
                // Removes one whole grapheme cluster, the unit in which deleteShown() counts. An
                // empty text has a single boundary and stays as it is, though the call is still
                // logged.
                if (b.size() > 1) text.resize(b[b.size() - 2]);
                log.push_back("delete");
            },
            [this] { return reported(); },
            [this] { return selection; },
            [this](const std::string& s) {
                marked = s;
                log.push_back("mark " + s);
            },
        };
    }
};

class InlineDraftTest : public tavik::testing::TempContainerTest {
protected:
    // Lets the trace finish writing before the fixture goes away.
    void TearDown() override { TraceLog::waitUntilWritten(); }
    // Seven clusters, one more than the anchor takes. Declared before draft_, whose proxy points
    // into it.
    Host host_{"你好，今天天气"};
    InlineDraft draft_{host_.proxy()};
};

TEST_F(InlineDraftTest, FirstDraftInsertsAndRecordsTheAnchor) {
    EXPECT_EQ(draft_.show("很"), Outcome::done);
    EXPECT_EQ(host_.text, "你好，今天天气很");
    // The first of the seven clusters is cut off, so the anchor is not the whole context.
    EXPECT_EQ(draft_.anchor(), "好，今天天气");
    EXPECT_FALSE(draft_.anchorWhole());
    EXPECT_EQ(draft_.earlier(), std::vector<std::string>{""});
    host_.log.clear();
    // The same candidate again must not touch the field.
    EXPECT_EQ(draft_.show("很"), Outcome::done);
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(InlineDraftTest, ASecondDraftReplacesTheFirstInStep) {
    draft_.show("很");
    host_.log.clear();
    EXPECT_EQ(draft_.show("狠"), Outcome::done);
    EXPECT_EQ(host_.log, (std::vector<std::string>{"delete", "insert 狠"}));
    EXPECT_EQ(host_.text, "你好，今天天气狠");
    // The current draft is not in the list; it joins only when the next one replaces it.
    EXPECT_EQ(draft_.earlier(), (std::vector<std::string>{"", "很"}));
}

TEST_F(InlineDraftTest, ALaggingHostHoldsTheNextDraftUntilItCatchesUp) {
    host_.freeze();  // still shows only the anchor after the insert
    draft_.show("很");
    host_.log.clear();
    // The host reports the bare anchor, which matches the empty earlier entry, so the new draft is
    // held and nothing is deleted.
    EXPECT_EQ(draft_.show("狠"), Outcome::done);
    EXPECT_TRUE(host_.log.empty());
    EXPECT_EQ(draft_.pending(), "狠");
    EXPECT_TRUE(draft_.awaitingReadback());
    host_.sync();
    // The report now ends with the first draft, so fieldChanged() passes the held one to show(),
    // which rewrites the field.
    EXPECT_EQ(draft_.fieldChanged(host_.reported()), Outcome::done);
    EXPECT_EQ(host_.log, (std::vector<std::string>{"delete", "insert 狠"}));
    EXPECT_EQ(draft_.shown(), "狠");
    EXPECT_FALSE(draft_.pending());
}

TEST_F(InlineDraftTest, AHostStuckBehindTwiceSwitchesToMarkedText) {
    host_.freeze();
    draft_.show("很");
    EXPECT_EQ(draft_.fieldChanged(host_.reported()), Outcome::done);  // behind once: lagging
    EXPECT_TRUE(draft_.hostLagging());
    // Lagging: a new draft is written at once, in order.
    EXPECT_EQ(draft_.show("狠"), Outcome::done);
    EXPECT_EQ(host_.text, "你好，今天天气狠");
    EXPECT_TRUE(draft_.awaitingReadback());
    // The lag flag was set again after the last rewrite, so this draft is also written without
    // waiting.
    draft_.show("恨");
    EXPECT_EQ(host_.text, "你好，今天天气恨");
    host_.log.clear();
    // Still the frozen anchor while a readback is awaited, so the draft leaves the field and
    // becomes marked text.
    EXPECT_EQ(draft_.fieldChanged(host_.reported()), Outcome::done);
    EXPECT_FALSE(draft_.isInline());
    EXPECT_EQ(host_.log, (std::vector<std::string>{"delete", "mark 恨"}));
    EXPECT_EQ(host_.text, "你好，今天天气");
    EXPECT_EQ(draft_.shown(), "恨");
    draft_.show("痕");
    EXPECT_EQ(host_.marked, "痕");
    draft_.reset(Settle::commit);  // marked text is inserted
    EXPECT_EQ(host_.text, "你好，今天天气痕");
    // Committing ends the draft but not the marked mode; only a new field brings inline writing
    // back.
    EXPECT_FALSE(draft_.isInline());
    draft_.reset(Settle::newField);
    EXPECT_TRUE(draft_.isInline());
}

// Holding the second draft already set awaitingReadback_, so one late report is enough here,
// against two for a host that was never asked to wait.
TEST_F(InlineDraftTest, AHeldDraftGoesToMarkedTextWhenTheHostStaysBehind) {
    host_.freeze();
    draft_.show("很");
    draft_.show("狠");  // held
    host_.log.clear();
    EXPECT_EQ(draft_.fieldChanged(host_.reported()), Outcome::done);
    // The old draft is deleted from the field and the held one is marked.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"delete", "mark 狠"}));
    EXPECT_FALSE(draft_.isInline());
    EXPECT_EQ(draft_.fieldChanged("anything"), Outcome::done);  // marked: field changes are not checked
}

TEST_F(InlineDraftTest, AShortContextIsTheWholeAnchorAndMustMatchExactly) {
    host_.text = "abc";
    draft_.show("很");
    // Three clusters are fewer than six, so the whole text becomes the anchor.
    EXPECT_EQ(draft_.anchor(), "abc");
    EXPECT_TRUE(draft_.anchorWhole());
    EXPECT_EQ(draft_.fieldChanged("xabc很"), Outcome::finish);  // ends with it, but not equal
    EXPECT_EQ(draft_.shown(), "");
}

TEST_F(InlineDraftTest, ASelectionOrAnUnexplainedChangeEndsTheWriting) {
    draft_.show("很");
    host_.selection = "天气";
    // The field still ends with the draft, but a selection makes matchesHost() fail and ends the
    // writing.
    EXPECT_EQ(draft_.show("狠"), Outcome::finish);
    EXPECT_EQ(draft_.shown(), "");
    host_.selection.reset();
    // The ended draft stays in the field as plain text and becomes part of the next anchor.
    draft_.show("很");
    host_.selection = "很";
    EXPECT_EQ(draft_.fieldChanged(host_.reported()), Outcome::finish);
    host_.selection.reset();
    draft_.show("很");
    // Three clusters that fit neither the draft nor an earlier one; the trace line checked below
    // reports that count.
    EXPECT_EQ(draft_.fieldChanged("别的字"), Outcome::finish);
    TraceLog::waitUntilWritten();
    auto trace = TraceLog::lines(TraceLog::process());
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(trace.back().ends_with("手写：输入框变了核对不上刚写的首选，结束这次书写（光标前 3 字，锚点 6 字，首选 1 字）"))
        << trace.back();
}

TEST_F(InlineDraftTest, PutAndDiscardTouchTheFieldOnlyWhenItShowsTheDraft) {
    draft_.show("很");
    host_.log.clear();
    // The field already holds the picked text, so put() only drops the state.
    draft_.put("很");
    EXPECT_TRUE(host_.log.empty());
    EXPECT_EQ(draft_.shown(), "");

    draft_.show("好");
    host_.log.clear();
    draft_.put("号");
    EXPECT_EQ(host_.log, (std::vector<std::string>{"delete", "insert 号"}));

    draft_.show("很");
    // The field no longer ends with the draft, so discarding must leave it alone rather than
    // delete the x.
    host_.text += "x";  // the field moved on
    host_.log.clear();
    draft_.reset(Settle::discard);
    EXPECT_TRUE(host_.log.empty());
    draft_.show("很");  // a new writing on the new anchor
    host_.log.clear();
    draft_.reset(Settle::discard);
    // One cluster was shown, so one delete removes it.
    EXPECT_EQ(host_.log, std::vector<std::string>{"delete"});

    draft_.show("很");
    host_.text += "y";
    host_.log.clear();
    draft_.put("狠");  // cannot check: only inserts
    // No delete is logged: the old draft and the y stay in front of the inserted text.
    EXPECT_EQ(host_.log, std::vector<std::string>{"insert 狠"});
}

TEST_F(InlineDraftTest, EarlierKeepsSevenDraftsWithoutDuplicates) {
    for (const char* d : {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"}) ASSERT_EQ(draft_.show(d), Outcome::done);
    // Nine drafts have been replaced by the time the tenth is shown. The newest seven stay after
    // the empty entry and the first two are gone.
    EXPECT_EQ(draft_.earlier(), (std::vector<std::string>{"", "三", "四", "五", "六", "七", "八", "九"}));
    InlineDraft again(host_.proxy());
    // The third change replaces a draft that is already listed, so the list does not grow.
    for (const char* d : {"一", "二", "一", "二"}) again.show(d);
    EXPECT_EQ(again.earlier(), (std::vector<std::string>{"", "一", "二"}));
}

}  // namespace
}  // namespace tavik::platform
