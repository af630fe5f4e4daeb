/*
 * Lets one process own a socket folder and take messages from later starts. sendToRunning writes
 * one encoded line to the socket with plain system calls and waits for the acknowledgement; listen
 * is the other end, which reads up to the newline, answers and then calls the handler. claim takes
 * an exclusive lock on the folder, so ownership doesn't depend on whether the socket answers.
 */
#include "app/shell/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavik::app {

std::filesystem::path instanceDirectory() {
    // A relative or empty value counts as unset; user 1000 then gets "/tmp/tavik-1000".
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path dir = runtime && runtime[0] == '/' ? std::filesystem::path(runtime) / "tavik"
                                                             : std::filesystem::path("/tmp") /
                                                                   ("tavik-" + std::to_string(::getuid()));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

SingleInstance::SingleInstance(std::filesystem::path socket) : socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
    if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::claim() {
    // A second flock through a newly opened descriptor would conflict with our own lock, so a
    // repeated claim answers from the one already held.
    if (lock_ >= 0) return true;
    const int folder = ::open(socket_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    // LOCK_NB makes this fail at once instead of waiting for the holder. The descriptor stays open
    // in lock_ because closing it releases the lock.
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        ::close(folder);
        return false;
    }
    lock_ = folder;
    return true;
}

bool SingleInstance::sendToRunning(const InstanceMessage& message) const {
    const std::string bytes = encodeInstanceMessage(message) + "\n";
    // The extra one is the newline that ends the message; the receiver allows the same total.
    if (bytes.size() > kInstanceMessageLimit + 1) return false;
    // Plain socket calls: a start that hands its message over needs no Qt, nor any thread of it.
    // Each step (connecting, writing, the answer) gets kAckTimeoutMs.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // sun_path must also hold the terminating zero, so a path that fills it exactly is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Splits milliseconds into seconds and microseconds: 2000 gives {2, 0}, 1500 would give {1,
    // 500000}.
    const timeval limit{kAckTimeoutMs / 1000, (kAckTimeoutMs % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    for (std::size_t sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed before a full line came; a timeout arrives here as a negative
        // result.
        if (n <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() > 16) return false;
    }
    return reply.starts_with(kInstanceAck);
}

bool SingleInstance::listen(std::function<void(const InstanceMessage&)> onMessage) {
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket with these permissions.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(socket_.string());
    if (!server_->listen(name)) {
        // Nobody answered before we got here, so what is left is a stale socket.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this, onMessage = std::move(onMessage)] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // One buffer per client, shared with its handler, because a message can arrive over
            // several readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            connect(client, &QLocalSocket::readyRead, client, [client, buffer, onMessage] {
                *buffer += client->readAll();
                if (buffer->size() > qsizetype(kInstanceMessageLimit + 1)) {
                    client->abort();
                    return;
                }
                const auto end = buffer->indexOf('\n');
                if (end < 0) return;
                const std::string line = buffer->left(end).toStdString();
                // Acknowledged before onMessage runs, so a slow handler can't use up the sender's
                // timeout. An undecodable line is acknowledged too, then dropped.
                client->write("ok\n");
                client->flush();
                client->disconnectFromServer();
                if (auto message = decodeInstanceMessage(line)) onMessage(*message);
            });
        }
    });
    return true;
}

}  // namespace tavik::app
