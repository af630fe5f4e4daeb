// The correction step after every key: bookkeeping, mixed case, corrections, late additions.
#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/correction/fix_checks.h"
#include "core/correction/fix_state.h"
#include "core/correction/syllable_trie.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/interface/records.h"

namespace tavik::core {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }
bool is_t9_digit(char c) { return c >= '2' && c <= '9'; }

// Bytes of multi-byte UTF-8 characters fall outside both letter ranges, so "你hao" counts 3.
std::size_t ascii_letters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_letter));
}

// The public id: only the two fuzzy variants drop their suffix.
std::string base_schema(std::string id) {
    // Six is the length of "_fuzzy": "tavik_t9_fuzzy" becomes "tavik_t9". Comparing whole ids
    // leaves any other id with that ending as it is.
    if (id == "tavik_pinyin_fuzzy" || id == "tavik_t9_fuzzy") id.resize(id.size() - 6);
    return id;
}

// Each character 0x21-0x7E raised into the full-width block; a space becomes the ideographic one.
std::string full_width(std::string_view text) {
    std::string out;
    // Adding 0xFEE0 takes 'A' (0x41) to U+FF21. Bytes of multi-byte characters match neither test
    // and are copied as they are.
    for (char c : text) {
        if (c == ' ')
            base::append_utf8(out, U'\u3000');
        else if (c >= 0x21 && c <= 0x7E)
            base::append_utf8(out, static_cast<char32_t>(c) + 0xFEE0);
        else
            out += c;
    }
    return out;
}

// White-space separated words in `comment`.
std::size_t word_count(std::string_view comment) {
    std::size_t words = 0;
    bool in_word = false;
    for (base::ScalarReader r(comment); auto s = r.next();) {
        const bool space = base::is_white_space(s->value);
        // A word counts at its first character, so leading, trailing and repeated spaces add
        // nothing: " ni  hao " gives 2.
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Removes the candidates at the ascending engine indices `hidden`, last first.
void remove_hidden(std::vector<Candidate>& list, const std::vector<std::size_t>& hidden) {
    // Erasing from the back keeps the smaller indices valid. Going forward with 0 and 2, the
    // second erase would hit the candidate that began at 3.
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        if (*it < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

}  // namespace

std::vector<std::size_t> hidden_by_rule(const HideRule& rule, const std::vector<Candidate>& list) {
    std::vector<std::size_t> out;
    // Length is in characters, not bytes, and the limit itself stays visible: with count 2, three
    // characters are hidden and two are not. The upward loop gives the ascending order that
    // remove_hidden and keys_before need.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (rule.kind == HideRule::Kind::All || base::scalar_count(list[i].text) > rule.count) out.push_back(i);
    return out;
}

namespace cased {

// The pieces joined in order give back the tail. "NIhao" becomes "NI" and "hao", while "Niu" stays
// one capital piece.
std::vector<Piece> pieces(std::string_view tail) {
    std::vector<Piece> out;
    for (char c : tail) {
        const bool capital = is_upper(c);
        const bool after_capital = !out.empty() && out.back().kind == Piece::Kind::Capital;
        bool joins = false;
        if (!out.empty()) {
            // No pinyin syllable begins with i, u or v, so after a capital these letters cannot
            // open a pinyin piece.
            if (capital)
                joins = after_capital;
            else
                joins = !after_capital || c == 'i' || c == 'u' || c == 'v';
        }
        if (!joins) out.push_back({capital ? Piece::Kind::Capital : Piece::Kind::Pinyin, {}});
        out.back().text += c;
    }
    return out;
}

}  // namespace cased

// Capitals in the unconverted tail lead to the mixed-case entries and skip the corrections. On
// every path, `hidden` refers to the engine's list and the `pos` of an extra to the list as
// returned.
KeyOutcome FixState::step(KeyOutcome outcome) {
    // Phase A: bookkeeping.
    clear_keys();
    deferred = false;
    carried_before = *carried.borrow();
    const std::string input = take_rime_string(rime().input());
    const assist::Point touch = pending_touch;
    // Taken out at once, so a touch reported for this key cannot be attached to a later one.
    const std::optional<char32_t> label = std::exchange(pending_label, std::nullopt);

    const std::u32string chars = base::decode_lossy(input);
    // Finds the prefix shared by the old and new input; keys in it keep their touch points, and
    // later ones are rebuilt.
    std::size_t p = 0;
    while (p < typed_keys.size() && p < chars.size() && typed_keys[p].first == chars[p]) ++p;
    // True when one character was added at the end or the whole input is one new character. "ni"
    // to "nih" qualifies; "nih" to "nik" does not, so its k gets no touch point.
    const bool single_append = chars.size() == p + 1 && (p == 0 || p == typed_keys.size());
    typed_keys.resize(p);
    for (std::size_t i = p; i < chars.size(); ++i) {
        std::optional<assist::Point> point;
        if (single_append && label && *label == chars[i]) point = touch;
        typed_keys.emplace_back(chars[i], point);
    }

    const bool shift = std::exchange(shift_letter, false);
    const std::string base = base_schema(rime_current_schema());
    // Any other schema empties `cased`, which also switches off the capital handling below.
    cased = base == "tavik_pinyin" ? cased::carry(cased, input, shift) : std::string();

    // Phase B: is there a composition to correct?
    InputContext& context = outcome.context;
    // The composition is over, so touches, answers and carried readings must not leak into the
    // next one.
    if (context.input_length == 0) {
        typed_keys.clear();
        pending_label.reset();
        probe_cache.borrow_mut()->clear();
        carried.borrow_mut()->reset();
        lattice_session.borrow_mut()->reset();
        return outcome;
    }
    // Corrections are built from the whole input, so they wait until the caret is at its end. The
    // check for candidates also protects t9_prefix_rule, which reads the first one.
    if (context.candidates.empty() || context.caret < context.input_length) return outcome;

    // Phase C: capitals in the letters not yet converted.
    if (std::any_of(cased.begin(), cased.end(), is_upper)) {
        std::size_t head_end = 0;
        // The converted head ends after the last non-ASCII character of the preedit; what follows
        // is still letters.
        for (base::ScalarReader r(context.preedit); auto s = r.next();)
            if (s->value > 0x7F) head_end = s->offset + s->size;
        const std::string head = context.preedit.substr(0, head_end);
        const std::size_t tail_count = ascii_letters(std::string_view(context.preedit).substr(head_end));
        std::string letters;
        std::copy_if(cased.begin(), cased.end(), std::back_inserter(letters), is_letter);
        // Takes as many letters from the end of `cased` as the preedit's tail shows. With "niHao"
        // and preedit "你hao", the count is 3 and the tail "Hao". The minimum keeps the start from
        // running below zero.
        const std::string tail = letters.substr(letters.size() - std::min(tail_count, letters.size()));
        if (std::any_of(tail.begin(), tail.end(), is_upper))
            return mixed_case(std::move(outcome), head, tail);
    }

    // Phase D: corrections.
    std::optional<FixRecord> top;
    std::vector<FixRecord> fixes;
    // Stays NaN, which fails every ordering comparison, unless the fix session gives an answer.
    double fix_weight = std::numeric_limits<double>::quiet_NaN();
    if (fix_ready) {
        char* text = nullptr;
        char* comment = nullptr;
        std::int64_t fix_us = 0;
        const int result = rime().fix_suggest(&text, &comment, &fix_us);
        outcome.elapsed_us += fix_us;
        std::string fix_text = take_rime_string(text);
        std::string fix_comment = take_rime_string(comment);
        // Success is 1 here, whereas the probe call reports it with 0.
        if (result == 1 && !fix_text.empty()) {
            top = FixRecord{std::move(fix_text), std::move(fix_comment), {assist::Source::FixSession{}}};
            fix_weight = rime().fix_weight();
        }
    }
    // Starts after the fix session's call, whose own time is already added, so nothing is counted
    // twice.
    const std::int64_t start_ns = clock().monotonic_ns();
    if (tuning && !decoder_paused) {
        const FixTuning copy = *tuning;
        auto [best, list] = run_decoder(copy, input, context.candidates, fix_weight, top.has_value());
        // The decoder's best takes first place and the fix session's answer moves down to lead the
        // suggestions.
        if (best) {
            if (top) fixes.push_back(std::move(*top));
            top = std::move(best);
        }
        fixes.insert(fixes.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    // Runs last because it claims first place only if `top` is still empty.
    t9_prefix_rule(input, context, top, fixes);
    outcome.elapsed_us += elapsed_us_between(start_ns, clock().monotonic_ns());

    // The number of engine candidates left ahead of the first suggestion: one normally, three when
    // the syllable trie covers the input.
    std::size_t offset = 1;
    if (tuning) {
        const auto& trie = tuning->t9 ? assist::digit_trie() : assist::letter_trie();
        if (trie.covers(input)) offset = 3;
    }

    auto prefix_text = [](const FixRecord& r) -> const std::string* {
        return std::holds_alternative<assist::Source::T9Prefix>(r.source.value) ? &r.text : nullptr;
    };
    if (top)
        if (auto* t = prefix_text(*top)) hidden_texts.push_back(*t);
    for (const auto& r : fixes)
        if (auto* t = prefix_text(r)) hidden_texts.push_back(*t);
    // Must run before any insertion, as `hidden` stores engine indices. Equal texts go so that the
    // prefix reading is not shown twice.
    for (std::size_t i = 0; i < context.candidates.size(); ++i)
        if (std::find(hidden_texts.begin(), hidden_texts.end(), context.candidates[i].text) != hidden_texts.end())
            hidden.push_back(i);
    remove_hidden(context.candidates, hidden);

    std::size_t next = 0;
    if (top) {
        context.candidates.insert(context.candidates.begin(), Candidate{top->text, top->comment});
        extras.push_back({top->source, top->text, top->comment, 0});
        next = 1;
    }
    // With a top fix and offset 1 the first suggestion lands at index 2, behind the fix and one
    // engine candidate; without a top fix and with offset 3, at index 3.
    next += offset;
    for (auto& r : fixes) {
        if (std::any_of(extras.begin(), extras.end(), [&](const assist::Extra& e) { return e.text == r.text; })) continue;
        // A short list puts the suggestion at its end. Positions only grow, so those already
        // recorded in `extras` stay right.
        const std::size_t at = std::min(next, context.candidates.size());
        // Copies the text and comment, so it has to come before the next line moves them away.
        context.candidates.insert(context.candidates.begin() + static_cast<std::ptrdiff_t>(at), Candidate{r.text, r.comment});
        extras.push_back({std::move(r.source), std::move(r.text), std::move(r.comment), at});
        next = at + 1;
    }

    // Phase E: late additions.
    if (tuning && !tuning->t9 && input.size() >= 4 && input.size() <= 8 &&
        std::all_of(input.begin(), input.end(), [](char c) {
            // Accepts consonants only; v is refused with the vowels because it stands for ü in
            // pinyin input.
            return is_lower(c) && std::string_view("aeiouv").find(c) == std::string_view::npos;
        })) {
        // The abbreviation lookup waits for settle's re-run; an ordinary key only leaves the flag.
        if (settling)
            merge_abbrev(outcome, input);
        else
            deferred = true;
    }
    if (!english_words.empty() && base == "tavik_pinyin" && raw_english_lead(input, english_words)) {
        // The raw word goes in at 0, so existing extras move down first; adding its own entry
        // before this loop would shift that too.
        for (auto& e : extras) ++e.pos;
        context.candidates.insert(context.candidates.begin(), Candidate{input, {}});
        extras.push_back({{assist::Source::RawLetters{}}, input, {}, 0});
    }
    return outcome;
}

// The tail must hold a capital, so there is at least one piece and `front` and `back` are valid.
KeyOutcome FixState::mixed_case(KeyOutcome outcome, const std::string& head, const std::string& tail) {
    InputContext& context = outcome.context;
    const std::vector<cased::Piece> parts = cased::pieces(tail);
    std::string joined;
    for (const auto& piece : parts)
        joined += piece.kind == cased::Piece::Kind::Pinyin ? probe_or_input(*this, piece.text) : piece.text;

    std::vector<std::string> entries;
    HideRule rule;
    if (parts.back().kind == cased::Piece::Kind::Pinyin) {
        entries.push_back(joined);
        // The limit is the length of the last piece's conversion, at least 1: if that has two
        // characters, engine texts of three or more are hidden.
        rule = {HideRule::Kind::LongerThan,
                std::max<std::size_t>(1, base::scalar_count(probe_or_input(*this, parts.back().text)))};
    } else {
        // Skips repeats: for the tail "A" the joined text and the tail are equal, leaving "A" and
        // its full-width form.
        auto add = [&](std::string text) {
            if (std::find(entries.begin(), entries.end(), text) == entries.end()) entries.push_back(std::move(text));
        };
        add(joined);
        if (parts.size() >= 2) add(parts.front().text);
        add(tail);
        add(full_width(tail));
        rule = {HideRule::Kind::All, 0};
    }

    hidden = hidden_by_rule(rule, context.candidates);
    remove_hidden(context.candidates, hidden);
    // This rule hides later pages as well, so there is nothing more to page to.
    if (rule.kind == HideRule::Kind::All) context.more = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = std::min(i, context.candidates.size());
        context.candidates.insert(context.candidates.begin() + static_cast<std::ptrdiff_t>(at), Candidate{entries[i], {}});
        // A literal clears the input when chosen, so it must carry the converted head or that part
        // would be lost. `pos` can be `i` because the entries fill the list from 0 without gaps.
        extras.push_back({{assist::Source::Literal{head + entries[i]}}, entries[i], {}, i});
    }
    context.highlighted = 0;
    hide_rule = rule;
    return outcome;
}

// Probes the input without its last digit and offers that reading when it competes with the main
// candidate.
void FixState::t9_prefix_rule(const std::string& input, const InputContext& context, std::optional<FixRecord>& top,
                              std::vector<FixRecord>& fixes) const {
    if (!tuning || tuning->kind != 1 || !tuning->t9) return;
    // Two digits are the minimum, so the prefix is never empty.
    if (input.size() < 2 || input.size() > tuning->max_input_len || !std::all_of(input.begin(), input.end(), is_t9_digit))
        return;
    const Candidate& c0 = context.candidates.front();
    const std::size_t digits = static_cast<std::size_t>(
        std::count_if(input.begin(), input.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // True when the main comment has several words and enough letters for all digits, as "ni hao"
    // has for 64426.
    const bool spelled = word_count(c0.comment) >= 2 && ascii_letters(c0.comment) >= digits;
    const char last = input.back();
    const bool end236 = last == '2' || last == '3' || last == '6';
    // Three or four digits that the main candidate already accounts for: its comment has one
    // letter per digit, or it has no comment and fewer characters than digits.
    const bool short_input = (input.size() == 3 || input.size() == 4) &&
                             ((!c0.comment.empty() && ascii_letters(c0.comment) == input.size()) ||
                              (c0.comment.empty() && base::scalar_count(c0.text) < input.size()));
    if (short_input || (spelled && end236)) return;

    const std::string prefix = input.substr(0, input.size() - 1);
    if (!assist::digit_trie().covers(prefix)) return;
    const auto answer = probe(prefix);
    // The answer must use the whole prefix and spell it with one letter per digit, which rules out
    // abbreviated readings.
    if (!answer || !answer->whole || answer->text.empty() || ascii_letters(answer->comment) != prefix.size()) return;
    FixRecord record{answer->text, answer->comment, {assist::Source::T9Prefix{prefix}}};
    const double score = answer->weight + tuning->step_bias;
    const assist::Top main = rime_main_top();
    // A spelled main reading is harder to displace. With main weight -10 and step_margin 4, the
    // score must exceed -6 to go first; with suggestion_floor 8, a different text scoring -18 or
    // more still becomes the first suggestion.
    const double threshold = main.weight + (spelled ? tuning->step_margin : 0.0);
    if (score > threshold && !top)
        top = std::move(record);
    else if (score >= main.weight - tuning->suggestion_floor && record.text != main.text)
        fixes.insert(fixes.begin(), std::move(record));
}

}  // namespace tavik::core
