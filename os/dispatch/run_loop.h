// A main loop without Qt: run() serves posted and delayed work on the calling thread until
// quit(). For command-line tools and integration tests; the app uses its Qt-backed executor.
#pragma once

#include "os/dispatch/executor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace tavik::os::dispatch {

class RunLoop : public MainExecutor {
public:
    // Both from any thread.
    void post(std::function<void()> work) override;
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override;

    // Runs work until quit(); work posted before the call runs too. Returns after quit() even
    // when work is still waiting (it stays for the next run()).
    void run();
    void quit();  // from any thread, also from work on the loop

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        uint64_t sequence;
        std::function<void()> work;
        Cancellable handle;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> immediate_;
    std::vector<Delayed> delayed_;  // a heap ordered by due time, then sequence
    uint64_t next_sequence_ = 0;
    bool quit_ = false;
};

}  // namespace tavik::os::dispatch
