// The service's short forms over the one strict JSON reader and compact writer of base/.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tavik::core {

using Json = base::Json;  // members kept sorted: compact request bodies list them in ascending order

// One strict JSON document, or the reader's error text (position and member path, never content).
[[nodiscard]] inline base::Result<Json, std::string> read_json(std::string_view text) {
    auto parsed = base::parse_json_strict(text);
    if (!parsed) return base::failure(parsed.error().message());
    return std::move(parsed).value();
}

// Compact text of a request body. A value the strict writer refuses (ill-formed UTF-8 in a string)
// is still sent, with the bad bytes replaced, rather than failing the request.
inline std::string write_json(const Json& value) {
    auto text = base::to_json_sorted(value);
    if (text) return std::move(text).value();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavik::core
