// The scan result page: loading the controller's items while the scan runs,
// the end of the scan, the selection and its sizes, the clean request, a new
// scan on the same page, the scan views and the two confirmations.
#include <QHeaderView>
#include <QLayout>
#include <QMovie>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <vector>

#include "clean/CheckBoxWidget.h"
#include "CleanTestSupport.h"
#include "clean/FileSize.h"
#include "clean/ScaniTunesData.h"
#include "clean/SubUserDataCheckBox.h"
#include "clean/TableCheckBox.h"
#include "toolkit/ZnElidedLabel.h"
#include "toolkit/ZnStyleButton.h"

using namespace cleantest;

namespace {

// The object names of the four detail tables, indexed by category minus one, so category 1 maps to
// index 0 and category 4 to index 3.
const char* const kDetailTables[] = {"tableMediaFileSecondLevelDirList", "tableiOSBackupFileSecondLevelDirList",
                                     "tableUpdateFileSecondLevelDirList", "tableOtherFileSecondLevelDirList"};

// Category 0 picks the first-level table that lists the four categories, and 1 to 4 pick a detail
// table from kDetailTables. Any other value reads past the array, so callers keep to 0..4.
QTableWidget* table(const QWidget* page, int category) {
    return child<QTableWidget>(page, category == 0 ? "tableFirstLevelDirList" : kDetailTables[category - 1]);
}

// The category table holds one row per category in order, so category c sits in row c - 1, column
// 0. The cast yields null when that cell holds a widget of another type.
CTableCheckBox* categoryRow(const QWidget* page, int category) {
    return qobject_cast<CTableCheckBox*>(table(page, 0)->cellWidget(category - 1, 0));
}

// The row of a detail table for a subtype (categories 1, 3, 4) or the backup
// row with a device name (category 2), and the size cell beside it.
CSubUserDataCheckBox* detailRow(const QWidget* page, int category, int subTypeOrRow) {
    QTableWidget* t = table(page, category);
    int row = subTypeOrRow;
    // Media subtypes start at 1, so subtype 1 is row 0. Update subtypes start at 13 and other-file
    // subtypes at 15, so subtype 18 in category 4 is row 3. For category 2 the argument is already
    // a row.
    if (category == 1) row = subTypeOrRow - 1;
    if (category == 3) row = subTypeOrRow - 13;
    if (category == 4) row = subTypeOrRow - 15;
    return qobject_cast<CSubUserDataCheckBox*>(t->cellWidget(row, 0));
}
// Uses the same row mapping as detailRow. The size widget sits in the table's last column, which
// is column 1 in the two-column tables and column 2 in the backup table. Gives an empty string
// when that cell holds no CFileSize.
QString sizeCellText(const QWidget* page, int category, int subTypeOrRow) {
    QTableWidget* t = table(page, category);
    int row = subTypeOrRow;
    if (category == 1) row = subTypeOrRow - 1;
    if (category == 3) row = subTypeOrRow - 13;
    if (category == 4) row = subTypeOrRow - 15;
    auto* cell = qobject_cast<CFileSize*>(t->cellWidget(row, t->columnCount() - 1));
    return cell ? text(cell, "label_fileSize") : QString();
}

// findChild returns the first CCheckBoxWidget under the page, which the tests treat as the
// select-all box over the category header.
QCheckBox* allBox(const QWidget* page) { return boxOf(page->findChild<CCheckBoxWidget*>()); }
QWidget* cleanButton(const QWidget* page) { return child(page, "pushButton_Clean"); }

// Both request helpers start from an empty vector, so the result holds only what the page appends;
// requestAppendsToTheCallersVectors shows that the page appends rather than replaces.
std::vector<int> subTypeRequest(CScaniTunesData& page) {
    std::vector<int> v;
    page.GetUserDataSubTypeList(v);
    return v;
}
std::vector<int> backupRequest(CScaniTunesData& page) {
    std::vector<int> v;
    page.GetBackupIdList(v);
    return v;
}

// The visible detail table, as its category number.
int shownDetailTable(const QWidget* page) {
    // Stays 0 when no detail table is visible. A second visible table returns -1 at once, so a
    // comparison with a category number fails in either case.
    int shown = 0;
    for (int c = 1; c <= 4; ++c) {
        if (!table(page, c)->isHidden()) {
            if (shown) return -1;
            shown = c;
        }
    }
    return shown;
}

// A scan with data in every category: media Music 3 MiB and Movies 2 MiB
// (category 5 MiB), two backups (ids 7 and 9), iOS update files 4 MiB, and
// Cache 1 MiB with Logs 512 KiB.
void reportFullScan() {
    // Each item carries its own size, then its category's size. Both media items report 5 MiB for
    // the category (3 + 2), both backups 1600 KiB (600 + 1000), and both other-file items 1536 KiB
    // (1024 + 512).
    report(item(1, 1, 3 * kMiB, 5 * kMiB));
    report(item(1, 2, 2 * kMiB, 5 * kMiB));
    report(backup(7, L"Old Phone", L"2018-03-04T05:06:07Z", 600 * kKiB, 1600 * kKiB));
    report(backup(9, L"iPad", L"2020-01-02T03:04:05Z", 1000 * kKiB, 1600 * kKiB));
    report(item(3, 14, 4 * kMiB, 4 * kMiB));
    report(item(4, 16, 1 * kMiB, 1536 * kKiB));
    report(item(4, 18, 512 * kKiB, 1536 * kKiB));
}
// Adds each category size once: 5 MiB + 1600 KiB + 4 MiB + 1536 KiB, that is 9 MiB + 3136 KiB.
constexpr qint64 kFullScanTotal = 5 * kMiB + 1600 * kKiB + 4 * kMiB + 1536 * kKiB;

}  // namespace

// Lets QTest data columns and QFETCH carry these two types; initTestCase also registers the vector
// type at run time.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::wstring)

class ScaniTunesDataTest : public QObject {
    Q_OBJECT

private:
    // A page that has scanned `reportFullScan` to its end.
    static void finishFullScan(CScaniTunesData& page, int scene = 1) {
        // The order matters. InitScanView resets the page before items arrive, one load poll pulls
        // everything reported, and only the end-of-scan slot makes the selection clickable. scene
        // picks the scan view: 0 shows the animation and 1 the progress bar, as scanViews checks.
        page.InitScanView(scene);
        reportFullScan();
        page.SlotLoadiTunesUserData();
        page.SlotScaniTunesUserDataFinished();
    }

private slots:
    void initTestCase() {
        initEnvironment();
        qRegisterMetaType<std::vector<int>>();
    }
    // The item list lives in the shared g_pController, so clearing it before each test keeps one
    // test's items out of the next page's polls.
    void init() { g_pController->ClearUserDataItems(); }
    // Run after every test so that cells dropped by a page's tables are gone before the next test
    // starts.
    void cleanup() { flushDeletes(); }

    void constructedPage() {
        CScaniTunesData page;
        // A fresh page hides Back and disables Clean until a scan has ended.
        QVERIFY(child(&page, "pushButton_Back")->isHidden());
        QVERIFY(!cleanButton(&page)->isEnabled());
        QTableWidget* categories = table(&page, 0);
        QCOMPARE(categories->rowCount(), 4);
        QCOMPARE(categories->columnCount(), 1);
        for (int c = 1; c <= 4; ++c) {
            QCOMPARE(categoryRow(&page, c)->GetUserDataType(), c);
            QCOMPARE(categories->rowHeight(c - 1), 71);
        }
        QVERIFY(categories->horizontalHeader()->minimumHeight() >= 40);
        // Row 0 (media) is current from the start, which is why a scan without data still shows
        // the media table.
        QCOMPARE(categories->currentRow(), 0);
        // The select-all box stands over the category table's header, at
        // (80, 12), 140 x 14; its text fits beside the box in that width.
        auto* all = page.findChild<CCheckBoxWidget*>();
        QCOMPARE(all->parentWidget(), categories);
        QCOMPARE(all->geometry(), QRect(80, 12, 140, 14));
        auto* allText = all->findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(allText->text(), QStringLiteral("All iTunes Data"));
        // The two constants plus the label's text advance must fit in the 140-pixel width of the
        // geometry above.
        QVERIFY(14 + 12 + allText->fontMetrics().horizontalAdvance(allText->text()) <= 140);

        const QStringList media = {QStringLiteral("Type"), QStringLiteral("Size")};
        const QStringList backups = {QStringLiteral("Device Name"), QStringLiteral("Backup Time"),
                                     QStringLiteral("Size")};
        // The backup table has three columns and the other three tables have two. No detail table
        // draws a grid.
        for (int c = 1; c <= 4; ++c) {
            QTableWidget* t = table(&page, c);
            QStringList headers;
            for (int i = 0; i < t->columnCount(); ++i) headers << t->horizontalHeaderItem(i)->text();
            QCOMPARE(headers, c == 2 ? backups : media);
            QVERIFY(!t->showGrid());
        }
    }

    void itemsArriveOverSeveralPolls() {
        CScaniTunesData page;
        page.InitScanView(1);
        page.SlotLoadiTunesUserData();  // nothing reported yet
        // An empty poll leaves the totals at zero, shown as "0GB" here. A selection emptied by the
        // user later reads "0B" instead (uncheckingEveryCategory).
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("0GB"));

        report(item(1, 1, 3 * kMiB, 5 * kMiB));
        report(item(3, 13, 2 * kMiB, 2 * kMiB));
        page.SlotLoadiTunesUserData();
        // A category row takes the category size carried by its items rather than summing them.
        // The single 3 MiB media item already sets media to 5 MiB.
        QCOMPARE(categoryRow(&page, 1)->GetFileSize(), 5 * kMiB);
        QCOMPARE(categoryRow(&page, 3)->GetFileSize(), 2 * kMiB);
        // 5 MiB of media plus 2 MiB of updates gives 7 MiB in all three labels while the scan
        // runs.
        for (const char* label : {"label_freeSize", "label_freeMolecular", "label_totalDenominator"})
            QCOMPARE(text(&page, label), QStringLiteral("7MB"));

        // The next poll loads only what arrived since; loading an item twice
        // would show its size twice in the total.
        report(item(1, 2, 2 * kMiB, 5 * kMiB));
        report(item(4, 19, 1 * kMiB, 1 * kMiB));
        // The second poll finds nothing new. Movies repeats the same 5 MiB media size, so the
        // total becomes 5 + 2 + 1 = 8 MiB.
        page.SlotLoadiTunesUserData();
        page.SlotLoadiTunesUserData();
        QCOMPARE(text(&page, "label_totalDenominator"), QStringLiteral("8MB"));
        QCOMPARE(sizeCellText(&page, 1, 1), QStringLiteral("3MB"));
        QCOMPARE(sizeCellText(&page, 1, 2), QStringLiteral("2MB"));
        QCOMPARE(sizeCellText(&page, 3, 13), QStringLiteral("2MB"));
        QCOMPARE(sizeCellText(&page, 4, 19), QStringLiteral("1MB"));
        // Subtype 3 has no item, so its cell shows zero.
        QCOMPARE(sizeCellText(&page, 1, 3), QStringLiteral("0MB"));

        // While the scan runs the rows show their checks but none can be clicked.
        QVERIFY(detailRow(&page, 1, 1)->IsChecked());
        QVERIFY(!boxOf(detailRow(&page, 1, 1))->isEnabled());
        QVERIFY(!boxOf(categoryRow(&page, 1))->isEnabled());
        QVERIFY(!cleanButton(&page)->isEnabled());
    }

    // Two items of one subtype in the same poll: the later item's size replaces the earlier one,
    // so the cell and the total read 4MB, not 7MB.
    void laterItemOfSameSubtypeReplacesItsSize() {
        CScaniTunesData page;
        page.InitScanView(1);
        report(item(1, 1, 3 * kMiB, 3 * kMiB));
        report(item(1, 1, 4 * kMiB, 4 * kMiB));
        page.SlotLoadiTunesUserData();
        QCOMPARE(sizeCellText(&page, 1, 1), QStringLiteral("4MB"));
        QCOMPARE(text(&page, "label_totalDenominator"), QStringLiteral("4MB"));
    }

    void subtypeOutsideItsCategoryShowsNoSize() {
        // A media item that names an update subtype: the size must not show
        // beside the update row, whose box would then not match it.
        CScaniTunesData page;
        page.InitScanView(1);
        // Subtype 13 is row 0 of the update table. An item of category 1 that names it leaves that
        // row at zero size and unchecked.
        report(item(1, 13, 3 * kMiB, 3 * kMiB));
        page.SlotLoadiTunesUserData();
        QCOMPARE(sizeCellText(&page, 3, 13), QStringLiteral("0MB"));
        QVERIFY(!detailRow(&page, 3, 13)->IsChecked());
    }

    void backupRows() {
        CScaniTunesData page;
        // Backup rows are added in arrival order while scanning and are sorted only when the scan
        // ends.
        page.InitScanView(1);
        // An empty device name is shown as "Unknown".
        report(backup(4, L"", L"2019-05-06T07:08:09Z", 2 * kMiB, 9 * kMiB));
        report(backup(8, L"Anna's iPhone", L"2021-11-12T13:14:15Z", 3 * kMiB, 9 * kMiB));
        report(backup(6, L"iPad", L"2020-01-02T03:04:05Z", 4 * kMiB, 9 * kMiB));
        page.SlotLoadiTunesUserData();

        // The category shows the item's size of all backups, not its category size.
        QCOMPARE(categoryRow(&page, 2)->GetFileSize(), 9 * kMiB);
        QTableWidget* t = table(&page, 2);
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(text(detailRow(&page, 2, 0), "label_text"), QStringLiteral("Unknown"));
        // The time loses its T and trailing Z and is centred in its cell.
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("2019-05-06 07:08:09"));
        QCOMPARE(t->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(sizeCellText(&page, 2, 0), QStringLiteral("2MB"));
        QCOMPARE(t->rowHeight(0), 40);
        QCOMPARE(t->currentRow(), 0);

        page.SlotScaniTunesUserDataFinished();
        // Newest first; the cells move with their rows and the request
        // follows the order shown.
        QStringList times, names;
        for (int row = 0; row < 3; ++row) {
            times << t->item(row, 1)->text();
            names << text(detailRow(&page, 2, row), "label_text");
        }
        QCOMPARE(times, (QStringList{"2021-11-12 13:14:15", "2020-01-02 03:04:05", "2019-05-06 07:08:09"}));
        QCOMPARE(names, (QStringList{"Anna's iPhone", "iPad", "Unknown"}));
        // After sorting by time, newest first, row 0 holds id 8 at 3 MiB. With no media, update or
        // other items, the subtype request stays empty.
        QCOMPARE(sizeCellText(&page, 2, 0), QStringLiteral("3MB"));
        QCOMPARE(backupRequest(page), (std::vector<int>{8, 6, 4}));
        QCOMPARE(subTypeRequest(page), std::vector<int>{});
    }

    // A device name comes from a file of the backup: it is shown as plain
    // text with every hidden character visible, so that markup stays text and
    // names that look alike (a right-to-left override, a byte that is not
    // UTF-8) are shown apart.
    void backupNamesShownAsWritten_data() {
        QTest::addColumn<std::wstring>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bold markup") << std::wstring(L"<b>x</b>") << "<b>x</b>";
        QTest::newRow("image markup") << std::wstring(L"<img src=x>") << "<img src=x>";
        QTest::newRow("entity") << std::wstring(L"a&lt;b") << "a&lt;b";
        QTest::newRow("plain") << std::wstring(L"Anna's iPhone") << "Anna's iPhone";
        QTest::newRow("right-to-left override") << std::wstring(L"Anna's \u202eenohPi") << "Anna's \\u202eenohPi";
        QTest::newRow("zero-width space") << std::wstring(L"Anna's\u200b iPhone") << "Anna's\\u200b iPhone";
        QTest::newRow("line break") << std::wstring(L"Anna's\niPhone") << "Anna's\\x0aiPhone";
        QTest::newRow("byte 0xff") << std::wstring(L"Anna\xdcff") << "Anna\\xff";
        QTest::newRow("byte 0xfe") << std::wstring(L"Anna\xdcfe") << "Anna\\xfe";
    }
    void backupNamesShownAsWritten() {
        // Only one backup is reported, so its label is in row 0 without any sorting.
        QFETCH(std::wstring, name);
        QFETCH(QString, shown);
        CScaniTunesData page;
        page.InitScanView(1);
        report(backup(3, name, L"2021-05-04T12:30:45Z", kMiB, kMiB));
        page.SlotLoadiTunesUserData();
        auto* label = child<QLabel>(detailRow(&page, 2, 0), "label_text");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), shown);
    }

    // A name too long for its column is cut to fit; its whole (shown) text is
    // then the tool tip, so that two long names that differ only near their
    // end can be told apart.
    void longBackupNameIsCutWithItsWholeNameAsToolTip() {
        // The shared prefix ends in a space, so the two names differ only in their last
        // characters.
        const QString start = QStringLiteral("Anna's iPhone, the one with the very long name that never ends ");
        CScaniTunesData page;
        // The page is shown at a fixed size so the name column gets a real width and the label has
        // something to elide against.
        page.resize(1000, 700);
        page.show();
        page.InitScanView(1);
        report(backup(3, (start + QStringLiteral("\u202e1")).toStdWString(), L"2021-05-04T12:30:45Z", kMiB, kMiB));
        report(backup(4, (start + QStringLiteral("2")).toStdWString(), L"2021-05-03T12:30:45Z", kMiB, kMiB));
        page.SlotLoadiTunesUserData();
        page.SlotScaniTunesUserDataFinished();
        // Opens the backup table so its labels are laid out and can be measured.
        page.SlotShowiOSBackupsFilesData();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QStringList tips;
        for (int row = 0; row < 2; ++row) {
            auto* label = qobject_cast<ZnElidedLabel*>(child<QLabel>(detailRow(&page, 2, row), "label_text"));
            QVERIFY(label);
            // QTRY_VERIFY keeps polling, since eliding happens only after layout. The cut text
            // carries U+2026, the ellipsis.
            QTRY_VERIFY(label->isElided());
            QVERIFY(label->elidedText().contains(QChar(0x2026)));
            tips << label->toolTip();
        }
        QCOMPARE(tips, (QStringList{start + QStringLiteral("\\u202e1"), start + QStringLiteral("2")}));
    }

    // The backup time as "date time"; a time of another form as it stands,
    // with every hidden character visible.
    void backupTimes_data() {
        // Only the form with an optional trailing Z is rewritten as "date time". An offset or any
        // other text is kept whole. Hidden characters are escaped as they are in names, and their
        // presence also stops the rewrite.
        QTest::addColumn<std::wstring>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("engine's form") << std::wstring(L"2021-05-04T12:30:45Z") << "2021-05-04 12:30:45";
        QTest::newRow("without the zone") << std::wstring(L"2021-05-04T12:30:45") << "2021-05-04 12:30:45";
        QTest::newRow("another form") << std::wstring(L"Tuesday, 4 May 2021 12:30") << "Tuesday, 4 May 2021 12:30";
        QTest::newRow("with an offset") << std::wstring(L"2021-05-04T12:30:45+02:00") << "2021-05-04T12:30:45+02:00";
        QTest::newRow("hidden characters")
            << std::wstring(L"2021-05-04T12:30:45Z\u202e\n") << "2021-05-04T12:30:45Z\\u202e\\x0a";
    }
    void backupTimes() {
        QFETCH(std::wstring, time);
        QFETCH(QString, shown);
        CScaniTunesData page;
        page.InitScanView(1);
        report(backup(3, L"iPad", time, kMiB, kMiB));
        page.SlotLoadiTunesUserData();
        QCOMPARE(table(&page, 2)->item(0, 1)->text(), shown);
    }

    // Columns: whether the item carries counters, current, total, and the expected bar value. The
    // bar is current * 100 / total truncated, so 2 of 3 gives 66. A zero or negative total gives
    // 0. A current that reaches or passes the total also gives 0, including 2000000000 of 3.
    void scanProgressBar_data() {
        QTest::addColumn<bool>("counters");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("bar");
        QTest::newRow("42 of 100") << true << 42 << 100 << 42;
        QTest::newRow("truncated") << true << 2 << 3 << 66;
        QTest::newRow("no counters") << false << 0 << 0 << 0;
        QTest::newRow("total 0") << true << 5 << 0 << 0;
        QTest::newRow("nothing of nothing") << true << 0 << 0 << 0;
        QTest::newRow("negative total") << true << 5 << -10 << 0;
        QTest::newRow("done") << true << 100 << 100 << 0;
        QTest::newRow("beyond the total") << true << 2000000000 << 3 << 0;
    }
    void scanProgressBar() {
        QFETCH(bool, counters);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(int, bar);
        // The test leaves the first value at 0 and puts current and total in the last two.
        ST_ITUNES_SCAN_COUNT count{0, current, total};
        CScaniTunesData page;
        page.InitScanView(1);
        QCOMPARE(barValue(&page), 0);
        // With counters false the item carries a null counter pointer instead.
        report(item(1, 1, kMiB, kMiB, counters ? &count : nullptr));
        page.SlotLoadiTunesUserData();
        QCOMPARE(barValue(&page), bar);
        // The end of the scan polls once more through the same counters.
        page.SlotScaniTunesUserDataFinished();
        QCOMPARE(barValue(&page), bar);
    }

    void progressFollowsTheLastItem() {
        // Only a poll's last item sets the bar. In the first poll the last item has no counters,
        // so the bar stays at 0 despite the earlier 30 of 60. In the second poll the last item
        // carries them, giving 50 and the text "50%".
        ST_ITUNES_SCAN_COUNT counted{0, 30, 60};
        CScaniTunesData page;
        page.InitScanView(1);
        report(item(1, 1, kMiB, kMiB, &counted));
        report(item(1, 2, kMiB, 2 * kMiB, nullptr));
        page.SlotLoadiTunesUserData();
        QCOMPARE(barValue(&page), 0);
        report(item(1, 3, kMiB, 3 * kMiB, &counted));
        page.SlotLoadiTunesUserData();
        QCOMPARE(barValue(&page), 50);
        QCOMPARE(barText(&page), QStringLiteral("50%"));
    }

    void endOfScan() {
        CScaniTunesData page;
        finishFullScan(page);

        // Subtypes that got items end checked and enabled. The sampled subtypes without items,
        // across three tables, end unchecked and disabled.
        const std::pair<int, int> sized[] = {{1, 1}, {1, 2}, {3, 14}, {4, 16}, {4, 18}};
        for (auto [category, subType] : sized) {
            CSubUserDataCheckBox* row = detailRow(&page, category, subType);
            QVERIFY(row->IsChecked());
            QVERIFY(boxOf(row)->isEnabled());
        }
        const std::pair<int, int> empty[] = {{1, 3}, {1, 11}, {3, 13}, {4, 15}, {4, 19}};
        for (auto [category, subType] : empty) {
            CSubUserDataCheckBox* row = detailRow(&page, category, subType);
            QVERIFY(!row->IsChecked());
            QVERIFY(!boxOf(row)->isEnabled());
        }
        // Both backup rows become clickable at the end.
        for (int row = 0; row < 2; ++row) QVERIFY(boxOf(detailRow(&page, 2, row))->isEnabled());
        for (int c = 1; c <= 4; ++c) {
            QCOMPARE(categoryRow(&page, c)->GetCheckState(), int(Qt::Checked));
            QVERIFY(boxOf(categoryRow(&page, c))->isEnabled());
        }
        QCOMPARE(allBox(&page)->checkState(), Qt::Checked);
        QVERIFY(allBox(&page)->isEnabled());
        QVERIFY(cleanButton(&page)->isEnabled());
        // All three labels show the full total, formatted by ZnStyleCommon::formatFileSize.
        const QString total = ZnStyleCommon::formatFileSize(kFullScanTotal);
        QCOMPARE(text(&page, "label_freeSize"), total);
        QCOMPARE(text(&page, "label_freeMolecular"), total);
        QCOMPARE(text(&page, "label_totalDenominator"), total);
        // The progress area collapses to zero height and Back appears. The media table is shown
        // because media is the first category holding data.
        QCOMPARE(child(&page, "widget_ScanProgress")->maximumHeight(), 0);
        QVERIFY(!child(&page, "pushButton_Back")->isHidden());
        QCOMPARE(shownDetailTable(&page), 1);

        // The subtype request follows tables 1, 3 and 4 in turn and rows in order within each.
        // Backups follow the sorted order, so the newer id 9 comes before 7.
        QCOMPARE(subTypeRequest(page), (std::vector<int>{1, 2, 14, 16, 18}));
        QCOMPARE(backupRequest(page), (std::vector<int>{9, 7}));
    }

    void firstSizedCategoryOpens_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        QTest::newRow("backups") << 2 << 12;
        QTest::newRow("updates") << 3 << 13;
        QTest::newRow("other") << 4 << 17;
    }
    // Only one category other than media holds data. No load poll runs first, because the
    // end-of-scan slot loads the reported item itself. Its table then opens and its category row
    // becomes current.
    void firstSizedCategoryOpens() {
        QFETCH(int, type);
        QFETCH(int, subType);
        CScaniTunesData page;
        page.InitScanView(0);
        report(type == 2 ? backup(1, L"iPhone", L"2020-01-01T00:00:00Z", kMiB, kMiB) : item(type, subType, kMiB, kMiB));
        page.SlotScaniTunesUserDataFinished();
        QCOMPARE(shownDetailTable(&page), type);
        QCOMPARE(table(&page, 0)->currentRow(), type - 1);
    }

    void scanThatFindsNothing() {
        CScaniTunesData page;
        page.InitScanView(1);
        // A zero-sized item leaves nothing to select: totals at "0GB", Clean and every box
        // disabled, the media table shown and both requests empty.
        report(item(1, 1, 0, 0));
        page.SlotScaniTunesUserDataFinished();
        for (const char* label : {"label_freeSize", "label_freeMolecular", "label_totalDenominator"})
            QCOMPARE(text(&page, label), QStringLiteral("0GB"));
        QVERIFY(!cleanButton(&page)->isEnabled());
        QVERIFY(!allBox(&page)->isEnabled());
        for (int c = 1; c <= 4; ++c) QVERIFY(!boxOf(categoryRow(&page, c))->isEnabled());
        QVERIFY(!child(&page, "pushButton_Back")->isHidden());
        QCOMPARE(shownDetailTable(&page), 1);
        QCOMPARE(subTypeRequest(page), std::vector<int>{});
        QCOMPARE(backupRequest(page), std::vector<int>{});
    }

    void uncheckingMediaRows() {
        CScaniTunesData page;
        finishFullScan(page);

        // Media and the select-all box turn partial and Clean stays enabled. The selected labels
        // drop by 3 MiB while the denominator keeps the full total.
        boxOf(detailRow(&page, 1, 1))->click();  // Music, 3 MiB
        QCOMPARE(categoryRow(&page, 1)->GetCheckState(), int(Qt::PartiallyChecked));
        QCOMPARE(allBox(&page)->checkState(), Qt::PartiallyChecked);
        QVERIFY(cleanButton(&page)->isEnabled());
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal - 3 * kMiB));
        QCOMPARE(text(&page, "label_freeMolecular"), ZnStyleCommon::formatFileSize(kFullScanTotal - 3 * kMiB));
        QCOMPARE(text(&page, "label_totalDenominator"), ZnStyleCommon::formatFileSize(kFullScanTotal));

        boxOf(detailRow(&page, 1, 2))->click();  // Movies, 2 MiB
        // With both sized media rows off, media is unchecked. The select-all box stays partial
        // because the other categories are still checked.
        QCOMPARE(categoryRow(&page, 1)->GetCheckState(), int(Qt::Unchecked));
        QCOMPARE(allBox(&page)->checkState(), Qt::PartiallyChecked);
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal - 5 * kMiB));

        boxOf(detailRow(&page, 1, 2))->click();
        // Re-checking Movies makes media partial again, so the request lacks only subtype 1.
        QCOMPARE(categoryRow(&page, 1)->GetCheckState(), int(Qt::PartiallyChecked));
        QCOMPARE(subTypeRequest(page), (std::vector<int>{2, 14, 16, 18}));
    }

    void uncheckingABackupRow() {
        CScaniTunesData page;
        finishFullScan(page);
        // After sorting, row 0 is id 9 with 1000 KiB. Unchecking it removes that size and leaves
        // id 7 alone in the request.
        boxOf(detailRow(&page, 2, 0))->click();  // the iPad (id 9), newest first
        QCOMPARE(categoryRow(&page, 2)->GetCheckState(), int(Qt::PartiallyChecked));
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal - 1000 * kKiB));
        QCOMPARE(backupRequest(page), std::vector<int>{7});
    }

    void uncheckingEveryCategory() {
        CScaniTunesData page;
        finishFullScan(page);
        // Each of the first three clicks leaves at least one category checked, so the select-all
        // box stays partial and Clean stays enabled.
        for (int c = 1; c <= 3; ++c) {
            boxOf(categoryRow(&page, c))->click();
            QCOMPARE(allBox(&page)->checkState(), Qt::PartiallyChecked);
            QVERIFY(cleanButton(&page)->isEnabled());
        }
        boxOf(categoryRow(&page, 4))->click();
        // With the fourth category off nothing is selected: the select-all box is unchecked, Clean
        // is disabled and the selection reads "0B".
        QCOMPARE(allBox(&page)->checkState(), Qt::Unchecked);
        QVERIFY(!cleanButton(&page)->isEnabled());
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("0B"));
        QCOMPARE(subTypeRequest(page), std::vector<int>{});
        QCOMPARE(backupRequest(page), std::vector<int>{});

        // Checking a category again from its unchecked state checks it whole.
        boxOf(categoryRow(&page, 3))->click();
        QCOMPARE(categoryRow(&page, 3)->GetCheckState(), int(Qt::Checked));
        QVERIFY(cleanButton(&page)->isEnabled());
        QCOMPARE(subTypeRequest(page), std::vector<int>{14});
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("4MB"));
    }

    void partialCategoryClickedChecksItWhole() {
        CScaniTunesData page;
        finishFullScan(page);
        boxOf(detailRow(&page, 4, 16))->click();
        QCOMPARE(categoryRow(&page, 4)->GetCheckState(), int(Qt::PartiallyChecked));
        boxOf(categoryRow(&page, 4))->click();
        // Clicking a partly checked category checks all its sized rows again, which restores the
        // select-all box and the full total.
        QCOMPARE(categoryRow(&page, 4)->GetCheckState(), int(Qt::Checked));
        QVERIFY(detailRow(&page, 4, 16)->IsChecked());
        QCOMPARE(allBox(&page)->checkState(), Qt::Checked);
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal));
    }

    void selectAll() {
        CScaniTunesData page;
        finishFullScan(page);
        // A click on a checked select-all box clears every category and both requests.
        allBox(&page)->click();  // checked -> unchecked
        for (int c = 1; c <= 4; ++c) QCOMPARE(categoryRow(&page, c)->GetCheckState(), int(Qt::Unchecked));
        QVERIFY(!cleanButton(&page)->isEnabled());
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("0B"));
        QCOMPARE(subTypeRequest(page), std::vector<int>{});
        QCOMPARE(backupRequest(page), std::vector<int>{});

        allBox(&page)->click();
        QCOMPARE(allBox(&page)->checkState(), Qt::Checked);
        for (int c = 1; c <= 4; ++c) QCOMPARE(categoryRow(&page, c)->GetCheckState(), int(Qt::Checked));
        QVERIFY(cleanButton(&page)->isEnabled());
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal));
        QCOMPARE(subTypeRequest(page), (std::vector<int>{1, 2, 14, 16, 18}));
        // Rows without data take no part.
        QVERIFY(!detailRow(&page, 1, 3)->IsChecked());

        // From partial, a click selects everything.
        boxOf(detailRow(&page, 1, 1))->click();
        QCOMPARE(allBox(&page)->checkState(), Qt::PartiallyChecked);
        allBox(&page)->click();
        QCOMPARE(allBox(&page)->checkState(), Qt::Checked);
        QVERIFY(detailRow(&page, 1, 1)->IsChecked());
    }

    // What the user sees checked is exactly what is sent to the clean.
    void cleanRequest_data() {
        // A click is "all", "category c" or "row c n", where n is a subtype in categories 1, 3 and
        // 4 and a row in category 2. Clicks apply in order after a full scan. In "one backup", row
        // 1 after sorting is id 7. In the last row, both clicks hit disabled rows without data,
        // which QAbstractButton::click ignores.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<std::vector<int>>("subTypes");
        QTest::addColumn<std::vector<int>>("backupIds");
        QTest::newRow("all") << QStringList{} << std::vector<int>{1, 2, 14, 16, 18} << std::vector<int>{9, 7};
        QTest::newRow("none") << QStringList{"all"} << std::vector<int>{} << std::vector<int>{};
        QTest::newRow("one subtype") << QStringList{"all", "row 4 18"} << std::vector<int>{18} << std::vector<int>{};
        QTest::newRow("one backup") << QStringList{"all", "row 2 1"} << std::vector<int>{} << std::vector<int>{7};
        QTest::newRow("media partly") << QStringList{"row 1 2"} << std::vector<int>{1, 14, 16, 18}
                                      << std::vector<int>{9, 7};
        QTest::newRow("category off, one row back")
            << QStringList{"category 4", "row 4 16"} << std::vector<int>{1, 2, 14, 16} << std::vector<int>{9, 7};
        QTest::newRow("backups off") << QStringList{"category 2"} << std::vector<int>{1, 2, 14, 16, 18}
                                     << std::vector<int>{};
        QTest::newRow("disabled rows stay out")
            << QStringList{"row 1 3", "row 3 13"} << std::vector<int>{1, 2, 14, 16, 18} << std::vector<int>{9, 7};
    }
    void cleanRequest() {
        QFETCH(QStringList, clicks);
        QFETCH(std::vector<int>, subTypes);
        QFETCH(std::vector<int>, backupIds);
        CScaniTunesData page;
        finishFullScan(page);
        // Spies on the clean signal, so the count shows whether the click was accepted.
        QSignalSpy clean(&page, &CScaniTunesData::SignalCleaniTunesUserData);

        for (const QString& click : clicks) {
            const QStringList parts = click.split(QLatin1Char(' '));
            if (parts.at(0) == QLatin1String("all"))
                allBox(&page)->click();
            else if (parts.at(0) == QLatin1String("category"))
                boxOf(categoryRow(&page, parts.at(1).toInt()))->click();
            else
                boxOf(detailRow(&page, parts.at(1).toInt(), parts.at(2).toInt()))->click();
        }

        // Collect what the page shows checked, table by table.
        std::vector<int> shownSubTypes, shownBackups;
        // Reads the checks back from the table widgets themselves, independent of the page's
        // request methods.
        for (int c : {1, 3, 4}) {
            QTableWidget* t = table(&page, c);
            for (int row = 0; row < t->rowCount(); ++row) {
                auto* r = qobject_cast<CSubUserDataCheckBox*>(t->cellWidget(row, 0));
                if (r && boxOf(r)->checkState() == Qt::Checked) shownSubTypes.push_back(r->GetSubUserDataType());
            }
        }
        for (int row = 0; row < table(&page, 2)->rowCount(); ++row) {
            auto* r = detailRow(&page, 2, row);
            if (r && boxOf(r)->checkState() == Qt::Checked) shownBackups.push_back(r->GetId());
        }

        // The cast is needed because cleanButton returns a plain QWidget.
        static_cast<QAbstractButton*>(cleanButton(&page))->click();
        const bool anything = !subTypes.empty() || !backupIds.empty();
        // Clean emits only when something is selected. The requests read after the click must
        // match both the expected lists and what the tables show.
        QCOMPARE(clean.count(), anything ? 1 : 0);
        QCOMPARE(subTypeRequest(page), subTypes);
        QCOMPARE(backupRequest(page), backupIds);
        QCOMPARE(subTypeRequest(page), shownSubTypes);
        QCOMPARE(backupRequest(page), shownBackups);
        // A category shows Checked only when all its rows go, Unchecked only when none does.
        for (int c = 1; c <= 4; ++c) {
            int on = 0, off = 0;
            QTableWidget* t = table(&page, c);
            for (int row = 0; row < t->rowCount(); ++row) {
                auto* r = qobject_cast<CSubUserDataCheckBox*>(t->cellWidget(row, 0));
                // Rows without data are skipped; they stay unchecked and disabled whatever their
                // category shows.
                if (!r || r->GetFileSize() <= 0) continue;
                (r->IsChecked() ? on : off) += 1;
            }
            const int state = categoryRow(&page, c)->GetCheckState();
            if (state == Qt::Checked) QCOMPARE(off, 0);
            if (state == Qt::Unchecked) QCOMPARE(on, 0);
        }
    }

    void requestAppendsToTheCallersVectors() {
        CScaniTunesData page;
        finishFullScan(page);
        // Seeds both vectors so the result proves the page appends after existing entries rather
        // than clearing them.
        std::vector<int> subTypes{99}, backupIds{98};
        page.GetUserDataSubTypeList(subTypes);
        page.GetBackupIdList(backupIds);
        QCOMPARE(subTypes, (std::vector<int>{99, 1, 2, 14, 16, 18}));
        QCOMPARE(backupIds, (std::vector<int>{98, 9, 7}));
    }

    void selectionIsInertWhileScanning() {
        CScaniTunesData page;
        page.InitScanView(1);
        reportFullScan();
        // The scan is loaded but not ended, so the selection is not yet clickable.
        page.SlotLoadiTunesUserData();
        // Whatever reaches the selection slots before the end changes nothing.
        page.SlotSetAlliTunesCheckBox(false);
        page.SlotCheckAllTypeFileCheckBox(1, false, 0);
        page.SlotCheckMediaFilesData(1, false, 0);
        // The total and the checks stay as loaded, and Clean stays disabled.
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal));
        QVERIFY(detailRow(&page, 1, 1)->IsChecked());
        QVERIFY(!cleanButton(&page)->isEnabled());
    }

    void repeatedEndKeepsTheSelection() {
        CScaniTunesData page;
        finishFullScan(page);
        boxOf(detailRow(&page, 1, 1))->click();
        // A second end-of-scan call keeps the user's uncheck: the total and the request still
        // leave out Music's 3 MiB.
        page.SlotScaniTunesUserDataFinished();
        QCOMPARE(text(&page, "label_freeSize"), ZnStyleCommon::formatFileSize(kFullScanTotal - 3 * kMiB));
        QCOMPARE(subTypeRequest(page), (std::vector<int>{2, 14, 16, 18}));
    }

    void secondScanStartsAfresh() {
        CScaniTunesData page;
        finishFullScan(page);
        boxOf(detailRow(&page, 1, 1))->click();

        // The controller is cleared before the reset, as init does, so only items reported
        // afterwards belong to the new scan.
        g_pController->ClearUserDataItems();
        page.InitScanView(1);
        flushDeletes();  // the cells the tables dropped are gone now

        // The reset brings the totals back to "0GB", zeroes each category's size and unchecks it,
        // and empties both requests.
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("0GB"));
        QVERIFY(!cleanButton(&page)->isEnabled());
        QVERIFY(!allBox(&page)->isEnabled());
        for (int c = 1; c <= 4; ++c) {
            QCOMPARE(categoryRow(&page, c)->GetFileSize(), qint64(0));
            QCOMPARE(categoryRow(&page, c)->GetCheckState(), int(Qt::Unchecked));
            // Not clickable again until the new scan has ended.
            QVERIFY(!boxOf(categoryRow(&page, c))->isEnabled());
        }
        QCOMPARE(sizeCellText(&page, 1, 1), QStringLiteral("0MB"));
        QVERIFY(!detailRow(&page, 1, 2)->IsChecked());
        QCOMPARE(subTypeRequest(page), std::vector<int>{});
        QCOMPARE(backupRequest(page), std::vector<int>{});
        // The earlier backup rows stay, emptied; new ones fill from row 0.
        QTableWidget* backups = table(&page, 2);
        // Both old backup rows stay but lose their cells. Loading the new backup adds a row, so
        // the count goes from 2 to 3, and it is shown at row 0.
        QCOMPARE(backups->rowCount(), 2);
        QVERIFY(!backups->cellWidget(0, 0));
        QVERIFY(!backups->item(0, 1));

        report(backup(21, L"New Phone", L"2022-02-02T02:02:02Z", 5 * kMiB, 5 * kMiB));
        report(item(1, 5, kMiB, kMiB));
        page.SlotLoadiTunesUserData();
        QCOMPARE(backups->rowCount(), 3);
        QCOMPARE(text(detailRow(&page, 2, 0), "label_text"), QStringLiteral("New Phone"));
        QCOMPARE(sizeCellText(&page, 1, 5), QStringLiteral("1MB"));
        // 5 MiB of backup plus 1 MiB of media gives 6 MiB.
        QCOMPARE(text(&page, "label_totalDenominator"), QStringLiteral("6MB"));

        page.SlotScaniTunesUserDataFinished();
        // Only the new scan's subtype 5 and backup 21 are requested.
        QCOMPARE(subTypeRequest(page), std::vector<int>{5});
        QCOMPARE(backupRequest(page), std::vector<int>{21});
        QCOMPARE(text(&page, "label_freeSize"), QStringLiteral("6MB"));
    }

    void categoryClickDuringARescan() {
        // A category box that could be clicked while the new scan runs would
        // stay unchecked at the end while its rows, checked by their sizes,
        // still went to the clean.
        CScaniTunesData page;
        finishFullScan(page);
        g_pController->ClearUserDataItems();
        page.InitScanView(1);
        reportFullScan();
        page.SlotLoadiTunesUserData();
        // The box is disabled while the rescan runs, so this click changes nothing and the end
        // checks media whole.
        boxOf(categoryRow(&page, 1))->click();
        page.SlotScaniTunesUserDataFinished();
        QCOMPARE(categoryRow(&page, 1)->GetCheckState(), int(Qt::Checked));
        QCOMPARE(allBox(&page)->checkState(), Qt::Checked);
        QCOMPARE(subTypeRequest(page), (std::vector<int>{1, 2, 14, 16, 18}));
    }

    // Every cell of the earlier scan is freed by its table; a page that kept
    // one of them would read freed memory here (the sanitizer build sees it).
    void rescanThenClean() {
        CScaniTunesData page;
        finishFullScan(page, 0);
        // Each round alternates between scenes 0 and 1. It adds subtype 11, which raises media's
        // size to 6 MiB, then unchecks Movies and backup row 1 (id 7 after sorting) before
        // cleaning. Every round must request subtypes 1, 11, 14, 16, 18 and backup 9.
        for (int round = 0; round < 3; ++round) {
            g_pController->ClearUserDataItems();
            page.InitScanView(round % 2);
            // Flushes right after the reset and again after loading, so cells dropped at either
            // point are freed before the page touches its widgets again.
            flushDeletes();
            reportFullScan();
            report(item(1, 11, kMiB, 6 * kMiB));
            page.SlotLoadiTunesUserData();
            flushDeletes();
            page.SlotScaniTunesUserDataFinished();
            boxOf(detailRow(&page, 1, 2))->click();
            boxOf(detailRow(&page, 2, 1))->click();
            QSignalSpy clean(&page, &CScaniTunesData::SignalCleaniTunesUserData);
            static_cast<QAbstractButton*>(cleanButton(&page))->click();
            QCOMPARE(clean.count(), 1);
            QCOMPARE(subTypeRequest(page), (std::vector<int>{1, 11, 14, 16, 18}));
            QCOMPARE(backupRequest(page), std::vector<int>{9});
        }
    }

    void scanViews() {
        CScaniTunesData page;
        page.show();
        // Scene 0 shows the running animation and hides the bar, and the end of the scan stops the
        // animation. Scene 1 shows the bar and the stop button.
        page.InitScanView(0);
        QWidget* bar = child(&page, "widgetProgressBar");
        auto* gif = child<QLabel>(&page, "label_gif");
        QVERIFY(bar->isHidden());
        QVERIFY(!gif->isHidden());
        QVERIFY(gif->movie());
        // ZN_APP_DIR is joined to the path by string-literal concatenation.
        QCOMPARE(gif->movie()->fileName(), QStringLiteral(ZN_APP_DIR "/skin/gif/scanProgressBar700.gif"));
        QCOMPARE(gif->movie()->state(), QMovie::Running);
        QCOMPARE(child(&page, "widget_ScanProgress")->maximumHeight(), 80);
        QCOMPARE(text(&page, "label_scanTip"), QStringLiteral("Scanning iTunes, please wait..."));
        page.SlotScaniTunesUserDataFinished();
        QCOMPARE(gif->movie()->state(), QMovie::NotRunning);

        page.InitScanView(1);
        QVERIFY(!bar->isHidden());
        QVERIFY(gif->isHidden());
        QCOMPARE(child(&page, "widget_ScanProgress")->maximumHeight(), 80);
        QVERIFY(!child(&page, "pushButton_stop")->isHidden());
        // Back, shown at the end of the first scan, stays.
        QVERIFY(!child(&page, "pushButton_Back")->isHidden());
    }

    // The page owns one QTimer, which stays idle until StartLoadTimer. Invoking timeout by hand
    // runs a load poll without waiting the 1000 ms. Ending the scan stops the timer.
    void pollTimer() {
        CScaniTunesData page;
        auto* timer = page.findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        page.InitScanView(1);
        page.StartLoadTimer();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        report(item(1, 1, kMiB, kMiB));
        QMetaObject::invokeMethod(timer, "timeout");
        QCOMPARE(text(&page, "label_totalDenominator"), QStringLiteral("1MB"));
        page.SlotScaniTunesUserDataFinished();
        QVERIFY(!timer->isActive());
    }

    // addStopAnswers supplies the answer and stopped columns used below.
    void stopConfirmation_data() { addStopAnswers(); }
    void stopConfirmation() {
        QFETCH(int, answer);
        QFETCH(bool, stopped);
        CScaniTunesData page;
        page.show();
        // Clicking stop always opens one confirmation. A yes emits the stop signal, hides the stop
        // button and the bar, and shows the running animation with the cancelling tip. Any other
        // answer leaves the scan view as it was.
        page.InitScanView(1);
        QSignalSpy stop(&page, &CScaniTunesData::SignalStopScaniTunesUserData);
        BoxAnswerer answerer(static_cast<Answer>(answer));
        static_cast<QAbstractButton*>(child(&page, "pushButton_stop"))->click();
        QCOMPARE(answerer.opened, 1);
        QCOMPARE(answerer.text, QStringLiteral("If you stop, no data will be scanned. Are you sure you want to stop?"));
        QCOMPARE(stop.count(), stopped ? 1 : 0);
        QCOMPARE(child(&page, "pushButton_stop")->isHidden(), stopped);
        QCOMPARE(child(&page, "widgetProgressBar")->isHidden(), stopped);
        QCOMPARE(child(&page, "label_gif")->isHidden(), !stopped);
        QCOMPARE(text(&page, "label_scanTip"), stopped ? QStringLiteral("Cancelling, please wait...")
                                                       : QStringLiteral("Scanning iTunes, please wait..."));
        if (stopped) QCOMPARE(child<QLabel>(&page, "label_gif")->movie()->state(), QMovie::Running);
    }

    void stopBoxForgetsAnEarlierYes() {
        CScaniTunesData page;
        page.show();
        page.InitScanView(1);
        // The confirmation is asked afresh each time, so a yes given during an earlier scan is not
        // reused. Closing the box without a button counts as no. Only the second yes emits a
        // second stop.
        QSignalSpy stop(&page, &CScaniTunesData::SignalStopScaniTunesUserData);
        {
            BoxAnswerer yes(Answer::Yes);
            page.SlotStopScaniTunesUserData();
        }
        QCOMPARE(stop.count(), 1);

        // A new scan, and this time the box is closed without a button.
        page.InitScanView(1);
        QVERIFY(!child(&page, "pushButton_stop")->isHidden());
        QCOMPARE(text(&page, "label_scanTip"), QStringLiteral("Scanning iTunes, please wait..."));
        {
            BoxAnswerer closed(Answer::CloseWithoutButton);
            page.SlotStopScaniTunesUserData();
            QCOMPARE(closed.opened, 1);
        }
        QCOMPARE(stop.count(), 1);
        QVERIFY(!child(&page, "pushButton_stop")->isHidden());
        {
            BoxAnswerer no(Answer::No);
            page.SlotStopScaniTunesUserData();
        }
        QCOMPARE(stop.count(), 1);
        {
            BoxAnswerer yes(Answer::Yes);
            page.SlotStopScaniTunesUserData();
        }
        QCOMPARE(stop.count(), 2);
    }

    // Ending a stopped scan re-emits SignalStopScaniTunesUserDataFinished once, stops the poll
    // timer and stops the animation.
    void stoppedScanEnded() {
        CScaniTunesData page;
        page.show();
        page.InitScanView(0);
        page.StartLoadTimer();
        QSignalSpy finished(&page, &CScaniTunesData::SignalStopScaniTunesUserDataFinished);
        page.SlotStopScaniTunesUserDataFinished();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!page.findChild<QTimer*>()->isActive());
        QCOMPARE(child<QLabel>(&page, "label_gif")->movie()->state(), QMovie::NotRunning);
    }

    // Back is confirmed like stop: only yes emits SignalBackHome, and closing the box counts as
    // no.
    void backConfirmation_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("back");
        QTest::newRow("yes") << int(Answer::Yes) << 1;
        QTest::newRow("no") << int(Answer::No) << 0;
        QTest::newRow("closed") << int(Answer::CloseWithoutButton) << 0;
    }
    void backConfirmation() {
        QFETCH(int, answer);
        QFETCH(int, back);
        CScaniTunesData page;
        page.show();
        finishFullScan(page);
        QSignalSpy home(&page, &CScaniTunesData::SignalBackHome);
        BoxAnswerer answerer(static_cast<Answer>(answer));
        static_cast<QAbstractButton*>(child(&page, "pushButton_Back"))->click();
        QCOMPARE(answerer.opened, 1);
        QCOMPARE(
            answerer.text,
            QStringLiteral("If you go back, the scanning result won't be saved. Are you sure you want to go back?"));
        QCOMPARE(home.count(), back);
        // The scan result is left as it was.
        QCOMPARE(subTypeRequest(page), (std::vector<int>{1, 2, 14, 16, 18}));
    }

    void categoryClicksOpenTheirTable() {
        CScaniTunesData page;
        for (int row : {3, 1, 2, 0}) {
            // Each category row opens its own detail table, whatever the order of clicks.
            page.SlotCellClicked(row, 0);
            QCOMPARE(shownDetailTable(&page), row + 1);
        }
        // A row outside 0..3 falls back to the media table.
        page.SlotCellClicked(7, 0);
        QCOMPARE(shownDetailTable(&page), 1);
        // Goes through the table's own cellClicked signal, which shows that the slot is connected
        // to it.
        emit table(&page, 0)->cellClicked(2, 0);
        QCOMPARE(shownDetailTable(&page), 3);
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT test class is declared
// in this .cpp file.
QTEST_MAIN(ScaniTunesDataTest)
#include "tst_ScaniTunesData.moc"
