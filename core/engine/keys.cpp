// Key processing and candidate selection on the main session, with the correction step after.
#include <mutex>

#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {

void ImeEngine::with_fix_state(const std::function<void(FixState&)>& fn) {
    std::lock_guard engine(core_->bridge);
    std::lock_guard fix(core_->fix_lock);
    fn(core_->fix);
}

}  // namespace tavik::core
