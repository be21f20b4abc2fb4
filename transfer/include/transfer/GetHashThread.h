#pragma once
// Computes the SHA-1 of the installer file on a thread of its own.
#include <QMutex>
#include <QString>
#include <QThread>

#include "transfer/FileHandle.h"

class CGetHashThread : public QThread {
    Q_OBJECT
public:
    explicit CGetHashThread(QObject* parent = nullptr);
    // Asks a running hash to stop and waits for the thread: it never outlives
    // its object (a QThread destroyed while running ends the program), also
    // when its owner goes right after the result arrived.
    ~CGetHashThread() override;

    // Remembers the file and the check type and starts the thread. The file
    // is hashed only when it is a regular file of the user's own that no one
    // else may write to (OpenOwnFileToRead); it is opened without following a
    // link.
    void SetFilePath(int checkType, QString path);
    // The lower-case hex SHA-1 of the last run; empty when the file could not be
    // read, was refused (or the run was stopped).
    QString GetHashValue();
    // The file the last run hashed, still open, for whoever goes on with the
    // very file whose hash was taken (7-Zip unpacks it through its
    // descriptor); closed when it had no hash. Once taken, the thread holds no
    // file until its next run.
    CFileHandle TakeHashedFile();

signals:
    void SignalCheckFinished(int checkType, QString hashValue);

protected:
    void run() override;

private:
    QString m_strFilePath;
    QString m_strHashValue;    // written by the thread, read by its owner: under m_mutex
    CFileHandle m_hashedFile;  // likewise
    int m_nCheckType;
    QMutex m_mutex;
};

// True only when both hashes are non-empty and equal ignoring letter case.
bool IsSameHash(const QString& computed, const QString& expected);
