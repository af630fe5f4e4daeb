/*
 * Keeps a folder of voice recordings and a JSON index of them in the container. The folder is the
 * source: list reads names, dates and lengths from it, and publishPending rewrites the whole index
 * from that list. removeAll republishes by itself, but remove, discard and the purges leave the
 * index as it was until publishPending runs again. A clip's age decides both what is purged and
 * what VoicePending::read still returns, with one configurable limit for both.
 */
#include "platform/voice/voice_clips.h"

#include "base/json.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/executor.h"
#include "os/dispatch/serial_queue.h"
#include "os/locale/calendar.h"
#include "os/notices/notices.h"
#include "platform/trace/trace_log.h"
#include "platform/voice/clip_directory.h"
#include "platform/voice/voice_files.h"

#include <fcntl.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

// Guards installedReader, since the purge queue may look up dates while another thread replaces
// the hook.
std::mutex readerMutex;
VoiceClips::CreationDate installedReader;

std::optional<double> birthOrModification(const fs::path& file) {
    struct statx st{};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    // The mask says which fields the filesystem really supplied. Without the check an unsupported
    // birth time would read as zero, and the clip would look decades old and be purged.
    if (st.stx_mask & STATX_BTIME) return double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9;
    static std::once_flag noted;
    // Listing and purging come here once per file, so the fallback is noted once per process
    // instead of for each clip.
    std::call_once(noted, [] { TraceLog::note("语音片段没有创建时间，改用修改时间"); });
    if (!(st.stx_mask & STATX_MTIME)) return std::nullopt;
    return double(st.stx_mtime.tv_sec) + double(st.stx_mtime.tv_nsec) / 1e9;
}

// The entries of the clip folder in the order the directory gives them; empty on any error.
std::vector<fs::path> entries() {
    std::vector<fs::path> out;
    auto dir = VoiceClips::directory();
    if (!dir) return out;
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    if (ec) out.clear();
    return out;
}

std::string first8(std::string_view text) {
    // Eight characters, not bytes: ids are ASCII, but a name may not be.
    std::size_t bytes = 0;
    // Each pass takes one lead byte and then the UTF-8 continuation bytes (10xxxxxx) after it, so
    // a three-byte Chinese character counts as one and is never cut in half.
    for (int n = 0; n < 8 && bytes < text.size(); ++n) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    return std::string(text.substr(0, bytes));
}

std::optional<double> seconds(const fs::path& url) {
    AVFormatContext* fmt = nullptr;
    // On failure FFmpeg frees the context itself, so returning here leaks nothing; after success
    // each path must reach avformat_close_input below.
    if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) != 0) return std::nullopt;
    std::optional<double> out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* st = fmt->streams[index];
            const int rate = st->codecpar->sample_rate;
            // A stream duration of 96000 in units of 1/48000 at a rate of 48000 gives 96000
            // frames, or 2 s. An unknown duration leaves the result empty.
            if (rate > 0 && st->duration != AV_NOPTS_VALUE) {
                // The duration after the edit list, in samples, over the rate.
                const std::int64_t frames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
                out = double(frames) / double(rate);
            }
        }
    }
    avformat_close_input(&fmt);
    return out;
}

std::shared_ptr<os::defaults::Defaults> settings() { return os::defaults::open_standard_domain(); }

}  // namespace

// The hook is copied under the lock and called outside it, so a slow reader blocks nobody and one
// that replaces the hook cannot deadlock on this non-recursive mutex.
std::optional<double> VoiceClips::creationDate(const fs::path& file) {
    CreationDate reader;
    {
        std::lock_guard lock(readerMutex);
        reader = installedReader;
    }
    return reader ? reader(file) : birthOrModification(file);
}

void VoiceClips::setCreationDateForTesting(CreationDate reader) {
    std::lock_guard lock(readerMutex);
    installedReader = std::move(reader);
}

std::optional<fs::path> VoiceClips::directory() {
    auto base = voiceClipDirectory();
    if (!base) return std::nullopt;
    auto dir = *base / folder;
    if (!privateDirectory(dir)) return std::nullopt;
    return dir;
}

// Read afresh on each call, so a changed setting applies at once. A missing, zero, negative or NaN
// value falls back to the default, because none of them is greater than 0.
double VoiceClips::maxAge() {
    auto d = settings();
    const double stored = d ? d->number(maxAgeKey).value_or(0) : 0;
    return stored > 0 ? stored : defaultMaxAge;
}

bool VoiceClips::recordsM4A() {
    auto d = settings();
    return d ? d->boolean(m4aKey).value_or(true) : true;
}

std::optional<fs::path> VoiceClips::url(std::string_view id) {
    // Ids become file names: only a plain name may reach the folder.
    if (!os::notices::is_valid_name(id)) return std::nullopt;
    auto dir = directory();
    if (!dir) return std::nullopt;
    std::error_code ec;
    // When both files exist for an id, the one named by fileName wins.
    for (const auto& name : {fileName(id), wavFileName(id)}) {
        if (fs::exists(*dir / name, ec)) return *dir / name;
    }
    return std::nullopt;
}

std::string VoiceClips::mimeType(const fs::path& url) { return url.extension() == ".m4a" ? "audio/mp4" : "audio/wav"; }

// Unreadable and zero-length clips give no value. A result of 0 is still possible: 0.0004 s passes
// the check and rounds to 0 ms.
std::optional<std::uint64_t> VoiceClips::durationMs(const fs::path& url) {
    auto s = seconds(url);
    if (!s || !(*s > 0)) return std::nullopt;
    return static_cast<std::uint64_t>(std::round(*s * 1000));
}

// Compares calendar days in the given zone, not elapsed time: a clip from 23:50 viewed at 00:10
// gets its date although it is 20 minutes old. If no calendar can be made, sameDay stays false and
// the date is shown.
std::string VoiceClips::timeLabel(double date, double now, const std::string& localeId, const std::string& zoneId) {
    const auto ms = static_cast<std::int64_t>(std::llround(date * 1000));
    const auto nowMs = static_cast<std::int64_t>(std::llround(now * 1000));
    bool sameDay = false;
    if (auto cal = os::locale::Calendar::make(zoneId, os::locale::first_weekday_of(localeId))) {
        auto a = cal->civil_date(ms);
        auto b = cal->civil_date(nowMs);
        sameDay = a && b && *a == *b;
    }
    return os::locale::format_skeleton(ms, sameDay ? "jmm" : "MMMdjmm", localeId, zoneId);
}

// The exclusion is a file name with its extension, unlike the stems that purgeExpired keeps. Files
// without a readable date are left out, while an unreadable length becomes 0 and the clip stays.
std::vector<VoiceClips::Clip> VoiceClips::list(const std::optional<std::string>& excluding) {
    std::vector<Clip> clips;
    for (const auto& entry : entries()) {
        const std::string name = entry.filename().string();
        if (excluding && name == *excluding) continue;
        auto created = creationDate(entry);
        if (!created) continue;
        clips.push_back(Clip{name, entry, *created, seconds(entry).value_or(0)});
    }
    // Newest first; clips with equal times keep the order the directory gave them.
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.recordedAt > b.recordedAt; });
    return clips;
}

std::string VoiceClips::requestId(const Clip& clip) { return clip.url.stem().string(); }

void VoiceClips::remove(const Clip& clip) {
    std::error_code ec;
    fs::remove(clip.url, ec);
    TraceLog::note("删除语音片段 " + first8(clip.id));
}

void VoiceClips::removeAll(const std::optional<std::string>& excluding) {
    // Deletion has to come before publishing, because publishPending lists the folder again and
    // would otherwise index the clips being removed.
    for (const auto& clip : list(excluding)) remove(clip);
    publishPending(excluding);
}

bool VoiceClips::discard(std::string_view id) {
    if (!os::notices::is_valid_name(id)) return false;
    auto dir = directory();
    if (!dir) return false;
    std::error_code ec1, ec2;
    // Both removals run before either result is tested, so an id with both files loses both.
    // fs::remove also returns false for a file that was not there.
    const bool m4a = fs::remove(*dir / fileName(id), ec1);
    const bool wav = fs::remove(*dir / wavFileName(id), ec2);
    if (!m4a && !wav) return false;
    TraceLog::note("删除语音片段 " + first8(id) + "（键盘里删的）");
    return true;
}

bool VoiceClips::purgeExpired(double now, const std::set<std::string>& keeping) {
    // With now 1000 and a limit of 600 the cutoff is 400: a clip from 399 goes and one from
    // exactly 400 stays. Clips without a date are kept.
    const double cutoff = now - maxAge();
    bool purged = false;
    for (const auto& entry : entries()) {
        if (keeping.contains(entry.stem().string())) continue;
        auto created = creationDate(entry);
        if (!created || !(*created < cutoff)) continue;
        std::error_code ec;
        fs::remove(entry, ec);
        TraceLog::note("清理过期语音片段 " + first8(entry.filename().string()));
        purged = true;
    }
    return purged;
}

void VoiceClips::purgeExpiredInBackground(std::set<std::string> keeping, std::function<void(bool)> done) {
    // Static, so all calls share one serial queue and purges run one after another.
    static os::dispatch::SerialQueue queue{std::string(purgeQueueLabel)};
    // The time is taken when the task runs, not when it is queued. done is called on the main
    // executor whatever the outcome, so it must not be empty.
    queue.post([keeping = std::move(keeping), done = std::move(done)] {
        const bool purged = purgeExpired(VoiceFiles::now(), keeping);
        os::dispatch::main_executor().post([done, purged] { done(purged); });
    });
}

void VoiceClips::publishPending(const std::optional<std::string>& excluding) {
    std::vector<VoicePending::Clip> pending;
    for (const auto& clip : list(excluding)) {
        const auto ext = clip.url.extension();
        // list returns any dated entry in the folder, so other files are filtered out here before
        // they reach the index.
        if (ext != ".m4a" && ext != ".wav") continue;
        pending.push_back({clip.url.stem().string(), clip.recordedAt, clip.seconds});
    }
    VoicePending::write(pending);
}

// Replaces the whole index; an empty list is written as an empty array, which clears earlier
// entries. Without a container nothing is written.
void VoicePending::write(const std::vector<Clip>& clips) {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return;
    base::OrderedJson list = base::OrderedJson::array();
    for (const auto& c : clips) {
        base::OrderedJson item = base::OrderedJson::object();
        item["id"] = c.id;
        item["recordedAt"] = c.recordedAt;
        item["seconds"] = c.seconds;
        list.push_back(std::move(item));
    }
    base::OrderedJson root = base::OrderedJson::object();
    root["clips"] = std::move(list);
    VoiceFiles::write(*file, root);
}

namespace {

// All or nothing: TAVIK_TRY returns at the first missing or mistyped value, so one bad item
// rejects the whole index. Unknown keys are not looked at.
base::Result<std::vector<VoicePending::Clip>, base::JsonError> decodePending(const base::Json& json) {
    auto root = TAVIK_TRY(base::JsonObjectReader::of(json));
    const base::Json* array = TAVIK_TRY(root.get<const base::Json*>("clips"));
    auto items = TAVIK_TRY(base::JsonArrayReader::of(*array, root.path_of("clips")));
    std::vector<VoicePending::Clip> clips;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const base::Json* item = TAVIK_TRY(items.get<const base::Json*>(i));
        auto r = TAVIK_TRY(base::JsonObjectReader::of(*item, items.path_of(i)));
        VoicePending::Clip c;
        c.id = TAVIK_TRY(r.get<std::string>("id"));
        c.recordedAt = TAVIK_TRY(r.get<double>("recordedAt"));
        c.seconds = TAVIK_TRY(r.get<double>("seconds"));
        clips.push_back(std::move(c));
    }
    return clips;
}

}  // namespace

std::vector<VoicePending::Clip> VoicePending::read(double now) {
    const double age = VoiceClips::maxAge();
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return {};
    auto json = VoiceFiles::read(*file);
    if (!json) return {};
    auto clips = decodePending(*json);
    if (!clips) return {};
    std::vector<Clip> out;
    for (auto& c : clips.value()) {
        // Age is checked again because a purge does not rewrite the index. The comparison is
        // strict, so a clip exactly at the limit is dropped here although purgeExpired would keep
        // its file.
        if (c.recordedAt > now - age) out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tavik::platform
