// CNetworkDownloadManager against a real nginx on 127.0.0.1: what ends up in
// the application folder and which signals arrive, for plain downloads,
// redirect chains, the endless redirect, HTTP errors, scheme downgrades (and
// the log line of a refused one), addresses that are not http or https,
// throttled downloads, servers that stop answering (in-test), bodies past the
// ceiling, a save file that cannot be opened or is not the user's own, and
// the memory a large download takes.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include "transfer/NetworkDownloadManager.h"
#include "platform/LogText.h"
#include "platform/Programs.h"
#include "platform/ShownText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TestNginx.h"

using testsupport::TestNginx;

namespace {

QByteArray body(int size, char seed) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char(seed + (i * 7) % 61);
    return data;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The number of requests nginx has logged for `uri`.
int requestsFor(const TestNginx& nginx, const QString& uri) {
    int count = 0;
    for (const auto& entry : nginx.accessLog()) count += entry.uri == uri ? 1 : 0;
    return count;
}

// A server on 127.0.0.1 that accepts every connection, answers each request
// with `answer` (nothing when empty) and then sends nothing more, keeping the
// connection open.
class StallingServer {
public:
    explicit StallingServer(const QByteArray& answer) : m_answer(answer) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_held << socket;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    // The request's head has ended: answer once.
                    if (!socket->readAll().contains("\r\n\r\n") || m_answer.isEmpty()) return;
                    socket->write(m_answer);
                    m_answer.clear();
                });
            }
        });
    }
    ~StallingServer() { qDeleteAll(m_held); }
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1"))); }
    QString url(const QString& scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2/files/setup.bin").arg(scheme).arg(m_server.serverPort());
    }

private:
    QByteArray m_answer;
    QTcpServer m_server;
    QList<QTcpSocket*> m_held;
};

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 processStatusBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Sets the process's peak resident memory (VmHWM) back to what it holds now.
bool resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// A large installer made of holes with a mark at the start of every MiB, so
// that a missing, doubled or misplaced piece shows.
constexpr qint64 kMiB = 1024 * 1024;
// The large installer: many times the read buffer, and about five times the
// real installer, which must still download whole.
constexpr qint64 kLargeInstaller = 1024 * kMiB;
QByteArray markOfMiB(qint64 index) { return QByteArray("MiB ") + QByteArray::number(index) + " of the installer"; }

bool writeMarkedFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (qint64 i = 0; i * kMiB < size; ++i)
        if (!file.seek(i * kMiB) || file.write(markOfMiB(i)) < 0) return false;
    return file.resize(size);
}

// Whether the file at `path` is exactly the marked file of `size`.
bool isMarkedFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != size) return false;
    QByteArray expected;
    for (qint64 i = 0; i * kMiB < size; ++i) {
        const qint64 length = qMin(kMiB, size - i * kMiB);
        expected.fill('\0', int(length));
        const QByteArray mark = markOfMiB(i);
        expected.replace(0, mark.size(), mark);
        if (file.read(length) != expected) return false;
    }
    return true;
}

// Sets the transfer time limit for one test and back to the default after it.
class TransferLimit {
public:
    explicit TransferLimit(int ms) { CNetworkDownloadManager::SetTransferTimeoutMs(ms); }
    ~TransferLimit() { CNetworkDownloadManager::SetTransferTimeoutMs(0); }
};

}  // namespace

class TestDownloadNet : public QObject {
    Q_OBJECT

private:
    TestNginx m_nginx;
    QByteArray m_payload = body(64 * 1024, 'a');
    QByteArray m_bigPayload = body(600 * 1024, 'k');
    QTemporaryDir* m_appDir = nullptr;
    // A file of the user's that only he may read, outside the application
    // folder: no address may bring it into the application folder.
    QTemporaryDir m_private;
    QString privateFile() const { return m_private.path() + QStringLiteral("/private.txt"); }

    // One download into the test's application folder; waits for its end.
    struct Outcome {
        int ends = 0;
        int type = 0;
        bool fileExists = false;
        QByteArray content;
        QList<QPair<qlonglong, qlonglong>> progress;
    };
    Outcome download(const QString& fileName, const QString& url, DOWNLOADTYPE type) {
        Outcome outcome;
        CNetworkDownloadManager manager;
        QSignalSpy ends(&manager, &CNetworkDownloadManager::onDownloadFinished);
        QSignalSpy progress(&manager, &CNetworkDownloadManager::SignalDownloadiTunesProcess);
        manager.StartDownload(fileName, QUrl(url), type);
        if (ends.isEmpty()) ends.wait(30000);
        // Nothing more may follow the one end.
        QTest::qWait(50);
        outcome.ends = ends.count();
        if (!ends.isEmpty()) outcome.type = ends.first().first().value<DOWNLOADTYPE>();
        const QString path = m_appDir->path() + QLatin1Char('/') + fileName;
        outcome.fileExists = QFileInfo(path).isFile();
        outcome.content = readAll(path);
        for (const QList<QVariant>& args : progress)
            outcome.progress << qMakePair(args.at(0).toLongLong(), args.at(1).toLongLong());
        return outcome;
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<DOWNLOADTYPE>("DOWNLOADTYPE");
        m_nginx.addFile(QStringLiteral("files/setup.bin"), m_payload);
        m_nginx.addFile(QStringLiteral("files/big.bin"), m_bigPayload);
        m_nginx.addFile(QStringLiteral("files/other.bin"), "a different body");
        // Two hops, on the same server.
        m_nginx.addRedirect(QStringLiteral("/hop1"), QStringLiteral("/hop2"), 302);
        m_nginx.addRedirect(QStringLiteral("/hop2"), QStringLiteral("/files/setup.bin"), 301);
        // /chain0 -> /chain1 -> ... -> /chain10 -> the file: eleven redirects
        // from /chain0, ten from /chain1.
        for (int i = 0; i < 11; ++i)
            m_nginx.addRedirect(QStringLiteral("/chain%1").arg(i),
                                i == 10 ? QStringLiteral("/files/setup.bin") : QStringLiteral("/chain%1").arg(i + 1));
        m_nginx.addRedirect(QStringLiteral("/loop"), QStringLiteral("/loop"), 302);
        // From https to plain http, and the other way.
        m_nginx.addRedirect(QStringLiteral("/to-http"), QStringLiteral("@HTTP@/files/setup.bin"), 302);
        m_nginx.addRedirect(QStringLiteral("/to-https"), QStringLiteral("@HTTPS@/files/setup.bin"), 302);
        // From https to plain http, to addresses that decode to line breakers.
        m_nginx.addRedirect(QStringLiteral("/forged-ls"), QStringLiteral("@HTTP@/a%E2%80%A8Zn%20forged"), 302);
        m_nginx.addRedirect(QStringLiteral("/forged-ps"), QStringLiteral("@HTTP@/a%E2%80%A9Zn%20forged"), 302);
        m_nginx.addRedirect(QStringLiteral("/forged-nel"), QStringLiteral("@HTTP@/a%C2%85Zn%20forged"), 302);
        m_nginx.addThrottle(QStringLiteral("/slow/"), 200 * 1024);
        m_nginx.addFile(QStringLiteral("slow/big.bin"), m_bigPayload);
        // Addresses that are not http or https, first or after a redirect.
        QFile secret(privateFile());
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("the user's private notes");
        secret.close();
        QVERIFY(secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_nginx.addRedirect(QStringLiteral("/to-file"), QUrl::fromLocalFile(privateFile()).toString(), 302);
        m_nginx.addRedirect(QStringLiteral("/to-data"), QStringLiteral("data:,SECRET"), 302);
        // Bodies past the ceilings: an installer that announces more than
        // its ceiling (holes: nothing of it is on the disk), and configuration
        // files sent compressed, which announce no size of their own.
        const qint64 beyondInstaller = CNetworkDownloadManager::kMaxInstallerBytes + kMiB;
        QVERIFY(QFile::resize(m_nginx.addFile(QStringLiteral("huge/iTunesSetup.exe"), QByteArray()), beyondInstaller));
        const qint64 beyondConfig = CNetworkDownloadManager::kMaxConfigFileBytes + kMiB;
        QVERIFY(QFile::resize(m_nginx.addFile(QStringLiteral("packed/huge.xml"), QByteArray()), beyondConfig));
        m_nginx.addFile(QStringLiteral("packed/setup.bin"), m_payload);
        m_nginx.addConfig(QStringLiteral("location ^~ /packed/ { gzip on; gzip_types *; gzip_min_length 0; }"));
        // The large installer comes as fast as nginx can send it.
        QVERIFY(
            writeMarkedFile(m_nginx.addFile(QStringLiteral("fast/iTunesSetup.exe"), QByteArray()), kLargeInstaller));
        m_nginx.addConfig(QStringLiteral("location ^~ /fast/ { sendfile on; }"));
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
        // The program's requests carry no TLS settings of their own: trust the
        // test's authority process-wide.
        QSslConfiguration::setDefaultConfiguration(m_nginx.sslConfiguration());
    }

    void init() {
        m_appDir = new QTemporaryDir;
        QVERIFY(m_appDir->isValid());
        platform::setApplicationDir(m_appDir->path());
    }

    void cleanup() {
        platform::setApplicationDir(QString());
        delete m_appDir;
        m_appDir = nullptr;
    }

    // Every way a download can end: one end signal with its type; the body
    // saved only on success, and only the final body after redirects.
    void endings_data() {
        QTest::addColumn<QString>("url");  // "http:..." / "https:..." + path, or the address itself
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("saved");
        QTest::newRow("plain http") << "http:/files/setup.bin" << int(kDownloadType_iTunesSetup) << true;
        QTest::newRow("plain https") << "https:/files/setup.bin" << int(kDownloadType_EmailConfig) << true;
        QTest::newRow("two redirects") << "http:/hop1" << int(kDownloadType_iTunesSetup) << true;
        QTest::newRow("ten redirects") << "http:/chain1" << int(kDownloadType_iTunesSetup) << true;
        QTest::newRow("eleven redirects") << "http:/chain0" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("endless redirect") << "http:/loop" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("404") << "http:/files/missing.bin" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("404 of the table")
            << "https:/files/missing.bin" << int(kDownloadType_iTunesSetupUrlConfig) << false;
        QTest::newRow("https to http, mail file") << "https:/to-http" << int(kDownloadType_EmailConfig) << false;
        QTest::newRow("https to http, table") << "https:/to-http" << int(kDownloadType_iTunesSetupUrlConfig) << false;
        QTest::newRow("https to http, installer") << "https:/to-http" << int(kDownloadType_iTunesSetup) << true;
        QTest::newRow("http to https, table") << "http:/to-https" << int(kDownloadType_iTunesSetupUrlConfig) << true;
        QTest::newRow("nothing listening") << "http-closed:/files/setup.bin" << int(kDownloadType_iTunesSetup) << false;
        // Only http and https, for the first address and every redirect.
        QTest::newRow("a local file") << "file:" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("a data address") << "data:application/octet-stream;base64,U0VDUkVU"
                                        << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("no address") << "" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("redirect to a local file") << "http:/to-file" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("https redirect to a local file") << "https:/to-file" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("redirect to a data address") << "http:/to-data" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("https redirect to a local file, table")
            << "https:/to-file" << int(kDownloadType_iTunesSetupUrlConfig) << false;
        // The ceilings: announced by the installer, counted for a
        // configuration file that announces no size, and a compressed file
        // within its ceiling.
        QTest::newRow("installer larger than its ceiling")
            << "http:/huge/iTunesSetup.exe" << int(kDownloadType_iTunesSetup) << false;
        QTest::newRow("table larger than its ceiling, no size announced")
            << "http:/packed/huge.xml" << int(kDownloadType_iTunesSetupUrlConfig) << false;
        QTest::newRow("compressed body within its ceiling")
            << "https:/packed/setup.bin" << int(kDownloadType_EmailConfig) << true;
    }
    void endings() {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, saved);
        QString address = url;
        const QString path = url.mid(url.indexOf(QLatin1Char(':')) + 1);
        if (url.startsWith(QLatin1String("https:")))
            address = m_nginx.httpsUrl(path);
        else if (url.startsWith(QLatin1String("http-closed:")))
            address = QStringLiteral("http://127.0.0.1:1") + path;
        else if (url.startsWith(QLatin1String("http:")))
            address = m_nginx.httpUrl(path);
        else if (url == QLatin1String("file:"))
            address = QUrl::fromLocalFile(privateFile()).toString();

        // A file left from an earlier run is never taken for this download.
        QFile stale(m_appDir->path() + QStringLiteral("/iTunesSetup.exe"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale contents of an earlier download");
        stale.close();

        const int before = m_nginx.accessLog().size();
        const Outcome outcome = download(QStringLiteral("iTunesSetup.exe"), address, DOWNLOADTYPE(type));
        QCOMPARE(outcome.ends, 1);
        QCOMPARE(outcome.type, type);
        QCOMPARE(outcome.fileExists, saved);
        if (saved) QCOMPARE(outcome.content, m_payload);
        // An installer that announces more than its ceiling is stopped at
        // once, not taken up to the ceiling: what nginx got out before the
        // stop is far below it.
        if (url.contains(QLatin1String("huge/iTunesSetup.exe"))) {
            const QList<testsupport::AccessLogEntry> log = m_nginx.accessLog(before + 1);
            QVERIFY(log.size() > before);
            QVERIFY2(log.last().bodyBytesSent < CNetworkDownloadManager::kMaxConfigFileBytes,
                     qPrintable(QString::number(log.last().bodyBytesSent)));
        }
    }

    // The progress of a throttled download reaches the driver page in steps
    // that grow to the whole size.
    void progressOfAThrottledDownload() {
        const Outcome outcome = download(QStringLiteral("iTunesSetup.exe"),
                                         m_nginx.httpUrl(QStringLiteral("/slow/big.bin")), kDownloadType_iTunesSetup);
        QCOMPARE(outcome.ends, 1);
        QCOMPARE(outcome.content, m_bigPayload);
        QVERIFY2(outcome.progress.size() >= 3, qPrintable(QString::number(outcome.progress.size())));
        qlonglong previous = -1;
        for (const auto& step : outcome.progress) {
            QVERIFY(step.first >= previous);
            QCOMPARE(step.second, qlonglong(m_bigPayload.size()));
            previous = step.first;
        }
        QCOMPARE(outcome.progress.last().first, qlonglong(m_bigPayload.size()));
    }

    // A request that gets no data for the time limit ends as a network error:
    // one end signal, and no file (a partly written one is removed), so that
    // the start-up chain goes on to the product check.
    void stalledServers_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("type");
        QTest::newRow("accepts and never answers") << "http" << QByteArray() << int(kDownloadType_EmailConfig);
        QTest::newRow("never completes the TLS handshake")
            << "https" << QByteArray() << int(kDownloadType_iTunesSetupUrlConfig);
        QTest::newRow("stops in the middle of the body")
            << "http" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n") + QByteArray(3000, 'p')
            << int(kDownloadType_iTunesSetup);
        QTest::newRow("stops after the status line")
            << "http" << QByteArray("HTTP/1.1 200 OK\r\n") << int(kDownloadType_iTunesSetup);
    }
    void stalledServers() {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, answer);
        QFETCH(int, type);
        StallingServer server(answer);
        QVERIFY(server.listen());
        TransferLimit limit(400);
        const Outcome outcome = download(QStringLiteral("iTunesSetup.exe"), server.url(scheme), DOWNLOADTYPE(type));
        QCOMPARE(outcome.ends, 1);
        QCOMPARE(outcome.type, type);
        QVERIFY(!outcome.fileExists);
    }

    // The limit is on a pause, not on the whole download: a throttled one
    // that takes longer than the limit but never pauses that long ends whole.
    void slowButSteadyDownloadIsNotCut() {
        TransferLimit limit(1500);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = download(QStringLiteral("iTunesSetup.exe"),
                                         m_nginx.httpUrl(QStringLiteral("/slow/big.bin")), kDownloadType_iTunesSetup);
        QVERIFY2(clock.elapsed() > 1500, "the download must outlast the limit for this case to mean anything");
        QCOMPARE(outcome.ends, 1);
        QCOMPARE(outcome.content, m_bigPayload);
    }

    // A refused redirect is logged with the address it led to; whatever the
    // server put into it, the line stays one line.
    void aRefusedRedirectIsLoggedOnOneLine_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("shown");  // the address's path as the line shows it
        QTest::newRow("line separator") << "/forged-ls"
                                        << "/a\\u2028Zn forged";
        QTest::newRow("paragraph separator") << "/forged-ps"
                                             << "/a\\u2029Zn forged";
        QTest::newRow("C1 next line") << "/forged-nel"
                                      << "/a\\x85Zn forged";
    }
    void aRefusedRedirectIsLoggedOnOneLine() {
        QFETCH(QString, from);
        QFETCH(QString, shown);
        LogCapture log("corvane.transfer");
        const Outcome outcome =
            download(QStringLiteral("encryptEmailFile.xml"), m_nginx.httpsUrl(from), kDownloadType_EmailConfig);
        QCOMPARE(outcome.ends, 1);
        QVERIFY(!outcome.fileExists);
        const QStringList lines = log.lines();
        QString refused;
        for (const QString& line : lines) {
            // Nothing in it that a reader takes for a line end or cannot see.
            QCOMPARE(platform::shownText(line), line);
            if (line.contains(QLatin1String("redirect refused"))) refused = line;
        }
        QVERIFY2(refused.endsWith(shown + QLatin1Char('"')), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void transferTimeLimit() {
        QCOMPARE(CNetworkDownloadManager::kTransferTimeoutMs, 30000);
        QCOMPARE(CNetworkDownloadManager::TransferTimeoutMs(), 30000);
        {
            TransferLimit limit(250);
            QCOMPARE(CNetworkDownloadManager::TransferTimeoutMs(), 250);
        }
        QCOMPARE(CNetworkDownloadManager::TransferTimeoutMs(), 30000);
    }

    // Without a save file nothing is requested, and the end still comes, after
    // StartDownload has returned, so that a waiting chain goes on. The save
    // file is written only as a new file of the user's own: a link at its
    // name is not followed (whether its target exists or not), and a FIFO or
    // another user's file there is left as it is.
    void saveFileNotOpenable_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::newRow("a folder of that name") << "folder";
        QTest::newRow("no application folder") << "no folder";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("another user's file") << "other user";
    }
    void saveFileNotOpenable() {
        QFETCH(QString, inTheWay);
        const QString name = m_appDir->path() + QStringLiteral("/encryptEmailFile.xml");
        const QString target = m_private.path() + QStringLiteral("/target.xml");
        QFile::remove(target);
        if (inTheWay == QLatin1String("folder"))
            QVERIFY(QDir(m_appDir->path()).mkpath(QStringLiteral("encryptEmailFile.xml/inside")));
        if (inTheWay == QLatin1String("no folder"))
            platform::setApplicationDir(m_appDir->path() + QStringLiteral("/does/not/exist"));
        if (inTheWay == QLatin1String("link")) {
            QFile kept(target);
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("kept");
            kept.close();
        }
        if (inTheWay == QLatin1String("link") || inTheWay == QLatin1String("dangling"))
            QVERIFY(QFile::link(target, name));
        if (inTheWay == QLatin1String("fifo")) QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        if (inTheWay == QLatin1String("other user")) {
            if (geteuid() != 0) QSKIP("only root can make a file of another user");
            QFile other(name);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("another user's");
            other.close();
            const struct passwd* nobody = getpwnam("nobody");
            QVERIFY(chown(QFile::encodeName(name).constData(), nobody ? nobody->pw_uid : 65534, getegid()) == 0);
        }
        const QString uri = QStringLiteral("/files/other.bin");
        const int before = requestsFor(m_nginx, uri);

        CNetworkDownloadManager manager;
        QSignalSpy ends(&manager, &CNetworkDownloadManager::onDownloadFinished);
        manager.StartDownload(QStringLiteral("encryptEmailFile.xml"), QUrl(m_nginx.httpUrl(uri)),
                              kDownloadType_EmailConfig);
        QCOMPARE(ends.count(), 0);  // not from inside the call
        QVERIFY(ends.wait(5000));
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ends.first().first().value<DOWNLOADTYPE>(), kDownloadType_EmailConfig);
        QTest::qWait(100);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(requestsFor(m_nginx, uri), before);
        if (inTheWay == QLatin1String("folder"))
            QVERIFY(QFileInfo(m_appDir->path() + QStringLiteral("/encryptEmailFile.xml/inside")).isDir());
        if (inTheWay == QLatin1String("link")) QCOMPARE(readAll(target), QByteArray("kept"));
        if (inTheWay == QLatin1String("dangling")) QVERIFY(!QFileInfo::exists(target));
        if (inTheWay == QLatin1String("link") || inTheWay == QLatin1String("dangling"))
            QCOMPARE(QFileInfo(name).symLinkTarget(), target);
        if (inTheWay == QLatin1String("fifo")) QVERIFY(QFileInfo(name).exists() && !QFileInfo(name).isFile());
        if (inTheWay == QLatin1String("other user")) QCOMPARE(readAll(name), QByteArray("another user's"));
    }

    // A large installer that nginx sends as fast as it can arrives exact, and
    // the process holds no more of it at any time than the read buffer and
    // what Qt keeps around it: its peak memory grows by far less than the
    // file, whatever the file's size. Over plain HTTP and over TLS, whose
    // socket keeps buffers of its own.
    void largeInstallerInBoundedMemory_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void largeInstallerInBoundedMemory() {
        QFETCH(bool, https);
        const QString path = QStringLiteral("/fast/iTunesSetup.exe");
        CNetworkDownloadManager manager;
        QSignalSpy ends(&manager, &CNetworkDownloadManager::onDownloadFinished);
        QVERIFY(resetPeakMemory());
        const qint64 before = processStatusBytes("VmRSS");
        QVERIFY(before > 0);
        manager.StartDownload(QStringLiteral("iTunesSetup.exe"),
                              QUrl(https ? m_nginx.httpsUrl(path) : m_nginx.httpUrl(path)), kDownloadType_iTunesSetup);
        QVERIFY(ends.wait(240000));
        const qint64 peak = processStatusBytes("VmHWM");
        QCOMPARE(ends.count(), 1);
        QVERIFY(isMarkedFile(m_appDir->path() + QStringLiteral("/iTunesSetup.exe"), kLargeInstaller));
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory aside for a while (its
        // quarantine), so the peak says nothing of the program's own buffers.
        Q_UNUSED(peak);
#else
        constexpr qint64 kBound = 64 * kMiB;
        QVERIFY2(peak - before < kBound, qPrintable(QStringLiteral("peak %1 MiB above the %2 MiB before the download")
                                                        .arg((peak - before) / kMiB)
                                                        .arg(before / kMiB)));
#endif
    }

    // A new download replaces the one still running: only the new one ends.
    void newDownloadReplacesRunningOne() {
        CNetworkDownloadManager manager;
        QSignalSpy ends(&manager, &CNetworkDownloadManager::onDownloadFinished);
        manager.StartDownload(QStringLiteral("iTunesSetup.exe"), QUrl(m_nginx.httpUrl(QStringLiteral("/slow/big.bin"))),
                              kDownloadType_iTunesSetup);
        QTest::qWait(100);
        manager.StartDownload(QStringLiteral("iTunesDownloadUrl.xml"),
                              QUrl(m_nginx.httpUrl(QStringLiteral("/files/other.bin"))),
                              kDownloadType_iTunesSetupUrlConfig);
        QVERIFY(ends.wait(10000));
        QTest::qWait(200);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ends.first().first().value<DOWNLOADTYPE>(), kDownloadType_iTunesSetupUrlConfig);
        QCOMPARE(readAll(m_appDir->path() + QStringLiteral("/iTunesDownloadUrl.xml")), QByteArray("a different body"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadNet)
#include "tst_download_net.moc"
