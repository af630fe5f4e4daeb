/*
 * Opens the four FFmpeg libraries with dlopen and fills a table of function pointers from them,
 * which the rest of the process then calls through. loadFFmpeg publishes one table through an
 * atomic pointer, and ffmpeg() hands it out. The define keeps the header's call-redirecting macros
 * out of this source, where they would rewrite the very names being resolved.
 */
#define TAVIK_FFMPEG_LIBRARY_IMPLEMENTATION
#include "cloud/audio/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavik::cloud {
namespace {

// Two steps, so the argument is expanded before it is quoted: a major version of 59 gives "59",
// not the macro's name.
#define TAVIK_STRING(x) TAVIK_STRING_(x)
#define TAVIK_STRING_(x) #x

// What one attempt opened; closed again unless the attempt succeeds.
class Opened {
public:
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        // Closed in reverse, so a library goes before those it was opened after.
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) ::dlclose(*it);
    }
    base::Result<void*, AudioError> open(const std::string& name) {
        // Global: each library resolves its siblings' symbols through the ones loaded before it.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = ::dlerror();
            return base::failure(AudioError{kLibraryError, "FFmpeg 的 " + name + " 载入不了：" + (why ? why : "原因不明")});
        }
        handles_.push_back(handle);
        return handle;
    }
    // Forgetting the handles leaves the libraries mapped for good, which the table's pointers rely
    // on.
    void keep() { handles_.clear(); }

private:
    std::vector<void*> handles_;
};

std::mutex loading;
FFmpegLibrary kept;                             // written once, under `loading`, before `loaded` is set
std::atomic<const FFmpegLibrary*> loaded{nullptr};

}  // namespace

FFmpegLibraryNames FFmpegLibraryNames::installed() {
    return {"libavutil.so." TAVIK_STRING(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." TAVIK_STRING(LIBSWRESAMPLE_VERSION_MAJOR),
            "libavcodec.so." TAVIK_STRING(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." TAVIK_STRING(LIBAVFORMAT_VERSION_MAJOR)};
}

// avutil comes first because the others use its symbols. Any early return destroys `opened`, which
// closes what was opened so far.
base::Result<FFmpegLibrary, AudioError> openFFmpeg(const FFmpegLibraryNames& names) {
    Opened opened;
    void* avutil = TAVIK_TRY(opened.open(names.avutil));
    void* swresample = TAVIK_TRY(opened.open(names.swresample));
    void* avcodec = TAVIK_TRY(opened.open(names.avcodec));
    void* avformat = TAVIK_TRY(opened.open(names.avformat));
    FFmpegLibrary table;
// `library` serves both as the local handle and as the member of `names` holding its file name.
#define TAVIK_FFMPEG_RESOLVE(library, name)                                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name));                             \
    if (!table.name) return base::failure(AudioError{kLibraryError, "FFmpeg 的 " + names.library + " 里没有 " #name});
    TAVIK_FFMPEG_FUNCTIONS(TAVIK_FFMPEG_RESOLVE)
#undef TAVIK_FFMPEG_RESOLVE
    opened.keep();
    return table;
}

base::Result<void, AudioError> loadFFmpeg() {
    if (loaded.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(loading);
    // Another thread may have finished loading while this one waited for the lock.
    if (loaded.load(std::memory_order_relaxed)) return {};
    kept = TAVIK_TRY(openFFmpeg(FFmpegLibraryNames::installed()));
    // The release store pairs with the acquire loads, so whoever sees the pointer also sees a
    // filled table.
    loaded.store(&kept, std::memory_order_release);
    return {};
}

const FFmpegLibrary& ffmpeg() {
    if (const FFmpegLibrary* table = loaded.load(std::memory_order_acquire)) return *table;
    std::fprintf(stderr, "tavik: an FFmpeg function was called before its libraries were loaded\n");
    std::abort();
}

}  // namespace tavik::cloud
