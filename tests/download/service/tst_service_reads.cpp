// The body reads of the multi-connection download against nginx. What they
// cost, counted, not timed: a download of 16 MiB over HTTP and over HTTPS (at
// least 8192 reads of at most 2048 bytes) allocates on the heap, takes the
// calendar time and calls the TLS library's read far less often than once per
// read; the program's operator new (AllocationCounter.cpp), gmtime_r and
// SSL_read are replaced here by ones that count what the calling thread does.
// And what their completions, which hold nothing, rely on: a stop and a new
// start while reads are under way (the stop lets their streams go, the start
// the connections) end those reads cleanly (the sanitizer build sees any
// use of what was let go) and the new run completes the file.
#include <dlfcn.h>
#include <openssl/ssl.h>

#include <ctime>
#include <memory>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "AllocationCounter.h"
#include "ServiceTestUtil.h"
#include "dlhttp/multi_download.h"
#include "testsupport/ServerUtil.h"
#include "testsupport/TestNginx.h"

namespace {

thread_local uint64_t t_calendarTimes = 0;
thread_local uint64_t t_tlsReads = 0;

}  // namespace

extern "C" struct tm* __gmtime_r(const time_t* time, struct tm* result) __THROW;

extern "C" struct tm* gmtime_r(const time_t* time, struct tm* result) __THROW {
    ++t_calendarTimes;
    return __gmtime_r(time, result);
}

extern "C" int SSL_read(SSL* ssl, void* buffer, int size) {
    ++t_tlsReads;
    using read_function = int (*)(SSL*, void*, int);
    static const auto library_read = reinterpret_cast<read_function>(::dlsym(RTLD_NEXT, "SSL_read"));
    return library_read(ssl, buffer, size);
}

namespace {

const int64_t file_size = 16 * 1024 * 1024;
const int64_t least_reads = file_size / 2048;
// The file that nginx sends slowly (1 MB/s per answer): its connections wait
// for body bytes most of the time.
const int64_t slow_size = 2 * 1024 * 1024;

struct Counts {
    uint64_t allocations = 0;
    uint64_t calendarTimes = 0;
    uint64_t tlsReads = 0;
};

Counts countsOfThisThread() { return Counts{servicetest::allocationsOfThisThread(), t_calendarTimes, t_tlsReads}; }

}  // namespace

class TestServiceReads : public QObject {
    Q_OBJECT

private:
    testsupport::TestNginx m_nginx;
    QTemporaryDir m_out;
    std::string m_content;
    int m_runs = 0;

    // Two connections, in ranges of `range` bytes, into a new file.
    DownloadSettings settingsFor(int32_t range) {
        DownloadSettings settings;
        settings.connections_limit = 2;
        settings.piece_size = range;
        settings.request_piece_num = 1;
        settings.ca_file = m_nginx.caCertPath().toStdString();
        settings.save_path = QString("%1/file-%2.bin").arg(m_out.path()).arg(++m_runs).toStdWString();
        return settings;
    }
    std::string content(const DownloadSettings& settings) {
        return servicetest::readFile(QString::fromStdWString(settings.save_path).toStdString());
    }
    QString url(const QString& path, bool tls) { return tls ? m_nginx.httpsUrl(path) : m_nginx.httpUrl(path); }

    // Downloads `url` in ranges of 4 MiB (a few requests, so that the reads
    // make the count); true when the file arrived whole and exact.
    bool download(const QString& url) {
        const DownloadSettings settings = settingsFor(4 * 1024 * 1024);
        boost::asio::io_context io;
        auto engine = std::make_shared<dlhttp::multi_download>(io);
        try {
            engine->start(url.toStdWString(), settings);
            io.run();
        } catch (const std::exception& e) {
            qWarning("download of %s: %s", qPrintable(url), e.what());
            return false;
        }
        return engine->complete() && content(settings) == m_content;
    }

    static void schemes() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

private slots:
    void initTestCase() {
        ZN_REQUIRE_BINARY("nginx");
        QVERIFY(m_out.isValid());
        m_content = servicetest::randomBytes(file_size, 7);
        m_nginx.addFile("costs/file.bin", QByteArray::fromStdString(m_content));
        m_nginx.addFile("slow/file.bin", QByteArray::fromStdString(m_content.substr(0, slow_size)));
        m_nginx.addThrottle("/slow/", 1000000);
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
    }

    void perRead_data() { schemes(); }
    void perRead() {
        QFETCH(bool, tls);
        const QString costs = url("/costs/file.bin", tls);
        // The first download of the process loads the system's trust store
        // once; the counted one runs after it.
        QVERIFY(download(costs));
        const Counts before = countsOfThisThread();
        QVERIFY(download(costs));
        const Counts after = countsOfThisThread();
        const uint64_t allocations = after.allocations - before.allocations;
        const uint64_t calendarTimes = after.calendarTimes - before.calendarTimes;
        const uint64_t tlsReads = after.tlsReads - before.tlsReads;
        qInfo("%lld reads at least: %llu allocations, %llu calendar times, %llu TLS reads",
              static_cast<long long>(least_reads), static_cast<unsigned long long>(allocations),
              static_cast<unsigned long long>(calendarTimes), static_cast<unsigned long long>(tlsReads));
        // What the opens, requests and ticks cost stays far below one per read.
        QVERIFY2(allocations < least_reads / 2, "a read allocates");
        QVERIFY2(calendarTimes < least_reads / 16, "a read takes the calendar time");
        // A TLS record (16 KiB, one or two calls of the library) serves eight
        // reads.
        QVERIFY2(tlsReads < least_reads / 2, "a read goes to the TLS library");
    }

    void stopAndStartWhileReading_data() { schemes(); }
    void stopAndStartWhileReading() {
        QFETCH(bool, tls);
        const QString slow = url("/slow/file.bin", tls);
        const DownloadSettings settings = settingsFor(1024 * 1024);
        boost::asio::io_context io;
        auto engine = std::make_shared<dlhttp::multi_download>(io);
        try {
            engine->start(slow.toStdWString(), settings);
            // Once body bytes have come, the connections wait for more.
            QElapsedTimer clock;
            clock.start();
            while (engine->bytes_done() == 0 && clock.elapsed() < 30000 && io.run_one() > 0) {
            }
            QVERIFY(engine->bytes_done() > 0);
            engine->stop();
            // The aborted reads of the first run end while the second one
            // opens its probe.
            engine->start(slow.toStdWString(), settings);
            io.run();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(engine->complete());
        QVERIFY(content(settings) == m_content.substr(0, slow_size));
    }
};

QTEST_GUILESS_MAIN(TestServiceReads)
#include "tst_service_reads.moc"
