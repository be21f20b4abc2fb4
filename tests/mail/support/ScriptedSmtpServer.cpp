#include "support/ScriptedSmtpServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;

// Listens on 127.0.0.1 on a free port; with `receiveBufferBytes`, through a
// socket made here so that the buffer is set before the first connection.
bool listenOnLoopback(QTcpServer& server, int receiveBufferBytes) {
    if (receiveBufferBytes <= 0) return server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        !server.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Takes every connection as a QSslSocket, plain until a script starts TLS.
class SslCapableServer : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }
};

}  // namespace

ScriptedSmtpServer::Session::Session(QSslSocket* socket, ScriptedSmtpServer* server)
    : m_socket(socket),
      m_server(server) {}

void ScriptedSmtpServer::Session::send(const QByteArray& bytes) {
    m_socket->write(bytes);
    while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kWaitMs)) {
    }
}

bool ScriptedSmtpServer::Session::waitForBytes() {
    // The pause is one interval per `m_paceBytes` that came with the last
    // wait: under TLS a wait gives a whole record (up to 16 KiB) at once, and
    // the line must still carry no more than the pace.
    if (m_paceMs > 0) {
        const qint64 intervals = qMax<qint64>(1, (m_arrived + m_paceBytes - 1) / m_paceBytes);
        pause(static_cast<int>(intervals * m_paceMs));
    }
    const qint64 before = m_socket->bytesAvailable();
    const bool arrived = m_socket->waitForReadyRead(kWaitMs);
    m_arrived = m_socket->bytesAvailable() - before;
    return arrived;
}

QByteArray ScriptedSmtpServer::Session::readLine() {
    while (!m_socket->canReadLine()) {
        if (!waitForBytes()) return QByteArray();
    }
    QByteArray line = m_socket->readLine();
    if (line.endsWith("\r\n")) line.chop(2);
    m_server->record(line);
    return line;
}

bool ScriptedSmtpServer::Session::expect(const QByteArray& line, const QByteArray& reply) {
    if (readLine() != line) return false;
    send(reply);
    return true;
}

QByteArray ScriptedSmtpServer::Session::readData() {
    QList<QByteArray> data;
    for (;;) {
        while (!m_socket->canReadLine()) {
            if (!waitForBytes()) return QByteArray();
        }
        QByteArray line = m_socket->readLine();
        if (line.endsWith("\r\n")) line.chop(2);
        if (line == ".") break;
        data << line;
    }
    m_server->record("<data>");
    return data.isEmpty() ? QByteArray() : QByteArray(data.join("\r\n")) + "\r\n";
}

void ScriptedSmtpServer::Session::waitForClose() {
    while (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (!waitForBytes()) break;
        while (m_socket->canReadLine()) {
            QByteArray line = m_socket->readLine();
            if (line.endsWith("\r\n")) line.chop(2);
            m_server->record(line);
        }
    }
}

QByteArray ScriptedSmtpServer::Session::readUntilClose() {
    QByteArray bytes = m_socket->readAll();
    while (m_socket->state() == QAbstractSocket::ConnectedState && waitForBytes()) bytes += m_socket->readAll();
    return bytes + m_socket->readAll();
}

void ScriptedSmtpServer::Session::pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

bool ScriptedSmtpServer::Session::drip(const QByteArray& bytes, int intervalMs) {
    for (const char byte : bytes) {
        if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
        send(QByteArray(1, byte));
        // The pause watches the connection: a close ends it at once.
        const QDeadlineTimer deadline(intervalMs);
        while (!deadline.hasExpired() && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
    }
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 ScriptedSmtpServer::Session::stream(const QByteArray& chunk, qint64 limit) {
    qint64 sent = 0;
    while (sent < limit && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(chunk);
        while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kWaitMs)) {
        }
        if (m_socket->bytesToWrite() > 0) break;
        sent += chunk.size();
    }
    return sent;
}

void ScriptedSmtpServer::Session::setReadPace(int bytes, int intervalMs) {
    // The socket takes no more from the kernel than its buffer holds; a line
    // of the client is far shorter, so a read always finds room.
    m_socket->setReadBufferSize(bytes);
    m_paceBytes = bytes;
    m_paceMs = intervalMs;
}

bool ScriptedSmtpServer::Session::startTls() {
    m_socket->setLocalCertificate(m_server->m_certificate);
    m_socket->setPrivateKey(m_server->m_key);
    m_socket->startServerEncryption();
    return m_socket->waitForEncrypted(kWaitMs);
}

ScriptedSmtpServer::ScriptedSmtpServer() = default;

ScriptedSmtpServer::~ScriptedSmtpServer() { finish(); }

void ScriptedSmtpServer::setTlsIdentity(const QSslCertificate& certificate, const QSslKey& key) {
    m_certificate = certificate;
    m_key = key;
}

void ScriptedSmtpServer::setReceiveBufferSize(int bytes) { m_receiveBufferBytes = bytes; }

bool ScriptedSmtpServer::start(Script script) {
    std::promise<int> listening;
    std::future<int> port = listening.get_future();
    m_thread = std::make_unique<std::thread>([this, script, &listening]() {
        SslCapableServer server;
        if (!listenOnLoopback(server, m_receiveBufferBytes)) {
            listening.set_value(0);
            return;
        }
        listening.set_value(server.serverPort());
        if (!server.waitForNewConnection(kWaitMs)) return;
        std::unique_ptr<QSslSocket> socket(static_cast<QSslSocket*>(server.nextPendingConnection()));
        server.close();
        Session session(socket.get(), this);
        script(session);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
    });
    m_port = port.get();
    return m_port != 0;
}

void ScriptedSmtpServer::finish() {
    if (m_thread && m_thread->joinable()) m_thread->join();
}

QList<QByteArray> ScriptedSmtpServer::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void ScriptedSmtpServer::record(const QByteArray& line) {
    QMutexLocker lock(&m_mutex);
    m_lines << line;
}
