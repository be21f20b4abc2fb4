/*
 * Runs the update window. It asks the server for the newest version, then the release notes, the
 * installer link and the installer's digest, one request after another. It then downloads the
 * installer into the updater's own folder, checks the digest, stops the running product and starts
 * the installer silently. initWindow must run first: it creates the libAutoUpdate object, whose
 * answers arrive in slotGetInfo, where m_nStage tells apart the two kinds of kInfoOtherUrl answer.
 * The finished file is opened once as a CheckedInstaller, so its digest and its start concern the
 * same file.
 */
#include "updater/LiveUpdate.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "updater/ButtonImageStyle.h"
#include "updater/CheckedInstaller.h"
#include "updater/CLumeronUpdateStatus.h"
#include "updater/CReadConfiguration.h"
#include "updater/UpdateChecks.h"
#include "updater/UpdateFolder.h"
#include "ZnLinkQLabel.h"
#include "toolkit/ZnStyleButton.h"
#include "toolkit/ZnStyleCommon.h"
#include "toolkit/ZnStyleSheet.h"
#include "toolkit/ZnStyleWidgetTitle.h"
#include "toolkit/ZnUtility.h"
#include "updater/libAutoUpdate.h"
#include "platform/LogText.h"
#include "platform/Processes.h"
#include "platform/Programs.h"
#include "platform/ShownText.h"
#include "ui_LiveUpdate.h"
#include "UpdaterLogging.h"

Q_LOGGING_CATEGORY(lcUpdaterWindow, "velkin.window")

namespace {

// Thin scroll bar for the release notes box, set by setupNotesBox.
const char kScrollBarSheet[] =
    "QScrollBar{background:transparent; width: 4px; min-height:10;}"
    "QScrollBar::handle{background:#d8d8d8; border:2px solid transparent;min-height:20px;}"
    "QScrollBar::handle:hover{background:#c4c4c4;min-height:20px;}"
    "QScrollBar::sub-line{background:transparent;}QScrollBar::add-line{background:transparent;}";

// %1 is the "Note:" label, %2 the extra_note property, %3 the sentence with the product name, %4
// the link target, %5 the link colour and %6 the link text, all filled by updateNoteText.
const char kNoteFormat[] =
    "<html><body><p style=\"line-height:22px;height:14px;\"><span style=\"color:#484848;\">%1 </span>%2%3      "
    "<a href=\"%4\"><span style=\" text-decoration: underline; color:%5;\">%6</span></a></p></body></html>";

// The style sheet sets both colours; without it the body stays white and the
// frame takes the toolkit's blue.
QColor colorOr(const QString& text, const QColor& fallback) {
    const QColor color(text);
    return color.isValid() ? color : fallback;
}

}  // namespace

// The window icon lives in this static library; register it before use.
static void initUpdaterResources() { Q_INIT_RESOURCE(VelkinResources); }

LiveUpdate::LiveUpdate(QWidget* parent) : QWidget(parent), m_ui(new Ui::LiveUpdate) { initUpdaterResources(); }

LiveUpdate::~LiveUpdate() { delete m_ui; }

// slotGetVerInfo needs both m_pAutoUpdate and the text box, so it comes last.
void LiveUpdate::initWindow() {
    initAutoUpdate();
    setupUi();
    slotGetVerInfo();
}

void LiveUpdate::initAutoUpdate() {
    m_nStage = UpdateCheckStage::Start;
    // The server address comes from the window's "server_url" property, so it must be set before
    // initWindow.
    m_pAutoUpdate = new libAutoUpdate(this, property("server_url").toString());
    connect(m_pAutoUpdate, &libAutoUpdate::signalGetInfo, this, &LiveUpdate::slotGetInfo);
    connect(m_pAutoUpdate, &libAutoUpdate::signalDownloadProgress, this, &LiveUpdate::slotDownloadProgress);
    connect(m_pAutoUpdate, &libAutoUpdate::signalDownloadFinished, this, &LiveUpdate::slotDownloadFinished);
    connect(m_pAutoUpdate, &libAutoUpdate::singalHttpReturnError, this, &LiveUpdate::slotHandleHttpReturnError);
}

void LiveUpdate::setupUi() {
    // The form holds what never changes; the steps below add what depends on
    // the shadow width, the skin folder and the settings.
    m_ui->setupUi(this);
    textEditUpdateInfo = m_ui->textEditUpdateInfo;
    m_pButtonUpdate = m_ui->btnUpdate;
    progressBar = m_ui->progressBar;
    labelProgressValue = m_ui->labelProgressValue;
    labelProductName = m_ui->labelProductName;
    m_pProgressRow = m_ui->widgetProgress;
    labelNote = m_ui->labelNote;

    const QString images = g_styleCommon.getSkinPath() + QStringLiteral("AutoUpDate/");
    setupFrame();
    setupTitleBar(images);
    setupProductRow(images);
    setupNotesBox();
    m_pProgressRow->hide();
    setupButtons(images);
}

void LiveUpdate::setupFrame() {
    // For example, a shadow width of 10 gives a fixed width of 570 and a minimum height of 370.
    // The margins keep the content inside the shadow rings that paintEvent draws.
    const int s = m_nShadowWidth;
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(s, s, s, s);
    setFixedWidth(2 * s + 550);
    setMinimumHeight(4 * s + 330);
    setWindowIcon(QIcon(QStringLiteral(":/LiveUpdate/logo.png")));
}

void LiveUpdate::setupTitleBar(const QString& images) {
    // The window's own close button sits on the bar; the bar's built-in one
    // is not used.
    const QString title = CReadConfiguration::GetInstance()->GetTitle();
    m_ui->widgetTitle->setPWidget(this, m_nShadowWidth, m_nShadowWidth, true);
    m_ui->widgetTitle->setBackgroundImage(images + QStringLiteral("update_title.svg"));
    m_ui->widgetTitle->setTitleText(title.isEmpty() ? tr("Live Update") : title);
    m_ui->widgetTitle->hideCloseButton();
    m_ui->btnClose->setImages(
        images + QStringLiteral("win_close_normal.svg"), images + QStringLiteral("win_close_hover.svg"),
        images + QStringLiteral("win_close_pressing.svg"), images + QStringLiteral("win_close_normal.svg"));
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void LiveUpdate::setupProductRow(const QString& images) {
    m_ui->labelImage->setStyleSheet(
        QStringLiteral("QLabel{image:%1;}").arg(styleSheetUrl(images + QStringLiteral("updateIcon.svg"))));
    // Shows the Info value, which ReadConfig may have replaced by the translated entry for the
    // language.
    m_ui->labelProductInfo->setText(CReadConfiguration::GetInstance()->GetPInfo());
}

void LiveUpdate::setupNotesBox() {
    textEditUpdateInfo->setAttribute(Qt::WA_TranslucentBackground);
    textEditUpdateInfo->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarSheet));
}

void LiveUpdate::setupButtons(const QString& images) {
    const QString white = QStringLiteral("#ffffff");
    for (ZnStyleButton* button : {m_ui->btnUpdate, m_ui->btnCancel}) {
        button->setFont(g_styleCommon.getFont(15));
        setButtonImageStyle(button, QStringLiteral("button_normal.svg"), QStringLiteral("button_hover.svg"),
                            QStringLiteral("button_pressing.svg"), QStringLiteral("button_disable.svg"), white, white,
                            white, white, images);
    }
    connect(m_ui->btnUpdate, &QPushButton::clicked, this, &LiveUpdate::slotStartDownloadFile);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

void LiveUpdate::showOnTop() {
    setWindowIcon(QIcon(QStringLiteral(":/LiveUpdate/logo.png")));
    // Brought to the front, not kept on top.
    show();
    raise();
    activateWindow();
}

// True only for a silent start whose window is still hidden. Such a run shows itself for a new
// version and quits otherwise.
bool LiveUpdate::isSilentAndHidden() const { return property("silent").toBool() && isHidden(); }

void LiveUpdate::slotGetVerInfo() {
    textEditUpdateInfo->setText(tr("Checking for update now, please wait..."));
    repaint();
    // Starts the chain that slotGetInfo continues: version, release notes, installer link, digest.
    m_pAutoUpdate->GetInfo(CReadConfiguration::GetInstance()->GetPID(), kInfoVer);
}

void LiveUpdate::slotGetInfo(int type, QString body) {
    qCDebug(lcUpdaterWindow).noquote() << "Zn LiveUpdate: info" << platform::quotedLogText(body) << " type:" << type;
    const QString pid = CReadConfiguration::GetInstance()->GetPID();
    // The steps run in this order: kInfoVer, then the notes' address (kInfoInfo), whose content
    // returns as kInfoOtherUrl, then kInfoLink, then the digest's address (kInfoExinfo), whose
    // content again returns as kInfoOtherUrl.
    switch (type) {
    case kInfoVer:
        if (isNewVersion(body)) {
            if (isSilentAndHidden()) showOnTop();
            textEditUpdateInfo->setText(tr("New Release!"));
            m_nStage = UpdateCheckStage::ReleaseNotesExpected;
            m_pAutoUpdate->GetInfoLang(pid, kInfoInfo, QStringLiteral("en_GB"));
        } else {
            if (isSilentAndHidden()) QCoreApplication::quit();
            textEditUpdateInfo->setText(tr("No updates available."));
        }
        break;
    case kInfoInfo: m_pAutoUpdate->GetUrl(body); break;
    case kInfoLink:
        m_strDownloadUrl = body;
        // An empty link leaves the Update button as it was, and slotStartDownloadFile ignores a
        // press while the link is empty.
        if (!m_strDownloadUrl.isEmpty()) m_pButtonUpdate->setEnabled(true);
        // Set before the request, so the digest's content, arriving as kInfoOtherUrl, is stored
        // rather than shown.
        m_nStage = UpdateCheckStage::DigestExpected;
        m_pAutoUpdate->GetInfo(pid, kInfoExinfo);
        break;
    case kInfoExinfo: m_pAutoUpdate->GetUrl(body); break;
    case kInfoOtherUrl:
        if (m_nStage == UpdateCheckStage::ReleaseNotesExpected) {
            // Text that looks like HTML is shown as rich text and anything else as plain text,
            // both after shownReleaseNotes.
            const bool rich = Qt::mightBeRichText(body);
            const QString shown = shownReleaseNotes(body, rich);
            if (rich)
                textEditUpdateInfo->setHtml(shown);
            else
                textEditUpdateInfo->setPlainText(shown);
            m_nStage = UpdateCheckStage::InstallerLinkExpected;
            m_pAutoUpdate->GetInfo(pid, kInfoLink);
        } else if (m_nStage == UpdateCheckStage::DigestExpected) {
            // The latest answer in this stage is the digest slotDownloadFinished checks. Answers
            // in any other stage are dropped.
            m_strServerDigest = body;
        }
        break;
    default: break;
    }
}

bool LiveUpdate::isNewVersion(const QString& serverVersion) {
    // The version comes from the program file named by EXE. If it reads as empty, isOlderVersion
    // falls back to text order, so any non-empty offered version counts as newer.
    const QString exe = platform::programPath(CReadConfiguration::GetInstance()->GetEXE());
    const QString installed = ZnUtility().getFileVersion(exe);
    return isOlderVersion(installed, serverVersion);
}

void LiveUpdate::slotStartDownloadFile() {
    qCDebug(lcUpdaterWindow).noquote() << "Zn LiveUpdate: download URL:" << platform::quotedLogText(m_strDownloadUrl);
    if (m_strDownloadUrl.isEmpty()) return;
    progressBar->setValue(0);
    labelProgressValue->setText(QStringLiteral("%1 %").arg(0));
    m_pProgressRow->show();
    // The button stays disabled for the whole download; the failure and error paths enable it
    // again.
    m_pButtonUpdate->setEnabled(false);
    // A folder of the updater's own: whatever name the server's link ends in,
    // the download can never replace a file the product ships. The download
    // goes through the held folder, never through its path again.
    m_strDownloadDir = downloadFolder();
    const UpdateFolder folder = UpdateFolder::open(m_strDownloadDir);
    if (!folder.usable()) {
        refuseDownloadFolder(folder);
        return;
    }
    // Any other return counts as started, and m_bDownloading then lets slotHandleHttpReturnError
    // enable the button again.
    if (m_pAutoUpdate->StartDownload(m_strDownloadUrl, folder.heldPath()) == -2) {
        showFailure();
        return;
    }
    m_bDownloading = true;
}

void LiveUpdate::refuseDownloadFolder(const UpdateFolder& folder) {
    qCWarning(lcUpdaterWindow).noquote() << "Zn LiveUpdate: the update folder" << platform::quotedLogText(folder.path())
                                         << "is not used:" << folder.refusalText();
    // A folder that cannot be made or opened (an application folder the
    // user may not write to) fails as any other step of the update does.
    if (folder.refusal() == UpdateFolder::Refusal::CannotOpen) {
        showFailure();
        return;
    }
    // Any other refusal (not a folder, another user's, writable by others) keeps the window open
    // with this explanation and the button enabled, so the user can correct the folder and try
    // again.
    textEditUpdateInfo->setPlainText(
        tr("The update cannot be saved in %1: that folder must be yours alone, with no write access for others.")
            .arg(platform::shownText(folder.path())));
    m_pProgressRow->hide();
    m_pButtonUpdate->setEnabled(true);
}

// The same path is opened again when the download ends, and UpdateFolder::open checks the
// descriptor it already holds for it.
QString LiveUpdate::downloadFolder() { return platform::applicationDir() + QStringLiteral("/update"); }

void LiveUpdate::slotDownloadProgress(int percent) {
    progressBar->setValue(percent);
    labelProgressValue->setText(QStringLiteral("%1 %").arg(percent));
}

void LiveUpdate::slotDownloadFinished() {
    qCDebug(lcUpdaterWindow) << "Zn LiveUpdate: download finished";
    m_bDownloading = false;
    labelProgressValue->setText(QStringLiteral("%1 %").arg(100));
    progressBar->setValue(100);
    // The installer as the download left it in the held folder, opened once:
    // its digest and its start are of this one file.
    const UpdateFolder folder = UpdateFolder::open(m_strDownloadDir);
    if (!folder.usable()) {
        refuseDownloadFolder(folder);
        return;
    }
    const QString path = m_pAutoUpdate->GetDownloadFilePath();
    // Only the last name is taken from the held path, e.g. "/proc/self/fd/7/setup.bin" is shown as
    // "<application folder>/update/setup.bin".
    const QString shownPath = m_strDownloadDir + QLatin1Char('/') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const CheckedInstaller installer(path);
    // A file that cannot be read whole gives an empty digest, which never matches, so it ends in
    // removal and the failure dialog.
    const QString local = installer.digest();
    qCDebug(lcUpdaterWindow) << "Zn LiveUpdate: local file md5->" << local;
    qCDebug(lcUpdaterWindow).noquote() << "Zn LiveUpdate: server file md5->"
                                       << platform::quotedLogText(m_strServerDigest);
    if (!digestMatches(local, m_strServerDigest)) {
        // Not the installer the server names: nothing to keep or run.
        installer.remove();
        showFailure();
        return;
    }
    // The installer is not started while the product may still run; stopProduct has already shown
    // the failure dialog for each round.
    if (!stopProduct()) return;

    qCDebug(lcUpdaterWindow).noquote() << "fileName" << platform::quotedLogText(shownPath);
    // The download service's threads may still be winding down: start the
    // installer without allocating in the forked child.
    if (installer.start({QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES")})) {
        qCDebug(lcUpdaterWindow) << "startDetached success";
        new CLumeronUpdateStatus(0, this);
        close();
        m_pButtonUpdate->setEnabled(true);
    } else {
        qCDebug(lcUpdaterWindow) << "startDetached failed";
        showFailure();
    }
}

bool LiveUpdate::stopProduct() {
    // A product that cannot be stopped would bring the failure dialog back
    // for ever: after a few attempts the update gives up.
    const QString exe = CReadConfiguration::GetInstance()->GetEXE();
    // A pid of 0 (nothing found) or 0 returned by TerminateProcessById counts as stopped. Any
    // other result shows the failure dialog and tries again, up to kStopRounds times.
    for (int round = 0; round < kStopRounds; ++round) {
        KillProcessByName(QStringLiteral("Pellact.exe"));
        const uint32_t pid = FindProcessIdByName(exe);
        qCDebug(lcUpdaterWindow) << "CloseProcess Ret =" << pid;
        if (pid == 0 || TerminateProcessById(pid) == 0) return true;
        showFailure();
    }
    return false;
}

void LiveUpdate::showFailure() {
    CLumeronUpdateStatus* dialog = new CLumeronUpdateStatus(1, this);
    // Modal: the progress row hides and the button comes back only once the dialog is closed.
    dialog->exec();
    m_pProgressRow->hide();
    m_pButtonUpdate->setEnabled(true);
}

void LiveUpdate::slotHandleHttpReturnError(QString text) {
    textEditUpdateInfo->setText(text);
    // "Download failed.": the task has ended, its files stay, and a new
    // start resumes from them.
    if (m_bDownloading) {
        m_bDownloading = false;
        m_pButtonUpdate->setEnabled(true);
    }
    if (isSilentAndHidden()) QCoreApplication::quit();
}

void LiveUpdate::slotMsgReceivedFromOtherInstance(QString message) {
    qCDebug(lcUpdaterWindow).noquote() << "Zn LiveUpdate: message from another instance:"
                                       << platform::quotedLogText(message);
    // Only the exact text "active" brings the window forward; any other message is just logged.
    if (message == QLatin1String("active")) showOnTop();
}

bool LiveUpdate::event(QEvent* event) {
    const bool result = QWidget::event(event);
    // QWidget::event handles the Polish event first. m_bPolished makes the product view fill in
    // only at the first such event.
    if (event->type() == QEvent::Polish && !m_bPolished) {
        m_bPolished = true;
        initProductView();
    }
    return result;
}

void LiveUpdate::initProductView() {
    const QString name = CReadConfiguration::GetInstance()->GetPName();
    if (labelProductName) labelProductName->setText(name);
    if (!labelNote) return;
    // A "custom" file or folder in the application folder hides the note.
    if (QFileInfo::exists(platform::applicationDir() + QStringLiteral("/custom"))) {
        labelNote->hide();
        return;
    }
    // Deferred to a later pass of the event loop rather than set inside the Polish event.
    QTimer::singleShot(0, this, [this, name] { updateNoteText(name); });
}

void LiveUpdate::updateNoteText(const QString& productName) {
    labelNote->setText(
        QString::fromLatin1(kNoteFormat)
            .arg(tr("Note:"), property("extra_note").toString(),
                 tr("You can always download the newest version of %1 by clicking here:").arg(productName),
                 CReadConfiguration::GetInstance()->GetDownloadPageUrl(), labelNote->linkColor(), tr("Download")));
    adjustSize();
}

int LiveUpdate::shadowAlpha(int width, int ring) {
    // Alpha falls as the ring index grows. For width 10, ring 0 gives (3.162 - 0) * 50 = 158 and
    // ring 9 gives (3.162 - 3) * 50 = 8. Negative inputs count as 0, and the result is kept within
    // 0 to 255.
    const double alpha = (std::sqrt(double(std::max(width, 0))) - std::sqrt(double(std::max(ring, 0)))) * 50.0;
    return std::clamp(int(alpha), 0, 255);
}

void LiveUpdate::paintEvent(QPaintEvent*) {
    const int n = m_nShadowWidth;
    const QColor shadow = colorOr(m_strShadowColor, QColor(62, 137, 255));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A width of 1 fills the whole window with the shadow colour; the body painted last leaves a
    // one-pixel frame.
    if (n == 1) {
        painter.fillRect(rect(), shadow);
    } else if (n > 1) {
        for (int i = 0; i < n; ++i) {
            QPainterPath outline;
            outline.setFillRule(Qt::WindingFill);
            // Ring 0 is inset by n, next to the content, and ring n - 1 is inset by 1 at the
            // window's edge, so the shadow fades outward.
            const int inset = n - i;
            outline.addRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), 0, 0);
            QColor color = shadow;
            color.setAlpha(shadowAlpha(n, i));
            painter.setPen(color);
            painter.drawPath(outline);
        }
    }
    painter.fillRect(contentsRect(), colorOr(m_strBgColor, Qt::white));
}
