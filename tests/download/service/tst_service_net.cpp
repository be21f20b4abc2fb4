// The download service against real servers on 127.0.0.1: nginx over HTTP and
// HTTPS (its throw-away CA given through the settings hook), nginx refusing
// ranges, squid as HTTP proxy and microsocks as SOCKS5 proxy, and a rate limit.
// Each download runs with 16 connections; the target's SHA-1 must equal the
// source's and no ".tmp" or ".cfg" may be left. nginx's access log shows how
// the download used its connections.
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "ServiceTestUtil.h"
#include "dlhttp/DownloadTaskManager.h"
#include "testsupport/ServerUtil.h"
#include "testsupport/TestNginx.h"
#include "testsupport/TestSocks.h"
#include "testsupport/TestSquid.h"

using servicetest::fileExists;
using servicetest::randomBytes;
using servicetest::readFile;
using servicetest::sha1Hex;
using testsupport::AccessLogEntry;
using testsupport::TestNginx;

namespace {

// What the settings hook gives every new task (tasks are added by the tests
// one at a time, so plain globals do).
std::string g_caFile;
dlhttp::ProxySettings g_proxy;
int32_t g_rateLimit = -1;

int64_t pieceSizeFor(int64_t size) { return dlhttp::derive_piece_size(size); }

}  // namespace

class TestServiceNet : public QObject {
    Q_OBJECT

private:
    TestNginx m_nginx;
    QTemporaryDir m_out;
    int m_counter = 0;

    std::string target(const QString& name) { return (m_out.path() + "/" + name).toStdString(); }

    QList<AccessLogEntry> entriesFor(const QString& uri, int atLeast) {
        QList<AccessLogEntry> entries;
        // nginx logs a request when it is finished; wait until the expected ones are there.
        for (const AccessLogEntry& entry : m_nginx.accessLog(atLeast)) {
            if (entry.uri == uri) entries.append(entry);
        }
        return entries;
    }

    // Downloads `uri` and checks the result; returns the run.
    servicetest::RunResult fetch(const QString& url, const std::string& content, const std::string& out) {
        servicetest::RunResult run = servicetest::runDownload(url.toStdString(), out, 240);
        [&] {
            QVERIFY(run.started);
            QCOMPARE(run.state, int(DownloadTaskFinished));
            QVERIFY(!run.sawBadState);
            QVERIFY(fileExists(out));
            QCOMPARE(sha1Hex(readFile(out)), sha1Hex(content));
            QVERIFY(!fileExists(out + ".tmp"));
            QVERIFY(!fileExists(out + ".cfg"));
            DownloadTaskStatus status;
            QVERIFY(QueryDownloadTask(run.id, status));
            QCOMPARE(status.file_size, int64_t(content.size()));
            QCOMPARE(status.bytes_done, int64_t(content.size()));
            QCOMPARE(status.fraction_done, 1.0f);
        }();
        return run;
    }

private slots:
    void initTestCase() {
        ZN_REQUIRE_BINARY("nginx");
        QVERIFY(m_out.isValid());
        m_nginx.addConfig("location /noranges/ { max_ranges 0; }");
        m_nginx.addConfig("location /slow/ { limit_rate 4k; }");
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
        DownloadTaskManager::instance()->settings_hook = [](DownloadSettings& settings) {
            settings.ca_file = g_caFile;
            settings.proxy = g_proxy;
            settings.rate_limit = g_rateLimit;
        };
    }

    void init() {
        g_caFile = m_nginx.caCertPath().toStdString();
        g_proxy = dlhttp::ProxySettings();
        g_rateLimit = -1;
    }

    void sizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("0 bytes") << qint64(0);
        QTest::newRow("1 byte") << qint64(1);
        QTest::newRow("16383 bytes") << qint64(16383);
        QTest::newRow("16384 bytes") << qint64(16384);
        QTest::newRow("100000 bytes") << qint64(100000);
        QTest::newRow("10 MiB") << qint64(10 * 1024 * 1024);
        QTest::newRow("200 MiB") << qint64(200 * 1024 * 1024);
    }
    void sizes() {
        QFETCH(qint64, size);
        const std::string content = randomBytes(size, uint32_t(size % 1000 + 3));
        const QString uri = QString("/sizes/file-%1.bin").arg(size);
        m_nginx.addFile(uri.mid(1), QByteArray::fromStdString(content));
        const std::string out = target(QString("sizes-%1.bin").arg(size));
        fetch(m_nginx.httpUrl(uri), content, out);
        if (QTest::currentTestFailed()) return;

        const QList<AccessLogEntry> entries = entriesFor(uri, 0);
        QVERIFY(!entries.isEmpty());
        QSet<qint64> connections;
        bool reused = false;
        const int64_t maxRange = 8 * pieceSizeFor(size);
        for (const AccessLogEntry& entry : entries) {
            connections.insert(entry.connection);
            if (entry.connectionRequests > 1) reused = true;
            if (size == 0) continue;
            QCOMPARE(entry.status, 206);
            if (entry.range == "bytes=0-") continue;  // the probe
            const QStringList parts = entry.range.mid(6).split('-');
            QCOMPARE(parts.size(), 2);
            const qint64 length = parts[1].toLongLong() - parts[0].toLongLong() + 1;
            QVERIFY2(length > 0 && length <= maxRange, qPrintable(entry.range));
        }
        // 16 connections; the probe's connection is replaced once after its
        // first range (its answer was open-ended), so at most 17 in all.
        QVERIFY2(connections.size() <= 17, qPrintable(QString::number(connections.size())));
        // More ranges than connections: kept-alive connections take further ranges.
        if (size / maxRange > 32) QVERIFY(reused);
        std::remove(out.c_str());
    }

    void https() {
        const std::string content = randomBytes(3 * 1024 * 1024 + 11, 21);
        m_nginx.addFile("tls/file.bin", QByteArray::fromStdString(content));
        const std::string out = target("tls.bin");
        fetch(m_nginx.httpsUrl("/tls/file.bin"), content, out);
        std::remove(out.c_str());
    }

    // Without the CA the certificate is not trusted: the task fails.
    void httpsWithoutTheCaFails() {
        g_caFile.clear();
        m_nginx.addFile("tls/untrusted.bin", QByteArray(1000, 'u'));
        const std::string out = target("untrusted.bin");
        servicetest::RunResult run =
            servicetest::runDownload(m_nginx.httpsUrl("/tls/untrusted.bin").toStdString(), out, 120);
        QVERIFY(run.started);
        QCOMPARE(run.state, int(DownloadTaskFailed));
        QVERIFY(!fileExists(out));
        QVERIFY(!fileExists(out + ".tmp"));  // nothing is touched before the probe has answered
    }

    // A server that refuses ranges: one connection, no resume record.
    void serverWithoutRanges() {
        const std::string content = randomBytes(2 * 1024 * 1024, 31);
        m_nginx.addFile("noranges/file.bin", QByteArray::fromStdString(content));
        const std::string out = target("noranges.bin");
        fetch(m_nginx.httpUrl("/noranges/file.bin"), content, out);
        const QList<AccessLogEntry> entries = entriesFor("/noranges/file.bin", 0);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].status, 200);
        std::remove(out.c_str());
    }

    void throughSquid() {
        ZN_REQUIRE_BINARY("squid");
        testsupport::TestSquid squid;
        QString error;
        QVERIFY2(squid.start(&error), qPrintable(error));
        g_proxy.host = "127.0.0.1";
        g_proxy.port = squid.port();
        g_proxy.kind = dlhttp::proxy_http;
        const std::string content = randomBytes(1024 * 1024 + 5, 41);
        m_nginx.addFile("proxied/squid.bin", QByteArray::fromStdString(content));
        const std::string out = target("squid.bin");
        fetch(m_nginx.httpUrl("/proxied/squid.bin"), content, out);
        bool seen = false;
        for (const auto& entry : squid.accessLog(1)) seen = seen || entry.url.endsWith("/proxied/squid.bin");
        QVERIFY(seen);
        // And HTTPS through a CONNECT tunnel.
        m_nginx.addFile("proxied/tunnel.bin", QByteArray::fromStdString(content));
        const std::string tunnelled = target("tunnel.bin");
        fetch(m_nginx.httpsUrl("/proxied/tunnel.bin"), content, tunnelled);
        std::remove(out.c_str());
        std::remove(tunnelled.c_str());
    }

    void throughMicrosocks() {
        ZN_REQUIRE_BINARY("microsocks");
        testsupport::TestSocks socks;
        QString error;
        QVERIFY2(socks.start("user", "secret", &error), qPrintable(error));
        g_proxy.host = "127.0.0.1";
        g_proxy.port = socks.port();
        g_proxy.username = "user";
        g_proxy.password = "secret";
        g_proxy.kind = dlhttp::proxy_socks5;
        const std::string content = randomBytes(1024 * 1024 + 7, 51);
        m_nginx.addFile("proxied/socks.bin", QByteArray::fromStdString(content));
        const std::string out = target("socks.bin");
        fetch(m_nginx.httpUrl("/proxied/socks.bin"), content, out);
        std::remove(out.c_str());
    }

    // Rate limit 4096 bytes per tick over all connections: the download ends
    // complete and its smoothed rate never exceeds the limit.
    void rateLimit() {
        g_rateLimit = 4096;
        const std::string content = randomBytes(20000, 61);
        m_nginx.addFile("limited/file.bin", QByteArray::fromStdString(content));
        const std::string out = target("limited.bin");
        servicetest::RunResult run = fetch(m_nginx.httpUrl("/limited/file.bin"), content, out);
        QVERIFY2(run.maxRate <= 4096, qPrintable(QString::number(run.maxRate)));
        QVERIFY(run.maxRate > 0);
        std::remove(out.c_str());
    }

    // A stop at any moment of the probe (the first request: name lookup,
    // connect, TLS, request and answer head) ends the run, failed while the
    // probe still waits and incomplete once the connections run; and the exit
    // handler returns with the task's thread joined. The ranged answers come
    // at 4 KiB/s here, so a run that went on after its stop would still be
    // downloading. Many rounds, each stopped at a random moment within the
    // time a probe takes, over HTTP and over HTTPS.
    void aStopAtAnyMomentOfTheProbeEndsTheRun_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void aStopAtAnyMomentOfTheProbeEndsTheRun() {
        QFETCH(bool, tls);
        m_nginx.addFile("slow/file.bin", QByteArray::fromStdString(randomBytes(256 * 1024, 81)));
        const QString url = tls ? m_nginx.httpsUrl("/slow/file.bin") : m_nginx.httpUrl("/slow/file.bin");
        const auto add = [&](int round) {
            DownloadTaskRequest request;
            request.url = dlhttp::detail::widen(QString("%1?stop=%2").arg(url).arg(round).toStdString());
            request.target_path = dlhttp::detail::widen(target(QString("stopped-%1-%2.bin").arg(tls).arg(round)));
            return AddDownloadTask(request, 16);
        };
        // The time from a start until the connections run: the probe's time
        // (the second of two runs: the first one also loads the trust store).
        DownloadTaskStatus status;
        std::chrono::steady_clock::duration probe{};
        for (int measured : {-2, -1}) {
            const uint32_t id = add(measured);
            const auto begin = std::chrono::steady_clock::now();
            QVERIFY(StartDownloadTask(id));
            while (QueryDownloadTask(id, status) && status.state != DownloadTaskDownloading) {
                QVERIFY2(status.state == DownloadTaskCreated, qPrintable(QString::number(status.state)));
                std::this_thread::yield();
            }
            probe = std::chrono::steady_clock::now() - begin;
            DownloadTaskManager::stop_all_at_exit();
            QVERIFY(QueryDownloadTask(id, status));
            QCOMPARE(status.state, int(DownloadTaskIncomplete));
        }

        const unsigned seed = std::random_device()();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int64_t> moment(
            0, std::chrono::duration_cast<std::chrono::microseconds>(probe).count() * 3 / 2);
        for (int round = 0; round < 150; ++round) {
            const uint32_t id = add(round);
            const auto delay = std::chrono::microseconds(moment(random));
            QVERIFY(StartDownloadTask(id));
            const auto stopAt = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < stopAt) std::this_thread::yield();
            // The exit handler returns once the run has ended (a run that went
            // on would keep it waiting: bounded here, so that such a fault
            // fails instead of hanging the test).
            auto returned = std::make_shared<std::atomic<bool>>(false);
            std::thread exitHandler([returned] {
                DownloadTaskManager::stop_all_at_exit();
                *returned = true;
            });
            const bool ended = QTest::qWaitFor([&] { return returned->load(); }, 60000);
            if (!ended) exitHandler.detach();
            QVERIFY2(ended, qPrintable(QString("round %1 (seed %2): the stop %3 us after the start did not end the run")
                                           .arg(round)
                                           .arg(seed)
                                           .arg(delay.count())));
            exitHandler.join();
            QVERIFY(QueryDownloadTask(id, status));
            QVERIFY2(status.state == DownloadTaskFailed || status.state == DownloadTaskIncomplete,
                     qPrintable(QString("round %1 (seed %2): state %3 after a stop %4 us after the start")
                                    .arg(round)
                                    .arg(seed)
                                    .arg(status.state)
                                    .arg(delay.count())));
        }
    }

    // The same URL again after a finished run: the same task, started anew,
    // downloads the whole file again.
    void sameUrlAfterFinish() {
        const std::string content = randomBytes(300000, 71);
        m_nginx.addFile("again/file.bin", QByteArray::fromStdString(content));
        const std::string out = target("again.bin");
        servicetest::RunResult first = fetch(m_nginx.httpUrl("/again/file.bin"), content, out);
        std::remove(out.c_str());
        servicetest::RunResult second = fetch(m_nginx.httpUrl("/again/file.bin"), content, out);
        QCOMPARE(second.id, first.id);
        std::remove(out.c_str());
    }
};

QTEST_GUILESS_MAIN(TestServiceNet)
#include "tst_service_net.moc"
