// The association list: the words on the candidate bar after a commit in the traditional schemas.
#include <mutex>

#include "core/engine/engine_core.h"

namespace tavik::core {

void EngineCore::clear_association() {
    std::lock_guard guard(association_lock);
    association.clear();
}

}  // namespace tavik::core
