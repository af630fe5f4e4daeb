// The correction tuning of the current schema: one for the full-keyboard pinyin schema, one for
// the nine-key schema, none for the others. Every pass of a decoding run reads it.
#pragma once

#include <cstdint>
#include <limits>

namespace tavik::core {

// The touch decoder's parameters: fields spread_x to max_edits of the tuning, in that order.
struct DecodeParams {
    double spread_x = 0;
    double spread_y = 0;
    double insert_cost = 0;
    double skip_cost = 0;
    double swap_cost = 0;
    double beam_margin = 0;
    std::uint64_t beam_width = 0;
    std::uint64_t final_hyps = 0;
    std::uint8_t max_edits = 0;

    // Reals compared as values (a NaN never matches), counts exactly.
    bool operator==(const DecodeParams&) const = default;
};

struct FixTuning {
    std::uint64_t kind = 0;  // 0 letters, 1 nine-key
    double step_bias = 0;    // read by the correction step
    double spread_x = 0;
    double spread_y = 0;
    double insert_cost = 0;  // a letter no touch stands for
    double skip_cost = 0;    // a touch that stands for no letter
    double swap_cost = 0;    // two neighbouring keys typed in the wrong order
    double beam_margin = 0;
    std::uint64_t beam_width = 0;
    std::uint64_t final_hyps = 0;
    std::uint8_t max_edits = 0;
    double weight_gain = 0;
    double pass_margin = 0;
    double main_weight_ceiling = 0;
    double average_margin = 0;
    std::uint64_t max_input_len = 0;  // bytes
    double pass_margin_strict = 0;
    double shorter_penalty = 0;
    double last_letter_penalty = 0;
    double fix_margin = 0;
    std::uint64_t max_suggestions = 0;
    double suggestion_floor = 0;
    double step_margin = 0;  // read by the correction step
    std::uint64_t restore_window = 0;  // 0: no restorations
    std::uint64_t max_restorations = 0;
    double distance_weight = 0;
    std::uint64_t max_sentences = 0;
    std::uint64_t final_hyps_lattice = 0;  // replaces final_hyps in a run where the lattice ran
    bool t9 = false;
    bool lattice_allowed = false;

    // The decoder block of a run; `lattice_ran` swaps in final_hyps_lattice.
    DecodeParams decode_params(bool lattice_ran) const {
        return {spread_x, spread_y, insert_cost, skip_cost, swap_cost, beam_margin, beam_width,
                lattice_ran ? final_hyps_lattice : final_hyps, max_edits};
    }

    bool operator==(const FixTuning&) const = default;
};

inline constexpr FixTuning kLettersTuning{
    .kind = 0, .step_bias = 0.0, .spread_x = 0.45, .spread_y = 0.45, .insert_cost = -5.0,
    .skip_cost = -5.0, .swap_cost = -4.0, .beam_margin = 7.0, .beam_width = 48, .final_hyps = 6,
    .max_edits = 2, .weight_gain = 1.0, .pass_margin = 5.0, .main_weight_ceiling = -25.0,
    .average_margin = 3.0, .max_input_len = 40, .pass_margin_strict = 12.0, .shorter_penalty = 1.5,
    .last_letter_penalty = -4.0, .fix_margin = 0.0, .max_suggestions = 2, .suggestion_floor = 8.0,
    .step_margin = std::numeric_limits<double>::infinity(), .restore_window = 3, .max_restorations = 6,
    .distance_weight = 1.0, .max_sentences = 2, .final_hyps_lattice = 6, .t9 = false,
    .lattice_allowed = true};

inline constexpr FixTuning kT9Tuning{
    .kind = 1, .step_bias = 0.0, .spread_x = 0.4, .spread_y = 0.4, .insert_cost = -6.0,
    .skip_cost = -6.0, .swap_cost = -5.0, .beam_margin = 6.0, .beam_width = 48, .final_hyps = 6,
    .max_edits = 1, .weight_gain = 1.0, .pass_margin = 5.0, .main_weight_ceiling = -30.0,
    .average_margin = 3.0, .max_input_len = 24, .pass_margin_strict = 5.0, .shorter_penalty = 1.5,
    .last_letter_penalty = -4.0, .fix_margin = 0.0, .max_suggestions = 2, .suggestion_floor = 8.0,
    .step_margin = 4.0, .restore_window = 0, .max_restorations = 0, .distance_weight = 1.0,
    .max_sentences = 2, .final_hyps_lattice = 6, .t9 = true, .lattice_allowed = true};

}  // namespace tavik::core
