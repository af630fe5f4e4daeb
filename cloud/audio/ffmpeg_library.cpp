#define TAVIK_FFMPEG_LIBRARY_IMPLEMENTATION
#include "cloud/audio/ffmpeg_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavik::cloud {
namespace {

#define TAVIK_STRING(x) TAVIK_STRING_(x)
#define TAVIK_STRING_(x) #x

void* open(const char* soname) {
    // Global: each library resolves its siblings' symbols through the ones loaded before it.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        std::fprintf(stderr, "tavik: %s cannot be loaded: %s\n", soname, ::dlerror());
        std::abort();
    }
    return handle;
}

FFmpegLibrary load() {
    void* avutil = open("libavutil.so." TAVIK_STRING(LIBAVUTIL_VERSION_MAJOR));
    void* swresample = open("libswresample.so." TAVIK_STRING(LIBSWRESAMPLE_VERSION_MAJOR));
    void* avcodec = open("libavcodec.so." TAVIK_STRING(LIBAVCODEC_VERSION_MAJOR));
    void* avformat = open("libavformat.so." TAVIK_STRING(LIBAVFORMAT_VERSION_MAJOR));
    FFmpegLibrary table;
#define TAVIK_FFMPEG_RESOLVE(library, name)                                                       \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name));                \
    if (!table.name) {                                                                            \
        std::fprintf(stderr, "tavik: %s has no %s\n", TAVIK_STRING(library), #name);              \
        std::abort();                                                                             \
    }
    TAVIK_FFMPEG_FUNCTIONS(TAVIK_FFMPEG_RESOLVE)
#undef TAVIK_FFMPEG_RESOLVE
    return table;
}

}  // namespace

const FFmpegLibrary& ffmpeg() {
    static const FFmpegLibrary table = load();
    return table;
}

void preloadFFmpeg() { (void)ffmpeg(); }

}  // namespace tavik::cloud
