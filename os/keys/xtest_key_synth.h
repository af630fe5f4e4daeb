// The paste chord typed with XTest, by the global key source when it runs (it paces the keys as
// the keyboard's accessibility settings ask), else on a display connection of its own, announced
// to the key source first so the shortcut engine lets its keys pass.
#pragma once

#include "os/keys/global_key_source.h"
#include "os/keys/key_synth.h"

#include <string>

namespace tavik::os::keys {

class XTestKeySynth final : public KeySynth {
public:
    // `source` may be null (nothing listens for shortcuts); it must outlive this object.
    explicit XTestKeySynth(GlobalKeySource* source, std::string display = {});
    using KeySynth::paste;
    bool paste(PasteChord chord, Done done) override;

private:
    GlobalKeySource* source_;
    std::string display_;
};

}  // namespace tavik::os::keys
