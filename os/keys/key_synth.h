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
    // Whether every key of the chord reached programs; any thread.
    using Done = std::function<void(bool typed)>;

    virtual ~KeySynth() = default;
    // Presses and releases the chord; `done` runs once it is through (at once or later, on any
    // thread): false when a key of it did not reach programs (the keyboard's SlowKeys took
    // another press in its place) and the chord stopped, or nothing could be typed. Answers
    // false at once when nothing could be typed (no display, no XTEST).
    virtual bool paste(PasteChord chord, Done done) = 0;
    bool paste(PasteChord chord) { return paste(chord, {}); }
};

class FakeKeySynth final : public KeySynth {
public:
    using KeySynth::paste;
    bool paste(PasteChord chord, Done done) override {
        chords_.push_back(chord);
        if (onPaste_) onPaste_(chord);
        if (done) done(works_ && typed_);
        return works_;
    }

    // ---- the test's side ----
    const std::vector<PasteChord>& chords() const { return chords_; }
    void setWorks(bool works) { works_ = works; }
    // The chords go out but stop before they are through (SlowKeys took a key's place).
    void setStops(bool stops) { typed_ = !stops; }
    // Runs on every paste, after it is recorded (offscreen tests deliver the chord to a widget).
    void setOnPaste(std::function<void(PasteChord)> onPaste) { onPaste_ = std::move(onPaste); }

private:
    std::vector<PasteChord> chords_;
    bool works_ = true;
    bool typed_ = true;
    std::function<void(PasteChord)> onPaste_;
};

}  // namespace tavik::os::keys
