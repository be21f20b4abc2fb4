// The progress page: its views, the uninstall and reinstall pacing (ceilings
// per step, the rush to aim - 2, the shrinking interval of the component
// installs), the fix timer, the download text and ratio, and the stop question.
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "types/CommonTypes.h"
#include "repair/FixiTunesProcess.h"
#include "RepairTestSupport.h"
#include "toolkit/ZnElidedLabel.h"
#include "toolkit/ZnStyleButton.h"

using repairtest::barValue;

// Tests the repair progress page by calling its timer slots directly instead of waiting for the
// timers to fire. Each bar value is therefore fixed by how many ticks a test makes, and a test
// checks only whether each timer is active and what its interval is.
class FixiTunesProcessTest : public QObject {
    Q_OBJECT

private:
    // Looks up a named child of the page. T defaults to QWidget so that visibility checks need no
    // cast. A missing child ends the whole test run through qFatal, not just the current test, so
    // a renamed widget shows up at once.
    template <typename T = QWidget>
    static T* child(QWidget* page, const char* name) {
        T* w = page->findChild<T*>(QLatin1String(name));
        if (!w) qFatal("missing child %s", name);
        return w;
    }
    // Every pacing timer (fixTimer, stepTimer, quickTimer) is a named QTimer child of the page, so
    // tests can read its state and interval without access to private members.
    static QTimer* timer(QWidget* page, const char* name) { return child<QTimer>(page, name); }

    // Lets the quick timer rush until it hands back, then the step timer creep
    // until the bar stops at the ceiling (each tick called directly).
    static void settle(CFixiTunesProcess& page) {
        // The rush runs only while the quick timer is active, and the loop is capped at 200 ticks
        // so a quick timer that never stops cannot hang the test.
        QTimer* quick = timer(&page, "quickTimer");
        for (int i = 0; quick->isActive() && i < 200; ++i) page.SlotOneKeyQuickToAim();
        // A tick that leaves the bar unchanged is taken as the ceiling. The step timer adds one
        // per tick below the ceiling, so two equal readings in a row mean the creep has stopped;
        // 200 ticks is again only a guard.
        int last = barValue(&page);
        for (int i = 0; i < 200; ++i) {
            page.SlotOneKeyRepairProcessBar();
            const int now = barValue(&page);
            if (now == last) break;
            last = now;
        }
    }
    // Ticks the step slot count times whether or not the step timer is active, so the bar moves
    // exactly as far as the page's own rules allow.
    static void stepTicks(CFixiTunesProcess& page, int count) {
        for (int i = 0; i < count; ++i) page.SlotOneKeyRepairProcessBar();
    }
    // Runs the rush to its end. If the quick timer still runs after 200 ticks, QVERIFY records a
    // failure and returns from this helper only; the calling test then goes on, and its later
    // checks report the bar it finds.
    static void rush(CFixiTunesProcess& page) {
        QTimer* quick = timer(&page, "quickTimer");
        for (int i = 0; quick->isActive() && i < 200; ++i) page.SlotOneKeyQuickToAim();
        QVERIFY(!quick->isActive());
    }

private slots:
    // Runs once before all test functions, so every page below is built with the same style set
    // up.
    void initTestCase() { repairtest::initStyle(); }

    // One row per view. pacingTimer names the only timer that should be running after the view is
    // set up, with an empty string meaning none, and interval is checked only for that timer.
    void views_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("stopShown");
        QTest::addColumn<QString>("pacingTimer");
        QTest::addColumn<int>("interval");

        // The download view paces nothing itself; its bar moves only with the download reports.
        QTest::newRow("download driver") << 0 << "/gif/downloading_driver.gif"
                                         << "Repairing iTunes..."
                                         << "Downloading the repair driver, please keep your internet stable."
                                         << "" << false << "" << 0;
        QTest::newRow("complete repair") << 1 << "/gif/installing_driver.gif"
                                         << "Repairing iTunes..."
                                         << "Installing the repair driver, please wait."
                                         << "Installing iTunes ..." << false << "stepTimer" << 5000;
        // Passing 2 to InitInstallDriverView starts the fix timer at 1000 ms. Together with the
        // 500 ms for 1 and the 1500 ms for 3 in fixTimerStartAndStop and fixTimer, this gives 500
        // ms per unit in the cases shown.
        QTest::newRow("install driver, 2 failed") << 2 << "/gif/installing_driver.gif"
                                                  << "Repairing iTunes..."
                                                  << "Installing the repair driver, please wait."
                                                  << "Installing iTunes ..." << false << "fixTimer" << 1000;
        QTest::newRow("uninstall") << 3 << "/gif/uninstalling.gif"
                                   << "Uninstalling iTunes..."
                                   << "It will take some time, please wait."
                                   << "Uninstalling iTunes ..." << false << "stepTimer" << 3000;
        // The deletion view keeps the detail line of the uninstall before it.
        QTest::newRow("delete user data") << 4 << "/gif/deleting_itunes_data.gif"
                                          << "Deleting iTunes data..."
                                          << "It will take some time, please wait."
                                          << "Uninstalling iTunes ..." << true << "stepTimer" << 1000;
    }

    // Sets up each view on a fresh page and checks the movie, the three text lines, which widgets
    // are hidden, that the bar restarts at 0 and which pacing timer runs.
    void views() {
        QFETCH(int, view);
        QFETCH(QString, movie);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, detail);
        QFETCH(bool, stopShown);
        QFETCH(QString, pacingTimer);
        QFETCH(int, interval);

        CFixiTunesProcess page;
        // 30 KiB of 100 KiB puts the bar at 30, so the check below that the view resets the bar to
        // 0 proves something.
        page.SlotDownloadiTunesProcess(30 * 1024, 100 * 1024);  // bar at 30 before the view
        switch (view) {
        case 0: page.InitDownloadDriverView(); break;
        case 1: page.InitCompleteRepairView(); break;
        case 2: page.InitInstallDriverView(2); break;
        case 3: page.InitUninstallView(); break;
        // The deletion view is reached only after the uninstall view here, which is how its detail
        // line inherits "Uninstalling iTunes ...".
        case 4:
            page.InitUninstallView();
            page.SlotInitDeleteUserDataView();
            break;
        }
        // The movie is checked for null first, because the next line dereferences it.
        QVERIFY(child<QLabel>(&page, "label_FixiTunesProcess")->movie());
        QVERIFY(child<QLabel>(&page, "label_FixiTunesProcess")->movie()->fileName().endsWith(movie));
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessTitle")->text(), title);
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessText")->text(), description);
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessDetail")->text(), detail);
        // isHidden is used rather than isVisible because the page is never shown, and isVisible is
        // false for every child of an unshown widget.
        QVERIFY(!child(&page, "label_FixiTunesProcessDetail")->isHidden());
        QVERIFY(!child(&page, "widgetProgressBar")->isHidden());
        QCOMPARE(barValue(&page), 0);
        QCOMPARE(!child(&page, "pushButton_Stop")->isHidden(), stopShown);
        QVERIFY(child(&page, "labelCancell")->isHidden());
        QVERIFY(child(&page, "labelCancellGif")->isHidden());
        // Each of the three timers must be active exactly when it is the row's pacing timer, which
        // also proves the other two are stopped.
        for (const char* name : {"fixTimer", "stepTimer", "quickTimer"}) {
            const bool expected = pacingTimer == QLatin1String(name);
            QCOMPARE(timer(&page, name)->isActive(), expected);
            if (expected) QCOMPARE(timer(&page, name)->interval(), interval);
        }
    }

    // A new main movie replaces the old one, which is deleted.
    void viewReplacesMovie() {
        CFixiTunesProcess page;
        page.InitDownloadDriverView();
        // The QPointer becomes null when the QMovie it tracks is deleted, which is how the test
        // sees that the old movie is gone rather than just detached.
        QPointer<QMovie> first = child<QLabel>(&page, "label_FixiTunesProcess")->movie();
        page.InitInstallDriverView(1);
        QVERIFY(first.isNull());
        QVERIFY(child<QLabel>(&page, "label_FixiTunesProcess")->movie());
    }

    // The cancelling view swaps bar and Stop for the cancelling line; a second
    // call reuses the same animation.
    void stopView() {
        CFixiTunesProcess page;
        page.InitUninstallView();
        page.SlotInitDeleteUserDataView();
        page.InitDeleteUserDataStopView();
        QMovie* stopMovie = child<QLabel>(&page, "labelCancellGif")->movie();
        QVERIFY(stopMovie);
        QVERIFY(stopMovie->fileName().endsWith(QStringLiteral("/gif/stopDelUserData450.gif")));
        QCOMPARE(child<QLabel>(&page, "labelCancell")->text(), QStringLiteral("Cancelling, please wait ..."));
        QVERIFY(!child(&page, "labelCancell")->isHidden());
        QVERIFY(!child(&page, "labelCancellGif")->isHidden());
        QVERIFY(child(&page, "widgetProgressBar")->isHidden());
        QVERIFY(child(&page, "pushButton_Stop")->isHidden());
        QVERIFY(child(&page, "label_FixiTunesProcessDetail")->isHidden());
        // The title becomes a single blank, not an empty string.
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessTitle")->text(), QStringLiteral(" "));
        QCOMPARE(child<QWidget>(&page, "frameDesc")->minimumHeight(), 43);
        QCOMPARE(child<QWidget>(&page, "frameCancel")->minimumHeight(), 35);

        // A second call must keep the same QMovie pointer, so the cancelling animation is not
        // built twice.
        page.InitDeleteUserDataStopView();
        QCOMPARE(child<QLabel>(&page, "labelCancellGif")->movie(), stopMovie);

        // The next run's view brings bar and detail line back.
        page.InitUninstallView();
        QVERIFY(!child(&page, "widgetProgressBar")->isHidden());
        QVERIFY(!child(&page, "label_FixiTunesProcessDetail")->isHidden());
        QVERIFY(child(&page, "labelCancell")->isHidden());
        // The description frame goes back from the 43 pixels of the cancelling view to 54.
        QCOMPARE(child<QWidget>(&page, "frameDesc")->minimumHeight(), 54);
    }

    // Each list element is one SlotUpdateData call and the ceiling the bar settles at afterwards.
    // Steps 0 to 2 index their ceiling tables by one shared update count; for example 0, 0, 1
    // reads the third entry of step 1, which is 55.
    void stepCeilings_data() {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QList<int>>("ceilings");
        QTest::newRow("uninstall (0)") << QList<int>{0, 0, 0, 0, 0, 0, 0} << QList<int>{45, 52, 68, 88, 95, 99, 99};
        QTest::newRow("delete data (1)") << QList<int>{1, 1, 1, 1, 1, 1, 1} << QList<int>{20, 36, 55, 72, 85, 99, 99};
        QTest::newRow("install iTunes (2), a seventh changes nothing")
            << QList<int>{2, 2, 2, 2, 2, 2, 2} << QList<int>{25, 32, 41, 55, 65, 70, 70};
        QTest::newRow("steps 0-2 share one count") << QList<int>{0, 0, 1} << QList<int>{45, 52, 55};
        // Component installs add shrinking amounts to the ceiling they find. From 70 they add 9,
        // 7, 5, 3, 3 and 2, and the result stays at 99.
        QTest::newRow("components on base 70") << QList<int>{2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}
                                               << QList<int>{25, 32, 41, 55, 65, 70, 79, 86, 91, 94, 97, 99, 99};
        // From base 25 the component increments are 22, 17, 12, 7, 7 and 7, ending at 97.
        QTest::newRow("components on base 25")
            << QList<int>{2, 3, 3, 3, 3, 3, 3} << QList<int>{25, 47, 64, 76, 83, 90, 97};
        QTest::newRow("done raises the ceiling to 99") << QList<int>{0, 4} << QList<int>{45, 99};
        // Step 7 leaves the ceiling at 45 and does not advance the count: the next step-0 update
        // reads the second entry, 52, not the third.
        QTest::newRow("unknown step only sets the text") << QList<int>{0, 7, 0} << QList<int>{45, 45, 52};
    }

    // After each update the bar creeps to the step's ceiling and stops there.
    void stepCeilings() {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, ceilings);
        CFixiTunesProcess page;
        // The complete repair view starts the step timer, and its reset leaves a ceiling of 3,
        // which ten ticks reach and stay at.
        page.InitCompleteRepairView();
        stepTicks(page, 10);
        QCOMPARE(barValue(&page), 3);  // the reset's ceiling

        for (int i = 0; i < steps.size(); ++i) {
            // A different text on each update proves that every update replaces the detail line.
            const QString text = QStringLiteral("update %1").arg(i);
            page.SlotUpdateData(text, steps.at(i));
            settle(page);
            QVERIFY2(barValue(&page) == ceilings.at(i),
                     qPrintable(QStringLiteral("update %1: bar %2").arg(i).arg(barValue(&page))));
            QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessDetail")->text(), text);
        }
    }

    // An empty text keeps the detail line.
    void emptyTextKeepsDetail() {
        CFixiTunesProcess page;
        page.InitUninstallView();
        page.SlotUpdateData(QStringLiteral("Uninstalling Bonjour ..."), kUpdateDataStep_UninstallComponent);
        // An empty QString with the done step still raises the ceiling, but it must not blank the
        // detail line.
        page.SlotUpdateData(QString(), kUpdateDataStep_Done);
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessDetail")->text(),
                 QStringLiteral("Uninstalling Bonjour ..."));
    }

    // The detail line names what the engine works on: plain text, so that a
    // name that looks like markup is shown as written, and cut in the middle
    // when too long, with the whole line as its tool tip.
    void detailLineIsPlainAndCutToFit() {
        CFixiTunesProcess page;
        // Eliding depends on the real laid-out width, so the page is sized and shown rather than
        // only built.
        page.resize(900, 600);
        page.show();
        page.SlotInitDeleteUserDataView();
        // qobject_cast returns null unless the detail label really is a ZnElidedLabel, so this
        // check guards the calls below to isElided and elidedText.
        auto* detail = qobject_cast<ZnElidedLabel*>(child<QLabel>(&page, "label_FixiTunesProcessDetail"));
        QVERIFY(detail);
        page.SlotUpdateData(QStringLiteral("Deleting C:/x/<b>a</b><img src=x>a&lt;b ..."),
                            kUpdateDataStep_DeleteUserData);
        QCOMPARE(detail->textFormat(), Qt::PlainText);
        QCOMPARE(detail->text(), QStringLiteral("Deleting C:/x/<b>a</b><img src=x>a&lt;b ..."));
        // The window must be exposed before isElided means anything, since the label's width is
        // set by layout.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!detail->isElided());
        QCOMPARE(detail->toolTip(), QString());

        const QString longLine = QStringLiteral("Deleting C:/Users/u/Music/iTunes/iTunes Media/") +
                                 QStringLiteral("a folder with a long name/").repeated(8) +
                                 QStringLiteral("end.m4a ...");
        page.SlotUpdateData(longLine, kUpdateDataStep_DeleteUserData);
        // QTRY_VERIFY polls while the event loop runs, because the label may elide only once it
        // handles the layout for the new text.
        QTRY_VERIFY(detail->isElided());
        QVERIFY(detail->width() < page.width());
        // Both ends are kept, so the cut falls in the middle of the path.
        QVERIFY(detail->elidedText().startsWith(QStringLiteral("Deleting C:/")));
        QVERIFY(detail->elidedText().endsWith(QStringLiteral("end.m4a ...")));
        QCOMPARE(detail->toolTip(), longLine);
    }

    void secondUninstallUpdate_data() {
        QTest::addColumn<int>("creep");  // step ticks between the first and the second update
        QTest::addColumn<bool>("rushes");
        QTest::addColumn<int>("shownAfter");
        // After 10 ticks the bar is 35 below the aim of 45, so the second update rushes to 45 − 2
        // = 43.
        QTest::newRow("at 10: rush to 43") << 10 << true << 43;
        // At 40 the gap to 45 is exactly 5, which still triggers the rush.
        QTest::newRow("at 40: rush to 43") << 40 << true << 43;
        // At 41 the gap is 4, under 5, so the bar stays at 41 and only the step timer runs.
        QTest::newRow("at 41: aim only") << 41 << false << 41;
    }

    // The first step-0 update only raises the ceiling to 45; the second rushes
    // to two below that aim unless the bar is already within 5 of it.
    void secondUninstallUpdate() {
        QFETCH(int, creep);
        QFETCH(bool, rushes);
        QFETCH(int, shownAfter);
        CFixiTunesProcess page;
        page.InitUninstallView();
        page.SlotUpdateData(QStringLiteral("Uninstalling iTunes ..."), kUpdateDataStep_UninstallComponent);
        // The first step-0 update has no previous aim, so no rush starts.
        QVERIFY(!timer(&page, "quickTimer")->isActive());
        stepTicks(page, creep);
        // One tick adds one while below the ceiling of 45, so the bar equals the number of ticks.
        QCOMPARE(barValue(&page), creep);

        // The second update aims at the old ceiling of 45 and raises the ceiling to 52.
        page.SlotUpdateData(QStringLiteral("Uninstalling Bonjour ..."), kUpdateDataStep_UninstallComponent);
        QCOMPARE(timer(&page, "quickTimer")->isActive(), rushes);
        // The quick timer and the step timer are never active together: the rush stops the creep
        // and hands back to it at its end.
        QCOMPARE(timer(&page, "stepTimer")->isActive(), !rushes);
        if (rushes) {
            QCOMPARE(timer(&page, "quickTimer")->interval(), 200);
            rush(page);
        }
        QCOMPARE(barValue(&page), shownAfter);
        QVERIFY(timer(&page, "stepTimer")->isActive());
        QCOMPARE(timer(&page, "stepTimer")->interval(), 3000);
        settle(page);
        // After the rush the step timer creeps on to the new ceiling of 52.
        QCOMPARE(barValue(&page), 52);
    }

    // A reinstall with one iTunes phase report (base 25), then component
    // installs and the end: each report rushes to two below the previous
    // ceiling; every component install shortens the step interval by a third.
    void reinstallScript() {
        struct Row {
            int step;
            int quickInterval;  // 0: no rush
            int shownAfterRush;
            int stepInterval;  // of the step timer once the rush handed back
        };
        // Each component install sets the step interval to two thirds of the previous one,
        // truncated: 5000 becomes 3333, then 2222, 1481 (from 1481.3), 987, 658 and 438 (from
        // 438.7), and the seventh install gives 292.
        const Row script[] = {
            {kUpdateDataStep_InstalliTunes, 0, 0, 5000},        // ceiling 25, no pacing
            {kUpdateDataStep_InstallComponent, 200, 23, 3333},  // aim 25, ceiling 47
            {kUpdateDataStep_InstallComponent, 200, 45, 2222},  // aim 47, ceiling 64
            {kUpdateDataStep_InstallComponent, 200, 62, 1481},  // aim 64, ceiling 76
            {kUpdateDataStep_InstallComponent, 200, 74, 987},   // aim 76, ceiling 83
            {kUpdateDataStep_InstallComponent, 200, 81, 658},   // aim 83, ceiling 90
            {kUpdateDataStep_InstallComponent, 200, 88, 438},   // aim 90, ceiling 97
            {kUpdateDataStep_InstallComponent, 0, 88, 438},     // seventh: interval 292 for the next start
            {kUpdateDataStep_Done, 50, 95, 292},                // aim 97, ceiling 99
        };

        CFixiTunesProcess page;
        page.InitCompleteRepairView();
        QCOMPARE(timer(&page, "stepTimer")->interval(), 5000);
        int row = 0;
        for (const Row& r : script) {
            const QByteArray where = QByteArray("row ") + QByteArray::number(row++);
            // An empty text is passed because only the pacing is checked here.
            page.SlotUpdateData(QString(), r.step);
            QVERIFY2(timer(&page, "quickTimer")->isActive() == (r.quickInterval != 0), where);
            if (r.quickInterval) {
                QVERIFY2(timer(&page, "quickTimer")->interval() == r.quickInterval, where);
                // While the rush runs, the step timer must be stopped.
                QVERIFY2(!timer(&page, "stepTimer")->isActive(), where);
                rush(page);
            }
            QVERIFY2(barValue(&page) == r.shownAfterRush, where);
            QVERIFY2(timer(&page, "stepTimer")->isActive(), where);
            QVERIFY2(timer(&page, "stepTimer")->interval() == r.stepInterval, where);
        }
        // From 95, ten ticks reach the ceiling of 99, and ten more leave the bar there.
        stepTicks(page, 10);
        QCOMPARE(barValue(&page), 99);
        stepTicks(page, 10);
        QCOMPARE(barValue(&page), 99);
    }

    // A pacer call whose aim is less than 5 above the value only records the
    // aim; the rush then stops two below it.
    void pacerAim() {
        CFixiTunesProcess page;
        page.InitUninstallView();
        // The bar starts at 0 with a ceiling of 45, so twenty ticks bring it to 20.
        page.SlotUpdateData(QString(), kUpdateDataStep_UninstallComponent);  // ceiling 45
        stepTicks(page, 20);
        // 24 is only 4 above the bar, so no rush starts, though the aim is kept.
        page.StartQuickToAim(24, 200);
        QVERIFY(!timer(&page, "quickTimer")->isActive());
        // 25 is exactly 5 above, so the rush runs at the interval given by the caller.
        page.StartQuickToAim(25, 100);
        QVERIFY(timer(&page, "quickTimer")->isActive());
        QCOMPARE(timer(&page, "quickTimer")->interval(), 100);
        rush(page);
        QCOMPARE(barValue(&page), 23);
        // The rush hands back to the step timer at the uninstall view's 3000 ms.
        QCOMPARE(timer(&page, "stepTimer")->interval(), 3000);
    }

    void fixTimer_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("running");
        // Up to 50 ticks the bar gains one per tick. After that it slows: 20 more ticks give 10,
        // and 20 after those give 4.
        QTest::newRow("50") << 50 << 50 << true;
        QTest::newRow("70") << 70 << 60 << true;
        QTest::newRow("90") << 90 << 64 << true;
        QTest::newRow("1139") << 1139 << 98 << true;
        // Tick 1140 reaches 99 and the slot stops its own timer.
        QTest::newRow("1140 stops at 99") << 1140 << 99 << false;
        // Ticks after the timer has stopped still call the slot directly, and the bar stays at 99.
        QTest::newRow("1500") << 1500 << 99 << false;
    }

    // During a component repair the bar creeps ever more slowly and the fix
    // timer stops itself at 99.
    void fixTimer() {
        QFETCH(int, ticks);
        QFETCH(int, shown);
        QFETCH(bool, running);
        CFixiTunesProcess page;
        page.InitInstallDriverView(3);
        QCOMPARE(timer(&page, "fixTimer")->interval(), 1500);
        // The slot is called directly even when the fix timer is not running.
        for (int i = 0; i < ticks; ++i) page.SlotFixiTunesProcessBar();
        QCOMPARE(barValue(&page), shown);
        QCOMPARE(timer(&page, "fixTimer")->isActive(), running);
    }

    void fixTimerStartAndStop() {
        CFixiTunesProcess page;
        // With 0 no fix timer starts and the bar stays at 0.
        page.InitInstallDriverView(0);
        QVERIFY(!timer(&page, "fixTimer")->isActive());
        QCOMPARE(barValue(&page), 0);

        page.InitInstallDriverView(1);
        QVERIFY(timer(&page, "fixTimer")->isActive());
        QCOMPARE(timer(&page, "fixTimer")->interval(), 500);
        page.StopFixProcessTimer();
        QVERIFY(!timer(&page, "fixTimer")->isActive());
    }

    void productDetail_data() {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("detail");
        QTest::newRow("1") << 1 << "Installing iTunes ...";
        QTest::newRow("3") << 3 << "Installing Apple Mobile Device Support ...";
        QTest::newRow("6") << 6 << "Installing Apple Application Support64 ...";
        // An id with no known product name still gives a line, with "unknown" as the name.
        QTest::newRow("unknown id") << 42 << "Installing unknown ...";
    }

    void productDetail() {
        QFETCH(int, product);
        QFETCH(QString, detail);
        CFixiTunesProcess page;
        page.InitInstallDriverView(1);
        page.SlotFixiTunesProcess(product);
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessDetail")->text(), detail);
    }

    void download_data() {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("shown");  // the bar stood at 7 before

        // MiB is a qlonglong, so 3072 * MiB is computed in 64 bits. Its value, about 3.2e9, would
        // overflow int.
        const qlonglong MiB = 1024 * 1024;
        // The MB figures are whole MiB rounded down. The bar is 10 of 80, or 12.5, truncated to
        // 12.
        QTest::newRow("10 of 80 MiB") << 10 * MiB << 80 * MiB << "10MB /80MB" << 12;
        QTest::newRow("3 of 4 GiB") << 3072 * MiB << 4096 * MiB << "3072MB /4096MB" << 75;
        QTest::newRow("nothing yet") << qlonglong(0) << 80 * MiB << "0MB /80MB" << 0;
        // The ratio is taken in whole KiB: 1023 bytes is 0 KiB of 4 KiB, so the bar shows 0 rather
        // than 24.
        QTest::newRow("under 1 KiB received") << qlonglong(1023) << qlonglong(4096) << "0MB /0MB" << 0;
        // When received reaches or passes the total, the bar keeps its old value of 7.
        QTest::newRow("complete: bar kept") << 80 * MiB << 80 * MiB << "80MB /80MB" << 7;
        QTest::newRow("more than the total: bar kept") << 90 * MiB << 80 * MiB << "90MB /80MB" << 7;
        // A total of 1000 bytes is 0 KiB, so there is no ratio and the bar is kept.
        QTest::newRow("total under 1 KiB: bar kept") << qlonglong(500) << qlonglong(1000) << "0MB /0MB" << 7;
        QTest::newRow("total 0: bar kept") << qlonglong(0) << qlonglong(0) << "0MB /0MB" << 7;
        QTest::newRow("unknown total (-1): bar kept") << 2 * MiB << qlonglong(-1) << "2MB /0MB" << 7;
    }

    void download() {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(QString, detail);
        QFETCH(int, shown);
        CFixiTunesProcess page;
        page.InitDownloadDriverView();
        // 7 KiB of 100 KiB puts the bar at 7 first, so the rows can tell a kept bar from a reset.
        page.SlotDownloadiTunesProcess(7 * 1024, 100 * 1024);
        QCOMPARE(barValue(&page), 7);

        page.SlotDownloadiTunesProcess(received, total);
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessDetail")->text(), detail);
        QCOMPARE(barValue(&page), shown);
    }

    void stopQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("stops");
        QTest::newRow("Yes") << int(ZnMessageBoxButton::Yes) << 1;
        QTest::newRow("No") << int(ZnMessageBoxButton::No) << 0;
    }

    // Stop asks first; only Yes sends the stop request, and the page stays.
    void stopQuestion() {
        QFETCH(int, answer);
        QFETCH(int, stops);
        CFixiTunesProcess page;
        page.InitUninstallView();
        page.SlotInitDeleteUserDataView();
        QSignalSpy stop(&page, &CFixiTunesProcess::SignalDeleteUserDataStop);
        // repairtest::answerNextBox supplies the answer to the question the Stop click raises, so
        // the test needs no user.
        repairtest::answerNextBox(answer);
        child<ZnStyleButton>(&page, "pushButton_Stop")->click();
        QCOMPARE(stop.count(), stops);
        // The page stays on the deletion view whatever the answer; only the signal tells the
        // caller to stop.
        QVERIFY(!child(&page, "pushButton_Stop")->isHidden());
        QCOMPARE(child<QLabel>(&page, "label_FixiTunesProcessTitle")->text(),
                 QStringLiteral("Deleting iTunes data..."));
    }
};

QTEST_MAIN(FixiTunesProcessTest)
#include "tst_FixiTunesProcess.moc"
