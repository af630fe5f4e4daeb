// The shortcut state machine on virtual time. Each scenario is a list of timed steps: an input
// event (or a change from the main thread, or only time passing), the swallow answer, and the
// reports that reached the outputs by the end of the step, in order.
#include "app/dictation/shortcut_engine.h"

#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavik::app {
namespace {

using Kind = ShortcutEngine::Kind;
using Event = ShortcutEngine::Event;
using Recording = ShortcutEngine::Recording;
using Strings = std::vector<std::string>;

// Event flags: the modifier family bit plus the key's device bit.
constexpr std::uint64_t rOpt = 0x80000 | 0x40, lOpt = 0x80000 | 0x20, rCmd = 0x100000 | 0x10,
                        lCmd = 0x100000 | 0x8, lShift = 0x20000 | 0x2, lCtrl = 0x40000 | 0x1, fn = 0x800000,
                        capsOn = 0x10000, ctrlOpt = lCtrl | lOpt;
// Key codes.
constexpr std::uint16_t kRightOption = 61, kLeftOption = 58, kRightCommand = 54, kLeftShift = 56, kLeftControl = 59,
                        kFn = 63, kCapsLock = 57, kEscape = 53, kA = 0, kC = 8, kE = 14, kK = 40, kF5 = 96;

// Steps that probe a limit to the nanosecond, such as 450'000'001, are written out in full
// instead.
constexpr std::uint64_t ms = 1'000'000;  // nanoseconds

// One event in the form ShortcutEngine::handle takes it. The helpers below build these so that the
// tables read as key actions.
struct Input {
    Kind kind;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool autorepeat;
};
// The flags are the state after the change, so the same call describes both directions: rOpt with
// kRightOption is the press, and 0 with the same key is its release.
Input flagsChanged(std::uint16_t key, std::uint64_t flags) { return {Kind::flagsChanged, key, flags, false}; }
Input down(std::uint16_t key, std::uint64_t flags = 0) { return {Kind::keyDown, key, flags, false}; }
// A repeat is a keyDown with autorepeat set, not a kind of its own.
Input repeat(std::uint16_t key, std::uint64_t flags = 0) { return {Kind::keyDown, key, flags, true}; }
Input up(std::uint16_t key, std::uint64_t flags = 0) { return {Kind::keyUp, key, flags, false}; }
// Key code 0 is also kA, so only the kind tells a click from the letter A.
Input mouse() { return {Kind::mouse, 0, 0, false}; }

// A change the main thread makes; a returned action is reported `interrupted` after the lock.
using Change = std::function<std::optional<VoiceAction>(ShortcutEngine&)>;

// One line of a scenario. The reports listed must match exactly what the step added, so an empty
// list asserts that nothing was reported.
struct Step {
    std::uint64_t at;  // ns after the start
    // The monostate alternative only lets time pass, which is how a step checks what a delayed
    // confirmation did or did not do.
    std::variant<std::monostate, Input, Change> what;
    // Compared only when the step is an input; wait and change fill in false, and it is never
    // looked at.
    bool swallow;
    Strings delivered;
};
Step at(std::uint64_t t, Input input, bool swallow, Strings delivered = {}) {
    return {t, input, swallow, std::move(delivered)};
}
Step wait(std::uint64_t t, Strings delivered = {}) { return {t, std::monostate{}, false, std::move(delivered)}; }
Step change(std::uint64_t t, Change c, Strings delivered = {}) { return {t, std::move(c), false, std::move(delivered)}; }

// One table row, which run plays on a fresh engine. Steps must be in ascending time, since the
// virtual clock is only ever moved forward.
struct Scenario {
    const char* name;
    RecordMode mode;
    std::vector<Step> steps;
    // The members from here on have defaults and follow the steps, so a row may leave them out.
    // Rows fill them by position: a trailing true means listening, while false, true means
    // recording only. Reordering these members would silently change the meaning of the tables.
    bool listening = false;
    bool recording = false;
    ShortcutBindings bindings = ShortcutStore::defaultBindings();
};

// There is no default case, so the compiler can warn when an enumerator is added without a name
// here.
const char* eventName(Event e) {
    switch (e) {
        case Event::pressed: return "pressed";
        case Event::released: return "released";
        case Event::interrupted: return "interrupted";
        case Event::toggled: return "toggled";
        case Event::cancelled: return "cancelled";
    }
    return "?";
}

// Turns a capture report into the text used in the tables: key code in decimal, modifiers in hex,
// so Command+K reads "captured 40 0x100000". The last alternative is inferred by elimination, so a
// new one added to Recording would show up as needsModifier until it gets its own branch.
std::string describe(const Recording& r) {
    if (auto c = std::get_if<Recording::captured>(&r.value)) {
        char text[64];
        std::snprintf(text, sizeof text, "captured %u 0x%llx", c->shortcut.keyCode,
                      static_cast<unsigned long long>(c->shortcut.modifiers));
        return text;
    }
    return std::holds_alternative<Recording::cancelled>(r.value) ? "capture cancelled" : "needsModifier";
}

// Uptime starts well past 0, as a machine's does, so the first toggle is not debounced by the
// initial last-toggle time of 0.
constexpr std::uint64_t kStartUptime = 10'000 * ms;

// An engine on a manual main executor and an uptime the test sets; its reports land in `log`.
struct Rig {
    // Declared first, because the installed scope refers to it and the engine is created while it
    // is the main executor. The order also makes it the last member destroyed.
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor installed{executor};
    std::uint64_t uptime = kStartUptime;
    std::shared_ptr<ShortcutEngine> engine;
    Strings log;
    // The clock reads the member on each call, so a test changes the engine's time simply by
    // assigning uptime. It captures this, as the output does, so a Rig must stay where it was
    // built and not be copied or moved.
    explicit Rig(RecordMode mode) : engine(ShortcutEngine::create(mode, [this] { return uptime; })) {
        // Each report becomes one string such as "dictate pressed", which lets a step compare
        // order and content in one go.
        engine->output = [this](VoiceAction a, Event e) {
            log.push_back(std::string(a.rawValue()) + " " + eventName(e));
        };
    }
};

// Plays one scenario: sets the engine up, then for each step moves both clocks, applies the input
// or change, lets the executor run, and compares the newly logged strings with the step's list.
void run(const Scenario& s) {
    SCOPED_TRACE(s.name);
    Rig rig(s.mode);
    // These names refer to the rig's own members, so assigning uptime here is seen by the engine's
    // clock. They bind by position and must match the number and order of Rig's members.
    auto& [executor, installed, uptime, engine, log] = rig;
    engine->recordOutput = [&](const Recording& r) { log.push_back(describe(r)); };
    {
        // The accessor lives only in this block, so it is gone before the first step calls handle.
        auto locked = engine->locked();
        // No press exists yet, so setting the bindings has no action to hand back as interrupted.
        EXPECT_EQ(locked.setBindings(s.bindings), std::nullopt);
        locked.setListening(s.listening);
        locked.setRecording(s.recording);
    }
    // The number of log entries already checked by earlier steps.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ns");
        // The executor's virtual milliseconds drive the confirmation; the uptime the toggle rules.
        std::int64_t dueMs = static_cast<std::int64_t>(step.at / ms);
        // Moving the executor first lets a confirmation that is due by this step run before the
        // step's input, as it would in real time. Sub-millisecond parts are cut off: a step at
        // 349'999'999 ns moves the executor to 349 ms, while the uptime set next keeps the full
        // value, so limits tested to the nanosecond rest on the uptime alone.
        if (dueMs > executor.monotonic_ms()) executor.advance(dueMs - executor.monotonic_ms());
        uptime = kStartUptime + step.at;
        if (auto input = std::get_if<Input>(&step.what)) {
            std::size_t before = log.size();
            EXPECT_EQ(engine->handle(input->kind, input->keyCode, input->flags, input->autorepeat), step.swallow);
            // The swallow answer comes back at once, but the reports may only be queued. This
            // catches an engine that calls its output from inside handle.
            EXPECT_EQ(log.size(), before) << "a report ran before the main executor did";
        } else if (auto c = std::get_if<Change>(&step.what)) {
            // Plays the main-thread caller's part: the change returns the action whose press it
            // ended, if there was one, and the caller reports it. The lock taken inside the change
            // has been released by then.
            if (auto action = (*c)(*engine)) engine->emit(*action, Event::interrupted);
        }
        // Runs what handle or emit queued, so the comparison below includes the reports caused by
        // this very step.
        executor.run_pending();
        EXPECT_EQ(Strings(log.begin() + static_cast<std::ptrdiff_t>(seen), log.end()), step.delivered);
        seen = log.size();
    }
}

// The default bindings with dictate moved from right Option to left Option. A right Option press
// in progress then no longer belongs to its action, which the main-thread changes below rely on.
// The lookup with at requires dictate to be among the defaults.
const ShortcutBindings movedDictate = [] {
    auto b = ShortcutStore::defaultBindings();
    b.at(VoiceAction::dictate) = Shortcut{kLeftOption, 0};
    return b;
}();

// In hold mode a modifier pressed alone stays pending for 300 ms and is reported only when it is
// confirmed. Letting go, typing a letter or clicking earlier drops it without a report; after the
// confirmation, letting go reports released, while another key or a click reports interrupted, and
// the later release is then silent. None of these events is swallowed, so programs still see a
// consistent modifier state.
TEST(ShortcutEngineHold, ModifierAlone) {
    // Two rows fix where the 300 ms count from. Behind the other Option key, right Option goes
    // down at 1 ms and left goes up at 2 ms, and the press comes at 301 ms: the bound key's own
    // key-down counts, not the moment it was left alone. With presses at 0 and 200 ms, the first
    // one's confirmation, due at 300 ms, must not confirm the second, which waits until 500 ms.
    const Scenario scenarios[] = {
        {"released before 300 ms: nothing, and both changes pass", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(299 * ms),
          at(299 * ms, flagsChanged(kRightOption, 0), false), wait(600 * ms)}},
        {"confirmed at exactly 300 ms, released later", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(299 * ms), wait(300 * ms, {"dictate pressed"}),
          at(1000 * ms, flagsChanged(kRightOption, 0), false, {"dictate released"})}},
        {"a letter after the confirmation interrupts and passes", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          at(500 * ms, down(kC, rOpt), false, {"dictate interrupted"}), at(510 * ms, up(kC, rOpt), false),
          at(600 * ms, flagsChanged(kRightOption, 0), false)}},
        {"a letter before the confirmation: nothing, the confirmation does nothing", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(100 * ms, down(kC, rOpt), false),
          wait(300 * ms), at(400 * ms, flagsChanged(kRightOption, 0), false)}},
        {"pressed while Shift is down: no press", RecordMode::hold,
         {at(0, flagsChanged(kLeftShift, lShift), false), at(10 * ms, flagsChanged(kRightOption, lShift | rOpt), false),
          wait(500 * ms)}},
        {"a click interrupts and passes", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          at(400 * ms, mouse(), false, {"dictate interrupted"}), at(500 * ms, flagsChanged(kRightOption, 0), false)}},
        {"held from behind the other Option key (as XTest tools type right Alt): pressed once that one is let go",
         RecordMode::hold,
         {at(0, flagsChanged(kLeftOption, lOpt), false), at(1 * ms, flagsChanged(kRightOption, lOpt | rOpt), false),
          at(2 * ms, flagsChanged(kLeftOption, rOpt), false), wait(300 * ms), wait(301 * ms, {"dictate pressed"}),
          at(900 * ms, flagsChanged(kRightOption, 0), false, {"dictate released"})}},
        {"another modifier key interrupts", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          at(400 * ms, flagsChanged(kLeftOption, rOpt | lOpt), false, {"dictate interrupted"})}},
        {"Caps Lock does not end the press", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(100 * ms, flagsChanged(kCapsLock, rOpt | capsOn), false),
          wait(300 * ms, {"dictate pressed"}), at(400 * ms, flagsChanged(kRightOption, capsOn), false, {"dictate released"})}},
        {"a second press before an earlier confirmation is confirmed on its own time", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(100 * ms, flagsChanged(kRightOption, 0), false),
          at(200 * ms, flagsChanged(kRightOption, rOpt), false), wait(300 * ms), wait(499 * ms),
          wait(500 * ms, {"dictate pressed"})}},
        {"right Command for compose", RecordMode::hold,
         {at(0, flagsChanged(kRightCommand, rCmd), false), wait(300 * ms, {"compose pressed"}),
          at(310 * ms, flagsChanged(kRightCommand, 0), false, {"compose released"})}},
        {"modifier-only bindings do not compare modifiers; fn works", RecordMode::hold,
         {at(0, flagsChanged(kFn, fn), false), wait(300 * ms, {"translate pressed"}),
          at(400 * ms, flagsChanged(kFn, 0), false, {"translate released"}),
          at(500 * ms, flagsChanged(kRightOption, rOpt), false), wait(800 * ms, {"dictate pressed"})},
         false, false, {{VoiceAction::dictate, {kRightOption, 0x100000}}, {VoiceAction::translate, {kFn, 0}}}},
        {"unbound modifier: nothing", RecordMode::hold,
         {at(0, flagsChanged(kLeftOption, lOpt), false), wait(500 * ms)}},
    };
    // Each row gets its own Rig, so no held key, timer or debounce time carries over from one row
    // to the next.
    for (const auto& s : scenarios) run(s);
}

// A combination in hold mode is reported at its key-down with no waiting, and the engine then owns
// that key: repeats and the key-up are swallowed until it comes up. Letting the modifiers go first
// does not end the press; only the letter's key-up does, whatever the flags are by then. Once
// another key has interrupted the press, the letter is no longer held and its key-up passes
// through.
TEST(ShortcutEngineHold, Combination) {
    // Modifiers must match exactly after the event's flags are masked. Control+Option arrives as
    // 0xC0021 and compares as 0xC0000; the device bits and fn are dropped, so holding fn as well
    // still matches. A binding that itself stores the fn bit, 0x8C0000, does not match the masked
    // value 0xC0000, which the row with key 17 shows.
    const Scenario scenarios[] = {
        {"Control+Option+E: pressed at once, repeats and key-up swallowed; modifiers let go first", RecordMode::hold,
         {at(0, flagsChanged(kLeftControl, lCtrl), false), at(10 * ms, flagsChanged(kLeftOption, ctrlOpt), false),
          at(20 * ms, down(kE, ctrlOpt), true, {"rewrite pressed"}), at(700 * ms, repeat(kE, ctrlOpt), true),
          at(710 * ms, repeat(kE, ctrlOpt), true), at(800 * ms, flagsChanged(kLeftOption, lCtrl), false),
          at(810 * ms, flagsChanged(kLeftControl, 0), false), at(900 * ms, up(kE), true, {"rewrite released"}),
          at(910 * ms, up(kE), false)}},
        {"an extra Shift does not match", RecordMode::hold,
         {at(0, down(kE, ctrlOpt | lShift), false), at(10 * ms, up(kE, ctrlOpt | lShift), false)}},
        {"another key interrupts; the key-up then passes", RecordMode::hold,
         {at(0, down(kE, ctrlOpt), true, {"rewrite pressed"}), at(10 * ms, down(kC, ctrlOpt), false, {"rewrite interrupted"}),
          at(20 * ms, up(kE, ctrlOpt), false)}},
        {"a mouse click does not end a combination", RecordMode::hold,
         {at(0, down(kE, ctrlOpt), true, {"rewrite pressed"}), at(10 * ms, mouse(), false),
          at(20 * ms, up(kE, ctrlOpt), true, {"rewrite released"})}},
        {"a repeat with nothing active passes", RecordMode::hold, {at(0, repeat(kE, ctrlOpt), false)}},
        {"function held with the combination is no match for bits outside the mask", RecordMode::hold,
         {at(0, down(kE, ctrlOpt | fn), true, {"rewrite pressed"}), at(10 * ms, up(kE), true, {"rewrite released"}),
          at(20 * ms, down(17, ctrlOpt), false)},
         false, false, {{VoiceAction::rewrite, {kE, 0xC0000}}, {VoiceAction::translate, {17, 0xC0000 | fn}}}},
        {"a modifier key during a combination press changes nothing", RecordMode::hold,
         {at(0, down(kE, ctrlOpt), true, {"rewrite pressed"}), at(10 * ms, flagsChanged(kRightOption, ctrlOpt | rOpt), false),
          wait(400 * ms), at(500 * ms, up(kE), true, {"rewrite released"})}},
    };
    for (const auto& s : scenarios) run(s);
}

// In toggle mode a modifier tap is reported at its release, and only if it lasted at most 450 ms,
// nothing else was pressed meanwhile, and at least 250 ms have passed since the last toggle. Both
// limits are inclusive, so the rows come in pairs one nanosecond apart. Caps Lock does not count
// as another key, although its flag is still set at the release.
TEST(ShortcutEngineToggle, ModifierTap) {
    // The shared debounce, traced: dictate toggles at 100 ms; a compose tap ending at 300 ms is
    // only 200 ms later and is dropped; Control+Option+E at 349 ms is 249 ms later, so it is
    // swallowed but silent; compose at 450 ms is 350 ms later and toggles. A dropped attempt does
    // not restart the 250 ms, or the one at 349 ms would have blocked the last tap, which comes
    // 101 ms after it.
    const Scenario scenarios[] = {
        {"a tap of exactly 450 ms counts", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false),
          at(450'000'000, flagsChanged(kRightOption, 0), false, {"dictate toggled"})}},
        {"1 ns longer does not", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(450'000'001, flagsChanged(kRightOption, 0), false)}},
        {"the debounce of exactly 250 ms passes", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false),
          at(100 * ms, flagsChanged(kRightOption, 0), false, {"dictate toggled"}),
          at(200 * ms, flagsChanged(kRightOption, rOpt), false),
          at(350'000'000, flagsChanged(kRightOption, 0), false, {"dictate toggled"})}},
        {"1 ns sooner is debounced", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false),
          at(100 * ms, flagsChanged(kRightOption, 0), false, {"dictate toggled"}),
          at(200 * ms, flagsChanged(kRightOption, rOpt), false),
          at(349'999'999, flagsChanged(kRightOption, 0), false)}},
        {"the debounce is shared by all actions", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false),
          at(100 * ms, flagsChanged(kRightOption, 0), false, {"dictate toggled"}),
          at(200 * ms, flagsChanged(kRightCommand, rCmd), false), at(300 * ms, flagsChanged(kRightCommand, 0), false),
          at(349 * ms, down(kE, ctrlOpt), true), at(360 * ms, up(kE, ctrlOpt), true),
          at(400 * ms, flagsChanged(kRightCommand, rCmd), false),
          at(450 * ms, flagsChanged(kRightCommand, 0), false, {"compose toggled"})}},
        {"a letter typed during the tap cancels it", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(50 * ms, down(kC, rOpt), false),
          at(60 * ms, up(kC, rOpt), false), at(100 * ms, flagsChanged(kRightOption, 0), false)}},
        {"a click cancels it", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(50 * ms, mouse(), false),
          at(100 * ms, flagsChanged(kRightOption, 0), false)}},
        {"a tap typed as XTest tools do, behind the other Option key, counts", RecordMode::toggle,
         {at(0, flagsChanged(kLeftOption, lOpt), false), at(1 * ms, flagsChanged(kRightOption, lOpt | rOpt), false),
          at(2 * ms, flagsChanged(kLeftOption, rOpt), false),
          at(3 * ms, flagsChanged(kRightOption, 0), false, {"dictate toggled"})}},
        {"the other Option key pressed during the tap still cancels it", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(50 * ms, flagsChanged(kLeftOption, rOpt | lOpt), false),
          at(60 * ms, flagsChanged(kLeftOption, rOpt), false), at(100 * ms, flagsChanged(kRightOption, 0), false)}},
        {"another modifier key cancels it", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(50 * ms, flagsChanged(kLeftShift, rOpt | lShift), false),
          at(60 * ms, flagsChanged(kLeftShift, rOpt), false), at(100 * ms, flagsChanged(kRightOption, 0), false)}},
        {"Caps Lock keeps it", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), at(50 * ms, flagsChanged(kCapsLock, rOpt | capsOn), false),
          at(100 * ms, flagsChanged(kRightOption, capsOn), false, {"dictate toggled"})}},
        {"pressed while Shift is down: no candidate", RecordMode::toggle,
         {at(0, flagsChanged(kLeftShift, lShift), false), at(10 * ms, flagsChanged(kRightOption, lShift | rOpt), false),
          at(20 * ms, flagsChanged(kRightOption, lShift), false)}},
    };
    // A failure names its row through the trace that run sets, and the remaining rows still run.
    for (const auto& s : scenarios) run(s);
}

// A combination toggles at the key-down, and its key-up is swallowed without a report. The engine
// keeps track of the held key even when the debounce silences it, otherwise the program under it
// would receive a key-up without its key-down.
TEST(ShortcutEngineToggle, Combination) {
    // In the first row the second toggle comes at 700 ms. The key-down at 949 ms is 249 ms later:
    // swallowed, no report. Its key-up at 950 ms is swallowed, and another at 951 ms passes
    // because nothing is held any more. At 960 ms, 260 ms after the last real toggle, the
    // combination fires again.
    const Scenario scenarios[] = {
        {"toggled at the key-down; repeats and key-up swallowed; again within 250 ms swallowed silently",
         RecordMode::toggle,
         {at(0, down(kE, ctrlOpt), true, {"rewrite toggled"}), at(500 * ms, repeat(kE, ctrlOpt), true),
          at(600 * ms, up(kE, ctrlOpt), true), at(700 * ms, down(kE, ctrlOpt), true, {"rewrite toggled"}),
          at(710 * ms, up(kE, ctrlOpt), true), at(949 * ms, down(kE, ctrlOpt), true), at(950 * ms, up(kE), true),
          at(951 * ms, up(kE), false), at(960 * ms, down(kE, ctrlOpt), true, {"rewrite toggled"})}},
        {"an extra Shift does not match", RecordMode::toggle, {at(0, down(kE, ctrlOpt | lShift), false)}},
        {"a repeat that is not held passes", RecordMode::toggle, {at(0, repeat(kE, ctrlOpt), false)}},
    };
    for (const auto& s : scenarios) run(s);
}

// `began` announces a press that may fire later (after the hold confirmation, at a tap's release),
// before that press's own report; presses that fire at once, or cannot fire, announce nothing.
TEST(ShortcutEngine, BeganAnnouncesOnlyPressesThatMayFireLater) {
    // The log mixes the began announcements with the ordinary reports, so one comparison checks
    // both which of them came and in what order.
    struct Row {
        const char* name;
        RecordMode mode;
        std::vector<Input> inputs;
        bool recording;
        Strings log;
    };
    // The "not alone" row sends a single event whose flags already include Shift. No Shift key
    // event comes before it, so the engine has to judge whether a modifier is alone from the
    // flags, not from earlier events.
    const std::vector<Row> rows = {
        {"hold, right Option alone", RecordMode::hold, {flagsChanged(kRightOption, rOpt)}, false, {"began dictate"}},
        {"toggle, right Option tap", RecordMode::toggle,
         {flagsChanged(kRightOption, rOpt), flagsChanged(kRightOption, 0)}, false, {"began dictate", "dictate toggled"}},
        {"hold, a combination fires at once", RecordMode::hold, {down(kE, ctrlOpt)}, false, {"rewrite pressed"}},
        {"toggle, a combination fires at once", RecordMode::toggle, {down(kE, ctrlOpt)}, false, {"rewrite toggled"}},
        {"not alone", RecordMode::hold, {flagsChanged(kRightOption, lShift | rOpt)}, false, {}},
        {"unbound", RecordMode::hold, {flagsChanged(kLeftOption, lOpt)}, false, {}},
        {"capturing", RecordMode::hold, {flagsChanged(kRightOption, rOpt)}, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.mode);
        auto& [executor, installed, uptime, engine, log] = rig;
        // Set here and not in Rig, so the scenario tables do not have to list an announcement for
        // every pending press.
        engine->began = [&](VoiceAction a) { log.push_back("began " + std::string(a.rawValue())); };
        {
            auto locked = engine->locked();
            (void)locked.setBindings(ShortcutStore::defaultBindings());
            locked.setRecording(row.recording);
        }
        for (const Input& input : row.inputs) {
            // Puts the tap's release 100 ms after its press, well inside the 450 ms limit. Only
            // the uptime moves; the executor's clock stays at its start, so no hold confirmation
            // comes due and the hold row ends with the announcement alone.
            uptime += 100 * ms;
            (void)engine->handle(input.kind, input.keyCode, input.flags, input.autorepeat);
        }
        executor.run_pending();
        EXPECT_EQ(log, row.log);
    }
}

// A modifier held alone is claimed (the program under it must not take its release for the key
// pressed alone) only once it stands for a shortcut: in hold mode at the confirmation, before
// `pressed`; in toggle mode inside `handle` itself, since the release is the toggle.
TEST(ShortcutEngine, ClaimsAModifierOnlyOnceItStandsForAShortcut) {
    // The recording flag stands last with a default, so only the capturing row has to give it.
    struct Row {
        const char* name;
        RecordMode mode;
        std::vector<std::pair<std::uint64_t, Input>> inputs;  // at ms
        Strings log;
        bool recording = false;
    };
    // The toggle row held for 900 ms is claimed but not reported: at the key-down the engine can't
    // know yet that the tap will outlast 450 ms. In hold mode the decision waits, so a release at
    // 299 ms leaves the modifier unclaimed.
    const std::vector<Row> rows = {
        {"hold: at the confirmation", RecordMode::hold,
         {{0, flagsChanged(kRightOption, rOpt)}, {900, flagsChanged(kRightOption, 0)}},
         {"claim 61 at 300 ms", "dictate pressed", "dictate released"}},
        {"hold: right Command too", RecordMode::hold,
         {{0, flagsChanged(kRightCommand, rCmd)}, {900, flagsChanged(kRightCommand, 0)}},
         {"claim 54 at 300 ms", "compose pressed", "compose released"}},
        {"hold: released before the confirmation", RecordMode::hold,
         {{0, flagsChanged(kRightOption, rOpt)}, {299, flagsChanged(kRightOption, 0)}}, {}},
        {"hold: a letter before the confirmation", RecordMode::hold,
         {{0, flagsChanged(kRightOption, rOpt)}, {100, down(kC, rOpt)}, {110, up(kC, rOpt)},
          {900, flagsChanged(kRightOption, 0)}},
         {}},
        {"hold: a combination", RecordMode::hold, {{0, down(kE, ctrlOpt)}, {100, up(kE, ctrlOpt)}},
         {"rewrite pressed", "rewrite released"}},
        {"toggle: at the key-down", RecordMode::toggle,
         {{0, flagsChanged(kRightOption, rOpt)}, {100, flagsChanged(kRightOption, 0)}},
         {"claim 61 in handle", "dictate toggled"}},
        {"toggle: held too long to toggle, still claimed", RecordMode::toggle,
         {{0, flagsChanged(kRightOption, rOpt)}, {900, flagsChanged(kRightOption, 0)}}, {"claim 61 in handle"}},
        {"toggle: not alone", RecordMode::toggle,
         {{0, flagsChanged(kLeftShift, lShift)}, {10, flagsChanged(kRightOption, lShift | rOpt)},
          {100, flagsChanged(kRightOption, lShift)}},
         {}},
        {"toggle: unbound", RecordMode::toggle,
         {{0, flagsChanged(kLeftOption, lOpt)}, {100, flagsChanged(kLeftOption, 0)}}, {}},
        {"toggle: a combination", RecordMode::toggle, {{0, down(kE, ctrlOpt)}, {100, up(kE, ctrlOpt)}},
         {"rewrite toggled"}},
        {"capturing", RecordMode::toggle,
         {{0, flagsChanged(kRightOption, rOpt)}, {100, flagsChanged(kRightOption, 0)}}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.mode);
        auto& [executor, installed, uptime, engine, log] = rig;
        // True only while handle is on the stack. It lets the callback below tell a claim made
        // synchronously from one made later by a task on the executor.
        bool inHandle = false;
        // A claim outside handle is logged with the executor's virtual time, so "claim 61 at 300
        // ms" pins the moment of the confirmation and not just the order.
        engine->modifierClaimed = [&](std::uint16_t keyCode) {
            log.push_back("claim " + std::to_string(keyCode) +
                          (inHandle ? std::string(" in handle") : " at " + std::to_string(executor.monotonic_ms()) + " ms"));
        };
        {
            auto locked = engine->locked();
            (void)locked.setBindings(ShortcutStore::defaultBindings());
            locked.setRecording(row.recording);
        }
        for (const auto& [atMs, input] : row.inputs) {
            // Moves to the input's time before passing it on. Going from 0 to 900 ms runs the
            // confirmation due at 300 ms on the way, so the claim and the press are logged before
            // the release is handled. Times within a row must not go backwards.
            executor.advance(static_cast<std::int64_t>(atMs) - executor.monotonic_ms());
            uptime = kStartUptime + atMs * ms;
            inHandle = true;
            (void)engine->handle(input.kind, input.keyCode, input.flags, input.autorepeat);
            inHandle = false;
            executor.run_pending();
        }
        // Runs well past the 300 ms, so that a confirmation left over from an abandoned press
        // would still show up in the log.
        executor.advance(1000);
        EXPECT_EQ(log, row.log);
    }
}

// While listening, Escape without modifiers is swallowed and cancels the action of the hold press
// or tap candidate in progress, which ends with it; with neither, dictate is reported. Its repeats
// are swallowed silently and its key-up passes. With Command held it is left to the program, while
// fn and Caps Lock do not count as modifiers here. When not listening, Escape passes untouched.
TEST(ShortcutEngine, EscapeWhileListening) {
    // In the two right Command rows Escape arrives with flags 0x10, the device bit without the
    // Command family bit 0x100000, so it counts as plain although the key has not been released.
    // In the last row the held combination does not choose the action: dictate is cancelled, not
    // rewrite, and the key-up of E is still swallowed.
    const Scenario scenarios[] = {
        {"plain Escape cancels dictate; its repeat is swallowed silently; Command+Escape passes", RecordMode::toggle,
         {at(0, down(kEscape), true, {"dictate cancelled"}), at(10 * ms, repeat(kEscape), true),
          at(20 * ms, up(kEscape), false), at(30 * ms, down(kEscape, lCmd), false),
          at(40 * ms, down(kEscape, fn | capsOn), true, {"dictate cancelled"})},
         true},
        {"not listening: Escape passes", RecordMode::toggle, {at(0, down(kEscape), false)}},
        {"the action of the hold press; the press is over", RecordMode::hold,
         {at(0, flagsChanged(kRightCommand, rCmd), false), wait(300 * ms, {"compose pressed"}),
          at(400 * ms, down(kEscape, rCmd & ~0x100000ull), true, {"compose cancelled"}),
          at(500 * ms, flagsChanged(kRightCommand, 0), false)},
         true},
        {"the action of the tap candidate; the tap is over", RecordMode::toggle,
         {at(0, flagsChanged(kRightCommand, rCmd), false),
          at(50 * ms, down(kEscape, 0x10), true, {"compose cancelled"}),
          at(100 * ms, flagsChanged(kRightCommand, 0), false)},
         true},
        {"a held combination stays held", RecordMode::toggle,
         {at(0, down(kE, ctrlOpt), true, {"rewrite toggled"}), at(10 * ms, down(kEscape), true, {"dictate cancelled"}),
          at(20 * ms, up(kE), true)},
         true},
    };
    for (const auto& s : scenarios) run(s);
}

// While recording, the engine captures the next shortcut instead of firing one. A key with a
// modifier, or a function key alone, is captured at its key-down and swallowed; a modifier tapped
// alone is captured at its release, however long it was held; plain Escape gives up. A plain
// letter only reports needsModifier and passes, and capturing goes on. After a capture, normal
// shortcuts work again with the very next key.
TEST(ShortcutEngine, Capture) {
    // Captured modifiers keep only the family bits: Command+Shift arrives as 0x12000A and is
    // stored as 0x120000, and fn is dropped. A modifier captured alone is stored with modifiers 0,
    // its key code being enough. Another key pressed in between spoils it: right Command then
    // Shift captures nothing on release, and neither does fn with A. The last row holds right
    // Option for 500 ms while listening too, and still no dictate press appears.
    const Scenario scenarios[] = {
        {"Command+K is captured and capture ends", RecordMode::hold,
         {at(0, down(kK, lCmd), true, {"captured 40 0x100000"}), at(10 * ms, down(kE, ctrlOpt), true, {"rewrite pressed"})},
         false, true},
        {"F5 alone", RecordMode::hold, {at(0, down(kF5), true, {"captured 96 0x0"})}, false, true},
        {"Escape alone cancels", RecordMode::hold, {at(0, down(kEscape), true, {"capture cancelled"})}, false, true},
        {"a modified Escape is captured", RecordMode::hold,
         {at(0, down(kEscape, lCtrl), true, {"captured 53 0x40000"})}, false, true},
        {"A alone needs a modifier, passes and capture goes on", RecordMode::hold,
         {at(0, down(kA), false, {"needsModifier"}), at(10 * ms, up(kA), false),
          at(20 * ms, down(kK, lCmd | lShift), true, {"captured 40 0x120000"})},
         false, true},
        {"right Command tapped alone is captured at its release", RecordMode::hold,
         {at(0, flagsChanged(kRightCommand, rCmd), false), wait(400 * ms),
          at(500 * ms, flagsChanged(kRightCommand, 0), false, {"captured 54 0x0"})},
         false, true},
        {"right Command then Shift, both released: nothing", RecordMode::hold,
         {at(0, flagsChanged(kRightCommand, rCmd), false), at(10 * ms, flagsChanged(kLeftShift, rCmd | lShift), false),
          at(20 * ms, flagsChanged(kLeftShift, rCmd), false), at(30 * ms, flagsChanged(kRightCommand, 0), false),
          at(40 * ms, down(kEscape), true, {"capture cancelled"})},
         false, true},
        {"Caps Lock, key-ups, clicks and repeats are ignored", RecordMode::toggle,
         {at(0, flagsChanged(kCapsLock, capsOn), false), at(10 * ms, up(kK, lCmd), false), at(20 * ms, mouse(), false),
          at(30 * ms, repeat(kK, lCmd), false), at(40 * ms, down(kEscape), true, {"capture cancelled"})},
         false, true},
        {"the function bit is not part of a capture", RecordMode::hold,
         {at(0, down(kK, fn | lCmd), true, {"captured 40 0x100000"})}, false, true},
        {"F5 with function held", RecordMode::hold, {at(0, down(kF5, fn), true, {"captured 96 0x0"})}, false, true},
        {"a key down clears the modifier candidate", RecordMode::hold,
         {at(0, flagsChanged(kFn, fn), false), at(10 * ms, down(kA, fn), false, {"needsModifier"}),
          at(20 * ms, flagsChanged(kFn, 0), false)},
         false, true},
        {"no shortcut fires and Escape does not cancel while capturing", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(400 * ms), at(500 * ms, flagsChanged(kRightOption, 0),
          false, {"captured 61 0x0"})},
         true, true},
    };
    for (const auto& s : scenarios) run(s);
}

// Holds its own copy of the bindings, because the change runs later, when the scenario reaches its
// step. The accessor is a temporary that is gone when the lambda returns, so run reports the
// returned action without the lock.
Change setBindings(ShortcutBindings b) {
    return [b](ShortcutEngine& e) { return e.locked().setBindings(b); };
}
Change setMode(RecordMode m) {
    return [m](ShortcutEngine& e) { return e.locked().setMode(m); };
}
Change pressReset() {
    return [](ShortcutEngine& e) { return e.locked().pressReset(); };
}
// Delivers a confirmation by hand, to imitate a late or mistaken one. It returns no action,
// because run would report a returned one as interrupted.
Change confirm(VoiceAction action, std::int64_t generation) {
    return [=](ShortcutEngine& e) {
        e.confirmPress(action, generation);
        return std::optional<VoiceAction>();
    };
}

// A change that ends a confirmed press hands its action back, so interrupted is reported; an
// unconfirmed press or tap candidate ends silently. Either way the key's later release reports
// nothing. Setting equal bindings leaves the press alone, whereas setMode ends it even when the
// mode stays the same: the hold row set to hold again never reaches its press at 300 ms.
TEST(ShortcutEngine, ChangesFromTheMainThread) {
    // The last row sends a confirmation with the right action but generation 7, then one for
    // compose, which is not pressed. Neither may confirm or drop the pending press, so the real
    // confirmation still reports at 300 ms. One more for dictate at 310 ms, after the press was
    // confirmed, must not report it twice.
    const Scenario scenarios[] = {
        {"moving the action of a confirmed press interrupts it", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          change(400 * ms, setBindings(movedDictate), {"dictate interrupted"}),
          at(500 * ms, flagsChanged(kRightOption, 0), false)}},
        {"re-applying the same bindings keeps the press", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          change(400 * ms, setBindings(ShortcutStore::defaultBindings())),
          at(500 * ms, flagsChanged(kRightOption, 0), false, {"dictate released"})}},
        {"moving an unconfirmed press ends it silently", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), change(100 * ms, setBindings(movedDictate)), wait(300 * ms)}},
        {"setMode during a confirmed press interrupts it", RecordMode::hold,
         {at(0, down(kE, ctrlOpt), true, {"rewrite pressed"}),
          change(10 * ms, setMode(RecordMode::toggle), {"rewrite interrupted"}), at(20 * ms, up(kE), false)}},
        {"setMode during an unconfirmed press: nothing", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), change(100 * ms, setMode(RecordMode::hold)), wait(300 * ms)}},
        {"setMode clears the tap candidate and the held combination", RecordMode::toggle,
         {at(0, down(kE, ctrlOpt), true, {"rewrite toggled"}), at(10 * ms, flagsChanged(kRightOption, ctrlOpt | rOpt), false),
          change(20 * ms, setMode(RecordMode::toggle)), at(30 * ms, up(kE), false)}},
        {"press reset interrupts a confirmed press", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), wait(300 * ms, {"dictate pressed"}),
          change(400 * ms, pressReset(), {"dictate interrupted"}), at(500 * ms, flagsChanged(kRightOption, 0), false)}},
        {"press reset drops a tap candidate", RecordMode::toggle,
         {at(0, flagsChanged(kRightOption, rOpt), false), change(50 * ms, pressReset()),
          at(100 * ms, flagsChanged(kRightOption, 0), false)}},
        {"a confirmation of another generation does nothing", RecordMode::hold,
         {at(0, flagsChanged(kRightOption, rOpt), false), change(100 * ms, confirm(VoiceAction::dictate, 7)),
          change(110 * ms, confirm(VoiceAction::compose, 1)), wait(300 * ms, {"dictate pressed"}),
          change(310 * ms, confirm(VoiceAction::dictate, 1))}},
    };
    for (const auto& s : scenarios) run(s);
}

// Covers two cases: queued work that outlives its engine, and an engine whose callbacks were never
// set. In both, the queued tasks still run on the executor and have to end without a report or a
// crash.
TEST(ShortcutEngine, ReportsOfAGoneEngineOrWithoutOutputAreDropped) {
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor installed(executor);
    int delivered = 0;
    auto engine = ShortcutEngine::create(RecordMode::hold, [] { return kStartUptime; });
    (void)engine->locked().setBindings(ShortcutStore::defaultBindings());
    engine->output = [&](VoiceAction, Event) { ++delivered; };
    EXPECT_TRUE(engine->handle(Kind::keyDown, kE, ctrlOpt, false));
    EXPECT_FALSE(engine->handle(Kind::flagsChanged, kRightCommand, rCmd, false));  // confirmation pending
    // Drops the test's only reference before the executor has run, so the press report queued by
    // the key-down is still waiting. Queued work must neither reach the output nor keep the engine
    // alive to do so.
    engine.reset();
    executor.advance(1000);
    EXPECT_EQ(delivered, 0);

    auto silent = ShortcutEngine::create(RecordMode::hold, [] { return kStartUptime; });
    (void)silent->locked().setBindings(ShortcutStore::defaultBindings());
    {
        auto locked = silent->locked();
        // Starts a capture, with the accessor confined to this block so that it is gone before
        // handle is called.
        locked.setRecording(true);
    }
    // Command+K is taken as the capture although there is no recordOutput to tell; the capture has
    // to end all the same.
    EXPECT_TRUE(silent->handle(Kind::keyDown, kK, lCmd, false));
    // Swallowed this time as the rewrite shortcut, which shows that the capture ended with the
    // previous key.
    EXPECT_TRUE(silent->handle(Kind::keyDown, kE, ctrlOpt, false));
    executor.advance(1000);  // no output, no record output: nothing happens
    EXPECT_FALSE(silent->locked().recording());
}

// Reads each setting back through the same accessor that wrote it. No clock is passed to create
// here, so the engine uses its default one.
TEST(ShortcutEngine, LockedAccessorReadsWhatWasSet) {
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor installed(executor);
    auto engine = ShortcutEngine::create(RecordMode::hold);
    auto locked = engine->locked();
    // A new engine has no bindings, not the default ones, which is why the other tests set them
    // before sending input.
    EXPECT_TRUE(locked.bindings().empty());
    EXPECT_EQ(locked.mode(), RecordMode::hold);
    EXPECT_FALSE(locked.listening());
    // Bindings need not cover all actions: with compose alone the map is stored as given, without
    // defaults filled in.
    ShortcutBindings partial = {{VoiceAction::compose, {kK, 0x100000}}};
    EXPECT_EQ(locked.setBindings(partial), std::nullopt);
    EXPECT_EQ(locked.bindings(), partial);
    locked.setListening(true);
    EXPECT_TRUE(locked.listening());
}

}  // namespace
}  // namespace tavik::app
