// CController: each forwarding operation hands its arguments to the engine
// unchanged, returns the engine's result and writes exactly one log line; the
// user-data item list stays whole under concurrent appends; a missing engine
// library or factory is reported, and the controller stays safe to call.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "gateway/Controller.h"
#include "platform/Programs.h"

namespace {

// Qt's debug output of the code under test, line by line.
QStringList g_messages;
QMutex g_messagesMutex;

// Installed as Qt's message handler in initTestCase, so every debug line the controller writes
// lands here instead of on the console; the type and source context are dropped and only the text
// is kept for comparison.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&g_messagesMutex);
    g_messages.append(message);
}

// Hands back the lines gathered since the last call and empties the store, so each check sees only
// what its own calls wrote; tests call it right after building a controller to drop the lines
// written while loading.
QStringList takeMessages() {
    QMutexLocker lock(&g_messagesMutex);
    QStringList messages = g_messages;
    g_messages.clear();
    return messages;
}

// Formats a pointer as "0x" followed by lowercase hex with no padding, the form the expected
// engine log lines are built with.
QString hex(const void* pointer) {
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

// Atomic because callbacksReachTheCallerWithItsContext polls these fields while the callbacks may
// still be arriving from another thread.
struct CallbackSeen {
    std::atomic<int> calls{0};
    std::atomic<void*> context{nullptr};
};
CallbackSeen g_seen;

// Counts calls and keeps the last context; the state and data arguments are ignored.
void testCallback(void* context, int, void*) {
    g_seen.context = context;
    ++g_seen.calls;
}

// An item whose every field follows from `n`, so a torn copy shows.
ST_ITUNES_USERDATA_ITEM makeItem(int n) {
    // For example, n = 23 gives type 4, subType 5, size 23, categorySize 46 and dirSize 69, each
    // set by a different line, so a copy made halfway through another write cannot match.
    ST_ITUNES_USERDATA_ITEM item;
    item.type = n % 4 + 1;
    item.subType = n % 19 + 1;
    item.size = n;
    item.categorySize = 2LL * n;
    item.stBackupInfo.id = n;
    item.stBackupInfo.strName = L"device with a name long enough for the heap #" + std::to_wstring(n);
    item.stBackupInfo.strTime = L"2024-01-01T00:00:00Z/" + std::to_wstring(n);
    item.stBackupInfo.dirSize = 3LL * n;
    item.stBackupInfo.isVaild = 1;
    return item;
}

// Rebuilds the item its id should be and compares every field except id and isVaild; an item
// mixing two writes fails because some field no longer follows from its id.
bool isWhole(const ST_ITUNES_USERDATA_ITEM& item) {
    const ST_ITUNES_USERDATA_ITEM expected = makeItem(item.stBackupInfo.id);
    return item.type == expected.type && item.subType == expected.subType && item.size == expected.size &&
           item.categorySize == expected.categorySize && item.stBackupInfo.strName == expected.stBackupInfo.strName &&
           item.stBackupInfo.strTime == expected.stBackupInfo.strTime &&
           item.stBackupInfo.dirSize == expected.stBackupInfo.dirSize;
}

}  // namespace

class TestController : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void forwardsArgumentsAndResult_data();
    void forwardsArgumentsAndResult();
    void versionAndBitness_data();
    void versionAndBitness();
    void callbacksReachTheCallerWithItsContext();

    void brokenEngineIsReported_data();
    void brokenEngineIsReported();

    void itemListEdges();
    void itemListUnderConcurrentAppends();

private:
    void writeScript(const QByteArray& json);
    QStringList callLog();

    QTemporaryDir m_dir;
};

// The environment is set once, before any controller exists, so every engine a test loads reads
// its script from and writes its call log to the temporary directory.
void TestController::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("SORVEL_SCRIPT", QFile::encodeName(m_dir.filePath("script.json")));
    qputenv("SORVEL_CALL_LOG", QFile::encodeName(m_dir.filePath("calls.log")));
    qputenv("SORVEL_ROOT", QFile::encodeName(m_dir.filePath("no-tree")));
    platform::setApplicationDir(QStringLiteral(ZN_APP_DIR));
    qInstallMessageHandler(captureMessage);
}

// Restores the application directory that brokenEngineIsReported changes and deletes the call log,
// so the next test's callLog starts empty.
void TestController::cleanup() {
    platform::setApplicationDir(QStringLiteral(ZN_APP_DIR));
    QFile::remove(m_dir.filePath("calls.log"));
    takeMessages();
}

// Truncate keeps no tail of a longer earlier script; the file closes when QFile goes out of scope,
// before the caller builds a controller. A failing QVERIFY here returns only from this helper, but
// the failure is still recorded.
void TestController::writeScript(const QByteArray& json) {
    QFile file(m_dir.filePath("script.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

// A missing file gives an empty list, meaning the engine logged no call; SkipEmptyParts keeps the
// trailing newline from adding an empty entry.
QStringList TestController::callLog() {
    QFile file(m_dir.filePath("calls.log"));
    if (!file.open(QIODevice::ReadOnly)) return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Seven operations times two results gives fourteen rows.
void TestController::forwardsArgumentsAndResult_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("result");
    for (const char* op : {"CheckiTunes", "RepairiTunes", "RepairiTunesDamageComponent", "OneKeyUninstall",
                           "OneKeyInstall", "ScaniTunesUserData", "CleaniTuensUserData"}) {
        QTest::addRow("%s true", op) << QString::fromLatin1(op) << true;
        QTest::addRow("%s false", op) << QString::fromLatin1(op) << false;
    }
}

void TestController::forwardsArgumentsAndResult() {
    QFETCH(QString, operation);
    QFETCH(bool, result);
    // The scripted engine answers `result` and sends no callback.
    writeScript(QStringLiteral("{\"%1\": {\"result\": %2}}")
                    .arg(operation, result ? QStringLiteral("true") : QStringLiteral("false"))
                    .toUtf8());
    // The engine loads when the controller is built, so a load failure is reported with its reason
    // before any call is checked.
    CController controller;
    QVERIFY2(controller.IsEngineLoaded(), qPrintable(controller.GetEngineLoadError()));
    // Drops the messages and log lines written while loading, so only the call under test is
    // compared below.
    takeMessages();
    QFile::remove(m_dir.filePath("calls.log"));

    // The addresses of context and stop appear in the expected lines, which shows the engine got
    // the caller's own pointers.
    int context = 0;
    bool stop = false;
    std::vector<int> subTypes = {1, 13, 19};
    std::vector<int> backupIds = {2, 5};
    // The folder's name has a byte that is not valid UTF-8 (U+DCFF): the
    // engine gets that byte, and its call log shows it as \xff.
    const QString folder = QStringLiteral("/opt/Corvane/iTunesSetup \u00e9") + QChar(0xdcff);
    const QString loggedFolder = QStringLiteral("/opt/Corvane/iTunesSetup \u00e9\\xff");
    const QString c =
        QStringLiteral("callback=%1 context=%2").arg(hex(reinterpret_cast<void*>(&testCallback)), hex(&context));
    const QString r = result ? QStringLiteral(" -> true") : QStringLiteral(" -> false");

    // engineLine is the line the engine logs for the call; logText is the controller's debug line,
    // to which " true" or " false" is appended below.
    struct Row {
        std::function<bool()> call;
        QString engineLine;
        const char* logText;
    };
    const std::map<QString, Row> rows = {
        {"CheckiTunes",
         {[&] { return controller.CheckiTunes(testCallback, &context); }, "CheckiTunes " + c + " reserved=0" + r,
          "isResult================CheckiTunes=========================="}},
        {"RepairiTunes",
         {[&] { return controller.RepairiTunes(folder, testCallback, &context); },
          "RepairiTunes installerDir=\"" + loggedFolder + "\" " + c + r,
          "isResult==============RepairiTunes============================"}},
        {"RepairiTunesDamageComponent",
         {[&] { return controller.RepairiTunesDamageComponent(testCallback, &context); },
          "RepairiTunesDamageComponent " + c + r,
          "isResult==============RepairiTunesDamageComponent============================"}},
        {"OneKeyUninstall",
         {[&] { return controller.OneKeyUninstall(testCallback, &context, true, &stop); },
          "OneKeyUninstall " + c + " deleteUserData=true stop=" + hex(&stop) + r,
          "isResult==============OneKeyUninstall============================"}},
        {"OneKeyInstall",
         {[&] { return controller.OneKeyInstall(folder, testCallback, &context); },
          "OneKeyInstall installerDir=\"" + loggedFolder + "\" " + c + r,
          "isResult==============OneKeyInstall============================"}},
        {"ScaniTunesUserData",
         {[&] { return controller.ScaniTunesUserData(testCallback, &context, true, &stop); },
          "ScaniTunesUserData " + c + " deepScan=true stop=" + hex(&stop) + r,
          "isResult==============ScaniTunesUserData============================"}},
        {"CleaniTuensUserData",
         {[&] { return controller.CleaniTuensUserData(testCallback, &context, &subTypes, &backupIds, &stop); },
          "CleaniTuensUserData " + c + " subTypes=[1,13,19] backupIds=[2,5] stop=" + hex(&stop) + r,
          "isResult==============CleaniTuensUserData============================"}},
    };
    // at() throws for an operation missing from the table; every data row names one that is
    // present.
    const Row& row = rows.at(operation);

    QCOMPARE(row.call(), result);
    QCOMPARE(callLog(), QStringList{row.engineLine});
    QCOMPARE(takeMessages(), QStringList{QString::fromLatin1(row.logText) + (result ? " true" : " false")});
}

// Only the engine's 1 maps to 64; 0, 2 and -1 all give 32.
void TestController::versionAndBitness_data() {
    QTest::addColumn<int>("engineBit");
    QTest::addColumn<int>("bit");
    QTest::newRow("1 is 64-bit") << 1 << 64;
    QTest::newRow("0") << 0 << 32;
    QTest::newRow("2") << 2 << 32;
    QTest::newRow("-1") << -1 << 32;
}

void TestController::versionAndBitness() {
    QFETCH(int, engineBit);
    QFETCH(int, bit);
    // The non-ASCII version text and the negative OpeniTunes result check that both come back
    // unchanged.
    writeScript(QStringLiteral("{\"GetiTunesVersion\": {\"result\": \"12.10.11.2 \u00df\"},"
                               " \"GetiTunesVersionBit\": {\"result\": %1},"
                               " \"OpeniTunes\": {\"result\": -7}}")
                    .arg(engineBit)
                    .toUtf8());
    CController controller;
    takeMessages();
    QCOMPARE(controller.GetiTunesVersion(), QStringLiteral("12.10.11.2 \u00df"));
    QCOMPARE(controller.GetiTunesVersionBit(), bit);
    QCOMPARE(controller.OpeniTunes(), -7);
    // These three write no log line of their own.
    QCOMPARE(takeMessages(), QStringList());
}

void TestController::callbacksReachTheCallerWithItsContext() {
    // The script makes the engine send two callbacks, with states 1 and 6.
    writeScript(R"({"OneKeyUninstall": {"callbacks": [{"state": 1}, {"state": 6}]}})");
    CController controller;
    int context = 0;
    g_seen.calls = 0;
    QVERIFY(controller.OneKeyUninstall(testCallback, &context, false, nullptr));
    // Polls for up to 30 seconds because the callbacks may still arrive after the call has
    // returned.
    QTRY_COMPARE_WITH_TIMEOUT(g_seen.calls.load(), 2, 30000);
    QCOMPARE(g_seen.context.load(), static_cast<void*>(&context));
}

void TestController::brokenEngineIsReported_data() {
    // The reason, with %1 for the library's path: the whole of it, or (when
    // the loader's own words follow) its beginning.
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("whole");
    const QString created = QStringLiteral("The repair engine \"%1\" could not create its managers.");
    // The empty directory holds no library; the loader's own message follows the reason, so this
    // row compares only the beginning.
    QTest::newRow("no library") << m_dir.filePath("empty")
                                << "The repair engine could not be loaded from \"%1\": " << false;
    // This library exports the factory under the other spelling, so the name the program looks for
    // is missing.
    QTest::newRow("no CreateFixItuensMgr")
        << ZN_FAKE_ENGINES_DIR "/no_fix_factory"
        << "The repair engine \"%1\" does not provide \"CreateFixItuensMgr\"." << true;
    QTest::newRow("no CreateItunesUserDataMgr")
        << ZN_FAKE_ENGINES_DIR "/no_userdata_factory"
        << "The repair engine \"%1\" does not provide \"CreateItunesUserDataMgr\"." << true;
    // These three rows share one reason: the factories exist, but at least one of them returns
    // nothing.
    QTest::newRow("factories return nothing") << ZN_FAKE_ENGINES_DIR "/null_managers" << created << true;
    QTest::newRow("no user-data manager") << ZN_FAKE_ENGINES_DIR "/no_userdata_manager" << created << true;
    QTest::newRow("no repair manager") << ZN_FAKE_ENGINES_DIR "/no_fix_manager" << created << true;
}

void TestController::brokenEngineIsReported() {
    QFETCH(QString, appDir);
    QFETCH(QString, reason);
    QFETCH(bool, whole);
    // mkpath makes the "empty" directory exist, so the missing library is the only fault.
    QDir().mkpath(appDir);
    platform::setApplicationDir(appDir);
    CController controller;
    QVERIFY(!controller.IsEngineLoaded());
    // For example, the no_fix_factory row expects the path ".../no_fix_factory/libSorvel.so" in
    // place of %1.
    const QString expected = reason.arg(appDir + "/libSorvel.so");
    const QString error = controller.GetEngineLoadError();
    // When only a prefix is compared, the error must also be longer than the prefix, so the
    // loader's words really follow it.
    if (whole)
        QCOMPARE(error, expected);
    else
        QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
    takeMessages();

    // Without an engine nothing is called, nothing crashes, everything fails.
    bool stop = false;
    std::vector<int> list;
    // Without an engine the getters return fixed defaults: an empty version, 32 bits and 0.
    QCOMPARE(controller.GetiTunesVersion(), QString());
    QCOMPARE(controller.GetiTunesVersionBit(), 32);
    QCOMPARE(controller.OpeniTunes(), 0);
    QVERIFY(!controller.CheckiTunes(testCallback, nullptr));
    QVERIFY(!controller.RepairiTunes("/x", testCallback, nullptr));
    QVERIFY(!controller.RepairiTunesDamageComponent(testCallback, nullptr));
    QVERIFY(!controller.OneKeyUninstall(testCallback, nullptr, true, &stop));
    QVERIFY(!controller.OneKeyInstall("/x", testCallback, nullptr));
    QVERIFY(!controller.ScaniTunesUserData(testCallback, nullptr, false, &stop));
    QVERIFY(!controller.CleaniTuensUserData(testCallback, nullptr, &list, &list, &stop));
    // Still one line per forwarding call.
    QCOMPARE(takeMessages().size(), 7);
}

// Checks the item list's bounds, what clearing does, and that a copy handed out earlier outlives
// the list.
void TestController::itemListEdges() {
    CController controller;
    QVERIFY(!controller.GetUserDataItem(0));
    controller.ClearUserDataItems();  // empty: nothing happens
    QCOMPARE(controller.GetUserDataItemCount(), 0);

    for (int n = 1; n <= 3; ++n) controller.AddUserDataItem(makeItem(n));
    QCOMPARE(controller.GetUserDataItemCount(), 3);
    // -1 and the count itself (3) are both out of range and give no item.
    QVERIFY(!controller.GetUserDataItem(-1));
    QVERIFY(!controller.GetUserDataItem(3));
    const auto last = controller.GetUserDataItem(2);
    QVERIFY(last);
    QCOMPARE(last->stBackupInfo.id, 3);
    QVERIFY(isWhole(*last));

    controller.ClearUserDataItems();
    QCOMPARE(controller.GetUserDataItemCount(), 0);
    QVERIFY(!controller.GetUserDataItem(0));
    // The copy handed out earlier is the caller's own.
    QVERIFY(isWhole(*last));
}

// Eight writers each add 3000 items with ids w * 3000 + i, so ids 0 to 23999 are each written
// exactly once.
void TestController::itemListUnderConcurrentAppends() {
    CController controller;
    constexpr int kWriters = 8;
    constexpr int kPerWriter = 3000;
    std::atomic<int> writersDone{0};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) controller.AddUserDataItem(makeItem(w * kPerWriter + i));
            ++writersDone;
        });
    // Readers poll like the scan page does: the count, then the newest item
    // and random ones, while the list grows and moves its storage.
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&, r] {
            std::mt19937 random(r);
            // Readers keep going until every writer is done; a count of 0 just spins again.
            while (writersDone.load() < kWriters) {
                const int count = controller.GetUserDataItemCount();
                if (count == 0) continue;
                // count - 1 comes from a count read before the get; because the list only grows
                // here, that index stays valid.
                for (int index : {count - 1, static_cast<int>(random() % count)}) {
                    const auto item = controller.GetUserDataItem(index);
                    // An empty result counts as torn too, since its index was below a count that
                    // had already been reached.
                    if (!item || !isWhole(*item)) ++torn;
                    ++reads;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();

    QCOMPARE(torn.load(), 0);
    // Makes sure the readers really overlapped with the writers at least once.
    QVERIFY(reads.load() > 0);
    QCOMPARE(controller.GetUserDataItemCount(), kWriters * kPerWriter);
    // With the count equal to 24000 and every id seen, no item was lost or added twice.
    std::vector<bool> seen(kWriters * kPerWriter, false);
    for (int i = 0; i < controller.GetUserDataItemCount(); ++i) {
        const auto item = controller.GetUserDataItem(i);
        QVERIFY(item && isWhole(*item));
        seen[item->stBackupInfo.id] = true;
    }
    QVERIFY(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestController)
#include "tst_controller.moc"
