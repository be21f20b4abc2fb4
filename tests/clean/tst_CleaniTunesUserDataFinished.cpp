// The cleaning result page: its three views, what one view leaves for the
// next on the same page, its signals and the share addresses.
#include <QLayout>
#include <QMovie>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include "CleanTestSupport.h"
#include "clean/CleaniTunesUserDataFinished.h"
#include "toolkit/ZnStyleButton.h"

using namespace cleantest;

namespace {

// The three result views. They go into data rows as int because the test columns hold ints.
enum View { Success, Failed, Occupied };

// Shows one view on the page. The size is used only by the cleaned and files-in-use views, and the
// scene only by the failed view, so each call uses just one of the two.
void showView(CCleaniTunesUserDataFinished& page, int view, qint64 size = 0,
              enumFixScene scene = kFixScene_QuickClean) {
    if (view == Success)
        page.InitCleanSuccessView(size);
    else if (view == Failed)
        page.InitCleanFailedView(scene);
    else
        page.InitCleanFileOccupiedView(size);
}

// The shown elements as a string of S and H, in this order.
const char* const kElements[] = {"widget_size",           "pushButton_TryAgain", "label_unknown",
                                 "widget_fileIsOccupied", "widget_share",        "pushButton_OK"};

// Walks kElements in order and builds a string, H where isHidden() is true and S otherwise. For
// example, "SHHHSS" means the size, share and OK widgets are shown.
QString visibility(QWidget* page) {
    QString s;
    for (const char* name : kElements) s += child(page, name)->isHidden() ? QLatin1Char('H') : QLatin1Char('S');
    return s;
}

}  // namespace

// Lets QVariant hold the scene, so the SignalTryAgain spy can store it and value<enumFixScene>()
// can read it back.
Q_DECLARE_METATYPE(enumFixScene)

class CleaniTunesUserDataFinishedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        initEnvironment();
        // Also registered at run time, because QSignalSpy needs the argument type registered
        // before it can record the scene.
        qRegisterMetaType<enumFixScene>();
    }

    // Each row gives a view's title, its visibility string, the fixed height of "widget" (minimum
    // and maximum are equal) and whether label_image animates.
    void views_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("animated");
        QTest::newRow("cleaned") << int(Success) << "Successfully Cleaned!"
                                 << "SHHHSS" << 100 << true;
        // The failed view hides the size and share rows and shows Try Again with the unknown-error
        // text. Its box is 110 high instead of 100.
        QTest::newRow("failed") << int(Failed) << "Cleaned Failed."
                                << "HSSHHS" << 110 << false;
        QTest::newRow("files in use") << int(Occupied) << "Cleanup Completed."
                                      << "SHHSSS" << 100 << true;
    }
    void views() {
        QFETCH(int, view);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(int, height);
        QFETCH(bool, animated);
        CCleaniTunesUserDataFinished page;
        page.show();
        // 3 * kGiB / 2 is 1.5 GiB, which shows as "1.50GB". The failed view takes a scene and
        // ignores this size.
        showView(page, view, 3 * kGiB / 2);
        QCOMPARE(text(&page, "label_title"), title);
        QCOMPARE(visibility(&page), shown);
        QCOMPARE(child(&page, "widget")->maximumHeight(), height);
        QCOMPARE(child(&page, "widget")->minimumHeight(), height);
        auto* image = child<QLabel>(&page, "label_image");
        if (animated) {
            QVERIFY(image->movie());
            QCOMPARE(image->movie()->fileName(), QStringLiteral(ZN_APP_DIR "/skin/gif/cleanCompleted.gif"));
            QCOMPARE(image->movie()->state(), QMovie::Running);
            QCOMPARE(text(&page, "label_size"), QStringLiteral("1.50GB"));
            QCOMPARE(text(&page, "label_text"), QStringLiteral("has been released."));
        } else {
            // The failed view shows a still picture in place of the animation.
            QVERIFY(!image->movie());
            QVERIFY(!image->pixmap(Qt::ReturnByValue).isNull());
            QCOMPARE(
                text(&page, "label_unknown"),
                QStringLiteral("It failed to clean iTunes because an unknown error occurred. Please try it again."));
        }
    }

    // Each row shows two views on one page in turn. A topMargin of 0 stands for the margin the
    // layout had before any view. Only the files-in-use view sets it to 60, and neither of the
    // other views puts it back.
    void sequencesOnOnePage_data() {
        QTest::addColumn<QList<int>>("views");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("topMargin");
        // The failed view hides the share row and the files-in-use view does not show it again.
        // The share slot is therefore H here, where files in use alone gives S.
        QTest::newRow("files in use after failed") << QList<int>{Failed, Occupied} << "SHHSHS" << 60;
        QTest::newRow("failed after files in use") << QList<int>{Occupied, Failed} << "HSSHHS" << 60;
        QTest::newRow("cleaned after files in use") << QList<int>{Occupied, Success} << "SHHHSS" << 60;
        // The cleaned view leaves the share row as the failed view hid it, and the top margin
        // never changed.
        QTest::newRow("cleaned after failed") << QList<int>{Failed, Success} << "SHHHHS" << 0;
    }
    void sequencesOnOnePage() {
        QFETCH(QList<int>, views);
        QFETCH(QString, shown);
        QFETCH(int, topMargin);
        CCleaniTunesUserDataFinished page;
        page.show();
        // Read before any view, so rows with topMargin 0 can be checked against the page's own
        // starting margin.
        const int top = child<QLayout>(&page, "verticalLayout_7")->contentsMargins().top();
        for (int view : views) showView(page, view, 2 * kMiB);
        QCOMPARE(visibility(&page), shown);
        // The share row and the top margin keep what the last view that set them left.
        QCOMPARE(child<QLayout>(&page, "verticalLayout_7")->contentsMargins().top(), topMargin ? topMargin : top);
    }

    // The files-in-use view puts a top margin of 60 above its content and fills in its two texts.
    // Each click on its button sends SignalFileOccupied once.
    void occupiedViewButtonImage() {
        CCleaniTunesUserDataFinished page;
        page.show();
        page.InitCleanFileOccupiedView(kMiB);
        QCOMPARE(child<QLayout>(&page, "verticalLayout_7")->contentsMargins(), QMargins(0, 60, 0, 0));
        QCOMPARE(text(&page, "label_fileIsOccupiedTitle"), QStringLiteral("It failed to clean some files."));
        QCOMPARE(text(&page, "label_fileIsOccupiedText"),
                 QStringLiteral("If you want to remove them, please restart your PC and try it again."));
        QSignalSpy occupied(&page, &CCleaniTunesUserDataFinished::SignalFileOccupied);
        static_cast<QAbstractButton*>(child(&page, "pushButton_fileOccupied"))->click();
        QCOMPARE(occupied.count(), 1);
    }

    // The scene travels through the row as int and is cast back to enumFixScene for the call and
    // for the compare.
    void tryAgainSendsTheKeptScene_data() {
        QTest::addColumn<int>("scene");
        QTest::newRow("quick clean") << int(kFixScene_QuickClean);
        QTest::newRow("deep clean") << int(kFixScene_DeepClean);
    }
    void tryAgainSendsTheKeptScene() {
        QFETCH(int, scene);
        CCleaniTunesUserDataFinished page;
        page.show();
        page.InitCleanFailedView(static_cast<enumFixScene>(scene));
        // Another view in between does not change the kept scene.
        page.InitCleanFileOccupiedView(kMiB);
        page.InitCleanFailedView(static_cast<enumFixScene>(scene));
        // Also spying on SignalOkToHome proves that Try Again does not go home as well.
        QSignalSpy tryAgain(&page, &CCleaniTunesUserDataFinished::SignalTryAgain);
        QSignalSpy home(&page, &CCleaniTunesUserDataFinished::SignalOkToHome);
        static_cast<QAbstractButton*>(child(&page, "pushButton_TryAgain"))->click();
        QCOMPARE(tryAgain.count(), 1);
        // The first argument of the single emission is the scene given to the last failed view.
        QCOMPARE(tryAgain.at(0).at(0).value<enumFixScene>(), static_cast<enumFixScene>(scene));
        QCOMPARE(home.count(), 0);
    }

    void okGoesHome() {
        CCleaniTunesUserDataFinished page;
        page.show();
        QSignalSpy home(&page, &CCleaniTunesUserDataFinished::SignalOkToHome);
        QSignalSpy tryAgain(&page, &CCleaniTunesUserDataFinished::SignalTryAgain);
        QSignalSpy occupied(&page, &CCleaniTunesUserDataFinished::SignalFileOccupied);

        page.InitCleanSuccessView(kMiB);
        // The movie is taken before the click so its state can still be read after OK has stopped
        // it.
        QMovie* movie = child<QLabel>(&page, "label_image")->movie();
        static_cast<QAbstractButton*>(child(&page, "pushButton_OK"))->click();
        QCOMPARE(home.count(), 1);
        QCOMPARE(movie->state(), QMovie::NotRunning);

        // After the failed view there is no animation to stop.
        page.InitCleanFailedView(kFixScene_DeepClean);
        // OK still sends home from the failed view. Neither Try Again nor the files-in-use signal
        // fires at any point.
        static_cast<QAbstractButton*>(child(&page, "pushButton_OK"))->click();
        QCOMPARE(home.count(), 2);
        QCOMPARE(tryAgain.count(), 0);
        QCOMPARE(occupied.count(), 0);
    }

    // Each row names a share button, the host and path it must open, and the query key that
    // carries the product page.
    void shareAddresses_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pageKey");
        QTest::newRow("Facebook") << "btnFaceBook"
                                  << "www.facebook.com"
                                  << "/sharer.php"
                                  << "u";
        QTest::newRow("Twitter") << "btnTwitter"
                                 << "twitter.com"
                                 << "/intent/tweet"
                                 << "url";
        QTest::newRow("Google+") << "btnGoogle"
                                 << "plus.google.com"
                                 << "/share"
                                 << "url";
    }
    void shareAddresses() {
        QFETCH(QString, button);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, pageKey);
        // The catcher is made before the page and collects the addresses the page asks to open. A
        // click must yield exactly one.
        UrlCatcher catcher;
        CCleaniTunesUserDataFinished page;
        page.InitCleanSuccessView(kMiB);
        // The button name is converted to Latin-1 bytes for the lookup by object name.
        static_cast<QAbstractButton*>(child(&page, button.toLatin1().constData()))->click();
        QCOMPARE(catcher.urls.size(), 1);
        const QUrl url = catcher.urls.first();
        QCOMPARE(url.host(), host);
        QCOMPARE(url.path(), path);
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(pageKey), QStringLiteral("https://www.corvane.example/repair-itunes/"));
        // Only the rows keyed by url are checked for a text item.
        if (pageKey == QLatin1String("url")) {
            // The text goes out encoded as it stands.
            QVERIFY(
                url.toString(QUrl::FullyEncoded)
                    .endsWith(QStringLiteral(
                        "&text=One%20click%20to%20fix%20iTunes%20issues%20and%20optimize%20iTunes%20performance!")));
            // Decoding the same item gives back the plain sentence, so encoding is the only change
            // made to it.
            QCOMPARE(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                     QStringLiteral("One click to fix iTunes issues and optimize iTunes performance!"));
        }
    }
};

QTEST_MAIN(CleaniTunesUserDataFinishedTest)
#include "tst_CleaniTunesUserDataFinished.moc"
