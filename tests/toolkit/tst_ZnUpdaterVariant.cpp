// The updater's variant of the toolkit's widgets, against the main program's:
// image buttons that react to any mouse button, are flat and draw the three
// images at their own size with the text beside them, and a title bar whose
// caption is named "labelCaptionText" and whose close button shows the
// updater's images.
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "ToolkitTestUtil.h"
#include "toolkit/ZnStyleButton.h"
#include "toolkit/ZnStyleCommon.h"
#include "toolkit/ZnStyleWidgetTitle.h"

namespace {

const QColor kNormal(200, 40, 40);

// The bounding box of the pixels where `button` painted with its text differs
// from the same button painted without it: where the text's ink lies.
QRect textInk(ZnStyleButton* button) {
    const QImage withText = tk::render(button);
    const QString text = button->text();
    button->setText(QString());
    const QImage without = tk::render(button);
    button->setText(text);
    QRect ink;
    for (int y = 0; y < withText.height(); ++y)
        for (int x = 0; x < withText.width(); ++x)
            if (withText.pixel(x, y) != without.pixel(x, y)) ink |= QRect(x, y, 1, 1);
    return ink;
}

}  // namespace

class ZnUpdaterVariantTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ZnStyleCommon::setToolkitVariant(ZnToolkitVariant::MainProgram); }

    void buttonClicks_data() {
        QTest::addColumn<bool>("updater");
        QTest::addColumn<bool>("rightButtonClicks");
        QTest::addColumn<bool>("flat");
        QTest::newRow("main program") << false << false << false;
        QTest::newRow("updater") << true << true << true;
    }
    void buttonClicks() {
        QFETCH(bool, updater);
        QFETCH(bool, rightButtonClicks);
        QFETCH(bool, flat);
        ZnStyleCommon::setToolkitVariant(updater ? ZnToolkitVariant::Updater : ZnToolkitVariant::MainProgram);
        ZnStyleButton button;
        button.resize(120, 32);
        button.setImages(QString(), QString(), QString(), QString());
        QCOMPARE(button.isFlat(), flat);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(&button, Qt::RightButton);
        QCOMPARE(clicked.count(), rightButtonClicks ? 2 : 1);
        button.setEnabled(false);
        const int before = clicked.count();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), before);
    }

    // Each form of images on a 200 x 50 button with 40 x 30 images: where the
    // image lies (its colour at the corners of `imageArea`, nothing just
    // outside them) and where the text starts (`textLeft`; -1: centred). An
    // image of device pixel ratio 2 (a file named "@2x" of 80 x 60 pixels)
    // has the same 40 x 30 as its own size.
    void buttonPainting_data() {
        QTest::addColumn<int>("pixelRatio");
        QTest::addColumn<bool>("threeImages");
        QTest::addColumn<QRect>("iconRect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("imageArea");
        QTest::addColumn<int>("textLeft");
        const QRect icon(60, 10, 20, 10);
        QTest::newRow("four images: scaled over the button, text centred")
            << 1 << false << QRect() << "Update" << QRect(0, 0, 200, 50) << -1;
        QTest::newRow("four images, icon rectangle: scaled into it") << 1 << false << icon << "" << icon << -1;
        QTest::newRow("three images: own size at (1, 1), text from its width + 5")
            << 1 << true << QRect() << "Update" << QRect(1, 1, 40, 30) << 45;
        QTest::newRow("three images at pixel ratio 2: own size in logical pixels")
            << 2 << true << QRect() << "Update" << QRect(1, 1, 40, 30) << 45;
        QTest::newRow("three images, icon rectangle: scaled into it") << 1 << true << icon << "" << icon << -1;
    }
    void buttonPainting() {
        QFETCH(int, pixelRatio);
        QFETCH(bool, threeImages);
        QFETCH(QRect, iconRect);
        QFETCH(QString, text);
        QFETCH(QRect, imageArea);
        QFETCH(int, textLeft);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Qt reads the device pixel ratio of an image from an "@2x" in its name.
        const QString suffix = pixelRatio == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(pixelRatio);
        const QString normal =
            tk::writeSolidPng(dir.path(), "normal" + suffix, kNormal, 40 * pixelRatio, 30 * pixelRatio);
        QCOMPARE(QPixmap(normal).devicePixelRatio(), qreal(pixelRatio));
        const QString other =
            tk::writeSolidPng(dir.path(), "other" + suffix, QColor(40, 200, 40), 40 * pixelRatio, 30 * pixelRatio);
        ZnStyleCommon::setToolkitVariant(ZnToolkitVariant::Updater);
        ZnStyleButton button;
        button.resize(200, 50);
        if (threeImages)
            button.setImages(normal, other, other);
        else
            button.setImages(normal, other, other, other);
        button.setIconRect(iconRect);

        const QImage img = tk::render(&button);
        for (const QPoint& p : {imageArea.topLeft(), imageArea.bottomRight()}) QCOMPARE(img.pixelColor(p), kNormal);
        for (const QPoint& p : {imageArea.topLeft() - QPoint(1, 1), imageArea.bottomRight() + QPoint(1, 1)})
            if (img.rect().contains(p)) QCOMPARE(img.pixelColor(p).alpha(), 0);

        if (text.isEmpty()) return;
        button.setText(text);
        const QRect ink = textInk(&button);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(qAbs(ink.center().y() - 25) <= 3,
                 qPrintable(QStringLiteral("ink %1..%2").arg(ink.top()).arg(ink.bottom())));
        if (textLeft < 0)
            QVERIFY2(qAbs(ink.center().x() - 100) <= 2, qPrintable(QStringLiteral("ink from x %1").arg(ink.left())));
        else
            QVERIFY2(ink.left() >= textLeft && ink.left() <= textLeft + 4,
                     qPrintable(QStringLiteral("ink from x %1").arg(ink.left())));
    }

    void titleBar() {
        ZnStyleWidgetTitle mainTitle;
        QVERIFY(!mainTitle.findChild<QLabel*>(QStringLiteral("labelCaptionText")));
        ZnStyleCommon::setToolkitVariant(ZnToolkitVariant::Updater);
        ZnStyleWidgetTitle updaterTitle;
        updaterTitle.setTitleText(QStringLiteral("Corvane"));
        auto* caption = updaterTitle.findChild<QLabel*>(QStringLiteral("labelCaptionText"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("Corvane"));
    }
};

QTEST_MAIN(ZnUpdaterVariantTest)
#include "tst_ZnUpdaterVariant.moc"
