// Request bodies of the assist actions against golden JSON, and the checks that refuse a request
// before anything is sent.
#include "core/service/assist/assist_bodies.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// Builds request bodies from literal requests and compares the serialized JSON with golden
// strings, so a change in member names, in trimming or in which optional members are left out
// shows up as a text difference. Long inputs are made by repeating one character and check the
// cuts on single members instead. Requests that must not be sent go through a shared helper that
// compares the whole error. The goldens list members alphabetically, whatever order the request
// struct has.
std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// A template, because the builders wrap different body types in their results. The fatal assertion
// leaves only this helper, before error() could be called on a success; the calling test carries
// on.
template <class T>
void expect_rejected(const base::Result<T, ServiceError>& result, const std::string& detail) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (ServiceError{ServiceError::Rejected{detail}}));
}

TEST(AssistBodies, Translate) {
    // The outer spaces of the text must survive. Absent source language and tone leave no member
    // behind, not a null.
    EXPECT_EQ(write_json(translate_body({"r1", " Hello ", "zh-Hans", std::nullopt, "zh-Hans", std::nullopt})),
              R"({"action":"translate","explain_lang":"zh-Hans","request_id":"r1","target_lang":"zh-Hans","text":" Hello ","want_back_translation":false})");
    // An empty source language that is present is still written as "", so empty and absent stay
    // distinct on the wire.
    EXPECT_EQ(write_json(translate_body({"r2", "猫", "en", "", "zh-Hans", "casual"})),
              R"({"action":"translate","explain_lang":"zh-Hans","request_id":"r2","source_lang":"","target_lang":"en","text":"猫","tone":"casual","want_back_translation":false})");
}

TEST(AssistBodies, BackTranslate) {
    EXPECT_EQ(write_json(back_translate_body({"b1", "猫", "cat", std::nullopt, "en", "zh-Hans"})),
              R"({"action":"back_translate","explain_lang":"zh-Hans","request_id":"b1","source_text":"猫","target_lang":"en","translated_text":"cat"})");
    EXPECT_EQ(write_json(back_translate_body({"b2", "猫", "cat", "zh", "en", "zh-Hans"})),
              R"({"action":"back_translate","explain_lang":"zh-Hans","request_id":"b2","source_lang":"zh","source_text":"猫","target_lang":"en","translated_text":"cat"})");
}

TEST(AssistBodies, Rewrite) {
    // Unlike the translate builders, this one can refuse a request, so the body has to be taken
    // out of a result first.
    auto golden = [](const RewriteRequest& r) { return write_json(rewrite_body(r).value()); };
    EXPECT_EQ(golden({"w1", " keep  ", "  更正式一点 \n", std::nullopt, FieldScene::Chat}),
              R"({"action":"rewrite","instruction":"更正式一点","request_id":"w1","scene":"chat","text":" keep  "})");
    // The ideographic space U+3000 counts as white space, so this instruction is blank and
    // omitted; the preset alone is enough to make the request valid.
    EXPECT_EQ(golden({"w2", "t", " \n\u3000", RewritePreset::Fix, FieldScene::Default}),
              R"({"action":"rewrite","preset":"fix","request_id":"w2","scene":"default","text":"t"})");
    EXPECT_EQ(golden({"w3", "t", "I", RewritePreset::Formal, FieldScene::Search}),
              R"({"action":"rewrite","instruction":"I","preset":"formal","request_id":"w3","scene":"search","text":"t"})");

    // The text is cut by scalar values, never trimmed; the instruction is trimmed, then cut.
    Json cut = rewrite_body({"w4", " " + repeat("文", 4999), " " + repeat("改", 600), std::nullopt,
                             FieldScene::Default}).value();
    // The leading space counts towards the limit: 1 space and 3999 characters make 4000. Trimming
    // first would give 4000 characters and no space.
    EXPECT_EQ(cut["text"], " " + repeat("文", 3999));
    // The 601 characters lose their leading space, then 600 are cut to 500. Cutting before
    // trimming would leave only 499.
    EXPECT_EQ(cut["instruction"], repeat("改", 500));

    expect_rejected(rewrite_body({"w5", "t", " \t", std::nullopt, FieldScene::Default}),
                    "rewrite 缺少 instruction 或 preset");
    expect_rejected(rewrite_body({"w6", "t", std::nullopt, std::nullopt, FieldScene::Default}),
                    "rewrite 缺少 instruction 或 preset");
}

TEST(AssistBodies, Compose) {
    auto first = compose_request_body({"c1", " I ", {}, FieldScene::Default, false, std::nullopt}).value();
    // An empty context and a disallowed question are left out entirely, and the instruction is
    // trimmed.
    EXPECT_EQ(write_json(first.body), R"({"action":"compose","instruction":"I","request_id":"c1","scene":"default"})");
    EXPECT_FALSE(first.question_allowed);

    // A clarification never carries allow_question, whatever the request says.
    auto second = compose_request_body({"c2", "写一封信", {" ", "hi"}, FieldScene::Search, true,
                                        Clarification{" Q? ", "\nA "}}).value();
    EXPECT_EQ(write_json(second.body),
              R"({"action":"compose","clarification":{"answer":"A","question":"Q?"},"context":[{"text":" "},{"text":"hi"}],"instruction":"写一封信","request_id":"c2","scene":"search"})");
    // The flag follows what was really written, not the request's true, because the reply reader
    // uses it to decide whether a question is acceptable.
    EXPECT_FALSE(second.question_allowed);

    auto opening = compose_request_body({"c3", "写", {}, FieldScene::Chat, true, std::nullopt}).value();
    EXPECT_EQ(write_json(opening.body),
              R"({"action":"compose","allow_question":true,"instruction":"写","request_id":"c3","scene":"chat"})");
    EXPECT_TRUE(opening.question_allowed);

    auto long_one = compose_request_body({"c4", repeat("写", 600), {}, FieldScene::Default, false,
                                          Clarification{repeat("问", 501), repeat("答", 502)}}).value();
    // Each piece has its own limit of 500, so 600, 501 and 502 characters all end at 500.
    EXPECT_EQ(long_one.body["instruction"], repeat("写", 500));
    EXPECT_EQ(long_one.body["clarification"]["question"], repeat("问", 500));
    EXPECT_EQ(long_one.body["clarification"]["answer"], repeat("答", 500));

    expect_rejected(compose_request_body({"c5", " \n\t", {}, FieldScene::Default, true, std::nullopt}),
                    "compose 缺少 instruction");
    // A half-blank clarification is refused, not dropped; dropping it would turn the second round
    // into an opening request.
    expect_rejected(compose_request_body({"c6", "I", {}, FieldScene::Default, true, Clarification{"Q", " "}}),
                    "compose 的 clarification 缺问或答");
    expect_rejected(compose_request_body({"c7", "I", {}, FieldScene::Default, false, Clarification{"", "A"}}),
                    "compose 的 clarification 缺问或答");
}

TEST(AssistBodies, Suggest) {
    // Suggest writes an empty context as [], where compose leaves the member out. The message text
    // keeps its spaces.
    EXPECT_EQ(write_json(suggest_request_body(
                  {"s1", {"seg", "cap", "  msg ", std::nullopt}, {}, std::nullopt, std::nullopt, "zh-Hans", std::nullopt})),
              R"({"action":"suggest","context":[],"explain_lang":"zh-Hans","request_id":"s1","segment":{"capture_id":"cap","segment_id":"seg","text":"  msg "}})");
    // An empty draft and an empty author are present values and stay in the body; context texts
    // are not trimmed either.
    EXPECT_EQ(write_json(suggest_request_body({"s2", {"seg", "cap", "m", ""}, {"a", " b"}, "", "warm", "en", "ja"})),
              R"({"action":"suggest","context":[{"text":"a"},{"text":" b"}],"draft":"","explain_lang":"en","reply_lang":"ja","request_id":"s2","segment":{"author":"","capture_id":"cap","segment_id":"seg","text":"m"},"tone":"warm"})");
}

TEST(AssistBodies, Retidy) {
    auto written = retidy_body({"t1", " 原话\n", TidyLevel::Written,
                                {" 张三 ", "张三", "", "a\nb", repeat("长", 33), "Tavik"}}).value();
    // Two of six terms survive: the second 张三 repeats the first once trimmed, and the empty one,
    // the one with a line break and the one of 33 characters are dropped. Written goes out as 2.
    EXPECT_EQ(write_json(written.body),
              R"({"action":"tidy","request_id":"t1","terms":["张三","Tavik"],"text":"原话","tidy":2})");
    // The trimmed text is also returned beside the body, so that the reply can be compared with
    // what was really sent.
    EXPECT_EQ(written.text, "原话");

    // The second term is control character 1 followed by the letter x, since x is no hex digit and
    // ends the escape. Neither term survives, so the body has no "terms" at all.
    auto light = retidy_body({"t2", "a b", TidyLevel::Light, {" ", "\x01x"}}).value();
    EXPECT_EQ(write_json(light.body), R"({"action":"tidy","request_id":"t2","text":"a b","tidy":1})");

    auto cut = retidy_body({"t3", "   " + repeat("话", 4100), TidyLevel::Light, {}}).value();
    // Trimming comes before the cut: 4100 characters become 4000. The other order would count the
    // three spaces and leave 3997.
    EXPECT_EQ(cut.body["text"], repeat("话", 4000));

    // The text is judged first.
    expect_rejected(retidy_body({"t4", " \n", TidyLevel::Off, {}}), "tidy 原话为空");
    expect_rejected(retidy_body({"t5", "words", TidyLevel::Off, {}}), "tidy 缺少整理程度");
}

TEST(AssistBodies, Feedback) {
    // A correction of spaces only is treated like an absent one, while the required pieces are
    // trimmed and kept.
    EXPECT_EQ(write_json(feedback_body({"f1", FeedbackKind::Compose, " o ", " r ", "  ", std::nullopt}).value()),
              R"({"action":"feedback","kind":"compose","original":"o","request_id":"f1","result":"r"})");
    EXPECT_EQ(write_json(feedback_body({"f2", FeedbackKind::Voice, "o", "r", " c ", "\tn\n"}).value()),
              R"({"action":"feedback","corrected":"c","kind":"voice","note":"n","original":"o","request_id":"f2","result":"r"})");

    Json cut = feedback_body({"f3", FeedbackKind::Rewrite, repeat("o", 5000), repeat("r", 4001), repeat("c", 4002),
                              repeat("注", 800)}).value();
    // The original, result and correction are cut at 4000 and the note at 500, each on its own.
    EXPECT_EQ(cut["original"], repeat("o", 4000));
    EXPECT_EQ(cut["result"], repeat("r", 4000));
    EXPECT_EQ(cut["corrected"], repeat("c", 4000));
    EXPECT_EQ(cut["note"], repeat("注", 500));
    EXPECT_EQ(cut["kind"], "rewrite");
    EXPECT_EQ(feedback_body({"f4", FeedbackKind::Translate, "o", "r", std::nullopt, std::nullopt}).value()["kind"],
              "translate");

    // The result is judged before the original.
    expect_rejected(feedback_body({"f5", FeedbackKind::Voice, " ", "\n", std::nullopt, std::nullopt}), "feedback 结果为空");
    expect_rejected(feedback_body({"f6", FeedbackKind::Voice, " ", "r", std::nullopt, std::nullopt}), "feedback 原文为空");
}

}  // namespace
}  // namespace tavik::core
