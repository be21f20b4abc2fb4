#pragma once
// One HTTP(S) download at a time into a file of the application folder: the
// configuration files at start and the iTunes installer. A request that moves
// no data for TransferTimeoutMs() (a server that accepts and never answers, or
// stops in the middle) is ended as a network error, and so is an address that
// is not http or https (the first one or a redirect's) and a body larger than
// its kind's ceiling. The body goes to the file as it comes, through a read
// buffer of kReadBufferBytes, so memory stays the same whatever the size.
#include <QFile>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "transfer/FileHandle.h"
#include "types/CommonTypes.h"

class CNetworkDownloadManager : public QObject {
    Q_OBJECT
public:
    // Redirects followed for one download before it is ended as a network error.
    static constexpr int kMaxRedirects = 10;
    // How long a request may go without receiving anything: from its send to
    // the first bytes, and between any two pieces of the body.
    static constexpr int kTransferTimeoutMs = 30000;
    // The most the reply holds before it is written: the rest waits in the
    // network until there is room, however fast the server sends.
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    // The largest body taken: the installer (about 200 MB) and the
    // configuration files (a few KiB, read only up to 4 MiB) with a wide
    // margin. A larger body, received or announced, ends the download as a
    // network error instead of filling the disk.
    static constexpr qint64 kMaxInstallerBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxConfigFileBytes = qint64(16) * 1024 * 1024;

    // The limit in force: kTransferTimeoutMs unless a test set another one
    // (0 or less: back to kTransferTimeoutMs). It applies to requests sent
    // from then on.
    static int TransferTimeoutMs();
    static void SetTransferTimeoutMs(int timeoutMs);

    explicit CNetworkDownloadManager(QObject* parent = nullptr);
    ~CNetworkDownloadManager() override;

    // Saves `url` as application folder + "/" + fileName. Ends with one
    // onDownloadFinished(type); a download that fails leaves no file. The file
    // is written anew as a file of the user's own (mode 0644) and never
    // through a link: a link, a FIFO or another user's file under that name
    // stays as it is, and the download ends as one that could not be saved.
    void StartDownload(QString fileName, QUrl url, DOWNLOADTYPE type);

    // Whether an address may be fetched: http and https only, so that no
    // table entry or redirect reads a local file (file:) or anything else.
    static bool IsDownloadUrl(const QUrl& url);

signals:
    void onDownloadFinished(DOWNLOADTYPE type);
    void SignalDownloadiTunesProcess(qlonglong bytesReceived, qlonglong bytesTotal);

public slots:
    void httpFinished();
    void httpReadyRead();
    void updateDataReadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    void StartRequest(QUrl url);
    // Ends the download from the event loop, never from inside StartDownload,
    // unless another download was started meanwhile.
    void finishFailedLater();
    void finishFailed();
    // Writes what the reply holds; false (and logged) when the body passes
    // the ceiling of its kind.
    bool writeReceived();
    qint64 maxBytes() const;
    // No data came within the time limit: the request ends as a network error.
    void transferTimedOut();
    bool isConfigDownload() const;

    DOWNLOADTYPE m_eDownloadType;
    QUrl m_url;
    QNetworkAccessManager m_networkManager;
    QNetworkReply* m_pReply;
    QFile* m_pFile;  // writes to m_savedFile
    CFileHandle m_savedFile;
    qint64 m_nReceived = 0;  // bytes of the current request's body
    int m_nRedirects;
    int m_nSerial = 0;  // counts the downloads started
    // Restarted by every piece of data; runs only while a request is out.
    QTimer m_transferTimer;
};

// The end signal can be queued and spied on.
Q_DECLARE_METATYPE(DOWNLOADTYPE)
