// The paste chord typed with XTest on a display connection of its own, announced to the global
// key source first so the shortcut engine lets its keys pass.
#pragma once

#include "os/keys/global_key_source.h"
#include "os/keys/key_synth.h"

#include <string>

namespace tavik::os::keys {

class XTestKeySynth final : public KeySynth {
public:
    // `source` may be null (nothing listens for shortcuts); it must outlive this object.
    explicit XTestKeySynth(GlobalKeySource* source, std::string display = {});
    bool paste(PasteChord chord) override;

private:
    GlobalKeySource* source_;
    std::string display_;
};

}  // namespace tavik::os::keys
