#pragma once
// One file taken for a mail attachment. It is opened once, relative to an open
// folder, without following a link and without waiting (a FIFO must not hang
// the dialog), and kept only when its descriptor passes the rule for files of
// the user's own (platform::fileRefusal; platform/README.md). Its bytes are
// read from that descriptor only, so a name swapped for a link afterwards
// changes nothing.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "platform/RegularFile.h"

class AttachmentFile {
public:
    // Why a file is not taken, in the words of the mail's log line, for what
    // the rule says of it (platform::fileRefusal); empty when it is taken.
    // The choice of the files and the descriptor opened afterwards are held
    // to this one rule.
    static QString refusal(platform::FileRefusal refusal);
    // Why a file is not taken when a step failed with `error`: the step's
    // words ("could not be opened") and the system's text for the error.
    static QString failure(const char* what, int error);

    // Takes `name` in the folder open as `folderFd`; not valid when the entry
    // is missing or cannot be taken.
    AttachmentFile(int folderFd, const char* name);
    ~AttachmentFile();
    AttachmentFile(const AttachmentFile&) = delete;
    AttachmentFile& operator=(const AttachmentFile&) = delete;

    bool isValid() const;
    // Why the file was not taken; empty when it was.
    const QString& whyNotTaken() const;
    // The size the descriptor showed when the file was taken.
    qint64 size() const;
    // The whole file when it has at most `limit` bytes; otherwise its last
    // `limit` bytes at most (where a log's newest lines are), starting at a
    // line start when one is near. Only those bytes are read; a file that has
    // shrunk since it was taken gives the bytes still there.
    QByteArray readTail(qint64 limit) const;

private:
    // Up to `length` bytes from `offset`; fewer when the file has shrunk.
    QByteArray readAt(qint64 offset, qint64 length) const;

    int m_fd = -1;
    qint64 m_size = 0;
    QString m_whyNotTaken;
};
