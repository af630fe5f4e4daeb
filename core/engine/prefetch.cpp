/*
 * Works out which dictionary, prism and language files a set of schemas uses and warms them
 * through a memory map. schemas_in_background starts a detached thread that runs prefetch_schemas;
 * this gets its list from prefetch_targets, which reads schema files through scan_schema and
 * follows their dependencies. A set of paths in flight, shared by the threads under the prefetch
 * lock, keeps two of them from warming the same file at once. The test hook has a mutex of its
 * own.
 */
#include "core/engine/prefetch.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/named_mutex.h"
#include "base/utf8.h"
#include "os/files/files.h"
#include "os/files/mapped_file.h"

namespace tavik::core {
namespace {

base::NamedMutex& prefetch_lock() {
    static base::NamedMutex lock{kPrefetchLock};
    return lock;
}

// The paths some prefetch thread is warming now; guarded by "预取表".
std::set<std::filesystem::path>& PREFETCH_IN_FLIGHT() {
    static std::set<std::filesystem::path> paths;
    return paths;
}

std::mutex g_hook_mutex;
std::function<void(const std::filesystem::path&)> g_warm_hook;

std::string_view strip_quotes(std::string_view v) {
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return v;
}

// A line "dictionary: abc" stands for abc.table.bin; null means the key names no file to warm.
const char* suffix_for(std::string_view key) {
    if (key == "dictionary") return ".table.bin";
    if (key == "prism") return ".prism.bin";
    if (key == "language") return ".gram";
    return nullptr;
}

}  // namespace

// Goes line by line instead of parsing YAML. Trimming removes the indentation, so a key such as
// prism counts at any depth.
SchemaScan scan_schema(std::string_view text) {
    SchemaScan scan;
    bool dependencies = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_white_space(line);
        if (dependencies && line.starts_with("- ")) {
            scan.dependencies.emplace_back(strip_quotes(base::trim_white_space(line.substr(2))));
            continue;
        }
        if (line == "dependencies:") {
            dependencies = true;
            continue;
        }
        // Any other line ends the list, a blank one or a comment included, so list items under
        // other keys are not taken for schemas.
        dependencies = false;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The key is taken as written: "dictionary :" or a trailing comment simply matches nothing.
        const char* suffix = suffix_for(line.substr(0, colon));
        auto value = strip_quotes(base::trim_white_space(line.substr(colon + 1)));
        if (!suffix || value.empty()) continue;
        scan.files.push_back(std::string(value) + suffix);
    }
    return scan;
}

std::vector<std::filesystem::path> prefetch_targets(const std::vector<std::string>& schema_ids,
                                                    const std::filesystem::path& dir) {
    std::vector<std::string> work;
    for (const auto& id : schema_ids)
        if (!id.empty()) work.push_back(id);
    std::set<std::string> read;
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> candidates;
    while (!work.empty()) {
        std::string id = std::move(work.back());
        work.pop_back();
        // An id is expanded once, so schemas that depend on each other do not loop.
        if (!read.insert(id).second) continue;
        auto text = os::files::read_regular_file(dir / (id + ".schema.yaml"));
        if (!text || !base::is_valid_utf8(*text)) continue;
        auto scan = scan_schema(*text);
        for (auto& dependency : scan.dependencies) work.push_back(std::move(dependency));
        for (const auto& name : scan.files) {
            auto path = dir / name;
            if (std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.second == path; }))
                continue;
            // Values come from a schema file: only regular files are warmed, so a FIFO or a device
            // named there is never opened.
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            candidates.emplace_back(static_cast<std::uint64_t>(st.st_size), std::move(path));
        }
    }
    // Pairs compare by size, then by path, so the smallest files come first and are warmed first.
    std::stable_sort(candidates.begin(), candidates.end());
    std::vector<std::filesystem::path> out;
    for (auto& c : candidates) out.push_back(std::move(c.second));
    return out;
}

void warm_file(const std::filesystem::path& path) {
    auto mapped = os::files::MappedFile::open(path);  // non-blocking open, regular files only
    if (mapped) mapped->warm();
}

void prefetch_schemas(const std::vector<std::string>& schema_ids, const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> claimed;
    {
        // The lock stays held while the schema files are read. A path another thread has claimed
        // is left out and not waited for, so a return does not mean every target is warm.
        std::lock_guard lock(prefetch_lock());
        for (auto& path : prefetch_targets(schema_ids, dir))
            if (PREFETCH_IN_FLIGHT().insert(path).second) claimed.push_back(std::move(path));
    }
    for (const auto& path : claimed) {
        std::function<void(const std::filesystem::path&)> hook;
        {
            std::lock_guard lock(g_hook_mutex);
            // The hook is copied here and called without the mutex, so it may replace itself
            // without deadlock.
            hook = g_warm_hook;
        }
        if (hook) hook(path);
        warm_file(path);
        // Taken after the warming, so slow reads do not block other threads. The claim ends here,
        // and a later call may warm the file again.
        std::lock_guard lock(prefetch_lock());
        PREFETCH_IN_FLIGHT().erase(path);
    }
}

void schemas_in_background(std::vector<std::string> schema_ids, std::string dir) {
    try {
        // The thread owns its copies of ids and dir, as it is detached and can outlive the caller.
        std::thread([ids = std::move(schema_ids), dir = std::move(dir)] {
            // Linux keeps 15 bytes of a thread name; logs use the full "tavik-dict-prefetch".
            ::pthread_setname_np(::pthread_self(), "tavik-dict-pref");
            // Utility priority: nice 10 for this thread only; a refusal changes nothing.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            prefetch_schemas(ids, dir);
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no prefetch.
    }
}

std::vector<std::filesystem::path> prefetch_in_flight() {
    std::lock_guard lock(prefetch_lock());
    // Copies the set under the lock; the paths come out in sorted order.
    return {PREFETCH_IN_FLIGHT().begin(), PREFETCH_IN_FLIGHT().end()};
}

void set_warm_hook_for_testing(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_warm_hook = std::move(hook);
}

}  // namespace tavik::core
