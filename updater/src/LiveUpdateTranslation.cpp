/*
 * Picks and installs the updater's translation from a language name kept in a plain file under the
 * application folder. readLanguageFile opens the language folder as a descriptor, has
 * openLanguageFile open the file relative to it (creating it with "English" when missing), and
 * reads the whole text as UTF-8. loadTranslation then looks for a .qm file in the translation
 * folder whose name contains "<language>.qm" and installs the translator for it.
 */
#include "updater/LiveUpdateTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Programs.h"
#include "platform/ShownText.h"

namespace {

QString languageFolder() { return platform::applicationDir() + QStringLiteral("/language"); }

QString translationFolder() { return platform::applicationDir() + QStringLiteral("/language/qm/LiveUpdate/"); }

const char kLanguageFileName[] = "language";

// Opens the language file in the opened language folder `folder`, creating
// it with "English" when it is missing. A link at its name is never
// followed (nor is a dangling one made into a file elsewhere), and what is
// not a regular file is not waited for. -1 when there is no such file.
int openLanguageFile(int folder) {
    const int readFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::openat(folder, kLanguageFileName, readFlags);
    if (descriptor < 0 && errno == ENOENT) {
        const int created =
            ::openat(folder, kLanguageFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // With O_EXCL, a file made by another process between the two opens makes this fail with
        // EEXIST, and -1 is returned rather than reading that file.
        if (created < 0) return -1;
        static const char kEnglish[] = "English";
        // Seven bytes without the array's closing NUL; a short write counts as failure.
        const bool written = ::write(created, kEnglish, sizeof kEnglish - 1) == ssize_t(sizeof kEnglish - 1);
        ::close(created);
        if (!written) return -1;
        // Reopened with the read flags so the regular-file check below covers the new file too.
        descriptor = ::openat(folder, kLanguageFileName, readFlags);
    }
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

bool readLanguageFile(QString* name) {
    const int folder =
        ::open(platform::nativeNameOfText(languageFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const int descriptor = openLanguageFile(folder);
    ::close(folder);
    if (descriptor < 0) return false;
    QFile file;
    // AutoCloseHandle hands the descriptor to the QFile, which closes it when destroyed; only a
    // failed open leaves it to be closed here.
    const bool opened = file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        ::close(descriptor);
        return false;
    }
    const QString content = QString::fromUtf8(file.readAll());
    *name = content.isEmpty() ? QStringLiteral("English") : content;
    return true;
}

bool loadTranslation(QTranslator* translator) {
    QString language;
    if (!readLanguageFile(&language)) return false;
    const QString wanted = language + QStringLiteral(".qm");

    const QDir folder(translationFolder());
    if (!folder.exists()) return false;
    const QStringList names =
        folder.entryList({QStringLiteral("*.qm")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    if (names.isEmpty()) return false;

    // Used when nothing matches.
    QString selected = QStringLiteral("English.qm");
    for (const QString& name : names) {
        // Containment, not equality: for German, AtGerman.qm sorts before German.qm and is chosen.
        if (name.contains(wanted)) {
            selected = name;
            break;
        }
    }
    translator->load(translationFolder() + selected);
    QCoreApplication::installTranslator(translator);
    return true;
}
