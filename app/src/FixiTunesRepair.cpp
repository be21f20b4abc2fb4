// The main window's repair-side flows: the product check at start, the
// component repair, the complete repair (uninstall keeping the data, then
// install from the unpacked installer) and the complete uninstall. The engine
// callbacks run on engine threads: they update the window's lists and counters
// and emit signals; every page is driven on the GUI thread.
#include <QDebug>
#include <QFileInfo>

#include "repair/AdvancedRepairGuide.h"
#include "repair/CheckiTunesExceptionProcess.h"
#include "gateway/Controller.h"
#include "app/EngineCallbackScope.h"
#include "app/FixiTunes.h"
#include "repair/FixiTunesProcess.h"
#include "repair/ScanResultException.h"
#include "toolkit/ZnMessageBox.h"
#include "platform/LogText.h"
#include "platform/Programs.h"
#include "platform/ShownText.h"
#include "WindowLogging.h"

namespace {

// Set until an uninstall reports its first deletion; set again at its end.
bool s_bFirstDeletion = true;

// Gives the enumerator name of a product-check state for the debug log; any value outside the
// seven listed states gives "Unknown".
const char* checkStateName(int state) {
    switch (state) {
    case kCheckItunesProductState_Null: return "kCheckItunesProductState_Null";
    case kCheckItunesProductState_Item_Checking: return "kCheckItunesProductState_Item_Checking";
    case kCheckItunesProductState_Item_Success: return "kCheckItunesProductState_Item_Success";
    case kCheckItunesProductState_Item_Success_NotSure: return "kCheckItunesProductState_Item_Success_NotSure";
    case kCheckItunesProductState_Item_Fail_Miss: return "kCheckItunesProductState_Item_Fail_Miss";
    case kCheckItunesProductState_Item_Fail_Bad: return "kCheckItunesProductState_Item_Fail_Bad";
    case kCheckItunesProductState_All_Check_Complete: return "kCheckItunesProductState_All_Check_Complete";
    default: return "Unknown";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Engine callbacks
// ---------------------------------------------------------------------------

void FixiTunes::CheckiTunesCallback(void* context, int state, void* result) {
    // Each static callback turns the engine's opaque context back into the window through
    // CEngineCallbackScope and casts the untyped result to the struct of its flow; when the scope
    // yields no window, the report is dropped without effect.
    CEngineCallbackScope scope(context);
    if (FixiTunes* window = scope.Window())
        window->OnCheckiTunes(state, static_cast<const ST_ITUNES_CHECK_RESULT*>(result));
}

// Passed by both component repair paths: RepairiTunesDamageComponent, when no download is needed,
// and RepairiTunes, when a driver installer was downloaded.
void FixiTunes::RepairiTunesCallback(void* context, int state, void* result) {
    CEngineCallbackScope scope(context);
    if (FixiTunes* window = scope.Window())
        window->OnRepairiTunes(state, static_cast<const ST_REPAIR_ITUNES_RESULT*>(result));
}

// Uses the same result struct as UninstallCallback, but it is passed for the uninstall half of a
// complete repair, so its reports go to the complete-repair page and its success leads on to the
// install.
void FixiTunes::ReinstallUninstallCallback(void* context, int state, void* result) {
    CEngineCallbackScope scope(context);
    if (FixiTunes* window = scope.Window())
        window->OnReinstallUninstall(state, static_cast<const ST_UNINSTALL_ITUNES_RESULT*>(result));
}

// Passed by the complete uninstall started in SlotCompletelyUninstalliTunesDeleteUserDataView.
void FixiTunes::UninstallCallback(void* context, int state, void* result) {
    CEngineCallbackScope scope(context);
    if (FixiTunes* window = scope.Window())
        window->OnUninstall(state, static_cast<const ST_UNINSTALL_ITUNES_RESULT*>(result));
}

// Passed by SlotOneKeyUninstallFinished for the install half of a complete repair.
void FixiTunes::InstallCallback(void* context, int state, void* result) {
    CEngineCallbackScope scope(context);
    if (FixiTunes* window = scope.Window())
        window->OnInstall(state, static_cast<const ST_INSTALL_ITUNES_RESULT*>(result));
}

// ---------------------------------------------------------------------------
// Product check
// ---------------------------------------------------------------------------

void FixiTunes::SlotCheckiTunesExceptionProcessView() {
    // The check page and its four connections are made once, so a repeated check does not deliver
    // each signal twice.
    if (!m_pCheckiTunesExceptionProcess) {
        m_pCheckiTunesExceptionProcess = new CCheckiTunesExceptionProcess(PageArea());
        AddPage(m_pCheckiTunesExceptionProcess);
        connect(this, &FixiTunes::SignalCheckiTunesExceptionFinished, m_pCheckiTunesExceptionProcess,
                &CCheckiTunesExceptionProcess::SlotCheckExceptionFinished);
        connect(this, &FixiTunes::SignalCheckiTunesExceptionProcess, m_pCheckiTunesExceptionProcess,
                &CCheckiTunesExceptionProcess::SlotUpdateProgressBar);
        connect(m_pCheckiTunesExceptionProcess, &CCheckiTunesExceptionProcess::SignalCheckException, this,
                &FixiTunes::SlotScanResultExceptionView);
        connect(m_pCheckiTunesExceptionProcess, &CCheckiTunesExceptionProcess::SignalCheckSuccess, this,
                &FixiTunes::SlotFixiTunesHomeView);
    }
    // The view is reset and shown before the check starts. The check itself is started later, in
    // SlotDownloadConfigFileFinished.
    m_pCheckiTunesExceptionProcess->InitCheckExceptionView();
    ShowPage(m_pCheckiTunesExceptionProcess);
    // Results and the exception flag of an earlier check are cleared before new reports append to
    // them; m_nFailCount is not reset here.
    m_vecCheckResult.clear();
    m_bIsException = false;
}

void FixiTunes::SlotDownloadConfigFileFinished() {
    // The progress count restarts at 0 for every check. If the controller refuses to start the
    // check, the window goes straight back home.
    m_nCheckCount = 0;
    if (!g_pController->CheckiTunes(&FixiTunes::CheckiTunesCallback, EngineContext())) SlotFixiTunesHomeView();
}

void FixiTunes::OnCheckiTunes(int state, const ST_ITUNES_CHECK_RESULT* result) {
    // A report may come without a result; product 0 is then used, and only for the log line.
    const int product = result ? result->product : 0;
    qCDebug(lcWindow) << QStringLiteral("ProductName======") + QString::fromWCharArray(GetiTunesProductName(product)) +
                             QStringLiteral("=====eCheckItunesProductState====") + QLatin1String(checkStateName(state));

    // The list and the counters are read by the GUI thread only after the
    // signals below, which are emitted after these writes.
    switch (state) {
    // Successes are kept as well as failures, so the exception page and the damage-list dialog
    // both get every checked product.
    case kCheckItunesProductState_Item_Success:
    case kCheckItunesProductState_Item_Success_NotSure:
        if (result) m_vecCheckResult.append(*result);
        break;
    // A missing or bad product marks the check as exceptional and counts a failure. m_nFailCount
    // later sets up the install driver view.
    case kCheckItunesProductState_Item_Fail_Miss:
    case kCheckItunesProductState_Item_Fail_Bad:
        m_bIsException = true;
        if (result) m_vecCheckResult.append(*result);
        ++m_nFailCount;
        break;
    default: break;
    }

    // Every report except the final one, including Null and Checking states, advances the bar by
    // 16 on a 64-bit iTunes and by 25 otherwise. For example, the 4th report gives 64 or 100.
    if (state != kCheckItunesProductState_All_Check_Complete) {
        ++m_nCheckCount;
        emit SignalCheckiTunesExceptionProcess(m_nCheckCount * (m_niTunesVersionBit == 64 ? 16 : 25));
        return;
    }

    // The final report's fail count of 0 overrides any item failures seen on the way: the flag,
    // count and list are cleared, so the check page takes the success branch. Without a result,
    // the item flags stand and m_bNeedDowndload keeps its earlier value.
    if (result) {
        m_bNeedDowndload = result->bNeedDownload != 0;
        if (result->failCount == 0) {
            m_bIsException = false;
            m_nFailCount = 0;
            m_vecCheckResult.clear();
        }
        qCDebug(lcWindow) << "pResult->failCount=======================" << result->failCount;
    }
    // The check page chooses between the exception view (SignalCheckException) and home
    // (SignalCheckSuccess) from this flag.
    emit SignalCheckiTunesExceptionFinished(m_bIsException);
}

// Made once with its connections; the component list is reloaded from the latest check on every
// visit.
void FixiTunes::SlotScanResultExceptionView() {
    if (!m_pScanResultException) {
        m_pScanResultException = new CScanResultException(PageArea());
        AddPage(m_pScanResultException);
        connect(m_pScanResultException, &CScanResultException::SignalBackHome, this, &FixiTunes::SlotFixiTunesHomeView);
        connect(m_pScanResultException, &CScanResultException::SignalShowComponentDamageListDialog, this,
                &FixiTunes::SlotComponentDamageListShowDialog);
        connect(m_pScanResultException, &CScanResultException::SignalFixiTunes, this,
                &FixiTunes::SlotFixiTunesProcessView);
    }
    m_pScanResultException->LoadComponentData(m_vecCheckResult);
    ShowPage(m_pScanResultException);
}

// ---------------------------------------------------------------------------
// Component repair and complete repair
// ---------------------------------------------------------------------------

bool FixiTunes::ConfirmLatestInstaller() {
    // Returns false on any answer but Yes and leaves the version fields as they were. On Yes, the
    // current version, download URL and hash are replaced by the latest ones, so the download that
    // follows fetches that installer.
    ZnMessageBox box(tr("There is no corresponding repair driver for your iTunes version. To fix this issue, it will "
                        "install the latest version of iTunes.\nAre you sure you want to continue?"),
                     QString(), ZnMessageBoxButton::Yes | ZnMessageBoxButton::No, this);
    box.setBoxSize(510, 230, 510, 230);
    box.setOuterWidgetSize(500, 35, 500, 35);
    box.setInnerWidgetSize(500, 180, 500, 180);
    box.exec();
    if (box.getResult() != ZnMessageBoxButton::Yes) return false;
    m_striTunesVersion = m_strLastiTunesVersion;
    m_strDownloadiTunesUrl = m_strLastDownloadiTunesUrl;
    m_strDownloadiTunesHash = m_strLastDownloadiTunesHash;
    return true;
}

void FixiTunes::SlotFixiTunesProcessView() {
    // The latest-installer prompt comes only when a download is needed. Declining leaves the
    // current page showing and starts nothing.
    if (m_bNeedDowndload && (m_bIsDownloadLastVersion || m_bIsNotFindCurrentVersion) && !ConfirmLatestInstaller())
        return;
    CFixiTunesProcess* page = DriverPage();
    qCDebug(lcWindow) << "m_bNeedDowndload==============================" << m_bNeedDowndload;
    // With a download, the driver page shows its download view. Without one, it shows the install
    // view with the failure count and repairs the damaged components directly.
    if (m_bNeedDowndload)
        page->InitDownloadDriverView();
    else
        page->InitInstallDriverView(m_nFailCount);
    ShowPage(page);

    // The download path goes on in SlotCheckLocaliTunesSetup; the engine is not called here.
    if (m_bNeedDowndload) {
        SlotCheckLocaliTunesSetup();
        return;
    }
    // A refusal to start is reported through the same signal as an engine failure, so the failed
    // result page shows with an unknown status.
    if (!g_pController->RepairiTunesDamageComponent(&FixiTunes::RepairiTunesCallback, EngineContext()))
        emit SignalFixiTunesFailed(kFixStatus_FixFailedUnknown);
}

void FixiTunes::SlotAdvancedRepairDownloadProcessView(bool isCompleteRepair) {
    // Unlike the component repair, the prompt here does not depend on m_bNeedDowndload; complete
    // repair always goes through the download view.
    if (m_bIsDownloadLastVersion || m_bIsNotFindCurrentVersion) {
        if (!ConfirmLatestInstaller()) return;
        qCDebug(lcWindow).noquote() << "708===m_striTunesVersion====" << platform::quotedLogText(m_striTunesVersion)
                                    << "==m_strDownloadiTunesUrl=" << platform::quotedLogText(m_strDownloadiTunesUrl)
                                    << "=m_strDownloadiTunesHash=" << platform::quotedLogText(m_strDownloadiTunesHash);
    }
    CFixiTunesProcess* page = DriverPage();
    // Kept for SlotExecuteRepairiTunes, which runs later and branches on it.
    m_bIsCompleteRepair = isCompleteRepair;
    page->InitDownloadDriverView();
    ShowPage(page);
    SlotCheckLocaliTunesSetup();
}

void FixiTunes::SlotExecuteRepairiTunes() {
    bool isSuccess = false;
    // Complete repair has its own progress page, separate from DriverPage. It is made once, so
    // SignalUpdateCompleteRepairData is connected only once.
    if (m_bIsCompleteRepair) {
        if (!m_pCompleteRepairProcess) {
            m_pCompleteRepairProcess = new CFixiTunesProcess(PageArea());
            AddPage(m_pCompleteRepairProcess);
            connect(this, &FixiTunes::SignalUpdateCompleteRepairData, m_pCompleteRepairProcess,
                    &CFixiTunesProcess::SlotUpdateData);
        }
        m_pCompleteRepairProcess->InitCompleteRepairView();
        ShowPage(m_pCompleteRepairProcess);
        // The first half uninstalls iTunes and keeps the user data (false) with no stop flag
        // (nullptr); the install follows from SlotOneKeyUninstallFinished.
        isSuccess =
            g_pController->OneKeyUninstall(&FixiTunes::ReinstallUninstallCallback, EngineContext(), false, nullptr);
        if (!isSuccess) emit SignalCompleteRepairFailed(kFixStatus_RepairFailedUnknown);
    } else {
        // Component repair runs the installers unpacked into InstallerFolder() and reports through
        // RepairiTunesCallback.
        DriverPage()->InitInstallDriverView(m_nFailCount);
        isSuccess = g_pController->RepairiTunes(InstallerFolder(), &FixiTunes::RepairiTunesCallback, EngineContext());
        if (!isSuccess) emit SignalFixiTunesFailed(kFixStatus_FixFailedUnknown);
    }
    qCDebug(lcWindow) << "SlotExecuteRepairiTunes=====isSuccess=" << isSuccess;
}

void FixiTunes::OnRepairiTunes(int state, const ST_REPAIR_ITUNES_RESULT* result) {
    // A report without a result is dropped, whatever its state.
    if (!result) return;
    // Each product being repaired is passed on to the driver page's progress.
    if (state == kRepairItunesState_Repairing) {
        emit SignalFixiTunesProcess(result->product);
    } else if (state == kRepairItunesState_Finished) {
        // Only a service held by another process gets its own failure status; every other failure
        // is reported as unknown.
        if (result->bSuccess)
            emit SignalFixiTunesSuccess(kFixStatus_FixSuccess);
        else if (result->nErrorCode == kItunesEngineError_ServiceOccupied)
            emit SignalFixiTunesFailed(kFixStatus_ServiceOccupied);
        else
            emit SignalFixiTunesFailed(kFixStatus_FixFailedUnknown);
    }
}

void FixiTunes::OnReinstallUninstall(int state, const ST_UNINSTALL_ITUNES_RESULT* result) {
    const QString text = tr("Installing iTunes ...");
    if (state == kUninstallItunesState_Uninstalling) {
        emit SignalUpdateCompleteRepairData(text, kUpdateDataStep_InstalliTunes);
        return;
    }
    // States other than Uninstalling and Finished are ignored. Finished shows the install step
    // again before the outcome is decided.
    if (state != kUninstallItunesState_Finished) return;
    emit SignalUpdateCompleteRepairData(text, kUpdateDataStep_InstalliTunes);
    // Success does not show a result page; it continues through SignalOneKeyUninstallFinished,
    // which starts the install.
    if (result && result->bSuccess) {
        emit SignalOneKeyUninstallFinished(true);
    } else if (result && result->nErrorCode == kItunesEngineError_ServiceOccupied) {
        emit SignalCompleteRepairFailed(kFixStatus_ServiceOccupied);
    } else if (result && result->nErrorCode == kItunesEngineError_FileOccupied) {
        // Read by the result page after the signal below.
        m_vecOccupiedFile = result->vecOccupiedFile;
        // The occupied files are stored before the signal, so the failed page can read them when
        // it is shown. A missing result falls through to the unknown status.
        emit SignalCompleteRepairFailed(kFixStatus_RepairFailedFileOccupied);
    } else {
        emit SignalCompleteRepairFailed(kFixStatus_RepairFailedUnknown);
    }
}

void FixiTunes::SlotOneKeyUninstallFinished(bool isSuccess) {
    // A failed uninstall half ends the complete repair. Otherwise the install runs from the
    // unpacked installer folder, and a refusal to start counts as an unknown failure.
    if (!isSuccess) {
        emit SignalCompleteRepairFailed(kFixStatus_RepairFailedUnknown);
        return;
    }
    if (!g_pController->OneKeyInstall(InstallerFolder(), &FixiTunes::InstallCallback, EngineContext()))
        emit SignalCompleteRepairFailed(kFixStatus_RepairFailedUnknown);
}

void FixiTunes::OnInstall(int state, const ST_INSTALL_ITUNES_RESULT* result) {
    QString text;
    // For example, an installer path "C:\tmp\setup.msi" becomes "C:/tmp/setup.msi", and QFileInfo
    // takes "setup.msi" from it as the name shown in "Installing setup.msi ...".
    if (state == kInstallItunesState_Installing) {
        // The engine reports Windows paths: a backslash separates folders too.
        QString path = result ? platform::textOfWide(result->strInstallerPath) : QString();
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString file = QFileInfo(path).fileName();
        text = tr("Installing ") + platform::shownText(file) + QStringLiteral(" ...");
        emit SignalUpdateCompleteRepairData(text, kUpdateDataStep_InstallComponent);
    } else if (state == kInstallItunesState_Finished) {
        // The Done step is sent with an empty text before the outcome is decided.
        emit SignalUpdateCompleteRepairData(text, kUpdateDataStep_Done);
        if (result && result->bSuccess)
            emit SignalOneKeyInstallFinished(true);
        else if (result && result->nErrorCode == kItunesEngineError_ServiceOccupied)
            emit SignalCompleteRepairFailed(kFixStatus_ServiceOccupied);
        else
            emit SignalCompleteRepairFailed(kFixStatus_RepairFailedUnknown);
    }
}

void FixiTunes::SlotOneKeyInstallFinished(bool isSuccess) {
    // On success, the result page shows the guide's repair scene as its status, or
    // kFixStatus_FixSuccess when no guide was ever made.
    if (isSuccess)
        emit SignalCompleteRepairSuccess(m_pAdvancedRepairGuide ? m_pAdvancedRepairGuide->GetRepairScene()
                                                                : kFixStatus_FixSuccess);
    else
        emit SignalCompleteRepairFailed(kFixStatus_FixFailedUnknown);
}

// ---------------------------------------------------------------------------
// Complete uninstall
// ---------------------------------------------------------------------------

void FixiTunes::SlotCompletelyUninstalliTunesDeleteUserDataView() {
    // Made once, so the stop, update and delete-init connections each exist only once.
    if (!m_pUninstallProcess) {
        m_pUninstallProcess = new CFixiTunesProcess(PageArea());
        AddPage(m_pUninstallProcess);
        connect(m_pUninstallProcess, &CFixiTunesProcess::SignalDeleteUserDataStop, this,
                &FixiTunes::SlotCompletelyUninstalliTunesDeleteUserDataStopView);
        connect(this, &FixiTunes::SignalUpdateCompleteUninstallData, m_pUninstallProcess,
                &CFixiTunesProcess::SlotUpdateData);
        connect(this, &FixiTunes::SignalCompletelyUninstallDeleteUserDataInit, m_pUninstallProcess,
                &CFixiTunesProcess::SlotInitDeleteUserDataView);
    }
    // User data is deleted only when the guide exists and asks for it; without a guide, the data
    // is kept.
    m_bDeleteUserData = m_pAdvancedRepairGuide && m_pAdvancedRepairGuide->IsDeleteUserData();
    // The stop flag is shared with the engine by address, passed below. It is cleared before each
    // start, so a stop from an earlier run does not end this one.
    StoreEngineFlag(m_bStopUninstall, false);
    m_pUninstallProcess->InitUninstallView();
    ShowPage(m_pUninstallProcess);
    // A refusal to start is reported as an unknown uninstall failure through the normal failed
    // signal.
    if (!g_pController->OneKeyUninstall(&FixiTunes::UninstallCallback, EngineContext(), m_bDeleteUserData,
                                        &m_bStopUninstall))
        emit SignalCompletelyUninstalliTunesFailed(kFixStatus_UninstallFailedUnknown);
}

void FixiTunes::SlotCompletelyUninstalliTunesDeleteUserDataStopView() {
    // A stop request counts only while the uninstall page exists and is on screen; otherwise it
    // changes nothing.
    if (!m_pUninstallProcess || !m_pUninstallProcess->isVisible()) return;
    // Setting the flag lets the engine see the stop; the page then switches to its stopping view.
    StoreEngineFlag(m_bStopUninstall, true);
    m_pUninstallProcess->InitDeleteUserDataStopView();
    m_pUninstallProcess->show();
}

void FixiTunes::OnUninstall(int state, const ST_UNINSTALL_ITUNES_RESULT* result) {
    QString text;
    switch (state) {
    case kUninstallItunesState_Uninstalling:
        text = tr("Uninstalling ") +
               (result ? platform::shownText(platform::textOfWide(result->strProductName)) : QString()) +
               QStringLiteral(" ...");
        emit SignalUpdateCompleteUninstallData(text, kUpdateDataStep_UninstallComponent);
        break;
    // A step report marks the current step Done with an empty text.
    case kUninstallItunesState_Step: emit SignalUpdateCompleteUninstallData(text, kUpdateDataStep_Done); break;
    case kUninstallItunesState_Deleting:
        // The first deletion of a run switches the page to its delete-user-data view once. The
        // flag is file-wide and shared by all runs; the Finished branch sets it back.
        if (s_bFirstDeletion) {
            emit SignalCompletelyUninstallDeleteUserDataInit();
            s_bFirstDeletion = false;
        }
        // The path is shown with every character visible; the page's detail
        // line shows it as plain text, cut to fit with the whole as tool tip.
        text = tr("Deleting ") + (result ? platform::shownText(platform::textOfWide(result->strPath)) : QString()) +
               tr(" ...");
        emit SignalUpdateCompleteUninstallData(text, kUpdateDataStep_DeleteUserData);
        break;
    case kUninstallItunesState_Finished: {
        // User data is deleted only once iTunes itself has been uninstalled, and
        // the user can stop only that deletion: a run that ends stopped after a
        // deletion began has removed iTunes, and its failure is the user's own
        // cancel, not an error. It ends on the success view (the result page
        // then leaves out the data-removed text, see SlotCompletelyUninstallSuccess).
        const bool deletionStopped = !s_bFirstDeletion && LoadEngineFlag(m_bStopUninstall);
        // Reset before any outcome is emitted, so the next run starts clean whichever branch is
        // taken.
        s_bFirstDeletion = true;
        emit SignalUpdateCompleteUninstallData(text, kUpdateDataStep_Done);
        if (result &&
            (result->bSuccess == 1 || (deletionStopped && result->nErrorCode != kItunesEngineError_FileOccupied))) {
            emit SignalUpdateCompleteUninstallData(text, kUpdateDataStep_Done);
            emit SignalCompletelyUninstalliTunesSuccess();
        } else if (result && result->nErrorCode == kItunesEngineError_FileOccupied) {
            // Stored for the result page, which reads the list through the source set in
            // NewResultPage.
            m_vecOccupiedFile = result->vecOccupiedFile;
            emit SignalCompletelyUninstalliTunesFailed(kFixStatus_UninstallFailedFileOccupied);
        } else {
            emit SignalCompletelyUninstalliTunesFailed(kFixStatus_UninstallFailedUnknown);
        }
        break;
    }
    default: break;
    }
}

// The installer file and the folder of its unpacked contents both sit in the application's own
// directory.
QString FixiTunes::InstallerPath() const { return platform::applicationDir() + QStringLiteral("/iTunesSetup.exe"); }

QString FixiTunes::InstallerFolder() const { return platform::applicationDir() + QStringLiteral("/iTunesSetup"); }
