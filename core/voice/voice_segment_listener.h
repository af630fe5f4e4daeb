// The application's listener of a segmented dictation: told once when an upload was refused for a
// reason that concerns the whole account or session, so it can stop recording.
#pragma once

namespace tavik::core {

class VoiceSegmentListener {
public:
    virtual ~VoiceSegmentListener() = default;
    // On an upload thread, with no lock held; at most once per session.
    virtual void on_stopped() = 0;
};

}  // namespace tavik::core
