// OS thread names. Linux allows 15 bytes; queue names like "app.tavik.voice.segment-writer" are
// kept whole for logs and shortened for the OS.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik::os::dispatch {

struct ThreadName {
    static constexpr size_t kMaxBytes = 15;

    // At most 15 bytes, never splitting a UTF-8 character. A longer dotted name keeps its last
    // components that fit ("app.tavik.voice.segment-writer" -> "segment-writer"), so queues that
    // share a prefix stay distinguishable; otherwise the name is cut.
    static std::string shorten(std::string_view name);

    // Names the calling thread (shortened).
    static void set_current(std::string_view name);

    // The calling thread's OS name.
    static std::string current();
};

}  // namespace tavik::os::dispatch
