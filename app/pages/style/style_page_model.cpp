/*
 * Keeps the signed-in user's style and the notes about failed calls, and tells listeners after
 * each change. A request takes a ticket and goes to the port; its answer is checked against the
 * ticket before it touches any state. Switching and clearing never edit the style locally: both
 * end in afterChange(), which loads again, so what is shown comes from the service. view() derives
 * the visible section from that state.
 */
#include "app/pages/style/style_page_model.h"

#include "app/dictation/problem_message.h"
#include "app/shell/account_model_interface.h"
#include "cloud/service/cloud.h"

#include <fmt/format.h>

namespace tavik::app {

namespace {

// Stateless adapter: the first lambda makes the service call, the second turns its outcome into
// the page's Answer.
class CloudStylePort final : public StylePageModel::Port {
public:
    template <class T>
    static StylePageModel::Answer<T> answer(cloud::CloudOutcome<T> outcome) {
        if (outcome) return std::move(*outcome);
        return base::failure(cloud::CloudProblems::of(outcome.error()));
    }

    void load(std::function<void(StylePageModel::Answer<std::optional<bind::WritingStyle>>)> done) override {
        using Loaded = std::optional<bind::WritingStyle>;
        cloud::Cloud::shared().run<Loaded>(
            [](const bind::TavikServiceProtocol& s) -> cloud::CloudOutcome<Loaded> { return s.writingStyle(); },
            [done = std::move(done)](cloud::CloudOutcome<Loaded> outcome) { done(answer(std::move(outcome))); });
    }
    void set(bool enabled, std::function<void(StylePageModel::Answer<bool>)> done) override {
        cloud::Cloud::shared().run<bool>(
            [enabled](const bind::TavikServiceProtocol& s) -> cloud::CloudOutcome<bool> {
                auto r = s.setWritingStyle(enabled);
                if (!r) return base::failure(std::move(r.error()));
                // The port reports only success or failure, so the call's own result is replaced
                // by true.
                return true;
            },
            [done = std::move(done)](cloud::CloudOutcome<bool> outcome) { done(answer(std::move(outcome))); });
    }
    void acknowledge() override {
        cloud::Cloud::shared().local<bool>([](const bind::TavikServiceProtocol& s) {
            s.acknowledgeWritingStyle();
            return true;
        });
    }
    void clear(std::function<void(StylePageModel::Answer<bool>)> done) override {
        cloud::Cloud::shared().run<bool>(
            [](const bind::TavikServiceProtocol& s) -> cloud::CloudOutcome<bool> { return s.clearWritingStyle(); },
            [done = std::move(done)](cloud::CloudOutcome<bool> outcome) { done(answer(std::move(outcome))); });
    }
};

}  // namespace

std::shared_ptr<StylePageModel::Port> StylePageModel::cloudPort() { return std::make_shared<CloudStylePort>(); }

// Remembers the current user but loads nothing. user_ is declared after account_, which userId()
// reads.
StylePageModel::StylePageModel(AccountModelInterface& account, std::shared_ptr<Port> port,
                               std::function<std::string(Problem)> message)
    : account_(account), port_(std::move(port)), message_(message ? std::move(message) : &problemMessage),
      user_(userId()) {
    accountChanged_ = account_.changed().connect([this] { userMaybeChanged(); });
}

StylePageModel::~StylePageModel() = default;

std::optional<std::string> StylePageModel::userId() const {
    const auto& info = *account_.account();
    return info ? std::optional<std::string>(info->userId) : std::nullopt;
}

// The generation also separates two sessions of one user: alice, nobody, alice again moves it from
// 0 to 2, so answers to the first alice's calls are dropped.
bool StylePageModel::current(const Ticket& t) const { return !t.alive.expired() && t.generation == generation_; }

void StylePageModel::userMaybeChanged() {
    auto now = userId();
    // The account may signal for other reasons; the same user keeps the loaded style.
    if (now == user_) return;
    user_ = std::move(now);
    ++generation_;  // answers for the previous user are dropped from here on
    style_.reset();
    problem_.reset();
    status_.reset();
    hidden_ = false;
    changed_.emit();
    // With nobody signed in this returns at once and the view stays at progress.
    load();
}

void StylePageModel::load() {
    if (!user_) return;
    port_->load([this, t = ticket()](Answer<std::optional<bind::WritingStyle>> answer) {
        if (!current(t)) return;
        // This tests whether the call succeeded. A success can still carry an empty optional,
        // which hides the page's content instead of reporting a problem.
        if (answer) {
            style_ = std::move(*answer);
            hidden_ = !style_;
            problem_.reset();
        } else {
            const Problem problem = answer.error();
            if (problem == Problem::notSignedIn || problem == Problem::sessionExpired) account_.refresh();
            // style_ and hidden_ are left alone, so a failed reload keeps the loaded card and its
            // message moves to the footnote.
            problem_ = message_(problem);
        }
        changed_.emit();
    });
}

void StylePageModel::requestSwitch(bool on) {
    if (on) {
        asking_ = true;
        changed_.emit();
        return;
    }
    switchTo(false);
}

void StylePageModel::answerConsent(bool agreed) {
    // Lowered before the signal, since listeners read asking() during it and would ask again.
    asking_ = false;
    changed_.emit();
    if (agreed) switchTo(true);
}

void StylePageModel::switchTo(bool on) {
    if (!user_) return;
    port_->set(on, [this, on, t = ticket()](Answer<bool> answer) {
        if (!current(t)) return;
        // Acknowledged only once switching on has succeeded, and before the reload is sent.
        if (answer && on) port_->acknowledge();
        afterChange(t, answer.ok(), switchFailed);
    });
}

void StylePageModel::requestClear() {
    confirmClear_ = true;
    changed_.emit();
}

void StylePageModel::answerClear(bool confirmed) {
    confirmClear_ = false;
    changed_.emit();
    if (!confirmed || !user_) return;
    port_->clear([this, t = ticket()](Answer<bool> answer) {
        if (!current(t)) return;
        afterChange(t, answer.ok(), clearFailed);
    });
}

// Reloads after a failure too. The load clears problem_ but not status_, so the failure note
// survives it until a change succeeds or the user changes.
void StylePageModel::afterChange(const Ticket&, bool ok, const char* failure) {
    if (ok) {
        status_.reset();
    } else {
        status_ = failure;
    }
    changed_.emit();
    load();
}

// The order decides: a loaded style outranks a later problem, and a hidden page stays hidden when
// its reload fails.
StylePageModel::View StylePageModel::view() const {
    if (style_) return View::loaded;
    if (hidden_) return View::nothing;
    if (problem_) return View::problemCard;
    return View::progress;
}

std::optional<std::string> StylePageModel::footnote() const { return status_ ? status_ : problem_; }

std::string StylePageModel::learnedText(std::uint32_t total) { return fmt::format("已学习 {} 次", total); }

std::string StylePageModel::surfaceLabel(bind::StyleSurface surface) {
    // Any surface other than keyboard gets the web label.
    return surface == bind::StyleSurface::keyboard ? "输入法学到的" : "网页学到的";
}

std::string StylePageModel::line(const std::string& display) { return "· " + display; }

}  // namespace tavik::app
