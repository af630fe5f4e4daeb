/*
 * Tags every dismissal with the generation current when it was scheduled; restart() moves the
 * number on, so an older callback still fires but does nothing.
 */
#include "platform/keyboard/notice_timer.h"

namespace tavik::platform {

std::shared_ptr<NoticeTimer> NoticeTimer::make(Schedule schedule) {
    return std::shared_ptr<NoticeTimer>(new NoticeTimer(std::move(schedule)));
}

void NoticeTimer::restart(std::optional<double> after, std::function<void()> dismiss) {
    const std::int64_t g = ++generation_;
    // Raising the generation has already disarmed the earlier dismissal.
    if (!after) return;
    std::weak_ptr<NoticeTimer> weak = weak_from_this();
    schedule_(*after, [weak, g, dismiss = std::move(dismiss)] {
        auto self = weak.lock();
        if (!self || self->generation_ != g) return;
        dismiss();
    });
}

}  // namespace tavik::platform
