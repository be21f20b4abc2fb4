// The SMTP client on a slow uplink: a loopback shaped by tc in a network of
// the test's own (a DSL or mobile line of 600 kbit/s or 2 Mbit/s whose modem
// queues 1.5 MB), plain, over STARTTLS and over SSL, the client with its own
// socket settings, the server reading as fast as the line brings. A mail that
// needs longer than the reply time-out, and longer than the write time-out,
// but moves all the time is sent and reported sent, once; a server that stops
// reading fails the send within about the write time-out. The time-outs are
// shortened (through the client's setters) so that a mail of a few hundred
// kilobytes outlasts them.
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "mail/EmailAddress.h"
#include "mail/MimeAttachment.h"
#include "mail/MimeMessage.h"
#include "mail/MimeText.h"
#include "mail/SmtpClient.h"
#include "support/MailTestSupport.h"
#include "support/ScriptedSmtpServer.h"
#include "testsupport/ServerUtil.h"
#include "testsupport/ShapedLine.h"
#include "testsupport/TestSmtpServer.h"

using testsupport::ReceivedMail;
using testsupport::TestSmtpServer;

namespace {

const QString kUser = QStringLiteral("mailer@corvane.example");
const QString kPassword = QStringLiteral("quorvel@586");

// What a modem of an ordinary uplink holds before it drops.
constexpr int kModemQueueBytes = 1536 * 1024;
// Shorter than the mails take on the line below.
constexpr int kReplyTimeoutMs = 3000;
constexpr int kWriteTimeoutMs = 3000;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that Base64 spreads over every letter and no mail text contains.
QByteArray attachmentBytes(int size) {
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return content;
}

// The client with the test's time-outs and the trust of the test's
// certificate authority, nothing else.
struct Client {
    Client(int port, SmtpClient::ConnectionType type, const QString& caCert)
        : smtp(new SmtpClient(QStringLiteral("127.0.0.1"), port, type)) {
        smtp->setResponseTimeout(kReplyTimeoutMs);
        smtp->setSendMessageTimeout(kWriteTimeoutMs);
        smtp->setConnectionTimeout(10000);
        if (auto* socket = qobject_cast<QSslSocket*>(smtp->getSocket())) {
            QSslConfiguration config = socket->sslConfiguration();
            config.setCaCertificates(config.caCertificates() + QSslCertificate::fromPath(caCert));
            socket->setSslConfiguration(config);
        }
        QObject::connect(smtp.get(), &SmtpClient::smtpError, [this](SmtpClient::SmtpError e) { errors << e; });
    }
    std::unique_ptr<SmtpClient> smtp;
    QList<int> errors;
};

void fillMessage(MimeMessage& message, MimeText& text, MimeAttachment& attachment) {
    message.setSender(new EmailAddress(kUser));
    message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example")));
    message.addPart(&text);
    message.addPart(&attachment);
}

}  // namespace

class TestSmtpShapedLine : public QObject {
    Q_OBJECT

    QTemporaryDir m_certificateDir;
    testsupport::TestCertificates m_certificates;

private slots:
    void initTestCase() {
        ZN_REQUIRE_BINARY(QStringLiteral("openssl"));
        // First of all, before any thread: the servers and the client all
        // live in the test's own network.
        QString why;
        if (!testsupport::enterOwnNetwork(&why)) QSKIP(qPrintable(why));
        if (!testsupport::shapeLineTowards(9, 600, kModemQueueBytes, &why)) QSKIP(qPrintable(why));
        QVERIFY2(testsupport::makeTestCertificates(m_certificateDir.path(), &m_certificates, &why), qPrintable(why));
    }

    // The mail needs several times the reply time-out on the line, and more
    // than the write time-out: the reply to its end is waited for only once
    // the last byte has reached the server, and the write time-out counts
    // from the last progress, not from the start. At 600 kbit/s the mail is
    // more than the system's send buffer grows to, and a third of that buffer
    // takes longer to drain than the write time-out.
    void sentOverASlowLine_data() {
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("kbitPerSecond");
        QTest::addColumn<int>("seconds");  // about, on the line
        const int plain = int(TestSmtpServer::Security::Plain);
        const int startTls = int(TestSmtpServer::Security::StartTls);
        QTest::newRow("plain, 600 kbit/s") << plain << 600 << 16;
        QTest::newRow("STARTTLS, 600 kbit/s") << startTls << 600 << 16;
        QTest::newRow("SSL, 600 kbit/s") << int(TestSmtpServer::Security::Ssl) << 600 << 8;
        QTest::newRow("plain, 2 Mbit/s") << plain << 2000 << 8;
        QTest::newRow("STARTTLS, 2 Mbit/s") << startTls << 2000 << 8;
    }
    void sentOverASlowLine() {
        QFETCH(int, security);
        QFETCH(int, kbitPerSecond);
        QFETCH(int, seconds);
        const auto serverSecurity = static_cast<TestSmtpServer::Security>(security);
        TestSmtpServer server;
        server.setSecurity(serverSecurity);
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));
        QVERIFY2(testsupport::shapeLineTowards(server.port(), kbitPerSecond, kModemQueueBytes, &error),
                 qPrintable(error));

        // Base64 makes four bytes of three, and a line end every 76.
        const QByteArray content = attachmentBytes(kbitPerSecond * 1000 / 8 * seconds * 3 / 4 * 76 / 78);
        MimeMessage message;
        MimeText text(QStringLiteral("over a slow line"));
        MimeAttachment attachment(content, QStringLiteral("slow.bin"));
        fillMessage(message, text, attachment);
        const SmtpClient::ConnectionType type =
            serverSecurity == TestSmtpServer::Security::Plain ? SmtpClient::TcpConnection
            : serverSecurity == TestSmtpServer::Security::Ssl ? SmtpClient::SslConnection
                                                              : SmtpClient::TlsConnection;
        Client c(server.port(), type, server.caCertPath());
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(c.smtp->login(kUser, kPassword));
        QElapsedTimer sending;
        sending.start();
        const bool sent = c.smtp->sendMail(message);
        const qint64 elapsed = sending.elapsed();
        c.smtp->quit();
        c.smtp.reset();

        QCOMPARE(c.errors, QList<int>());
        QVERIFY(sent);
        // The line did hold the mail back for more than both time-outs;
        // otherwise this row would prove nothing.
        QVERIFY2(elapsed > 2 * qMax(kReplyTimeoutMs, kWriteTimeoutMs), qPrintable(QString::number(elapsed)));
        const QList<ReceivedMail> mails = server.messages(1);
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().tls, serverSecurity != TestSmtpServer::Security::Plain);
        const mailtest::ParsedMail parsed = mailtest::parseMail(mails.first().data);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QCOMPARE(parsed.parts.size(), 2);
        QVERIFY(parsed.parts.at(1).payload == content);
    }

    // A server that takes the data command and then reads nothing more: the
    // line fills its receive buffer and goes quiet, and the send fails with
    // the write time-out, not when the line would have carried the mail.
    void serverThatStopsReading_data() {
        QTest::addColumn<bool>("startTls");
        QTest::newRow("plain") << false;
        QTest::newRow("STARTTLS") << true;
    }
    void serverThatStopsReading() {
        QFETCH(bool, startTls);
        ScriptedSmtpServer server;
        server.setTlsIdentity(QSslCertificate::fromPath(m_certificates.serverCert).value(0),
                              QSslKey(readFile(m_certificates.serverKey), QSsl::Ec));
        QSemaphore released;
        QVERIFY(server.start([&](ScriptedSmtpServer::Session& s) {
            s.send("220 scripted ESMTP\r\n");
            if (!s.expect("EHLO localhost", "250-scripted\r\n250 STARTTLS\r\n")) return;
            if (startTls && (!s.expect("STARTTLS", "220 go ahead\r\n") || !s.startTls() ||
                             !s.expect("EHLO localhost", "250 secure\r\n"))) {
                return;
            }
            if (!s.expect("MAIL FROM: <" + kUser.toUtf8() + ">", "250 ok\r\n")) return;
            if (!s.expect("RCPT TO:<support@corvane.example>", "250 ok\r\n")) return;
            if (!s.expect("DATA", "354 go ahead\r\n")) return;
            released.tryAcquire(1, 120000);
        }));
        QString error;
        QVERIFY2(testsupport::shapeLineTowards(server.port(), 600, kModemQueueBytes, &error), qPrintable(error));

        // Far more than the line, the server's receive buffer and the
        // client's send buffer hold together.
        const QByteArray content = attachmentBytes(6 * 1024 * 1024);
        MimeMessage message;
        MimeText text(QStringLiteral("nobody reads this"));
        MimeAttachment attachment(content, QStringLiteral("stuck.bin"));
        fillMessage(message, text, attachment);
        Client c(server.port(), startTls ? SmtpClient::TlsConnection : SmtpClient::TcpConnection,
                 m_certificates.caCert);
        QVERIFY(c.smtp->connectToHost());
        QElapsedTimer sending;
        sending.start();
        const bool sent = c.smtp->sendMail(message);
        const qint64 elapsed = sending.elapsed();
        released.release();
        c.smtp.reset();
        server.finish();

        QVERIFY(!sent);
        QCOMPARE(c.errors, QList<int>{SmtpClient::SendDataTimeoutError});
        // A generous guard only: the send ends once the line stands still,
        // long before it could have carried the mail (about 110 s).
        QVERIFY2(elapsed < 8 * kWriteTimeoutMs, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestSmtpShapedLine)
#include "tst_smtp_shaped_line.moc"
