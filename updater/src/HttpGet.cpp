#include "updater/HttpGet.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstddef>

#include "platform/Programs.h"
#include "platform/LogText.h"
#include "platform/RegularFile.h"
#include "UpdaterLogging.h"

Q_LOGGING_CATEGORY(lcUpdaterCheck, "velkin.check")

HttpGet::HttpGet(QObject* parent) : QObject(parent), m_pManager(new QNetworkAccessManager(this)) {
    connect(m_pManager, &QNetworkAccessManager::finished, this, &HttpGet::slotGetFinished);
}

int HttpGet::get(const QString& url) {
    m_strLastUrl = m_strCurrentUrl;
    m_strCurrentUrl = url;
    send(url);
    return 0;
}

namespace {

std::atomic<int> g_requestTimeoutMs{HttpGet::kRequestTimeoutMs};

const char kTimedOut[] = "zn_timed_out";
const char kTooLarge[] = "zn_too_large";

}  // namespace

void HttpGet::setRequestTimeoutForTesting(int milliseconds) {
    g_requestTimeoutMs = milliseconds > 0 ? milliseconds : kRequestTimeoutMs;
}

void HttpGet::send(const QString& url) {
    QNetworkReply* reply = m_pManager->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    // A server may accept and never answer, or answer without end: the whole
    // request has a time limit, and running out of it is a failed send.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    limit->start(g_requestTimeoutMs.load());
    // The whole answer is held in memory: one beyond any reply of the update
    // server is a failed send too.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received <= kMaxReplyBytes || reply->property(kTooLarge).toBool()) return;
        reply->setProperty(kTooLarge, true);
        // Not from inside the reply's own signal; a reply that finishes
        // meanwhile is judged by the mark.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
}

void HttpGet::writeVersionNotes(const QString& body) {
    const QString path = platform::applicationDir() + QStringLiteral("/ver.txt");
    qCDebug(lcUpdaterCheck).noquote() << "Zn LiveUpdate: ver file" << platform::quotedLogText(path);
    // Written anew, and only in place of a file of the user's own (the rule:
    // platform/README.md); anything else there is skipped like an unwritable
    // file. The old file is replaced only once the new one is whole, so a
    // full disk leaves it as it was.
    const QByteArray bytes = (body + QLatin1Char('\n')).toLocal8Bit();  // the local 8-bit encoding
    platform::replaceRegularFile(QFile::encodeName(path).constData(), bytes.constData(),
                                 static_cast<std::size_t>(bytes.size()), 0666);
}

void HttpGet::slotGetFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError && !reply->property(kTooLarge).toBool()) {
        m_nRetryCount = 0;
        const QString body = QString::fromUtf8(reply->readAll());
        if (body.contains(QStringLiteral("What's New"))) writeVersionNotes(body);
        emit signalGetFinished(reply->url().toString(), body);
        return;
    }

    if (m_strCurrentUrl == m_strLastUrl) {
        ++m_nRetryCount;
        if (m_nRetryCount > 3) {
            m_nRetryCount = 0;
            QString reason = reply->errorString();
            if (reply->property(kTimedOut).toBool()) reason = tr("The server did not answer in time");
            if (reply->property(kTooLarge).toBool()) reason = tr("The server's answer is too large");
            emit reportError(tr("Network error: %1,please check the network.").arg(reason));
            return;
        }
    } else {
        m_strLastUrl = m_strCurrentUrl;
        ++m_nRetryCount;
    }
    send(m_strCurrentUrl);
}
