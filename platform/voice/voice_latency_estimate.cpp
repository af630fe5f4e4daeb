// Latency estimate arithmetic and its JSON form.
#include "platform/voice/voice_latency_estimate.h"

#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

namespace tavik::platform {

// Adds the clip's share to the mean residual, or to initialBase before the first record. With
// residuals 0.5 and 0.7, a 10 second clip gives 10 * 0.06 + 0.6 = 1.2 seconds.
double VoiceLatencyEstimate::estimate(double clipSeconds) const {
    double base = initialBase;
    if (!residuals.empty()) {
        double sum = 0;
        for (double r : residuals) sum += r;
        base = sum / static_cast<double>(residuals.size());
    }
    const double clip = clipSeconds > 0 ? clipSeconds : 0.0;  // NaN counts as no clip
    return std::max(clip * perSecond + base, minimumEstimate);
}

void VoiceLatencyEstimate::record(double actualSeconds, double clipSeconds) {
    // A measurement that is not a number would poison every later estimate; drop it.
    if (std::isnan(actualSeconds)) return;
    // Keeps one extreme request, even an infinite one, from dominating the mean: 40 seconds counts
    // as 12.
    const double measured = std::clamp(actualSeconds, clampLow, clampHigh);
    // Removes the share that estimate() adds back: 2 seconds for a 10 second clip leaves 1.4. A
    // negative or NaN clip length has no share, so the whole measurement is kept.
    double residual = clipSeconds >= 0 ? measured - clipSeconds * perSecond : measured;
    // A quick answer to a long clip could go below zero: 1 second for 20 seconds of audio gives
    // -0.2, stored as 0.1.
    residual = std::max(residual, minimumResidual);
    residuals.push_back(residual);
    if (residuals.size() > window) {
        // Erases the whole excess from the front, so a longer list taken from JSON is cut to the
        // window here too.
        residuals.erase(residuals.begin(), residuals.end() - static_cast<std::ptrdiff_t>(window));
    }
}

std::string VoiceLatencyEstimate::toJson() const {
    nlohmann::ordered_json j;
    j["residuals"] = residuals;
    j["initialBase"] = initialBase;
    return j.dump();
}

std::optional<VoiceLatencyEstimate> VoiceLatencyEstimate::fromJson(std::string_view text) {
    // Refuse duplicate member names at any depth and nesting beyond the strict reader's bound, as
    // the strict reader elsewhere does.
    std::vector<std::set<std::string>> seen;
    // Needed beside the parse result, because a callback returning false only discards values and
    // does not make the parse fail.
    bool refused = false;
    // `seen` is a stack with one key set per open object, so the same name may appear in different
    // objects but not twice in one.
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        // The outermost container starts at depth 0, so exactly kMaxJsonDepth nested levels are
        // still accepted.
        if ((event == E::object_start || event == E::array_start) &&
            static_cast<std::size_t>(depth) >= tavik::base::kMaxJsonDepth)
            refused = true;
        if (refused) return false;
        if (event == E::object_start) seen.emplace_back();
        else if (event == E::object_end && !seen.empty()) seen.pop_back();
        else if (event == E::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
            refused = true;
        return true;
    };
    const auto j = nlohmann::json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    // Without exceptions, a syntax error shows up as a discarded value.
    if (refused || j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto residuals = j.find("residuals");
    const auto base = j.find("initialBase");
    if (residuals == j.end() || base == j.end() || !residuals->is_array() || !base->is_number()) return std::nullopt;
    VoiceLatencyEstimate out(base->get<double>());
    for (const auto& r : *residuals) {
        if (!r.is_number()) return std::nullopt;
        out.residuals.push_back(r.get<double>());
    }
    return out;
}

}  // namespace tavik::platform
