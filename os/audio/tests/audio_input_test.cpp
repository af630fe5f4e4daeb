// The microphone status derived from what the server lists.
#include "os/audio/fake_audio_input.h"

#include <gtest/gtest.h>

namespace tavik::os::audio {
namespace {

// Feeds lists of sources to a fresh fake input per row and checks the status derived from them,
// with the server up or down.
TEST(MicrophoneStatusTest, FollowsTheServersMicrophones) {
    struct Row {
        const char* name;
        std::vector<FakeAudioInput::Source> sources;
        bool serverDown;
        MicrophoneStatus expected;
    };
    // The last row still lists a microphone, so it passes only if an unreachable server outweighs
    // the list.
    const std::vector<Row> rows = {
        {"a microphone", {{"mic", "Mic", false}}, false, MicrophoneStatus::authorized},
        {"only monitors", {{"spk.monitor", "Monitor", true}}, false, MicrophoneStatus::denied},
        {"nothing", {}, false, MicrophoneStatus::denied},
        {"no server", {{"mic", "Mic", false}}, true, MicrophoneStatus::restricted},
    };
    for (const auto& row : rows) {
        FakeAudioInput input;
        // The empty list needs its own case, since sources[0] would read past its end.
        input.setSources(row.sources, row.sources.empty() ? "" : row.sources[0].id);
        input.setServerDown(row.serverDown);
        EXPECT_EQ(microphoneStatus(input), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tavik::os::audio
