// The home page's model: the store's snapshots give the entries and figures; the cloud refresh of
// an appearance and the count-up frames are guarded by weak tokens.
#include "app/pages/home/home_page_model.h"

#include "app/dictation/voice_controller_interface.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "os/locale/number_format.h"

#include <algorithm>
#include <cmath>

namespace tavik::app {

namespace home {

// A bar at rest is its base times 26: 10.92, 18.2, 26 and 14.56. Moving, it swings between 0.6 and
// 1 of that, each bar 0.9 further in phase than the one before. At t = 0 the first bar has sin 0 =
// 0, so it is 10.92 × 0.6 = 6.55 high, which is still above the floor of 6.
std::array<double, 4> heroBarHeights(bool animated, double t) {
    constexpr std::array<double, 4> base = {0.42, 0.7, 1.0, 0.56};
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double s = animated ? std::abs(std::sin(3 * t + 0.9 * double(i))) * 0.4 + 0.6 : 1.0;
        out[i] = std::max(6.0, base[i] * 26 * s);
    }
    return out;
}

platform::TavikIcon actionIcon(VoiceAction action) {
    switch (VoiceAction::Case(action)) {
        case VoiceAction::dictate: return platform::TavikIcon::mic;
        case VoiceAction::compose: return platform::TavikIcon::pen;
        case VoiceAction::rewrite: return platform::TavikIcon::refresh;
        case VoiceAction::translate: return platform::TavikIcon::translate;
    }
    // Reached only by a value outside the four cases; the switch has no default, so a compiler can
    // warn when a new case is added.
    return platform::TavikIcon::mic;
}

Figures figuresOf(const platform::UsageStats::Summary& summary) {
    return {summary.weekVoiceChars, summary.weekMinutesSaved(), summary.streak};
}

}  // namespace home

namespace {

// An unbound action gives nullopt rather than an empty list, and the page and its rows pass that
// on as "no key set".
std::optional<std::vector<std::string>> keysOf(const ShortcutBindings& bindings, VoiceAction action) {
    const auto found = bindings.find(action);
    if (found == bindings.end()) return std::nullopt;
    return found->second.keyLabels();
}

// The difference is scaled and rounded, so falling figures work too: from 10 to 4 at 0.5 gives 7.
std::int64_t between(std::int64_t from, std::int64_t to, double p) {
    return from + std::llround(double(to - from) * p);
}

}  // namespace

// The order matters. Dismissed tips, user and listening state are read before the subscriptions,
// because observing the store calls land() at once and that already works out the banner. Having
// the present user and phase also lets the handlers ignore news that changes nothing.
HomePageModel::HomePageModel(Services services) : s_(std::move(services)) {
    if (s_.defaults) dismissed_ = home::loadDismissed(*s_.defaults);
    if (s_.app.account().account().get()) userId_ = s_.app.account().account().get()->userId;
    listening_ = s_.app.voice().phase().get().is(VoiceControllerInterface::Phase::Case::listening);
    updateBanner();
    // Called at once with the current snapshot: a page made after the first read starts filled.
    subscriptions_.push_back(s_.store.snapshot().observe([this](const auto& snapshot) { land(snapshot); }));
    subscriptions_.push_back(s_.app.changed().connect([this] {
        updateBanner();
        changed.emit();
    }));
    subscriptions_.push_back(s_.app.shortcuts().subscribe([this](const ShortcutBindings&) {
        updateBanner();
        changed.emit();
    }));
    subscriptions_.push_back(s_.app.voice().phase().subscribe([this](const VoiceControllerInterface::Phase& phase) {
        const bool listening = phase.is(VoiceControllerInterface::Phase::Case::listening);
        // The phase has more states than the page cares about, so only a change into or out of
        // listening is passed on.
        if (listening != listening_) {
            listening_ = listening;
            listeningChanged.emit();
        }
        // The store reads again on its own after a round; the usage goes up and comes back.
        if (phase.is(VoiceControllerInterface::Phase::Case::done) && appearance_) refreshUsage();
    }));
    subscriptions_.push_back(s_.app.account().account().subscribe([this](const std::optional<bind::AccountInfo>& info) {
        std::optional<std::string> user = info ? std::optional<std::string>(info->userId) : std::nullopt;
        // Account details can change while the user stays the same; only another user, or signing
        // in or out, calls for a refresh.
        if (user == userId_) return;
        userId_ = std::move(user);
        if (appearance_) refreshUsage();  // the store reads the new partition on its own
    }));
}

HomePageModel::~HomePageModel() = default;

os::locale::Calendar HomePageModel::calendar() const {
    return s_.calendar ? s_.calendar() : os::locale::Calendar::current();
}

// Each appearance gets a new token whose number means nothing, only its lifetime counts. Replacing
// the old one makes refreshes started in an earlier appearance expire.
void HomePageModel::appear() {
    appearance_ = std::make_shared<int>(0);
    // The dismissed tips are the app's storage, not this page's: a page shown again (its window
    // closed and opened) shows what was dismissed since it was built (by another process).
    if (s_.defaults) {
        auto dismissed = home::loadDismissed(*s_.defaults);
        // What this page dismissed stays hidden for it, even when the write failed.
        dismissed.insert(dismissedHere_.begin(), dismissedHere_.end());
        if (dismissed != dismissed_) {
            dismissed_ = std::move(dismissed);
            updateBanner();
            changed.emit();
        }
    }
    load();
}

// Dropping the token keeps a late refresh from reloading the store for a hidden page. A running
// count-up jumps to its end, so the page does not come back with figures stopped halfway.
void HomePageModel::disappear() {
    appearance_.reset();
    frame_.cancel();
    if (counting_) {
        counting_ = false;
        shown_ = target_;
        figuresChanged.emit();
    }
}

// The local read comes first and does not wait for the cloud; a refresh that stored something
// reads the store a second time.
void HomePageModel::load() {
    s_.store.reload();
    refreshUsage();
}

void HomePageModel::refreshUsage() {
    if (s_.flushSoon) s_.flushSoon();
    if (!s_.refresh) return;
    // Two guards for an answer that may come late: `alive` tells whether the model still exists
    // and is tested before `this` is used, `token` whether the same appearance still lasts. Called
    // while the page is hidden, the token is expired from the start and the answer is dropped.
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<int> token = appearance_;
    s_.refresh(s_.clock.wall_ms(), calendar(), [this, alive, token](bool stored) {
        if (!stored || alive.expired() || token.expired()) return;
        s_.store.reload();
    });
}

void HomePageModel::land(const std::shared_ptr<const HistoryUsageStoreInterface::Snapshot>& snapshot) {
    if (!snapshot) {
        // Signed out or not read yet: nothing to list; the figures stay until a read lands.
        if (!entries_.empty() || showsAll_) {
            entries_.clear();
            showsAll_ = false;
            entriesChanged.emit();
        }
        // Makes the next snapshot count as the first again, so after a new sign-in the figures are
        // set directly and do not count up from the former user's.
        loaded_ = false;
        return;
    }
    const bool first = !loaded_;
    loaded_ = true;
    const home::Recent recent = home::recent(snapshot->history.size());
    // The number listed must not exceed the size of the history, or the end iterator would lie
    // past its end.
    entries_.assign(snapshot->history.begin(), snapshot->history.begin() + std::ptrdiff_t(recent.listed));
    showsAll_ = recent.showsAll;
    summary_ = snapshot->summary;
    // The entries, the summary and the banner are all in place before the first signal below,
    // because listeners read the model while the signal is being sent.
    updateBanner();
    // The first figures show as they are; later ones count up from what is shown.
    setFigures(home::figuresOf(summary_), !first);
    entriesChanged.emit();
    changed.emit();
}

// A target already reached or being counted to is ignored, so a store that is read again mid-count
// does not restart it. A new target mid-count starts from what is shown: at 60 on the way to 100,
// a target of 120 counts from 60.
void HomePageModel::setFigures(const home::Figures& target, bool animate) {
    if (target == target_ && (counting_ || shown_ == target_)) return;
    target_ = target;
    const bool reduce = s_.reduceMotion && s_.reduceMotion();
    if (!animate || reduce || shown_ == target_) {
        frame_.cancel();
        counting_ = false;
        shown_ = target_;
        figuresChanged.emit();
        return;
    }
    from_ = shown_;
    countStart_ = s_.clock.monotonic_ms();
    counting_ = true;
    frame_ = os::dispatch::ScopedCancellable();
    tick();
}

// Progress comes from the clock, not from the number of frames, so late frames skip ahead and the
// count still ends on time. Halfway, p = 0.5 gives 1 - 0.125 = 0.875, and a count from 0 to 200
// shows 175.
void HomePageModel::tick() {
    const double p = std::clamp(double(s_.clock.monotonic_ms() - countStart_) / double(countUpMs), 0.0, 1.0);
    const double eased = 1 - std::pow(1 - p, 3);  // ease out
    shown_ = {between(from_.chars, target_.chars, eased), between(from_.minutes, target_.minutes, eased),
              between(from_.streak, target_.streak, eased)};
    if (p >= 1) {
        // Set exactly, since the way through double may lose units in very large numbers.
        shown_ = target_;
        counting_ = false;
        figuresChanged.emit();
        return;
    }
    figuresChanged.emit();
    std::weak_ptr<int> alive = alive_;
    frame_ = s_.main.post_after(frameMs, [this, alive] {
        // The frame can outlive the model or a count that was stopped, so both are tested before
        // the next step.
        if (!alive.expired() && counting_) tick();
    });
}

std::string HomePageModel::figureText(std::int64_t value) const {
    return s_.localeId ? os::locale::format_grouped(value, *s_.localeId) : os::locale::format_grouped(value);
}

std::string HomePageModel::greeting() const {
    const std::int64_t now = s_.clock.wall_ms();
    const std::int64_t offset = calendar().utc_offset_ms(now).value_or(0);
    constexpr std::int64_t hourMs = 3'600'000;
    // The offset shifts the time to local before the hour is taken: 22:00 UTC with +8 hours is
    // hour 30, and 30 % 24 is 6. In C++ the remainder of a negative number is negative, so -1 is
    // moved to 23. Without a known offset the hour is that of UTC.
    std::int64_t hour = ((now + offset) / hourMs) % 24;
    if (hour < 0) hour += 24;
    return home::greeting(int(hour));
}

std::string HomePageModel::hint() const { return VoiceAction(VoiceAction::dictate).usageHint(s_.defaults); }

std::optional<std::vector<std::string>> HomePageModel::dictateKeys() const {
    return keysOf(s_.app.shortcuts().get(), VoiceAction::dictate);
}

// Works the banner out from all its inputs but sends no signal; a caller whose listeners should
// see the result sends `changed` afterwards.
void HomePageModel::updateBanner() {
    banner_ = home::banner(s_.app.isReady(), s_.app.statusLine(), summary_, s_.app.shortcuts().get(), dismissed_);
}

// Texts and keys are put together at each call, so a shortcut bound anew gives an unequal Hero and
// the page rebuilds its banner. The last field is set for tips alone, which is how the page tells
// them from the nudge.
std::optional<HomePageModel::Hero> HomePageModel::hero() const {
    if (const auto* nudge = std::get_if<home::Nudge>(&banner_)) return Hero{nudgeTitle, nudge->detail, std::nullopt, std::nullopt};
    if (const auto* tip = std::get_if<home::Tip>(&banner_)) {
        return Hero{"本周还没用过「" + tip->action.title() + "」", tip->action.usageHint(s_.defaults),
                    keysOf(s_.app.shortcuts().get(), tip->action), tip->action};
    }
    return std::nullopt;
}

bool HomePageModel::listening() const { return listening_; }

void HomePageModel::continueSetup() { s_.app.openSetup(); }

void HomePageModel::dismissTip(VoiceAction action) {
    const std::string name(action.rawValue());
    if (s_.defaults) home::dismissTip(*s_.defaults, action);
    // Kept apart from dismissed_ because appear() replaces that set with the stored one and then
    // adds these names back.
    dismissedHere_.insert(name);
    dismissed_.insert(name);  // hidden for this page even when the write failed
    updateBanner();
    changed.emit();
}

// The rows follow the order of allCases; an unbound action keeps its row and has no keys.
std::vector<HomePageModel::ShortcutRow> HomePageModel::shortcutRows() const {
    std::vector<ShortcutRow> rows;
    for (VoiceAction::Case c : VoiceAction::allCases) {
        const VoiceAction a(c);
        rows.push_back({a, home::actionIcon(a), a.title(), a.usageHint(s_.defaults), keysOf(s_.app.shortcuts().get(), a)});
    }
    return rows;
}

}  // namespace tavik::app
