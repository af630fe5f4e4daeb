// An engine session's answer for one input: what the main or probe session would put first.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tavik::core::assist {

struct Top {
    std::string text;
    std::string comment;  // empty when it comes from the main session
    double weight = -std::numeric_limits<double>::infinity();  // -inf: the bridge wrote none
    std::int32_t count = 0;
    bool whole = false;  // consumers use `text` only when this is set

    bool operator==(const Top&) const = default;
};

}  // namespace tavik::core::assist
