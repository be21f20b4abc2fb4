// Style-sheet functions, the no-focus delegates and the thin widget classes.
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "toolkit/CNoFocusDelegate.h"
#include "toolkit/NoFocusDelegate.h"
#include "testsupport/LogCapture.h"
#include "toolkit/ZnElidedLabel.h"
#include "toolkit/ZnStyleCommon.h"
#include "toolkit/ZnStyleLink.h"
#include "toolkit/ZnStyleScrollArea.h"
#include "toolkit/ZnStyleSheet.h"
#include "toolkit/ZnStyleTableWidget.h"

class tst_ZnStyleSheet : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before every other slot, so this font family is set in g_styleCommon for all the
    // tests that follow.
    void initTestCase() { g_styleCommon.setFontFamily(QStringLiteral("Segoe UI")); }
    void styleSheetUrlFindsTheImage_data();
    void styleSheetUrlFindsTheImage();
    void pushButtonSheetOrder();
    void pushButtonSheetWithEmptyColour();
    void lastCallWins();
    void borderAndLineEdit();
    void tableViewSettings();
    void delegatesPaintWithoutFocus();
    void styleTableWidget();
    void scrollAreaReportsRunningSums();
    void linkUnderlinesOnHover();
    void elidedLabelText();
    void checkBoxIndicatorImages();
    void elidedLabel_data();
    void elidedLabel();
    void elidedLabelFollowsItsWidth();
    void elidedLabelPaintsTheCutText();
};

// Each row is a folder name made of characters that style-sheet syntax treats specially, so the
// image is found only if styleSheetUrl quotes and escapes them.
void tst_ZnStyleSheet::styleSheetUrlFindsTheImage_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("skin");
    QTest::newRow("letters beyond ASCII, blanks and quotes") << QStringLiteral("Prüfung 学习 o'brien \"x\" 😀");
    QTest::newRow("brackets, semicolon, comment") << QStringLiteral("a)b;c} /*d*/ url(e)");
    // In CSS a backslash followed by hex digits starts a code-point escape, so an unescaped one
    // here would point the address at a different folder.
    QTest::newRow("backslash before a hex digit") << QStringLiteral("back\\a1");
    QTest::newRow("backslash before other letters") << QStringLiteral("back\\slash");
    QTest::newRow("backslash at the end") << QStringLiteral("end\\");
    QTest::newRow("escaped-looking quote") << QStringLiteral("q\\\"\\5c");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\rc\fd\r\ne");
    // The "%1 %2" row checks that the path, which passes through QString::arg when the sheet is
    // built, still comes out literally.
    QTest::newRow("tab and percent signs") << QStringLiteral("a\tb %1 %2");
}

// An image named through styleSheetUrl is found from a folder of any name:
// the sheet parses (Qt says "Could not parse stylesheet" otherwise) and the
// label paints the image.
void tst_ZnStyleSheet::styleSheetUrlFindsTheImage() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QLatin1Char('/') + folder;
    QVERIFY(QDir().mkpath(path));
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path + QStringLiteral("/image.png")));

    // The capture has to begin before the label exists, so that any warning Qt gives while parsing
    // the sheet or loading the image is caught.
    LogCapture warnings("default", QtWarningMsg);
    QLabel label;
    label.resize(16, 16);
    label.setStyleSheet(QStringLiteral("QLabel{image:%1;}").arg(styleSheetUrl(path + QStringLiteral("/image.png"))));
    // grab() polishes and paints the label, which is when Qt parses the sheet and loads the image,
    // so the warning check must come after it.
    const QImage painted = label.grab().toImage();
    QCOMPARE(warnings.lines(), QStringList());
    // (8, 8) is the centre of the 16 x 16 label, where the scaled image is drawn whatever margins
    // the style adds.
    QCOMPARE(painted.pixelColor(8, 8), QColor(Qt::red));
}

// The arguments are the normal, hover, pressed and disabled images, their four colours in the same
// order, and a folder that is prefixed to each file name as it is. The state rules come first and
// the plain rule last.
void tst_ZnStyleSheet::pushButtonSheetOrder() {
    QPushButton button;
    setPushButtonStyle(&button, "n.png", "h.png", "p.png", "d.png", "#111111", "#222222", "#333333", "#444444",
                       "/skin/button/");
    QCOMPARE(button.styleSheet(),
             QStringLiteral("QPushButton::hover{ color: #222222; border:0px 0px 0px 0px; background-image: "
                            "url(\"/skin/button/h.png\");}"
                            "QPushButton::pressed{ color: #333333; border:0px 0px 0px 0px; background-image: "
                            "url(\"/skin/button/p.png\");}"
                            "QPushButton::!enabled{ color: #444444; border:0px 0px 0px 0px; background-image: "
                            "url(\"/skin/button/d.png\");}"
                            "QPushButton{ color: #111111; border:0px 0px 0px 0px; background-image: "
                            "url(\"/skin/button/n.png\");}"));
}

// An empty colour is written in unchanged, leaving "color: ;" in the hover rule, and the rules
// that follow it are still produced.
void tst_ZnStyleSheet::pushButtonSheetWithEmptyColour() {
    QPushButton button;
    setPushButtonStyle(&button, "n.png", "h.png", "p.png", "d.png", "#111111", QString(), "#333333", "#444444", "/f/");
    QVERIFY(button.styleSheet().startsWith(
        QStringLiteral("QPushButton::hover{ color: ; border:0px 0px 0px 0px; background-image: url(\"/f/h.png\");}"
                       "QPushButton::pressed{")));
}

// Each setter replaces the widget's whole sheet instead of adding to it. After setTopBorderStyle
// nothing of the bottom border is left, and after the thin scroll-bar style the 6px width is gone.
void tst_ZnStyleSheet::lastCallWins() {
    QWidget w;
    setBottomBorderStyle(&w);
    QCOMPARE(w.styleSheet(), QStringLiteral("border-left:0px; border-right:0px; border-top:0px; border-bottom:1px "
                                            "solid rgb(229,229,229);"));
    setTopBorderStyle(&w);
    QCOMPARE(w.styleSheet(),
             QStringLiteral("border-left: 0px;border-right: 0px;border-top: 1px solid #e5e5e5;border-bottom: 0px;"));

    QScrollBar bar;
    setNarrowScrollBarStyle(&bar);
    QVERIFY(bar.styleSheet().contains(QStringLiteral("width: 6px")));
    setThinScrollBarStyle(&bar);
    QVERIFY(bar.styleSheet().startsWith(QStringLiteral("QScrollBar{background:transparent; width: 4px;")));
    QVERIFY(!bar.styleSheet().contains(QStringLiteral("width: 6px")));

    // setScrollAreaStyle styles only the vertical scroll bar and leaves the area's own sheet
    // empty.
    QScrollArea area;
    setScrollAreaStyle(&area);
    QVERIFY(area.verticalScrollBar()->styleSheet().startsWith(
        QStringLiteral("QScrollBar{background:transparent; width: 10px; min-width:6; min-height:10}")));
    QCOMPARE(area.styleSheet(), QString());
}

void tst_ZnStyleSheet::borderAndLineEdit() {
    QWidget w;
    // The colour is passed without "#", and the function adds it, together with the width in
    // pixels.
    setBorderStyle(&w, QStringLiteral("e5e5e5"), 2);
    QCOMPARE(w.styleSheet(), QStringLiteral("border:2px solid #e5e5e5;"));

    QLineEdit edit;
    setLineEditStyle(&edit);
    // The grey text colour is set in all three palette groups, so it stays the same whether the
    // edit is active, inactive or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(edit.palette().color(group, QPalette::Text), QColor(0x99, 0x99, 0x99));
    QCOMPARE(edit.styleSheet(), QStringLiteral("QLineEdit{border:0px;}"));

    QGridLayout grid;
    setGridSpacing(&grid);
    QCOMPARE(grid.horizontalSpacing(), 1);
    QCOMPARE(grid.verticalSpacing(), 1);
}

// One call turns off editing, the vertical header, the frame and header clicks; it selects whole
// single rows, installs the no-focus delegate and gives the vertical bar the 4px thin style.
void tst_ZnStyleSheet::tableViewSettings() {
    QTableView view;
    setTableViewStyle(&view);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(view.verticalHeader()->isHidden());
    QCOMPARE(view.frameShape(), QFrame::NoFrame);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!view.horizontalHeader()->sectionsClickable());
    QVERIFY(!view.horizontalHeader()->highlightSections());
    QCOMPARE(view.horizontalHeader()->height(), 40);
    QCOMPARE(view.horizontalHeader()->font().pixelSize(), 12);
    QVERIFY(!view.horizontalHeader()->font().bold());
    QVERIFY(dynamic_cast<CNoFocusDelegate*>(view.itemDelegate()));
    QVERIFY(view.verticalScrollBar()->styleSheet().contains(QStringLiteral("width: 4px")));

    // setTableHeaderStyle puts the text colour on the view's sheet and the white background on the
    // horizontal header's own sheet.
    setTableHeaderStyle(&view);
    QVERIFY(view.styleSheet().startsWith(QStringLiteral("color:rgb(102,102,102);")));
    QVERIFY(view.horizontalHeader()->styleSheet().contains(QStringLiteral("background-color:#ffffff;")));
}

void tst_ZnStyleSheet::delegatesPaintWithoutFocus() {
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Media files")));
    QTableView view;
    view.setModel(&model);
    view.resize(200, 60);

    // Paints the model's single cell into a fresh 120 x 30 white image. The cell is always enabled
    // and active, and the view supplies the style and palette, so the images differ only where the
    // given state does.
    auto paintCell = [&](const QStyledItemDelegate& delegate, QStyle::State state) {
        QImage img(120, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = img.rect();
        option.state = state | QStyle::State_Enabled | QStyle::State_Active;
        option.widget = &view;
        delegate.paint(&painter, option, model.index(0, 0));
        return img;
    };
    const QStyle::State focused = QStyle::State_Selected | QStyle::State_HasFocus;
    QStyledItemDelegate plain;
    // The test is meaningful only if the style draws a focus frame at all.
    QVERIFY(paintCell(plain, focused) != paintCell(plain, QStyle::State_Selected));

    CNoFocusDelegate noFocus;
    NoFocusDelegate noFocusObject(&view);
    // With selection and focus both set, each no-focus delegate paints exactly what the plain
    // delegate paints for selection alone, so the focus flag is dropped before painting.
    QCOMPARE(paintCell(noFocus, focused), paintCell(plain, QStyle::State_Selected));
    QCOMPARE(paintCell(noFocusObject, focused), paintCell(plain, QStyle::State_Selected));
    // NoFocusDelegate takes a QObject parent, so the view owns it.
    QCOMPARE(noFocusObject.parent(), &view);
}

void tst_ZnStyleSheet::styleTableWidget() {
    // The constructor alone applies every setting checked below, with no style call.
    ZnStyleTableWidget table;
    QVERIFY(table.verticalHeader()->isHidden());
    QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!table.horizontalHeader()->sectionsClickable());
    QVERIFY(table.horizontalHeader()->stretchLastSection());
    QCOMPARE(table.horizontalHeader()->minimumHeight(), 34);
    QCOMPARE(table.font().pixelSize(), 14);
    QCOMPARE(table.horizontalHeader()->font().pixelSize(), 14);
    auto* delegate = qobject_cast<NoFocusDelegate*>(table.itemDelegate());
    QVERIFY(delegate);
    // The delegate is parented to the table, so the table deletes it.
    QCOMPARE(delegate->parent(), &table);
    // The vertical sheet keeps its missing semicolon.
    QVERIFY(table.verticalScrollBar()->styleSheet().contains(QStringLiteral("min-width:6 min-height:10}")));
    QVERIFY(table.styleSheet().startsWith(QStringLiteral("color: #787878;")));
}

// The content is 1000 pixels tall inside a 100-pixel area, so the vertical bar has a range and
// setValue really moves it.
void tst_ZnStyleSheet::scrollAreaReportsRunningSums() {
    ZnStyleScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    content->resize(180, 1000);
    area.setWidget(content);
    area.show();
    QVERIFY(area.verticalScrollBar()->styleSheet().startsWith(QStringLiteral("QScrollBar{margin: 0px;")));
    QSignalSpy spy(&area, &ZnStyleScrollArea::signalScrollPoint);
    area.verticalScrollBar()->setValue(30);
    area.verticalScrollBar()->setValue(0);
    // One signal per change of value. It carries 0 horizontally and minus the distance scrolled so
    // far: down 30 gives -30, and back to the top gives 0.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QList<QVariant>{0, -30}));
    QCOMPARE(spy.at(1), (QList<QVariant>{0, 0}));
}

// On Enter every "none" in the text, visible words included, becomes "underline", and Leave brings
// back the text as it was set. The match is case-sensitive, so "NONE" is left alone.
void tst_ZnStyleSheet::linkUnderlinesOnHover() {
    ZnStyleLink link;
    const QString text = QStringLiteral("<a href=\"x\" style=\"text-decoration:none\">none of these</a>");
    link.setText(text);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&link, &enter);
    // Every "none" changes, the visible words too.
    QCOMPARE(link.text(), QStringLiteral("<a href=\"x\" style=\"text-decoration:underline\">underline of these</a>"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    QCOMPARE(link.text(), text);
    link.setText(QStringLiteral("NONE stays"));
    QApplication::sendEvent(&link, &enter);
    QCOMPARE(link.text(), QStringLiteral("NONE stays"));
}

// setElidedLabelText sets the full text as the tool tip whether or not it cuts. At 80 pixels it
// cuts at the right end, adds "…", and keeps the result within 80 pixels of the default font.
void tst_ZnStyleSheet::elidedLabelText() {
    QLabel label;
    const QString text = QStringLiteral("C:/Users/Someone/Music/iTunes/iTunes Media/Mobile Applications");
    setElidedLabelText(&label, text, 10000);
    QCOMPARE(label.text(), text);
    QCOMPARE(label.toolTip(), text);
    setElidedLabelText(&label, text, 80);
    QVERIFY(label.text() != text);
    QVERIFY(label.text().endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(QFont()).horizontalAdvance(label.text()) <= 80);
    QCOMPARE(label.toolTip(), text);
}

// Each indicator state shows its own image from the skin's "/checkbox/"
// folder; the sheet replaces whatever the box had.
void tst_ZnStyleSheet::checkBoxIndicatorImages() {
    // The box starts with a sheet of its own, so the test can show that the indicator sheet
    // replaces it.
    QCheckBox box;
    box.setStyleSheet(QStringLiteral("color:red;"));
    setCheckBoxIndicatorStyle(&box, QStringLiteral("/skin"));
    const struct {
        const char* state;
        const char* image;
    } expected[] = {
        {"unchecked", "unchecked.png"},
        {"unchecked:hover", "uncheckedHover.png"},
        {"checked", "checked.png"},
        {"checked:hover", "checkedHover.png"},
        {"indeterminate", "partiallyChecked.png"},
        {"indeterminate:hover", "partiallyCheckedHover.png"},
        {"unchecked:disabled", "disable.png"},
    };
    const QString sheet = box.styleSheet();
    QVERIFY(!sheet.contains(QStringLiteral("color:red")));
    // The optional space after "{" accepts either spacing of a rule. Each match yields the state
    // and the image address.
    const QRegularExpression rule(
        QStringLiteral("QCheckBox::indicator:([a-z:]+) \\{ ?image: url\\(\"([^\"]*)\"\\);\\}"));
    QStringList found;
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found << m.captured(1) + QLatin1Char('=') + m.captured(2);
    }
    QStringList wanted;
    for (const auto& e : expected)
        wanted << QStringLiteral("%1=/skin/checkbox/%2").arg(QLatin1String(e.state), QLatin1String(e.image));
    // A list comparison, so the count and the order of the rules must both match the table.
    QCOMPARE(found, wanted);
}

void tst_ZnStyleSheet::elidedLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    const QString longName =
        QStringLiteral("Anna's iPhone that has the longest name of all the phones here, longer than any column, 2");
    QTest::newRow("fits") << QStringLiteral("Anna's iPhone") << false;
    // Tags and an entity in the text must be shown literally, as typed, and must not fit-check as
    // rendered markup.
    QTest::newRow("markup stays text") << QStringLiteral("<b>x</b> <img src=x> a&lt;b") << false;
    QTest::newRow("too long") << longName << true;
    // The short first line must stay whole while only the long second line is cut.
    QTest::newRow("one of two lines too long") << QStringLiteral("short\n") + longName << true;
}

// A name that does not fit is cut in the middle, each line on its own, and
// its whole text is then the tool tip; one that fits is shown whole, without
// a tool tip. Markup is never read as markup.
void tst_ZnStyleSheet::elidedLabel() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    ZnElidedLabel label;
    label.resize(300, 40);
    label.setText(text);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), text);
    QCOMPARE(label.isElided(), cut);
    // Unlike setElidedLabelText, ZnElidedLabel sets a tool tip only when something is cut.
    QCOMPARE(label.toolTip(), cut ? text : QString());

    const QStringList whole = text.split(QLatin1Char('\n'));
    const QStringList shown = label.elidedText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), whole.size());
    for (int i = 0; i < whole.size(); ++i) {
        // Every shown line fits the 300-pixel width, and a line that already fits is shown
        // unchanged.
        QVERIFY(label.fontMetrics().horizontalAdvance(shown[i]) <= 300);
        if (label.fontMetrics().horizontalAdvance(whole[i]) <= 300) {
            QCOMPARE(shown[i], whole[i]);
            continue;
        }
        // Cut in the middle: both ends of the name stay readable.
        QVERIFY2(shown[i].contains(QChar(0x2026)), qPrintable(shown[i]));
        // Four characters at the start and two at the end survive the cut, which shows the
        // ellipsis went in the middle.
        QVERIFY(shown[i].startsWith(whole[i].left(4)));
        QVERIFY(shown[i].endsWith(whole[i].right(2)));
    }
}

// The cut follows the width: wide enough, the name is whole and the tool tip
// goes. In a layout the label asks for its whole text but takes less.
void tst_ZnStyleSheet::elidedLabelFollowsItsWidth() {
    const QString name = QStringLiteral("A device name far too long for the narrow column it stands in");
    ZnElidedLabel label;
    label.setText(name);
    const int whole = label.fontMetrics().horizontalAdvance(name);
    // A layout asks for the full width through sizeHint, but minimumSizeHint below a quarter of it
    // lets the layout squeeze the label.
    QVERIFY(label.sizeHint().width() >= whole);
    QVERIFY(label.minimumSizeHint().width() < whole / 4);

    // The label is shown first because a hidden widget's resize event waits until it is shown.
    // Once it is visible, each resize below reaches the label at once and re-cuts the text.
    label.show();
    label.resize(whole / 2, 30);
    // At half the width the text is cut, so the tool tip holds the whole name. Ten pixels wider
    // than the whole name, the cut and the tool tip both go.
    QCOMPARE(label.toolTip(), name);
    label.resize(whole + 10, 30);
    QCOMPARE(label.toolTip(), QString());
    QCOMPARE(label.elidedText(), name);

    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* inRow = new ZnElidedLabel;
    inRow->setText(name);
    layout->addWidget(inRow);
    row.resize(whole / 2, 40);
    row.show();
    // Waiting for the window to be exposed lets the layout give the label its width before that
    // width is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(inRow->width() < whole);
    QCOMPARE(inRow->toolTip(), name);
}

// What is painted is the cut text, as a plain label with that text paints it.
void tst_ZnStyleSheet::elidedLabelPaintsTheCutText() {
    // A plain QLabel with the same sheet, size and plain-text format, holding elidedText(), paints
    // the reference image.
    ZnElidedLabel label;
    label.setStyleSheet(QStringLiteral("color:rgb(120, 120, 120);"));
    label.setText(QStringLiteral("first line\nC:/Users/Someone/Music/iTunes/iTunes Media/Mobile Applications/x.ipa"));
    label.resize(150, 40);
    QLabel plain;
    plain.setStyleSheet(label.styleSheet());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label.elidedText());
    plain.resize(label.size());
    // This guards against a trivial pass: at 150 pixels the second line is really cut, so equal
    // images show that the cut text is what is drawn.
    QVERIFY(label.elidedText() != label.text());
    QCOMPARE(label.grab().toImage(), plain.grab().toImage());
}

// QTEST_MAIN makes a QApplication, which the widgets need, and runs the slots. The .moc include
// builds the meta-object of the Q_OBJECT class declared in this file.
QTEST_MAIN(tst_ZnStyleSheet)
#include "tst_ZnStyleSheet.moc"
