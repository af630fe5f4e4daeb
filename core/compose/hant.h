// Next words after a commit, for the input methods that do not go through the schema engine
// (handwriting, and the Traditional schemes once their bar runs empty): the followers of the
// longest tail of the committed text that the language model knows, in the wanted written form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/compose/word_model.h"
#include "core/interface/records.h"

namespace tavik::core::hant {

struct Follower {
    std::uint32_t id = 0;
    float score = 0.0f;
};

// The followers of the longest tail (at most 4 characters) of `simplified` that is a model word
// with followers, best first; empty when no tail is.
std::vector<Follower> rank_followers(const WordModel& model, std::string_view simplified);

// At most 12 distinct words to offer after `committed`, best first; empty until the model is
// published. Converts through `context.converter`, or the conversion files under `user_dir` when
// the context has none.
std::vector<std::string> predict_next(std::string_view committed, const std::string& user_dir, TextForm form,
                                      const LanguageContext& context);

// What the bar offers in an empty field under the traditional schemas, in simplified forms.
inline constexpr std::array<std::string_view, 16> start_words = {
    "我", "你", "这", "那", "他", "有", "因为", "我们", "所以", "不", "但", "就", "是", "好", "如果", "在"};

}  // namespace tavik::core::hant
