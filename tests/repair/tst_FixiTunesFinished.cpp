// The result page: the seventeen views, what carries over between views, the
// occupied-file list, the note links, the share addresses and the Try Again
// routes.
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "repair/FixiTunesFinished.h"
#include "RepairTestSupport.h"
#include "toolkit/ZnStyleButton.h"

Q_DECLARE_METATYPE(std::vector<std::wstring>)

namespace {

// Builds the exact rich text that views expects in label_text: the sentence inside one styled
// paragraph, with a blank before it. Because the comparison is exact, any change to the style or
// the leading blank has to be made here too.
QString bodyHtml(const QString& sentence) {
    return QStringLiteral(
               "<html><head/><body><p style=\"height:16px;line-height:24px;color:#787878\"> %1</p></body></html>")
        .arg(sentence);
}

// The occupied-file list: plain text, a name a line.
QString listOf(const QStringList& names) {
    // Expected occupied list: each name gets a middle dot and a blank, and lines are joined by
    // newlines with no trailing newline, so {"a.dll", "b.dll"} gives "· a.dll\n· b.dll".
    QStringList lines;
    for (const QString& name : names) lines << QStringLiteral("\u00B7 ") + name;
    return lines.join(QLatin1Char('\n'));
}

// The anchors of a rich text, in order.
QStringList anchorsOf(const QString& html) {
    // Parses the note through QTextDocument so the tests compare link targets rather than the
    // note's exact markup.
    QTextDocument doc;
    doc.setHtml(html);
    QStringList anchors;
    // Walks every fragment of every block. Plain fragments have an empty anchorHref and are
    // skipped, and a link split over several fragments is counted once, at its first place.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && !anchors.contains(href)) anchors << href;
        }
    }
    // Empty when the text holds no link, which would fail the single-element comparisons in
    // noteLinks.
    return anchors;
}

// Elements in the order of the visibility columns.
const char* const kElements[] = {
    "pushButton_OK",         "pushButton_TryAgain", "pushButton_OpeniTunes", "label_SuccessNote", "label",
    "widget_fileIsOccupied", "labelLine",           "widget_share"};
// Elements that always follow the one before them in the list above.
const char* const kCompanions[][2] = {
    {"labelLine_2", "label_SuccessNote"}, {"widgetFilesOccupied", "widget_fileIsOccupied"},
    {"LabelShare", "widget_share"},       {"btnFaceBook", "widget_share"},
    {"btnTwitter", "widget_share"},       {"btnGoogle", "widget_share"}};

// Shared by rows 8 and 11, which must show the same sentence.
const QString kOccupied8 =
    QStringLiteral("The repair failed because some files are occupied. Please restart your PC and try it again.");
// Shared by rows 9 and 12, which must show the same sentence.
const QString kDriver9 = QStringLiteral(
    "The repair failed because the repair driver is incomplete. Please make sure you have a stable network "
    "connection and try it again.");

// What the installed occupied-file source returns. A test fills it before SetFixStatus, because
// the page reads the source during that call. init empties it so paths from one test never reach
// the next.
std::vector<std::wstring> g_occupied;

}  // namespace

// Drives CFixiTunesFinished only through its public calls and signals, then inspects child widgets
// and layouts found by object name.
class FixiTunesFinishedTest : public QObject {
    Q_OBJECT

private:
    // Looks up a named child of type T. A missing child ends the whole run with qFatal instead of
    // returning null, so a renamed widget gives a clear message rather than a crash at a later
    // dereference.
    template <typename T = QWidget>
    static T* child(QWidget* page, const char* name) {
        T* w = page->findChild<T*>(QLatin1String(name));
        if (!w) qFatal("missing child %s", name);
        return w;
    }
    // The shown elements, as a string of S and H in the order of kElements.
    static QString visibility(QWidget* page) {
        // Uses isHidden, not isVisible, so the string does not depend on the page ever being
        // shown. For example, "SHHHHSHH" means only OK and the occupied box are not hidden.
        QString s;
        for (const char* name : kElements) s += child(page, name)->isHidden() ? QLatin1Char('H') : QLatin1Char('S');
        return s;
    }
    // Formats the margins as left,top,right,bottom, matching the margin columns of views_data, so
    // "0,12,0,0" is a top margin of 12.
    static QString margins(QWidget* page, const char* layout) {
        const QMargins m = child<QLayout>(page, layout)->contentsMargins();
        return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
    }
    // Joins title, body, visibility, three margin sets, note, list and image kind with '|'. One
    // QCOMPARE of two snapshots then checks every observed part of the page at once.
    static QString snapshot(QWidget* page) {
        auto m = [&](const char* layout) { return margins(page, layout); };
        return QStringList{
            child<QLabel>(page, "label_title")->text(),
            child<QLabel>(page, "label_text")->text(),
            visibility(page),
            m("horizontalLayoutButton"),
            m("horizontalLayoutShare"),
            m("verticalLayoutData"),
            child<QLabel>(page, "label_SuccessNote")->text(),
            child<QLabel>(page, "labelList")->text(),
            child<QLabel>(page, "label_image")->movie() ? QStringLiteral("movie") : QStringLiteral("picture")}
            .join(QLatin1Char('|'));
    }

private slots:
    // Makes every page read g_occupied as its occupied-file list, so tests control that list
    // without a main window.
    void initTestCase() {
        repairtest::initStyle();
        CFixiTunesFinished::SetOccupiedFileSource([] { return g_occupied; });
    }
    // Runs before each test function, including each data row.
    void init() { g_occupied.clear(); }
    // Sets the source back to an empty function before the run ends.
    void cleanupTestCase() { CFixiTunesFinished::SetOccupiedFileSource({}); }

    // One row per view code from 0 to 16. Each row gives the expected title, body sentence,
    // visibility string, three margin sets and whether the image is the success movie.
    void views_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sentence");
        // OK, Try Again, Open iTunes, note line, note icon, occupied box, rule, share row.
        QTest::addColumn<QString>("shown");
        // Contents margins left, top, right, bottom.
        QTest::addColumn<QString>("buttonRow");
        QTest::addColumn<QString>("shareRow");
        QTest::addColumn<QString>("textColumn");
        QTest::addColumn<bool>("movie");

        const QString fixed = QStringLiteral("iTunes Fixed Successfully!");
        const QString uninstalled = QStringLiteral("iTunes Uninstalled Successfully!");
        const QString repaired = QStringLiteral("iTunes Repaired Successfully!");
        const QString failed = QStringLiteral("Repair Failed.");
        const QString uninstallFailed = QStringLiteral("iTunes Uninstallation Failed.");
        // Margin sets reused by several rows. For example, text0 "0,120,0,140" puts 120 above and
        // 140 below the text column, and button3 adds 36 below the buttons.
        const QString success0 = "0,0,0,20", share0 = "0,0,0,20", text0 = "0,120,0,140";
        const QString button3 = "0,0,0,36", share3 = "0,30,0,20", text3 = "0,122,0,140";
        const QString button24 = "0,24,0,0", button12 = "0,12,0,0";

        // The note icon is left alone by views 0 to 2: on a new page it is shown.
        QTest::newRow("0") << 0 << fixed
                           << "The iTunes repairing process is done. You can use your iTunes properly now."
                           << "SHSSSHHS" << success0 << share0 << text0 << true;
        // Same as view 0 except that Open iTunes is hidden.
        QTest::newRow("1") << 1 << uninstalled
                           << "iTunes and related software components have been completely uninstalled from your "
                              "computer."
                           << "SHHSSHHS" << success0 << share0 << text0 << true;
        // Same elements as view 1; only the sentence differs.
        QTest::newRow("2") << 2 << uninstalled
                           << "iTunes and related software components have been completely uninstalled and the "
                              "iTunes data has been removed from your computer."
                           << "SHHSSHHS" << success0 << share0 << text0 << true;
        // Views 3 to 6 hide the note line and its icon but show the rule, and they use the
        // button3, share3 and text3 margins.
        QTest::newRow("3") << 3 << repaired
                           << "The issue \"iTunes failed to detect iPhone/iPad/iPod\" has been fixed. Now you can "
                              "use your iTunes properly."
                           << "SHSHHHSS" << button3 << share3 << text3 << true;
        QTest::newRow("4") << 4 << repaired
                           << "iTunes installation or update issues have been fixed. Now you can use your iTunes or "
                              "upgrade it properly."
                           << "SHSHHHSS" << button3 << share3 << text3 << true;
        QTest::newRow("5") << 5 << repaired
                           << "The issues occurred when backing up or restoring backup have been fixed. Now you can "
                              "use your iTunes normally."
                           << "SHSHHHSS" << button3 << share3 << text3 << true;
        QTest::newRow("6") << 6 << repaired
                           << "Your iTunes has been deeply repaired. You can have a better experience with iTunes "
                              "now."
                           << "SHSHHHSS" << button3 << share3 << text3 << true;
        // First failure view: OK and Try Again are shown, the share row is hidden, and the image
        // is a still picture.
        QTest::newRow("7") << 7 << failed
                           << "The repair failed because an unknown error occurred.<br>Please try it again."
                           << "SSHHHHHH" << button24 << share0 << "0,165,0,175" << false;
        // Shows the occupied-file box instead of Try Again, with a top margin of 110 for the text
        // column.
        QTest::newRow("8") << 8 << failed << kOccupied8 << "SHHHHSHH" << button12 << share0 << "0,110,0,140" << false;
        // Same visibility as view 7, but with a button top margin of 12 and a text bottom margin
        // of 170.
        QTest::newRow("9") << 9 << failed << kDriver9 << "SSHHHHHH" << button12 << share0 << "0,165,0,170" << false;
        // Matches view 7 in everything but the blank before the break.
        QTest::newRow("10 (blank before the break)")
            << 10 << failed << "The repair failed because an unknown error occurred. <br>Please try it again."
            << "SSHHHHHH" << button24 << share0 << "0,165,0,175" << false;
        QTest::newRow("11 (as 8)") << 11 << failed << kOccupied8 << "SHHHHSHH" << button12 << share0 << "0,110,0,140"
                                   << false;
        QTest::newRow("12 (as 9)") << 12 << failed << kDriver9 << "SSHHHHHH" << button12 << share0 << "0,165,0,170"
                                   << false;
        // Only OK is shown, and the text column's bottom margin is 178.
        QTest::newRow("13") << 13 << failed
                            << "The repair failed because some iTunes services are occupied. Please restart your PC "
                               "and try it again."
                            << "SHHHHHHH" << button12 << share0 << "0,165,0,178" << false;
        // Same layout as view 10, under the uninstall-failed title.
        QTest::newRow("14") << 14 << uninstallFailed
                            << "iTunes uninstallation failed because an unknown error occurred. <br>Please try it "
                               "again."
                            << "SSHHHHHH" << button24 << share0 << "0,165,0,175" << false;
        // Same layout as view 8, under the uninstall-failed title.
        QTest::newRow("15") << 15 << uninstallFailed
                            << "It failed to uninstall your iTunes because some files are occupied. Please restart "
                               "your PC and try it again."
                            << "SHHHHSHH" << button12 << share0 << "0,110,0,140" << false;
        // Same layout as view 8, but with its own title.
        QTest::newRow("16") << 16 << "Data Deletion Failed."
                            << "iTunes uninstallation completed. But it failed to delete user because some files "
                               "are occupied. Please restart your PC and try it again."
                            << "SHHHHSHH" << button12 << share0 << "0,110,0,140" << false;
    }

    // Builds a fresh page for each row, so each view is checked without state left by another
    // view.
    void views() {
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(QString, sentence);
        QFETCH(QString, shown);
        QFETCH(QString, buttonRow);
        QFETCH(QString, shareRow);
        QFETCH(QString, textColumn);
        QFETCH(bool, movie);

        CFixiTunesFinished page;
        page.SetFixStatus(code);
        QCOMPARE(child<QLabel>(&page, "label_title")->text(), title);
        QCOMPARE(child<QLabel>(&page, "label_text")->text(), bodyHtml(sentence));
        QCOMPARE(visibility(&page), shown);
        // Each companion must share its lead element's hidden state; for example btnTwitter is
        // hidden exactly when widget_share is.
        for (const auto& pair : kCompanions)
            QCOMPARE(child(&page, pair[0])->isHidden(), child(&page, pair[1])->isHidden());
        QCOMPARE(margins(&page, "horizontalLayoutButton"), buttonRow);
        QCOMPARE(margins(&page, "horizontalLayoutShare"), shareRow);
        QCOMPARE(margins(&page, "verticalLayoutData"), textColumn);

        // Success rows expect the movie loaded from the Succeed gif; failure rows expect no movie
        // and a non-null pixmap.
        auto* image = child<QLabel>(&page, "label_image");
        if (movie) {
            QVERIFY(image->movie());
            QVERIFY(image->movie()->fileName().endsWith(QStringLiteral("/gif/Succeed.gif")));
        } else {
            QVERIFY(!image->movie());
            QVERIFY(!image->pixmap(Qt::ReturnByValue).isNull());
        }
    }

    // Codes just past the last view, a negative code and a far-off code.
    void codesOutsideTheViewsChangeNothing_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("17") << 17;
        QTest::newRow("18") << 18;
        QTest::newRow("-1") << -1;
        QTest::newRow("100") << 100;
    }

    // Checked both on a fresh page and after a valid view, so an unknown code neither resets the
    // page nor changes any part of it.
    void codesOutsideTheViewsChangeNothing() {
        QFETCH(int, code);
        CFixiTunesFinished page;
        const QString fresh = snapshot(&page);
        page.SetFixStatus(code);
        QCOMPARE(snapshot(&page), fresh);

        page.SetFixStatus(kFixStatus_RepairDetectionSuccess);
        const QString before = snapshot(&page);
        page.SetFixStatus(code);
        QCOMPARE(snapshot(&page), before);
    }

    // A view changes only what it names; the rest keeps the earlier views' state.
    void carryOver() {
        CFixiTunesFinished page;
        page.SetFixStatus(kFixStatus_RepairDetectionSuccess);  // hides the note icon
        page.SetFixStatus(kFixStatus_FixSuccess);              // shows the note, not the icon
        // The note line is shown while its icon stays hidden, because view 0 leaves the icon as
        // the earlier view set it.
        QVERIFY(!child(&page, "label_SuccessNote")->isHidden());
        QVERIFY(child(&page, "label")->isHidden());

        // Failure picture replaces the movie; the next success view brings it back.
        page.SetFixStatus(kFixStatus_FixFailedUnknown);
        // A failure view swaps the movie for a still picture.
        QVERIFY(!child<QLabel>(&page, "label_image")->movie());
        page.SetFixStatus(kFixStatus_RepairOtherSuccess);
        // A later success view restores the movie.
        QVERIFY(child<QLabel>(&page, "label_image")->movie());

        // The note text of view 1 stays through views that do not set it.
        page.SetFixStatus(kFixStatus_UninstallSuccess);
        // The note text set by view 1, used as the reference below.
        const QString note = child<QLabel>(&page, "label_SuccessNote")->text();
        page.SetFixStatus(kFixStatus_UninstallFailedUnknown);
        page.SetFixStatus(kFixStatus_RepairBackupRestoreSuccess);
        // Neither view 14 nor view 5 writes the note, so view 1's text must still be there.
        QCOMPARE(child<QLabel>(&page, "label_SuccessNote")->text(), note);
    }

    // Each row gives the source paths and the exact plain-text list expected in labelList.
    void occupiedList_data() {
        QTest::addColumn<std::vector<std::wstring>>("paths");
        QTest::addColumn<QString>("list");
        QTest::newRow("two paths, names without folders")
            << std::vector<std::wstring>{L"C:\\Program Files\\iTunes\\iTunes.dll", L"/opt/apple/AppleMobile.sys"}
            << listOf({"iTunes.dll", "AppleMobile.sys"});
        QTest::newRow("names that look like markup are shown as written")
            << std::vector<std::wstring>{L"C:\\x\\<b>bold<br>&amp;.dll", L"<img src=x>", L"a&lt;b"}
            << listOf({"<b>bold<br>&amp;.dll", "<img src=x>", "a&lt;b"});
        QTest::newRow("blanks stay as they are")
            << std::vector<std::wstring>{L"  a  b  .dll"} << listOf({"  a  b  .dll"});
        // Per the row name, a hidden direction character, a newline and values that are not UTF-8
        // must appear as visible escapes, so the list stays one name per line.
        QTest::newRow("hidden characters and bytes that are not UTF-8 are shown")
            << std::vector<std::wstring>{L"C:\\x\\Anna\u202egpj.exe", L"a\nb.dll", L"x\xdcff.dll", L"x\xdcfe.dll"}
            << listOf({"Anna\\u202egpj.exe", "a\\x0ab.dll", "x\\xff.dll", "x\\xfe.dll"});
        // A path with no separator is shown whole.
        QTest::newRow("path without separator") << std::vector<std::wstring>{L"Bonjour.exe"} << listOf({"Bonjour.exe"});
    }

    // Views 8, 11, 15 and 16 list the main window's occupied files.
    void occupiedList() {
        // Runs every row against each of the four occupied-file views.
        QFETCH(std::vector<std::wstring>, paths);
        QFETCH(QString, list);
        for (int code : {8, 11, 15, 16}) {
            // A fresh page for each code, so an earlier code's list cannot pass the check.
            CFixiTunesFinished page;
            // Set before SetFixStatus, because that call reads the source.
            g_occupied = paths;
            page.SetFixStatus(code);
            // Plain text is what keeps markup-like names shown as written.
            QCOMPARE(child<QLabel>(&page, "labelList")->textFormat(), Qt::PlainText);
            QCOMPARE(child<QLabel>(&page, "labelList")->text(), list);
            QVERIFY(!child(&page, "widget_fileIsOccupied")->isHidden());
        }
    }

    // An empty list shows the box and keeps whatever the list showed before;
    // other views do not touch the list.
    void occupiedListKeepsItsText() {
        CFixiTunesFinished page;
        page.SetFixStatus(kFixStatus_UninstallFailedFileOccupied);
        // With an empty source the box is shown and the list stays empty on a new page.
        QCOMPARE(child<QLabel>(&page, "labelList")->text(), QString());
        QVERIFY(!child(&page, "widget_fileIsOccupied")->isHidden());

        g_occupied = {L"C:\\a\\first.dll"};
        page.SetFixStatus(kFixStatus_RepairFailedFileOccupied);
        const QString filled = child<QLabel>(&page, "labelList")->text();
        // A filled source replaces the list with the formatted names.
        QCOMPARE(filled, listOf({"first.dll"}));

        g_occupied.clear();
        page.SetFixStatus(kFixStatus_FixFailedUnknown);
        page.SetFixStatus(kFixStatus_UninstallFailedFileOccupied);
        // An empty source leaves the earlier text in place, and the view 7 call in between did not
        // touch the list either.
        QCOMPARE(child<QLabel>(&page, "labelList")->text(), filled);
        QVERIFY(!child(&page, "widget_fileIsOccupied")->isHidden());
    }

    // A page used without a main window reads an empty list.
    void occupiedListWithoutMainWindow() {
        // An empty function stands for a page that has no main window; the page must then read an
        // empty list.
        CFixiTunesFinished::SetOccupiedFileSource({});
        CFixiTunesFinished page;
        page.SetFixStatus(kFixStatus_UninstallFailedFileOccupied);
        QCOMPARE(child<QLabel>(&page, "labelList")->text(), QString());
        QVERIFY(!child(&page, "widget_fileIsOccupied")->isHidden());
        // Reinstalls the g_occupied source, because later tests depend on it being in place.
        CFixiTunesFinished::SetOccupiedFileSource([] { return g_occupied; });
    }

    // The note of view 0 leads back home; views 1 and 2 link the reinstall guide.
    void noteLinks() {
        // Collects the addresses the page asks to open, so the tests can count them.
        repairtest::UrlCatcher catcher;
        CFixiTunesFinished page;
        QSignalSpy ok(&page, &CFixiTunesFinished::SignalOk);
        auto* note = child<QLabel>(&page, "label_SuccessNote");

        page.SetFixStatus(kFixStatus_FixSuccess);
        QCOMPARE(anchorsOf(note->text()), QStringList{QStringLiteral("other repair mode")});
        // Activating the exact link text emits SignalOk and opens no address.
        emit note->linkActivated(QStringLiteral("other repair mode"));
        QCOMPARE(ok.count(), 1);
        QVERIFY(catcher.urls.isEmpty());

        // Only the exact text goes home; anything else is a web address.
        page.SlotClickLink(QStringLiteral("Other repair mode"));
        QCOMPARE(ok.count(), 1);
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.at(0).toString(), QStringLiteral("Other repair mode"));

        // Views 1 and 2 must both link this single address.
        const QString guide =
            QStringLiteral("https://www.corvane.example/clean-itunes/download-the-latest-old-version-of-itunes/");
        for (int code : {kFixStatus_UninstallSuccess, kFixStatus_UninstallDeleteDataSuccess}) {
            page.SetFixStatus(code);
            QCOMPARE(anchorsOf(note->text()), QStringList{guide});
            QVERIFY(note->text().contains(QStringLiteral("click here")));
        }
        // Opening the guide adds a second address and leaves SignalOk at one.
        emit note->linkActivated(guide);
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.at(1).toString(), guide);
        QCOMPARE(ok.count(), 1);
    }

    void shares_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        // Shared message appended to two of the three share addresses; its blanks are already
        // percent-encoded.
        const QString text =
            QStringLiteral("&text=One%20click%20to%20fix%20iTunes%20issues%20and%20optimize%20iTunes%20performance!");
        QTest::newRow("Facebook") << "btnFaceBook"
                                  << "https://www.facebook.com/sharer.php?u=http://www.corvane.example/repair-itunes/";
        QTest::newRow("Twitter") << "btnTwitter"
                                 << "https://twitter.com/intent/tweet?url=https://www.corvane.example/repair-itunes/" +
                                        text;
        QTest::newRow("Google") << "btnGoogle"
                                << "https://plus.google.com/share?url=https://www.corvane.example/repair-itunes/" +
                                       text;
    }

    void shares() {
        QFETCH(QString, button);
        QFETCH(QString, address);
        repairtest::UrlCatcher catcher;
        CFixiTunesFinished page;
        // A success view is set up before the share button is clicked.
        page.SetFixStatus(kFixStatus_RepairDetectionSuccess);
        child<ZnStyleButton>(&page, qPrintable(button))->click();
        QCOMPARE(catcher.urls.size(), 1);
        // Compares the encoded form, so escapes such as %20 must match byte for byte.
        QCOMPARE(QString::fromLatin1(catcher.urls.at(0).toEncoded()), address);
    }

    void tryAgainRoutes_data() {
        // Which connect call the row makes; the other columns give how many times each signal is
        // expected.
        QTest::addColumn<int>("connector");  // 0 repair, 1 complete repair, 2 uninstall, -1 none
        QTest::addColumn<int>("singleFix");
        QTest::addColumn<int>("completeRepair");
        QTest::addColumn<int>("uninstall");
        QTest::newRow("component repair failed") << 0 << 1 << 0 << 0;
        QTest::newRow("complete repair failed") << 1 << 0 << 1 << 0;
        QTest::newRow("uninstall failed") << 2 << 0 << 0 << 1;
        QTest::newRow("no connector") << -1 << 0 << 0 << 0;
    }

    // The crossed names are intended: the component-repair connector sends
    // SignalTryAgainSingleFix, the complete-repair one SignalTryAgainRepair(true).
    void tryAgainRoutes() {
        QFETCH(int, connector);
        QFETCH(int, singleFix);
        QFETCH(int, completeRepair);
        QFETCH(int, uninstall);

        // A new page per row, so connections from another row cannot add signals.
        CFixiTunesFinished page;
        QSignalSpy single(&page, &CFixiTunesFinished::SignalTryAgainSingleFix);
        QSignalSpy repair(&page, &CFixiTunesFinished::SignalTryAgainRepair);
        QSignalSpy again(&page, &CFixiTunesFinished::SignalTryAgainUninstall);
        QSignalSpy ok(&page, &CFixiTunesFinished::SignalOk);
        // At most one connect call is made; it decides which signal Try Again sends, and with
        // none, Try Again sends nothing.
        if (connector == 0) page.ConnectTryAgainRepair();
        if (connector == 1) page.ConnectTryAgainOneKeyRepair();
        if (connector == 2) page.ConnectTryAgainUninstall();

        // View 7 is a view that shows Try Again.
        page.SetFixStatus(kFixStatus_FixFailedUnknown);
        child<ZnStyleButton>(&page, "pushButton_TryAgain")->click();
        QCOMPARE(single.count(), singleFix);
        QCOMPARE(repair.count(), completeRepair);
        // The complete-repair route must carry true as its only argument.
        if (completeRepair) QCOMPARE(repair.at(0).at(0).toBool(), true);
        QCOMPARE(again.count(), uninstall);

        // OK emits SignalOk whichever Try Again route is connected.
        child<ZnStyleButton>(&page, "pushButton_OK")->click();
        QCOMPARE(ok.count(), 1);
    }

    // Without a controller (a page on its own) Open iTunes does nothing.
    void openiTunesWithoutController() {
        CFixiTunesFinished page;
        page.SetFixStatus(kFixStatus_FixSuccess);
        // Open iTunes must leave every part the snapshot records unchanged when no controller is
        // present.
        const QString before = snapshot(&page);
        child<ZnStyleButton>(&page, "pushButton_OpeniTunes")->click();
        QCOMPARE(snapshot(&page), before);
    }
};

// Creates the application object that the widgets need and runs each private slot as a test.
QTEST_MAIN(FixiTunesFinishedTest)
#include "tst_FixiTunesFinished.moc"
