// The main window frame: its fixed frame and first page, the outside programs
// it starts (fake programs in a temporary application folder record their
// arguments), the two start-up timers, the tools menu, the exit question, the
// installer table's component address, the termination of iTunes, a missing
// engine, and engine callbacks that arrive after the window is gone or while
// the program ends.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

#include <signal.h>

#include "app/About.h"
#include "AppTestSupport.h"
#include "repair/CheckiTunesExceptionProcess.h"
#include "gateway/Controller.h"
#include "app/EngineCallbackScope.h"
#include "app/FeedbackAccount.h"
#include "app/FixiTunes.h"
#include "app/FixiTunesHome.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnStyleButton.h"

namespace {

// What the fake engine script answers; written per test.
void writeScript(const QString& path, const QByteArray& json) {
    // Truncate makes each test's JSON replace the previous script whole. QVERIFY inside this void
    // helper records a failed open and returns from the helper only.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

// Joins the non-empty text of every label in the box, each followed by a newline, so a test can
// search for the question with contains() without knowing which label holds it.
QString messageBoxText(QWidget* box) {
    QString text;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty()) text += label->text() + QLatin1Char('\n');
    return text;
}

// The engine calls this from its own thread; it must find no window once the
// window is gone.
std::atomic<int> g_callbacks{0};
// Counts only the callbacks that still found a live window; g_callbacks counts all of them.
std::atomic<int> g_callbacksWithWindow{0};
void recordingCallback(void* context, int, void*) {
    // The scope is built from the raw context the engine handed back. Window() yields the window
    // only while it exists, as lateCallbackFindsNoWindow checks.
    CEngineCallbackScope scope(context);
    if (scope.Window()) {
        scope.Window()->objectName();  // touches the window: must still be alive
        ++g_callbacksWithWindow;
    }
    // Incremented last, so a test that waits for g_callbacks to change also sees
    // g_callbacksWithWindow already updated for that callback.
    ++g_callbacks;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The environment is set once, before any window exists. The CORVANE_ values are what
        // later tests compare against: menu addresses, the Pellact and Feedback arguments, and the
        // updater address.
        QVERIFY(m_base.isValid());
        m_script = m_base.path() + QStringLiteral("/engine-script.json");
        qputenv("SORVEL_SCRIPT", m_script.toLocal8Bit());
        qputenv("SORVEL_ROOT", (m_base.path() + QStringLiteral("/no-tree")).toLocal8Bit());
        qputenv("CORVANE_WEB_SITE", "https://www.maker.test");
        qputenv("CORVANE_FACEBOOK_PAGE", "https://facebook.test/maker");
        qputenv("CORVANE_TWITTER_PAGE", "https://twitter.test/maker");
        qputenv("CORVANE_UPDATE_SERVER", "https://update.maker.test");
        qputenv("CORVANE_FEEDBACK_MAILTO", "care@mail.maker.test");
        qputenv("CORVANE_FEEDBACK_ACCOUNT", "feedback@mail.maker.test");
        // The configuration downloads at start find nothing listening and end
        // at once.
        qputenv("CORVANE_PRODUCT_INFO_SERVER", "http://127.0.0.1:1");
        qputenv("CORVANE_CONFIG_SERVER", "http://127.0.0.1:1");
    }

    // Every test gets a fresh application folder, so that programs started by
    // an earlier test cannot write into this one's records.
    void init() {
        // Default script: a version string, a bit width of 1, and a product check that reports
        // once with failCount 0. Tests that need other engine behaviour rewrite it before building
        // their window.
        writeScript(m_script, R"({"GetiTunesVersion": {"result": "12.7.2.60"},
                                  "GetiTunesVersionBit": {"result": 1},
                                  "CheckiTunes": {"callbacks": [{"state": 6, "record": {"failCount": 0}}]}})");
        m_folder = std::make_unique<apptest::AppFolder>();
        QVERIFY(m_folder->isValid());
        // The application folder and the style are pointed at the fresh folder before any
        // FixiTunes is built, so the fake programs and their records are looked up there.
        platform::setApplicationDir(m_folder->path());
        apptest::initStyle(m_folder->path());
    }
    void cleanup() { m_folder.reset(); }

    // The detection page comes first; the product check at the end of the
    // start-up downloads leads home (the engine finds no damage here).
    void frameIsFixedAndShowsTheDetectionThenTheHomePage() {
        FixiTunes window;
        // The constructor registers the window as the single instance; lateCallbackFindsNoWindow
        // checks that this is cleared again once the window is destroyed.
        QCOMPARE(FixiTunes::GetInstance(), &window);
        QVERIFY(window.IsEngineLoaded());
        // Size, minimum and maximum are all 1010×628, so the frame cannot be resized.
        QCOMPARE(window.size(), QSize(1010, 628));
        QCOMPARE(window.minimumSize(), QSize(1010, 628));
        QCOMPARE(window.maximumSize(), QSize(1010, 628));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("label_ProductName"))->text(),
                 QStringLiteral("Brelion Corvane"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* detection = window.findChild<CCheckiTunesExceptionProcess*>();
        QVERIFY(detection);
        QVERIFY(detection->isVisible());
        // The home page does not exist yet: it is created, not only shown, once the product check
        // reports.
        QVERIFY(!window.findChild<CFixiTunesHome*>());

        // The 15 s limit covers the start-up downloads failing against the dead server and the
        // check's report arriving.
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<CFixiTunesHome*>(), 15000);
        auto* home = window.findChild<CFixiTunesHome*>();
        // Home is placed in widgetMain, and the detection page is hidden once home is visible.
        QCOMPARE(home->parentWidget(), window.findChild<QWidget*>(QStringLiteral("widgetMain")));
        QTRY_VERIFY(home->isVisible());
        QVERIFY(!detection->isVisible());
        QCOMPARE(home->findChild<QLabel*>(QStringLiteral("label_version"))->text(),
                 QStringLiteral("iTunes Version: 12.7.2.60"));
    }

    void withoutiTunesTheHomePageSaysSo() {
        // An empty version result makes the home label report no installation. This script has no
        // GetiTunesVersionBit entry, and the logged bit width is then 32.
        writeScript(m_script, R"({"GetiTunesVersion": {"result": ""},
                                  "CheckiTunes": {"callbacks": [{"state": 6, "record": {"failCount": 0}}]}})");
        apptest::LogCapture log;
        FixiTunes window;
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<CFixiTunesHome*>(), 15000);
        QCOMPARE(window.findChild<CFixiTunesHome*>()->findChild<QLabel*>(QStringLiteral("label_version"))->text(),
                 QStringLiteral("No iTunes on Your PC"));
        QVERIFY(log.contains(QStringLiteral("===m_bIsDownloadLastVersion=== true")));
        QVERIFY(log.contains(QStringLiteral("VersionBit============ 32")));
    }

    void pellactStartsAtConstructionWithItsFiveArguments() {
        FixiTunes window;
        const QString pellact = m_folder->program(QStringLiteral("Pellact"));
        // QTRY_ waits because the fake program writes its start count and arguments only after it
        // has started.
        QTRY_COMPARE(apptest::startCount(pellact), 1);
        // The order is fixed: program name plus ".exe", the mail-to address, the program path, the
        // feedback account and a fixed token.
        QTRY_COMPARE(apptest::recordedArguments(pellact),
                     QStringList({QCoreApplication::applicationName() + QStringLiteral(".exe"),
                                  QStringLiteral("care@mail.maker.test"), QCoreApplication::applicationFilePath(),
                                  QStringLiteral("feedback@mail.maker.test"), QStringLiteral("quorvel@586")}));
    }

    void feedbackButtonStartsTheFeedbackProgram() {
        FixiTunes window;
        auto* button = window.findChild<ZnStyleButton*>(QStringLiteral("pushButton_Feedback"));
        QTest::mouseClick(button, Qt::LeftButton);
        const QString feedback = m_folder->program(QStringLiteral("Feedback"));
        QTRY_COMPARE(apptest::startCount(feedback), 1);
        // Feedback gets the same middle four values as Pellact, without the leading program name
        // and with a trailing "1".
        QTRY_COMPARE(apptest::recordedArguments(feedback),
                     QStringList({QStringLiteral("care@mail.maker.test"), QCoreApplication::applicationFilePath(),
                                  QStringLiteral("feedback@mail.maker.test"), QStringLiteral("quorvel@586"),
                                  QStringLiteral("1")}));
    }

    // The two single-shot timers of the start: 180 ms to the mail-account
    // download, 220 ms to the silent updater. Their slots are driven by hand.
    void startupTimers() {
        apptest::LogCapture log;
        FixiTunes window;
        auto* mail = window.findChild<QTimer*>(QStringLiteral("timerDownloadEmailConfigFile"));
        auto* update = window.findChild<QTimer*>(QStringLiteral("timerCheckUpdate"));
        QVERIFY(mail && update);
        QCOMPARE(mail->interval(), 180);
        QCOMPARE(update->interval(), 220);
        QVERIFY(mail->isSingleShot() && update->isSingleShot());
        QVERIFY(mail->isActive() && update->isActive());
        // Both timers are stopped so that their slots run only when invoked below, not on their
        // own after 180 or 220 ms.
        mail->stop();
        update->stop();

        QVERIFY(!log.contains(QStringLiteral("slotDownloadEmailConfigFile======startTime")));
        // Invoking the timeout signal directly runs the connected slot synchronously, so the log
        // line is present at once.
        QVERIFY(QMetaObject::invokeMethod(mail, "timeout"));
        QVERIFY(log.contains(
            QStringLiteral("slotDownloadEmailConfigFile======startTime==================================")));

        const QString velkin = m_folder->program(QStringLiteral("Velkin"));
        // The updater must not have started before its timer's timeout is invoked.
        QCOMPARE(apptest::startCount(velkin), 0);
        QVERIFY(QMetaObject::invokeMethod(update, "timeout"));
        QTRY_COMPARE(apptest::startCount(velkin), 1);
        QTRY_COMPARE(apptest::recordedArguments(velkin), QStringList({QStringLiteral("--silent=true")}));
    }

    void toolsMenuIsBuiltOnceWithItsEntries() {
        FixiTunes window;
        window.move(40, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.SlotToolsMenu();
        auto* menu = menuOf(window);
        QVERIFY(menu);
        QStringList texts;
        // Separators are written as "-" so the expected list shows where they fall.
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, QStringList({"Tutorial", "FAQ", "Write a Product Review", "Contact Support", "-",
                                     "View Facebook Fan Page", "Follow Us on Twitter", "-", "Check for Updates",
                                     "About", "Exit"}));
        const QList<QAction*> first = menu->actions();
        // Every real entry is parented to the window, which is also how menuOf tells this window's
        // menu apart from other top-level menus.
        for (QAction* action : first)
            if (!action->isSeparator()) QCOMPARE(action->parent(), &window);
        // Below the tools button: window position + button position + (0, 40).
        // (The offscreen platform adds its 2-px window frame to a new window.)
        auto* tools = window.findChild<ZnStyleButton*>(QStringLiteral("btnTools"));
        auto belowTools = [&]() {
            // Allows up to 2 px off on each axis, for the offscreen frame noted above.
            const QPoint off = menu->pos() - (window.pos() + tools->pos() + QPoint(0, 40));
            return qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2;
        };
        QVERIFY(belowTools());
        menu->hide();

        // Opening it again through its button only moves and shows it again.
        window.move(window.pos() + QPoint(100, 50));
        QTest::mouseClick(tools, Qt::LeftButton);
        QCOMPARE(menu->actions(), first);
        QVERIFY(menu->isVisible());
        QVERIFY(belowTools());
        menu->hide();
    }

    void toolsMenuWebPages_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("address");
        QTest::newRow("tutorial") << "Tutorial"
                                  << "https://www.maker.test/repair-itunes/guide/";
        QTest::newRow("faq") << "FAQ"
                             << "https://www.maker.test/support/technical-faq/";
        QTest::newRow("review") << "Write a Product Review"
                                << "https://www.maker.test/repair-itunes/reviews/";
        QTest::newRow("contact") << "Contact Support"
                                 << "https://www.maker.test/support/contact/";
        QTest::newRow("facebook") << "View Facebook Fan Page"
                                  << "https://facebook.test/maker";
        QTest::newRow("twitter") << "Follow Us on Twitter"
                                 << "https://twitter.test/maker";
    }
    void toolsMenuWebPages() {
        QFETCH(QString, entry);
        QFETCH(QString, address);
        // Catches the URLs the window opens, so each entry's address can be compared exactly, one
        // URL per entry.
        apptest::UrlCatcher urls;
        FixiTunes window;
        window.SlotToolsMenu();
        action(window, entry)->trigger();
        QCOMPARE(urls.urls, QList<QUrl>({QUrl(address)}));
        // A web-page entry must not start the updater.
        QCOMPARE(apptest::startCount(m_folder->program(QStringLiteral("Velkin"))), 0);
    }

    void checkForUpdatesStartsTheUpdaterWithTheUpdateAddress() {
        FixiTunes window;
        window.SlotToolsMenu();
        action(window, QStringLiteral("Check for Updates"))->trigger();
        const QString velkin = m_folder->program(QStringLiteral("Velkin"));
        QTRY_COMPARE(apptest::startCount(velkin), 1);
        // The updater gets the update server with "/verinfo?" appended.
        QTRY_COMPARE(apptest::recordedArguments(velkin),
                     QStringList({QStringLiteral("--updateURL=https://update.maker.test/verinfo?")}));
    }

    void checkUpdateStartsTheUpdaterOnlyWithInfo_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("starts");
        QTest::newRow("no info") << 0 << QString() << 0;
        QTest::newRow("info") << 1 << QStringLiteral("2.0.1.7") << 1;
    }
    void checkUpdateStartsTheUpdaterOnlyWithInfo() {
        QFETCH(int, type);
        QFETCH(QString, info);
        QFETCH(int, starts);
        apptest::LogCapture log;
        FixiTunes window;
        // Stopped so that the 220 ms automatic check cannot start the updater and change the start
        // count this row expects.
        window.findChild<QTimer*>(QStringLiteral("timerCheckUpdate"))->stop();
        window.SlotCheckUpdate(type, info);
        QVERIFY(log.contains(QStringLiteral("SlotCheckUpdate ---> called")));
        QVERIFY(log.contains(QStringLiteral("type === %1").arg(type)));
        QCOMPARE(log.contains(QStringLiteral("SlotCheckUpdateDialog--->called")), starts == 1);
        if (starts) {
            QTRY_COMPARE(apptest::startCount(m_folder->program(QStringLiteral("Velkin"))), 1);
            QTRY_COMPARE(apptest::recordedArguments(m_folder->program(QStringLiteral("Velkin"))),
                         QStringList({QStringLiteral("--updateURL=https://update.maker.test/verinfo?")}));
        } else {
            QCOMPARE(apptest::startCount(m_folder->program(QStringLiteral("Velkin"))), 0);
        }
    }

    void aboutEntryOpensTheAboutBox() {
        FixiTunes window;
        window.SlotToolsMenu();
        QString seen;
        // The handler runs on the next modal widget; rejecting the About box ends its modal loop
        // so trigger() returns.
        apptest::onNextModal([&seen](QWidget* modal) {
            if (auto* about = qobject_cast<CAbout*>(modal)) {
                seen = about->findChild<QLabel*>(QStringLiteral("labelVersion"))->text();
                about->reject();
            }
        });
        action(window, QStringLiteral("About"))->trigger();
        QVERIFY(seen.startsWith(QStringLiteral("Version: ")));
        // Each closed box is freed.
        QVERIFY(window.findChildren<CAbout*>().isEmpty());
    }

    // The exit question from the close button and the menu entry: Yes closes
    // the window (and drops the Pellact process object first), No or a box
    // closed otherwise leaves everything as it was.
    void exitConfirmation_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<int>("answer");  // ZnMessageBoxButton, 0: box closed otherwise
        QTest::addColumn<bool>("closes");
        QTest::newRow("close button, yes") << false << int(ZnMessageBoxButton::Yes) << true;
        QTest::newRow("close button, no") << false << int(ZnMessageBoxButton::No) << false;
        QTest::newRow("close button, dismissed") << false << 0 << false;
        QTest::newRow("menu, yes") << true << int(ZnMessageBoxButton::Yes) << true;
        QTest::newRow("menu, no") << true << int(ZnMessageBoxButton::No) << false;
    }
    void exitConfirmation() {
        QFETCH(bool, fromMenu);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        FixiTunes window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy closing(&window, &FixiTunes::SignalClose);
        // The Pellact process object exists before the question. It must be gone exactly when Yes
        // closes the window.
        QVERIFY(window.findChild<QProcess*>(QStringLiteral("pellactProcess")));

        QString question;
        apptest::onNextModal([&question, answer](QWidget* modal) {
            auto* box = qobject_cast<ZnMessageBox*>(modal);
            if (!box) return;
            question = messageBoxText(box);
            // An answer of 0 is neither Yes nor No, so the box is rejected, as if closed some
            // other way.
            if (answer == ZnMessageBoxButton::Yes)
                box->slotClose_yes();
            else if (answer == ZnMessageBoxButton::No)
                box->slotClose_no();
            else
                box->reject();
        });
        if (fromMenu) {
            window.SlotToolsMenu();
            action(window, QStringLiteral("Exit"))->trigger();
        } else {
            QTest::mouseClick(window.findChild<ZnStyleButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        }
        QVERIFY2(question.contains(QStringLiteral("Are you sure that you want to exit the program?")),
                 qPrintable(question));
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(closing.count(), closes ? 1 : 0);
        QCOMPARE(window.findChild<QProcess*>(QStringLiteral("pellactProcess")) == nullptr, closes);
    }

    void componentInformationAddress_data() {
        QTest::addColumn<QByteArray>("xml");  // empty: no file
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("parseError");
        // A matching entry is an iTunesUrl with exactly three children: the marker text, the
        // address, and a third child whose content is not checked.
        const QByteArray entry3 =
            "<iTunesUrl><a>iTunesComponentInformationUrl</a><b>https://c.test/one</b><c>x</c></iTunesUrl>";
        QTest::newRow("three children") << ("<r><iTunesVersion>" + entry3 + "</iTunesVersion></r>")
                                        << "https://c.test/one" << false;
        QTest::newRow("five children are not this entry")
            << QByteArray(
                   "<r><iTunesVersion><iTunesUrl><a>iTunesComponentInformationUrl</a><b>https://c.test/five</b>"
                   "<c/><d/><e/></iTunesUrl></iTunesVersion></r>")
            << QString() << false;
        // Two matching entries: the address of the later one is kept.
        QTest::newRow("later entry wins")
            << ("<r><iTunesVersion>" + entry3 +
                "<iTunesUrl><a>iTunesComponentInformationUrl</a><b>https://c.test/two</b><c/></iTunesUrl>"
                "</iTunesVersion></r>")
            << "https://c.test/two" << false;
        QTest::newRow("other marker") << QByteArray(
                                             "<r><iTunesVersion><iTunesUrl><a>12.7</a><b>https://c.test/v</b><c/>"
                                             "</iTunesUrl></iTunesVersion></r>")
                                      << QString() << false;
        // Tag names are compared case-sensitively, so lowercase parents give no address and no
        // error.
        QTest::newRow("tag case differs")
            << ("<r><itunesversion>" + entry3 + "</itunesversion></r>") << QString() << false;
        QTest::newRow("malformed") << QByteArray("<r><iTunesVersion>") << QString() << true;
        // 65 extra levels of <d> are reported as a parse error, like malformed XML, and the
        // address stays empty even though a valid entry came before them.
        QTest::newRow("nested too deep") << ("<r><iTunesVersion>" + entry3 + "</iTunesVersion>" +
                                             QByteArray("<d>").repeated(65) + QByteArray("</d>").repeated(65) + "</r>")
                                         << QString() << true;
        // An empty xml means no file is written; the result is an empty address and no error log.
        QTest::newRow("no file") << QByteArray() << QString() << false;
    }
    void componentInformationAddress() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, address);
        QFETCH(bool, parseError);
        const QString path = m_folder->path() + QStringLiteral("/iTunesDownloadUrl.xml");
        // Removed first, and again at the end, so that each row reads only its own file.
        QFile::remove(path);
        if (!xml.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(xml);
        }
        apptest::LogCapture log;
        FixiTunes window;
        window.SlotReadiTunesComponentInformationUrlPrefix();
        QCOMPARE(window.ComponentInformationUrl(), address);
        QCOMPARE(log.contains(QStringLiteral("errorStr======")), parseError);
        QCOMPARE(log.contains(QStringLiteral("errorLine=====")), parseError);
        QFile::remove(path);
    }

    // Only the first process named exactly "iTunes" (ascending pid) ends.
    void closeiTunesEndsOnlyTheFirst() {
        const QString fake = m_folder->path() + QStringLiteral("/iTunes");
        QFile::remove(fake);
        // A copy of /bin/sleep named exactly "iTunes" gives two real processes with that name and
        // no extension.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), fake));
        QProcess a, b;
        a.start(fake, {QStringLiteral("60")});
        QVERIFY(a.waitForStarted());
        b.start(fake, {QStringLiteral("60")});
        QVERIFY(b.waitForStarted());
        // The pids decide which process must end, since only the lower one is closed.
        QProcess& lower = a.processId() < b.processId() ? a : b;
        QProcess& higher = a.processId() < b.processId() ? b : a;

        apptest::LogCapture log;
        FixiTunes window;
        window.CloseiTunesSoftware();
        QVERIFY(log.contains(
            QStringLiteral("CloseiTunesSoftware==========================================================")));
        QVERIFY(lower.waitForFinished(10000));
        // The other process is still running and is killed by hand so it does not outlive the
        // test.
        QCOMPARE(higher.state(), QProcess::Running);
        higher.kill();
        higher.waitForFinished();
    }

    // Without the engine library the window starts nothing and says why.
    void missingEngineStartsNothing() {
        apptest::AppFolder empty(false);
        platform::setApplicationDir(empty.path());
        // The global controller is set aside and cleared so the window finds no engine.
        // Afterwards, whatever is left in g_pController is deleted and the saved one is restored.
        CController* loaded = g_pController;
        g_pController = nullptr;
        {
            FixiTunes window;
            QVERIFY(!window.IsEngineLoaded());
            // Neither start-up timer nor the home page is created without the engine.
            QVERIFY(!window.findChild<QTimer*>(QStringLiteral("timerDownloadEmailConfigFile")));
            QVERIFY(!window.findChild<QTimer*>(QStringLiteral("timerCheckUpdate")));
            QVERIFY(!window.findChild<CFixiTunesHome*>());
            QString text;
            apptest::onNextModal([&text](QWidget* modal) {
                if (auto* box = qobject_cast<ZnMessageBox*>(modal)) {
                    text = messageBoxText(box);
                    box->slotClose_ok();
                }
            });
            window.ShowEngineLoadError();
            QVERIFY2(text.contains(QStringLiteral("repair engine")), qPrintable(text));
        }
        // Pellact never started from the empty folder.
        QCOMPARE(apptest::startCount(empty.program(QStringLiteral("Pellact"))), 0);
        delete g_pController;
        g_pController = loaded;
        platform::setApplicationDir(m_folder->path());
    }

    // A callback after the window is gone finds no window, and the stop flags
    // the engine was given stay readable and are set.
    void lateCallbackFindsNoWindow() {
        auto window = std::make_unique<FixiTunes>();
        void* context = window->EngineContext();
        {
            CEngineCallbackScope scope(context);
            QCOMPARE(scope.Window(), window.get());
        }
        // The context is the window's SEngineContext. All three stop flags start cleared and are
        // all set when the window is destroyed.
        auto* flags = static_cast<SEngineContext*>(context);
        QVERIFY(!flags->bStopScan && !flags->bStopClean && !flags->bStopUninstall);
        window.reset();
        // The flags are read after the window is gone, so the context outlives the window.
        QVERIFY(flags->bStopScan && flags->bStopClean && flags->bStopUninstall);
        CEngineCallbackScope scope(context);
        QCOMPARE(scope.Window(), nullptr);
        QCOMPARE(FixiTunes::GetInstance(), nullptr);
        // Something that is not a window's context is not taken for one.
        int other = 0;
        // The address of a plain int is not taken for a window context.
        CEngineCallbackScope stranger(&other);
        QCOMPARE(stranger.Window(), nullptr);
    }

    // The real engine: a scan waits for its stop flag; destroying the window
    // stops it, and the scan's final callback finds no window.
    void runningScanEndsQuietlyWhenTheWindowGoes() {
        // The scan's only callback waits for its stop flag, for at most 20 s.
        writeScript(m_script, R"({"ScaniTunesUserData": {"result": true,
                                   "callbacks": [{"state": 4, "waitStop": true, "waitStopTimeout": 20000}]}})");
        g_callbacks = 0;
        g_callbacksWithWindow = 0;
        auto window = std::make_unique<FixiTunes>();
        void* context = window->EngineContext();
        // The scan gets a pointer to the context's own bStopScan, the flag that destroying the
        // window sets.
        bool* stop = &static_cast<SEngineContext*>(context)->bStopScan;
        QVERIFY(g_pController->ScaniTunesUserData(&recordingCallback, context, false, stop));
        // No callback while the scan waits.
        QCOMPARE(g_callbacks.load(), 0);
        // Destroying the window sets the flag. Exactly one final callback then arrives, and it
        // finds no window.
        window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(g_callbacks.load(), 1, 15000);
        QCOMPARE(g_callbacksWithWindow.load(), 0);
    }

    // The engine's threads outlive everything of the program, also its end:
    // a report, or a look at a stop flag, after the program's static objects
    // are destroyed still finds the window's engine context, whether the
    // window was closed first (a late report finds no window) or is still
    // open (an uninstall waiting for its stop sees none). The helper program
    // ends that way (app_exit_helper.cpp); it crashes when the context is gone.
    void engineAtWorkWhileTheProgramEnds_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("seen");
        QTest::newRow("window closed, check reports after the end")
            << QStringLiteral("closed") << QStringLiteral("the check reported after the end\nended\n");
        QTest::newRow("window open, uninstall waits for its stop")
            << QStringLiteral("open") << QStringLiteral("ended\n");
    }
    void engineAtWorkWhileTheProgramEnds() {
        QFETCH(QString, ending);
        QFETCH(QString, seen);
        QProcess helper;
        // The helper runs as its own process because it ends its own program; ZN_EXIT_HELPER names
        // the helper's executable.
        helper.start(QStringLiteral(ZN_EXIT_HELPER), {m_folder->path(), ending});
        QVERIFY(helper.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(helper.readAllStandardError());
        // A crash gives a non-normal exit status, and the helper's output is printed with the
        // failure.
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(output + errors));
        QCOMPARE(helper.exitCode(), 0);
        // The output must match exactly: the closed ending prints two lines and the open ending
        // prints one.
        QCOMPARE(output, seen);
    }

private:
    // The menu is found among top-level widgets whose first action is parented to this window.
    static QMenu* menuOf(FixiTunes& window) {
        // The menu has no parent: find it among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w))
                if (!menu->actions().isEmpty() && menu->actions().first()->parent() == &window) return menu;
        return nullptr;
    }
    // Returns nullptr when there is no menu or no entry with exactly this text.
    static QAction* action(FixiTunes& window, const QString& text) {
        QMenu* menu = menuOf(window);
        if (!menu) return nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    // m_base lasts for the whole run and holds the script file; m_folder is replaced for every
    // test.
    QTemporaryDir m_base;
    std::unique_ptr<apptest::AppFolder> m_folder;
    QString m_script;
};

QTEST_MAIN(TestMainWindow)
#include "tst_app_mainwindow.moc"
