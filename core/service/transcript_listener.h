// The caller's listener for the raw transcript of a streamed transcription, implemented by the
// application (through the C boundary) or by tests.
#pragma once

#include <string>

namespace tavik::core {

class TranscriptListener {
public:
    virtual ~TranscriptListener() = default;
    // Called at most once per sink, on the thread that pushed the completing chunk, with no lock held.
    virtual void on_transcript(const std::string& text) = 0;
};

}  // namespace tavik::core
