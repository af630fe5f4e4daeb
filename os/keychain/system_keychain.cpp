// Choosing this process's secret store.
#include "os/keychain/keychain.h"

#include "os/container/container.h"

#include <cstdlib>
#include <string>

namespace tavik::os::keychain {

// A recognised TAVIK_KEYCHAIN value is taken without probing; other values behave as if it were
// unset.
SystemKeychain choose_system_keychain() {
    const char* forced = std::getenv("TAVIK_KEYCHAIN");
    const std::string choice = forced ? forced : "";
    if (choice == "memory") return {std::make_shared<MemoryKeychain>(), {}};
    if (choice == "file") return {std::make_shared<FileKeychain>(), {}};
    if (choice == "secret-service") return {std::make_shared<LibsecretKeychain>(), {}};

    if (LibsecretKeychain::service_answers()) return {std::make_shared<LibsecretKeychain>(), {}};
    // With neither a Secret Service nor a group container the store is null, so callers must test
    // it before use.
    if (!container::group_container()) return {nullptr, {}};
    return {std::make_shared<FileKeychain>(), "no Secret Service answered"};
}

}  // namespace tavik::os::keychain
