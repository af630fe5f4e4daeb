// Schema ids the engine treats specially, and the one step that brings the fix and probe sessions,
// the correction tuning and the correction state in line with a newly selected schema.
#pragma once

#include <string>
#include <string_view>

namespace tavik::core {

struct EngineCore;

inline constexpr std::string_view kPinyinSchema = "tavik_pinyin";
inline constexpr std::string_view kT9Schema = "tavik_t9";

// The id callers see: the two generated fuzzy variants map back to their base; every other id,
// also one that merely ends in "_fuzzy", is its own.
std::string public_schema_id(std::string_view id);

// The id the engine runs for `base`: its fuzzy variant when groups are chosen and it has one.
std::string effective_schema_id(std::string_view base, bool groups_set);

// Brings the correction side in line with `name` (the effective id) running for `base`: fix
// session, tuning and probe session, the fuzzy flag, the shadow model start, the association list
// and the per-composition state. Takes "纠错状态" (and "联想" inside it); the caller holds "引擎锁".
void follow_schema(EngineCore& core, std::string_view base, const std::string& name);

}  // namespace tavik::core
