// getifaddrs-based network path check.
#include "cloud/transport/network_path.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavik::cloud {

// Walks the interface list until one running, non-loopback interface has a usable address, and
// answers true as well when the list cannot be had.
bool SystemNetworkPath::available() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: never claim offline on a guess
    bool found = false;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, and reading its family
        // would crash.
        if (a->ifa_addr == nullptr) continue;
        const unsigned flags = a->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            found = true;
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            // A link-local IPv6 address can exist without any router, so it does not prove a path.
            if (!IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) found = true;
        }
    }
    freeifaddrs(list);
    return found;
}

}  // namespace tavik::cloud
