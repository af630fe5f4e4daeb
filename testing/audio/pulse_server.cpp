// The private PulseAudio daemon.
#include "testing/audio/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// POSIX leaves this declaration to the program. spawn hands it to each child, so variables changed
// by setEnv reach the daemon and the tools.
extern char** environ;

namespace tavik::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts a program looked up on PATH and returns its pid, or -1 when it could not be started.
// Nothing here waits for the child, so the caller has to reap it with waitFor.
int spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn call. The null entry added
    // afterwards ends the list, as the exec family requires.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // when it is duplicated. Error output therefore lands in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status of `pid` once it has ended, or none at the deadline.
std::optional<int> waitFor(int pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs. A return of the pid also
        // reaps it, after which that number must not be signalled again.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A death by signal is reported the shell's way: SIGKILL is 9, so a killed child gives
        // 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A failed wait, such as for a child already reaped, gives -1, which callers can tell from
        // the empty value of a timeout.
        if (r < 0) return -1;
        // The deadline is tested after the poll, so a child that has already ended is noticed even
        // when the deadline has passed.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The inodes of this process's sockets whose peer is process `daemon`: its connections to it.
std::vector<ino_t> connectionsTo(pid_t daemon) {
    std::vector<ino_t> out;
    std::error_code ec;
    // Each entry is named after an open descriptor. The error code overload makes an unreadable
    // directory yield an empty result instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat st {};
        ucred peer{};
        socklen_t length = sizeof peer;
        // SO_PEERCRED names the process at the other end of a Unix socket. Other descriptors,
        // including the one used to read this directory, fail the socket test first. The inode is
        // kept rather than the descriptor because a closed descriptor number is soon handed out
        // again.
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid == daemon)
            out.push_back(st.st_ino);
    }
    return out;
}

// Whether this process still has one of these sockets open.
bool anyOpen(const std::vector<ino_t>& sockets) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        struct stat st {};
        if (::fstat(std::atoi(entry.path().filename().c_str()), &st) == 0 && S_ISSOCK(st.st_mode) &&
            std::find(sockets.begin(), sockets.end(), st.st_ino) != sockets.end())
            return true;
    }
    return false;
}

// Reads a whole file as bytes. One that cannot be opened gives an empty string, so the error
// messages below can append logs that may not exist yet.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Each failure leaves its text in error_ and pid_ at -1, and returns normally. The destructor
// therefore still runs and undoes the environment and the directory.
PulseServer::PulseServer() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/tavik-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    const auto socket = dir_ / "native";
    {
        // The enclosing block closes both streams, and so flushes them, before the daemon is
        // started and reads the script.
        std::ofstream script(dir_ / "server.pa");
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
               << "load-module module-null-sink sink_name=spk rate=48000 channels=2 norewinds=1 "
                  "sink_properties=device.description=VirtualSpeaker\n"
               << "load-module module-null-sink sink_name=micfeed rate=48000 channels=1 norewinds=1 "
                  "sink_properties=device.description=MicFeed\n"
               << "load-module module-remap-source master=micfeed.monitor source_name=vmic channels=1 "
                  "source_properties=device.description=VirtualMic\n"
               << "set-default-sink spk\n"
               << "set-default-source vmic\n";
        std::ofstream client(dir_ / "client.conf");
        client << "autospawn = no\n";
    }
    // The daemon and every client of this test see only this directory.
    setEnv("PULSE_SERVER", "unix:" + socket.string());
    // These are set before spawn because the child gets the environment as it stands at that
    // moment.
    setEnv("PULSE_RUNTIME_PATH", dir_.string());
    setEnv("PULSE_STATE_PATH", dir_.string());
    setEnv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string());
    setEnv("XDG_RUNTIME_DIR", dir_.string());
    setEnv("HOME", dir_.string());

    // Without daemonizing, the spawned pid is the daemon itself, which the signals, the waits and
    // the peer check in connectionsTo rely on. -n skips the default script, and the idle time of
    // -1 keeps the daemon up while no client is connected.
    pid_ = spawn({"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
                  "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=file:" + (dir_ / "pa.log").string(),
                  "--log-level=notice"},
                 dir_ / "daemon.out");
    if (pid_ <= 0) {
        error_ = "pulseaudio could not be started";
        pid_ = -1;
        return;
    }
    // Ready once the microphone is listed.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const auto listing = dir_ / "sources.txt";
        // spawn appends to its output file, so an old listing would otherwise stay in front of the
        // new one.
        std::filesystem::remove(listing);
        const int lister = spawn({"pactl", "list", "short", "sources"}, listing);
        if (lister > 0 && waitFor(lister, deadline) == 0 && slurp(listing).find("vmic") != std::string::npos) return;
        int status = 0;
        // An early exit, for instance after a script error, ends the wait at once instead of using
        // up the ten seconds. The call has reaped the daemon, so pid_ is reset to keep the
        // destructor from signalling a stale number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "pulseaudio exited: " + slurp(dir_ / "pa.log") + slurp(dir_ / "daemon.out");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio did not come up: " + slurp(dir_ / "pa.log");
    ::kill(pid_, SIGKILL);
    waitFor(pid_, Clock::now() + std::chrono::seconds(5));
    pid_ = -1;
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        // This process's own connections learn that the daemon is gone only when their event
        // thread next runs; until they have closed, a request could still go out on one of them
        // (the next test's first one, meant for the next daemon, failing "Connection terminated").
        const auto connections = connectionsTo(pid_);
        ::kill(pid_, SIGTERM);
        // The daemon gets five seconds to end on SIGTERM before it is killed. waitFor also reaps
        // it, so no zombie is left behind.
        if (!waitFor(pid_, Clock::now() + std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            waitFor(pid_, Clock::now() + std::chrono::seconds(5));
        }
        // The wait is bounded, so a connection that is never closed delays the destructor by five
        // seconds at most.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (anyOpen(connections) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Undone in reverse order: if one name was set twice, its oldest value is written last and
    // stays. A variable that did not exist before is removed, not set to an empty string.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    // dir_ is empty when mkdtemp failed. The error code keeps a failed removal from throwing out
    // of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void PulseServer::setEnv(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, since changing the variable can invalidate the
    // pointer getenv returned.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<int> PulseServer::run(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
    const int pid = spawn(argv, dir_ / "tools.out");
    if (pid <= 0) return std::nullopt;
    auto status = waitFor(pid, Clock::now() + deadline);
    // status stays empty after the kill, so the caller sees a timeout and not 137. The second wait
    // only reaps the process. A program that could not be started gives the same empty result.
    if (!status) {
        ::kill(pid, SIGKILL);
        waitFor(pid, Clock::now() + std::chrono::seconds(5));
    }
    return status;
}

std::optional<WavSamples> readWav(const std::filesystem::path& file) {
    const std::string bytes = slurp(file);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // WAV fields are little-endian. Going through uint8_t stops bytes above 127 from being
        // sign-extended: 80 BB 00 00 gives 0xBB80, which is 48000.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
    };
    // The file opens with "RIFF", a four-byte size that is not checked, and "WAVE", so the first
    // chunk starts at offset 12.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    WavSamples out;
    bool pcm16 = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string tag = bytes.substr(at, 4);
        std::size_t size = u32(at + 4);
        // Streamed WAVs leave the data size open.
        if (tag == "data" && (size == 0 || size == 0xFFFFFFFF || at + 8 + size > bytes.size())) size = bytes.size() - at - 8;
        if (tag == "fmt " && size >= 16) {
            // Offsets count from the chunk's eight-byte header: format 1 (PCM), one channel and 16
            // bits per sample are required.
            pcm16 = u16(at + 8) == 1 && u16(at + 10) == 1 && u16(at + 22) == 16;
            out.sampleRate = int(u32(at + 12));
        } else if (tag == "data") {
            // Samples are accepted only after a matching format chunk, so data that comes first is
            // refused as well.
            if (!pcm16) return std::nullopt;
            // An odd last byte is dropped. The division maps -32768 to -1.0 and 16384 to 0.5.
            for (std::size_t i = 0; i + 1 < size; i += 2)
                out.samples.push_back(float(std::int16_t(u16(at + 8 + i))) / 32768.0f);
            return out;
        }
        // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

double correlation(const std::vector<float>& a, std::size_t aStart, const std::vector<float>& b, std::size_t bStart,
                   std::size_t length) {
    // An empty stretch, or one reaching past either end, counts as uncorrelated.
    if (aStart + length > a.size() || bStart + length > b.size() || length == 0) return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < length; ++i) {
        ma += a[aStart + i];
        mb += b[bStart + i];
    }
    ma /= double(length);
    mb /= double(length);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Removing the means makes the result independent of a constant offset, and the final
        // division makes it independent of loudness. For 1, 2, 3 against 2, 4, 6 the sums are 4, 2
        // and 8, giving 4 / sqrt(16) = 1.
        const double x = a[aStart + i] - ma, y = b[bStart + i] - mb;
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    // A constant stretch, such as pure silence, has no variance and gives 0 instead of a division
    // by zero.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace tavik::testing
