// Segmenting a screen of 50 lines, adding a 30-message screen to a transcript of 8,000
// characters, and recognising one drawn 1080 x 2340 screen of Chinese text (time and the
// process's peak resident memory).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/relay/screen_recognizer.h"
#include "platform/relay/scroll_collector.h"
#include "platform/relay/segmenter.h"
#include "platform/relay/tests/chat_picture.h"

namespace {

using tavik::platform::ScrollCollector;
using tavik::platform::SegmentSnapshot;
using tavik::platform::Segmenter;
using tavik::platform::TextBlock;

const char* sentences[] = {"今天下午三点开会别忘了", "Sounds good to me", "我们明天一起去吃饭吧", "好的没问题",
                           "Let us meet at the station", "记得带上文件和电脑", "收到谢谢"};

std::string numbered(int i) { return std::string(sentences[i % 7]) + std::to_string(i); }

// 50 lines in 25 two-line bubbles, alternating sides.
std::vector<TextBlock> screenOf50() {
    std::vector<TextBlock> blocks;
    // Vertical positions run downwards from 0.86 as fractions of the screen. The 25 steps of 0.014
    // and 25 of 0.02 add up to 0.85, so the last line still sits above zero, with its top at 0.03.
    double top = 0.86;
    for (int i = 0; i < 50; ++i) {
        // Pairs of lines share a side: 0 and 1 are on the left, 2 and 3 on the right.
        const bool mine = (i / 2) % 2 == 1;
        const double width = 0.3 + 0.01 * (i % 5);
        // Right-hand lines start at 0.95 minus their width, so their right edges line up however
        // long they are, as the left edges do at 0.05.
        blocks.push_back({numbered(i), mine ? 0.95 - width : 0.05, top - 0.012, width, 0.012, 0.9});
        top -= (i % 2 == 0) ? 0.014 : 0.02;
    }
    return blocks;
}

void BM_Segment50Blocks(benchmark::State& state) {
    const auto blocks = screenOf50();
    for (auto _ : state) benchmark::DoNotOptimize(Segmenter::segment(blocks, "cap", std::nullopt));
}
BENCHMARK(BM_Segment50Blocks)->Unit(benchmark::kMicrosecond);

// Everything in a message follows from its index, so two overlapping ranges hold identical
// messages where they meet: messages(0, 30) and messages(28, 30) share 28 and 29.
std::vector<SegmentSnapshot> messages(int from, int count) {
    std::vector<SegmentSnapshot> out;
    for (int i = from; i < from + count; ++i)
        out.push_back({"s-" + std::to_string(i), "s", numbered(i), std::nullopt,
                       i % 2 ? SegmentSnapshot::Side::me : SegmentSnapshot::Side::other, std::nullopt});
    return out;
}

void BM_AddScreenToFullTranscript(benchmark::State& state) {
    // Screens overlapping by two messages until the transcript holds 8,000 characters; the budget
    // is doubled so that the measured screen is still admitted.
    ScrollCollector base(2 * ScrollCollector::maxCharacters);
    int first = 0;
    while (base.characters < ScrollCollector::maxCharacters) {
        base.add(messages(first, 30));
        first += 28;
    }
    // The last screen added began at first - 28 and held 30 messages, so the transcript ends just
    // before first + 2.
    const int end = first + 2;
    // Ten messages repeat the transcript's tail and twenty are new.
    const auto screen = messages(end - 10, 30);
    const auto count = base.entries.size();
    const auto characters = base.characters;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base.add(screen));
        state.PauseTiming();
        base.entries.resize(count);  // the screen joins below: take its messages off again
        // The character total is kept apart from the entries, so it is put back too; otherwise it
        // would grow each round towards the budget.
        base.characters = characters;
        state.ResumeTiming();
    }
    state.counters["characters"] = static_cast<double>(base.characters);
    state.counters["messages"] = static_cast<double>(base.messageCount());
}
BENCHMARK(BM_AddScreenToFullTranscript)->Unit(benchmark::kMicrosecond);

QImage chineseScreen() {
    // QGuiApplication keeps references to argc and argv, so they must live as long as the static
    // application.
    static int argc = 1;
    static char name[] = "relay_bench";
    static char* argv[] = {name, nullptr};
    // The platform is read when the application is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    std::vector<tavik::platform::testing::ChatLine> lines;
    const char* chinese[] = {sentences[0], sentences[2], sentences[3], sentences[5], sentences[6]};
    // Steps of 3 modulo 5 visit the sentences in the order 0, 3, 1, 4, 2, so neighbouring lines
    // never match.
    for (int i = 0; i < 17; ++i) lines.push_back({chinese[(i * 3) % 5], i % 2 == 1});
    return tavik::platform::testing::drawChat(lines, 1080, 2340, 300, 110, 42);
}

void BM_RecognizePhoneScreen(benchmark::State& state) {
    const QImage image = chineseScreen();
    // The buffer points into the image's own pixels, so the image must outlive the loop. The row
    // stride is passed because it may exceed the visible width.
    const tavik::platform::PixelBuffer buffer{image.constBits(), image.width(), image.height(),
                                              static_cast<std::size_t>(image.bytesPerLine())};
    std::size_t lines = 0;
    for (auto _ : state) {
        auto blocks = tavik::platform::ScreenRecognizer::recognize(buffer, 1);
        if (!blocks.ok()) {
            state.SkipWithError(blocks.error().message.c_str());
            break;
        }
        lines = blocks.value().size();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["lines"] = static_cast<double>(lines);
    // Linux reports ru_maxrss in kilobytes. It is the peak of the whole process, so benchmarks run
    // earlier count towards it.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RecognizePhoneScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
