#include "core/engine/bridge.h"

#include <atomic>

namespace tavik::core {
namespace {

const RimeBridge kLinked{};
std::atomic<const RimeBridge*> g_bridge{&kLinked};

}  // namespace

const RimeBridge& rime() { return *g_bridge.load(std::memory_order_acquire); }

void install_bridge_for_testing(const RimeBridge* bridge) {
    g_bridge.store(bridge ? bridge : &kLinked, std::memory_order_release);
}

}  // namespace tavik::core
