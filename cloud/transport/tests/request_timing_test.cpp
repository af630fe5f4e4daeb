// Texts of the request timing log.
#include "cloud/transport/request_timing.h"

#include <gtest/gtest.h>

namespace tavik::cloud {
namespace {

// Pins the exact wording and arithmetic of the timing texts, so that a changed label, separator or
// rounding fails here. The cases fill in ResponseHeader lists or TransactionMetrics by hand,
// mostly by altering one shared sample exchange, and compare whole strings. Metrics are in
// microseconds while the texts show milliseconds, so the sample's times are multiplied by 1000
// first.
constexpr std::int64_t ms(std::int64_t v) { return v * 1000; }

TEST(ServerTimingSummary, JoinsTheBackEndsOwnFiguresInOrder) {
    std::vector<ResponseHeader> all = {{"cf-ray", "8a1b-SJC"}, {"X-Envoy-Upstream-Service-Time", "812"},
                                       {"server-timing", "total;dur=790"}};
    EXPECT_EQ(serverTimingSummary(&all), "total;dur=790，网关等函数 812 ms，入口 SJC");

    // The place is what follows the last dash, so "abc-def-LHR" gives LHR and not def-LHR.
    std::vector<ResponseHeader> ray = {{"CF-RAY", "abc-def-LHR"}};
    EXPECT_EQ(serverTimingSummary(&ray), "入口 LHR");
    // A ray id with nothing after its last dash and an empty Server-Timing count as absent: the
    // result is none, not an empty text.
    std::vector<ResponseHeader> dashes = {{"cf-ray", "--"}, {"Server-Timing", ""}};
    EXPECT_EQ(serverTimingSummary(&dashes), std::nullopt);
    std::vector<ResponseHeader> none = {{"content-type", "application/json"}};
    EXPECT_EQ(serverTimingSummary(&none), std::nullopt);
    EXPECT_EQ(serverTimingSummary(nullptr), std::nullopt);
}

// The gaps give the expected figures: connect 28 − 3 = 25, TLS 68 − 28 = 40, upload 72 − 70 = 2,
// wait 922 − 72 = 850.
TransactionMetrics newH2Connection() {
    TransactionMetrics m;
    m.domainLookupStart = ms(0);
    m.domainLookupEnd = ms(3);
    m.connectStart = ms(3);
    m.connectEnd = ms(28);
    m.secureConnectionStart = ms(28);
    m.secureConnectionEnd = ms(68);
    m.requestStart = ms(70);
    m.requestEnd = ms(72);
    m.responseStart = ms(922);
    m.networkProtocolName = "h2";
    // The total is not the first entry and has a fraction: 790.6 is cut to 790, which leaves 850 −
    // 790 = 60.
    m.serverTiming = "db;dur=3, total;dur=790.6";
    return m;
}

TEST(ConnectionText, MatchesTheWorkedExample) {
    EXPECT_EQ(connectionText(newH2Connection(), "POST"),
              "连接新建，DNS 3 ms，建连 25 ms，TLS 40 ms，h2，POST，上传 2 ms，发完到响应头 850 ms"
              "（后台 total 790 ms，往返与网关排队 60 ms）");
}

TEST(ConnectionText, ShowsWhatIsMissing) {
    TransactionMetrics reused = newH2Connection();
    reused.reusedConnection = true;
    reused.domainLookupStart = reused.domainLookupEnd = reused.connectStart = reused.connectEnd = std::nullopt;
    reused.secureConnectionStart = reused.secureConnectionEnd = std::nullopt;
    reused.networkProtocolName = std::nullopt;
    reused.serverTiming = "";
    EXPECT_EQ(connectionText(reused, std::nullopt), "连接复用，DNS - ms，建连 - ms，TLS - ms，?，?，上传 2 ms，发完到响应头 850 ms");

    // Both the upload and the wait need requestEnd, so without it the whole transfer part goes,
    // the back end's total included.
    TransactionMetrics noEnd = newH2Connection();
    noEnd.requestEnd = std::nullopt;
    EXPECT_EQ(connectionText(noEnd, "GET"), "连接新建，DNS 3 ms，建连 25 ms，TLS 40 ms，h2，GET");
}

TEST(TransferTimingText, ServerTotalOnlyWhenItReadsAsANumber) {
    struct Case { std::string serverTiming; std::string suffix; };
    const std::vector<Case> cases = {
        {"total;dur=1.2.3", ""},                                   // two decimal points
        {"total;dur=.", ""},
        {"app;dur=5", ""},
        {"total;dur=abc, total;dur=10", "（后台 total 10 ms，往返与网关排队 840 ms）"},  // first with digits
        {"total;dur=900.9", "（后台 total 900 ms，往返与网关排队 -50 ms）"},
        {"total;dur=99999999999999999999999", ""},                 // beyond 64 bits: left out
    };
    for (const auto& c : cases) {
        TransactionMetrics m = newH2Connection();
        m.serverTiming = c.serverTiming;
        EXPECT_EQ(transferTimingText(m), "，上传 2 ms，发完到响应头 850 ms" + c.suffix) << c.serverTiming;
    }
}

TEST(Milliseconds, TruncatesTowardZero) {
    EXPECT_EQ(milliseconds(0, 1999), 1);
    EXPECT_EQ(milliseconds(1999, 0), -1);
    EXPECT_EQ(milliseconds(std::nullopt, 5), std::nullopt);
    EXPECT_EQ(millisecondsText(5, std::nullopt), "-");
}

}  // namespace
}  // namespace tavik::cloud
