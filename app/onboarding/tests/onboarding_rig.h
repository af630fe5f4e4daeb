// The onboarding views' test bench: the flow bench with three microphones and a flow inside its
// view, as the window shows it.
#pragma once

#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/tests/flow_bench.h"
#include "app/testing/fake_url_opener.h"

#include <QApplication>

#include <memory>
#include <vector>

namespace tavik::app {

// Since the application never counts as active, a finished round is not learned in the view tests.
struct NoFocus final : FocusProbe {
    bool applicationActive() const override { return false; }
    std::string focusedName() const override { return {}; }
};

struct OnboardingRig : FlowBench {
    FakeUrlOpener opener;
    // Declared after the opener, so the view is destroyed before the opener it was given and
    // before the flow in the base.
    std::unique_ptr<OnboardingView> view;

    OnboardingRig() {
        // One name contains markup, which shows whether a view treats device names as plain text.
        meter->setMicrophones({{"usb-1", "USB 麦克风"}, {"hdmi-2", "显示器 <b>音频</b>"}, {"builtin", "内置麦克风"}});
    }
    OnboardingFlow::Parts parts() {
        return {&model, meter, defaults, std::make_shared<NoFocus>(), &executor, [](std::string_view) {}};
    }
    OnboardingView& open(OnboardingStep step, std::optional<std::string> trustNote = std::nullopt) {
        flow = OnboardingFlow::create(parts(), [] {}, [this] { ++finishes; });
        // The flow is already on the wanted step when the view is built, so the view starts there.
        flow->go(step);
        view = std::make_unique<OnboardingView>(flow, opener, std::move(trustNote));
        view->show();
        settle();
        return *view;
    }
    void settle() {
        // Outside a running event loop, processEvents does not deliver pending deleteLater
        // requests. They are sent first, or find could return a widget of a replaced page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    template <class W>
    W* find(const char* name = nullptr) const {
        // The search starts at the current page and returns the first match, or null when there is
        // none.
        return name ? view->page()->findChild<W*>(QString::fromLatin1(name)) : view->page()->findChild<W*>();
    }
};

}  // namespace tavik::app
