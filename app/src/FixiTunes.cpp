/*
 * The main window: it registers an engine context so that engine callbacks can reach it through
 * CEngineCallbackScope, reads the engine and iTunes version state from the process-wide
 * controller, and then, only when the engine loaded, starts two short single-shot timers (the
 * mail-account download, then a silent update check), shows the first page and launches the helper
 * program. Pages are children of one grid cell, and SwitchPage keeps track of which one is
 * current. The tools menu is built on first use, and its entries open web pages, dialogs or helper
 * programs. The destructor detaches the engine context before any member goes.
 */
#include "app/FixiTunes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDomDocument>
#include <QFile>
#include <QGridLayout>
#include <QMetaType>
#include <QPaintEvent>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include "app/About.h"
#include "gateway/Controller.h"
#include "app/EngineCallbackScope.h"
#include "app/FeedbackAccount.h"
#include "app/FixiTunesHome.h"
#include "toolkit/ZnBoundedXml.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnSkinPath.h"
#include "toolkit/ZnStyleCommon.h"
#include "platform/DetachedProcess.h"
#include "platform/Endpoints.h"
#include "platform/LogText.h"
#include "platform/Processes.h"
#include "platform/Programs.h"
#include "ui_FixiTunes.h"
#include "WindowLogging.h"

Q_LOGGING_CATEGORY(lcWindow, "corvane.window")

namespace {

// The most recent window built; the destructor clears it only while it still points to that
// window, so destroying an older window leaves a newer one reachable through GetInstance.
FixiTunes* s_pInstance = nullptr;

// Appends the path directly to the web-site endpoint, so each path passed here starts with a
// slash, e.g. "/support/contact/".
QString webSitePage(const char* path) { return platform::endpoint(platform::Endpoint::WebSite) + QLatin1String(path); }

}  // namespace

// m_pEngineContext must be declared before the three stop-flag members in the class, because C++
// initializes members in declaration order, not in the order of this list, and those three read
// from it.
FixiTunes::FixiTunes(QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::FixiTunesClass),
      m_pEngineContext(CEngineCallbackScope::Register(this)),
      m_bStopUninstall(m_pEngineContext->bStopUninstall),
      m_bStopScaniTunesUserData(m_pEngineContext->bStopScan),
      m_bStopCleaniTunesUserData(m_pEngineContext->bStopClean) {
    ui->setupUi(this);
    // Registered by name so that values of this type can travel through queued signal connections,
    // which is how results from engine threads reach GUI slots.
    qRegisterMetaType<ST_ITUNES_USERDATA_ITEM>("ST_ITUNES_USERDATA_ITEM");
    s_pInstance = this;
    InitTitleBar();

    // The one controller of the process; it loads the engine at once.
    if (!g_pController) g_pController = new CController();
    m_bEngineLoaded = g_pController->IsEngineLoaded();
    m_striTunesVersion = g_pController->GetiTunesVersion();
    // An empty version string marks that no installed iTunes was found; RefreshiTunesVersion
    // derives the same flag the same way.
    if (m_striTunesVersion.isEmpty()) m_bIsDownloadLastVersion = true;
    m_niTunesVersionBit = g_pController->GetiTunesVersionBit();
    qCDebug(lcWindow).noquote() << "iTunesVersion=============" << platform::quotedLogText(m_striTunesVersion);
    qCDebug(lcWindow) << "VersionBit============" << m_niTunesVersionBit;

    // Runs before the engine check, so the close, minimize, tools and feedback buttons are wired
    // even in the no-engine case.
    InitConnect();
    if (!m_bEngineLoaded) {
        // Nothing can work without the engine: start nothing; the program tells
        // the user and ends.
        qCDebug(lcWindow).noquote() << "FixiTunes::FixiTunes=====engine missing====="
                                    << platform::logText(g_pController->GetEngineLoadError());
        // Returns before any timer, page or helper program is created, so on this path
        // m_pEmailConfigTimer and m_pCheckUpdateTimer are never set here.
        return;
    }

    m_pEmailConfigTimer = new QTimer(this);
    m_pEmailConfigTimer->setObjectName(QStringLiteral("timerDownloadEmailConfigFile"));
    // Single-shot, so the download runs once after the event loop starts; its finish
    // (SlotDownloadFileFinished) chains on to the installer-table download.
    m_pEmailConfigTimer->setSingleShot(true);
    m_pEmailConfigTimer->setInterval(180);
    connect(m_pEmailConfigTimer, &QTimer::timeout, this, &FixiTunes::SlotDownloadEmailConfigFile);
    m_pEmailConfigTimer->start();

    m_pCheckUpdateTimer = new QTimer(this);
    m_pCheckUpdateTimer->setObjectName(QStringLiteral("timerCheckUpdate"));
    m_pCheckUpdateTimer->setSingleShot(true);
    // 220 ms, just after the 180 ms mail timer, so the silent update check starts after the
    // configuration download has begun.
    m_pCheckUpdateTimer->setInterval(220);
    connect(m_pCheckUpdateTimer, &QTimer::timeout, this, &FixiTunes::CheckUpdate);
    m_pCheckUpdateTimer->start();

    ShowFirstPage();
    StartPellact();
}

// Unregister must come first: it takes the context lock (waiting for a callback that is using this
// window), raises all three stop flags and clears the window pointer, so no callback can touch
// members destroyed below.
FixiTunes::~FixiTunes() {
    // From here on engine callbacks find no window, and running operations are
    // asked to stop. Waits for a callback that is working on the window now.
    CEngineCallbackScope::Unregister(m_pEngineContext);
    delete m_pPellactProcess;
    m_pPellactProcess = nullptr;
    if (s_pInstance == this) s_pInstance = nullptr;
    delete ui;
}

FixiTunes* FixiTunes::GetInstance() { return s_pInstance; }

bool FixiTunes::IsEngineLoaded() const { return m_bEngineLoaded; }

// Has no parent window, so it can be shown whether or not a main window is on screen.
void FixiTunes::ShowEngineLoadError() {
    // The technical reason is in the debug output (see CController).
    ZnMessageBox box(tr("The repair engine of Brelion Corvane is missing or damaged, so the program "
                        "cannot run and will close. Please reinstall Brelion Corvane."),
                     QString(), ZnMessageBoxButton::Ok, nullptr);
    box.exec();
}

// Hands out the context record, never this window's address; the engine passes it back to
// callbacks, which look it up through CEngineCallbackScope.
void* FixiTunes::EngineContext() const { return m_pEngineContext; }

QString FixiTunes::ComponentInformationUrl() const { return m_strComponentInformationUrl; }

void FixiTunes::InitTitleBar() {
    // Frameless with a translucent background, so that paintEvent can draw the shadow around the
    // window itself; equal minimum and maximum sizes fix it at 1010 by 628.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(1010, 628);
    setMinimumSize(1010, 628);
    setMaximumSize(1010, 628);

    ui->label_ProductName->setText(tr("Brelion Corvane"));
    ui->widgetTitle->setPWidget(this, 5, 5, true);

    const QString skin = QString::fromStdString(GetSkinPath());
    ui->labelLogo->setPixmap(QPixmap(skin + QStringLiteral("/Application/LumeronLogo24.png")));
    ui->widgetTitle->setBackgroundImage(skin + QStringLiteral("/Application/mainMenuBar41.png"));
    ui->btnClose->setImages(skin + QStringLiteral("/Application/mainWindow_close_normal.png"),
                            skin + QStringLiteral("/Application/mainWindow_close_hover.png"),
                            skin + QStringLiteral("/Application/mainWindow_close_pressing.png"), QString());
    ui->btnMin->setImages(skin + QStringLiteral("/Application/mainWindow_min_normal.png"),
                          skin + QStringLiteral("/Application/mainWindow_min_hover.png"),
                          skin + QStringLiteral("/Application/mainWindow_min_pressing.png"), QString());
    ui->btnTools->setImages(skin + QStringLiteral("/Application/mainWindow_tools_normal.png"),
                            skin + QStringLiteral("/Application/mainWindow_tools_hover.png"),
                            skin + QStringLiteral("/Application/mainWindow_tools_pressing.png"), QString());
    ui->pushButton_Feedback->setImages(skin + QStringLiteral("/Application/feedback_normal.png"),
                                       skin + QStringLiteral("/Application/feedback_hover.png"),
                                       skin + QStringLiteral("/Application/feedback_pressing.png"), QString());
    setWindowIcon(QIcon(skin + QStringLiteral("/Application/infologo.png")));

    // The page area: every page is added to this grid.
    m_pPageLayout = new QGridLayout(ui->widgetMain);
    m_pPageLayout->setObjectName(QStringLiteral("gridLayout"));
    m_pPageLayout->setSpacing(0);
    m_pPageLayout->setContentsMargins(0, 0, 0, 0);

    ui->label_ProductName->setStyleSheet(ZnStyleCommon::getColorStyleSheet(13));
    ui->label_ProductName->setFont(g_styleCommon.getFont(15));
}

void FixiTunes::InitConnect() {
    connect(ui->pushButton_Feedback, &QPushButton::clicked, this, &FixiTunes::SlotFeedback);
    connect(ui->btnClose, &QPushButton::clicked, this, &FixiTunes::SlotExit);
    connect(ui->btnTools, &QPushButton::clicked, this, &FixiTunes::SlotToolsMenu);
    connect(ui->btnMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(this, &FixiTunes::SignalClose, this, &QWidget::close);

    // The flows. Signals emitted by engine callbacks reach these slots queued,
    // on the GUI thread.
    connect(this, &FixiTunes::SignalDownloadiTunesPackageFinished, this, &FixiTunes::SlotCheckDownloadiTunesSetup);
    connect(this, &FixiTunes::SignalUnzipiTunesPackageFinished, this, &FixiTunes::SlotExecuteRepairiTunes);
    connect(this, &FixiTunes::SignalFixiTunesSuccess, this, &FixiTunes::SlotFixiTunesSuccess);
    connect(this, &FixiTunes::SignalFixiTunesFailed, this, &FixiTunes::SlotFixiTunesFailed);
    connect(this, &FixiTunes::SignalDownloadConfigFileFinished, this, &FixiTunes::SlotDownloadConfigFileFinished);
    connect(this, &FixiTunes::SignalOneKeyUninstallFinished, this, &FixiTunes::SlotOneKeyUninstallFinished);
    connect(this, &FixiTunes::SignalOneKeyInstallFinished, this, &FixiTunes::SlotOneKeyInstallFinished);
    connect(this, &FixiTunes::SignalCompleteRepairSuccess, this, &FixiTunes::SlotCompleteRepairSuccess);
    connect(this, &FixiTunes::SignalCompleteRepairFailed, this, &FixiTunes::SlotCompleteRepairFailed);
    connect(this, &FixiTunes::SignalCompletelyUninstalliTunesSuccess, this, &FixiTunes::SlotCompletelyUninstallSuccess);
    connect(this, &FixiTunes::SignalCompletelyUninstalliTunesFailed, this, &FixiTunes::SlotCompletelyUninstallFailed);
    connect(this, &FixiTunes::SignalCleaniTunesUserDataSuccess, this, &FixiTunes::SlotCleaniTunesUserDataSuccess);
    connect(this, &FixiTunes::SignalCleaniTunesUserDataFailed, this, &FixiTunes::SlotCleaniTunesUserDataFailed);
}

void FixiTunes::ShowFirstPage() {
    // The detection page is shown while the configuration files download and
    // the product check runs; it then leads to the detection result or home.
    SlotCheckiTunesExceptionProcessView();
}

void FixiTunes::paintEvent(QPaintEvent* event) {
    m_shadow.drawShadow(this);
    QMainWindow::paintEvent(event);
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

QWidget* FixiTunes::PageArea() const { return ui->widgetMain; }

void FixiTunes::AddPage(QWidget* page) {
    // Sized to the area at once, so the page has its final size even before the layout first lays
    // it out.
    page->setGeometry(ui->widgetMain->rect());
    // Every page takes the whole area; only the current one is visible.
    m_pPageLayout->addWidget(page, 0, 0);
}

void FixiTunes::SwitchPage(QWidget* page) {
    // The page shown before is hidden. No flow shows the current page again; if
    // one did, that page would be hidden too.
    if (m_pCurrentPage && !m_pCurrentPage->isHidden()) m_pCurrentPage->hide();
    if (page != m_pCurrentPage) m_pCurrentPage = page;
}

void FixiTunes::ShowPage(QWidget* page) {
    // Shown before SwitchPage hides the previous one, the same order that SlotFixiTunesHomeView
    // follows by hand.
    page->show();
    SwitchPage(page);
}

void FixiTunes::SlotFixiTunesHomeView() {
    // The home page is created and connected once; later calls reuse it and only refresh its
    // state.
    if (!m_pFixiTunesHome) {
        m_pFixiTunesHome = new CFixiTunesHome(ui->widgetMain);
        AddPage(m_pFixiTunesHome);
        connect(m_pFixiTunesHome, &CFixiTunesHome::SignalFixiTunesScene, this, &FixiTunes::SlotAdvancedRepairGuide);
    }
    m_pFixiTunesHome->SetiTunesVersion(g_pController ? g_pController->GetiTunesVersion() : QString());
    qCDebug(lcWindow).noquote() << "FixiTunes::SlotFixiTunesHomeView==701==m_striTunesVersion=="
                                << platform::quotedLogText(m_striTunesVersion)
                                << "===m_bIsDownloadLastVersion===" << m_bIsDownloadLastVersion
                                << "===m_bIsNotFindCurrentVersion==" << m_bIsNotFindCurrentVersion;
    RefreshiTunesVersion();
    m_pFixiTunesHome->show();
    SwitchPage(m_pFixiTunesHome);
    // Each return to home discards the scanned user-data items and lowers the scan and clean stop
    // flags, so the next scan or clean starts fresh; the flags go through StoreEngineFlag because
    // engine threads read them.
    if (g_pController) g_pController->ClearUserDataItems();
    StoreEngineFlag(m_bStopScaniTunesUserData, false);
    StoreEngineFlag(m_bStopCleaniTunesUserData, false);
}

void FixiTunes::RefreshiTunesVersion() {
    if (!g_pController) return;
    // Set to true before the table is read: SlotReadiTunesDownloadUrl copies the table's result
    // back only when ReadInstallerTable succeeds, so with a missing or unreadable table this flag
    // stays true.
    m_bIsNotFindCurrentVersion = true;
    m_striTunesVersion = g_pController->GetiTunesVersion();
    m_bIsDownloadLastVersion = m_striTunesVersion.isEmpty();
    // The installer for the version found now.
    SlotReadiTunesDownloadUrl();
}

// ---------------------------------------------------------------------------
// Tools menu
// ---------------------------------------------------------------------------

void FixiTunes::CreateToolsMenu() {
    // In the product's look rather than the platform's: white, a thin grey
    // border, dark grey entries and the toolkit's blue under the pointer.
    m_toolsMenu.setFont(g_styleCommon.getFont(15));
    m_toolsMenu.setStyleSheet(
        QStringLiteral("QMenu{background-color:#ffffff;border:1px solid #e6e6e6;padding:4px 0px;}"
                       "QMenu::item{background-color:transparent;color:#484848;padding:6px 28px 6px 20px;}"
                       "QMenu::item:selected{background-color:#377dff;color:#ffffff;}"
                       "QMenu::item:disabled{color:#b4b4b4;}"
                       "QMenu::separator{height:1px;background-color:#e6e6e6;margin:4px 0px;}"));
    // Each action is owned by the window, stored in the member passed by reference and wired to
    // its slot; separators go between the groups.
    auto add = [this](QAction*& action, const QString& text, void (FixiTunes::*slot)()) {
        action = new QAction(text, this);
        m_toolsMenu.addAction(action);
        connect(action, &QAction::triggered, this, slot);
    };
    add(m_pActionTutorial, tr("Tutorial"), &FixiTunes::SlotTutorial);
    add(m_pActionQuestion, tr("FAQ"), &FixiTunes::SlotQuestion);
    add(m_pActionReview, tr("Write a Product Review"), &FixiTunes::SlotReview);
    add(m_pActionContact, tr("Contact Support"), &FixiTunes::SlotContact);
    m_toolsMenu.addSeparator();
    add(m_pActionFacebook, tr("View Facebook Fan Page"), &FixiTunes::SlotFacebook);
    add(m_pActionTwitter, tr("Follow Us on Twitter"), &FixiTunes::SlotTwitter);
    m_toolsMenu.addSeparator();
    add(m_pActionCheckUpdate, tr("Check for Updates"), &FixiTunes::SlotCheckUpdateDialog);
    add(m_pActionAbout, tr("About"), &FixiTunes::SlotAbout);
    add(m_pActionExit, tr("Exit"), &FixiTunes::SlotExit);
    // Guards against adding a second set of actions when the menu is opened again.
    m_bToolsMenuCreated = true;
}

void FixiTunes::SlotToolsMenu() {
    if (!m_bToolsMenuCreated) CreateToolsMenu();
    // The menu opens over the page: no tile stays lit beneath it.
    if (m_pFixiTunesHome) m_pFixiTunesHome->ClearTileHover();
    // show() rather than exec(), so this slot returns at once while the menu stays open.
    m_toolsMenu.move(pos() + ui->btnTools->pos() + QPoint(0, 40));
    m_toolsMenu.show();
}

// TolerantMode lets QUrl correct common mistakes in the address instead of rejecting it.
void FixiTunes::OpenWebPage(const QString& address) { QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode)); }

void FixiTunes::SlotTutorial() { OpenWebPage(webSitePage("/repair-itunes/guide/")); }

void FixiTunes::SlotQuestion() { OpenWebPage(webSitePage("/support/technical-faq/")); }

void FixiTunes::SlotReview() { OpenWebPage(webSitePage("/repair-itunes/reviews/")); }

void FixiTunes::SlotContact() { OpenWebPage(webSitePage("/support/contact/")); }

void FixiTunes::SlotFacebook() { OpenWebPage(platform::endpoint(platform::Endpoint::FacebookPage)); }

void FixiTunes::SlotTwitter() { OpenWebPage(platform::endpoint(platform::Endpoint::TwitterPage)); }

void FixiTunes::SlotAbout() {
    CAbout about(this);
    about.exec();
}

void FixiTunes::SlotExit() {
    ZnMessageBox box(tr("Are you sure that you want to exit the program?"), QString(),
                     ZnMessageBoxButton::Yes | ZnMessageBoxButton::No, this);
    box.exec();
    // Any answer other than Yes, including dismissing the box, leaves the program running.
    if (box.getResult() != ZnMessageBoxButton::Yes) return;
    delete m_pPellactProcess;
    m_pPellactProcess = nullptr;
    // SignalClose is connected to close() in InitConnect, so any other receivers also learn that
    // the window is closing.
    emit SignalClose();
    close();
}

// ---------------------------------------------------------------------------
// Outside programs
// ---------------------------------------------------------------------------

void FixiTunes::StartPellact() {
    if (!m_pPellactProcess) {
        m_pPellactProcess = new QProcess(this);
        m_pPellactProcess->setObjectName(QStringLiteral("pellactProcess"));
    }
    // The arguments, in order, are the program's executable name, the feedback mail endpoint, this
    // program's path and the feedback account pair.
    platform::startDetached(
        platform::programPath(QStringLiteral("Pellact.exe")),
        {QCoreApplication::applicationName() + QStringLiteral(".exe"),
         platform::endpoint(platform::Endpoint::FeedbackMailTo), QCoreApplication::applicationFilePath(),
         FeedbackAccountUser(), FeedbackAccountPassword()});
}

void FixiTunes::SlotFeedback() {
    // A child of the window, so an unfinished process object still goes when the window does.
    auto* process = new QProcess(this);
    // The process object goes once the feedback program has ended (or could
    // not be started).
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so this case needs its own
        // deleteLater; other errors are followed by finished, which already deletes it.
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    process->start(platform::programPath(QStringLiteral("Feedback.exe")),
                   {platform::endpoint(platform::Endpoint::FeedbackMailTo), QCoreApplication::applicationFilePath(),
                    FeedbackAccountUser(), FeedbackAccountPassword(), QStringLiteral("1")},
                   QIODevice::ReadWrite);
}

void FixiTunes::CheckUpdate() {
    // The silent variant, started by the timer at startup; SlotCheckUpdateDialog runs the same
    // program with the update-server address instead.
    platform::startDetached(platform::programPath(QStringLiteral("Velkin.exe")), {QStringLiteral("--silent=true")});
}

void FixiTunes::SlotCheckUpdateDialog() {
    qCDebug(lcWindow) << "SlotCheckUpdateDialog--->called";
    platform::startDetached(platform::programPath(QStringLiteral("Velkin.exe")),
                            {QStringLiteral("--updateURL=") + platform::endpoint(platform::Endpoint::UpdateServer) +
                             QStringLiteral("/verinfo?")});
}

void FixiTunes::SlotCheckUpdate(int type, QString info) {
    qCDebug(lcWindow) << "SlotCheckUpdate ---> called";
    qCDebug(lcWindow) << "type ===" << type;
    qCDebug(lcWindow).noquote() << "info ====" << platform::quotedLogText(info);
    // Only a non-empty info string opens the update dialog; type is only logged.
    if (!info.isEmpty()) SlotCheckUpdateDialog();
}

void FixiTunes::CloseiTunesSoftware() {
    qCDebug(lcWindow) << "CloseiTunesSoftware==========================================================";
    // The process is ended by name, not by a handle this program holds.
    platform::KillProcessByName(QStringLiteral("iTunes.exe"));
}

// ---------------------------------------------------------------------------
// Installer table
// ---------------------------------------------------------------------------

void FixiTunes::SlotReadiTunesComponentInformationUrlPrefix() {
    QFile file(platform::applicationDir() + QStringLiteral("/iTunesDownloadUrl.xml"));
    // With no local table, m_strComponentInformationUrl keeps whatever value it had.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return;
    QDomDocument document;
    ZnBoundedXml::Error error;
    // The bounded parser rejects the file as a whole on failure, so nothing from a malformed table
    // is used.
    if (!ZnBoundedXml::parse(file, document, &error)) {
        ZnBoundedXml::logError(error);
        return;
    }
    const QDomElement root = document.documentElement();
    // Expected shape: root, then iTunesVersion elements, then iTunesUrl elements; other tags at
    // either level are skipped.
    for (QDomElement version = root.firstChildElement(); !version.isNull(); version = version.nextSiblingElement()) {
        if (version.tagName() != QLatin1String("iTunesVersion")) continue;
        for (QDomElement entry = version.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
            if (entry.tagName() != QLatin1String("iTunesUrl")) continue;
            const QDomNodeList children = entry.childNodes();
            // Only entries with exactly three child nodes count; when the first child's text is
            // the key name, the second child's text is taken as the URL, so an entry with two or
            // four children is ignored.
            if (children.count() != 3) continue;
            // Matching entries overwrite one another, so when several carry the key, the last one
            // in the file wins.
            if (children.at(0).toElement().text() == QLatin1String("iTunesComponentInformationUrl"))
                m_strComponentInformationUrl = children.at(1).toElement().text();
        }
    }
}
