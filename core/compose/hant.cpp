/*
 * Suggests the next words after committed text. predict_next converts the text to simplified
 * characters for the model, takes the candidates from rank_followers, joins them into one string
 * to convert to the wanted form, then splits and deduplicates the result. Scores are logarithms
 * throughout, so higher is better, whereas the model's costs run the other way.
 */
#include "core/compose/hant.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/unicode.h"
#include "core/compose/text_converter.h"
#include "core/correction/float_order.h"

namespace tavik::core::hant {
namespace {

constexpr std::size_t kLongestContext = 4;
constexpr std::size_t kFollowersKept = 24;
// Twice kResults, since words can turn out equal after conversion.
constexpr std::size_t kWordsConverted = 24;
constexpr std::size_t kResults = 12;

// One failing character rejects the whole word.
bool offerable(std::string_view text) {
    if (text.empty()) return false;
    for (base::ScalarReader r(text); auto s = r.next();)
        if (!base::is_alphabetic(s->value)) return false;
    return true;
}

}  // namespace

std::vector<Follower> rank_followers(const WordModel& model, std::string_view simplified) {
    // Byte offsets of the character boundaries, the end of the text included, so a tail can be cut
    // without splitting a UTF-8 sequence. Four 3-byte characters give 0, 3, 6, 9, 12, and the last
    // two start at 6.
    std::vector<std::size_t> at = {0};
    for (base::ScalarReader r(simplified); auto s = r.next();) at.push_back(s->offset + s->size);
    const std::size_t count = at.size() - 1;
    for (std::size_t q = std::min(count, kLongestContext); q >= 1; --q) {
        const auto context = find_word(model, simplified.substr(at[count - q]));
        if (!context) continue;
        std::vector<WordModel::Follower> listed = model.followers(*context);
        // Done before the emptiness test, so a context with nothing but such ids gives way to a
        // shorter tail.
        std::erase_if(listed, [](const WordModel::Follower& f) { return f.id < kFirstWordId; });
        if (listed.empty()) continue;
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.cost < b.cost; });
        if (listed.size() > kFollowersKept) listed.resize(kFollowersKept);

        std::vector<Follower> ranked;
        // Costs are thousandths of a negative logarithm: 2300 becomes -2.3.
        for (const auto& f : listed) ranked.push_back(Follower{f.id, -static_cast<float>(f.cost) / 1000.0f});
        const float backoff = -static_cast<float>(model.backoff_cost(*context)) / 1000.0f;
        for (std::uint32_t u : model.top_unigrams()) {
            if (std::any_of(listed.begin(), listed.end(), [&](const auto& f) { return f.id == u; })) continue;
            ranked.push_back(Follower{u, unigram_score(model, u) + backoff});
        }
        // Averages the probabilities, not the logarithms, of the word in this context and on its
        // own. Scores of -1 and -3 give about -1.57.
        for (Follower& f : ranked)
            f.score = std::log(0.5f * std::exp(f.score) + 0.5f * std::exp(unigram_score(model, f.id)));
        std::stable_sort(ranked.begin(), ranked.end(), [](const Follower& a, const Follower& b) {
            return assist::total_order_key(a.score) > assist::total_order_key(b.score);
        });
        return ranked;
    }
    return {};
}

std::vector<std::string> predict_next(std::string_view committed, const std::string& user_dir, TextForm form,
                                      const LanguageContext& context) {
    if (!context.model) return {};
    const WordModel& model = *context.model;
    // Declared out here so that a converter built on demand outlives every use of the pointer.
    std::optional<BridgeConverter> bridge;
    const TextConverter* converter = context.converter;
    if (!converter) converter = &bridge.emplace(user_dir);

    const std::string simplified = convert_text(converter, "t2s.json", committed);
    // One conversion serves all words; the split below relies on the newlines coming through it.
    std::string joined;
    std::size_t words = 0;
    for (const Follower& f : rank_followers(model, simplified)) {
        const std::string_view text = word_text(model, f.id);
        if (!offerable(text)) continue;
        if (words++) joined += '\n';
        joined += text;
        if (words == kWordsConverted) break;
    }
    if (form != TextForm::Simplified)
        joined = convert_text(converter, form == TextForm::Taiwan ? "tavik_s2twp.json" : "s2hk.json", joined);

    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= joined.size() && out.size() < kResults) {
        std::size_t end = joined.find('\n', start);
        if (end == std::string::npos) end = joined.size();
        std::string line = joined.substr(start, end - start);
        // Distinct simplified words may share a converted form; the first, better ranked one
        // stays.
        if (!line.empty() && std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

}  // namespace tavik::core::hant
