// Whole-input replacement, and the nine-key sentence the facade assembles when the engine has no
// candidate for a digit string: segments of at most 8 digits, one character per digit.
#include <algorithm>
#include <mutex>

#include "base/utf8.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {
namespace {

constexpr std::size_t kSegmentDigits = 8;
constexpr std::size_t kAlternatives = 30;
constexpr std::uint32_t kProbeCandidates = 300;  // one character per digit is rarely near the head
constexpr const char* kSentenceMark = "☯";

bool is_nine_key_digits(std::string_view input) {
    return input.size() >= 2 && input.size() <= 16 &&
           std::all_of(input.begin(), input.end(), [](char c) { return c >= '2' && c <= '9'; });
}

// The engine's words for `digits` that spend exactly one character per digit, in engine order.
std::vector<std::string> one_per_digit(std::string_view digits) {
    const std::string prefix(digits);
    std::int64_t elapsed = 0;
    (void)rime().set_input(prefix.c_str(), &elapsed);
    std::vector<std::string> words;
    for (auto& c : rime_context(kProbeCandidates).candidates)
        if (base::scalar_count(c.text) == digits.size()) words.push_back(std::move(c.text));
    return words;
}

// The sentence first, then (when it has two or more segments) the first segment's words; empty
// when some digit has no word at all.
std::vector<Candidate> sentence_candidates(std::string_view input) {
    std::string_view rest = input;
    std::vector<std::string> segments, alternatives;
    while (!rest.empty()) {
        std::size_t j = std::min(rest.size(), kSegmentDigits);
        std::vector<std::string> words;
        for (;; --j) {
            words = one_per_digit(rest.substr(0, j));
            if (!words.empty()) break;
            if (j == 1) return {};
        }
        if (segments.empty())
            alternatives.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), kAlternatives)));
        segments.push_back(std::move(words.front()));
        rest.remove_prefix(j);
    }
    std::string sentence;
    for (const auto& s : segments) sentence += s;
    std::vector<Candidate> out{Candidate{sentence, kSentenceMark}};
    if (segments.size() >= 2)
        for (auto& a : alternatives)
            if (a != sentence) out.push_back(Candidate{std::move(a), kSentenceMark});
    return out;
}

}  // namespace

KeyOutcome ImeEngine::replace_input(const std::string& input) {
    std::lock_guard engine(core_->bridge);
    if (input.find('\0') != std::string::npos) return outcome_from_bridge(false, 0);
    std::int64_t elapsed = 0;
    const int result = rime().set_input(input.c_str(), &elapsed);
    std::lock_guard fix_guard(core_->fix_lock);
    KeyOutcome out = core_->fix.step(outcome_from_bridge(result != 0, elapsed));
    if (is_nine_key_digits(input) && out.context.candidates.empty()) {
        const base::Clock& clock = core_->fix.clock();
        const std::int64_t start_ns = clock.monotonic_ns();
        // Outside the correction state: the step saw the engine's own empty list.
        out.context.candidates = sentence_candidates(input);
        std::int64_t ignored = 0;
        (void)rime().set_input(input.c_str(), &ignored);  // the engine holds the whole input again
        out.elapsed_us += elapsed_us_between(start_ns, clock.monotonic_ns());
    }
    return out;
}

}  // namespace tavik::core
