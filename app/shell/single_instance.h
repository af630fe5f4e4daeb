// One TavikKey per user: the first start listens on a local socket in the user's runtime
// directory; a later start hands it one short message (reopen, or an address the browser gave
// our URL scheme), waits for the acknowledgement and exits.
#pragma once

#include "app/shell/instance_message.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;

namespace tavik::app {

// "$XDG_RUNTIME_DIR/tavik", else "/tmp/tavik-<uid>"; made 0700.
std::filesystem::path instanceDirectory();

class SingleInstance final : public QObject {
public:
    static constexpr int kAckTimeoutMs = 2000;

    explicit SingleInstance(std::filesystem::path socket);
    ~SingleInstance() override;

    // Hands `message` to a running instance; true when it acknowledged in time. Needs no
    // QCoreApplication and starts no thread.
    bool sendToRunning(const InstanceMessage& message) const;
    // Listens for later starts (a socket nobody answers on is replaced); false when it cannot.
    bool listen(std::function<void(const InstanceMessage&)> onMessage);
    // Whether this is the one instance alive, even when another did not answer in time: a lock on
    // the socket's folder, held from here while this object lives (however the process ends, the
    // kernel lets go of it); false while another process holds it.
    bool claim();

private:
    std::filesystem::path socket_;
    std::unique_ptr<QLocalServer> server_;
    int lock_ = -1;
};

}  // namespace tavik::app
