#include "transfer/NetworkDownloadManager.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QTimer>

#include "platform/LogText.h"
#include "platform/Programs.h"
#include "platform/RegularFile.h"
#include "transfer/FileTools.h"
#include "TransferLogging.h"

Q_LOGGING_CATEGORY(lcTransfer, "corvane.transfer")

namespace {
int g_transferTimeoutMs = 0;
}  // namespace

int CNetworkDownloadManager::TransferTimeoutMs() {
    return g_transferTimeoutMs > 0 ? g_transferTimeoutMs : kTransferTimeoutMs;
}

void CNetworkDownloadManager::SetTransferTimeoutMs(int timeoutMs) { g_transferTimeoutMs = timeoutMs; }

CNetworkDownloadManager::CNetworkDownloadManager(QObject* parent)
    : QObject(parent),
      m_eDownloadType(static_cast<DOWNLOADTYPE>(0)),
      m_pReply(nullptr),
      m_pFile(nullptr),
      m_nRedirects(0) {
    m_transferTimer.setSingleShot(true);
    connect(&m_transferTimer, &QTimer::timeout, this, &CNetworkDownloadManager::transferTimedOut);
}

CNetworkDownloadManager::~CNetworkDownloadManager() {
    if (m_pReply) {
        m_pReply->disconnect(this);
        m_pReply->abort();
        m_pReply->deleteLater();
    }
    delete m_pFile;
}

bool CNetworkDownloadManager::IsDownloadUrl(const QUrl& url) {
    // QUrl keeps a scheme in lower case.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void CNetworkDownloadManager::StartDownload(QString fileName, QUrl url, DOWNLOADTYPE type) {
    // A reply still running belongs to the download being replaced.
    if (m_pReply) {
        m_pReply->disconnect(this);
        m_pReply->abort();
        m_pReply->deleteLater();
    }
    m_pReply = nullptr;
    m_transferTimer.stop();
    delete m_pFile;
    m_pFile = nullptr;
    m_savedFile.Close();
    m_nRedirects = 0;
    m_nReceived = 0;
    ++m_nSerial;
    m_eDownloadType = type;
    m_url = url;

    const QString path = platform::applicationDir() + QLatin1Char('/') + fileName;
    qCDebug(lcTransfer).noquote() << "downloadSaveFilePath===========================" << platform::quotedLogText(path);
    // An older file of the user's own is replaced by a new one; whatever else
    // has the name is neither followed nor written.
    const int fd = platform::openRegularFileToWrite(QFile::encodeName(path).constData(), 0644);
    if (fd < 0) {
        qCDebug(lcTransfer).noquote()
            << "downloadSaveFilePath======cannot be written anew as a file of the user's own==="
            << platform::quotedLogText(path);
        // Without a save file nothing is requested; the end is still reported (as
        // a failed download, leaving no file) so that whoever waits goes on.
        finishFailedLater();
        return;
    }
    m_savedFile = CFileHandle(fd, path);
    m_pFile = new QFile;
    m_pFile->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    if (!IsDownloadUrl(m_url)) {
        qCDebug(lcTransfer).noquote() << "StartDownload======refused: not an http or https address====="
                                      << platform::quotedLogText(m_url.toString());
        finishFailedLater();
        return;
    }
    StartRequest(m_url);
}

void CNetworkDownloadManager::StartRequest(QUrl url) {
    QNetworkRequest request(url);
    // Redirects are followed here, one by one, so that each is seen and counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_pReply = m_networkManager.get(request);
    m_pReply->setReadBufferSize(kReadBufferBytes);
    connect(m_pReply, &QNetworkReply::finished, this, &CNetworkDownloadManager::httpFinished);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CNetworkDownloadManager::httpReadyRead);
    connect(m_pReply, &QNetworkReply::downloadProgress, this, &CNetworkDownloadManager::updateDataReadProgress);
    // The limit covers the connection, the TLS handshake and the wait for the
    // answer as well as the body; every piece of data restarts it.
    m_transferTimer.start(TransferTimeoutMs());
}

qint64 CNetworkDownloadManager::maxBytes() const {
    return m_eDownloadType == kDownloadType_iTunesSetup ? kMaxInstallerBytes : kMaxConfigFileBytes;
}

bool CNetworkDownloadManager::writeReceived() {
    const QByteArray data = m_pReply->readAll();
    m_nReceived += data.size();
    const qint64 announced = m_pReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (m_nReceived > maxBytes() || announced > maxBytes()) {
        qCDebug(lcTransfer).noquote() << "httpReadyRead======larger than the download may be=====" << maxBytes()
                                      << platform::quotedLogText(m_url.toString());
        return false;
    }
    if (m_pFile) m_pFile->write(data);
    return true;
}

void CNetworkDownloadManager::httpReadyRead() {
    if (!m_pReply) return;
    m_transferTimer.start(TransferTimeoutMs());
    if (writeReceived()) return;
    m_pReply->disconnect(this);
    m_pReply->abort();
    finishFailed();
}

void CNetworkDownloadManager::transferTimedOut() {
    if (!m_pReply) return;
    qCDebug(lcTransfer).noquote() << "httpFinished======no data within the time limit=====" << TransferTimeoutMs()
                                  << platform::quotedLogText(m_url.toString());
    // Ended here rather than through the reply's own end, so that the end is
    // reported exactly once whatever the reply does when it is aborted.
    m_pReply->disconnect(this);
    m_pReply->abort();
    finishFailed();
}

void CNetworkDownloadManager::updateDataReadProgress(qlonglong bytesReceived, qlonglong bytesTotal) {
    if (m_pReply) m_transferTimer.start(TransferTimeoutMs());
    emit SignalDownloadiTunesProcess(bytesReceived, bytesTotal);
}

bool CNetworkDownloadManager::isConfigDownload() const {
    return m_eDownloadType == kDownloadType_EmailConfig || m_eDownloadType == kDownloadType_iTunesSetupUrlConfig;
}

void CNetworkDownloadManager::finishFailedLater() {
    const int serial = m_nSerial;
    QTimer::singleShot(0, this, [this, serial]() {
        if (serial == m_nSerial) finishFailed();
    });
}

void CNetworkDownloadManager::finishFailed() {
    m_transferTimer.stop();
    delete m_pFile;
    m_pFile = nullptr;
    // Only the file this download made goes, never what took its name since.
    if (m_savedFile.IsOpen()) RemoveFileName(m_savedFile);
    m_savedFile.Close();
    if (m_pReply) m_pReply->deleteLater();
    m_pReply = nullptr;
    emit onDownloadFinished(m_eDownloadType);
}

void CNetworkDownloadManager::httpFinished() {
    if (!m_pReply) return;
    m_transferTimer.stop();
    const QVariant redirectionTarget = m_pReply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (m_pReply->error() != QNetworkReply::NoError) {
        finishFailed();
        return;
    }
    if (redirectionTarget.isNull()) {
        // What the reply still holds belongs to the body.
        if (m_pReply->bytesAvailable() > 0 && !writeReceived()) {
            finishFailed();
            return;
        }
        m_pReply->deleteLater();
        m_pReply = nullptr;
        delete m_pFile;
        m_pFile = nullptr;
        m_savedFile.Close();
        emit onDownloadFinished(m_eDownloadType);
        return;
    }

    const QUrl next = m_url.resolved(redirectionTarget.toUrl());
    // An endless chain, an address that is not http or https, and a
    // configuration file leaving https for plain http end the download as a
    // network error.
    const bool downgrade = isConfigDownload() &&
                           m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (++m_nRedirects > kMaxRedirects || downgrade || !IsDownloadUrl(next)) {
        qCDebug(lcTransfer).noquote() << "httpFinished======redirect refused====="
                                      << platform::quotedLogText(next.toString());
        finishFailed();
        return;
    }
    m_url = next;
    m_pReply->deleteLater();
    m_pReply = nullptr;
    // Only the final body is kept: the same file starts again from nothing.
    if (m_pFile) {
        m_pFile->resize(0);
        m_pFile->seek(0);
    }
    m_nReceived = 0;
    StartRequest(m_url);
}
