// An update engine that records what the updater asked of it and lets a test set its values.
#pragma once

#include "app/pages/settings/update_engine.h"

#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

class FakeUpdateEngine final : public UpdateEngine {
public:
    // What start() answers: none starts it.
    std::optional<std::string> startError;
    int starts = 0;
    int checks = 0;
    // The values handed over by the setters, in order ("checks=1", "downloads=0").
    std::vector<std::string> writes;

    std::optional<std::string> start() override {
        ++starts;
        return startError;
    }
    os::observe::Published<bool>& canCheck() override { return canCheck_; }
    os::observe::Published<bool>& automaticallyChecks() override { return checks_; }
    os::observe::Published<bool>& automaticallyDownloads() override { return downloads_; }
    void setAutomaticallyChecks(bool on) override {
        writes.push_back(std::string("checks=") + (on ? "1" : "0"));
        checks_.set(on);
    }
    void setAutomaticallyDownloads(bool on) override {
        writes.push_back(std::string("downloads=") + (on ? "1" : "0"));
        downloads_.set(on);
    }
    void checkForUpdates() override { ++checks; }

private:
    os::observe::Published<bool> canCheck_{true};
    os::observe::Published<bool> checks_{true};
    os::observe::Published<bool> downloads_{false};
};

}  // namespace tavik::app
