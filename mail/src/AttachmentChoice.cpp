#include "AttachmentChoice.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AttachmentFile.h"
#include "MailLogging.h"
#include "platform/LogText.h"
#include "platform/ShownText.h"

namespace {

const char kDumpName[] = "crashcore.dmp";
const char kLogFolder[] = "Log";

// One line per file that the mail does not carry: a missing attachment is
// never silent. Whoever named the file must not be able to end the line.
void leaveOut(const QString& shownName, const QString& why) {
    qCInfo(lcMail).noquote() << QStringLiteral("Not attached: %1 (%2)").arg(platform::logText(shownName), why);
}

// The entry names of an open folder, "." and ".." included.
std::vector<QByteArray> entryNames(int folderFd) {
    std::vector<QByteArray> names;
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

bool isLogName(const QByteArray& name) {
    if (name == "." || name == "..") return false;
    return QFileInfo(platform::textOfNativeName(name)).suffix() == QLatin1String("log");
}

}  // namespace

AttachmentChoice::AttachmentChoice(const QString& appDir) {
    m_appFd = ::open(platform::nativeNameOfText(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_appFd < 0) return;
    chooseDump();
    chooseLogs();
}

AttachmentChoice::~AttachmentChoice() {
    if (m_logFd >= 0) ::close(m_logFd);
    if (m_appFd >= 0) ::close(m_appFd);
}

void AttachmentChoice::chooseDump() {
    Entry dump;
    if (choose(m_appFd, kDumpName, QString(), &dump)) m_entries.push_back(dump);
}

void AttachmentChoice::chooseLogs() {
    m_logFd = ::openat(m_appFd, kLogFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_logFd < 0) {
        // No log folder is no loss; one that cannot be opened as a folder
        // (a link, say) leaves all its logs out.
        if (errno != ENOENT) {
            leaveOut(QLatin1String(kLogFolder), AttachmentFile::failure("not opened as a folder", errno));
        }
        return;
    }
    const QString folder = QLatin1String(kLogFolder) + QLatin1Char('/');
    std::vector<Entry> logs;
    for (const QByteArray& name : entryNames(m_logFd)) {
        Entry log;
        if (isLogName(name) && choose(m_logFd, name, folder, &log)) logs.push_back(log);
    }
    // Smallest first; equal sizes in reverse name order (the order the
    // folder listing has always given).
    std::stable_sort(logs.begin(), logs.end(), [](const Entry& a, const Entry& b) {
        if (a.size != b.size) return a.size < b.size;
        return QString::compare(a.fileName, b.fileName) > 0;
    });
    m_entries.insert(m_entries.end(), logs.begin(), logs.end());
}

bool AttachmentChoice::choose(int folderFd, const QByteArray& name, const QString& folder, Entry* entry) const {
    // The name keeps every byte: one that is not valid UTF-8 stays itself in
    // the log line (\xNN) and is written visibly into the attachment's name,
    // so two names that differ only in such bytes never go out as one. The
    // file itself is opened by its real bytes, `name`.
    const QString nameText = platform::textOfNativeName(name);
    struct stat status {};
    QString why;
    if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // No such file (most runs have no crash dump): nothing is left out.
        if (errno == ENOENT) return false;
        why = AttachmentFile::failure("could not be examined", errno);
    } else {
        why = AttachmentFile::refusal(platform::fileRefusal(status));
    }
    if (!why.isEmpty()) {
        leaveOut(folder + nameText, why);
        return false;
    }
    *entry =
        Entry{folderFd, name, platform::shownText(nameText), folder + nameText, static_cast<qint64>(status.st_size)};
    return true;
}

QList<FeedbackAttachments::File> AttachmentChoice::read() const {
    QList<FeedbackAttachments::File> files;
    qint64 left = FeedbackAttachments::kMaxMailBytes;
    for (const Entry& entry : m_entries) {
        // Once the mail's bound is used up, only empty files still fit.
        if (left <= 0 && entry.size > 0) {
            leaveOut(entry.shownName, QStringLiteral("the mail's size bound is reached"));
            continue;
        }
        // Opened only now, and closed before the next one.
        const AttachmentFile file(entry.folderFd, entry.name.constData());
        if (!file.isValid()) {
            leaveOut(entry.shownName, file.whyNotTaken());
            continue;
        }
        const qint64 room = std::min(FeedbackAttachments::kMaxFileBytes, left);
        const QByteArray bytes = file.readTail(room);
        // A file cut to what was left of the mail's bound fills the mail; its
        // size is the one its descriptor shows now.
        left = (room < FeedbackAttachments::kMaxFileBytes && file.size() > room) ? 0 : left - bytes.size();
        files << FeedbackAttachments::File{entry.fileName, bytes};
    }
    return files;
}
