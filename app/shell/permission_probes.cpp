#include "app/shell/permission_probes.h"

#include "os/dispatch/thread_name.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace tavik::app {

struct BackgroundPermissionProbes::State {
    std::function<os::audio::MicrophoneStatus()> readMicrophone;
    MakeAccessibility makeAccessibility;
    std::shared_ptr<os::accessibility::Accessibility> accessibility;  // on the thread only
    // Until the sound server has answered: not known, as on, like the switch (a slow server at a
    // desktop's login does not send a returning user to the microphone step).
    std::atomic<os::audio::MicrophoneStatus> microphone{os::audio::MicrophoneStatus::authorized};
    std::atomic<bool> trusted{true};  // until a measurement hears the switch: not known, as on

    std::mutex mutex;
    std::condition_variable firstMeasured;
    bool measured = false;                        // under mutex
    bool pending = false;                         // a measurement is queued and not yet started
    std::vector<std::function<void()>> waiting;   // told when the queued measurement is done
    std::condition_variable wake;                 // a job came, or the probes are gone
    std::condition_variable idle;                 // a job ended
    std::deque<std::function<void()>> jobs;
    bool running = false;                         // a job is under way
    bool abandoned = false;                       // the probes are gone

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void drain() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return jobs.empty() && !running; });
    }

    void run() {
        os::dispatch::ThreadName::set_current("TavikKey.permissions");
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return abandoned || !jobs.empty(); });
            if (abandoned) break;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            running = false;
            idle.notify_all();
        }
        auto dropped = std::exchange(jobs, {});
        lock.unlock();
        dropped.clear();
        // The client goes on the thread that made it (or would have).
        accessibility.reset();
        makeAccessibility = nullptr;
    }

    void measure() {
        std::vector<std::function<void()>> done;
        {
            // Asks from here on need a measurement that starts after them: the next one.
            std::lock_guard lock(mutex);
            pending = false;
            done.swap(waiting);
        }
        if (!accessibility && makeAccessibility) accessibility = std::exchange(makeAccessibility, {})();
        microphone = readMicrophone ? readMicrophone() : os::audio::MicrophoneStatus::restricted;
        // Silence keeps what was known before: it is not "off".
        if (!accessibility) {
            trusted = false;
        } else if (auto trust = accessibility->trust(os::accessibility::kSwitchAnswerMs)) {
            trusted = *trust;
        }
        {
            std::lock_guard lock(mutex);
            measured = true;
            if (abandoned) return;  // nobody asks any more
        }
        firstMeasured.notify_all();
        for (auto& tell : done) tell();
    }
};

BackgroundPermissionProbes::BackgroundPermissionProbes(
    std::function<os::audio::MicrophoneStatus()> microphone,
    std::shared_ptr<os::accessibility::Accessibility> accessibility)
    : BackgroundPermissionProbes(std::move(microphone), [accessibility] { return accessibility; }) {}

BackgroundPermissionProbes::BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                                                       MakeAccessibility makeAccessibility)
    : state_(std::make_shared<State>()) {
    state_->readMicrophone = std::move(microphone);
    state_->makeAccessibility = std::move(makeAccessibility);
    state_->pending = true;
    state_->post([s = state_.get()] { s->measure(); });
    thread_ = std::thread([state = state_] { state->run(); });
}

BackgroundPermissionProbes::~BackgroundPermissionProbes() {
    bool busy = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->abandoned = true;
        busy = state_->running;
    }
    state_->wake.notify_all();
    // A measurement under way may wait seconds for a bus or a sound server: the thread is let go
    // and ends after it (at a quit the process ends first). An idle one ends at once.
    if (busy) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void BackgroundPermissionProbes::awaitFirst() {
    if (waited_.exchange(true)) return;
    std::unique_lock lock(state_->mutex);
    state_->firstMeasured.wait_for(lock, std::chrono::milliseconds(kFirstWaitMs), [this] { return state_->measured; });
}

os::audio::MicrophoneStatus BackgroundPermissionProbes::microphone() {
    awaitFirst();
    return state_->microphone.load();
}

bool BackgroundPermissionProbes::accessibility() {
    awaitFirst();
    return state_->trusted.load();
}

void BackgroundPermissionProbes::renew(std::function<void()> measured) {
    {
        std::lock_guard lock(state_->mutex);
        if (measured) state_->waiting.push_back(std::move(measured));
        if (state_->pending) return;
        state_->pending = true;
    }
    state_->post([s = state_.get()] { s->measure(); });
}

bool BackgroundPermissionProbes::enableAccessibility() {
    // The user asked: switch on and measure now, so the very next poll sees the new trust.
    bool on = false;
    state_->post([s = state_.get(), &on] {
        if (!s->accessibility && s->makeAccessibility) s->accessibility = std::exchange(s->makeAccessibility, {})();
        on = s->accessibility && s->accessibility->enableAccessibility();
        {
            std::lock_guard lock(s->mutex);
            s->pending = true;
        }
        s->measure();
    });
    state_->drain();
    return on;
}

}  // namespace tavik::app
