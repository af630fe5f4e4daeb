// A generation-guarded timer: a scheduled dismissal runs only when nothing newer happened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavik::platform {

// Made shared: a scheduled dismissal reaches the timer weakly and so never keeps it alive.
class NoticeTimer : public std::enable_shared_from_this<NoticeTimer> {
public:
    // Runs the callback after the seconds; the front end's (in the app, the main executor).
    using Schedule = std::function<void(double seconds, std::function<void()> callback)>;

    static std::shared_ptr<NoticeTimer> make(Schedule schedule);

    std::int64_t generation() const { return generation_; }
    // Cancels the running dismissal; with seconds, schedules `dismiss` after them.
    void restart(std::optional<double> after, std::function<void()> dismiss);

private:
    explicit NoticeTimer(Schedule schedule) : schedule_(std::move(schedule)) {}

    std::int64_t generation_ = 0;
    Schedule schedule_;
};

}  // namespace tavik::platform
