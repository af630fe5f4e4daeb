// Event-stream reading and the response sink.
#include "core/service/response_sink.h"

#include <gmock/gmock.h>

namespace tavik::core {
namespace {

using ::testing::ElementsAre;

class Collect : public TranscriptListener {
public:
    void on_transcript(const std::string& text) override { seen.push_back(text); }
    std::vector<std::string> seen;
};

std::vector<std::string> names(const std::vector<StreamEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name + "=" + e.data.dump());
    return out;
}

TEST(StreamEventsTest, BlocksLinesAndFinalMode) {
    const std::string lf = "event: transcript\ndata: {\"text\":\"a\"}\nid: 7\n: comment\n\nevent:  a \nevent: tidy \ndata: {\ndata: }\n\ndata: 1";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_THAT(names(take_stream_events(lf, false)), ElementsAre("transcript={\"text\":\"a\"}", "tidy={}"));
    EXPECT_EQ(names(take_stream_events(crlf, false)), names(take_stream_events(lf, false)));
    EXPECT_THAT(names(take_stream_events(lf, true)), ElementsAre("transcript={\"text\":\"a\"}", "tidy={}", "message=1"));
    // No data, data that is not JSON, a lone "data:" line.
    EXPECT_THAT(names(take_stream_events("event: tidy\n\ndata: nope\n\ndata:\ndata: 2\n\n", false)),
                ElementsAre("message=2"));
    // Ill-formed UTF-8 becomes U+FFFD instead of voiding the block.
    EXPECT_THAT(names(take_stream_events("data: \"\xff\"\n\n", false)), ElementsAre("message=\"\xEF\xBF\xBD\""));
}

TEST(ResponseSinkTest, DeliversTranscriptOnceAndStopsAtTidy) {
    auto listener = std::make_shared<Collect>();
    ResponseSink sink(listener);
    sink.start(200);
    EXPECT_FALSE(sink.push("event: transcript\ndata: {\"te"));
    EXPECT_THAT(listener->seen, ::testing::IsEmpty());  // boundary inside the event
    EXPECT_FALSE(sink.push("xt\":\"你好\"}\n\n"));
    EXPECT_THAT(listener->seen, ElementsAre("你好"));
    EXPECT_FALSE(sink.push("event: tidy\n\n"));  // a tidy without data is no event
    EXPECT_TRUE(sink.push("event: tidy\ndata: {\"tidied_text\":\"x\"}\n\n"));
    EXPECT_TRUE(sink.transcript_delivered());

    // A resend: only the new body counts, and the transcript is not delivered again.
    sink.start(200);
    EXPECT_TRUE(sink.push("event: transcript\ndata: {\"text\":\"again\"}\n\nevent: tidy\ndata: {}\n\n"));
    EXPECT_THAT(listener->seen, ElementsAre("你好"));
    auto r = sink.take_response();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()),
              "event: transcript\ndata: {\"text\":\"again\"}\n\nevent: tidy\ndata: {}\n\n");
}

TEST(ResponseSinkTest, ChunkBoundariesDoNotChangeWhatIsRead) {
    // CR LF and LF endings, an empty line written LF CR LF, a block that is not JSON, a second
    // transcript that must not count, and a tidy event whose empty line comes last.
    const std::string body = "data: nope\r\n\r\nevent: transcript\r\ndata: {\"text\":\r\ndata: \"\xe4\xbd\xa0\"}\n\r\n"
                             "event: transcript\ndata: {\"text\":\"no\"}\n\nevent: tidy\ndata: 1\r\n\r\n";
    const std::size_t tidy_end = body.size();
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
        auto listener = std::make_shared<Collect>();
        ResponseSink sink(listener);
        sink.start(200);
        for (std::size_t at = 0; at < body.size(); at += step) {
            const std::size_t end = std::min(body.size(), at + step);
            EXPECT_EQ(sink.push(std::string_view(body).substr(at, end - at)), end == tidy_end) << step << " " << at;
        }
        EXPECT_THAT(listener->seen, ElementsAre("你")) << step;
    }
    // Split once at every position: the same reading.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        auto listener = std::make_shared<Collect>();
        ResponseSink sink(listener);
        sink.start(200);
        (void)sink.push(std::string_view(body).substr(0, cut));
        EXPECT_TRUE(sink.push(std::string_view(body).substr(cut))) << cut;
        EXPECT_THAT(listener->seen, ElementsAre("你")) << cut;
    }
}

TEST(ResponseSinkTest, TranscriptAndTidyInOneChunk) {
    auto listener = std::make_shared<Collect>();
    ResponseSink sink(listener);
    sink.start(200);
    EXPECT_TRUE(sink.push("event: transcript\ndata: {\"text\":\"t\"}\n\nevent: tidy\ndata: {}\n\n"));
    EXPECT_THAT(listener->seen, ElementsAre("t"));
}

// Only the first transcript event counts: one whose text is not a string delivers nothing, then
// or on any later push, also when a later transcript event carries a string.
TEST(ResponseSinkTest, ANonStringTextIsNeverDeliveredByALaterPush) {
    auto listener = std::make_shared<Collect>();
    ResponseSink sink(listener);
    sink.start(200);
    EXPECT_FALSE(sink.push("event: transcript\ndata: {\"text\":5}\n\n"));
    EXPECT_FALSE(sink.transcript_delivered());
    EXPECT_FALSE(sink.push("event: transcript\ndata: {\"text\":\"later\"}\n\n"));
    EXPECT_FALSE(sink.transcript_delivered());
    EXPECT_TRUE(sink.push("event: tidy\ndata: {}\n\n"));
    EXPECT_THAT(listener->seen, ::testing::IsEmpty());
}

TEST(ResponseSinkTest, ErrorStatusOnlyCollects) {
    auto listener = std::make_shared<Collect>();
    ResponseSink sink(listener);
    sink.start(500);
    EXPECT_FALSE(sink.push("event: transcript\ndata: {\"text\":\"t\"}\n\nevent: tidy\ndata: {}\n\n"));
    EXPECT_THAT(listener->seen, ::testing::IsEmpty());
    EXPECT_EQ(sink.take_response().status, 500);
    EXPECT_FALSE(sink.take_response().body.empty());
}

}  // namespace
}  // namespace tavik::core
