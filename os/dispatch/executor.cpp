// The process-wide main executor slot.
#include "os/dispatch/executor.h"

#include <cstdio>
#include <cstdlib>

namespace tavik::os::dispatch {
namespace {
std::atomic<MainExecutor*> installed{nullptr};
}

void install_main_executor(MainExecutor* executor) { installed.store(executor); }

bool has_main_executor() { return installed.load() != nullptr; }

MainExecutor& main_executor() {
    MainExecutor* e = installed.load();
    if (!e) {
        std::fprintf(stderr, "fatal: no main executor installed\n");
        std::abort();
    }
    return *e;
}

ScopedMainExecutor::ScopedMainExecutor(MainExecutor& executor) : previous_(installed.exchange(&executor)) {}

ScopedMainExecutor::~ScopedMainExecutor() { installed.store(previous_); }

}  // namespace tavik::os::dispatch
