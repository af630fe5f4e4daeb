// pthread thread names.
#include "os/dispatch/thread_name.h"

#include <pthread.h>

namespace tavik::os::dispatch {
namespace {

// The longest prefix of `s` of at most `limit` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view s, size_t limit) {
    // Past this check s[end] is a valid index: it is the first byte to be dropped. If that byte
    // continues a character, the cut moves back to where the character starts. With two ASCII
    // letters followed by three-byte characters, a limit of 15 gives 14.
    if (s.size() <= limit) return s;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

std::string ThreadName::shorten(std::string_view name) {
    if (name.size() <= kMaxBytes) return std::string(name);
    std::string_view best;
    // Walks the dots from right to left, keeping the longest tail that fits. It stops at a dot in
    // position 0, where dot - 1 would wrap round and restart the search from the end.
    for (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0; dot = name.rfind('.', dot - 1)) {
        std::string_view tail = name.substr(dot + 1);
        if (tail.size() > kMaxBytes) break;
        if (!tail.empty()) best = tail;
    }
    if (!best.empty()) return std::string(best);
    size_t last_dot = name.rfind('.');
    std::string_view last = last_dot == std::string_view::npos ? name : name.substr(last_dot + 1);
    // A long name ending in a dot has an empty last component, so the whole name is cut instead.
    if (last.empty()) last = name;
    return std::string(cut_utf8(last, kMaxBytes));
}

void ThreadName::set_current(std::string_view name) {
    std::string shortened = shorten(name);
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

std::string ThreadName::current() {
    char buffer[64] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace tavik::os::dispatch
