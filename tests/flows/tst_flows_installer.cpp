// Installer acquisition in the main window, against a real nginx on 127.0.0.1
// and the real 7z (or fake 7z programs in the application folder): an
// installer found on disk is hashed and used, a missing or different one is
// downloaded once and hashed again; what the table names may be missing,
// wrong, redirected or endlessly redirected, or no http or https address; an
// installer of the wrong SHA-1 does not stay; unpacking must really succeed,
// from the file that was checked into the folder made for it.
// The repair is the complete repair of a tile (failure code 12) or the
// component repair of the detection result (failure code 9).
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

#include "repair/AdvancedRepairGuide.h"
#include "transfer/FileTools.h"
#include "app/FixiTunesHome.h"
#include "repair/FixiTunesProcess.h"
#include "FlowsTestSupport.h"
#include "repair/ScanResultException.h"
#include "toolkit/ZnStyleButtonWidget.h"
#include "testsupport/TestNginx.h"
#include "testsupport/UnremovableFile.h"

using namespace flowtest;
using testsupport::TestNginx;

namespace {

const QByteArray kEngine = R"({
    "OneKeyUninstall": {"callbacks": [{"state": 6, "record": {"bSuccess": 1}}]},
    "OneKeyInstall": {"callbacks": [{"state": 4, "record": {"bSuccess": 1}}]},
    "RepairiTunes": {"callbacks": [{"state": 4, "record": {"bSuccess": 1}}]}})";

// The check at start finds a component that needs the installer.
const QByteArray kDamaged = R"({
    "OneKeyUninstall": {"callbacks": [{"state": 6, "record": {"bSuccess": 1}}]},
    "RepairiTunes": {"callbacks": [{"state": 4, "record": {"bSuccess": 1}}]},
    "CheckiTunes": {"callbacks": [
        {"state": 4, "record": {"product": 3, "status": 4, "vecDamageFile": ["C:/AMDS/MobileDevice.dll"]}},
        {"state": 6, "record": {"failCount": 1, "bNeedDownload": 1}}]}})";

int requestsFor(const TestNginx& nginx, const QString& uri) {
    int count = 0;
    for (const auto& entry : nginx.accessLog()) count += entry.uri == uri ? 1 : 0;
    return count;
}

bool setMode(const QString& path, QFileDevice::Permissions mode) { return QFile::setPermissions(path, mode); }

// What a fake 7z records of its start in "<7z>.args": its arguments, with the
// archive and the output folder shown as the files they lead to in 7-Zip's
// process (readlink of a descriptor's name there; nothing for a plain path).
const QByteArray kRecordArguments =
    "printf '%s %s %s -o%s\\n' \"$1\" \"$(readlink \"$2\")\" \"$3\" \"$(readlink \"${4#-o}\")\" >> \"$0.args\"\n";

// A line of the log that a reader could take for more than one line.
bool hasLineBreak(const QString& line) {
    for (const QChar c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

}  // namespace

class TestFlowInstaller : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_base;
    DemoInstaller m_installer;
    QByteArray m_bigInstaller;  // an archive of the installer with 3.5 MB of padding
    QString m_bigSha1;
    TestNginx m_nginx;

    std::unique_ptr<FlowEnv> m_env;
    std::unique_ptr<FixiTunes> m_window;
    std::unique_ptr<LogLines> m_log;

    // Starts at home and runs the complete repair of tile 3 up to its result,
    // or (component) the repair from the detection result.
    QWidget* repair(const QString& tableUri, const QString& hash, bool component = false, int timeoutMs = 40000) {
        const QString url = tableUri == QLatin1String("file") ? QUrl::fromLocalFile(privateFile()).toString()
                                                              : m_nginx.httpUrl(tableUri);
        m_env->setFallbackTable(installerTable(QStringLiteral("12.10.11.2"), url, hash));
        m_env->setScript(engineScript(component ? kDamaged : kEngine));
        m_log = std::make_unique<LogLines>();
        m_window = std::make_unique<FixiTunes>();
        m_window->show();
        if (component) {
            auto* found = waitForPage<CScanResultException>(*m_window);
            if (!found) return nullptr;
            found->findChild<QAbstractButton*>(QStringLiteral("pushButton_Fix"))->click();
        } else {
            auto* home = waitForPage<CFixiTunesHome>(*m_window);
            if (!home) return nullptr;
            QTest::mouseClick(
                home->findChild<ZnStyleButtonWidget*>(QStringLiteral("widget_RepairFailediDeviceDetection")),
                Qt::LeftButton);
            auto* guide = waitForPage<CAdvancedRepairGuide>(*m_window, 5000);
            if (!guide) return nullptr;
            guide->findChild<QAbstractButton*>(QStringLiteral("pushButton_repair"))->click();
        }
        return waitForPage<CFixiTunesFinished>(*m_window, timeoutMs);
    }

    QString appFile(const QString& name) const { return m_env->appDir() + QLatin1Char('/') + name; }
    QString privateFile() const { return m_base.path() + QStringLiteral("/private/notes.txt"); }
    // What 7z.args holds when 7-Zip was started once, on the installer and
    // into the installer folder.
    QString unpackedOnce() const {
        return QStringLiteral("x %1 -y -o%2")
            .arg(appFile(QStringLiteral("iTunesSetup.exe")), appFile(QStringLiteral("iTunesSetup")));
    }

    // The check types the hash thread was started with, in order.
    QStringList hashChecksRun() const {
        QStringList types;
        for (const QString& line : m_log->lines())
            if (line.startsWith(QLatin1String("CGetHashThread::SetFilePath")))
                types << line.section(QStringLiteral("===m_nCheckType===="), 1).trimmed();
        return types;
    }

private slots:
    void initTestCase() {
        prepareInstaller(m_base, m_installer);
        if (QTest::currentTestFailed()) return;

        // A larger installer, so that a throttled download takes a few seconds.
        const QString folder = m_base.path() + QStringLiteral("/big");
        QProcess make;
        make.start(QStringLiteral(ZN_SOURCE_DIR "/scripts/make-demo-tree"), {QStringLiteral("--installer"), folder});
        QVERIFY(make.waitForFinished(120000));
        QByteArray padding(3500 * 1024, '\0');
        for (int i = 0; i < padding.size(); ++i) padding[i] = char((quint64(i) * 7919u) >> 5);
        writeFile(folder + QStringLiteral("/SetupPadding.bin"), padding);
        QProcess pack;
        pack.setWorkingDirectory(folder);
        pack.start(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-mx0"), QStringLiteral("-bd"),
                                          m_base.path() + QStringLiteral("/big.exe"), QStringLiteral(".")});
        QVERIFY(pack.waitForFinished(120000));
        QCOMPARE(pack.exitCode(), 0);
        m_bigInstaller = readFile(m_base.path() + QStringLiteral("/big.exe"));
        m_bigSha1 = QString::fromLatin1(QCryptographicHash::hash(m_bigInstaller, QCryptographicHash::Sha1).toHex());

        const QByteArray installer = readFile(m_installer.path);
        m_nginx.addFile(QStringLiteral("downloads/iTunesSetup.exe"), installer);
        m_nginx.addFile(QStringLiteral("downloads/other.exe"), "not the installer");
        m_nginx.addFile(QStringLiteral("slow/iTunesSetup.exe"), m_bigInstaller);
        m_nginx.addThrottle(QStringLiteral("/slow/"), 1024 * 1024);
        m_nginx.addRedirect(QStringLiteral("/moved"), QStringLiteral("/moved-again"), 301);
        m_nginx.addRedirect(QStringLiteral("/moved-again"), QStringLiteral("@HTTP@/downloads/iTunesSetup.exe"), 302);
        m_nginx.addRedirect(QStringLiteral("/loop"), QStringLiteral("/loop"), 302);
        // A file of the user's that only he may read: no address of the table
        // may bring it into the application folder, first or by a redirect.
        writeFile(privateFile(), "the user's private notes");
        QVERIFY(setMode(privateFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_nginx.addRedirect(QStringLiteral("/to-file"), QUrl::fromLocalFile(privateFile()).toString(), 302);
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
    }

    void init() {
        m_env = std::make_unique<FlowEnv>();
        QVERIFY(m_env->isValid());
    }
    void cleanup() {
        SetUnzipTimeoutMs(0);
        m_window.reset();
        m_log.reset();
        m_env.reset();
    }

    void acquisition_data() {
        QTest::addColumn<QString>("onDisk");  // "", "valid", "writable", "stale", "folder", "link"
        QTest::addColumn<QString>("uri");     // a path on nginx, or "file" for the private file's address
        QTest::addColumn<QString>("hash");    // "good", "lower", "wrong", "none"
        QTest::addColumn<bool>("component");
        QTest::addColumn<int>("fixStatus");
        QTest::addColumn<int>("downloads");  // requests of the installer file itself
        QTest::addColumn<QString>("hashChecks");

        const QString installer = QStringLiteral("/downloads/iTunesSetup.exe");
        QTest::newRow("valid on disk") << "valid" << installer << "good" << false << 3 << 0 << "0 1";
        QTest::newRow("valid on disk, component repair") << "valid" << installer << "good" << true << 0 << 0 << "0 1";
        // A file on disk that others may write to could change between its
        // check and its unpacking: it is not taken, but downloaded anew.
        QTest::newRow("valid on disk, others may write")
            << "writable" << installer << "good" << false << 3 << 1 << "0 1";
        QTest::newRow("stale on disk") << "stale" << installer << "good" << false << 3 << 1 << "0 1";
        QTest::newRow("missing") << "" << installer << "good" << false << 3 << 1 << "1";
        QTest::newRow("lower-case hash in the table") << "" << installer << "lower" << false << 3 << 1 << "1";
        QTest::newRow("404") << ""
                             << "/downloads/none.exe"
                             << "good" << false << 12 << 0 << "";
        QTest::newRow("404, component repair") << ""
                                               << "/downloads/none.exe"
                                               << "good" << true << 9 << 0 << "";
        QTest::newRow("wrong hash") << "" << installer << "wrong" << false << 12 << 1 << "1";
        QTest::newRow("wrong hash, component repair") << "" << installer << "wrong" << true << 9 << 1 << "1";
        QTest::newRow("wrong file on the server") << "stale"
                                                  << "/downloads/other.exe"
                                                  << "good" << false << 12 << 0 << "0 1";
        // A file on disk never matches an empty hash: it is fetched again, and
        // the download does not match either.
        QTest::newRow("no hash in the table") << "valid" << installer << "none" << false << 12 << 1 << "0 1";
        // An unreadable installer has no hash; with none in the table either,
        // the two empty texts are no match.
        QTest::newRow("unreadable on disk, no hash in the table")
            << "folder" << installer << "none" << false << 12 << 0 << "0 1";
        QTest::newRow("two redirects") << ""
                                       << "/moved"
                                       << "good" << false << 3 << 1 << "1";
        QTest::newRow("endless redirect") << ""
                                          << "/loop"
                                          << "good" << false << 12 << 0 << "";
        // Only http and https: a table entry or a redirect that leads to a
        // local file brings nothing into the application folder.
        QTest::newRow("a local file in the table") << ""
                                                   << "file"
                                                   << "private" << false << 12 << 0 << "";
        QTest::newRow("redirect to a local file") << ""
                                                  << "/to-file"
                                                  << "private" << false << 12 << 0 << "";
        // A link at the installer's name is neither hashed, nor written
        // through, nor removed, whether it leads to the right installer or
        // nowhere.
        QTest::newRow("link to a valid installer") << "link" << installer << "good" << false << 12 << 0 << "0 1";
        QTest::newRow("dangling link") << "dangling" << installer << "good" << false << 12 << 0 << "";
    }
    void acquisition() {
        QFETCH(QString, onDisk);
        QFETCH(QString, uri);
        QFETCH(QString, hash);
        QFETCH(bool, component);
        QFETCH(int, fixStatus);
        QFETCH(int, downloads);
        QFETCH(QString, hashChecks);
        const QString elsewhere = m_env->workDir() + QStringLiteral("/elsewhere.exe");
        if (onDisk == QLatin1String("valid") || onDisk == QLatin1String("writable")) {
            QVERIFY(copyInstaller(m_installer.path, appFile("iTunesSetup.exe")));
            if (onDisk == QLatin1String("writable"))
                QVERIFY(setMode(appFile("iTunesSetup.exe"), QFile::permissions(appFile("iTunesSetup.exe")) |
                                                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
        if (onDisk == QLatin1String("stale")) writeFile(appFile("iTunesSetup.exe"), "an older installer");
        if (onDisk == QLatin1String("folder"))
            QVERIFY(QDir(m_env->appDir()).mkpath(QStringLiteral("iTunesSetup.exe/x")));
        if (onDisk == QLatin1String("link")) QVERIFY(copyInstaller(m_installer.path, elsewhere));
        if (onDisk == QLatin1String("link") || onDisk == QLatin1String("dangling"))
            QVERIFY(QFile::link(elsewhere, appFile("iTunesSetup.exe")));
        QString tableHash = m_installer.sha1;  // upper case, as the site's table
        if (hash == QLatin1String("lower")) tableHash = tableHash.toLower();
        if (hash == QLatin1String("wrong")) tableHash = QString(40, QLatin1Char('0'));
        if (hash == QLatin1String("none")) tableHash.clear();
        if (hash == QLatin1String("private"))
            tableHash = QCryptographicHash::hash(readFile(privateFile()), QCryptographicHash::Sha1).toHex();
        const int before = requestsFor(m_nginx, QStringLiteral("/downloads/iTunesSetup.exe"));

        QWidget* result = repair(uri, tableHash, component);
        QVERIFY2(result, qPrintable(pageName(m_window ? currentPage(*m_window) : nullptr)));
        QCOMPARE(viewText(result), referenceView(fixStatus));
        QCOMPARE(requestsFor(m_nginx, QStringLiteral("/downloads/iTunesSetup.exe")) - before, downloads);
        QCOMPARE(hashChecksRun(), hashChecks.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        const bool success = fixStatus == 0 || fixStatus == 3;
        // What the engine got is the unpacked installer, or nothing at all.
        QCOMPARE(QFileInfo(appFile("iTunesSetup/iTunes64.msi/COMPONENT")).isFile(), success);
        QCOMPARE(
            m_env->calls().contains(component ? QStringLiteral("RepairiTunes") : QStringLiteral("OneKeyUninstall")),
            success);
        // Only a checked installer is unpacked.
        QCOMPARE(m_log->contains(QStringLiteral("SlotUnzipiTunesSetup=====argu===")), success);
        // What is left at the installer's name: the installer after a success;
        // a link or a folder as they were; else nothing, since neither a
        // failed download nor a file of the wrong SHA-1 stays.
        const QFileInfo left(appFile("iTunesSetup.exe"));
        if (success) {
            QCOMPARE(readFile(appFile("iTunesSetup.exe")), readFile(m_installer.path));
        } else if (onDisk == QLatin1String("link") || onDisk == QLatin1String("dangling")) {
            QCOMPARE(left.symLinkTarget(), elsewhere);
            QCOMPARE(QFileInfo::exists(elsewhere), onDisk == QLatin1String("link"));
            if (onDisk == QLatin1String("link")) QCOMPARE(readFile(elsewhere), readFile(m_installer.path));
        } else if (onDisk == QLatin1String("folder")) {
            QVERIFY(left.isDir());
        } else {
            QVERIFY(!left.exists() && !left.isSymLink());
        }
    }

    // The download's progress reaches the driver page while it runs.
    void progressOfAThrottledDownload() {
        QStringList texts;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [this, &texts]() {
            if (!m_window) return;
            auto* page = currentPageAs<CFixiTunesProcess>(*m_window);
            auto* detail = page ? page->findChild<QLabel*>(QStringLiteral("label_FixiTunesProcessDetail")) : nullptr;
            if (detail && detail->text().contains(QLatin1String("MB /")) &&
                (texts.isEmpty() || texts.last() != detail->text()))
                texts << detail->text();
        });
        watch.start(20);
        QWidget* result = repair(QStringLiteral("/slow/iTunesSetup.exe"), m_bigSha1);
        watch.stop();
        QVERIFY(result);
        QCOMPARE(viewText(result), referenceView(kFixStatus_RepairDetectionSuccess));
        // Whole megabytes received of the whole size, rising.
        QVERIFY2(texts.size() >= 3, qPrintable(texts.join(", ")));
        const QRegularExpression form(QStringLiteral("^(\\d+)MB /(\\d+)MB$"));
        int previous = -1;
        for (const QString& text : texts) {
            const QRegularExpressionMatch match = form.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QCOMPARE(match.captured(2).toLongLong(), qlonglong(m_bigInstaller.size() / 1024 / 1024));
            QVERIFY(match.captured(1).toInt() > previous);
            previous = match.captured(1).toInt();
        }
    }

    // Unpacking: only a 7z that ends normally in time with 0, or with 1
    // (warnings, logged), and has unpacked something counts; codes from 2 up
    // never do, nor does a folder of an earlier run, which is removed first:
    // one that cannot be removed ends the unpacking before 7-Zip starts,
    // instead of mixing its files into the new ones. 7-Zip's output goes
    // into the log escaped, whatever lines it writes.
    void unpacking_data() {
        QTest::addColumn<QByteArray>("program");  // "" : the real 7z; "-" : a 7z that cannot be started
        QTest::addColumn<QString>("oldFolder");   // "", "stale", "unremovable"
        QTest::addColumn<int>("fixStatus");
        QTest::addColumn<bool>("warning");  // the warnings of a successful unpacking are logged
        const QByteArray target = "d=\"${4#-o}\"; ";
        const QByteArray partial = target + "mkdir -p \"$d/iTunes64.msi\"; echo x > \"$d/iTunes64.msi/COMPONENT\"; ";
        const QByteArray forged = "printf 'first line\\nSlotUnzipiTunesSetup=====forged line\\n'; ";
        QTest::newRow("real 7z, stale folder replaced") << QByteArray() << "stale" << 3 << false;
        QTest::newRow("real 7z, then warnings") << QByteArray("7z \"$@\" || exit 2; exit 1") << "stale" << 3 << true;
        QTest::newRow("warnings, folder filled") << partial + "exit 1"
                                                 << "" << 3 << true;
        QTest::newRow("warnings, nothing unpacked") << QByteArray("exit 1") << "stale" << 12 << false;
        QTest::newRow("7z cannot be started") << QByteArray("-") << "stale" << 12 << false;
        QTest::newRow("7z failing") << partial + "exit 2"
                                    << "" << 12 << false;
        QTest::newRow("7z command line error") << partial + "exit 7"
                                               << "" << 12 << false;
        QTest::newRow("7z stopped") << partial + "exit 255"
                                    << "" << 12 << false;
        QTest::newRow("7z killed by a signal") << partial + "kill -KILL $$"
                                               << "" << 12 << false;
        QTest::newRow("7z ended by a hangup") << partial + "kill -HUP $$"
                                              << "" << 12 << false;
        QTest::newRow("7z does nothing, stale folder") << QByteArray("exit 0") << "stale" << 12 << false;
        QTest::newRow("7z hung") << partial + "exec sleep 600"
                                 << "" << 12 << false;
        QTest::newRow("old folder cannot be removed") << QByteArray("7z \"$@\"") << "unremovable" << 12 << false;
        QTest::newRow("7z writes a forged line, failing") << forged + "exit 2"
                                                          << "" << 12 << false;
        QTest::newRow("7z writes a forged line, warnings") << partial + forged + "exit 1"
                                                           << "" << 3 << true;
    }
    void unpacking() {
        QFETCH(QByteArray, program);
        QFETCH(QString, oldFolder);
        QFETCH(int, fixStatus);
        QFETCH(bool, warning);
        // A hung 7z is killed at the limit, shortened here from its minutes.
        if (program.contains("exec sleep")) SetUnzipTimeoutMs(3000);
        QVERIFY(copyInstaller(m_installer.path, appFile("iTunesSetup.exe")));
        if (program == "-")
            writeFile(appFile("7z"), "not a program");  // there, but not executable
        else if (!program.isEmpty())
            writeProgram(appFile("7z"), kRecordArguments + program);
        const QString old = appFile("iTunesSetup/iTunes64.msi/from-an-earlier-run");
        if (!oldFolder.isEmpty()) writeFile(old, "old");
        std::unique_ptr<testsupport::UnremovableFile> unremovable;
        if (oldFolder == QLatin1String("unremovable")) {
            unremovable = std::make_unique<testsupport::UnremovableFile>(QFile::encodeName(old).toStdString());
            QVERIFY2(unremovable->isValid(), "the old file could not be made unremovable");
        }

        QWidget* result = repair(QStringLiteral("/downloads/iTunesSetup.exe"), m_installer.sha1, false, 60000);
        QVERIFY(result);
        QCOMPARE(viewText(result), referenceView(fixStatus));
        QCOMPARE(QFileInfo::exists(old), oldFolder == QLatin1String("unremovable"));
        QCOMPARE(m_env->calls().contains(QStringLiteral("OneKeyUninstall")), fixStatus == 3);
        if (oldFolder == QLatin1String("unremovable")) {
            // 7-Zip never started: nothing new beside the old file.
            QVERIFY(!QFileInfo::exists(appFile("7z.args")));
            QCOMPARE(QDir(appFile("iTunesSetup/iTunes64.msi")).entryList(QDir::Files),
                     QStringList({"from-an-earlier-run"}));
        } else if (!program.isEmpty() && program != "-") {
            QCOMPARE(QString::fromUtf8(readFile(appFile("7z.args"))).trimmed(), unpackedOnce());
        }
        if (fixStatus == 3) QVERIFY(QFileInfo(appFile("iTunesSetup/iTunes64.msi/COMPONENT")).isFile());
        QCOMPARE(m_log->contains(QStringLiteral("7-Zip reported warnings (exit code 1)")), warning);
        // Whatever 7-Zip wrote, each log line is one line.
        for (const QString& line : m_log->lines()) QVERIFY2(!hasLineBreak(line), qPrintable(line));
        if (program.contains("forged"))
            QVERIFY(m_log->contains(QStringLiteral("first line\\x0aSlotUnzipiTunesSetup=====forged line")));
    }

    // The file whose SHA-1 was checked is the file 7-Zip unpacks, and the
    // folder made for it the one it writes into, whatever another account
    // that may write the application folder puts under their names between
    // the check and 7-Zip's start: here this 7z itself moves both away and
    // puts another archive and a link to another folder in their place.
    void unpackingActsOnTheCheckedFileAndFolder() {
        const QString forged = m_env->workDir() + QStringLiteral("/forged");
        writeFile(forged + QStringLiteral("/iTunes64.msi/COMPONENT"), "forged");
        QProcess pack;
        pack.setWorkingDirectory(forged);
        pack.start(QStringLiteral("7z"),
                   {QStringLiteral("a"), QStringLiteral("-bd"), forged + QStringLiteral(".exe"), QStringLiteral(".")});
        QVERIFY(pack.waitForFinished(60000));
        QCOMPARE(pack.exitCode(), 0);
        const QString elsewhere = m_env->workDir() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(copyInstaller(m_installer.path, appFile("iTunesSetup.exe")));
        const QByteArray app = QFile::encodeName(m_env->appDir());
        writeProgram(appFile("7z"), "mv '" + app + "/iTunesSetup.exe' '" + app + "/checked.exe'\n" + "cp '" +
                                        QFile::encodeName(forged) + ".exe' '" + app + "/iTunesSetup.exe'\n" + "mv '" +
                                        app + "/iTunesSetup' '" + app + "/made'\n" + "ln -s '" +
                                        QFile::encodeName(elsewhere) + "' '" + app + "/iTunesSetup'\n" + "7z \"$@\"");

        QWidget* result = repair(QStringLiteral("/downloads/iTunesSetup.exe"), m_installer.sha1, false, 60000);
        QVERIFY(result);
        // The folder made for it holds the checked installer's files.
        const QString genuine = m_env->workDir() + QStringLiteral("/genuine");
        QProcess unpack;
        unpack.start(QStringLiteral("7z"), {QStringLiteral("x"), appFile("checked.exe"), QStringLiteral("-y"),
                                            QStringLiteral("-o") + genuine});
        QVERIFY(unpack.waitForFinished(60000));
        QCOMPARE(unpack.exitCode(), 0);
        QCOMPARE(treeListing(appFile("made")), treeListing(genuine));
        QCOMPARE(readFile(appFile("made/iTunes64.msi/COMPONENT")),
                 readFile(genuine + QStringLiteral("/iTunes64.msi/COMPONENT")));
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // While 7-Zip unpacks, the window's events go on (this 7z ends only once a
    // timer of the window's thread has run), the progress page stays shown,
    // and nothing started meanwhile begins a second acquisition: the file 7-Zip
    // reads stays, 7-Zip runs once, and the repair ends as one success.
    void unpackingKeepsTheWindowGoing() {
        QVERIFY(copyInstaller(m_installer.path, appFile("iTunesSetup.exe")));
        const QString go = appFile("go");
        writeProgram(appFile("7z"), kRecordArguments +
                                        "i=0\n"
                                        "while [ ! -e '" +
                                        go.toUtf8() +
                                        "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                        "[ -e '" +
                                        go.toUtf8() + "' ] || exit 3\n7z \"$@\"");
        const int downloadsBefore = requestsFor(m_nginx, QStringLiteral("/downloads/iTunesSetup.exe"));
        QString pageDuringUnpacking;
        QTimer during;
        during.setInterval(100);
        connect(&during, &QTimer::timeout, [&] {
            if (!QFile::exists(appFile("7z.args")) || QFile::exists(go)) return;
            pageDuringUnpacking = pageName(currentPage(*m_window));
            // What the window could be asked meanwhile: a new acquisition, a
            // new download, a new unpacking.
            m_window->SlotCheckLocaliTunesSetup();
            m_window->SlotDownloadiTunesSetup();
            m_window->SlotUnzipiTunesSetup();
            writeFile(go, "go");
        });
        during.start();

        QWidget* result = repair(QStringLiteral("/downloads/iTunesSetup.exe"), m_installer.sha1, false, 60000);
        QVERIFY(result);
        QCOMPARE(viewText(result), referenceView(kFixStatus_RepairDetectionSuccess));
        QCOMPARE(pageDuringUnpacking, QStringLiteral("CFixiTunesProcess"));
        QCOMPARE(QString::fromUtf8(readFile(appFile("7z.args"))).trimmed(), unpackedOnce());
        QCOMPARE(requestsFor(m_nginx, QStringLiteral("/downloads/iTunesSetup.exe")), downloadsBefore);
        QVERIFY(m_log->contains(QStringLiteral("SlotUnzipiTunesSetup =====refused")));
        QVERIFY(QFileInfo(appFile("iTunesSetup/iTunes64.msi/COMPONENT")).isFile());
    }
};

QTEST_MAIN(TestFlowInstaller)
#include "tst_flows_installer.moc"
