// Chimes on paper: remembers what was played and answers the lead the test chose.
#pragma once

#include "app/dictation/chime_player_interface.h"

#include <mutex>
#include <vector>

namespace tavik::app {

class FakeChimePlayer final : public ChimePlayerInterface {
public:
    double play(platform::VoiceChime chime) override {
        std::lock_guard lock(mutex_);
        played_.push_back(chime);
        return lead_;
    }
    // 0.27 by default; 0 acts as chimes switched off.
    void setLead(double lead) {
        std::lock_guard lock(mutex_);
        lead_ = lead;
    }
    std::vector<platform::VoiceChime> played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    double lead_ = ChimePlayerInterface::lead;
    std::vector<platform::VoiceChime> played_;
};

}  // namespace tavik::app
