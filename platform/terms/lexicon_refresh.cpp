#include "platform/terms/lexicon_refresh.h"

#include "base/time.h"

namespace tavik::platform {

std::optional<std::int64_t> LexiconRefresh::ask(std::int64_t nowMs) {
    // A clock set back gives a negative age, which holds requests back until the limit has
    // passed from the stored time.
    if (pending_) {
        if (base::sat_sub(nowMs, pending_->sinceMs) < timeoutMs) return std::nullopt;
    } else if (hasLexicon_ && askedAtMs_ && base::sat_sub(nowMs, *askedAtMs_) < refreshIntervalMs) {
        return std::nullopt;
    }
    requests_ = base::sat_add(requests_, 1);
    pending_ = Pending{requests_, nowMs};
    askedAtMs_ = nowMs;
    return requests_;
}

bool LexiconRefresh::answered(std::int64_t id) {
    if (pending_ && pending_->id == id) pending_.reset();
    if (applied_ < id) {
        applied_ = id;
        hasLexicon_ = true;
        return true;
    }
    return false;
}

}  // namespace tavik::platform
