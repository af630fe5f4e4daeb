// Readers that turn the bridge's C output into the core's values and release every bridge
// allocation exactly once. All but opencc_convert drive a session: callers hold "引擎锁".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/correction/top.h"
#include "core/interface/records.h"

namespace tavik::core {

// Candidates every key method asks the context call for.
inline constexpr std::uint32_t HEAD_CANDIDATES = 24;

inline constexpr std::string_view kBridgeFailed = "librime 调用失败";
inline constexpr std::string_view kPathHasNul = "路径含空字节";

// The bridge string as text (invalid UTF-8 replaced; null is empty), released.
std::string take_rime_string(char* text);

// The bridge's last error, or "librime 调用失败" when it has none.
std::string rime_last_error();

// Starts the bridge on the three directories; the error is the text to show.
base::Result<void, std::string> rime_startup(std::string_view shared_dir, std::string_view user_dir,
                                             std::string_view prebuilt_dir);

// The main session's schema id; empty when the bridge has none.
std::string rime_current_schema();

// The main session's composition with at most `max_candidates` candidates, preedit shown with
// the symbols of the user's keys under the zhuyin, cangjie and quick schemas.
InputContext rime_context(std::uint32_t max_candidates);

// The commit of the last main-session operation and the composition after it.
KeyOutcome outcome_from_bridge(bool accepted, std::int64_t elapsed_us);

// The main session's top candidate.
assist::Top rime_main_top();

// Teaches the user dictionary `phrase` by committing it through the engine's own candidates for
// `input`; true when the engine committed exactly the phrase.
bool rime_teach_phrase(std::string_view input, std::string_view phrase);

// `text` converted by the configuration `name` of the conversion links in `dir`/opencc; empty on
// any failure. Needs no lock.
std::string opencc_convert(std::string_view dir, std::string_view name, std::string_view text);

// The raw-input caret for a preedit position, when the preedit spells the raw input one to one.
std::optional<std::uint32_t> preedit_to_caret(std::string_view preedit, std::size_t at, std::size_t input_length);

// How the preedit of a schema is shown: zhuyin codes as zhuyin symbols (spaces dropped), cangjie
// and quick codes as radicals, anything else unchanged.
std::string display_preedit(std::string_view schema_id, std::string_view preedit);

}  // namespace tavik::core
