#include "ZnSingleApplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/InstanceLock.h"
#include "platform/LogText.h"
#include "UpdaterLogging.h"

namespace {

// A message on the socket: its UTF-8 length as a 32-bit number, then the bytes.
QByteArray frame(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << quint32(utf8.size());
    data.append(utf8);
    return data;
}

}  // namespace

ZnSingleApplication::ZnSingleApplication(int& argc, char** argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled) {
    const QByteArray path = QApplication::applicationFilePath().toUtf8();
    m_strId = QApplication::applicationName() + QLatin1Char('-') +
              QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16));
    // One folder for the lock and the socket, chosen once and held: the
    // socket is bound and reached through the held folder, never by its path,
    // which may be too long for a socket's address and may lead elsewhere by
    // now.
    m_runtime = platform::RuntimeFolder::open();

    switch (platform::acquireInstanceLock(m_runtime, m_strId, &m_nLockHandle)) {
    case platform::InstanceLockResult::Acquired: startServer(); break;
    case platform::InstanceLockResult::AlreadyExists: m_bRunning = true; break;
    case platform::InstanceLockResult::Failed: break;  // no lock at all: run alone, unreachable
    }
}

ZnSingleApplication::~ZnSingleApplication() {
    stopServer();
    if (m_nLockHandle >= 0) ::close(m_nLockHandle);
}

bool ZnSingleApplication::isRunning() const { return m_bRunning; }

QString ZnSingleApplication::socketName() const { return m_strId + QStringLiteral(".socket"); }

void ZnSingleApplication::startServer() {
    // We hold the lock, so no other instance listens: a socket file left here
    // belongs to an instance that has gone.
    m_runtime.remove(socketName());
    m_nServerSocket = m_runtime.listenSocket(socketName());
    if (m_nServerSocket < 0) {
        warnUnreachable(qt_error_string(errno));
        return;
    }
    // Unless the socket is ours and lies in the held folder beside the lock,
    // where the folder's path leads a later start, close it and run
    // unreachable, as without a runtime folder.
    if (!m_runtime.holdsOwnSocket(socketName())) {
        stopServer();
        warnUnreachable(QStringLiteral("the folder's path no longer leads to it, or the socket is not ours alone"));
        return;
    }
    m_pServerNotifier = new QSocketNotifier(m_nServerSocket, QSocketNotifier::Read, this);
    connect(m_pServerNotifier, &QSocketNotifier::activated, this, &ZnSingleApplication::acceptConnection);
}

// Closes the listening socket and removes its file from the held folder,
// which only the holder of the lock (still us) binds in.
void ZnSingleApplication::stopServer() {
    if (m_nServerSocket < 0) return;
    delete m_pServerNotifier;
    m_pServerNotifier = nullptr;
    ::close(m_nServerSocket);
    m_nServerSocket = -1;
    m_runtime.remove(socketName());
}

void ZnSingleApplication::warnUnreachable(const QString& why) const {
    const QString folder = platform::logText(m_runtime.path());
    qCWarning(lcUpdaterStartup).noquote()
        << QStringLiteral("no socket in %1: a later start cannot bring this window to the front (%2)").arg(folder, why);
}

void ZnSingleApplication::acceptConnection() {
    for (;;) {
        const int accepted = ::accept4(m_nServerSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waiting (EAGAIN), or none to be had now
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(accepted)) {
            ::close(accepted);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { readMessages(socket, buffer); });
    }
}

void ZnSingleApplication::readMessages(QLocalSocket* socket, QByteArray* buffer) {
    buffer->append(socket->readAll());
    while (buffer->size() >= 4) {
        QDataStream stream(*buffer);
        quint32 length = 0;
        stream >> length;
        if (length > 1024 * 1024) {  // not one of ours
            socket->abort();
            return;
        }
        if (quint32(buffer->size()) < 4 + length) return;
        const QString message = QString::fromUtf8(buffer->mid(4, int(length)));
        buffer->remove(0, int(4 + length));
        emit messageReceived(message);
    }
}

// A socket connected to the running instance, or -1 once `timeout` ms have
// passed, with a warning line that says why.
int ZnSingleApplication::connectToRunning(int timeout) {
    const QDeadlineTimer deadline(timeout);
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        const int fd = m_runtime.connectSocket(socketName());
        if (fd >= 0) return fd;
        const int error = errno;
        // Only a socket not there yet, not listening yet or without room
        // for us yet is worth another try.
        const bool worthWaiting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
        if (!worthWaiting || deadline.hasExpired()) {
            qCWarning(lcUpdaterStartup).noquote()
                << QStringLiteral("the running instance cannot be reached in %1: %2")
                       .arg(platform::logText(m_runtime.path()), qt_error_string(error));
            return -1;
        }
        QThread::msleep(50);
    }
}

bool ZnSingleApplication::sendMessage(const QString& message, int timeout) {
    if (!m_bRunning) return false;
    const QDeadlineTimer deadline(timeout);
    const int fd = connectToRunning(timeout);
    if (fd < 0) return false;
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    socket.write(frame(message));
    bool written = true;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            written = false;
            break;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return written;
}
