// The passes of a decoding run (FixState::run_decoder) after the touch pass: restorations of a
// left-out letter and the fix carried from an earlier key; the lattice brought up to date with the
// touches before the touch pass and its sentences collected after the restorations. Each appends
// corrected key strings to the run's candidate list. Callers hold "纠错状态".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/correction/fix_state.h"

namespace tavik::core {

// Lattice budgets of one key, in microseconds of thread CPU and of wall time; settle gets more.
inline constexpr std::uint64_t kLatticeCpuUs = 2000;
inline constexpr std::uint64_t kLatticeWallUs = 8000;
inline constexpr std::uint64_t kSettlingLatticeUs = 16000;
// After this long a run probes only texts it prefers or has cached.
inline constexpr std::int64_t kProbeCutUs = 8000;

// Appends the restorations (and the carried fix extended by the new letters) not yet among
// `candidates`; returns every kept restored text in order. Nothing on a tuning without a window.
std::vector<std::string> restore_pass(const FixState& state, const FixTuning& tuning, std::string_view typed,
                                      double literal_score, std::vector<FixCandidate>& candidates,
                                      const assist::SyllableTrie& trie);

// Brings the lattice session up to date with the touches and searches within the key's budget.
// Whether the lattice takes part in this run.
bool lattice_update(FixState& state, const FixTuning& tuning, std::string_view typed,
                    const std::vector<assist::Point>& points, const assist::Layout& layout);

// Collects the lattice's best sentences into `candidates` (after the first `touch_count`, the touch
// pass's own); returns the texts it appended.
std::vector<std::string> lattice_collect(FixState& state, const FixTuning& tuning, std::string_view typed,
                                         const std::vector<assist::Point>& points, double literal_score,
                                         std::vector<FixCandidate>& candidates, std::size_t touch_count);

// Edits (insertions, deletions, substitutions, adjacent swaps) between two byte strings, no
// substring edited twice.
std::size_t osa_distance(std::string_view a, std::string_view b);

}  // namespace tavik::core
