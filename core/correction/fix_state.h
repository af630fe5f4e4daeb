// The correction layer's memory between keys, guarded by the engine's "纠错状态" lock. Only what
// the engine facade and the nine-key composer already use is here; the correction step adds the
// rest.
#pragma once

namespace tavik::core {

struct FixState {
    // Set by the nine-key composer while it replays its digits: the step then skips the touch
    // decoder. Stays as set until the composer's next replay or a reset.
    bool decoder_paused = false;
};

}  // namespace tavik::core
