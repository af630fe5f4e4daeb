// Segmenting a screen of 50 lines, adding a 30-message screen to a transcript of 8,000
// characters, and recognising one drawn 1080 x 2340 screen of Chinese text (time and the
// process's peak resident memory).
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/relay/screen_recognizer.h"
#include "platform/relay/scroll_collector.h"
#include "platform/relay/segmenter.h"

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
    double top = 0.86;
    for (int i = 0; i < 50; ++i) {
        const bool mine = (i / 2) % 2 == 1;
        const double width = 0.3 + 0.01 * (i % 5);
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
    const int end = first + 2;
    for (auto _ : state) {
        state.PauseTiming();
        ScrollCollector collector = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(collector.add(messages(end - 10, 30)));
    }
    state.counters["characters"] = static_cast<double>(base.characters);
    state.counters["messages"] = static_cast<double>(base.messageCount());
}
BENCHMARK(BM_AddScreenToFullTranscript)->Unit(benchmark::kMicrosecond);

QImage chineseScreen() {
    static int argc = 1;
    static char name[] = "relay_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    QImage image(1080, 2340, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    for (int i = 0, baseline = 300; baseline < 2100; ++i, baseline += 110) {
        const QString text = QString::fromStdString(sentences[(i * 2) % 7 == 1 ? 0 : (i * 2) % 7]);
        const bool mine = i % 2 == 1;
        painter.drawText(mine ? 1080 - 60 - metrics.horizontalAdvance(text) : 60, baseline, text);
    }
    painter.end();
    return image;
}

void BM_RecognizePhoneScreen(benchmark::State& state) {
    const QImage image = chineseScreen();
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
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RecognizePhoneScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
