// Types the paste chord into whatever window has the keyboard focus, announcing the keys to the
// global key source first so the shortcut engine lets them pass. XTest backs it
// (xtest_key_synth.h), FakeKeySynth in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tavik::os::keys {

// Control+V; terminals take Control+Shift+V, since their Control+V reaches the program inside;
// xterm and urxvt have no key for the clipboard and paste PRIMARY with Shift+Insert.
enum class PasteChord : std::uint8_t { controlV, controlShiftV, shiftInsert };

class KeySynth {
public:
    virtual ~KeySynth() = default;
    // Presses and releases the chord. False when nothing could be typed (no display, no XTEST).
    virtual bool paste(PasteChord chord) = 0;
};

class FakeKeySynth final : public KeySynth {
public:
    bool paste(PasteChord chord) override {
        chords_.push_back(chord);
        if (onPaste_) onPaste_(chord);
        return works_;
    }

    // ---- the test's side ----
    const std::vector<PasteChord>& chords() const { return chords_; }
    void setWorks(bool works) { works_ = works; }
    // Runs on every paste, after it is recorded (offscreen tests deliver the chord to a widget).
    void setOnPaste(std::function<void(PasteChord)> onPaste) { onPaste_ = std::move(onPaste); }

private:
    std::vector<PasteChord> chords_;
    bool works_ = true;
    std::function<void(PasteChord)> onPaste_;
};

}  // namespace tavik::os::keys
