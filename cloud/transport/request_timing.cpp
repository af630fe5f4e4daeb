// Timing hook and the texts of the request timing log.
#include "cloud/transport/request_timing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace tavik::cloud {
namespace {

// Holds the process-wide timing hook and turns the measured times and headers of a request into
// log text. Milestones go through raise to whichever hook is installed, with hookMutex guarding
// the shared pointer. The text functions keep no state: they work on optional microsecond times,
// where a missing time becomes "-" or drops its part of the text, and connectionText ends with
// what transferTimingText returns.
std::mutex hookMutex;
std::shared_ptr<const TimingHook> installedHook;

// Folds ASCII letters only, so the result does not depend on the process locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The header's value, several fields of one name joined by ", " as HTTP allows.
std::optional<std::string> headerValue(const std::vector<ResponseHeader>& headers, std::string_view name) {
    std::optional<std::string> out;
    for (const auto& h : headers) {
        if (!equalsIgnoringCase(h.name, name)) continue;
        if (out) *out += ", " + h.value;
        else out = h.value;
    }
    return out;
}

// Clamps instead of overflowing: subtracting a negative number can only overflow upwards,
// subtracting a positive one only downwards.
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                        : std::numeric_limits<std::int64_t>::min();
    return r;
}

// The first "total;dur=" followed by at least one digit or point: that run of characters.
std::optional<std::string_view> serverTotalText(std::string_view timing) {
    constexpr std::string_view marker = "total;dur=";
    // A marker without a number is passed over and the search goes on: "total;dur=x,
    // total;dur=41.5" gives "41.5".
    for (std::size_t at = timing.find(marker); at != std::string_view::npos; at = timing.find(marker, at + 1)) {
        std::size_t begin = at + marker.size(), end = begin;
        while (end < timing.size() && ((timing[end] >= '0' && timing[end] <= '9') || timing[end] == '.')) ++end;
        if (end > begin) return timing.substr(begin, end - begin);
    }
    return std::nullopt;
}

}  // namespace

void RequestTiming::setHook(TimingHook hook) {
    // An empty function is stored as a null pointer, so raise needs just one test to see that no
    // hook is installed.
    auto next = hook ? std::make_shared<const TimingHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    installedHook = std::move(next);
}

std::shared_ptr<const TimingHook> RequestTiming::hook() {
    std::lock_guard lock(hookMutex);
    return installedHook;
}

void RequestTiming::raise(const std::string& key, const CloudMilestone& milestone) {
    // The call runs on a copy of the pointer, after the lock is released. A hook may therefore
    // call setHook itself, and one replaced meanwhile stays alive until its call returns.
    if (auto h = hook()) (*h)(key, milestone);
}

std::optional<std::int64_t> milliseconds(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs) {
    if (!fromUs || !toUs) return std::nullopt;
    // Division truncates toward zero: 1999 microseconds give 1, and -1500 give -1.
    return saturatingSub(*toUs, *fromUs) / 1000;
}

std::string millisecondsText(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs) {
    auto ms = milliseconds(fromUs, toUs);
    return ms ? std::to_string(*ms) : std::string("-");
}

std::optional<std::string> serverTimingSummary(const std::vector<ResponseHeader>* headers) {
    if (headers == nullptr) return std::nullopt;
    std::vector<std::string> parts;
    if (auto v = headerValue(*headers, "Server-Timing"); v && !v->empty()) parts.push_back(*v);
    if (auto v = headerValue(*headers, "x-envoy-upstream-service-time")) parts.push_back("网关等函数 " + *v + " ms");
    if (auto v = headerValue(*headers, "cf-ray")) {
        std::string last;
        std::size_t start = 0;
        // Keeps the last non-empty piece between dashes: "abc-HKG" sets last to "abc", then to
        // "HKG", and start becomes 8, past the size of 7, which ends the loop. With "abc-" the
        // empty tail is ignored and "abc" stays.
        while (start <= v->size()) {
            std::size_t dash = v->find('-', start);
            if (dash == std::string::npos) dash = v->size();
            if (dash > start) last = v->substr(start, dash - start);
            start = dash + 1;
        }
        if (!last.empty()) parts.push_back("入口 " + last);
    }
    if (parts.empty()) return std::nullopt;
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += "，" + parts[i];
    return out;
}

std::string transferTimingText(const TransactionMetrics& m) {
    auto up = milliseconds(m.requestStart, m.requestEnd);
    auto wait = milliseconds(m.requestEnd, m.responseStart);
    // Without both spans there is nothing to report, and the empty string lets connectionText end
    // at the method.
    if (!up || !wait) return "";
    std::string text = "，上传 " + std::to_string(*up) + " ms，发完到响应头 " + std::to_string(*wait) + " ms";
    auto totalText = serverTotalText(m.serverTiming);
    if (!totalText) return text;
    std::string digits(*totalText);
    errno = 0;
    char* end = nullptr;
    double total = std::strtod(digits.c_str(), &end);
    // The digit run may still be no number: for "1.2.3" strtod stops after "1.2", so end falls
    // short and the server part is left out.
    if (end != digits.c_str() + digits.size() || errno == ERANGE || !std::isfinite(total)) return text;
    // A total beyond a signed 64-bit count of milliseconds is left out rather than wrapped.
    if (!(std::trunc(total) < 9223372036854775807.0)) return text;
    // The cast follows the range check because converting a double that does not fit is undefined.
    // With a wait of 250 ms and "total;dur=180.7", totalMs is 180 and the remainder shown is 70
    // ms.
    auto totalMs = static_cast<std::int64_t>(std::trunc(total));
    return text + "（后台 total " + std::to_string(totalMs) + " ms，往返与网关排队 " +
           std::to_string(saturatingSub(*wait, totalMs)) + " ms）";
}

std::string connectionText(const TransactionMetrics& m, std::optional<std::string_view> method) {
    std::string text = "连接";
    text += m.reusedConnection ? "复用" : "新建";
    // A phase without times, such as the lookup on a reused connection, shows "-" instead of 0, so
    // it cannot be mistaken for a very fast one.
    text += "，DNS " + millisecondsText(m.domainLookupStart, m.domainLookupEnd) + " ms，";
    text += "建连 " + millisecondsText(m.connectStart, m.connectEnd) + " ms，TLS " +
            millisecondsText(m.secureConnectionStart, m.secureConnectionEnd) + " ms，";
    text += m.networkProtocolName ? *m.networkProtocolName : std::string("?");
    text += "，";
    text += method ? std::string(*method) : std::string("?");
    text += transferTimingText(m);
    return text;
}

}  // namespace tavik::cloud
