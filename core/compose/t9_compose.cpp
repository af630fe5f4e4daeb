/*
 * Holds one nine-key composition and turns each key press, pick, caret move or lock into a step of
 * text operations, candidate lists and display state. A public call takes the composer's lock,
 * wraps the shared state in a Run and edits the typed code or the locked syllables. A replay then
 * sends the code before the caret to the engine again and renders the answer. Picks that cover
 * only the front of the code are stored as chosen parts; they are inserted, and taught as one
 * phrase, once the rest is picked. Overloads for the real engine go through a thin adapter.
 */
#include "core/compose/t9_compose.h"

#include "base/clock.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/compose/punct_suggest.h"
#include "core/compose/t9.h"
#include "core/correction/fix_state.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tavik::core {

namespace t9_compose {
namespace {

// A candidate with this comment is taken by its text alone: pick_candidate does not ask the engine
// to select it.
constexpr std::string_view kSentenceComment = "☯";
constexpr std::uint32_t kSpaceKey = 32;
// comma_key adds those the suggestions lack, so the list of offers is never empty there and its
// front can be read.
const char* const kFixedMarks[] = {"，", "。", "？", "！", "……", "、", "：", "；", "～"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t count_digits(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_digit));
}

std::size_t ascii_letters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }));
}

// Letters of a reading as choose counts them: ASCII letters or any alphabetic character.
std::size_t reading_letters(std::string_view reading) {
    // Counts characters, not bytes, so a tone-marked vowel counts once, like the one key typed for
    // it.
    std::size_t n = 0;
    for (char32_t c : base::decode_lossy(reading)) n += is_ascii_letter(c) || base::is_alphabetic(c);
    return n;
}

// A one-letter piece that abbreviates a syllable; "a", "e" and "o" are complete syllables and are
// matched as such.
bool is_initial(std::string_view syllable) {
    return syllable.size() == 1 && syllable != "a" && syllable != "e" && syllable != "o";
}

std::string_view skip_separators(std::string_view s) {
    while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    return s;
}

// Runs of separators give no empty parts. The parts are views, so the text must outlive them.
std::vector<std::string_view> split_reading(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\'' || text[i] == ' ') {
            if (i > start) parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += sep;
        out += pieces[i];
    }
    return out;
}

// The spelling of a digit run with no locked syllables, or its cheapest spelling when the preedit
// rejects it.
std::string spell_segment(std::string_view digits) {
    // The two spellings differ in form: t9_preedit runs syllables together ("nihao"), while
    // spell_digits puts spaces between them and may fall back to lone initials.
    std::string s = t9_preedit(digits, {});
    return s.empty() ? spell_digits(digits) : s;
}

// Monotonic, so a change of the wall clock cannot make a replay look slow.
std::int64_t now_ns() { return base::clock().monotonic_ns(); }
double ms_between(std::int64_t from_ns, std::int64_t to_ns) { return static_cast<double>(to_ns - from_ns) / 1e6; }

}  // namespace

std::string digits_only(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_digit(c)) out += c;
    return out;
}

// Locked syllables replace their digits in capitals, closed by a separator: 64426 with "ni" locked
// becomes "NI'426". The first lock that does not fit ends the replacement, and the rest of the
// code goes out as typed.
std::string engine_input(std::string_view code, std::span<const std::string> locked) {
    std::string out;
    std::string_view rest = code;
    for (const std::string& syllable : locked) {
        // A lone initial is written as a letter only when a single digit is left. Otherwise the
        // digits stay, and comment_agrees does the filtering: 64 with "n" locked is sent as 64.
        if (is_initial(syllable)) {
            const std::string_view r = skip_separators(rest);
            if (r.size() == 1 && is_digit(r[0])) {
                out += base::to_upper(syllable);
                // Emptied so that the digit just replaced is not appended again below.
                rest = {};
            }
            break;
        }
        std::string_view r = skip_separators(rest);
        const std::size_t need = syllable.size();
        if (r.size() < need || !std::all_of(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(need), is_digit)) break;
        out += base::to_upper(syllable);
        out += '\'';
        rest = skip_separators(r.substr(need));
    }
    out += rest;
    return out;
}

// Compares the leading syllables of a candidate's reading with the locks: a locked "n" accepts
// "ni", a locked "ni" accepts only "ni". Syllables after the locked ones are free, and a reading
// with fewer syllables than locks is refused.
bool comment_agrees(std::string_view comment, std::span<const std::string> locked) {
    if (locked.empty()) return true;
    const auto parts = split_reading(comment);
    if (parts.size() < locked.size()) return false;
    for (std::size_t i = 0; i < locked.size(); ++i) {
        if (is_initial(locked[i])) {
            if (!parts[i].starts_with(locked[i])) return false;
        } else if (parts[i] != locked[i]) {
            return false;
        }
    }
    return true;
}

// Puts the typed "'" marks back into a reading by counting letters against digits. For the code
// 64'426 and the reading "ni hao" the mark stands after two digits, so the result is "ni'hao", the
// mark taking the place of the space.
std::string apply_separators(std::string_view reading, std::string_view code) {
    if (code.find('\'') == std::string_view::npos) return std::string(reading);
    std::vector<std::size_t> marks;
    std::size_t digits = 0;
    for (char c : code) {
        if (is_digit(c)) {
            // A mark is stored as the number of digits before it; leading marks are ignored and
            // repeated ones count once.
            ++digits;
        } else if (c == '\'' && digits != 0 && (marks.empty() || marks.back() != digits)) {
            marks.push_back(digits);
        }
    }
    // With one letter per digit the positions correspond; otherwise a mark could land inside the
    // wrong syllable, so the reading is returned unmarked.
    if (ascii_letters(reading) != digits) return std::string(reading);
    std::string out;
    std::size_t letters = 0, next = 0;
    bool drop_space = false;
    for (char c : reading) {
        if (drop_space && c == ' ') {
            drop_space = false;
            continue;
        }
        drop_space = false;
        out += c;
        if (!is_ascii_letter(static_cast<unsigned char>(c))) continue;
        ++letters;
        while (next < marks.size() && marks[next] == letters) {
            out += '\'';
            ++next;
            drop_space = true;
        }
    }
    return out;
}

// Finds the reading of a text whose syllables differ in some digits from those typed. grid[i][j]
// holds the fewest mismatches with i characters spread over j digits. For 64436 and a text read
// "ni hao" (64, 426) there is one mismatch and the reading is accepted.
std::string approximate_reading(const t9::Readings& readings, std::string_view text, std::string_view digits) {
    const std::u32string chars = base::decode_lossy(text);
    const std::size_t m = chars.size(), n = digits.size();
    if (m == 0 || n == 0) return {};
    std::vector<std::vector<t9::Reading>> options(m);
    for (std::size_t i = 0; i < m; ++i) {
        // One character without a line in the table makes the whole reading unknown.
        if (!readings.lookup(chars[i])) return {};
        options[i] = readings.usable(chars[i]);
    }
    struct Cell {
        std::size_t cost = std::numeric_limits<std::size_t>::max();
        std::size_t from = 0;     // digits consumed before this character
        std::size_t reading = 0;  // which reading of the character led here
        bool reached = false;
    };
    std::vector<std::vector<Cell>> grid(m + 1, std::vector<Cell>(n + 1));
    grid[0][0] = {0, 0, 0, true};
    for (std::size_t i = 0; i < m; ++i) {
        const bool last = i + 1 == m;
        for (std::size_t j = 0; j <= n; ++j) {
            if (!grid[i][j].reached) continue;
            for (std::size_t k = 0; k < options[i].size(); ++k) {
                const std::string& code = options[i][k].digits;
                std::size_t take = code.size();
                // The last character takes all the digits left, at least one and at most its full
                // code, because it may be unfinished. Earlier characters must take their full
                // code.
                if (last) {
                    if (j >= n || n - j > code.size()) continue;
                    take = n - j;
                } else if (j + take > n) {
                    continue;
                }
                std::size_t cost = grid[i][j].cost;
                for (std::size_t p = 0; p < take; ++p) cost += code[p] != digits[j + p];
                Cell& to = grid[i + 1][j + take];
                // Strictly less, so on a tie the path found first stays.
                if (!to.reached || cost < to.cost) to = {cost, j, k, true};
            }
        }
    }
    const Cell& end = grid[m][n];
    // Rejected when more than half the digits mismatch: of 5 digits, 2 may differ but not 3.
    if (!end.reached || end.cost * 2 > n) return {};
    std::vector<std::string> pieces(m);
    std::size_t j = n;
    // Walks back from the end; `from` gives the digit position at which the previous character
    // stopped.
    for (std::size_t i = m; i-- > 0;) {
        const Cell& cell = grid[i + 1][j];
        std::string reading(options[i][cell.reading].text);
        if (i + 1 == m) {
            const std::size_t took = j - cell.from;
            const std::size_t vowel = reading.find_first_of("aeiouv");
            const std::size_t initial = std::max<std::size_t>(1, vowel == std::string::npos ? reading.size() : vowel);
            // An unfinished last syllable is cut only while its initial is being typed: "zhang"
            // shows as "z" after one digit and "zh" after two, but in full after three. The
            // minimum of 1 covers syllables that start with a vowel.
            if (took <= initial) reading.resize(took);
        }
        pieces[i] = std::move(reading);
        j = cell.from;
    }
    return join(pieces, " ");
}

void set_t9_continues(FixState& fix, bool continues) { fix.decoder_paused = continues; }

// A fix whose source has no payload is not reported, because render uses the payload as the digits
// to read the first candidate by.
std::optional<T9PendingFix> first_pending_fix(const FixState& fix) {
    const assist::Extra* e = fix.first_offered_fix();
    if (!e || !e->source.payload()) return std::nullopt;
    return T9PendingFix{e->source.tag(), *e->source.payload(), e->text};
}

namespace {

// One operation's work on the state, building its step.
struct Run {
    // Refers to the composer's own state, so the composer's lock must be held for as long as the
    // Run is used.
    State& s;
    // Null in reset(), which may therefore call only members that leave the engine alone, such as
    // clear().
    T9Engine* engine;
    T9Step step;

    Run(State& state, T9Engine* e, bool handled = true) : s(state), engine(e) { step.handled = handled; }

    std::string chosen_text() const {
        std::string out;
        for (const auto& c : s.chosen) out += c.text;
        return out;
    }
    std::string code_before_caret() const { return s.caret ? s.code.substr(0, *s.caret) : s.code; }
    void set_empty_lists() { step.lists = T9Lists{}; }

    // Resets everything except the time of the last slow note, so the spacing between such notes
    // holds across compositions. The engine is not touched. Pass false when an Insert has already
    // been queued, true when the marked text still has to be removed.
    void clear(bool set_marked_empty) {
        const std::optional<std::int64_t> slow_note = s.last_slow_note_ns;
        s = State{};
        s.last_slow_note_ns = slow_note;
        step.chrome = s.chrome;
        if (set_marked_empty) step.ops.push_back(T9Op::SetMarked{""});
    }

    // The end of a composition: text, state, engine input and lists go together, so no digits stay
    // behind in the engine. With an empty text the marked pinyin is removed instead.
    void commit(const std::string& text) {
        if (!text.empty()) {
            step.ops.push_back(T9Op::Insert{text});
            clear(false);
        } else {
            clear(true);
        }
        engine->clear();
        set_empty_lists();
    }

    // Teaches the engine a phrase that was picked in parts; without earlier parts there is nothing
    // to join. Parts with the codes 64 and 426 are taught as "64'426" with their joined text. Must
    // run before commit, which clears the chosen parts.
    void teach(const std::optional<std::pair<std::string, std::string>>& extra) {
        if (s.chosen.empty()) return;
        std::vector<std::string> readings;
        std::string phrase;
        for (const auto& c : s.chosen) {
            readings.push_back(engine_input(c.code, c.locked));
            phrase += c.text;
        }
        // The last part is added only if its input holds a digit or a locked capital, so a code
        // made of separators alone is left out.
        if (extra && std::any_of(extra->first.begin(), extra->first.end(), [](char c) {
                return is_digit(c) || (c >= 'A' && c <= 'Z');
            })) {
            readings.push_back(extra->first);
            phrase += extra->second;
        }
        const std::int64_t start = now_ns();
        // A failure is only noted; the text is committed either way.
        const bool taught = engine->teach(join(readings, "'"), phrase);
        step.notes.push_back(fmt::format("九宫格补教{}：{} 段，{} ms", taught ? "" : "未成", readings.size(),
                                         std::llround(ms_between(start, now_ns()))));
    }

    // Any code not yet picked is dropped here, since commit resets the whole state.
    void commit_chosen() {
        teach(std::nullopt);
        commit(chosen_text());
    }

    // Records a pick that covers only the leading part of the code; false when it covers it all.
    bool choose(const std::string& text, const std::string& reading) {
        // The number of digits the pick used: the letters of its reading, or one per character
        // when there is no reading. With the code 64426, a pick read "ni" takes 64 and leaves 426.
        // Nothing in the state changes before the last `return false`.
        const std::size_t a = reading.empty() ? base::scalar_count(text) : reading_letters(reading);
        if (a == 0) return false;
        std::size_t i = 0, passed = 0;
        while (i < s.code.size() && passed < a) passed += is_digit(s.code[i++]);
        if (passed < a) return false;
        while (i < s.code.size() && s.code[i] == '\'') ++i;
        // Separators right after the pick go with it; if no digit follows them, the pick covers
        // the whole code.
        if (count_digits(std::string_view(s.code).substr(i)) == 0) return false;
        // Locks that fit inside the picked letters move into the chosen part, so that backspace
        // can restore them together with its code.
        std::size_t keep = 0, letters = 0;
        while (keep < s.locked.size() && letters + s.locked[keep].size() <= a) letters += s.locked[keep++].size();
        Chosen c{text, s.code.substr(0, i), {s.locked.begin(), s.locked.begin() + static_cast<std::ptrdiff_t>(keep)}};
        s.chosen.push_back(std::move(c));
        s.locked.erase(s.locked.begin(), s.locked.begin() + static_cast<std::ptrdiff_t>(keep));
        s.code.erase(0, i);
        // Both refer to positions and locks of the code before the cut.
        s.caret.reset();
        s.cycle.reset();
        return true;
    }

    // Drops locks that reach past the digits before the caret. With "ni" and "hao" locked and
    // three digits left, "ni" (2) stays and "hao" (5 in all) goes.
    void trim_locked() {
        const std::size_t d = count_digits(code_before_caret());
        std::size_t keep = 0, letters = 0;
        while (keep < s.locked.size() && letters + s.locked[keep].size() <= d) letters += s.locked[keep++].size();
        s.locked.resize(keep);
    }

    void pick_offer(std::size_t i) {
        if (i >= s.offers.size()) return;
        // A copy, because clear() below empties the list it comes from.
        const PunctOffer o = s.offers[i];
        if (o.delete_before > 0) {
            // The marked offer is removed first, so that the deletions hit the text before it.
            step.ops.push_back(T9Op::SetMarked{""});
            for (std::uint32_t k = 0; k < o.delete_before; ++k) step.ops.push_back(T9Op::DeleteBackward{});
        }
        step.ops.push_back(T9Op::Insert{o.text});
        if (o.cursor_back > 0) step.ops.push_back(T9Op::MoveCursor{-static_cast<std::int32_t>(o.cursor_back)});
        clear(false);
        set_empty_lists();
    }

    // Handles a pick in one of two ways: a pick of the front part is stored by choose and the rest
    // replayed, while one that covers the code is committed with the parts before it. An index
    // past the end does nothing.
    void pick_candidate(std::size_t i) {
        if (i >= s.cands.size()) return;
        // A copy, because a replay rebuilds the candidate list.
        const T9Candidate c = s.cands[i];
        if (c.comment == kSentenceComment) {
            if (choose(c.text, ""))
                replay();
            else
                commit(chosen_text() + c.text);
            return;
        }
        // Uses the position in the engine's own list, which differs from `i` once locks have
        // filtered candidates out.
        KeyOutcome outcome = engine->select_candidate(c.index);
        // With a caret inside the code the engine has seen only the digits before it, so even a
        // committed text may leave digits over; choose keeps them for the replay.
        if (s.caret && choose(c.text, c.comment)) {
            replay();
            return;
        }
        // No commit text yet: either digits remain, and the pick becomes a chosen part, or the
        // space key is sent to make the engine commit.
        if (outcome.commit.empty()) {
            if (choose(c.text, c.comment)) {
                replay();
                return;
            }
            outcome = engine->process_key(kSpaceKey, 0);
        }
        std::string committed = outcome.commit;
        if (committed.empty()) {
            step.notes.push_back("九宫格选字引擎没给上屏的字，按所点的字上屏");
            committed = c.text;
        }
        // Before commit, which clears both the code and the chosen parts this needs.
        teach(std::make_pair(engine_input(s.code, s.locked), committed));
        commit(chosen_text() + committed);
    }

    // Replaces the list, keeping candidates that agree with the locks. The stored index is the
    // place in `list`, so callers must pass the engine's list from its start.
    void set_candidates(const std::vector<core::Candidate>& list) {
        s.cands.clear();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (comment_agrees(list[i].comment, s.locked))
                s.cands.push_back({list[i].text, list[i].comment, static_cast<std::uint32_t>(i)});
    }

    void set_lists() {
        T9Lists lists;
        for (const auto& c : s.cands) lists.expand.push_back(c.text);
        lists.bar.assign(lists.expand.begin(),
                         lists.expand.begin() + static_cast<std::ptrdiff_t>(std::min(kBarSize, lists.expand.size())));
        step.lists = std::move(lists);
    }

    // Gives up on the digits still open but keeps what the user has picked: the chosen parts are
    // inserted, without teaching them.
    void bail(const std::string& reason) {
        step.notes.push_back(fmt::format("{}，收掉这段拼音（已选 {} 字照样上屏）", reason, s.chosen.size()));
        commit(chosen_text());
    }

    // Brings engine and display in line with the state after an edit. The whole code before the
    // caret is sent anew each time, so edits in the middle need no special handling. Too long a
    // code is given up before the engine is asked, too slow a replay afterwards.
    void replay() {
        const std::size_t digits = count_digits(s.code);
        if (digits > kLongestCode) {
            bail(fmt::format("九宫格输入超过 {} 位", kLongestCode));
            return;
        }
        // The readings table loads on its first use, which may take longer than a replay may: it
        // is loaded before the replay's time starts, so a session's first key is not dropped.
        (void)engine->readings();
        const std::int64_t start = now_ns();
        InputContext context;
        if (!s.code.empty()) {
            // Set before the input is replaced, so that it already holds while the engine works on
            // the new input.
            engine->set_t9_continues(!s.chosen.empty());
            context = engine->replace_input(engine_input(code_before_caret(), s.locked)).context;
        } else {
            // With no code left the engine is emptied too, and the render works from its snapshot
            // after that.
            engine->clear();
            context = engine->snapshot();
        }
        render(context, start);
        const double t = ms_between(start, now_ns());
        if (t <= static_cast<double>(kSlowReplayMs)) return;
        // The render has already queued its operations; bail adds the commit after them and
        // replaces the lists.
        if (t > static_cast<double>(kTooSlowReplayMs)) {
            bail(fmt::format("九宫格回放慢：{} ms（{} 位）", std::llround(t), digits));
            return;
        }
        // A replay that is slow but bearable is noted at most once per spacing interval, so steady
        // typing does not flood the notes.
        if (!s.last_slow_note_ns || start - *s.last_slow_note_ns > kSlowNoteSpacingNs) {
            s.last_slow_note_ns = start;
            step.notes.push_back(fmt::format("九宫格回放 {} ms（{} 位）", std::llround(t), digits));
        }
    }

    // The reading of the first candidate for the digits `rd`, as render's pieces joined by spaces.
    std::string first_reading(const InputContext& context, const std::string& rd) {
        // Tries sources from most to least exact: the engine's reading for all the digits, the
        // table's approximate reading, then the preedit's segments, with the engine reading as
        // many leading ones as it can and the rest spelled from their digits.
        if (!s.cands.empty()) {
            const std::string& text = s.cands.front().text;
            std::string r = engine->t9_reading(text, rd);
            if (!r.empty()) return r;
            if (const t9::Readings* table = engine->readings(); table && !rd.empty()) {
                r = approximate_reading(*table, text, rd);
                if (!r.empty()) return r;
            }
        }
        const auto segments = split_reading(context.preedit);
        std::vector<std::string> pieces;
        std::size_t used = 0;
        if (!s.cands.empty()) {
            // Starts one short of all the segments, as the whole run was tried above, and stops at
            // 1. An empty list gives 0 and skips the loop.
            for (std::size_t k = segments.empty() ? 0 : segments.size() - 1; k >= 1; --k) {
                std::string joined;
                bool all_digits = true;
                for (std::size_t i = 0; i < k && all_digits; ++i) {
                    all_digits = std::all_of(segments[i].begin(), segments[i].end(), is_digit);
                    joined += segments[i];
                }
                // A segment that already has letters rules out this length; a shorter run may
                // still be all digits.
                if (!all_digits) continue;
                std::string r = engine->t9_reading(s.cands.front().text, joined);
                if (!r.empty()) {
                    pieces.push_back(std::move(r));
                    used = k;
                    break;
                }
            }
        }
        for (std::size_t i = used; i < segments.size(); ++i) {
            const std::string_view seg = segments[i];
            if (std::all_of(seg.begin(), seg.end(), is_digit))
                pieces.push_back(spell_segment(seg));
            else
                pieces.emplace_back(seg);
        }
        return join(pieces, " ");
    }

    // Fills the state's candidates and display from the engine's answer and queues the marked
    // text. `start` is when the caller began its work, and serves only to split the time spent
    // before and during rendering.
    void render(const InputContext& context, std::int64_t start) {
        const std::int64_t prep_start = now_ns();
        set_candidates(context.candidates);
        step.more = context.more;
        // Filtering by the locks can leave very few candidates, so a larger page is fetched and
        // filtered in place of the first.
        if (context.more && s.cands.size() <= kFewCandidates) {
            const CandidatePage page = engine->candidates(kBiggerPage);
            set_candidates(page.candidates);
            step.more = page.more;
        }
        if (s.cands.empty() && !s.code.empty())
            step.notes.push_back(fmt::format("九宫格组字中没有候选：{} 位，锁定 {} 段，引擎给了 {} 个候选，预编辑{}",
                                             count_digits(s.code), s.locked.size(), context.candidates.size(),
                                             context.preedit.empty() ? "空" : "非空"));
        const std::string before = code_before_caret();
        const std::string d = digits_only(before);
        std::string rd = d;
        std::string tail_spelling;
        const std::optional<T9PendingFix> fix = engine->first_pending_fix();
        // When the engine's first candidate is the pending fix, its reading is taken from the
        // fix's own code, since the typed digits may not spell it.
        if (fix && !s.cands.empty() && s.cands.front().text == fix->text && s.cands.front().index == 0) {
            rd = fix->code;
            // Here the fix covers only the front of the digits, so the rest is spelled separately:
            // with the code 64 and the digits 64426, "hao" is appended for 426.
            if (fix->kind == 2 && fix->code.size() < d.size() && d.starts_with(fix->code))
                tail_spelling = spell_segment(std::string_view(d).substr(fix->code.size()));
        }
        s.chrome.composing = !s.code.empty() || !s.chosen.empty();
        // While a cycle runs, the choices stay those it started with. Worked out again, they would
        // describe the segment after the syllable just locked, and the next press would have
        // nothing to move through.
        if (s.cycle && s.locked.size() == s.cycle_base + 1) {
            s.chrome.choices = *s.cycle;
            s.chrome.highlight = (*s.cycle)[s.cycle_index];
        } else {
            s.cycle.reset();
            s.chrome.choices = t9_segment_choices(d, s.locked);
            s.chrome.highlight.reset();
        }
        std::string reading = first_reading(context, rd);
        if (!tail_spelling.empty()) reading += " " + tail_spelling;
        const std::string left = chosen_text() + apply_separators(reading, before);
        if (!s.caret) {
            s.chrome.pinyin = left;
            s.chrome.caret.reset();
        } else {
            // The engine has not seen the code behind the caret, so it is spelled here. If it has
            // no spelling, each key shows all its letters: 57 becomes "jkl pqrs".
            const std::string after = s.code.substr(*s.caret);
            const std::string a = digits_only(after);
            std::string spelling = t9_preedit(a, {});
            if (spelling.empty()) {
                std::vector<std::string> groups;
                for (char digit : a) groups.emplace_back(t9::key_letters(digit));
                spelling = join(groups, " ");
            }
            const std::string right = apply_separators(spelling, after);
            const bool tight = left.empty() || left.back() == ' ' || left.back() == '\'' || right.starts_with('\'');
            s.chrome.pinyin = left + (tight ? "" : " ") + right;
            // Counted in UTF-16 units, because the left part may begin with chosen Chinese text. A
            // joining space, if any, falls after the caret.
            s.chrome.caret = static_cast<std::uint32_t>(base::utf16_length(left));
        }
        step.chrome = s.chrome;
        set_lists();
        step.ops.push_back(T9Op::SetMarked{s.chrome.pinyin});
        step.parts = T9Parts{ms_between(start, prep_start), ms_between(prep_start, now_ns())};
    }

    // Before the comma key's offers show: every chosen character and the first candidates reach
    // the field, so nothing of the composition is left for the offers' clear to drop.
    void commit_composition() {
        // Each pick that leaves code behind uses up at least one digit, so the digit count bounds
        // the loop. Digits with no candidate are dropped by the final commit.
        const std::size_t rounds = count_digits(s.code);
        for (std::size_t i = 0; i < rounds && !s.cands.empty() && count_digits(s.code) > 0; ++i) pick_candidate(0);
        if (!s.code.empty() || !s.chosen.empty()) commit_chosen();
    }

    void comma_key(const std::string& before) {
        // The offers must fit the text as it will stand after the commit, so the marked pinyin is
        // cut off the end and what the commit inserts is added.
        std::string b = before;
        if (s.chrome.composing && !s.chrome.pinyin.empty() && b.ends_with(s.chrome.pinyin))
            b.resize(b.size() - s.chrome.pinyin.size());
        const std::size_t n = step.ops.size();
        commit_composition();
        for (std::size_t i = n; i < step.ops.size(); ++i)
            if (auto insert = step.ops[i].get_if<T9Op::Insert>()) b += insert->text;
        // Set after the commit, which resets the state and would wipe it.
        s.punct = true;
        s.offers = suggest_punctuation(b, false, PunctField::Text);
        for (const char* mark : kFixedMarks) {
            const bool present =
                std::any_of(s.offers.begin(), s.offers.end(), [&](const PunctOffer& o) { return o.label == mark; });
            if (!present) s.offers.push_back(PunctOffer{mark, mark, 0, 0});
        }
        // No code is open now, but the first offer is shown as marked text, so the display still
        // counts as composing.
        s.chrome.composing = true;
        step.chrome = s.chrome;
        T9Lists lists;
        for (const auto& o : s.offers) lists.bar.push_back(o.label);
        lists.expand = lists.bar;
        step.lists = std::move(lists);
        step.ops.push_back(T9Op::SetMarked{s.offers.front().label});
    }

    // The order of the tests matters: an open offer comes first, then the first candidate, then
    // parts chosen earlier; a plain space or line break goes out only when none of these exist. A
    // caret with no candidates returns to the end of the code and replays instead.
    void space_or_enter(bool enter) {
        if (s.punct) {
            pick_offer(0);
        } else if (s.caret) {
            if (!s.cands.empty()) {
                pick_candidate(0);
            } else {
                s.caret.reset();
                replay();
            }
        } else if (!s.cands.empty()) {
            pick_candidate(0);
        } else if (!s.chosen.empty()) {
            commit_chosen();
        } else if (!enter) {
            step.ops.push_back(T9Op::Insert{" "});
        } else {
            clear(true);
            engine->clear();
            set_empty_lists();
            step.ops.push_back(T9Op::Insert{"\n"});
        }
    }

    // The caret moved to code position `d` (the end when d is the length).
    void caret_to(std::size_t d) {
        // The move_caret calls start with an unhandled step, so a key that moves nothing is left
        // to the caller.
        step.handled = true;
        // The end of the code is stored as no caret, so a caret that is set lies before the last
        // character or earlier.
        if (d < s.code.size())
            s.caret = d;
        else
            s.caret.reset();
        s.cycle.reset();
        // Locks may not reach past the new caret, as only the code before it is sent to the
        // engine.
        trim_locked();
        replay();
    }

    // The last lock belongs to the cycle only while there is exactly one lock more than when it
    // started; cycle and lock replace that one instead of adding another.
    bool cycle_running() const { return s.cycle && s.locked.size() == s.cycle_base + 1; }
};

}  // namespace
}  // namespace t9_compose

using t9_compose::Run;

T9Composer::T9Composer() {
    static std::once_flag once;
    // Registered once per process, however many composers exist. The state lock comes first, as
    // the calls below hold it while they use the engine.
    std::call_once(once, [] { base::register_lock_order({t9_compose::kStateLock, "引擎锁", "纠错状态"}); });
}

T9Step T9Composer::key(T9Engine& engine, const std::string& text, bool accepts, const std::string& before) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    // A waiting offer is accepted by the next key, even one that is not accepted below; that step
    // then carries the insertion although it is marked unhandled.
    if (state_.punct) run.pick_offer(0);
    if (!accepts) {
        run.step.handled = false;
        return run.step;
    }
    if (text == "，") {
        run.comma_key(before);
        return run.step;
    }
    if (text.size() == 1 && (text[0] == '\'' || (text[0] >= '2' && text[0] <= '9'))) {
        // With a caret, the key goes in before it and the caret moves along, so the next key
        // follows this one.
        if (state_.caret) {
            state_.code.insert(*state_.caret, text);
            ++*state_.caret;
        } else {
            state_.code += text;
        }
        state_.cycle.reset();
        run.trim_locked();
        run.replay();
        return run.step;
    }
    run.step.handled = false;
    return run.step;
}

// Undoes one thing at a time: open offers vanish without inserting, otherwise one character of the
// code goes, and with no composition the deletion is passed to the field. With the caret at the
// very front nothing changes.
T9Step T9Composer::backspace(T9Engine& engine) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    t9_compose::State& s = state_;
    if (s.punct) {
        run.clear(true);
        run.set_empty_lists();
    } else if (s.code.empty() && s.chosen.empty()) {
        run.step.ops.push_back(T9Op::DeleteBackward{});
    } else if (!s.caret) {
        if (!s.code.empty()) s.code.pop_back();
        // Once no digit is left, the last chosen part returns as open code with its locks, which
        // undoes that pick.
        if (t9_compose::digits_only(s.code).empty() && !s.chosen.empty()) {
            s.code = std::move(s.chosen.back().code);
            s.locked = std::move(s.chosen.back().locked);
            s.chosen.pop_back();
        }
        s.cycle.reset();
        run.trim_locked();
        run.replay();
    } else if (*s.caret > 0) {
        s.code.erase(*s.caret - 1, 1);
        --*s.caret;
        s.cycle.reset();
        run.trim_locked();
        run.replay();
    }
    return run.step;
}

T9Step T9Composer::space(T9Engine& engine) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    run.space_or_enter(false);
    return run.step;
}

T9Step T9Composer::enter(T9Engine& engine) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    run.space_or_enter(true);
    return run.step;
}

// The index counts in the list being shown: the offers in punctuation mode, otherwise the
// candidates left after filtering by the locks.
T9Step T9Composer::pick(T9Engine& engine, std::uint32_t index) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    if (state_.punct)
        run.pick_offer(index);
    else
        run.pick_candidate(index);
    return run.step;
}

// The first press locks the first choice; later presses swap that lock for the next choice and
// wrap around. With the choices "mi" and "ni", three presses lock "mi", "ni" and "mi" again.
T9Step T9Composer::cycle(T9Engine& engine) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    t9_compose::State& s = state_;
    if (s.code.empty()) return run.step;
    if (!run.cycle_running()) {
        if (s.chrome.choices.empty()) return run.step;
        s.cycle = s.chrome.choices;
        s.cycle_base = s.locked.size();
        s.cycle_index = 0;
        s.locked.push_back(s.cycle->front());
    } else {
        s.cycle_index = (s.cycle_index + 1) % s.cycle->size();
        s.locked.back() = (*s.cycle)[s.cycle_index];
    }
    run.replay();
    return run.step;
}

// Accepts only a syllable among the choices on display, so an outdated tap does nothing.
T9Step T9Composer::lock(T9Engine& engine, const std::string& syllable) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    t9_compose::State& s = state_;
    if (std::find(s.chrome.choices.begin(), s.chrome.choices.end(), syllable) == s.chrome.choices.end())
        return run.step;
    // The syllable under the running cycle was provisional, and the tapped one takes its place.
    if (run.cycle_running() && !s.locked.empty()) s.locked.pop_back();
    s.cycle.reset();
    s.locked.push_back(syllable);
    run.replay();
    return run.step;
}

// Swaps in a longer page without a replay, so the pinyin and caret stay as they are. A page no
// longer than the list already held is ignored.
T9Step T9Composer::more(T9Engine& engine, std::uint32_t limit) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    if (state_.punct || state_.code.empty()) return run.step;
    const CandidatePage page = engine.candidates(limit);
    if (page.candidates.size() <= state_.cands.size()) return run.step;
    run.set_candidates(page.candidates);
    run.set_lists();
    run.step.more = page.more;
    return run.step;
}

T9Step T9Composer::move_caret(T9Engine& engine, std::int32_t offset) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine, false};
    t9_compose::State& s = state_;
    if (s.punct || offset == 0 || s.code.empty()) return run.step;
    const auto length = static_cast<std::int64_t>(s.code.size());
    const auto c = static_cast<std::int64_t>(s.caret.value_or(s.code.size()));
    // Computed in 64 bits, so a large offset cannot overflow before it is clamped to the code.
    const std::int64_t d = std::clamp<std::int64_t>(c + offset, 0, length);
    if (d != c) run.caret_to(static_cast<std::size_t>(d));
    return run.step;
}

// Maps a place in the marked text to a place in the code. That works only if the text is ASCII,
// where a character is one byte, and its letters and "'" marks match the code one for one.
T9Step T9Composer::move_caret_to_marked(T9Engine& engine, std::uint32_t at) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine, false};
    t9_compose::State& s = state_;
    if (s.punct || s.code.empty() || !s.chosen.empty()) return run.step;
    const std::string& preedit = s.chrome.pinyin;
    if (!std::all_of(preedit.begin(), preedit.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return run.step;
    auto counted = [](char c) { return c == '\'' || t9_compose::is_ascii_letter(static_cast<unsigned char>(c)); };
    if (static_cast<std::size_t>(std::count_if(preedit.begin(), preedit.end(), counted)) != s.code.size())
        return run.step;
    // Spaces are display only and do not count: in "ni hao", place 4 has "n", "i" and "h" before
    // it, which is position 3 in 64426.
    const std::size_t upto = std::min<std::size_t>(preedit.size(), at);
    const auto position =
        static_cast<std::size_t>(std::count_if(preedit.begin(), preedit.begin() + static_cast<std::ptrdiff_t>(upto), counted));
    if (position != s.caret.value_or(s.code.size())) run.caret_to(position);
    return run.step;
}

// Works without an engine and does not clear one; it resets the state, removes the marked text and
// notes what was lost.
T9Step T9Composer::reset() {
    std::lock_guard guard(lock_);
    Run run{state_, nullptr};
    if (!state_.code.empty() || !state_.chosen.empty())
        run.step.notes.push_back(fmt::format("组字中被重置（换了输入框），丢弃已选 {} 字、未选 {} 位", state_.chosen.size(),
                                             t9_compose::digits_only(state_.code).size()));
    run.clear(true);
    return run.step;
}

// Renders again without resending the input when the engine returns an outcome; otherwise the step
// leaves the display alone.
T9Step T9Composer::settle(T9Engine& engine) {
    std::lock_guard guard(lock_);
    Run run{state_, &engine};
    if (state_.punct || state_.code.empty()) return run.step;
    const std::int64_t start = t9_compose::now_ns();
    if (auto outcome = engine.settle()) run.render(outcome->context, start);
    return run.step;
}

bool T9Composer::is_composing() {
    std::lock_guard guard(lock_);
    return state_.composing();
}

// Over the process's engine: each call goes through a short-lived adapter.
T9Step T9Composer::key(ImeEngine& engine, const std::string& text, bool accepts, const std::string& before) {
    // The adapter lives only for this call, which is enough because a Run does not outlast it. The
    // lock is taken in the overload called here.
    ImeT9Engine e(engine);
    return key(e, text, accepts, before);
}
T9Step T9Composer::backspace(ImeEngine& engine) { ImeT9Engine e(engine); return backspace(e); }
T9Step T9Composer::space(ImeEngine& engine) { ImeT9Engine e(engine); return space(e); }
T9Step T9Composer::enter(ImeEngine& engine) { ImeT9Engine e(engine); return enter(e); }
T9Step T9Composer::pick(ImeEngine& engine, std::uint32_t index) { ImeT9Engine e(engine); return pick(e, index); }
T9Step T9Composer::cycle(ImeEngine& engine) { ImeT9Engine e(engine); return cycle(e); }
T9Step T9Composer::lock(ImeEngine& engine, const std::string& syllable) { ImeT9Engine e(engine); return lock(e, syllable); }
T9Step T9Composer::more(ImeEngine& engine, std::uint32_t limit) { ImeT9Engine e(engine); return more(e, limit); }
T9Step T9Composer::move_caret(ImeEngine& engine, std::int32_t offset) { ImeT9Engine e(engine); return move_caret(e, offset); }
T9Step T9Composer::move_caret_to_marked(ImeEngine& engine, std::uint32_t at) { ImeT9Engine e(engine); return move_caret_to_marked(e, at); }
T9Step T9Composer::settle(ImeEngine& engine) { ImeT9Engine e(engine); return settle(e); }

// Returns a copy made under the lock, so the caller can read it while typing goes on.
t9_compose::State T9Composer::state() {
    std::lock_guard guard(lock_);
    return state_;
}

// ---- the seam over ImeEngine ----

KeyOutcome ImeT9Engine::replace_input(const std::string& input) { return engine_.replace_input(input); }
KeyOutcome ImeT9Engine::select_candidate(std::uint32_t index) { return engine_.select_candidate(index); }
KeyOutcome ImeT9Engine::process_key(std::uint32_t key_code, std::uint32_t mask) {
    return engine_.process_key(static_cast<std::int32_t>(key_code), static_cast<std::int32_t>(mask));
}
CandidatePage ImeT9Engine::candidates(std::uint32_t limit) { return engine_.candidates(limit); }
void ImeT9Engine::clear() { engine_.clear(); }
InputContext ImeT9Engine::snapshot() { return engine_.snapshot(); }
std::optional<KeyOutcome> ImeT9Engine::settle() { return engine_.settle(); }
bool ImeT9Engine::teach(const std::string& input, const std::string& text) { return engine_.teach(input, text); }
std::string ImeT9Engine::t9_reading(const std::string& text, const std::string& digits) {
    return engine_.t9_reading(text, digits);
}
void ImeT9Engine::set_t9_continues(bool continues) {
    engine_.with_fix_state([&](FixState& fix) { t9_compose::set_t9_continues(fix, continues); });
}
// The fix state is reachable only inside the callback, so the result is carried out through a
// local.
std::optional<T9PendingFix> ImeT9Engine::first_pending_fix() {
    std::optional<T9PendingFix> out;
    engine_.with_fix_state([&](FixState& fix) { out = t9_compose::first_pending_fix(fix); });
    return out;
}
// The table is shared by the whole process, so the directory matters only on the call that loads
// it.
const t9::Readings* ImeT9Engine::readings() { return t9::Readings::shared(engine_.core()->prebuilt_dir); }

}  // namespace tavik::core
