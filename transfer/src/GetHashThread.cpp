/*
 * Hashes a file on a worker thread: SetFilePath records the path and check type and starts run(),
 * which opens the file only through OpenOwnFileToRead and streams it through SHA-1. The hex digest
 * and the still-open file are stored under the mutex before SignalCheckFinished is emitted. The
 * owner then reads them through GetHashValue and TakeHashedFile.
 */
#include "transfer/GetHashThread.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include "platform/LogText.h"
#include "transfer/FileTools.h"
#include "TransferLogging.h"

CGetHashThread::CGetHashThread(QObject* parent) : QThread(parent), m_nCheckType(0) {}

CGetHashThread::~CGetHashThread() {
    requestInterruption();
    wait();
}

void CGetHashThread::SetFilePath(int checkType, QString path) {
    m_strFilePath = path;
    m_nCheckType = checkType;
    qCDebug(lcTransfer).noquote() << "CGetHashThread::SetFilePath ========m_strFilePath="
                                  << platform::quotedLogText(m_strFilePath) << "===m_nCheckType====" << m_nCheckType;
    start();
}

QString CGetHashThread::GetHashValue() {
    QMutexLocker lock(&m_mutex);
    return m_strHashValue;
}

CFileHandle CGetHashThread::TakeHashedFile() {
    QMutexLocker lock(&m_mutex);
    return std::move(m_hashedFile);
}

void CGetHashThread::run() {
    {
        // A file from the previous run that was never taken is closed first, so it does not stay
        // open beside the new one.
        QMutexLocker lock(&m_mutex);
        m_hashedFile.Close();
    }
    QString refusal;
    CFileHandle opened = OpenOwnFileToRead(m_strFilePath, &refusal);
    QString value;
    if (!opened.IsOpen()) {
        qCDebug(lcTransfer).noquote() << "run=====not hashed===" << platform::quotedLogText(m_strFilePath)
                                      << "===" << refusal;
    } else {
        QFile file;
        // DontCloseHandle lets QFile only borrow the descriptor; `opened` keeps owning it, so it
        // can be handed on afterwards.
        file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        // Streamed in blocks (the installer is about 200 MB); a stop request
        // ends it between blocks.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        QByteArray block(1 << 20, Qt::Uninitialized);
        bool complete = false;
        while (!isInterruptionRequested()) {
            const qint64 n = file.read(block.data(), block.size());
            // A read of 0 means end of file, and the digest is complete; -1 means a read error.
            // Leaving through a stop request also keeps complete false.
            if (n <= 0) {
                complete = n == 0;
                break;
            }
            hash.addData(block.constData(), int(n));
        }
        file.close();
        // An incomplete run stores an empty hash and a closed handle.
        if (complete)
            value = QString::fromLatin1(hash.result().toHex());
        else
            opened.Close();
    }
    {
        QMutexLocker lock(&m_mutex);
        m_strHashValue = value;
        m_hashedFile = std::move(opened);
    }
    qCDebug(lcTransfer) << "run m_strHashValue =========" << value;
    emit SignalCheckFinished(m_nCheckType, value);
}

bool IsSameHash(const QString& computed, const QString& expected) {
    // An empty hash never matches, not even another empty one.
    if (computed.isEmpty() || expected.isEmpty()) return false;
    return computed.compare(expected, Qt::CaseInsensitive) == 0;
}
