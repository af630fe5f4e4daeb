// A background queue the test holds: work waits until the test lets it run, in posting order
// (delays ignored).
#pragma once

#include "os/dispatch/executor.h"

#include <functional>
#include <vector>

namespace tavik::app {

class HeldQueue final : public os::dispatch::Executor {
public:
    void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
    os::dispatch::Cancellable post_after(int64_t, std::function<void()> work) override {
        post(std::move(work));
        return {};
    }
    void runAll() {
        while (!work_.empty()) {
            auto w = std::move(work_.front());
            work_.erase(work_.begin());
            w();
        }
    }
    std::size_t size() const { return work_.size(); }

private:
    std::vector<std::function<void()>> work_;
};

}  // namespace tavik::app
