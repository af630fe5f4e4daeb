// Name-only notices between the processes that share the group container (the stand-in for
// Darwin notifications). A post renames an empty file into "<dir>" as "<name>@<pid>-<n>"; every
// process watching that directory with inotify sees one IN_MOVED_TO per post and runs each
// observer of the name on the executor the observer gave, never on the watcher thread.
#pragma once

#include "os/dispatch/executor.h"
#include "os/observe/subscription.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavik::os::notices {

// Names are file names: letters, digits, '.', '-' and '_', not starting with '.', at most 200
// bytes. Other names are refused (a post does nothing, an observation never fires).
bool is_valid_name(std::string_view name);

class NoticeCenter {
public:
    virtual ~NoticeCenter() = default;
    // Delivers the notice to every observer of `name`, in this and the other processes.
    // False when the name is refused or the notice could not be written.
    virtual bool post(std::string_view name) = 0;
    // Runs `handler` on `queue` once per notice of `name` until the subscription dies. `queue`
    // must outlive the subscription. A handler already handed to its queue still runs after the
    // subscription ends.
    virtual observe::Subscription observe(std::string_view name, dispatch::Executor& queue,
                                          std::function<void()> handler) = 0;
};

namespace detail {
class Registry;
}

class InotifyNoticeCenter final : public NoticeCenter {
public:
    // `directory` is created (0700) on the first post or observation.
    explicit InotifyNoticeCenter(std::filesystem::path directory);
    ~InotifyNoticeCenter() override;
    InotifyNoticeCenter(const InotifyNoticeCenter&) = delete;
    InotifyNoticeCenter& operator=(const InotifyNoticeCenter&) = delete;

    bool post(std::string_view name) override;
    observe::Subscription observe(std::string_view name, dispatch::Executor& queue,
                                  std::function<void()> handler) override;

    const std::filesystem::path& directory() const { return directory_; }

private:
    bool start_watching();  // under mutex_
    void watch_loop();

    std::filesystem::path directory_;
    std::shared_ptr<detail::Registry> registry_;
    std::mutex mutex_;
    int inotify_fd_ = -1;
    int stop_fd_ = -1;
    std::thread watcher_;
};

// In-process notices for tests: records what was posted and delivers to this center's observers
// through their executors.
class MemoryNoticeCenter final : public NoticeCenter {
public:
    MemoryNoticeCenter();
    bool post(std::string_view name) override;
    observe::Subscription observe(std::string_view name, dispatch::Executor& queue,
                                  std::function<void()> handler) override;
    std::vector<std::string> posted() const;

private:
    std::shared_ptr<detail::Registry> registry_;
    mutable std::mutex mutex_;
    std::vector<std::string> posted_;
};

// The notices of the group container ("<container>/.notices"), one center per container path
// for the life of the process; nullptr when there is no container. A center installed with
// set_group_center_for_testing is answered instead while it is installed.
std::shared_ptr<NoticeCenter> group_center();
void set_group_center_for_testing(std::shared_ptr<NoticeCenter> center);

}  // namespace tavik::os::notices
