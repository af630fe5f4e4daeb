// The "个性化风格" page's rules, without a toolkit: the learned style as last loaded for the
// signed-in user, the load problem, the note of a failed change, the consent and clear prompts'
// flags, and the service calls behind them. Every call carries the user and a generation bumped on
// each change of user, so an answer for someone else never lands; answers arriving after the page
// is gone are dropped. Main thread only.
#pragma once

#include "base/result.h"
#include "core/interface/client/records.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavik::app {

class AccountModelInterface;

class StylePageModel {
public:
    using Problem = bind::CloudProblem;
    template <class T>
    using Answer = base::Result<T, Problem>;

    // The service's writing-style calls; answers arrive on the main thread. The default goes
    // through the cloud layer.
    class Port {
    public:
        virtual ~Port() = default;
        virtual void load(std::function<void(Answer<std::optional<bind::WritingStyle>>)> done) = 0;
        virtual void set(bool enabled, std::function<void(Answer<bool>)> done) = 0;
        // Local only; its outcome does not matter.
        virtual void acknowledge() = 0;
        virtual void clear(std::function<void(Answer<bool>)> done) = 0;
    };
    static std::shared_ptr<Port> cloudPort();

    static constexpr const char* switchFailed = "没改成，请稍后重试";
    static constexpr const char* clearFailed = "没清除成，请稍后重试";

    enum class View { progress, problemCard, nothing, loaded };

    StylePageModel(AccountModelInterface& account, std::shared_ptr<Port> port,
                   std::function<std::string(Problem)> message = {});
    ~StylePageModel();
    StylePageModel(const StylePageModel&) = delete;
    StylePageModel& operator=(const StylePageModel&) = delete;

    // Each appearance, and "重试".
    void load();
    // The switch was turned: on only asks; off calls at once.
    void requestSwitch(bool on);
    // The consent prompt's answer ("同意并开启" or "取消").
    void answerConsent(bool agreed);
    // "清除学到的风格" asks first.
    void requestClear();
    void answerClear(bool confirmed);

    const std::optional<bind::WritingStyle>& style() const { return style_; }
    bool hidden() const { return hidden_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<std::string>& status() const { return status_; }
    bool asking() const { return asking_; }
    bool confirmClear() const { return confirmClear_; }

    View view() const;
    bool showsClear() const { return style_ && style_->learnedTotal > 0; }
    // Under the loaded card: the failed change's note, else the load problem.
    std::optional<std::string> footnote() const;
    static std::string learnedText(std::uint32_t total);
    static std::string surfaceLabel(bind::StyleSurface surface);
    static std::string line(const std::string& display);

    os::observe::Signal<>& changed() { return changed_; }

private:
    struct Ticket {
        std::weak_ptr<int> alive;
        std::uint64_t generation;
    };
    Ticket ticket() const { return {alive_, generation_}; }
    bool current(const Ticket& t) const;
    std::optional<std::string> userId() const;
    void userMaybeChanged();
    void switchTo(bool on);
    void afterChange(const Ticket& t, bool ok, const char* failure);

    AccountModelInterface& account_;
    std::shared_ptr<Port> port_;
    std::function<std::string(Problem)> message_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t generation_ = 0;
    std::optional<std::string> user_;
    std::optional<bind::WritingStyle> style_;
    bool hidden_ = false;
    std::optional<std::string> problem_;
    std::optional<std::string> status_;
    bool asking_ = false;
    bool confirmClear_ = false;
    os::observe::Signal<> changed_;
    os::observe::Subscription accountChanged_;
};

}  // namespace tavik::app
