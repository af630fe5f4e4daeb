// A process that records with the recorder's own FFmpeg loading and has no FFmpeg mapped before:
// tests start it with a library path whose codec library is broken. Arguments: a private runtime
// directory and the installed codec library's file. Presses twice (each must fail as the encoder,
// naming the library and the loader's message), mends the broken file with a link to the
// installed one, presses again (must record). Prints what each press gave; exits 0 when all were
// as they must be.
#include "app/dictation/audio_recorder.h"

#include "os/audio/fake_audio_input.h"
#include "os/dispatch/manual_executor.h"
#include "platform/trace/trace_log.h"

extern "C" {
#include <libavcodec/version_major.h>
}

#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#define TAVIK_HELPER_STRING(x) TAVIK_HELPER_STRING_(x)
#define TAVIK_HELPER_STRING_(x) #x

int main(int argc, char** argv) {
    using namespace tavik;
    namespace fs = std::filesystem;
    if (argc != 3) return 2;
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (!path) return 2;
    const std::string codec = "libavcodec.so." TAVIK_HELPER_STRING(LIBAVCODEC_VERSION_MAJOR);
    if (::dlopen(codec.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        std::puts("FFmpeg was mapped at start");
        return 2;
    }
    ::setenv("XDG_RUNTIME_DIR", argv[1], 1);
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor scoped{executor};
    auto input = os::audio::FakeAudioInput::withMicrophone();
    app::AudioRecorder::Environment environment;
    environment.input = input.get();
    auto recorder = app::AudioRecorder::create(std::move(environment));

    bool asExpected = true;
    const std::string broken = (fs::path(path) / codec).string();
    const std::string expected = "录音文件建不了：FFmpeg 的 " + codec + " 载入不了：" + broken + ": invalid ELF header";
    recorder->prepare();
    for (int press = 1; press <= 2; ++press) {
        auto started = recorder->start(true, nullptr, 0);
        const std::string said = started ? "recording" : started.error().description();
        std::printf("press %d: %s\n", press, said.c_str());
        asExpected &= !started && said == expected && input->opens() == 0;
        if (started) recorder->discard();
    }

    fs::remove(broken);
    fs::create_symlink(argv[2], broken);
    auto started = recorder->start(true, nullptr, 0);
    std::printf("press 3: %s\n", started ? "recording" : started.error().description().c_str());
    asExpected &= static_cast<bool>(started);
    if (started) {
        std::vector<float> tone(2048);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.2 * std::sin(0.0576 * double(i)));
        for (int k = 0; k < 10; ++k) (void)input->deliver(os::audio::CaptureBuffer{tone, 48000, 0});
        executor.run_pending();
        const auto stopped = recorder->stop();
        const bool recorded = stopped.recording() && !stopped.recording()->whole.audio.empty();
        std::printf("stop: %s\n", recorded ? "a clip" : "no clip");
        asExpected &= recorded;
    }
    platform::TraceLog::waitUntilWritten();
    return asExpected ? 0 : 1;
}
