// How the facade treats a schema's keys: zhuyin, the shape schemas (cangjie, quick), or the rest.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/interface/records.h"

namespace tavik::core {

enum class SchemaKind { Zhuyin, Shape, Other };

inline SchemaKind schema_kind(std::string_view id) {
    if (id == "tavik_zhuyin") return SchemaKind::Zhuyin;
    if (id == "tavik_cangjie" || id == "tavik_quick") return SchemaKind::Shape;
    return SchemaKind::Other;
}

// The written form of a kind's association words: Taiwan for zhuyin, Hong Kong for the shapes.
inline TextForm association_form(SchemaKind kind) {
    return kind == SchemaKind::Zhuyin ? TextForm::Taiwan : TextForm::HongKong;
}

// A key of the zhuyin keyboard as the zhuyin schema reads it: bopomofo U+3105-U+311E as a-z,
// U+311F-U+3129 as A-K, the tone marks as P to T; anything else unchanged.
std::int32_t zhuyin_key(std::int32_t code);

}  // namespace tavik::core
