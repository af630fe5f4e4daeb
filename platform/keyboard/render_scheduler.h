// Coalesces the redraws of a view that changes often: any number of changes between two turns
// of the main loop give one redraw on the next turn, a change during a redraw gives exactly one
// more right after it, and nothing is drawn while the view is hidden. Lives on the main thread;
// at most one block waits on the main executor at any time.
#pragma once

#include "os/observe/signal.h"
#include "os/observe/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tavik::platform {

// Made shared: the posted block and the change subscription reach it weakly, so neither keeps
// it alive. Every method must be called on the thread that made it.
class RenderScheduler : public std::enable_shared_from_this<RenderScheduler> {
public:
    static std::shared_ptr<RenderScheduler> make(std::function<bool()> isVisible, std::function<void()> draw);

    // Every change of `signal` queues a redraw; replaces (and so ends) an earlier subscription.
    template <class... A>
    void start(os::observe::Signal<A...>& watching) {
        std::weak_ptr<RenderScheduler> weak = weak_from_this();
        watch_ = watching.connect([weak](const A&...) {
            if (auto self = weak.lock()) self->queue();
        });
    }
    // Ends the subscription and drops a pending redraw; a redraw in progress finishes.
    void stop();
    // Requests a redraw on the next turn of the main loop.
    void queue();
    // Performs a pending redraw now instead of waiting.
    void flush();
    // Redraws at once, visible or not; a pending redraw stays pending.
    void renderNow();

    // Redraw requests that arrived while drawing, since creation.
    std::int64_t changesWhileDrawing() const { return changesWhileDrawing_; }
    bool queued() const { return queued_; }
    bool rendering() const { return rendering_; }
    bool dirty() const { return dirty_; }
    bool watching() const { return watch_.active(); }

private:
    RenderScheduler(std::function<bool()> isVisible, std::function<void()> draw);

    void render();
    void scheduled();
    void requireOwnerThread(const char* what) const;

    os::observe::Subscription watch_;
    bool queued_ = false;
    bool rendering_ = false;
    bool dirty_ = false;
    std::int64_t changesWhileDrawing_ = 0;
    std::function<bool()> isVisible_;
    std::function<void()> draw_;
    std::thread::id owner_;
};

}  // namespace tavik::platform
