// The sound server of the desktop: PulseAudio (or PipeWire's Pulse server) through one context per
// process on a threaded main loop. The context connects on first use (never spawning a server)
// and connects again on the next use after it failed, so a restarted server is picked up.
#pragma once

#include "os/audio/audio_input.h"
#include "os/audio/audio_output.h"

namespace tavik::os::audio {

// Capture: microphones are the sources that monitor no output; ids are source names. Streams ask
// for mono float at the source's rate with a 2048-frame fragment; buffers are regrouped into
// exactly 2048 frames (holes as silence) and stamped from a sample clock anchored at the first
// read (now − latency). They leave the main loop's thread at once for the stream's capture thread.
AudioInput& systemAudioInput();

// The status of the system's sound server (see microphoneStatus(AudioInput&)).
MicrophoneStatus microphoneStatus();

// Playback on the default output: one playback stream per prepared sound.
AudioOutput& systemAudioOutput();

}  // namespace tavik::os::audio
