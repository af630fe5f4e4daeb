// Query encoding and callback parsing.
#include "core/service/query.h"

#include "base/percent.h"
#include "base/utf8.h"

namespace tavik::core {

std::string encode_query(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Testing the output is enough to place separators: even a pair with an empty name and
        // value has written "=", so the next pair still gets its "&".
        if (!out.empty()) out += '&';
        out += base::percent_encode(name);
        out += '=';
        out += base::percent_encode(value);
    }
    return out;
}

std::string percent_decode(std::string_view component) {
    // Repair must follow decoding, since a character may be spread over several escapes:
    // "%E4%BD%A0" becomes three bytes that only together form "你".
    return base::repair_utf8(base::percent_decode(component, base::PlusIs::space));
}

QueryPairs callback_query_pairs(std::string_view query) {
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    QueryPairs pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        // The npos test ends the loop. Without it npos + 1 would wrap to 0 and the same text would
        // be read again.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(percent_decode(piece), std::string{});
        } else {
            // Splitting comes before decoding, so "a=b%26c" yields the value "b&c".
            pairs.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
        }
    }
    return pairs;
}

std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs)
        if (n == name) return v;
    return std::nullopt;
}

}  // namespace tavik::core
