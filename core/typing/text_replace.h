// Writing results back into the host's field: the field's scene, flattening for single-line
// fields, and the decisions that keep a late write from overwriting text the user did not mean
// (a replacement, an undo, or a replacement of the whole field read by walking the caret).
// The scene's wire names are field_scene_wire (core/service/transcribe/transcribe.h) and
// field_scene_from_wire (core/voice/voice_policy.h), which the service requests already use.
#pragma once

#include "core/interface/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

// Search for web-search and URL keyboards and for search-like return keys, Chat for Send,
// Default otherwise.
FieldScene field_scene(bool web_or_url_keyboard, HostReturnKey return_key);

// Every run of line breaks (LF, VT, FF, CR, NEL, LS, PS) with the white space around it becomes
// one space, with no white space left at either end; a text without line breaks comes back as it
// was.
std::string flatten_line_breaks(std::string_view text);

// May a result be written with one insert: the field must read exactly as at request time and
// `source` must be its selection.
ReplaceDecision replacement_decision(const FieldSnapshot& expected, const FieldSnapshot& current,
                                     std::string_view source);

// May the text the keyboard last wrote be taken back, and how.
UndoDecision undo_decision(std::string_view inserted, std::string_view document_id, std::string_view after,
                           const FieldSnapshot& current);

// The longest walk through a field, its first two steps included.
inline constexpr std::uint32_t kWholeFieldMaxSteps = 40;
// The longest field text a walk may join, in UTF-16 code units.
inline constexpr std::size_t kWholeFieldMaxUnits = 5000;
std::uint32_t whole_field_max_steps();

// Joins the snapshots of a walk from the start of the field to its end.
WholeFieldRead stitch_whole_field(const std::vector<FieldStep>& steps);

// The walk joined and then checked by moving back to the start (`back`) and forth to the end
// (`forth`): only a walk that both checks confirm is Whole.
WholeFieldRead confirm_whole_field(const std::vector<FieldStep>& steps, const std::optional<FieldStep>& back,
                                   const std::optional<FieldStep>& forth);

// May the whole field be replaced: a confirmed walk of the same field must read exactly `source`.
ReplaceDecision whole_field_decision(std::string_view source, std::string_view document_id,
                                     const std::vector<FieldStep>& steps, const std::optional<FieldStep>& back,
                                     const std::optional<FieldStep>& forth);

}  // namespace tavik::core
