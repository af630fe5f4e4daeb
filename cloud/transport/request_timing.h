// Timing milestones of cloud requests, for whoever wants to know where a dictation's time went:
// the process-wide hook, keyed by the request's idempotency key, and the texts it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavik::cloud {

struct CloudMilestone {
    // The response head of a streamed exchange arrived; the back end's timing summary, if any.
    struct firstByte { std::optional<std::string> summary; bool operator==(const firstByte&) const = default; };
    // The metrics of a finished exchange: connection and transfer text.
    struct connection { std::string text; bool operator==(const connection&) const = default; };
    // A streamed exchange is about to start.
    struct requestSent { bool operator==(const requestSent&) const = default; };
    // The body of a streamed exchange has been sent completely.
    struct uploaded { bool operator==(const uploaded&) const = default; };

    std::variant<firstByte, connection, requestSent, uploaded> value;
    bool operator==(const CloudMilestone&) const = default;
};

using TimingHook = std::function<void(const std::string& key, const CloudMilestone& milestone)>;

// The process-wide hook (none at start). Installing replaces the previous one wholesale; the
// transport calls it from any thread and never under a lock of its own.
class RequestTiming {
public:
    static void setHook(TimingHook hook);  // an empty function removes it
    static std::shared_ptr<const TimingHook> hook();
    // Calls the hook when one is installed.
    static void raise(const std::string& key, const CloudMilestone& milestone);
};

// Points in time of one exchange, in microseconds from any fixed origin; none when the
// exchange had no such moment (a reused connection has no lookup, connect or handshake).
struct TransactionMetrics {
    bool reusedConnection = false;
    std::optional<std::int64_t> domainLookupStart, domainLookupEnd;
    std::optional<std::int64_t> connectStart, connectEnd;
    std::optional<std::int64_t> secureConnectionStart, secureConnectionEnd;
    std::optional<std::int64_t> requestStart, requestEnd, responseStart;
    std::optional<std::string> networkProtocolName;  // "h2", "http/1.1"
    std::string serverTiming;                         // the response's Server-Timing header, or ""
};

struct ResponseHeader {
    std::string name;
    std::string value;
};

// (to − from) in whole milliseconds, truncated toward zero; none when either is missing.
std::optional<std::int64_t> milliseconds(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs);
// The same as text, "-" when missing.
std::string millisecondsText(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs);

// The back end's own timing from a response head: Server-Timing, the gateway's upstream time and
// the edge's ray id, joined by "，"; none when the response has none of them (or there is none).
std::optional<std::string> serverTimingSummary(const std::vector<ResponseHeader>* headers);

// "，上传 x ms，发完到响应头 y ms" plus the back end's total when its Server-Timing has one;
// "" when the upload or the wait cannot be measured.
std::string transferTimingText(const TransactionMetrics& m);

// The whole connection text of one exchange (method: the request's, none shows "?").
std::string connectionText(const TransactionMetrics& m, std::optional<std::string_view> method);

}  // namespace tavik::cloud
