/*
 * Turns key presses, control keys and picks into steps for the host: marked text to show, text to
 * insert, candidate lists. The public operations share one JaState under lock_; those that need
 * words open the dictionary, build a Run over the state and return the step it filled. An edit
 * goes through refresh(), which drops a running conversion and predicts afresh, while space() and
 * segment resizing choose among candidates. A commit resets the state, keeping the committed text
 * with its kana for undo and offering next words as the new candidates. The learning and next-word
 * locks are taken inside lock_, one after the other.
 */
#include "core/compose/ja_compose.h"

#include "base/clock.h"
#include "base/unicode.h"
#include "core/compose/ja.h"
#include "core/compose/punct_suggest.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/typing/emoji_hints.h"

#include <algorithm>
#include <mutex>

namespace tavik::core {

namespace {

using ja_conv::Cand;
using ja_conv::JaState;

// The bar takes the first five candidates and the expanded list takes them all, so with seven
// candidates they hold five and seven.
constexpr std::size_t kBar = 5;

T9Chrome cleared_chrome() { return T9Chrome{false, {}, std::nullopt, "", 0, 0, std::nullopt}; }

// Characters that go straight into s.kana; letters take the romaji path in key() instead.
bool is_kana_key(char32_t c) {
    return ja::is_hiragana(c) || c == U'、' || c == U'。' || c == U'「' || c == U'」' || c == U'・' || c == U'ー' ||
           c == U'！' || c == U'？' || c == U'\u301C';
}

// Keeps the order of the candidates, so a place in either list is also the index pick() expects.
T9Lists lists_of(const std::vector<Cand>& cands) {
    T9Lists lists;
    for (std::size_t i = 0; i < cands.size(); ++i) {
        if (i < kBar) lists.bar.push_back(cands[i].text);
        lists.expand.push_back(cands[i].text);
    }
    return lists;
}

// One operation on the state, with the dictionary (if any) and the step being built.
struct Run {
    JaState& s;
    ja_conv::Shared* shared;
    // Starts as handled with nothing to do; operations that leave the key to the host set handled
    // to false.
    T9Step step{true, {}, std::nullopt, std::nullopt, {}, std::nullopt, false};

    // With this false, s.cands may still hold next-word offers or face marks, which cover no kana.
    bool composing() const { return !s.kana.empty() || !s.romaji.empty(); }
    void finish_romaji() { ja::romaji_to_kana(s.romaji, s.kana, true); }
    // Ends the cycling of a pad key: the next tap of the same key adds a new kana instead of
    // changing the last one.
    void clear_tap() {
        s.tap_char.reset();
        s.tap_time_ns.reset();
    }
    // Leaves s.kana whole, so pieces already accepted turn back into kana. start and accepted must
    // be reset together: accepted is the converted text of the kana before start.
    void cancel_conversion() {
        s.selection.reset();
        s.segment.reset();
        s.start = 0;
        s.accepted.clear();
        s.tail.clear();
        s.tail_context.reset();
        s.context.reset();
    }
    void drop_list() {
        if (s.cands.empty()) return;
        s.cands.clear();
        step.lists = T9Lists{};
    }
    // The pointer goes into s.cands and dies when that list is replaced; null without a selection
    // or when the index is past the end.
    const Cand* selected() const {
        return s.selection && *s.selection < s.cands.size() ? &s.cands[*s.selection] : nullptr;
    }
    // The kana not yet accepted. The clamp matters because substr throws when its start lies past
    // the end.
    std::u32string rest_kana() const { return s.kana.substr(std::min(s.start, s.kana.size())); }

    // Takes the reading from the kana at start, so it has to run before start moves on or the
    // state is reset.
    void learn(const Cand& c) {
        if (!c.learn || !shared) return;
        const std::string reading = base::encode_utf8(rest_kana().substr(0, c.reading_len));
        std::lock_guard guard(shared->learn_lock);
        shared->learn.learn(reading, c.text);
    }

    // With a segment: accepted text, candidate, converted tail. With only a candidate the
    // uncovered kana follow it: 今日 covering 3 kana of きょうは gives 今日は. With neither, kana and
    // pending romaji are shown as typed.
    std::string marked_text() const {
        const Cand* c = selected();
        if (s.segment) return s.accepted + (c ? c->text : "") + s.tail;
        if (c) {
            const std::u32string rest = rest_kana();
            return s.accepted + c->text + base::encode_utf8(rest.substr(std::min(c->reading_len, rest.size())));
        }
        return s.accepted + base::encode_utf8(rest_kana()) + s.romaji;
    }

    void show() {
        step.ops.push_back(T9Op::SetMarked{marked_text()});
        T9Chrome chrome{true, {}, std::nullopt, "", 0, 0, std::nullopt};
        if (const Cand* c = selected()) {
            chrome.highlight = c->text;
            // The host's range counts UTF-16 units, not characters or bytes: after the accepted
            // text 今日は the highlighted candidate starts at 3, and a character outside the BMP
            // counts as 2.
            chrome.marked_start = static_cast<std::uint32_t>(base::utf16_length(s.accepted));
            chrome.marked_length = static_cast<std::uint32_t>(base::utf16_length(c->text));
        }
        step.chrome = std::move(chrome);
        step.lists = lists_of(s.cands);
    }

    // To be called after each edit of kana or romaji. When the edit removed the last character,
    // the marked text, chrome and lists are emptied instead.
    void refresh() {
        cancel_conversion();
        if (composing()) {
            ja_conv::predict(s, shared);
            show();
            return;
        }
        s.cands.clear();
        step.ops.push_back(T9Op::SetMarked{""});
        step.chrome = cleared_chrome();
        step.lists = T9Lists{};
    }

    std::optional<std::uint16_t> first_context() const {
        return !s.cands.empty() ? s.cands.front().context : std::nullopt;
    }

    void commit(std::string text, std::u32string kana, std::optional<std::uint16_t> context) {
        // Taken by value: both may come from the state this resets.
        s = JaState{};
        // Undo needs both halves: the text tells what to delete before the cursor, the kana is
        // what composing resumes with.
        s.last_commit = std::make_pair(text, std::move(kana));
        step.ops.push_back(T9Op::Insert{text});
        step.chrome = cleared_chrome();
        std::vector<std::string> words;
        if (shared) {
            {
                // Closed before the next-word lock is taken, since the registered order puts that
                // lock ahead of the learning lock.
                std::lock_guard guard(shared->learn_lock);
                words = shared->learn.followers(text);
            }
            if (context) {
                std::lock_guard guard(shared->next_word_lock);
                auto it = shared->next_words.find(*context);
                // grammar_next() walks the entire dictionary, so its answer is kept per word
                // class.
                if (it == shared->next_words.end())
                    it = shared->next_words
                             .emplace(*context, ja_conv::grammar_next(shared->dict, *context, ja_conv::kMaxNextWords))
                             .first;
                for (const auto& w : it->second)
                    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
            }
            // Learned followers stand in front, so the cut falls on the grammar's words first.
            if (words.size() > ja_conv::kMaxNextWords) words.resize(ja_conv::kMaxNextWords);
        }
        std::vector<std::string> emoji;
        for (auto& e : emoji_hint::hints_for("ja", text))
            if (std::find(words.begin(), words.end(), e) == words.end()) emoji.push_back(std::move(e));
        // Emoji go in after the third word, or at the end of a shorter list: A B C D with one
        // emoji E becomes A B C E D.
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, words.size())), emoji.begin(),
                     emoji.end());
        std::size_t marks = 0;
        // At most two marks are considered, and one that is already listed still uses up its turn.
        // Offers that would move the cursor back are skipped, as a candidate carries text alone.
        for (const auto& offer : suggest_japanese_punctuation(text, PunctField::Text)) {
            if (marks == 2) break;
            if (offer.cursor_back != 0) continue;
            ++marks;
            if (std::find(words.begin(), words.end(), offer.text) == words.end()) words.push_back(offer.text);
        }
        // A reading length of 0 tells accept() that the offer uses up no kana.
        for (auto& w : words) s.cands.push_back(Cand{std::move(w), 0, std::nullopt, false, true});
        step.lists = lists_of(s.cands);
    }

    // The starting length for resizing: a selected candidate that covers part of the rest gives
    // its own length, otherwise the conversion's first piece does. Without a dictionary it is the
    // whole rest.
    std::size_t first_segment() {
        const std::size_t rest = s.kana.size() - std::min(s.start, s.kana.size());
        if (const Cand* c = selected(); c && c->reading_len < rest) return std::max<std::size_t>(1, c->reading_len);
        if (!shared) return rest;
        ja_conv::Conversion conv;
        {
            std::lock_guard guard(shared->learn_lock);
            conv = ja_conv::convert(shared->dict, shared->learn, rest_kana(), s.context);
        }
        if (conv.pieces.empty()) return rest;
        // The upper bound is raised to 1 because std::clamp requires that it is not below the
        // lower one.
        return std::clamp<std::size_t>(conv.pieces.front().reading_len, 1, std::max<std::size_t>(rest, 1));
    }

    // Makes the first n kana after start the segment, converts what follows into s.tail and
    // selects the first candidate. n must lie between 1 and the number of kana left.
    void convert_segment(std::size_t n) {
        const std::u32string rest = rest_kana();
        const std::u32string segment = rest.substr(0, n);
        s.tail = base::encode_utf8(rest.substr(std::min(n, rest.size())));
        s.tail_context.reset();
        std::vector<Cand> list;
        // The first entry of a text wins and keeps its class and learn flag, so the order of the
        // calls below is also the ranking.
        const auto add = [&](std::string text, std::optional<std::uint16_t> context, bool learn) {
            if (std::any_of(list.begin(), list.end(), [&](const Cand& c) { return c.text == text; })) return;
            list.push_back(Cand{std::move(text), n, context, learn, false});
        };
        if (shared) {
            std::lock_guard guard(shared->learn_lock);
            const auto conv = ja_conv::convert(shared->dict, shared->learn, segment, s.context);
            std::string whole;
            for (const auto& p : conv.pieces) whole += p.text;
            if (!whole.empty()) add(whole, conv.right_class, false);
            for (auto& d : ja::date_readings(segment)) add(std::move(d), std::nullopt, false);
            // Just the words spanning the full segment qualify. The converter's own first choice
            // is not marked for learning; picking a later one is what teaches something.
            for (std::size_t i = 0; i < conv.candidates.size(); ++i)
                if (conv.candidates[i].reading_len == n)
                    add(conv.candidates[i].text, conv.candidates[i].right_class, i > 0);
            if (rest.size() > n) {
                // The tail is converted as the continuation of the leading candidate, or of the
                // text before the segment if that candidate has no class.
                const auto left = !list.empty() && list.front().context ? list.front().context : s.context;
                const auto after = ja_conv::convert(shared->dict, shared->learn, rest.substr(n), left);
                std::string tail;
                for (const auto& p : after.pieces) tail += p.text;
                if (!tail.empty()) {
                    s.tail = std::move(tail);
                    s.tail_context = after.right_class;
                }
            }
        }
        const std::string hira = base::encode_utf8(segment);
        // The plain kana forms keep the list from being empty, also without a dictionary, so
        // selection 0 is valid.
        add(hira, std::nullopt, false);
        add(ja::to_katakana(hira), std::nullopt, false);
        s.cands = std::move(list);
        s.segment = n;
        s.selection = 0;
    }

    // Takes the candidate by value: pick() passes an element of s.cands, which is replaced below.
    // Part of the reading moves start on and converts the rest; the full reading commits; a pick
    // with nothing composing is a next-word offer.
    void accept(const Cand c) {
        // A pending n was already counted as ん in the candidate's reading length, so the kana must
        // catch up first: ほ plus n becomes ほん, 2 kana.
        finish_romaji();
        learn(c);
        const std::size_t rest = s.kana.size() - std::min(s.start, s.kana.size());
        if (composing() && c.reading_len < rest) {
            const bool segment_mode = s.segment.has_value();
            // Read before the list is rebuilt, while the front candidate still belongs to the old
            // segment.
            const auto first = first_context();
            s.selection.reset();
            s.segment.reset();
            s.tail.clear();
            s.start += c.reading_len;
            s.accepted += c.text;
            if (segment_mode) {
                // Must be set after start has moved and before converting, because both calls on
                // the next line read start and context.
                s.context = c.context ? c.context : first;
                convert_segment(first_segment());
            } else {
                s.context = c.context;
                ja_conv::predict(s, shared);
            }
            show();
        } else if (composing()) {
            // Hands over the whole kana, including pieces accepted earlier, so one undo brings
            // back the full reading.
            commit(s.accepted + c.text, s.kana, c.context);
        } else {
            // Picking an offer records that it followed the last commit; commit() then makes it
            // the last commit itself, so a chain of picks is learned pair by pair.
            if (s.last_commit && !s.last_commit->first.empty() && !c.text.empty() && shared) {
                std::lock_guard guard(shared->learn_lock);
                shared->learn.record_follow(s.last_commit->first, c.text);
                shared->learn.save();
            }
            commit(c.text, {}, c.context);
        }
    }

    // Commits what the marked text shows. The class passed on should be that of the last word: the
    // tail's if there is one, else the candidate's, with the front candidate or the earlier
    // context filling in where these have none.
    void commit_current() {
        finish_romaji();
        const Cand* c = selected();
        if (c && s.segment) {
            learn(*c);
            auto context = !s.tail.empty() ? s.tail_context : c->context;
            if (!context) context = s.context;
            commit(marked_text(), s.kana, context);
        } else if (c) {
            // The candidate covers the remaining kana, so accept() takes its committing branch and
            // does the learning too.
            if (s.start + c->reading_len >= s.kana.size()) {
                accept(*c);
                return;
            }
            learn(*c);
            auto context = c->context ? c->context : first_context();
            if (!context) context = s.context;
            commit(marked_text(), s.kana, context);
        } else {
            auto context = first_context();
            if (!context) context = s.context;
            commit(marked_text(), s.kana, context);
        }
    }
};

// Null without a dictionary directory or when opening fails; composing then goes on with kana
// forms alone.
std::shared_ptr<ja_conv::Shared> open_dictionary(const JaComposer::Dirs& dirs) {
    if (dirs.dict_dir.empty()) return nullptr;
    return ja_conv::open(dirs.user_dir, dirs.dict_dir);
}

JaComposer::Dirs dirs_of(const std::shared_ptr<ImeEngine>& engine) {
    if (!engine || !engine->core()) return {};
    return {engine->core()->user_dir, engine->core()->prebuilt_dir};
}

}  // namespace

// Registers the lock order before lock_ can be taken for the first time.
JaComposer::JaComposer() { ja_conv::register_lock_order(); }

// A single letter goes through romaji, a kana or Japanese mark is added directly, "^^" lists face
// marks, and other text commits the composition and is left to the host.
T9Step JaComposer::key(const Dirs& dirs, const std::string& text, bool tap, bool pad) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    JaState& s = state_;
    if (text == "^^") {
        // The commit's insert stays in the step, while the offers it made are replaced by the
        // marks.
        if (run.composing()) run.commit_current();
        s.cands.clear();
        for (const auto& mark : ja::face_marks()) s.cands.push_back(Cand{mark, 0, std::nullopt, false, true});
        run.step.chrome = cleared_chrome();
        run.step.lists = lists_of(s.cands);
        return run.step;
    }
    const std::u32string chars = base::decode_lossy(text);
    std::optional<bool> romaji_path;  // none: not composable
    if (chars.size() == 1) {
        const char32_t c = chars[0];
        const bool letter = c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        // These marks count as romaji just when a z is waiting, since they complete a spelling
        // begun with it.
        const bool z_mark = s.romaji == "z" && (c == ',' || c == '.' || c == '/' || c == '[' || c == ']');
        if (letter || (!pad && (c == '\'' || c == '-' || z_mark)))
            romaji_path = true;
        else if (is_kana_key(c))
            romaji_path = false;
    }
    if (!romaji_path) {
        if (run.composing()) run.commit_current();
        // The commit above leaves offers behind; they are dropped because the host is about to
        // insert other text.
        if (!run.composing()) run.drop_list();
        run.step.handled = false;
        return run.step;
    }
    const char32_t c = chars[0];
    // Typing on during a conversion commits it, and the key starts a new composition.
    if (s.selection || s.start != 0) run.commit_current();
    const std::int64_t now = base::clock().monotonic_ns();
    if (!tap) {
        run.clear_tap();
    } else {
        const auto row = ja::kana_row(c);
        // The second tap must be the same key, within 1.5 seconds, with no romaji waiting. The
        // last kana must be in the key's row too, which is what lets the result of cycle_in_row()
        // be dereferenced.
        if (s.tap_time_ns && now - *s.tap_time_ns <= kToggleNs && s.romaji.empty() && s.tap_char == c &&
            !s.kana.empty() && row && row->find(s.kana.back()) != std::u32string_view::npos) {
            s.kana.back() = *ja::cycle_in_row(*row, s.kana.back(), 1);
            s.tap_time_ns = now;
            run.refresh();
            return run.step;
        }
        if (row) {
            s.tap_char = c;
            s.tap_time_ns = now;
        } else {
            run.clear_tap();
        }
    }
    // Deleting back to nothing leaves the old letters and a false raw_only behind, so a new
    // composition starts both afresh.
    if (s.kana.empty() && s.romaji.empty()) {
        s.raw.clear();
        s.raw_only = true;
    }
    if (*romaji_path) {
        // Typing Ka keeps "Ka" here for the as-typed candidate, while the romaji below gets the
        // lower-case "ka" that romaji_to_kana() expects.
        base::append_utf8(s.raw, c);
        s.romaji += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ja::romaji_to_kana(s.romaji, s.kana, false);
    } else {
        s.raw_only = false;
        // Waiting romaji was typed before this kana, so it has to be in s.kana first.
        run.finish_romaji();
        s.kana += c;
    }
    run.refresh();
    return run.step;
}

// During a conversion Advance and Undo lengthen and shorten the segment; otherwise they end or
// step back a tap cycle, move the cursor or undo a commit.
T9Step JaComposer::control(const Dirs& dirs, KanaControl control, const std::string& before) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    JaState& s = state_;
    if (run.composing() && (control == KanaControl::Advance || control == KanaControl::Undo) &&
        (s.selection || s.segment)) {
        run.finish_romaji();
        if (s.kana.size() > s.start) {
            const std::int64_t rest = static_cast<std::int64_t>(s.kana.size() - s.start);
            const std::int64_t current = s.segment ? static_cast<std::int64_t>(*s.segment)
                                                   : static_cast<std::int64_t>(run.first_segment());
            // With 6 kana left and a segment of 3, Advance gives 4 and Undo 2; at 1 or 6 the
            // length stays put.
            const std::int64_t n = std::clamp<std::int64_t>(current + (control == KanaControl::Advance ? 1 : -1), 1, rest);
            // The first press enters segment mode even if the limits leave the length unchanged.
            if (!s.segment || n != current) {
                run.convert_segment(static_cast<std::size_t>(n));
                run.show();
            }
        }
        return run.step;
    }
    switch (control) {
        case KanaControl::Advance: {
            // Read before the tap is cleared: an Advance that ends a cycle must not move the
            // cursor as well.
            const bool toggling = s.tap_char.has_value();
            run.clear_tap();
            if (!toggling && !run.composing()) {
                run.step.ops.push_back(T9Op::MoveCursor{1});
                run.drop_list();
            }
            break;
        }
        case KanaControl::Undo:
            if (s.tap_char) {
                if (!s.kana.empty() && !s.selection) {
                    if (const auto row = ja::kana_row(*s.tap_char))
                        if (const auto back = ja::cycle_in_row(*row, s.kana.back(), -1)) s.kana.back() = *back;
                    // Restarting the time lets a further tap go on cycling from the kana just
                    // restored.
                    s.tap_time_ns = base::clock().monotonic_ns();
                    run.refresh();
                }
            } else if (!run.composing()) {
                // Taken out before the check, so one commit can be undone once, and a mismatch
                // with the text before the cursor forgets it.
                auto last = std::move(s.last_commit);
                s.last_commit.reset();
                if (last && before.ends_with(last->first)) {
                    // The host deletes one user-perceived character per call.
                    const std::size_t clusters = base::grapheme_count(last->first);
                    for (std::size_t i = 0; i < clusters; ++i) run.step.ops.push_back(T9Op::DeleteBackward{});
                    s.kana = last->second;
                    run.refresh();
                }
            }
            break;
        case KanaControl::Modifier:
            if (s.selection || s.start != 0) run.cancel_conversion();
            run.clear_tap();
            run.finish_romaji();
            if (!s.kana.empty()) {
                if (const auto row = ja::modifier_row(s.kana.back())) {
                    s.kana.back() = *ja::cycle_in_row(*row, s.kana.back(), 1);
                    run.refresh();
                }
            }
            break;
    }
    return run.step;
}

// During a conversion the first press just returns to the kana; the next ones delete romaji, then
// kana. With nothing composing the host does the deleting.
T9Step JaComposer::backspace(const Dirs& dirs) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    JaState& s = state_;
    if (!run.composing()) {
        run.drop_list();
        run.step.handled = false;
        return run.step;
    }
    run.clear_tap();
    // The letters kept in raw no longer match what is composed, so they stop being offered.
    s.raw_only = false;
    if (s.selection || s.start != 0)
        run.cancel_conversion();
    else if (!s.romaji.empty())
        s.romaji.pop_back();
    else
        s.kana.pop_back();
    run.refresh();
    return run.step;
}

// Selects the next candidate that is not a completion, wrapping at the end: with 3 candidates and
// a completion at 1, selection goes 0, 2, 0. Outside a composition it inserts a full-width space.
T9Step JaComposer::space(const Dirs& dirs) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    JaState& s = state_;
    if (!run.composing()) {
        // The space now stands after the commit, so undo and follow-word learning must not refer
        // to it any more.
        s.last_commit.reset();
        run.drop_list();
        run.step.ops.push_back(T9Op::Insert{"　"});
        return run.step;
    }
    run.clear_tap();
    // The list was predicted with the romaji still waiting and has to be rebuilt before selecting
    // from it.
    if (!s.romaji.empty()) {
        run.finish_romaji();
        run.refresh();
    }
    const std::size_t n = s.cands.size();
    const std::size_t first = s.selection ? *s.selection + 1 : 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = (first + j) % n;
        if (!s.cands[at].completion) {
            s.selection = at;
            run.show();
            break;
        }
    }
    return run.step;
}

T9Step JaComposer::enter(const Dirs& dirs) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    if (run.composing()) {
        run.commit_current();
    } else {
        run.drop_list();
        run.step.handled = false;
    }
    return run.step;
}

// An index past the end, as from an outdated list, changes nothing but the tap state.
T9Step JaComposer::pick(const Dirs& dirs, std::uint32_t index) {
    std::lock_guard guard(lock_);
    const auto shared = open_dictionary(dirs);
    Run run{state_, shared.get()};
    run.clear_tap();
    if (index < state_.cands.size()) run.accept(state_.cands[index]);
    return run.step;
}

// Discards the composition without committing it, together with the offers and the undo record.
T9Step JaComposer::reset() {
    std::lock_guard guard(lock_);
    Run run{state_, nullptr};
    if (run.composing()) run.step.ops.push_back(T9Op::SetMarked{""});
    state_ = JaState{};
    run.step.chrome = cleared_chrome();
    run.step.lists = T9Lists{};
    return run.step;
}

// Candidates without kana or romaji are next-word offers or face marks.
bool JaComposer::has_predictions() {
    std::lock_guard guard(lock_);
    return state_.kana.empty() && state_.romaji.empty() && !state_.cands.empty();
}

bool JaComposer::is_composing() {
    std::lock_guard guard(lock_);
    return !state_.kana.empty() || !state_.romaji.empty();
}

ja_conv::JaState JaComposer::state() {
    std::lock_guard guard(lock_);
    return state_;
}

T9Step JaComposer::backspace(const std::shared_ptr<ImeEngine>& engine) { return backspace(dirs_of(engine)); }
T9Step JaComposer::control(const std::shared_ptr<ImeEngine>& engine, KanaControl c, const std::string& before) {
    return control(dirs_of(engine), c, before);
}
T9Step JaComposer::enter(const std::shared_ptr<ImeEngine>& engine) { return enter(dirs_of(engine)); }
T9Step JaComposer::key(const std::shared_ptr<ImeEngine>& engine, const std::string& text, bool tap, bool pad) {
    return key(dirs_of(engine), text, tap, pad);
}
T9Step JaComposer::pick(const std::shared_ptr<ImeEngine>& engine, std::uint32_t index) {
    return pick(dirs_of(engine), index);
}
T9Step JaComposer::space(const std::shared_ptr<ImeEngine>& engine) { return space(dirs_of(engine)); }

}  // namespace tavik::core
