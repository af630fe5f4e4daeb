// Query strings and form bodies of the sign-in flows: percent-encoding of ordered pairs, and the
// reading of a callback address's query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::core {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// name=value pairs joined with "&", each side percent-encoded byte by byte (unreserved bytes stay,
// every other byte is "%XX" in upper case; a blank is "%20"). No leading "?".
std::string encode_query(const QueryPairs& pairs);

// One query component: "+" is a blank, "%XX" the byte it spells, a stray "%" stays; the bytes are
// then read as UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string percent_decode(std::string_view component);

// The pairs of the text after a callback's "?": cut at the first "#", split at "&" (empty pieces
// skipped), each piece split at its first "=" (none: empty value), both sides decoded.
QueryPairs callback_query_pairs(std::string_view query);

// Value of the first pair named exactly `name`.
std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view name);

}  // namespace tavik::core
