// The cleaning progress page: its progress reports, the stop confirmation,
// the cancel view and a clean after a cancelled one.
#include <QLayout>
#include <QMovie>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

#include "CleanTestSupport.h"
#include "clean/CleaniTunesUserData.h"

using namespace cleantest;

// Drives a CCleaniTunesUserData page through its slots and its stop button and checks its widgets
// by object name. Every progress check runs on a page that InitCleanView has already set up.
class CleaniTunesUserDataTest : public QObject {
    Q_OBJECT

private:
    // Finds the layout around the tip text by object name. Its spacing tells the views apart: 2 in
    // the cleaning view, 16 in the cancel view.
    static QLayout* tipLayout(QWidget* page) { return child<QLayout>(page, "verticalLayout_tip"); }

    // Checks the state that InitCleanView must leave, on a new page and after a cancel alike. The
    // five progress widgets are shown, the cancel animation is hidden, the bar is at 0, the
    // cleaning animation runs in label_image and the tip spacing is 2.
    static void verifyCleaningView(QWidget* page) {
        for (const char* shown :
             {"widgetProgressBar", "label_currentSize", "label_fraction", "label_totalSize", "pushButton_stop"})
            QVERIFY2(!child(page, shown)->isHidden(), shown);
        QVERIFY(child(page, "label_gif")->isHidden());
        QCOMPARE(text(page, "label_cleanTip"), QStringLiteral("Cleaning iTunes files, please wait..."));
        QCOMPARE(barValue(page), 0);
        QMovie* movie = child<QLabel>(page, "label_image")->movie();
        QVERIFY(movie);
        QCOMPARE(movie->fileName(), QStringLiteral(ZN_APP_DIR "/skin/gif/cleaniTunesUserData.gif"));
        QCOMPARE(movie->state(), QMovie::Running);
        QCOMPARE(tipLayout(page)->spacing(), 2);
    }

private slots:
    void initTestCase() { initEnvironment(); }

    void cleaningView() {
        CCleaniTunesUserData page;
        page.show();
        // On a shown page the cancel animation is already hidden before InitCleanView runs.
        QVERIFY(child(&page, "label_gif")->isHidden());
        page.InitCleanView();
        verifyCleaningView(&page);
        // Both size labels start at "0GB", which differs from the "0B" that a report of zero bytes
        // produces.
        QCOMPARE(text(&page, "label_currentSize"), QStringLiteral("0GB"));
        QCOMPARE(text(&page, "label_totalSize"), QStringLiteral("0GB"));
    }

    // Each row reports a total and a current size in bytes after a first report has set the bar to
    // 7, so a bar left at 7 means the report gave no fraction. The expected bars work in whole
    // KiB, truncated: in "truncated", 3072 and 2048 bytes are 3 and 2 KiB, and 2 * 100 / 3 gives
    // 66.
    void progress_data() {
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("current");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("totalText");
        QTest::addColumn<QString>("currentText");
        QTest::newRow("half of 1 GiB") << qlonglong(kGiB) << qlonglong(512 * kMiB) << 50 << "1.00GB"
                                       << "512MB";
        QTest::newRow("nothing yet") << qlonglong(kGiB) << qlonglong(0) << 0 << "1.00GB"
                                     << "0B";
        QTest::newRow("truncated") << qlonglong(3 * kKiB) << qlonglong(2 * kKiB) << 66 << "4KB"
                                   << "3KB";
        // 2047 and 1023 bytes are 1 and 0 whole KiB, so the bar reads 0 and not the 49 that the
        // bytes alone would give.
        QTest::newRow("whole KiB first") << qlonglong(2047) << qlonglong(1023) << 0 << "2KB"
                                         << "1023B";
        // 100 MiB less one byte is 102399 whole KiB out of 102400, which truncates to 99 and does
        // not round up to 100.
        QTest::newRow("almost done") << qlonglong(100 * kMiB) << qlonglong(100 * kMiB - 1) << 99 << "100MB"
                                     << "99MB";
        // 4000 GiB against 1000 GiB gives 25. Starting with qlonglong(1) keeps the product in 64
        // bits.
        QTest::newRow("huge") << qlonglong(1) * 4000 * kGiB << qlonglong(1) * 1000 * kGiB << 25 << "4000.00GB"
                              << "1000.00GB";
        // A total below 1 KiB has no fraction: the sizes show, the bar stays.
        QTest::newRow("total below 1 KiB") << qlonglong(1000) << qlonglong(10) << 7 << "1000B"
                                           << "10B";
        // An unknown (negative) total: the bar stays.
        QTest::newRow("unknown total") << qlonglong(-1) << qlonglong(-4096) << 7 << "0B"
                                       << "0B";
        // A negative current against a known total shows "0B" and leaves the bar alone, the same
        // as the unknown total above.
        QTest::newRow("negative current") << qlonglong(kMiB) << qlonglong(-4096) << 7 << "1MB"
                                          << "0B";
        // The same whole KiB on both sides would be 100 %: the bar stays.
        QTest::newRow("one byte short of the largest total")
            << std::numeric_limits<qlonglong>::max() << std::numeric_limits<qlonglong>::max() - 1 << 7
            << "8589934592.00GB"
            << "8589934592.00GB";
    }
    // Each row builds a fresh page, so only that row's two reports act on the bar and the labels.
    void progress() {
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, current);
        QFETCH(int, bar);
        QFETCH(QString, totalText);
        QFETCH(QString, currentText);
        CCleaniTunesUserData page;
        page.InitCleanView();
        // A value the bar shows before the report, so that "stays" can be told apart.
        page.SlotCleaniTunesUserDataProcess(100 * kKiB, 7 * kKiB);
        QCOMPARE(barValue(&page), 7);
        page.SlotCleaniTunesUserDataProcess(total, current);
        QCOMPARE(barValue(&page), bar);
        QCOMPARE(text(&page, "label_totalSize"), totalText);
        QCOMPARE(text(&page, "label_currentSize"), currentText);
    }

    // A report whose current is not below its total is ignored. That includes 0 of 0 and any
    // current against the unknown total -1. The bar and both labels keep the 25, "4MB" and "1MB"
    // left by the earlier report of 1 MiB out of 4 MiB.
    void reportAtOrBeyondTheTotalChangesNothing_data() {
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("current");
        QTest::newRow("equal") << qlonglong(kGiB) << qlonglong(kGiB);
        QTest::newRow("beyond") << qlonglong(kGiB) << qlonglong(2 * kGiB);
        QTest::newRow("both 0") << qlonglong(0) << qlonglong(0);
        QTest::newRow("beyond an unknown total") << qlonglong(-1) << qlonglong(kGiB);
        QTest::newRow("the largest beyond the total") << qlonglong(kGiB) << std::numeric_limits<qlonglong>::max();
    }
    void reportAtOrBeyondTheTotalChangesNothing() {
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, current);
        CCleaniTunesUserData page;
        page.InitCleanView();
        page.SlotCleaniTunesUserDataProcess(4 * kMiB, kMiB);
        page.SlotCleaniTunesUserDataProcess(total, current);
        QCOMPARE(barValue(&page), 25);
        QCOMPARE(text(&page, "label_totalSize"), QStringLiteral("4MB"));
        QCOMPARE(text(&page, "label_currentSize"), QStringLiteral("1MB"));
    }

    // The rows come from the shared addStopAnswers, and each pairs a box answer with whether the
    // stop signal is expected.
    void stopConfirmation_data() { addStopAnswers(); }
    void stopConfirmation() {
        QFETCH(int, answer);
        QFETCH(bool, stopped);
        CCleaniTunesUserData page;
        page.show();
        page.InitCleanView();
        page.SlotCleaniTunesUserDataProcess(4 * kMiB, kMiB);
        QSignalSpy stop(&page, &CCleaniTunesUserData::SignalStopCleaniTunesUserData);
        // The answerer must be ready before the click, because the click opens the box.
        // Afterwards, opened and text show that exactly one box came up and what it asked.
        BoxAnswerer answerer(static_cast<Answer>(answer));
        static_cast<QAbstractButton*>(child(&page, "pushButton_stop"))->click();
        QCOMPARE(answerer.opened, 1);
        QCOMPARE(answerer.text,
                 QStringLiteral("If you stop, some data won't be cleaned. Are you sure you want to stop?"));
        QCOMPARE(stop.count(), stopped ? 1 : 0);
        // A refused stop leaves the cleaning view in place, with the 25 from the earlier report
        // unchanged.
        if (!stopped) {
            verifyCleaningViewAfterProgress(&page);
            return;
        }
        // The cancel view.
        for (const char* hidden :
             {"widgetProgressBar", "label_currentSize", "label_fraction", "label_totalSize", "pushButton_stop"})
            QVERIFY2(child(&page, hidden)->isHidden(), hidden);
        // On a confirmed stop, the cancel animation takes over label_gif and label_image drops its
        // movie for a still picture.
        auto* gif = child<QLabel>(&page, "label_gif");
        QVERIFY(!gif->isHidden());
        QCOMPARE(gif->movie()->fileName(), QStringLiteral(ZN_APP_DIR "/skin/gif/stopClean500.gif"));
        QCOMPARE(gif->movie()->state(), QMovie::Running);
        auto* image = child<QLabel>(&page, "label_image");
        QVERIFY(!image->movie());
        QVERIFY(!image->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(text(&page, "label_cleanTip"), QStringLiteral("Cancelling, please wait..."));
        QCOMPARE(tipLayout(&page)->spacing(), 16);
    }

    // A Yes given to an earlier box must not carry over to the next one. After a new
    // InitCleanView, a box closed without a button sends no second stop signal and the stop button
    // stays shown.
    void stopBoxForgetsAnEarlierYes() {
        CCleaniTunesUserData page;
        page.show();
        page.InitCleanView();
        QSignalSpy stop(&page, &CCleaniTunesUserData::SignalStopCleaniTunesUserData);
        {
            BoxAnswerer yes(Answer::Yes);
            // Calling the slot directly opens the same confirmation box that the stop button
            // opens.
            page.SlotStopCleaniTunesUserData();
        }
        QCOMPARE(stop.count(), 1);
        page.InitCleanView();
        {
            BoxAnswerer closed(Answer::CloseWithoutButton);
            page.SlotStopCleaniTunesUserData();
            QCOMPARE(closed.opened, 1);
        }
        QCOMPARE(stop.count(), 1);
        QVERIFY(!child(&page, "pushButton_stop")->isHidden());
    }

    // A new InitCleanView after a cancel must restore the full cleaning view and drop the sizes of
    // the cancelled clean. The next report, 2 MiB out of 8 MiB, then sets the bar to 25.
    void cleanAfterACancelledOne() {
        CCleaniTunesUserData page;
        page.show();
        page.InitCleanView();
        page.SlotCleaniTunesUserDataProcess(4 * kMiB, 3 * kMiB);
        {
            BoxAnswerer yes(Answer::Yes);
            page.SlotStopCleaniTunesUserData();
        }
        page.InitCleanView();
        verifyCleaningView(&page);
        // No size of the earlier clean is left over.
        QCOMPARE(text(&page, "label_currentSize"), QStringLiteral("0GB"));
        QCOMPARE(text(&page, "label_totalSize"), QStringLiteral("0GB"));
        page.SlotCleaniTunesUserDataProcess(8 * kMiB, 2 * kMiB);
        QCOMPARE(barValue(&page), 25);
    }

    // The finished slot sends SignalStopCleaniTunesUserDataFinished once, even on a page that was
    // never set up.
    void stoppedCleanEnded() {
        CCleaniTunesUserData page;
        QSignalSpy finished(&page, &CCleaniTunesUserData::SignalStopCleaniTunesUserDataFinished);
        page.SlotStopCleaniTunesUserDataFinished();
        QCOMPARE(finished.count(), 1);
    }

private:
    // Expects the view after a report of 1 MiB out of 4 MiB with the stop refused: progress
    // widgets still shown, bar at 25, current size "1MB" and the cleaning animation still running.
    static void verifyCleaningViewAfterProgress(QWidget* page) {
        for (const char* shown :
             {"widgetProgressBar", "label_currentSize", "label_fraction", "label_totalSize", "pushButton_stop"})
            QVERIFY2(!child(page, shown)->isHidden(), shown);
        QVERIFY(child(page, "label_gif")->isHidden());
        QCOMPARE(barValue(page), 25);
        QCOMPARE(text(page, "label_currentSize"), QStringLiteral("1MB"));
        QCOMPARE(text(page, "label_cleanTip"), QStringLiteral("Cleaning iTunes files, please wait..."));
        QCOMPARE(child<QLabel>(page, "label_image")->movie()->state(), QMovie::Running);
    }
};

QTEST_MAIN(CleaniTunesUserDataTest)
#include "tst_CleaniTunesUserData.moc"
