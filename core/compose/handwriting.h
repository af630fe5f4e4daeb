// Handwriting: the pad's ink cut into pieces for the front end's recogniser, then its guesses
// turned into the candidate bar. Characters written side by side are told apart by where the ink
// lies; characters written over one another by stroke order and size, so one group can offer
// several cuttings and the recogniser's scores pick one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compose/word_model.h"
#include "core/interface/records.h"

namespace tavik::core::handwriting {

using GuessList = std::vector<HandwritingGuess>;

struct Box {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
};

// One left-right group: its strokes in writing order and the box around them.
struct Group {
    std::vector<std::uint32_t> strokes;
    Box box;
};

// The left-right groups of the strokes that have points, numbered (ordered) left to right.
std::vector<Group> spatial_groups(const std::vector<InkStroke>& strokes, float pad_height);

// The runs of strokes to recognise: each group whole, and for overlapped writing its cuttings.
// `breaks` names strokes that begin a new character (written after a pause).
std::vector<HandwritingPiece> pieces(const std::vector<InkStroke>& strokes, float pad_height,
                                     const std::vector<std::uint32_t>& breaks = {});

// A piece's guesses with punctuation put right: marks get "、" "，" (or "。" for a ring) on top,
// other pieces lose punctuation.
GuessList adjust_punctuation(const HandwritingPiece& piece, const GuessList& guesses);

// Indices of the pieces that cut each group best, groups left to right. Only the first
// min(pieces, guess lists) pieces take part; `adjusted` are the punctuation-adjusted lists.
std::vector<std::size_t> choose_pieces(const std::vector<HandwritingPiece>& pieces,
                                       const std::vector<GuessList>& adjusted);

// 0.6 times the best segmentation of `text` into model words (words up to 4 characters).
float lm_score(const WordModel& model, std::string_view text);

// The candidate bar for one guess list per written character, left to right.
std::vector<HandwritingCandidate> rank(const std::vector<GuessList>& guesses, TextForm form,
                                       const LanguageContext& context);

// Model words that continue `prefix` (Simplified): at most 3, most frequent first, at most two
// characters longer, letters and Han characters only.
std::vector<std::string> completions(const WordModel& model, std::string_view prefix);

// The whole step from the recogniser's answers to what the keyboard shows.
HandwritingResult candidates(const std::vector<HandwritingPiece>& pieces, const std::vector<GuessList>& guesses,
                             TextForm form, const LanguageContext& context);

}  // namespace tavik::core::handwriting
