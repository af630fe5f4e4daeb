// The state behind every ImeEngine handle of one engine life, with its locks. Lock order, outer
// first: "引擎锁" (every call into an engine session) → "模糊音" → "纠错状态" → "联想". A method
// skips the locks it does not need but never takes an earlier one while holding a later one.
#pragma once

#include <string>
#include <vector>

#include "base/named_mutex.h"
#include "core/correction/fix_state.h"

namespace tavik::core {

inline constexpr const char* kEngineSingletonLock = "引擎单例";
inline constexpr const char* kEngineLock = "引擎锁";
inline constexpr const char* kFuzzyLock = "模糊音";
inline constexpr const char* kFixLock = "纠错状态";
inline constexpr const char* kAssociationLock = "联想";

struct EngineCore {
    EngineCore(std::string shared, std::string user, std::string prebuilt)
        : shared_dir(std::move(shared)), user_dir(std::move(user)), prebuilt_dir(std::move(prebuilt)) {}

    const std::string shared_dir;
    const std::string user_dir;
    const std::string prebuilt_dir;

    // Held for every call that drives or reads the main, fix or probe session.
    base::NamedMutex bridge{kEngineLock};

    base::NamedMutex fuzzy_lock{kFuzzyLock};
    std::vector<std::string> fuzzy;  // the fuzzy-pinyin groups in force

    base::NamedMutex fix_lock{kFixLock};
    FixState fix;

    base::NamedMutex association_lock{kAssociationLock};
    std::vector<std::string> association;  // the association words on the candidate bar

    // Takes "联想" and empties the association list (every key, clear and schema selection do).
    void clear_association();
};

// Registers the engine's lock order with the lock-order check (once per process).
void register_engine_lock_order();

}  // namespace tavik::core
