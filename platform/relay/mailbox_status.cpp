// The mailbox's clock, root files as JSON, the broadcast status and the shortcut mark.
#include "platform/relay/group_mailbox.h"

#include "os/files/files.h"
#include "os/notices/notices.h"

#include <atomic>

namespace tavik::platform {

namespace {

// Supplies the time used for expiry and liveness, and keeps small JSON documents directly in the
// container root. The broadcast status and the shortcut mark are two such documents: a writer
// replaces the whole file, and each query reads it again, so nothing is cached in between. `now()`
// uses the clock held here when one is set and the system clock otherwise, which puts the
// heartbeat check and the shortcut mark on one time source.
std::atomic<os::dispatch::Clock*> clockOverride{nullptr};

}  // namespace

// Keeps only the pointer, so the clock must outlive its use here; null goes back to the system
// clock.
void GroupMailbox::setClockForTesting(os::dispatch::Clock* clock) { clockOverride.store(clock); }

double GroupMailbox::now() {
    auto* clock = clockOverride.load();
    // Wall time in milliseconds becomes seconds with a fraction, 1500 giving 1.5. Other processes
    // compare against these values, so a steady clock with an arbitrary start would not do.
    return static_cast<double>((clock ? *clock : os::dispatch::system_clock()).wall_ms()) / 1000.0;
}

bool GroupMailbox::isValidId(std::string_view id) { return os::notices::is_valid_name(id); }

// Reports nothing to the caller: a refused name, a missing container, a failed conversion and a
// failed write all return silently.
void GroupMailbox::writeJSONObject(const base::OrderedJson& json, std::string_view name) {
    if (!isValidId(name)) return;
    auto root = container();
    if (!root) return;
    auto bytes = base::to_json_ordered(json);
    if (!bytes) return;
    (void)os::files::write_atomically(*root / name, bytes.value(), 0600);
}

// A file that is absent, unreadable or not strict JSON gives none and is not deleted.
std::optional<base::Json> GroupMailbox::readJSONDocument(std::string_view name) {
    if (!isValidId(name)) return std::nullopt;
    auto root = container();
    if (!root) return std::nullopt;
    auto bytes = os::files::read_file(*root / name);
    if (!bytes) return std::nullopt;
    auto json = base::parse_json_strict(bytes.value());
    if (!json) return std::nullopt;
    return std::move(json).value();
}

base::OrderedJson BroadcastStatus::toJson() const {
    base::OrderedJson o = base::OrderedJson::object();
    o["startedAt"] = startedAt;
    o["heartbeat"] = heartbeat;
    o["deadline"] = deadline;
    o["finished"] = finished;
    o["pid"] = pid;
    o["width"] = width;
    o["height"] = height;
    o["maxWidth"] = maxWidth;
    o["maxHeight"] = maxHeight;
    o["orientations"] = orientations;
    o["peakFootprint"] = peakFootprint;
    o["peakAvailable"] = peakAvailable;
    return o;
}

base::Result<BroadcastStatus, base::JsonError> BroadcastStatus::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(json));
    BroadcastStatus s;
    s.startedAt = TAVIK_TRY(r.get_double("startedAt"));
    s.heartbeat = TAVIK_TRY(r.get_double("heartbeat"));
    s.deadline = TAVIK_TRY(r.get_double("deadline"));
    s.finished = TAVIK_TRY(r.get_bool("finished"));
    s.pid = TAVIK_TRY(r.get_int32("pid"));
    s.width = TAVIK_TRY(r.get_int64("width"));
    s.height = TAVIK_TRY(r.get_int64("height"));
    s.maxWidth = TAVIK_TRY(r.get_int64("maxWidth"));
    s.maxHeight = TAVIK_TRY(r.get_int64("maxHeight"));
    auto list = TAVIK_TRY(r.get_array("orientations"));
    for (std::size_t i = 0; i < list.size(); ++i) s.orientations.push_back(TAVIK_TRY(list.get_int64(i)));
    s.peakFootprint = TAVIK_TRY(r.get_uint64("peakFootprint"));
    s.peakAvailable = TAVIK_TRY(r.get_uint64("peakAvailable"));
    return s;
}

namespace {

// A heartbeat counts when it is less than 5 s old and not more than 1 s ahead: a heartbeat from
// the future (a changed clock, a writer with a wrong clock) would otherwise keep a crashed
// broadcast alive for as long as the skew lasts.
bool heartbeatFresh(const BroadcastStatus& status) {
    // With the clock at 100, a heartbeat of 95 has age 5 and is stale, while 95.1 is fresh; 101
    // has age -1 and still counts, 101.5 does not.
    const double age = GroupMailbox::now() - status.heartbeat;
    return age < GroupMailbox::broadcastLiveness && age >= -GroupMailbox::heartbeatSkew;
}

}  // namespace

std::optional<BroadcastStatus> GroupMailbox::broadcastAlive() {
    auto status = readJSON<BroadcastStatus>(broadcastStatusName);
    if (!status || status->finished || !heartbeatFresh(*status)) return std::nullopt;
    return status;
}

// Not the opposite of `broadcastAlive`: with no readable status both say no, so a broadcast that
// has written none yet is not reported as stopped.
bool GroupMailbox::broadcastStopped() {
    auto status = readJSON<BroadcastStatus>(broadcastStatusName);
    if (!status) return false;
    return status->finished || !heartbeatFresh(*status);
}

base::OrderedJson GroupMailbox::ShortcutMark::toJson() const {
    base::OrderedJson o = base::OrderedJson::object();
    o["lastRunAt"] = lastRunAt;
    return o;
}

base::Result<GroupMailbox::ShortcutMark, base::JsonError> GroupMailbox::ShortcutMark::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(json));
    ShortcutMark m;
    m.lastRunAt = TAVIK_TRY(r.get_double("lastRunAt"));
    return m;
}

void GroupMailbox::markShortcutUsed() { writeJSON(ShortcutMark{now()}, shortcutMarkName); }

std::optional<double> GroupMailbox::shortcutLastRun() {
    auto mark = readJSON<ShortcutMark>(shortcutMarkName);
    return mark ? std::optional<double>(mark->lastRunAt) : std::nullopt;
}

// Only the presence of a readable mark counts, not its age.
bool GroupMailbox::shortcutUsed() { return shortcutLastRun().has_value(); }

}  // namespace tavik::platform
