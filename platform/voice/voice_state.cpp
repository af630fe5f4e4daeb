/*
 * Converts the voice session's state and the requesting application's record to and from JSON, and
 * reads both from the group container. Reading goes from container file to strict parse to field
 * decoding, and a failure at any stage ends as none. VoiceHost also writes its own file, while
 * VoiceState only supplies its JSON form. The key names in each toJson and its decoder must stay
 * in step, or records written here can no longer be read.
 */
#include "platform/voice/voice_state.h"

#include "platform/voice/voice_files.h"

namespace tavik::platform {

// The fields without a parameter (recordingSince, recordingClip, stopClip, idleEndsAt, micOpen)
// keep their defaults, so a caller that needs them sets them afterwards.
VoiceState::VoiceState(std::string phase, std::string reason, double heartbeat, std::string clipName,
                       double startedAt, double duration, double lastActiveAt)
    : phase(std::move(phase)),
      reason(std::move(reason)),
      heartbeat(heartbeat),
      clipName(std::move(clipName)),
      startedAt(startedAt),
      duration(duration),
      lastActiveAt(lastActiveAt) {}

VoiceState VoiceState::off() { return VoiceState("off", "", 0, "", 0, 0, 0); }

base::OrderedJson VoiceState::toJson() const {
    base::OrderedJson j = base::OrderedJson::object();
    j["phase"] = phase;
    j["reason"] = reason;
    j["heartbeat"] = heartbeat;
    j["clipName"] = clipName;
    j["startedAt"] = startedAt;
    j["recordingSince"] = recordingSince;
    j["recordingClip"] = recordingClip;
    j["stopClip"] = stopClip;
    j["duration"] = duration;
    j["lastActiveAt"] = lastActiveAt;
    j["idleEndsAt"] = idleEndsAt;
    j["micOpen"] = micOpen;
    return j;
}

namespace {

// Each TAVIK_TRY returns the first error at once, so a partly filled state never gets out. A newly
// required key would also make files written before it undecodable.
base::Result<VoiceState, base::JsonError> decodeState(const base::Json& json) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(json));
    VoiceState s;
    s.phase = TAVIK_TRY(r.get<std::string>("phase"));
    s.reason = TAVIK_TRY(r.get<std::string>("reason"));
    s.heartbeat = TAVIK_TRY(r.get<double>("heartbeat"));
    s.clipName = TAVIK_TRY(r.get<std::string>("clipName"));
    s.startedAt = TAVIK_TRY(r.get<double>("startedAt"));
    s.recordingSince = TAVIK_TRY(r.get<double>("recordingSince"));
    s.recordingClip = TAVIK_TRY(r.get<std::string>("recordingClip"));
    s.stopClip = TAVIK_TRY(r.get<std::string>("stopClip"));
    s.duration = TAVIK_TRY(r.get<double>("duration"));
    s.lastActiveAt = TAVIK_TRY(r.get<double>("lastActiveAt"));
    s.idleEndsAt = TAVIK_TRY(r.get<double>("idleEndsAt"));
    s.micOpen = TAVIK_TRY(r.get<bool>("micOpen"));
    return s;
}

base::Result<VoiceHost, base::JsonError> decodeHost(const base::Json& json) {
    auto r = TAVIK_TRY(base::JsonObjectReader::of(json));
    VoiceHost h;
    // Read as nullable because a request may come without a known bundle; `note` and `at` are
    // required.
    h.bundle = TAVIK_TRY(r.nullable<std::string>("bundle"));
    h.note = TAVIK_TRY(r.get<std::string>("note"));
    h.at = TAVIK_TRY(r.get<double>("at"));
    return h;
}

}  // namespace

// Drops the decoder's error, so callers cannot tell a missing key from a wrong type.
std::optional<VoiceState> VoiceState::fromJson(const base::Json& json) {
    auto s = decodeState(json);
    if (!s) return std::nullopt;
    return std::move(s).value();
}

std::optional<VoiceState> VoiceState::read() {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return std::nullopt;
    auto json = VoiceFiles::read(*file);
    if (!json) return std::nullopt;
    return fromJson(*json);
}

base::OrderedJson VoiceHost::toJson() const {
    base::OrderedJson j = base::OrderedJson::object();
    // Without a bundle the key is left out, not written as null.
    if (bundle) j["bundle"] = *bundle;
    j["note"] = note;
    j["at"] = at;
    return j;
}

std::optional<VoiceHost> VoiceHost::fromJson(const base::Json& json) {
    auto h = decodeHost(json);
    if (!h) return std::nullopt;
    return std::move(h).value();
}

void VoiceHost::write(const std::optional<std::string>& bundle, const std::string& note) {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return;
    // The time is taken from the shared voice clock, so `since` in read() has to be on the same
    // scale: seconds since 1970.
    VoiceFiles::write(*file, VoiceHost{bundle, note, VoiceFiles::now()}.toJson());
}

std::optional<VoiceHost> VoiceHost::read(double since) {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return std::nullopt;
    auto json = VoiceFiles::read(*file);
    if (!json) return std::nullopt;
    auto host = fromJson(*json);
    // A record stamped exactly at `since` still counts: with since = 100, at = 100 is returned and
    // at = 99.9 is not. This keeps a record left by an earlier request from being taken for the
    // current one.
    if (!host || host->at < since) return std::nullopt;
    return host;
}

}  // namespace tavik::platform
