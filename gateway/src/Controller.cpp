/*
 * Loads the engine library once, when the controller is built, and keeps its two managers only
 * when both factories resolved and both returned one; otherwise the error text is kept and both
 * pointers stay null. Each engine call first checks the manager it needs, so without an engine it
 * gives false, an empty version, 0 or 32 and never reaches the engine. The long operations hand
 * the caller's callback, context and stop flag straight to the engine and log whether it started
 * them. The user-data list is changed and read only while m_lock is held; readers get copies.
 */
#include "gateway/Controller.h"

#include <QDebug>
#include <QLibrary>

#include "platform/LogText.h"
#include "platform/Programs.h"
#include "platform/ShownText.h"
#include "GatewayLogging.h"

Q_LOGGING_CATEGORY(lcGateway, "corvane.gateway")

CController* g_pController = nullptr;

// Each failure below returns before the last two assignments, so both pointers stay null and
// IsEngineLoaded() is false; the managers are stored only together, and a half-loaded engine never
// counts as loaded.
CController::CController() {
    m_pFixMgr = nullptr;
    m_pUserDataMgr = nullptr;
    m_vecUserDataItems.clear();

    // The engine is loaded by absolute path and never unloaded: its managers and
    // threads live for the process.
    const QString path = platform::libraryPath(QStringLiteral("Sorvel.dll"));
    // QLibrary's destructor does not unload the library, so the functions and managers obtained
    // here stay valid after `library` goes out of scope.
    QLibrary library(path);
    if (!library.load()) {
        m_strEngineLoadError =
            QStringLiteral("The repair engine could not be loaded from \"%1\": %2").arg(path, library.errorString());
        qCDebug(lcGateway).noquote() << "CController::CController======load failed====="
                                     << platform::logText(m_strEngineLoadError);
        return;
    }

    auto createFixMgr = reinterpret_cast<PFN_CreateFixItuensMgr>(library.resolve("CreateFixItuensMgr"));
    auto createUserDataMgr = reinterpret_cast<PFN_CreateItunesUserDataMgr>(library.resolve("CreateItunesUserDataMgr"));
    if (!createFixMgr || !createUserDataMgr) {
        // Only one name is reported: when both factories are missing, the message names
        // "CreateFixItuensMgr".
        m_strEngineLoadError =
            QStringLiteral("The repair engine \"%1\" does not provide \"%2\".")
                .arg(path, QLatin1String(!createFixMgr ? "CreateFixItuensMgr" : "CreateItunesUserDataMgr"));
        qCDebug(lcGateway).noquote() << "CController::CController======resolve failed====="
                                     << platform::logText(m_strEngineLoadError);
        return;
    }

    IFixItunesMgr* fixMgr = createFixMgr();
    IItunesUserDataMgr* userDataMgr = createUserDataMgr();
    // Both factories have already run here, so a manager created before the other came back null
    // is left as the engine gave it and is not stored.
    if (!fixMgr || !userDataMgr) {
        m_strEngineLoadError = QStringLiteral("The repair engine \"%1\" could not create its managers.").arg(path);
        qCDebug(lcGateway).noquote() << "CController::CController======create failed====="
                                     << platform::logText(m_strEngineLoadError);
        return;
    }
    m_pFixMgr = fixMgr;
    m_pUserDataMgr = userDataMgr;
}

// The managers belong to the engine and live for the process: nothing of the
// engine is released here.
CController::~CController() = default;

bool CController::IsEngineLoaded() const { return m_pFixMgr && m_pUserDataMgr; }

QString CController::GetEngineLoadError() const { return m_strEngineLoadError; }

QString CController::GetiTunesVersion() {
    if (!m_pFixMgr) return QString();
    return QString::fromStdWString(m_pFixMgr->GetiTunesVersion());
}

int CController::GetiTunesVersionBit() {
    // Only an engine answer of exactly 1 gives 64; any other answer, or no engine, gives 32, so
    // this value alone cannot tell a missing engine from a 32-bit installation.
    if (m_pFixMgr && m_pFixMgr->GetiTunesVersionBit() == 1) return 64;
    return 32;
}

int CController::OpeniTunes() {
    if (!m_pFixMgr) return 0;
    return m_pFixMgr->OpeniTunes();
}

bool CController::CheckiTunes(ItunesEngineCallback callback, void* context) {
    // The && stops before the engine call when there is no manager, so isResult is false and the
    // callback is never called; the same holds for each forwarder below.
    const bool isResult = m_pFixMgr && m_pFixMgr->CheckiTunes(callback, context, 0);
    qCDebug(lcGateway) << "isResult================CheckiTunes==========================" << isResult;
    return isResult;
}

bool CController::RepairiTunes(const QString& folder, ItunesEngineCallback callback, void* context) {
    const bool isResult = m_pFixMgr && m_pFixMgr->RepairiTunes(platform::wideOfText(folder), callback, context);
    qCDebug(lcGateway) << "isResult==============RepairiTunes============================" << isResult;
    return isResult;
}

bool CController::RepairiTunesDamageComponent(ItunesEngineCallback callback, void* context) {
    const bool isResult = m_pFixMgr && m_pFixMgr->RepairiTunesDamageComponent(callback, context);
    qCDebug(lcGateway) << "isResult==============RepairiTunesDamageComponent============================" << isResult;
    return isResult;
}

bool CController::OneKeyUninstall(ItunesEngineCallback callback, void* context, bool deleteUserData, bool* stop) {
    const bool isResult = m_pFixMgr && m_pFixMgr->OneKeyUninstall(callback, context, deleteUserData, stop);
    qCDebug(lcGateway) << "isResult==============OneKeyUninstall============================" << isResult;
    return isResult;
}

bool CController::OneKeyInstall(QString folder, ItunesEngineCallback callback, void* context) {
    const bool isResult = m_pFixMgr && m_pFixMgr->OneKeyInstall(platform::wideOfText(folder), callback, context);
    qCDebug(lcGateway) << "isResult==============OneKeyInstall============================" << isResult;
    return isResult;
}

bool CController::ScaniTunesUserData(ItunesEngineCallback callback, void* context, bool deep, bool* stop) {
    // Scan and clean go to the user-data manager, not the fix manager; a missing user-data manager
    // makes them false.
    const bool isResult = m_pUserDataMgr && m_pUserDataMgr->ScaniTunesUserData(callback, context, deep, stop);
    qCDebug(lcGateway) << "isResult==============ScaniTunesUserData============================" << isResult;
    return isResult;
}

bool CController::CleaniTuensUserData(ItunesEngineCallback callback, void* context, std::vector<int>* subTypes,
                                      std::vector<int>* backupIds, bool* stop) {
    const bool isResult =
        m_pUserDataMgr && m_pUserDataMgr->CleaniTuensUserData(callback, context, subTypes, backupIds, stop);
    qCDebug(lcGateway) << "isResult==============CleaniTuensUserData============================" << isResult;
    return isResult;
}

void CController::AddUserDataItem(const ST_ITUNES_USERDATA_ITEM& item) {
    KSB::CAutoMutexControl lock(&m_lock);
    m_vecUserDataItems.append(item);
}

std::optional<ST_ITUNES_USERDATA_ITEM> CController::GetUserDataItem(int index) {
    KSB::CAutoMutexControl lock(&m_lock);
    // The bound is checked under the same lock as the read, so another thread cannot shrink the
    // list in between; with 3 items, index 3 or -1 gives an empty result.
    if (index < 0 || index >= m_vecUserDataItems.size()) return std::nullopt;
    // A copy taken under the lock: the list may grow (and move its elements) as
    // soon as the lock is given back.
    return m_vecUserDataItems.at(index);
}

int CController::GetUserDataItemCount() {
    KSB::CAutoMutexControl lock(&m_lock);
    return m_vecUserDataItems.size();
}

void CController::ClearUserDataItems() {
    KSB::CAutoMutexControl lock(&m_lock);
    // Clearing happens under the lock, so an engine thread appending at the same moment either
    // lands before the clear or after it, never half-way.
    if (!m_vecUserDataItems.isEmpty()) m_vecUserDataItems.clear();
}
