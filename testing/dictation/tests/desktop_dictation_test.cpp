// Whole dictations on a real desktop: right Alt held (or tapped) with XTest, speech played into
// the virtual microphone, the tidied text written into the desktop helper's field; and the ways a
// round ends that only a real desktop shows. One display, session bus, accessibility bus, sound
// server and Qt application for the binary; every wait is for an event under a deadline.
#include "testing/dictation/desktop_dictation.h"

#include "os/keys/x11_key_source.h"
#include "platform/history/input_history.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/serve_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;
using Phase = app::VoiceController::Phase;

const bool relaxed = relaunchWithoutStrictStringChecks();

constexpr const char* kTidied = "你好，世界。";  // what the fake cloud answers for any speech
constexpr const char* kSentence = "Hello, world.";

using Desktop = QtDesktopEnvironment;

// The sound server, after the desktop.
struct Sound : ::testing::Environment {
    static inline std::unique_ptr<PulseServer> pulse;
    void SetUp() override { pulse = std::make_unique<PulseServer>(); }
    void TearDown() override { pulse.reset(); }
};
const bool registered = (::testing::AddGlobalTestEnvironment(new Desktop),
                          ::testing::AddGlobalTestEnvironment(new Sound), true);

// The phases and fields, for a failed expectation.
std::string describe(DesktopDictation& h, const DesktopHelper& field, const DesktopHelper* other) {
    std::string out = "phases:";
    for (const auto& p : h.phases()) out += " " + std::to_string(static_cast<int>(p.kind())) + "(" + p.message() + ")";
    out += "; field \"" + field.text() + "\"";
    if (other) out += "; other field \"" + other->text() + "\"";
    return out;
}

class DesktopDictationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
        ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    }

    // A helper whose field is focused and found on the accessibility bus.
    std::unique_ptr<DesktopHelper> helper(DesktopHelper::Options options = {}) {
        auto h = DesktopHelper::start(options);
        if (!h) return nullptr;
        auto& a11y = Desktop::accessibility();
        if (!qt::serveUntil([&] { return a11y.focusedElement(h->pid()).has_value(); }, 10'000)) return nullptr;
        return h;
    }

    std::unique_ptr<DesktopDictation> harness(app::RecordMode mode) {
        auto h = std::make_unique<DesktopDictation>(
            DesktopDictation::Desktop{*Desktop::executor, Desktop::accessibility(), *Sound::pulse}, mode);
        return h->ready() ? std::move(h) : nullptr;
    }

    // Right Alt held while the sentence plays; `beforeRelease` runs while it is still held.
    static void holdRound(DesktopDictation& h, const std::function<void()>& beforeRelease = {}) {
        const auto wav = h.speech(kSentence);
        h.pressShortcut();
        ASSERT_TRUE(h.waitFor(Phase::listening()));
        ASSERT_TRUE(h.speak(wav));
        if (beforeRelease) beforeRelease();
        h.releaseShortcut();
    }
};

TEST_F(DesktopDictationTest, HoldingRightAltWritesTheTidiedTextIntoTheField) {
    auto field = helper();
    ASSERT_TRUE(field);
    auto h = harness(app::RecordMode::hold);
    ASSERT_TRUE(h);
    ASSERT_NO_FATAL_FAILURE(holdRound(*h));
    ASSERT_TRUE(h->waitUntil([&] { return field->text() == kTidied; })) << field->text();
    ASSERT_TRUE(h->waitFor(Phase::idle()));
    EXPECT_EQ(h->phases(), (std::vector<Phase>{Phase::listening(), Phase::transcribing(), Phase::done(), Phase::idle()}));
    EXPECT_EQ(h->transcribeRequests("POST"), 1u);
    // The clip holds the sentence (about two seconds), not the whole time the key was held.
    const auto history = platform::InputHistory::load(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count() +
                                                      1000);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].result, kTidied);
    EXPECT_EQ(*h->controller().lastText(), kTidied);
}

TEST_F(DesktopDictationTest, TappingRightAltTwiceInToggleModeWritesTheTidiedText) {
    auto field = helper();
    ASSERT_TRUE(field);
    auto h = harness(app::RecordMode::toggle);
    ASSERT_TRUE(h);
    const auto wav = h->speech(kSentence);
    h->pressShortcut();
    h->releaseShortcut();
    ASSERT_TRUE(h->waitFor(Phase::listening()));
    ASSERT_TRUE(h->speak(wav));
    h->pressShortcut();
    h->releaseShortcut();
    ASSERT_TRUE(h->waitUntil([&] { return field->text() == kTidied; })) << field->text();
    ASSERT_TRUE(h->waitFor(Phase::idle()));
    EXPECT_EQ(h->phases(), (std::vector<Phase>{Phase::listening(), Phase::transcribing(), Phase::done(), Phase::idle()}));
}

// The ways a round ends that a real desktop decides: the clip's length from the real key times,
// the password field from the accessibility bus, the window from the X server.
TEST_F(DesktopDictationTest, RoundsThatEndWithoutWriting) {
    // switchWindow: another window takes the focus between the release and the reply.
    enum class Press { tap, refused, switchWindow };
    struct Row {
        const char* name;
        bool password;
        Press press;
        Phase phase;
        std::optional<std::string> lastText;
        std::size_t posts;
    };
    const std::vector<Row> rows = {
        {"too short", false, Press::tap, Phase::idle(), std::nullopt, 0},
        {"password field at the press", true, Press::refused, Phase::failed("这是密码框，不写入"), std::nullopt, 0},
        {"window changed", false, Press::switchWindow, Phase::failed("窗口换了，这段没写入；可在托盘图标的菜单里复制"), kTidied,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopHelper::Options options;
        options.password = row.password;
        auto field = helper(options);
        ASSERT_TRUE(field);
        auto h = harness(app::RecordMode::hold);
        ASSERT_TRUE(h);
        std::unique_ptr<DesktopHelper> other;
        switch (row.press) {
            case Press::tap:
                h->pressShortcut();
                ASSERT_TRUE(h->waitFor(Phase::listening()));
                h->releaseShortcut();
                break;
            case Press::refused:
                h->pressShortcut();
                ASSERT_TRUE(h->waitUntil([&] { return !h->phases().empty(); }));
                h->releaseShortcut();
                break;
            case Press::switchWindow: {
                // The reply waits for the new window. The start-up warm-up has taken its own reply.
                ASSERT_TRUE(h->waitUntil([&] { return h->transcribeRequests("GET") == 1; }));
                auto gate = std::make_shared<FakeCloud::Gate>();
                FakeCloud::Reply reply;
                reply.contentType = "text/event-stream";
                reply.chunks = FakeCloud::transcriptionEvents("你好世界", kTidied);
                reply.gate = gate;
                reply.gateBeforeChunk = 0;
                h->cloud.script("/functions/v1/ai_transcribe_proxy", reply);
                ASSERT_NO_FATAL_FAILURE(holdRound(*h));
                const bool asked = h->waitUntil([&] { return h->transcribeRequests("POST") == 1; });
                if (asked) other = helper();
                gate->open();
                ASSERT_TRUE(asked);
                ASSERT_TRUE(other);
                break;
            }
        }
        // Reached, rather than current: idle is where a tap starts too, and a failure is dismissed later.
        ASSERT_TRUE(h->waitUntil([&] {
            return std::find(h->phases().begin(), h->phases().end(), row.phase) != h->phases().end();
        })) << describe(*h, *field, other.get());
        EXPECT_EQ(*h->controller().lastText(), row.lastText);
        EXPECT_EQ(h->transcribeRequests("POST"), row.posts);
        EXPECT_EQ(field->text(), "");
        if (other) {
            EXPECT_EQ(other->text(), "");
        }
        if (row.press != Press::switchWindow) {
            EXPECT_EQ(std::count(h->phases().begin(), h->phases().end(), Phase::listening()),
                      row.press == Press::tap ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace tavik::testing

int main(int argc, char** argv) {
    tavik::os::keys::initX11Threads();  // before any thread or connection, as in the app
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
