// The recorder's own FFmpeg loading with a broken codec library, in a helper process that has no
// FFmpeg mapped (one that has gets it back by name whatever the library path says): each press
// fails as the encoder, the process lives on, and once the file is mended the next press records.
#include "cloud/audio/ffmpeg_library.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;

// The installed library's file, found by opening it here.
std::string installedLibrary(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return {};
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    return map->l_name;
}

TEST(RecorderFFmpeg, ABrokenCodecLibraryFailsEachPressUntilMendedAndTheProcessLivesOn) {
    const std::string codec = cloud::FFmpegLibraryNames::installed().avcodec;
    const std::string real = installedLibrary(codec);
    ASSERT_FALSE(real.empty()) << ::dlerror();
    tavik::testing::TempContainer temp;
    const fs::path libraries = temp.root() / "libraries";
    const fs::path runtime = temp.root() / "helper-runtime";
    fs::create_directories(libraries);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(libraries / codec) << std::string(256, 'x');

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string library = "LD_LIBRARY_PATH=" + libraries.string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::putenv(const_cast<char*>(library.c_str()));
        ::execl(TAVIK_RECORDER_HELPER_PATH, TAVIK_RECORDER_HELPER_PATH, runtime.c_str(), real.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // Read until the helper closes its end, under a deadline.
    std::string said;
    pollfd readable{out[0], POLLIN, 0};
    while (::poll(&readable, 1, 60'000) == 1) {
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&ended, 1, 10'000) != 1) ::kill(pid, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the helper ended by signal " << WTERMSIG(status) << ":\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    const std::string failed = "录音文件建不了：FFmpeg 的 " + codec + " 载入不了：" + (libraries / codec).string() + ": invalid ELF header";
    EXPECT_EQ(said, "press 1: " + failed + "\npress 2: " + failed + "\npress 3: recording\nstop: a clip\n");
}

}  // namespace
}  // namespace tavik::app
