/*
 * Groups ink strokes by position, lists the runs of strokes that could each be one character, and
 * later turns the recogniser's guesses for those runs into ranked candidates. pieces builds on
 * spatial_groups and gives each piece a group number and a start and end within that group.
 * candidates takes the pieces back with one guess list per piece in the same order, runs
 * adjust_punctuation, lets choose_pieces find the best chain in each group and passes the chosen
 * lists to rank. Nothing is stored between calls, so the caller carries the pieces from one stage
 * to the next.
 */
#include "core/compose/handwriting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <string_view>

#include "base/unicode.h"
#include "core/compose/text_converter.h"
#include "core/correction/float_order.h"
#include "core/typing/emoji_hints.h"

namespace tavik::core::handwriting {
namespace {

using assist::total_order_key;

// Recogniser texts that are punctuation, and the candidates a mark piece gets.
constexpr std::string_view kPunctuation[] = {"'", ",", ".", "·", "、", "。", "，", "：", "；"};
constexpr std::string_view kMarkCandidates[] = {"、", "，"};
constexpr std::string_view kRingCandidates[] = {"。"};

constexpr std::size_t kBeamWidth = 24;
constexpr std::size_t kWholeCandidates = 6;
constexpr float kLmWeight = 0.6f;
constexpr std::size_t kLongestWord = 4;
constexpr std::size_t kStatesKept = 4;
// Score of a character that no model word covers. kSingleNotInModel is this penalty at the
// single-character weight, 0.12 × -14 = -1.68, so a change to either factor should be carried over
// to it.
constexpr float kNoWordCharacter = -14.0f;
constexpr float kSingleWeight = 0.12f;
constexpr float kSingleNotInModel = -1.68f;
constexpr std::size_t kCompletionScan = 20000;
constexpr std::size_t kCompletionExtraChars = 2;
constexpr std::size_t kCompletionsKept = 3;
constexpr std::size_t kInsertAt = 3;
// With the group's two ends added, 14 cuts give 16 positions and so at most 16 × 15 / 2 = 120
// pieces for a group without forced breaks.
constexpr std::size_t kMaxOverlapCuts = 14;

// The shorter of the two coordinate lists, so that an index below it is valid in both.
std::size_t point_count(const InkStroke& s) { return std::min(s.xs.size(), s.ys.size()); }

std::optional<Box> stroke_box(const InkStroke& s) {
    const std::size_t n = point_count(s);
    // Only a stroke without points has no box; a single point gives one of zero width and height.
    if (n == 0) return std::nullopt;
    Box b{s.xs[0], s.ys[0], s.xs[0], s.ys[0]};
    for (std::size_t k = 1; k < n; ++k) {
        b.min_x = std::min(b.min_x, s.xs[k]);
        b.max_x = std::max(b.max_x, s.xs[k]);
        b.min_y = std::min(b.min_y, s.ys[k]);
        b.max_y = std::max(b.max_y, s.ys[k]);
    }
    return b;
}

Box merged(const Box& a, const Box& b) {
    return Box{std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
               std::max(a.max_y, b.max_y)};
}

// Box of the strokes at positions [from, to) of `indices`; none when no stroke there has a point.
std::optional<Box> run_box(const std::vector<InkStroke>& strokes, const std::vector<std::uint32_t>& indices,
                           std::size_t from, std::size_t to) {
    std::optional<Box> box;
    for (std::size_t p = from; p < to; ++p) {
        if (indices[p] >= strokes.size()) continue;
        auto b = stroke_box(strokes[indices[p]]);
        if (!b) continue;
        box = box ? merged(*box, *b) : *b;
    }
    return box;
}

// The element at count/2 of the sorted heights (the upper one of an even count); 0 for none.
float median(std::vector<float> heights) {
    if (heights.empty()) return 0.0f;
    // A plain < on floats is not a valid ordering for std::sort once a NaN is present, so keys are
    // compared instead. Heights 10, 20, 30 and 40 give 30.
    std::sort(heights.begin(), heights.end(), [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    return heights[heights.size() / 2];
}

bool is_punctuation(std::string_view text) {
    return std::find(std::begin(kPunctuation), std::end(kPunctuation), text) != std::end(kPunctuation);
}

// A ring is roughly as wide as it is high, has a path long for its size and ends near where it
// began. A circle 10 across has a diagonal of about 14.1, so its path of 31.4 passes the limit of
// 25.5, and its ends may lie up to about 5.7 apart.
bool is_ring(const InkStroke& s, const Box& box) {
    const std::size_t n = point_count(s);
    if (n < 6) return false;
    const float w = box.width();
    const float h = box.height();
    const float d = std::max(std::hypot(w, h), 0.001f);
    float path = 0.0f;
    for (std::size_t k = 1; k < n; ++k) path += std::hypot(s.xs[k] - s.xs[k - 1], s.ys[k] - s.ys[k - 1]);
    const float gap = std::hypot(s.xs[n - 1] - s.xs[0], s.ys[n - 1] - s.ys[0]);
    return w > 0.5f * h && h > 0.5f * w && path > 1.8f * d && gap < 0.4f * d;
}

// The stable sort leaves equal scores in the order they were added, so ties among guesses keep the
// recogniser's order.
template <class T, class Score>
void sort_highest_first(std::vector<T>& items, Score score) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return total_order_key(score(a)) > total_order_key(score(b)); });
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (base::ScalarReader r(text); r.next();) ++n;
    return n;
}

bool all_alphabetic(std::string_view text) {
    for (base::ScalarReader r(text); auto s = r.next();)
        if (!base::is_alphabetic(s->value)) return false;
    return true;
}

// The last line of a conversion's answer; none when it holds no line.
std::optional<std::string_view> last_line(std::string_view text) {
    // Only one trailing newline is dropped: "a\n" gives "a", but "a\n\n" gives an empty line, for
    // which completions returns nothing.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::size_t at = text.rfind('\n');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

// Strokes are placed one by one in writing order. Each first looks for a group it overlaps enough
// sideways; failing that, it joins the group of the stroke before it unless it looks like a
// separate mark or would make that group too wide. Groups are never merged with each other, so the
// result depends on stroke order.
std::vector<Group> spatial_groups(const std::vector<InkStroke>& strokes, float pad_height) {
    std::vector<Group> groups;  // creation order until the end
    std::optional<std::size_t> previous;
    for (std::uint32_t index = 0; index < strokes.size(); ++index) {
        const auto box = stroke_box(strokes[index]);
        if (!box) continue;
        const float stroke_width = box->width();

        std::optional<std::size_t> best;
        float best_overlap = 0.0f;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const Box& gb = groups[g].box;
            const float overlap =
                std::max(0.0f, std::min(gb.max_x, box->max_x) - std::max(gb.min_x, box->min_x));
            // The stroke must share at least half its own width. The floor of 1 stops a vertical
            // stroke of zero width from joining on zero overlap; a stroke narrower than 0.5 can
            // never pass here and is placed by the rules below.
            if (!(overlap >= 0.5f * std::max(stroke_width, 1.0f))) continue;
            if (!best || overlap >= best_overlap) {  // the later group wins a tie
                best = g;
                best_overlap = overlap;
            }
        }
        if (best) {
            groups[*best].box = merged(groups[*best].box, *box);
            groups[*best].strokes.push_back(index);
            previous = best;
            continue;
        }
        // Reached only by the first stroke that has points; from then on previous is set.
        if (!previous) {
            groups.push_back(Group{{index}, *box});
            previous = groups.size() - 1;
            continue;
        }
        // p refers into groups, so it must not be used after the push_back below, which may move
        // the elements.
        const Group& p = groups[*previous];
        const Box combined = merged(p.box, *box);
        std::vector<float> others;
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (g != *previous) others.push_back(groups[g].box.height());
        // The expected character size: a share of the pad, the other groups' median height or the
        // height after joining, whichever is largest. With a pad of 200 and nothing taller than 70
        // it is 70, so a joined width above 87.5 starts a new group, and a mark must be smaller
        // than 21.
        const float reference = std::max({0.35f * pad_height, median(std::move(others)), combined.height()});
        const float size = std::max(stroke_width, box->height());
        // A small stroke wholly to the right of the previous group and starting no higher than its
        // middle is taken as punctuation and kept apart, even where the joined width would still
        // fit one character.
        const bool small_mark = size < 0.3f * reference && box->min_x >= p.box.max_x &&
                                box->min_y >= p.box.min_y + 0.5f * p.box.height();
        if (small_mark || combined.width() > 1.25f * reference) {
            groups.push_back(Group{{index}, *box});
            previous = groups.size() - 1;
        } else {
            groups[*previous].box = combined;
            groups[*previous].strokes.push_back(index);
        }
    }
    // Sorting has to wait until here because best and previous are positions in creation order.
    // Each group's strokes stay in writing order, which the cuts made in pieces depend on.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return total_order_key(a.box.min_x) < total_order_key(b.box.min_x);
    });
    return groups;
}

// Within a group, a cut is a position in its stroke list, and a piece is the run between two cuts.
// Forced cuts come from breaks and may not be crossed; overlap cuts are only possible ones, so
// pieces on both sides of one and across it are offered. With four strokes and an overlap cut at 2
// the runs are 0-2, 0-4 and 2-4; if the cut is forced, 0-4 is left out.
std::vector<HandwritingPiece> pieces(const std::vector<InkStroke>& strokes, float pad_height,
                                     const std::vector<std::uint32_t>& breaks) {
    const std::vector<Group> groups = spatial_groups(strokes, pad_height);
    std::vector<float> heights;
    for (const Group& g : groups) heights.push_back(g.box.height());
    // For a pad of 200 and a median height of 120 this is 0.3 × 120 = 36. Half the pad height
    // serves as a floor, so that a pad holding only small ink does not shrink the limit with it.
    const float mark_size = 0.3f * std::max(median(std::move(heights)), 0.5f * pad_height);
    const std::set<std::uint32_t> forced_strokes(breaks.begin(), breaks.end());

    std::vector<HandwritingPiece> out;
    for (std::uint32_t number = 0; number < groups.size(); ++number) {
        const Group& g = groups[number];
        const std::size_t count = g.strokes.size();
        const float width = g.box.width();
        const float height = g.box.height();
        const auto big_enough = [&](const std::optional<Box>& b) {
            return b && b->width() >= 0.6f * width && b->height() >= 0.6f * height;
        };

        // Positions, not stroke numbers, gathered in rising order because binary_search runs on
        // them below. A break at a group's first stroke adds nothing, as the group already starts
        // there.
        std::vector<std::size_t> forced;
        for (std::size_t i = 1; i < count; ++i)
            if (forced_strokes.count(g.strokes[i])) forced.push_back(i);
        std::vector<std::size_t> overlap;
        for (std::size_t i = 1; i < count; ++i) {
            if (std::binary_search(forced.begin(), forced.end(), i)) continue;
            const InkStroke& s = strokes[g.strokes[i]];
            // A new character is expected to start in the half of the group nearer min_y, so a
            // stroke starting beyond the middle gives no cut.
            if (s.ys.empty() || !(s.ys[0] <= g.box.min_y + 0.5f * height)) continue;
            // Both sides must reach 60% of the group's width and height. Otherwise the parts are
            // more likely pieces of one character than two characters written over each other.
            if (big_enough(run_box(strokes, g.strokes, 0, i)) && big_enough(run_box(strokes, g.strokes, i, count)))
                overlap.push_back(i);
        }
        if (overlap.size() > kMaxOverlapCuts) {
            // Spread in single precision, as the cut positions were first chosen.
            const float step = static_cast<float>(overlap.size()) / static_cast<float>(kMaxOverlapCuts);
            // With 21 cuts the step is 1.5, which keeps positions 0, 1, 3, 4, 6 and so on up to
            // 19. The last index is the size less one step, so it stays inside the list.
            std::vector<std::size_t> kept;
            for (std::size_t k = 0; k < kMaxOverlapCuts; ++k)
                kept.push_back(overlap[static_cast<std::size_t>(std::floor(static_cast<float>(k) * step))]);
            overlap = std::move(kept);
        }
        std::vector<std::size_t> cuts = {0, count};
        cuts.insert(cuts.end(), overlap.begin(), overlap.end());
        cuts.insert(cuts.end(), forced.begin(), forced.end());
        // No value occurs twice: overlap skips the forced positions, and both hold only values
        // strictly between 0 and count. Every later position is therefore a larger one, and no run
        // is empty.
        std::sort(cuts.begin(), cuts.end());
        const auto whole_boundary = [&](std::size_t p) {
            return p == 0 || p == count || std::binary_search(forced.begin(), forced.end(), p);
        };

        for (std::size_t ai = 0; ai < cuts.size(); ++ai) {
            const std::size_t a = cuts[ai];
            for (std::size_t bi = ai + 1; bi < cuts.size(); ++bi) {
                const std::size_t b = cuts[bi];
                const bool spans_break =
                    std::any_of(forced.begin(), forced.end(), [&](std::size_t e) { return a < e && e < b; });
                // A break rather than a continue, since every later b lies further on and would
                // span the same forced cut.
                if (spans_break) break;
                const bool whole = whole_boundary(a) && whole_boundary(b);
                const auto box = run_box(strokes, g.strokes, a, b);
                // A run between whole boundaries is kept whatever its size, so neighbouring
                // boundaries are always joined by a piece and choose_pieces has a way through the
                // group if those pieces get guesses.
                if (!box || (!whole && !big_enough(box))) continue;
                HandwritingPiece piece;
                piece.strokes.assign(g.strokes.begin() + static_cast<std::ptrdiff_t>(a),
                                     g.strokes.begin() + static_cast<std::ptrdiff_t>(b));
                piece.group = number;
                piece.start = static_cast<std::uint32_t>(a);
                piece.end = static_cast<std::uint32_t>(b);
                // Only a run between whole boundaries can be a mark; a small part of overlapped
                // writing is not read as punctuation. Both sides must be below mark_size.
                piece.mark = whole && mark_size > std::max(box->width(), box->height());
                piece.ring = piece.mark && b - a == 1 && is_ring(strokes[g.strokes[a]], *box);
                out.push_back(std::move(piece));
            }
        }
    }
    return out;
}

// Rebuilds the list in order of preference without sorting it, and later steps read the front
// entry as the piece's best score. A mark piece always gets at least one guess, even from an empty
// list, whereas another piece may end up with none.
GuessList adjust_punctuation(const HandwritingPiece& piece, const GuessList& guesses) {
    GuessList out;
    if (!piece.mark) {
        for (const auto& g : guesses)
            if (!is_punctuation(g.text)) out.push_back(g);
        return out;
    }
    const float top = guesses.empty() ? 0.0f : guesses.front().score;
    const std::string_view* marks = piece.ring ? std::begin(kRingCandidates) : std::begin(kMarkCandidates);
    const std::string_view* marks_end = piece.ring ? std::end(kRingCandidates) : std::end(kMarkCandidates);
    const auto is_mark = [&](std::string_view text) { return std::find(marks, marks_end, text) != marks_end; };
    for (std::size_t k = 0; marks + k != marks_end; ++k) {
        const std::string_view text = marks[k];
        auto listed = std::find_if(guesses.begin(), guesses.end(), [&](const auto& g) { return g.text == text; });
        const float s = listed != guesses.end() ? listed->score : top - 1.0f;
        // Preferred marks start above the recogniser's first score. With a first score of 3 and
        // neither mark scored higher, "、" gets 3.5 and "，" 3.4; with no guesses at all they get
        // 0.5 and 0.4.
        out.push_back(HandwritingGuess{std::string(text), std::max(s, top) + 0.5f + static_cast<float>(k) * -0.1f});
    }
    for (const auto& g : guesses)
        if (is_punctuation(g.text) && !is_mark(g.text)) out.push_back(HandwritingGuess{g.text, std::max(g.score, top)});
    for (const auto& g : guesses)
        if (!is_punctuation(g.text)) out.push_back(g);
    return out;
}

// For each group, finds the chain of pieces from position 0 to the furthest end with the highest
// sum of first-guess scores. If 0-4 scores 1.0 while 0-2 scores 0.8 and 2-4 scores 0.5, the two
// shorter pieces win with 1.3.
std::vector<std::size_t> choose_pieces(const std::vector<HandwritingPiece>& pieces,
                                       const std::vector<GuessList>& adjusted) {
    const std::size_t n = std::min(pieces.size(), adjusted.size());
    // Group numbers come from the front end: walk the ones present rather than every number up
    // to the largest.
    std::set<std::uint32_t> numbers;
    for (const auto& p : pieces) numbers.insert(p.group);

    std::vector<std::size_t> chosen;
    for (std::uint32_t number : numbers) {
        std::vector<std::size_t> members;
        std::uint32_t last_end = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // A piece that does not move forward could never be walked back over.
            if (pieces[i].group != number || adjusted[i].empty() || pieces[i].end <= pieces[i].start) continue;
            members.push_back(i);
            last_end = std::max(last_end, pieces[i].end);
        }
        if (members.empty()) continue;
        // Sorting by start means that best[start] is final when a piece reads it: whatever ends
        // there started earlier and has already been handled.
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(pieces[a].start, pieces[a].end) < std::pair(pieces[b].start, pieces[b].end);
        });
        struct Best {
            float score;
            std::optional<std::size_t> piece;
        };
        // Best total for each position reached so far, with the piece that led there. Position 0
        // has no piece, which is where the walk back stops.
        std::map<std::uint32_t, Best> best;
        best[0] = Best{0.0f, std::nullopt};
        for (std::size_t i : members) {
            auto from = best.find(pieces[i].start);
            // No chain arrives at this start, for example because the pieces leading there had no
            // guesses.
            if (from == best.end()) continue;
            const float v = from->second.score + adjusted[i].front().score;
            auto [to, added] = best.try_emplace(pieces[i].end, Best{std::numeric_limits<float>::lowest(), std::nullopt});
            // On a tie the earlier entry stays. It has the smaller start, so the longer last piece
            // is preferred over a further cut.
            if (v > to->second.score) to->second = Best{v, i};
        }
        std::vector<std::size_t> taken;
        std::uint32_t at = last_end;
        for (auto it = best.find(at); it != best.end() && it->second.piece; it = best.find(at)) {
            taken.push_back(*it->second.piece);
            at = pieces[*it->second.piece].start;
        }
        if (at != 0) continue;  // the end cannot be reached
        // The walk ran from the end back to 0, so the pieces are added in reverse to restore
        // writing order.
        chosen.insert(chosen.end(), taken.rbegin(), taken.rend());
    }
    return chosen;
}

namespace {

// The model lookups of one ranking, remembered: the beam asks for the same short texts and word
// pairs again and again.
class Lookups {
public:
    // Keeps a reference to the model, which must outlive this object.
    explicit Lookups(const WordModel& model) : model_(model) {}

    std::optional<std::uint32_t> find(std::string_view text) {
        auto it = words_.find(text);
        // A text the model lacks is remembered too, as an empty optional, so a failed search is
        // not repeated.
        if (it == words_.end()) it = words_.emplace(std::string(text), find_word(model_, text)).first;
        return it->second;
    }
    float bigram(std::uint32_t prev, std::uint32_t next) {
        // The earlier word fills the upper 32 bits, so the pairs (a, b) and (b, a) get different
        // keys.
        const std::uint64_t key = (std::uint64_t{prev} << 32) | next;
        auto it = pairs_.find(key);
        if (it == pairs_.end()) it = pairs_.emplace(key, model_.bigram(prev, next)).first;
        return it->second;
    }
    float unigram(std::uint32_t id) const { return unigram_score(model_, id); }

private:
    // is_transparent, together with std::equal_to<>, lets find take a string_view without building
    // a string for each lookup.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    const WordModel& model_;
    std::unordered_map<std::string, std::optional<std::uint32_t>, Hash, std::equal_to<>> words_;
    std::unordered_map<std::uint64_t, float> pairs_;
};

// Dynamic programming over character positions: states[e] holds the best few ways to split the
// first e characters, each with its last word, because the next bigram depends on it. A word with
// no known word before it is scored by unigram. If the model knows nothing of a three-character
// text, the result is 0.6 × 3 × -14 = -25.2.
float segment_score(Lookups& model, std::string_view text) {
    if (text.empty()) return 0.0f;
    // Byte offsets of the character boundaries, starting with 0, so that at[e - l] to at[e] cuts
    // the last l characters without splitting a UTF-8 sequence.
    std::vector<std::size_t> at = {0};
    for (base::ScalarReader r(text); auto s = r.next();) at.push_back(s->offset + s->size);
    const std::size_t m = at.size() - 1;

    struct State {
        float score;
        std::optional<std::uint32_t> last;
    };
    std::vector<std::vector<State>> states(m + 1);
    states[0].push_back(State{0.0f, std::nullopt});
    std::vector<State> next;
    for (std::size_t e = 1; e <= m; ++e) {
        next.clear();
        for (std::size_t l = 1; l <= std::min(e, kLongestWord); ++l) {
            const std::string_view piece = text.substr(at[e - l], at[e] - at[e - l]);
            if (auto w = model.find(piece)) {
                for (const State& s : states[e - l])
                    next.push_back(State{s.score + (s.last ? model.bigram(*s.last, *w) : model.unigram(*w)), w});
            } else if (l == 1) {
                // The penalty applies only to a single character that is not itself a model word,
                // so every position stays reachable. Clearing last makes the word after it start
                // afresh with a unigram score.
                for (const State& s : states[e - 1]) next.push_back(State{s.score + kNoWordCharacter, std::nullopt});
            }
        }
        sort_highest_first(next, [](const State& s) { return s.score; });
        auto& kept = states[e];
        for (const State& s : next) {
            // States with the same last word have the same future, so the lower-scoring one can
            // never overtake and would only take up one of the four places.
            if (!kept.empty() && kept.back().last == s.last) continue;  // consecutive repeats only
            kept.push_back(s);
            if (kept.size() == kStatesKept) break;
        }
    }
    return states[m].empty() ? 0.0f : kLmWeight * states[m].front().score;
}

}  // namespace

float lm_score(const WordModel& model, std::string_view text) {
    Lookups lookups(model);
    return segment_score(lookups, text);
}

std::vector<std::string> completions(const WordModel& model, std::string_view prefix) {
    if (prefix.empty()) return {};
    const std::size_t prefix_chars = char_count(prefix);
    struct Found {
        std::string_view text;
        float score;
    };
    std::vector<Found> found;
    std::size_t examined = 0;
    // Starts at the first word not below the prefix and relies on ids following byte order: words
    // with the prefix form one block, and the first word without it ends the scan. Skipped ids
    // count towards the limit as well, which bounds the work for a very common prefix.
    for (std::uint32_t id = lower_bound_word(model, prefix); id < model.word_count() && examined < kCompletionScan;
         ++id, ++examined) {
        const std::string_view bytes = model.word(id);
        if (bytes.substr(0, prefix.size()) != prefix) break;
        if (id < kFirstWordId || bytes.size() <= prefix.size()) continue;
        const std::string_view text = word_text(model, id);
        // A prefix of two characters admits words of up to four; anything holding a digit or a
        // symbol is dropped.
        if (char_count(text) > prefix_chars + kCompletionExtraChars || !all_alphabetic(text)) continue;
        found.push_back(Found{text, unigram_score(model, id)});
    }
    sort_highest_first(found, [](const Found& f) { return f.score; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found.size() && i < kCompletionsKept; ++i) out.emplace_back(found[i].text);
    return out;
}

// Builds the bar in stages: whole-text candidates from a beam search, single readings of the first
// character, completions of the top entry, conversion to the requested form and finally emoji.
// Each candidate carries the number of written characters it covers, either all of them or 1.
std::vector<HandwritingCandidate> rank(const std::vector<GuessList>& guesses, TextForm form,
                                       const LanguageContext& context) {
    const std::size_t n = guesses.size();
    if (n == 0) return {};
    const auto positions = static_cast<std::uint32_t>(n);
    const WordModel* model = context.model;

    // Model lookups read Simplified text; candidates keep the recogniser's own until the end.
    std::vector<std::string> texts;
    for (const auto& list : guesses)
        for (const auto& g : list) texts.push_back(g.text);
    const std::vector<std::string> converted = convert_lines(context.converter, "t2s.json", texts);
    std::vector<std::vector<std::string>> simplified(n);
    // k runs through the flat converted list in the same order in which texts was filled, giving
    // each guess back its position.
    for (std::size_t i = 0, k = 0; i < n; ++i)
        for (std::size_t j = 0; j < guesses[i].size(); ++j, ++k) simplified[i].push_back(converted[k]);

    std::vector<HandwritingCandidate> list;
    // Without a reading of the first character neither whole texts nor singles are built, and the
    // result is empty.
    if (!guesses[0].empty()) {
        if (n >= 2) {
            std::optional<Lookups> lookups;
            if (model) lookups.emplace(*model);
            struct Entry {
                float total;
                float sum;
                std::vector<std::uint32_t> path;
            };
            std::vector<Entry> beam = {Entry{0.0f, 0.0f, {}}};
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<Entry> next;
                next.reserve(beam.size() * guesses[i].size());
                for (const Entry& e : beam) {
                    for (std::uint32_t k = 0; k < guesses[i].size(); ++k) {
                        // sum holds recogniser scores alone. The language score covers the whole
                        // path, so adding it to a running total would count the earlier characters
                        // again.
                        Entry grown{0.0f, e.sum + guesses[i][k].score, e.path};
                        grown.path.push_back(k);
                        // The whole path's text is scored anew at every position.
                        float lm = 0.0f;
                        if (lookups) {
                            std::string text;
                            for (std::size_t p = 0; p < grown.path.size(); ++p) text += simplified[p][grown.path[p]];
                            lm = segment_score(*lookups, text);
                        }
                        grown.total = grown.sum + lm;
                        next.push_back(std::move(grown));
                    }
                }
                sort_highest_first(next, [](const Entry& e) { return e.total; });
                // With 10 guesses per character the beam holds 10 paths, then 100 cut to 24, then
                // 240 cut to 24. An empty list at a later position empties the beam, and only the
                // singles remain.
                if (next.size() > kBeamWidth) next.resize(kBeamWidth);
                beam = std::move(next);
            }
            for (const Entry& e : beam) {
                std::string text;
                for (std::size_t p = 0; p < e.path.size(); ++p) text += guesses[p][e.path[p]].text;
                // Different paths can spell the same text; the first one met has the higher total.
                if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.text == text; })) continue;
                list.push_back(HandwritingCandidate{std::move(text), positions});
                if (list.size() == kWholeCandidates) break;
            }
        }

        struct Single {
            std::size_t index;
            float value;
        };
        std::vector<Single> singles;
        // find_word is skipped when the model has nothing beyond its reserved ids, and each guess
        // then takes the fixed penalty.
        const bool has_words = model && model->word_count() > kFirstWordId;
        for (std::size_t k = 0; k < guesses[0].size(); ++k) {
            float u = 0.0f;
            if (model) {
                const auto id = has_words ? find_word(*model, simplified[0][k]) : std::nullopt;
                u = id ? kSingleWeight * unigram_score(*model, *id) : kSingleNotInModel;
            }
            singles.push_back(Single{k, guesses[0][k].score + u});
        }
        sort_highest_first(singles, [](const Single& s) { return s.value; });
        for (const Single& s : singles) {
            const std::string& text = guesses[0][s.index].text;
            // Only other singles count as repeats. A whole-text candidate covers a different
            // number of characters, so the same text may appear once for each.
            if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.segments == 1 && c.text == text; }))
                continue;
            list.push_back(HandwritingCandidate{text, 1});
        }
    }

    // Completions are offered only when the top entry covers everything written, because they
    // replace all of it and carry the full count.
    if (!list.empty() && list.front().segments == positions && model) {
        const std::string prefix = convert_text(context.converter, "t2s.json", list.front().text);
        if (auto line = last_line(prefix)) {
            // Goes in after the first three entries, or at the end of a shorter list; at moves on
            // with each insertion so the completions keep their order.
            std::size_t at = std::min(list.size(), kInsertAt);
            for (std::string& word : completions(*model, *line)) {
                if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.text == word; })) continue;
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(at++), HandwritingCandidate{std::move(word), positions});
            }
        }
    }

    std::vector<std::string> candidate_texts;
    for (const auto& c : list) candidate_texts.push_back(c.text);
    const std::vector<std::string> written = convert_lines(context.converter, form_config(form), candidate_texts);
    std::vector<HandwritingCandidate> out;
    for (std::size_t i = 0; i < list.size() && i < written.size(); ++i) {
        if (written[i].empty()) continue;
        const std::uint32_t segments = list[i].segments;
        // Checked again because two different texts can become the same one after conversion. The
        // first, higher-ranked entry stays.
        if (std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.segments == segments && c.text == written[i]; }))
            continue;
        out.push_back(HandwritingCandidate{written[i], segments});
    }

    if (!out.empty() && list.front().segments == positions) {
        const std::string_view language = form == TextForm::Simplified ? "zh" : "zh_Hant";
        // Completions went in at this place too, so emoji usually come before them, still behind
        // the first three entries.
        std::size_t at = std::min(kInsertAt, out.size());
        for (std::string& emoji : emoji_hint::hints_for(language, out.front().text)) {
            if (std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.text == emoji; })) continue;
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at++), HandwritingCandidate{std::move(emoji), positions});
        }
    }
    return out;
}

// The lists passed to rank match result.segments one to one, so a candidate that covers one
// character belongs to segments[0].
HandwritingResult candidates(const std::vector<HandwritingPiece>& pieces, const std::vector<GuessList>& guesses,
                             TextForm form, const LanguageContext& context) {
    const std::size_t n = std::min(pieces.size(), guesses.size());
    std::vector<GuessList> adjusted;
    adjusted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) adjusted.push_back(adjust_punctuation(pieces[i], guesses[i]));
    const std::vector<std::size_t> chosen = choose_pieces(pieces, adjusted);

    HandwritingResult result;
    std::vector<GuessList> lists;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const HandwritingPiece& piece = pieces[chosen[k]];
        result.segments.push_back(piece.strokes);
        lists.push_back(adjusted[chosen[k]]);
        // choose_pieces returns the pieces of a group in writing order, so a later piece of the
        // same group was written over this one. Of three pieces in one group, the strokes of the
        // first two are faded and those of the last are not.
        const bool overwritten = std::any_of(chosen.begin() + static_cast<std::ptrdiff_t>(k) + 1, chosen.end(),
                                             [&](std::size_t later) { return pieces[later].group == piece.group; });
        if (overwritten) result.faded.insert(result.faded.end(), piece.strokes.begin(), piece.strokes.end());
    }
    result.candidates = rank(lists, form, context);
    return result;
}

}  // namespace tavik::core::handwriting
