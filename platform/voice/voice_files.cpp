/*
 * Gives the voice hand-off code one source of time and one way to reach, write and read files in
 * the group container. Every failure along the way ends in an empty optional or a skipped write,
 * so callers test for a value and get no cause.
 */
#include "platform/voice/voice_files.h"

#include "os/files/files.h"
#include "platform/relay/group_mailbox.h"

#include <atomic>

namespace tavik::platform {

namespace {
// Not owned: an installed clock must outlive its use here. Null selects the system clock.
std::atomic<os::dispatch::Clock*> installed{nullptr};
}

os::dispatch::Clock& VoiceFiles::clock() {
    auto* c = installed.load();
    return c ? *c : os::dispatch::system_clock();
}

void VoiceFiles::setClockForTesting(os::dispatch::Clock* clock) { installed.store(clock); }

double VoiceFiles::now() { return static_cast<double>(clock().wall_ms()) / 1000.0; }

std::optional<std::filesystem::path> VoiceFiles::containerFile(std::string_view name) {
    auto container = GroupMailbox::container();
    if (!container) return std::nullopt;
    return *container / name;
}

void VoiceFiles::write(const std::filesystem::path& file, const base::OrderedJson& json) {
    auto text = base::to_json_ordered(json);
    // JSON that cannot be serialised leaves the existing file untouched.
    if (!text) return;
    (void)os::files::write_atomically(file, text.value());
}

std::optional<base::Json> VoiceFiles::read(const std::filesystem::path& file) {
    auto bytes = os::files::read_file(file);
    if (!bytes) return std::nullopt;
    auto json = base::parse_json_strict(bytes.value());
    if (!json) return std::nullopt;
    return std::move(json).value();
}

}  // namespace tavik::platform
