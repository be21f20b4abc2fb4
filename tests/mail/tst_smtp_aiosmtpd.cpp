// The SMTP client against a real aiosmtpd on 127.0.0.1: the envelope and the
// authentication the server decoded, the stored mail read back by Python's
// email package, refusals by the server, and the SSL and STARTTLS connections
// with the server's throw-away certificate authority.
#include <QFile>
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
#include "testsupport/TestSmtpServer.h"

using testsupport::ReceivedMail;
using testsupport::TestSmtpServer;

namespace {

const QString kUser = QStringLiteral("mailer@corvane.example");
// The password holds a blank and a non-ASCII letter. login() succeeds only if both AUTH mechanisms
// carry it to the server in the form the server was started with.
const QString kPassword = QString::fromUtf8("quorvel@586 ä");

// Owns one SmtpClient and records every smtpError in emission order, so tests can compare the
// exact sequence of errors and not just whether one occurred.
struct Client {
    Client(int port, SmtpClient::ConnectionType type) : smtp(new SmtpClient(QStringLiteral("127.0.0.1"), port, type)) {
        // Ten seconds for replies and for the connection, so that a real server on loopback is
        // never cut off by a time-out in these tests.
        smtp->setResponseTimeout(10000);
        smtp->setConnectionTimeout(10000);
        // The lambda captures this, so the Client must stay where it was built for as long as smtp
        // can emit. Destroying the Client destroys the SmtpClient with it.
        QObject::connect(smtp.get(), &SmtpClient::smtpError, [this](SmtpClient::SmtpError e) { errors << e; });
    }
    std::unique_ptr<SmtpClient> smtp;
    QList<int> errors;
};

}  // namespace

class TestSmtpAiosmtpd : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs the method the client is told to use with the mechanism name the server
    // records, so the server's record proves which mechanism actually ran.
    void sendsAndTheServerStoresIt_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("mechanism");
        QTest::newRow("AUTH PLAIN") << int(SmtpClient::AuthPlain) << "PLAIN";
        QTest::newRow("AUTH LOGIN") << int(SmtpClient::AuthLogin) << "LOGIN";
    }
    // One mail with To, Cc and Bcc recipients, a UTF-8 body with dot lines, and a binary
    // attachment, read back both from the envelope and from the stored data.
    void sendsAndTheServerStoresIt() {
        QFETCH(int, method);
        QFETCH(QString, mechanism);
        TestSmtpServer server;
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));

        QTemporaryDir dir;
        QByteArray dump;
        // i * 7 wraps when cast to char, so the bytes cover every value, including NUL, CR and LF.
        // For example, i = 37 gives 259, which is stored as 3.
        for (int i = 0; i < 3000; ++i) dump.append(static_cast<char>(i * 7));
        QFile file(dir.path() + QStringLiteral("/crashcore.dmp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dump);
        file.close();

        MimeMessage message;
        message.setSender(new EmailAddress(kUser, kUser));
        message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example"), QStringLiteral("corvane")));
        message.addRecipient(new EmailAddress(QStringLiteral("copy@corvane.example")), MimeMessage::Cc);
        message.addRecipient(new EmailAddress(QStringLiteral("hidden@corvane.example")), MimeMessage::Bcc);
        message.setSubject(QStringLiteral("Brelion Corvane for Win Feedback."));
        const QString body = QString::fromUtf8("客户邮箱：\tuser@x.example\n版本号：\t2.0.1.6\n.\n.. two dots\nend");
        MimeText text(body);
        // This attachment is read from the file on disk, unlike the byte-array attachments
        // elsewhere, so the file must be written and closed before this line.
        MimeAttachment attachment(new QFile(dir.path() + QStringLiteral("/crashcore.dmp")));
        message.addPart(&text);
        message.addPart(&attachment);

        Client c(server.port(), SmtpClient::TcpConnection);
        c.smtp->setUser(kUser);
        c.smtp->setPassword(kPassword);
        c.smtp->setAuthMethod(static_cast<SmtpClient::AuthMethod>(method));
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(c.smtp->login());
        QVERIFY(c.smtp->sendMail(message));
        c.smtp->quit();
        // Any smtpError during connect, login, send or quit fails the row, even if every call
        // returned true.
        QVERIFY(c.errors.isEmpty());

        const QList<ReceivedMail> mails = server.messages(1);
        QCOMPARE(mails.size(), 1);
        const ReceivedMail& mail = mails.first();
        QCOMPARE(mail.mailFrom, kUser);
        // The envelope lists the Bcc address too, after To and Cc, in the order the recipients
        // were added.
        QCOMPARE(mail.recipients,
                 QStringList({"support@corvane.example", "copy@corvane.example", "hidden@corvane.example"}));
        QCOMPARE(mail.login, kUser);
        QCOMPARE(mail.mechanism, mechanism);

        const mailtest::ParsedMail parsed = mailtest::parseMail(mail.data);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY2(parsed.defects.isEmpty(), qPrintable(parsed.defects.join(", ")));
        // setSender was given the address as its display name too, hence the address appears twice
        // in the header.
        QCOMPARE(parsed.headers.value("From"), kUser + QStringLiteral(" <") + kUser + QLatin1Char('>'));
        QCOMPARE(parsed.headers.value("Subject"), QStringLiteral("Brelion Corvane for Win Feedback."));
        // The Bcc recipient reached the server through RCPT only; no header names it.
        QVERIFY(!parsed.headers.contains("Bcc"));
        QCOMPARE(parsed.parts.size(), 2);
        // The body arrives whole, with CRLF line ends on the wire and the lone
        // "." line intact.
        QCOMPARE(QString::fromUtf8(parsed.parts.at(0).payload), body);
        // Checks the raw stored data, not the parsed part. Line ends are CRLF here, while the
        // parsed payload above compares equal to the LF body.
        QVERIFY(mail.data.contains("\t2.0.1.6\r\n.\r\n.. two dots\r\nend\r\n"));
        QCOMPARE(parsed.parts.at(1).fileName, QStringLiteral("crashcore.dmp"));
        // The attachment decodes back to all 3000 bytes exactly.
        QCOMPARE(parsed.parts.at(1).payload, dump);
    }

    // A user's paragraph longer than a mail line (998 octets) goes out
    // quoted-printable: the server, which refuses longer lines, stores the
    // mail, every stored line fits, and the text decodes back to its exact
    // bytes. A text whose lines fit goes out as 8bit, as it is.
    void longLinesArrive_data() {
        // The expected Content-Transfer-Encoding depends only on whether any line of the UTF-8
        // body exceeds MimeText::kMaxLineOctets.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("encoding");
        const QString cjk = QString::fromUtf8("客");
        // 1000 octets on one line is two more than 998.
        QTest::newRow("1000 ASCII") << QString(1000, QLatin1Char('a')) << "quoted-printable";
        // Each CJK letter is three octets in UTF-8, so 334 of them make 1002 octets on one line.
        QTest::newRow("334 CJK") << cjk.repeated(334) << "quoted-printable";
        // The repeated piece is 33 ASCII octets, six for the two CJK letters and a blank: 40
        // octets, times 200 is 8000 on one line. It also holds '=', which quoted-printable must
        // escape.
        QTest::newRow("feedback paragraph")
            << QString::fromUtf8("客户邮箱：\tuser@x.example\n版本号：\t2.0.1.6\n.\n") +
                   QString::fromUtf8("Ein langer Absatz ohne Umbruch = 客户 ").repeated(200) + "\nend"
            << "quoted-printable";
        // Exactly at the limit, so no re-encoding is needed.
        QTest::newRow("998 ASCII fits") << QString(998, QLatin1Char('b')) << "8bit";
    }
    void longLinesArrive() {
        QFETCH(QString, body);
        QFETCH(QString, encoding);
        TestSmtpServer server;
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));
        MimeMessage message;
        message.setSender(new EmailAddress(kUser));
        message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example")));
        MimeText text(body);
        message.addPart(&text);
        Client c(server.port(), SmtpClient::TcpConnection);
        c.smtp->setUser(kUser);
        c.smtp->setPassword(kPassword);
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(c.smtp->login());
        QVERIFY2(c.smtp->sendMail(message), qPrintable(c.smtp->getResponseText()));
        c.smtp->quit();
        QVERIFY(c.errors.isEmpty());

        const QList<ReceivedMail> mails = server.messages(1);
        QCOMPARE(mails.size(), 1);
        const QByteArray data = mails.first().data;
        // Matches the header as a whole line, so a part header that merely contains the word
        // cannot satisfy it.
        QVERIFY(data.contains("\r\nContent-Transfer-Encoding: " + encoding.toLatin1() + "\r\n"));
        // Splitting at LF leaves each line's CR in place, hence the one extra octet allowed.
        for (const QByteArray& line : data.split('\n')) QVERIFY(line.size() <= MimeText::kMaxLineOctets + 1);
        const mailtest::ParsedMail parsed = mailtest::parseMail(data);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY2(parsed.defects.isEmpty(), qPrintable(parsed.defects.join(", ")));
        QCOMPARE(parsed.parts.size(), 1);
        // Compared as UTF-8 bytes: the decoded text must equal the body octet for octet.
        QCOMPARE(parsed.parts.at(0).payload, body.toUtf8());
    }

    // Line breaks and quotes in the subject, a display name and a file name
    // arrive as those values: the server stores no extra header, recipient or
    // body.
    void headerValuesArriveIntact() {
        TestSmtpServer server;
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));
        // CRLF pairs try to start a new header and then a body of their own.
        const QString subject = QStringLiteral("Hi\r\nX-Evil: 1\r\n\r\nforged body");
        // The display name tries to smuggle in a Bcc header.
        const QString name = QStringLiteral("Eve\r\nBcc: spy@corvane.example");
        // The file name mixes a quote, a line break and a header.
        const QString fileName = QStringLiteral("we\"ird\r\nX-Evil: 1\r\n.log");
        MimeMessage message;
        message.setSender(new EmailAddress(kUser, name));
        message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example")));
        message.setSubject(subject);
        MimeText text(QStringLiteral("real body"));
        MimeAttachment attachment(QByteArray("log\n"), fileName);
        message.addPart(&text);
        message.addPart(&attachment);
        Client c(server.port(), SmtpClient::TcpConnection);
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(c.smtp->login(kUser, kPassword));
        QVERIFY(c.smtp->sendMail(message));
        c.smtp->quit();

        const QList<ReceivedMail> mails = server.messages(1);
        QCOMPARE(mails.size(), 1);
        // Only the real recipient is in the envelope; the Bcc text in the display name added none.
        QCOMPARE(mails.first().recipients, QStringList{QStringLiteral("support@corvane.example")});
        // None of the injected texts may begin a line of the stored data, which is where a header
        // or body line would have to start.
        for (const QByteArray& bad : {QByteArray("\nX-Evil"), QByteArray("\nBcc"), QByteArray("\nforged")})
            QVERIFY2(!mails.first().data.contains(bad), mails.first().data.constData());
        const mailtest::ParsedMail parsed = mailtest::parseMail(mails.first().data);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY2(parsed.defects.isEmpty(), qPrintable(parsed.defects.join(", ")));
        QCOMPARE(parsed.headers.value("Subject"), subject);
        QCOMPARE(parsed.headers.value("From"), name + QStringLiteral(" <") + kUser + QLatin1Char('>'));
        QCOMPARE(parsed.parts.size(), 2);
        QCOMPARE(parsed.parts.at(0).payload, QByteArray("real body"));
        QCOMPARE(parsed.parts.at(1).fileName, fileName);
        // Both file-name readings of the parser agree on the exact original value.
        QCOMPARE(parsed.parts.at(1).fileNameStrict, fileName);
    }

    void wrongPassword() {
        TestSmtpServer server;
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));
        Client c(server.port(), SmtpClient::TcpConnection);
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(!c.smtp->login(kUser, QStringLiteral("wrong")));
        // The 535 reply is reported first as ClientError, then the login failure itself, in that
        // order.
        QCOMPARE(c.errors, QList<int>({SmtpClient::ClientError, SmtpClient::AuthenticationFailedError}));
    }

    void refusals_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("error");
        // As the rows show, a 4xx refusal is reported as ServerError, and a 5xx one as
        // ClientError.
        QTest::newRow("MAIL 451") << int(TestSmtpServer::Stage::Mail) << "451 try later"
                                  << int(SmtpClient::ServerError);
        QTest::newRow("RCPT 550") << int(TestSmtpServer::Stage::Rcpt) << "550 No such user"
                                  << int(SmtpClient::ClientError);
        QTest::newRow("DATA 554") << int(TestSmtpServer::Stage::Data) << "554 rejected" << int(SmtpClient::ClientError);
    }
    void refusals() {
        QFETCH(int, stage);
        QFETCH(QString, reply);
        QFETCH(int, error);
        TestSmtpServer server;
        QString startError;
        QVERIFY2(server.start(kUser, kPassword, &startError), qPrintable(startError));
        // Set after start(): the server answers the chosen stage with this reply instead of
        // accepting.
        server.setReject(static_cast<TestSmtpServer::Stage>(stage), reply);
        MimeMessage message;
        message.setSender(new EmailAddress(kUser));
        message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example")));
        MimeText text(QStringLiteral("x"));
        message.addPart(&text);
        Client c(server.port(), SmtpClient::TcpConnection);
        QVERIFY(c.smtp->connectToHost());
        QVERIFY(c.smtp->login(kUser, kPassword));
        QVERIFY(!c.smtp->sendMail(message));
        // Exactly one error per refusal; the send stops at the refused stage.
        QCOMPARE(c.errors, QList<int>{error});
        // Nothing was stored; called without a count, unlike the accepted cases.
        QCOMPARE(server.messages().size(), 0);
    }

    void encryptedConnections_data() {
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("type");
        // SSL is TLS from the first byte; STARTTLS upgrades a plain connection after the greeting.
        QTest::newRow("SSL") << int(TestSmtpServer::Security::Ssl) << int(SmtpClient::SslConnection);
        QTest::newRow("STARTTLS") << int(TestSmtpServer::Security::StartTls) << int(SmtpClient::TlsConnection);
    }
    void encryptedConnections() {
        QFETCH(int, security);
        QFETCH(int, type);
        TestSmtpServer server;
        server.setSecurity(static_cast<TestSmtpServer::Security>(security));
        QString error;
        QVERIFY2(server.start(kUser, kPassword, &error), qPrintable(error));
        MimeMessage message;
        message.setSender(new EmailAddress(kUser));
        message.addRecipient(new EmailAddress(QStringLiteral("support@corvane.example")));
        MimeText text(QStringLiteral("over TLS"));
        message.addPart(&text);

        // The client sets no TLS options of its own; the test trusts the
        // server's authority on the socket.
        Client c(server.port(), static_cast<SmtpClient::ConnectionType>(type));
        // The socket exists before connecting, and both connection types give a QSslSocket, so the
        // cast must succeed.
        auto* socket = qobject_cast<QSslSocket*>(c.smtp->getSocket());
        QVERIFY(socket);
        // Replaces the whole configuration, so this socket trusts only what the server's
        // configuration holds.
        socket->setSslConfiguration(server.sslConfiguration());
        QVERIFY(c.smtp->connectToHost());
        // Encryption is in place as soon as connectToHost returns, for both types, before any
        // credentials go out.
        QVERIFY(socket->isEncrypted());
        QVERIFY(c.smtp->login(kUser, kPassword));
        QVERIFY(c.smtp->sendMail(message));
        c.smtp->quit();
        const QList<ReceivedMail> mails = server.messages(1);
        QCOMPARE(mails.size(), 1);
        QVERIFY(mails.first().data.contains("over TLS"));
        // The server itself recorded that the mail came under TLS.
        QVERIFY(mails.first().tls);

        // Without trusting that authority the handshake fails: a connection
        // error, not a hang.
        Client untrusting(server.port(), static_cast<SmtpClient::ConnectionType>(type));
        QVERIFY(!untrusting.smtp->connectToHost());
        // A failed handshake is reported as ConnectionTimeoutError, and only once.
        QCOMPARE(untrusting.errors, QList<int>{SmtpClient::ConnectionTimeoutError});
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestSmtpAiosmtpd)
#include "tst_smtp_aiosmtpd.moc"
