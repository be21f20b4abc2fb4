// The skin from an application folder of any name: both programs' widgets
// that take images from the skin (the image buttons, Velkin's logo, the check
// boxes and the sheets of the toolkit) look the same from a folder named with
// letters beyond ASCII, blanks, quotes and a backslash as from a plain one,
// and no style sheet fails to parse on either road.
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "clean/CleaniTunesUserData.h"
#include "clean/CleaniTunesUserDataFinished.h"
#include "clean/SubUserDataCheckBox.h"
#include "platform/Programs.h"
#include "repair/AdvancedRepairGuide.h"
#include "SorvelInterface.h"
#include "repair/FixiTunesFinished.h"
#include "testsupport/LogCapture.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnStyleCommon.h"
#include "types/CommonTypes.h"
#include "updater/CLumeronUpdateStatus.h"
#include "updater/LiveUpdate.h"
#include "updater/LiveUpdateStartup.h"

namespace {

// What one road showed: each image widget as painted, and Qt's complaints
// about sheets it could not parse.
struct Rendered {
    QMap<QString, QImage> images;
    QStringList parseErrors;
};

// Shows the given top-level widgets and paints the named children of each.
class Renderer {
public:
    Renderer() : m_warnings("default", QtWarningMsg) {}

    void add(QWidget* top, std::initializer_list<const char*> children) {
        top->show();
        for (const char* name : children) m_children << qMakePair(top, QString::fromLatin1(name));
    }

    Rendered render() {
        QCoreApplication::processEvents();
        Rendered result;
        for (const auto& child : m_children) {
            auto* widget = child.first->findChild<QWidget*>(child.second);
            if (!widget) qFatal("no child %s", qPrintable(child.second));
            result.images.insert(
                QString::fromLatin1(child.first->metaObject()->className()) + QLatin1Char('/') + child.second,
                widget->grab().toImage());
        }
        for (const QString& line : m_warnings.lines()) {
            if (line.contains(QLatin1String("Could not parse stylesheet"))) result.parseErrors << line;
        }
        return result;
    }

private:
    LogCapture m_warnings;
    QList<QPair<QWidget*, QString>> m_children;
};

// The main program's widgets, with the style object as its start-up sets it
// for the application folder `appDir`.
Rendered renderMainProgram(const QString& appDir) {
    platform::setApplicationDir(appDir);
    ZnStyleCommon::setToolkitVariant(ZnToolkitVariant::MainProgram);
    g_styleCommon.setUpForProgram(appDir);
    Renderer renderer;

    CFixiTunesFinished fixed;
    fixed.SetFixStatus(kFixStatus_FixSuccess);
    renderer.add(&fixed, {"pushButton_OK", "pushButton_OpeniTunes"});
    CFixiTunesFinished failed;
    failed.SetFixStatus(kFixStatus_FixFailedUnknown);
    renderer.add(&failed, {"pushButton_TryAgain"});
    CCleaniTunesUserDataFinished cleanFailed;
    cleanFailed.InitCleanFailedView(kFixScene_QuickClean);
    renderer.add(&cleanFailed, {"pushButton_TryAgain"});
    CCleaniTunesUserData cleaning;
    cleaning.InitCleanView();
    renderer.add(&cleaning, {"pushButton_stop"});
    ZnMessageBox box(QStringLiteral("Note"), QString(), ZnMessageBoxButton::Yes | ZnMessageBoxButton::Ok);
    renderer.add(&box, {"pushButton_yes", "pushButton_ok", "label_icon"});
    CAdvancedRepairGuide guide;
    guide.SetFixScene(kFixScene_FullUninstall);
    renderer.add(&guide, {"checkBox_deleteUserData"});
    CSubUserDataCheckBox row;
    row.SetSubUserDataType(kItunesUserDataSubType_Music);
    renderer.add(&row, {"checkBox", "label_image"});
    return renderer.render();
}

// Velkin's widgets, with the style object as its start-up sets it for the
// application folder `appDir`. The window's check has no server to ask and
// ends at once.
Rendered renderUpdater(const QString& appDir) {
    platform::setApplicationDir(appDir);
    initStyleCommon(skinFolderFor(QString()));
    Renderer renderer;

    LiveUpdate window;
    window.setProperty("server_url", QString());
    window.initWindow();
    renderer.add(&window, {"labelImage", "btnUpdate", "btnCancel"});
    CLumeronUpdateStatus status(1);
    renderer.add(&status, {"pushButtonOk"});
    Rendered rendered = renderer.render();
    ZnStyleCommon::setToolkitVariant(ZnToolkitVariant::MainProgram);
    return rendered;
}

// Copies the build's skin into `appDir`/skin, following links.
bool copySkin(const QString& appDir) {
    const QDir from(QStringLiteral(ZN_APP_DIR "/skin"));
    const QString to = appDir + QStringLiteral("/skin");
    QDirIterator files(from.path(), QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    int copied = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = to + QLatin1Char('/') + from.relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) return false;
        ++copied;
    }
    return copied > 0;
}

}  // namespace

class SkinFolderNamesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_plain;
    QString m_named;
    QString m_noSkin;

    // The named road paints as the plain one, whose images are the skin's
    // (it differs from a folder without a skin), and no sheet fails to parse.
    void compareRoads(const std::function<Rendered(const QString&)>& render) {
        const Rendered plain = render(m_plain);
        const Rendered named = render(m_named);
        const Rendered noSkin = render(m_noSkin);
        QCOMPARE(plain.parseErrors, QStringList());
        QCOMPARE(named.parseErrors, QStringList());
        QCOMPARE(named.images.keys(), plain.images.keys());
        for (const QString& widget : plain.images.keys()) {
            QVERIFY2(plain.images[widget] != noSkin.images[widget], qPrintable(widget + " shows no skin image"));
            QVERIFY2(named.images[widget] == plain.images[widget], qPrintable(widget + " differs from " + m_named));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_plain = m_root.path() + QStringLiteral("/app");
        m_named = m_root.path() + QStringLiteral("/Prüfung 学习 o'brien \"x\" (1) \\d");
        m_noSkin = m_root.path() + QStringLiteral("/without skin");
        QVERIFY(copySkin(m_plain));
        QVERIFY(copySkin(m_named));
        QVERIFY(QDir().mkpath(m_noSkin + QStringLiteral("/skin")));
    }

    void mainProgram() { compareRoads(renderMainProgram); }
    void updater() { compareRoads(renderUpdater); }
};

QTEST_MAIN(SkinFolderNamesTest)
#include "tst_skin_folder_names.moc"
