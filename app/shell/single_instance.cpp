#include "app/shell/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::app {

std::filesystem::path instanceDirectory() {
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
    if (lock_ >= 0) return true;
    const int folder = ::open(socket_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        ::close(folder);
        return false;
    }
    lock_ = folder;
    return true;
}

bool SingleInstance::sendToRunning(const InstanceMessage& message) const {
    const std::string bytes = encodeInstanceMessage(message);
    if (bytes.size() > kInstanceMessageLimit) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_.string()));
    if (!socket.waitForConnected(kAckTimeoutMs)) return false;
    socket.write(bytes.data(), qint64(bytes.size()));
    socket.write("\n", 1);
    if (!socket.waitForBytesWritten(kAckTimeoutMs)) return false;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(kAckTimeoutMs)) return false;
        reply += socket.readAll();
        if (reply.size() > 16) return false;
    }
    return reply.startsWith(QByteArray(kInstanceAck.data(), qsizetype(kInstanceAck.size())));
}

bool SingleInstance::listen(std::function<void(const InstanceMessage&)> onMessage) {
    server_ = std::make_unique<QLocalServer>();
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
