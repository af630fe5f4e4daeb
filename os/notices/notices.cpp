// The inotify notice center, its in-memory fake and the observer registry they share.
#include "os/notices/notices.h"

#include "os/container/container.h"
#include "os/dispatch/thread_name.h"
#include "os/files/files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tavik::os::notices {

bool is_valid_name(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace detail {

// Observers by id. Handlers only ever run on their executors, never under this lock, so a
// handler may observe or unsubscribe freely.
class Registry final : public observe::detail::SlotOwner {
public:
    observe::Subscription add(std::shared_ptr<Registry> self, std::string name, dispatch::Executor& queue,
                              std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        const uint64_t id = ++last_id_;
        entries_.emplace(id, Entry{std::move(name), &queue, std::make_shared<std::function<void()>>(std::move(handler))});
        return observe::Subscription(std::weak_ptr<observe::detail::SlotOwner>(self), id);
    }

    void disconnect(uint64_t id) override {
        std::shared_ptr<std::function<void()>> dropped;  // released outside the lock
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(id); it != entries_.end()) {
            dropped = std::move(it->second.handler);
            entries_.erase(it);
        }
    }

    // `name` nullptr: every observer (the kernel dropped events, so nobody knows which names).
    // Handing over happens under the lock, so once disconnect() returns no handover to that
    // observer's executor is still in flight and the executor may go away.
    void deliver(const std::string* name) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, e] : entries_) {
            if (name && e.name != *name) continue;
            e.queue->post([handler = e.handler] { (*handler)(); });
        }
    }

private:
    struct Entry {
        std::string name;
        dispatch::Executor* queue;
        std::shared_ptr<std::function<void()>> handler;
    };
    std::mutex mutex_;
    uint64_t last_id_ = 0;
    std::map<uint64_t, Entry> entries_;
};

}  // namespace detail

// ---- inotify -----------------------------------------------------------------------------

InotifyNoticeCenter::InotifyNoticeCenter(std::filesystem::path directory)
    : directory_(std::move(directory)), registry_(std::make_shared<detail::Registry>()) {}

InotifyNoticeCenter::~InotifyNoticeCenter() {
    std::thread watcher;
    {
        std::lock_guard lock(mutex_);
        if (stop_fd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
        }
        watcher = std::move(watcher_);
    }
    if (watcher.joinable()) watcher.join();
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool InotifyNoticeCenter::post(std::string_view name) {
    if (!is_valid_name(name)) return false;
    const auto staging = directory_ / ".tmp";
    if (!files::ensure_directory(staging, 0700).ok()) return false;
    // NOTE: the kernel merges an event into the previous unread one when mask and name match (the
    // rename cookie is not compared), so two quick posts of one name would arrive as one. Each
    // post therefore lands under its own name "<name>@<pid>-<n>"; the file is removed again at
    // once, since the watchers only need the event.
    static std::atomic<uint64_t> counter{0};
    const std::string unique =
        std::string(name) + "@" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const auto temp = staging / unique;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    const auto target = directory_ / unique;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    ::unlink(target.c_str());
    return true;
}

bool InotifyNoticeCenter::start_watching() {
    if (watcher_.joinable()) return true;
    if (!files::ensure_directory(directory_, 0700).ok()) return false;
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_fd_ < 0 || stop_fd_ < 0 ||
        ::inotify_add_watch(inotify_fd_, directory_.c_str(), IN_MOVED_TO | IN_ONLYDIR) < 0) {
        if (inotify_fd_ >= 0) ::close(inotify_fd_);
        if (stop_fd_ >= 0) ::close(stop_fd_);
        inotify_fd_ = stop_fd_ = -1;
        return false;
    }
    // The watch exists before observe() returns, so a post made after it is never missed.
    watcher_ = std::thread([this] { watch_loop(); });
    return true;
}

void InotifyNoticeCenter::watch_loop() {
    dispatch::ThreadName::set_current("notices");
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                registry_->deliver(nullptr);
            } else if ((event->mask & IN_MOVED_TO) && event->len > 0) {
                const std::string_view file(event->name);
                const std::string name(file.substr(0, file.find('@')));
                if (is_valid_name(name)) registry_->deliver(&name);
            }
        }
    }
}

observe::Subscription InotifyNoticeCenter::observe(std::string_view name, dispatch::Executor& queue,
                                                   std::function<void()> handler) {
    if (!is_valid_name(name)) return {};
    {
        std::lock_guard lock(mutex_);
        if (!start_watching()) return {};
    }
    return registry_->add(registry_, std::string(name), queue, std::move(handler));
}

// ---- in memory ---------------------------------------------------------------------------

MemoryNoticeCenter::MemoryNoticeCenter() : registry_(std::make_shared<detail::Registry>()) {}

bool MemoryNoticeCenter::post(std::string_view name) {
    if (!is_valid_name(name)) return false;
    {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(name);
    }
    const std::string n(name);
    registry_->deliver(&n);
    return true;
}

observe::Subscription MemoryNoticeCenter::observe(std::string_view name, dispatch::Executor& queue,
                                                  std::function<void()> handler) {
    if (!is_valid_name(name)) return {};
    return registry_->add(registry_, std::string(name), queue, std::move(handler));
}

std::vector<std::string> MemoryNoticeCenter::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

// ---- the group container's center ---------------------------------------------------------

namespace {

struct GroupCenters {
    std::mutex mutex;
    std::shared_ptr<NoticeCenter> override_center;
    std::map<std::filesystem::path, std::shared_ptr<NoticeCenter>> by_directory;
};

GroupCenters& group_centers() {
    static auto* centers = new GroupCenters();  // never destroyed: watchers may outlive statics
    return *centers;
}

}  // namespace

std::shared_ptr<NoticeCenter> group_center() {
    auto& centers = group_centers();
    {
        std::lock_guard lock(centers.mutex);
        if (centers.override_center) return centers.override_center;
    }
    auto root = container::group_container();
    if (!root) return nullptr;
    auto directory = *root / ".notices";
    std::lock_guard lock(centers.mutex);
    auto& center = centers.by_directory[directory];
    if (!center) center = std::make_shared<InotifyNoticeCenter>(directory);
    return center;
}

void set_group_center_for_testing(std::shared_ptr<NoticeCenter> center) {
    auto& centers = group_centers();
    std::lock_guard lock(centers.mutex);
    centers.override_center = std::move(center);
}

}  // namespace tavik::os::notices
