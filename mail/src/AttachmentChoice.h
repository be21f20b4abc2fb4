#pragma once
// The files one feedback mail carries, chosen before any of them is opened:
// the application folder's "crashcore.dmp", then the log files of its "Log"
// folder, smallest first. Each entry is looked at through its open folder
// without following a link (fstatat) and chosen under the rule its descriptor
// must pass again when it is opened (platform::fileRefusal). Only then are
// the chosen files opened, one at a time, each read and closed before the
// next: a mail never holds more than a couple of descriptors, so the
// descriptor limit cannot decide which logs go, however many there are.
//
// Every file left out, when chosen or when read, gets one line in the mail's
// log naming it and why.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <vector>

#include "mail/FeedbackAttachments.h"

class AttachmentChoice {
public:
    // Chooses from the application folder `appDir`; nothing when it cannot be
    // opened. The folders stay open until the files are read.
    explicit AttachmentChoice(const QString& appDir);
    ~AttachmentChoice();
    AttachmentChoice(const AttachmentChoice&) = delete;
    AttachmentChoice& operator=(const AttachmentChoice&) = delete;

    // The chosen files in mail order, each opened, checked and read within
    // the bounds (FeedbackAttachments). A file that changed since the choice
    // so that its descriptor fails the rule, or that is gone, is left out.
    QList<FeedbackAttachments::File> read() const;

private:
    struct Entry {
        int folderFd;
        QByteArray name;    // as the file system spells it
        QString fileName;   // the attachment's name: every character visible
        QString shownName;  // with its folder, for the log (logText)
        qint64 size;        // when chosen: the order and the mail's bound
    };

    void chooseDump();
    void chooseLogs();
    // The entry `name` of the folder `folderFd` (shown as `folder` + name)
    // when the rule takes it; logged and nothing otherwise.
    bool choose(int folderFd, const QByteArray& name, const QString& folder, Entry* entry) const;

    int m_appFd = -1;
    int m_logFd = -1;
    std::vector<Entry> m_entries;
};
