// The message box: buttons by mask, results, closing without a button, the
// title, links and the form.
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ToolkitTestUtil.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnStyleButton.h"
#include "toolkit/ZnStyleCommon.h"
#include "toolkit/ZnStyleSheet.h"
#include "toolkit/ZnStyleWidgetTitle.h"
#include "platform/Programs.h"

namespace {

// Looks up the push button by object name among all the box's descendants; the result is null when
// no such button exists.
QPushButton* button(QWidget* box, const char* name) { return box->findChild<QPushButton*>(QLatin1String(name)); }

// Runs `action` on the modal box once it is up.
void whenModal(std::function<void(QWidget*)> action) {
    // A zero-delay timer fires only once an event loop runs, which is the box's own loop inside
    // exec(), so activeModalWidget() is the box by then; running the action before exec() would
    // find no modal widget. A failing QVERIFY here returns from the lambda only, not from the
    // test.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        action(modal);
    });
}

// A press and a release at the same point inside the widget, so it counts as one click rather than
// a programmatic click().
void clickWithMouse(QWidget* w) {
    tk::press(w, QPoint(10, 10));
    tk::release(w, QPoint(10, 10));
}

// Skips any 21 by 21 label in the title widget and returns the text of the first other label, or
// an empty string when there is none; the title widget must exist, or the dereference fails.
QString captionOf(ZnMessageBox& box) {
    auto* title = box.findChild<ZnStyleWidgetTitle*>(QStringLiteral("widget"));
    const QList<QLabel*> labels = title->findChildren<QLabel*>();
    for (QLabel* l : labels)
        if (l->size() != QSize(21, 21)) return l->text();
    return QString();
}

}  // namespace

// Receives the links the box hands to QDesktopServices; setUrlHandler calls it by the slot name
// "open", so that name and its QUrl parameter must stay as they are.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class tst_ZnMessageBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void maskShowsExactlyItsButtons_data();
    void maskShowsExactlyItsButtons();
    void eachButtonReturnsItsFlag_data();
    void eachButtonReturnsItsFlag();
    void escapeAndCloseButtonGiveZero();
    void titleRules();
    void linkOpensAndBoxStaysOpen();
    void buttonTexts();
    void formAndStyle();
    void iconAndSizes();

private:
    // Lives for the whole test case: the application folder points here, and the skin images the
    // boxes load are read from it.
    QTemporaryDir m_dir;
};

// The application folder is set before any box is built, so icons resolve under this temporary
// folder; the 38 by 38 solid images make the pixel at (19, 19), their centre, a reliable colour
// probe.
void tst_ZnMessageBox::initTestCase() {
    QVERIFY(m_dir.isValid());
    ZnStyleCommon::installPlatformFonts();
    g_styleCommon.setFontFamily(QStringLiteral("Segoe UI"));
    platform::setApplicationDir(m_dir.path());
    tk::writeSolidPng(m_dir.path(), "skin/Application/tip_mark.png", QColor(55, 125, 255), 38, 38);
    tk::writeSolidPng(m_dir.path(), "skin/Application/tip_fail.png", QColor(230, 60, 60), 38, 38);
}

// The flags are Yes 1, No 2, Ok 4, Cancel 8, so 3 is Yes|No and 15 is all four; 0x34 keeps only Ok
// because higher bits are ignored, and 0x70 shares no bit with the four, so no button shows.
void tst_ZnMessageBox::maskShowsExactlyItsButtons_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("shown");
    const QString yes = "pushButton_yes", no = "pushButton_no", ok = "pushButton_ok", cancel = "pushButton_cancel";
    QTest::newRow("none") << 0 << QStringList{};
    QTest::newRow("Yes") << int(Yes) << QStringList{yes};
    QTest::newRow("No") << int(No) << QStringList{no};
    QTest::newRow("Ok") << int(Ok) << QStringList{ok};
    QTest::newRow("Cancel") << int(Cancel) << QStringList{cancel};
    QTest::newRow("Yes|No") << 3 << QStringList{yes, no};
    QTest::newRow("Ok|Cancel") << int(Ok | Cancel) << QStringList{ok, cancel};
    QTest::newRow("all") << 15 << QStringList{yes, no, ok, cancel};
    QTest::newRow("other bits ignored") << (0x30 | Ok) << QStringList{ok};
    QTest::newRow("only other bits") << 0x70 << QStringList{};
}

// The box is shown first because a child of a hidden widget never reports isVisible() as true,
// even when the mask selects it.
void tst_ZnMessageBox::maskShowsExactlyItsButtons() {
    QFETCH(int, mask);
    QFETCH(QStringList, shown);
    ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), mask, nullptr);
    box.show();
    for (const char* name : {"pushButton_yes", "pushButton_no", "pushButton_ok", "pushButton_cancel"}) {
        QPushButton* b = button(&box, name);
        QVERIFY(b);
        QCOMPARE(b->isVisible(), shown.contains(QLatin1String(name)));
    }
}

void tst_ZnMessageBox::eachButtonReturnsItsFlag_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << "pushButton_yes" << 1;
    QTest::newRow("No") << "pushButton_no" << 2;
    QTest::newRow("Ok") << "pushButton_ok" << 4;
    QTest::newRow("Cancel") << "pushButton_cancel" << 8;
}

// The result is 0 before any click; the click ends the modal loop, exec() returns, and the box
// holds the clicked button's flag and is hidden.
void tst_ZnMessageBox::eachButtonReturnsItsFlag() {
    QFETCH(QString, name);
    QFETCH(int, result);
    ZnMessageBox box(QStringLiteral("Are you sure?"), QString(), Yes | No | Ok | Cancel, nullptr);
    QCOMPARE(box.getResult(), 0);
    whenModal([name](QWidget* modal) { clickWithMouse(modal->findChild<QPushButton*>(name)); });
    box.exec();
    QCOMPARE(box.getResult(), result);
    QVERIFY(!box.isVisible());
}

// Neither Escape nor the title bar's close button yields a button flag: the first box shows Cancel
// yet Escape still gives 0, not 8, and the second box has no buttons, so it can only be closed
// from the title bar.
void tst_ZnMessageBox::escapeAndCloseButtonGiveZero() {
    {
        ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), Cancel, nullptr);
        whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        box.exec();
        QCOMPARE(box.getResult(), 0);
    }
    {
        ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), 0, nullptr);
        whenModal([](QWidget* modal) {
            auto* title = modal->findChild<ZnStyleWidgetTitle*>(QStringLiteral("widget"));
            clickWithMouse(title->findChild<ZnStyleButton*>());
        });
        box.exec();
        QCOMPARE(box.getResult(), 0);
        QVERIFY(!box.isVisible());
    }
}

// Only an empty title is replaced by "Note"; a title of blanks is kept unchanged. The constructor
// takes the message first and the title second.
void tst_ZnMessageBox::titleRules() {
    ZnMessageBox empty(QStringLiteral("the message"), QString(), Ok, nullptr);
    QCOMPARE(captionOf(empty), QStringLiteral("Note"));
    ZnMessageBox blanks(QStringLiteral("the message"), QStringLiteral("  "), Ok, nullptr);
    QCOMPARE(captionOf(blanks), QStringLiteral("  "));
    // The message comes first, the title second.
    ZnMessageBox order(QStringLiteral("the message"), QStringLiteral("the title"), Ok, nullptr);
    QCOMPARE(captionOf(order), QStringLiteral("the title"));
    QCOMPARE(order.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("the message"));
    order.setText(QStringLiteral("changed"));
    QCOMPARE(order.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("changed"));
}

// openExternalLinks is false, so the label never opens links itself; emitting linkActivated stands
// for a click, and the box passes the URL on through QDesktopServices to the sink. The handler is
// removed before QCOMPARE, because a failing compare returns early and would otherwise leave it
// installed.
void tst_ZnMessageBox::linkOpensAndBoxStaysOpen() {
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    ZnMessageBox box(QStringLiteral("See <a href=\"https://www.corvane.example/guide\">the guide</a>."),
                     QStringLiteral("Title"), Ok, nullptr);
    box.show();
    QLabel* label = box.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(!label->openExternalLinks());
    emit label->linkActivated(QStringLiteral("https://www.corvane.example/guide"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(sink.urls, QList<QUrl>{QUrl(QStringLiteral("https://www.corvane.example/guide"))});
    QVERIFY(box.isVisible());
    QCOMPARE(box.getResult(), 0);
}

// A combined mask such as 3 changes no button's text, so all four keep their default texts; a
// single flag renames just that button, and setButtonTexts takes the texts in Yes, No, Ok, Cancel
// order.
void tst_ZnMessageBox::buttonTexts() {
    ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), 15, nullptr);
    box.setButtonText(3, QStringLiteral("Both"));
    QCOMPARE(button(&box, "pushButton_yes")->text(), QStringLiteral("Yes"));
    QCOMPARE(button(&box, "pushButton_no")->text(), QStringLiteral("No"));
    QCOMPARE(button(&box, "pushButton_ok")->text(), QStringLiteral("OK"));
    QCOMPARE(button(&box, "pushButton_cancel")->text(), QStringLiteral("Cancel"));
    box.setButtonText(Cancel, QStringLiteral("Stop"));
    QCOMPARE(button(&box, "pushButton_cancel")->text(), QStringLiteral("Stop"));
    box.setButtonTexts(QStringLiteral("Y"), QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("C"));
    QCOMPARE(button(&box, "pushButton_yes")->text(), QStringLiteral("Y"));
    QCOMPARE(button(&box, "pushButton_no")->text(), QStringLiteral("N"));
    QCOMPARE(button(&box, "pushButton_ok")->text(), QStringLiteral("O"));
    QCOMPARE(button(&box, "pushButton_cancel")->text(), QStringLiteral("C"));
}

// The box has a fixed size of 490 by 210 with no window frame; the title bar and the panel below
// it sit inside that size.
void tst_ZnMessageBox::formAndStyle() {
    ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), 15, nullptr);
    QCOMPARE(box.objectName(), QStringLiteral("ZnMessageBox"));
    QCOMPARE(box.minimumSize(), QSize(490, 210));
    QCOMPARE(box.maximumSize(), QSize(490, 210));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);

    auto* title = box.findChild<ZnStyleWidgetTitle*>(QStringLiteral("widget"));
    QWidget* panel = box.findChild<QWidget*>(QStringLiteral("widget_2"));
    QVERIFY(title && panel);
    QCOMPARE(title->minimumSize(), QSize(480, 35));
    QCOMPARE(panel->maximumSize(), QSize(480, 160));
    QCOMPARE(title->styleSheet(), QStringLiteral("color: rgb(255, 255, 255);"));
    QCOMPARE(panel->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));

    QLabel* label = box.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(label->styleSheet(), QStringLiteral("color:rgb(72, 72, 72);"));
    QCOMPARE(label->font().pixelSize(), 14);
    QVERIFY(!box.findChild<QLabel*>(QStringLiteral("label_icon"))->pixmap(Qt::ReturnByValue).isNull());

    // Yes and OK are styled by sheet, No and Cancel by images.
    const QString folder = m_dir.path() + QStringLiteral("/skin/button/");
    QPushButton* yes = button(&box, "pushButton_yes");
    QVERIFY(!qobject_cast<ZnStyleButton*>(yes));
    // The Yes sheet opens with its hover rule and ends with its normal rule, each pointing at an
    // image under skin/button in the application folder; styleSheetUrl gives the url() form the
    // sheet uses.
    QVERIFY(yes->styleSheet().startsWith(
        QStringLiteral("QPushButton::hover{ color: #ffffff; border:0px 0px 0px 0px; background-image: ") +
        styleSheetUrl(folder + QStringLiteral("button100_30hover.png")) + QStringLiteral(";}")));
    QVERIFY(yes->styleSheet().endsWith(
        QStringLiteral("QPushButton{ color: #377dff; border:0px 0px 0px 0px; background-image: ") +
        styleSheetUrl(folder + QStringLiteral("button100_30normal.png")) + QStringLiteral(";}")));
    QVERIFY(button(&box, "pushButton_ok")
                ->styleSheet()
                .endsWith(QStringLiteral("QPushButton{ color: #ffffff; border:0px 0px 0px 0px; background-image: ") +
                          styleSheetUrl(folder + QStringLiteral("button100_30normal2.png")) + QStringLiteral(";}")));
    QCOMPARE(button(&box, "pushButton_no")->styleSheet(), QStringLiteral("color:rgb(250, 250, 250);"));
    QCOMPARE(button(&box, "pushButton_cancel")->styleSheet(),
             QStringLiteral("selection-color: rgb(64, 136, 255);\ncolor: rgb(64, 136, 255);"));
    for (const char* name : {"pushButton_yes", "pushButton_no", "pushButton_ok", "pushButton_cancel"})
        QCOMPARE(button(&box, name)->font().pixelSize(), 13);
    QVERIFY(yes->autoDefault());
    QVERIFY(button(&box, "pushButton_ok")->autoDefault());
}

// setIcon takes a path relative to the skin folder, so "/Application/tip_fail.png" loads the red
// image written in initTestCase; the centre pixel shows the change, and the earlier icon is
// checked not to be red already.
void tst_ZnMessageBox::iconAndSizes() {
    ZnMessageBox box(QStringLiteral("Text"), QStringLiteral("Title"), Ok, nullptr);
    QLabel* icon = box.findChild<QLabel*>(QStringLiteral("label_icon"));
    const QImage before = icon->pixmap(Qt::ReturnByValue).toImage();
    box.setIcon(QStringLiteral("/Application/tip_fail.png"));
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage().pixelColor(19, 19), QColor(230, 60, 60));
    QVERIFY(before.pixelColor(19, 19) != QColor(230, 60, 60));

    // Each call here gets equal minimum and maximum sizes, so checking either bound shows that the
    // call took effect.
    box.setBoxSize(510, 230, 510, 230);
    box.setOuterWidgetSize(500, 35, 500, 35);
    box.setInnerWidgetSize(500, 180, 500, 180);
    QCOMPARE(box.maximumSize(), QSize(510, 230));
    QCOMPARE(box.findChild<QWidget*>(QStringLiteral("widget"))->maximumSize(), QSize(500, 35));
    QCOMPARE(box.findChild<QWidget*>(QStringLiteral("widget_2"))->minimumSize(), QSize(500, 180));

    // After setOkButtonImages the Ok button's maximum size is 105 by 21.
    box.setOkButtonImages();
    QCOMPARE(button(&box, "pushButton_ok")->maximumSize(), QSize(105, 21));
}

// Creates the application object the widgets need and runs every private slot in declaration
// order; the moc include follows because the Q_OBJECT classes are declared in this file.
QTEST_MAIN(tst_ZnMessageBox)
#include "tst_ZnMessageBox.moc"
