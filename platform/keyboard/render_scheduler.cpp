/*
 * Turns redraw requests into draws through three flags. queue() sets queued_ and posts a block;
 * that block and flush() both go through scheduled(), which clears queued_, so whichever comes
 * first draws and the other finds nothing to do. A request during a draw sets dirty_ instead,
 * which render() turns into one queue() at the end.
 */
#include "platform/keyboard/render_scheduler.h"

#include "os/dispatch/executor.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tavik::platform {

namespace {

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "RenderScheduler: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::shared_ptr<RenderScheduler> RenderScheduler::make(std::function<bool()> isVisible, std::function<void()> draw) {
    return std::shared_ptr<RenderScheduler>(new RenderScheduler(std::move(isVisible), std::move(draw)));
}

RenderScheduler::RenderScheduler(std::function<bool()> isVisible, std::function<void()> draw)
    : isVisible_(std::move(isVisible)), draw_(std::move(draw)), owner_(std::this_thread::get_id()) {}

void RenderScheduler::requireOwnerThread(const char* what) const {
    if (std::this_thread::get_id() != owner_) fatal(what);
}

void RenderScheduler::stop() {
    watch_.reset();
    // A block already posted still runs, but scheduled() returns on the cleared flag.
    queued_ = false;
    dirty_ = false;
}

void RenderScheduler::render() {
    if (rendering_) {
        dirty_ = true;
        return;
    }
    rendering_ = true;
    draw_();
    rendering_ = false;
    // rendering_ must be false by now, or queue() would only mark dirty_ again and post nothing.
    if (dirty_) {
        dirty_ = false;
        queue();
    }
}

void RenderScheduler::queue() {
    if (rendering_) {
        dirty_ = true;
        if (changesWhileDrawing_ == std::numeric_limits<std::int64_t>::max()) fatal("change counter overflow");
        ++changesWhileDrawing_;
        return;
    }
    if (queued_) return;
    queued_ = true;
    std::weak_ptr<RenderScheduler> weak = weak_from_this();
    os::dispatch::main_executor().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->requireOwnerThread("scheduled redraw ran off the main thread");
        self->scheduled();
    });
}

void RenderScheduler::scheduled() {
    if (!queued_) return;
    queued_ = false;
    // The request is already cleared, so a hidden view loses it and needs a new queue() once
    // shown.
    if (!isVisible_()) return;
    render();
}

void RenderScheduler::flush() { scheduled(); }

void RenderScheduler::renderNow() { render(); }

}  // namespace tavik::platform
