// Folder removal, unpacking and installer hashing of the installer acquisition.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include "transfer/FileHandle.h"
#include "transfer/FileTools.h"
#include "transfer/GetHashThread.h"
#include "testsupport/FolderRace.h"
#include "testsupport/UnremovableFile.h"

namespace {
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// `count` small files named prefix0, prefix1, ... in `dir`.
void writeFiles(const QString& dir, const QString& prefix, int count) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QFile f(dir + "/" + prefix + QString::number(i));
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("x");
    }
}

int filesBelow(const QString& dir) {
    int count = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Makes an entry whose name is the given bytes (not necessarily UTF-8).
bool makeFileAt(const QByteArray& dir, const QByteArray& name, mode_t mode = 0644) {
    const int fd = open((dir + "/" + name).constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) return false;
    return close(fd) == 0;
}

bool setMode(const QString& path, mode_t mode) { return chmod(QFile::encodeName(path).constData(), mode) == 0; }

// The device and inode of what `path` names, without following a link.
QPair<dev_t, ino_t> identity(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_dev, info.st_ino};
}

QPair<dev_t, ino_t> identity(const CFileHandle& file) {
    struct stat info {};
    if (!file.IsOpen() || fstat(file.Descriptor(), &info) != 0) return {};
    return {info.st_dev, info.st_ino};
}

QByteArray contentOf(const CFileHandle& file) {
    QFile reader(file.DescriptorPath());
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
}

// An account that is not the one running the test, for files of another user.
uid_t otherUser() {
    const struct passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// A 7-Zip archive of `files` (name, content), made by the real 7z.
bool packArchive(const QString& sevenZip, const QString& archive, const QList<QPair<QString, QByteArray>>& files) {
    QTemporaryDir source;
    for (const auto& file : files) writeFile(source.path() + "/" + file.first, file.second);
    QProcess pack;
    pack.setWorkingDirectory(source.path());
    pack.start(sevenZip, {"a", "-t7z", "-bd", archive, "."});
    return pack.waitForFinished(30000) && pack.exitStatus() == QProcess::NormalExit && pack.exitCode() == 0;
}

// A fake 7z: a shell script with the given body.
QString fakeProgram(const QString& dir, const QString& body) {
    const QString path = dir + "/fake7z";
    writeFile(path, "#!/bin/sh\n" + body.toUtf8() + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}
}  // namespace

class TestFileTools : public QObject {
    Q_OBJECT
private slots:
    void deleteDirectoryRemovesTreeButNotLinkTargets() {
        QTemporaryDir tmp;
        const QString outside = tmp.path() + "/outside";
        writeFile(outside + "/keep.txt", "keep");
        const QString target = tmp.path() + "/iTunesSetup";
        writeFile(target + "/a/b/c.txt", "c");
        writeFile(target + "/.hidden", "h");
        QVERIFY(QFile::link(outside, target + "/linkToOutside"));
        QVERIFY(QFile::link(outside + "/keep.txt", target + "/a/fileLink"));
        QVERIFY(QFile::link(tmp.path() + "/nowhere", target + "/dangling"));
        QVERIFY(QFile::link(target, target + "/a/loop"));  // a link back to the top

        QVERIFY(DeleteDirectory(target));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFile::exists(outside + "/keep.txt"));
    }

    void deleteDirectoryOnALinkRemovesOnlyTheLink() {
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/real/x.txt", "x");
        QVERIFY(QFile::link(tmp.path() + "/real", tmp.path() + "/alias"));
        QVERIFY(DeleteDirectory(tmp.path() + "/alias"));
        QVERIFY(QFile::exists(tmp.path() + "/real/x.txt"));
    }

    void deleteDirectoryEndsOnAnEntryItCannotRemove() {
        QTemporaryDir tmp;
        const QString target = tmp.path() + "/t";
        writeFile(target + "/locked/inner.txt", "x");
        writeFile(target + "/other.txt", "y");
        testsupport::UnremovableFile locked(QFile::encodeName(target + "/locked/inner.txt").toStdString());
        QVERIFY2(locked.isValid(), "the file could not be made unremovable");
        QVERIFY(!DeleteDirectory(target));  // returns instead of looping
        QCOMPARE(readFile(target + "/locked/inner.txt"), QByteArray("x"));
        QVERIFY(!QFileInfo::exists(target + "/other.txt"));
    }

    // A local process exchanges a sub-folder of the folder being deleted with a
    // link to another folder, in a loop, while the deletion runs: nothing in
    // the other folder may go. Several rounds, since each meets the exchanges
    // at other moments.
    void deleteDirectoryStaysInsideWhileAFolderIsSwappedForALink() {
        for (int round = 0; round < 4; ++round) {
            QTemporaryDir tmp;
            const QString outside = tmp.path() + "/outside";
            writeFiles(outside, "canary", 100);
            writeFiles(outside + "/nested", "canary", 100);
            const int canaries = filesBelow(outside);
            const QString target = tmp.path() + "/iTunesSetup";
            for (int d = 0; d < 6; ++d) writeFiles(target + "/pkg/sub/d" + QString::number(d), "f", 150);
            writeFiles(target + "/pkg", "top", 50);
            QVERIFY(QFile::link(outside, tmp.path() + "/swap"));

            testsupport::FolderLinkSwapper racer(QFile::encodeName(target + "/pkg/sub").toStdString(),
                                                 QFile::encodeName(tmp.path() + "/swap").toStdString());
            DeleteDirectory(target);
            racer.stop();
            QVERIFY2(racer.firstSwapDone(), "the racer could not exchange the folder and the link");
            QCOMPARE(filesBelow(outside), canaries);
        }
    }

    // Names are removed as the bytes they are: one that is not valid UTF-8
    // (a file, a folder and a file in it) would otherwise stay for good. A
    // read-only file (7-Zip may unpack one) goes as well.
    void deleteDirectoryRemovesNamesThatAreNotUtf8AndReadOnlyFiles() {
        QTemporaryDir tmp;
        const QString target = tmp.path() + "/iTunesSetup";
        QVERIFY(QDir().mkpath(target));
        const QByteArray native = QFile::encodeName(target);
        QVERIFY(makeFileAt(native, "\xff\xfe-latin1-\xe9.bin"));
        QVERIFY(mkdir((native + "/dir-\xc3\x28").constData(), 0755) == 0);
        QVERIFY(makeFileAt(native + "/dir-\xc3\x28", "inner-\x80"));
        QVERIFY(makeFileAt(native, "read-only", 0444));
        QVERIFY(DeleteDirectory(target));
        QVERIFY(!QFileInfo::exists(target));
    }

    // A bind mount inside the folder (made in a private mount namespace of a
    // child) is not entered: the mounted folder keeps everything, and the
    // folder, which still holds the mount point, is reported not gone.
    void deleteDirectoryLeavesABindMountAlone() {
        QTemporaryDir tmp;
        const QString outside = tmp.path() + "/outside";
        writeFiles(outside + "/nested", "canary", 20);
        const QString target = tmp.path() + "/iTunesSetup";
        writeFiles(target + "/a", "f", 20);
        QVERIFY(QDir().mkpath(target + "/a/mounted"));
        const int code = testsupport::runInChild([&] {
            if (!testsupport::bindMountPrivately(QFile::encodeName(outside).toStdString(),
                                                 QFile::encodeName(target + "/a/mounted").toStdString()))
                return testsupport::kCannotSetUp;
            if (DeleteDirectory(target)) return 1;
            if (filesBelow(target + "/a/mounted") != 20) return 2;
            if (filesBelow(target) != 20) return 3;  // everything else went
            return 0;
        });
        if (code == testsupport::kCannotSetUp) {
            if (testsupport::underCi()) QFAIL("a private mount namespace with a bind mount is not possible here");
            QSKIP("a private mount namespace with a bind mount is not possible here (needs root)");
        }
        QCOMPARE(code, 0);
        QCOMPARE(filesBelow(outside), 20);
    }

    // A path with a "." or ".." part is refused and removes nothing: "top/a/.."
    // is top itself, and ".." after a link leads into the link's target's
    // parent, outside top.
    void deleteDirectoryRefusesDotParts_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("a/..") << "top/a/..";
        QTest::newRow("a/../ with a separator") << "top/a/../";
        QTest::newRow("a/../a") << "top/a/../a";
        QTest::newRow("a/./..") << "top/a/./..";
        QTest::newRow("a/.") << "top/a/.";
        QTest::newRow("./a in the middle") << "top/./a";
        QTest::newRow("link/../victim") << "top/link/../victim";
    }
    void deleteDirectoryRefusesDotParts() {
        QFETCH(QString, path);
        QTemporaryDir tmp;
        const QString top = tmp.path() + "/top";
        writeFiles(top + "/a", "f", 3);
        writeFiles(top, "t", 3);
        writeFiles(tmp.path() + "/elsewhere/sub", "s", 3);
        writeFiles(tmp.path() + "/elsewhere/victim", "v", 3);
        QVERIFY(QFile::link(tmp.path() + "/elsewhere/sub", top + "/link"));
        const int before = filesBelow(tmp.path());

        QVERIFY(!DeleteDirectory(tmp.path() + "/" + path));
        QCOMPARE(filesBelow(tmp.path()), before);
        QVERIFY(QFileInfo(top + "/a").isDir());
        QVERIFY(QFileInfo(tmp.path() + "/elsewhere/victim").isDir());
    }

    // A folder whose parent is missing is gone; one whose parent cannot be
    // opened (a regular file's "sub") is not reported removed.
    void deleteDirectoryWhereTheParentIsNoFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gone");
        QTest::newRow("parent is a regular file") << "file/sub" << false;
        QTest::newRow("parent is a link to a regular file") << "file-link/sub" << false;
        QTest::newRow("parent missing") << "missing/sub" << true;
        QTest::newRow("folder missing") << "missing" << true;
    }
    void deleteDirectoryWhereTheParentIsNoFolder() {
        QFETCH(QString, path);
        QFETCH(bool, gone);
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/file", "a file, not a folder");
        QVERIFY(QFile::link(tmp.path() + "/file", tmp.path() + "/file-link"));
        QCOMPARE(DeleteDirectory(tmp.path() + "/" + path), gone);
        QCOMPARE(readFile(tmp.path() + "/file"), QByteArray("a file, not a folder"));
    }

    // What OpenOwnFileToRead takes: only a regular file of the user's own
    // with one name that no one else may write to, never through a link, and
    // a FIFO without waiting for a writer.
    void openOwnFileToRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        QTest::newRow("own file, 0644") << "file" << true;
        QTest::newRow("own file, 0600") << "private" << true;
        QTest::newRow("own file, group may write") << "group-writable" << false;
        QTest::newRow("own file, others may write") << "others-writable" << false;
        QTest::newRow("link to an own file") << "link" << false;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("second name of a file") << "hard-link" << false;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("another user's file") << "other-user" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void openOwnFileToRead() {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        QTemporaryDir tmp;
        const QString name = tmp.path() + "/iTunesSetup.exe";
        const QString real = tmp.path() + "/real.exe";
        writeFile(real, "the installer");
        QVERIFY(setMode(real, 0644));
        if (kind == "file" || kind == "private" || kind == "group-writable" || kind == "others-writable" ||
            kind == "hard-link" || kind == "other-user") {
            writeFile(name, "the installer");
            const mode_t mode = kind == "private"           ? 0600
                                : kind == "group-writable"  ? 0664
                                : kind == "others-writable" ? 0646
                                                            : 0644;
            QVERIFY(setMode(name, mode));
            if (kind == "hard-link")
                QVERIFY(link(QFile::encodeName(name).constData(),
                             QFile::encodeName(tmp.path() + "/second").constData()) == 0);
            if (kind == "other-user") {
                if (geteuid() != 0) QSKIP("only root can make a file of another user");
                QVERIFY(chown(QFile::encodeName(name).constData(), otherUser(), getegid()) == 0);
            }
        } else if (kind == "link") {
            QVERIFY(QFile::link(real, name));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(tmp.path() + "/nowhere", name));
        } else if (kind == "fifo") {
            QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(name));
        }
        QString refusal;
        const CFileHandle file = OpenOwnFileToRead(name, &refusal);
        QCOMPARE(file.IsOpen(), opened);
        QCOMPARE(refusal.isEmpty(), opened);
        if (opened) {
            QCOMPARE(file.Path(), name);
            QCOMPARE(contentOf(file), QByteArray("the installer"));
        }
        // Nothing was made at the name of a dangling link.
        QVERIFY(!QFileInfo::exists(tmp.path() + "/nowhere"));
    }

    // MakeOwnFolder makes a new folder of mode 0700 whatever the umask, and
    // refuses a name that is taken, a link included, leaving it as it was.
    void makeOwnFolder_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<bool>("made");
        QTest::newRow("name free") << "" << true;
        QTest::newRow("an old folder") << "folder" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a dangling link") << "dangling" << false;
        QTest::newRow("no parent") << "no parent" << false;
    }
    void makeOwnFolder() {
        QFETCH(QString, inTheWay);
        QFETCH(bool, made);
        QTemporaryDir tmp;
        QString path = tmp.path() + "/iTunesSetup";
        const QString elsewhere = tmp.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        if (inTheWay == "folder") writeFile(path + "/old.msi", "old");
        if (inTheWay == "file") writeFile(path, "a file");
        if (inTheWay == "link") QVERIFY(QFile::link(elsewhere, path));
        if (inTheWay == "dangling") QVERIFY(QFile::link(tmp.path() + "/nowhere", path));
        if (inTheWay == "no parent") path = tmp.path() + "/missing/iTunesSetup";
        const auto before = identity(path);

        QString refusal;
        const CFileHandle folder = MakeOwnFolder(path, &refusal);
        QCOMPARE(folder.IsOpen(), made);
        QCOMPARE(refusal.isEmpty(), made);
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(!QFileInfo::exists(tmp.path() + "/nowhere"));
        if (!made) {
            QCOMPARE(identity(path), before);
            if (inTheWay == "folder") QCOMPARE(readFile(path + "/old.msi"), QByteArray("old"));
            return;
        }
        struct stat info {};
        QVERIFY(lstat(QFile::encodeName(path).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QCOMPARE(info.st_uid, geteuid());
        QCOMPARE(identity(folder), identity(path));
        QVERIFY(QDir(path).isEmpty());
    }

    // RemoveFileName removes the name only while it leads to the open file.
    void removeFileName_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("name unchanged") << "";
        QTest::newRow("name taken by another file") << "other file";
        QTest::newRow("name taken by a link to the file") << "link";
        QTest::newRow("name removed") << "removed";
    }
    void removeFileName() {
        QFETCH(QString, meanwhile);
        QTemporaryDir tmp;
        const QString name = tmp.path() + "/iTunesSetup.exe";
        writeFile(name, "downloaded");
        QVERIFY(setMode(name, 0644));
        QString refusal;
        const CFileHandle file = OpenOwnFileToRead(name, &refusal);
        QVERIFY2(file.IsOpen(), qPrintable(refusal));
        const QString moved = tmp.path() + "/moved.exe";
        if (!meanwhile.isEmpty()) QVERIFY(QFile::rename(name, moved));
        if (meanwhile == "other file") writeFile(name, "someone else's");
        if (meanwhile == "link") QVERIFY(QFile::link(moved, name));
        const auto before = identity(name);

        // Either way the name no longer leads to the file.
        QVERIFY(RemoveFileName(file));
        if (meanwhile.isEmpty()) {
            QVERIFY(!QFileInfo::exists(name));
        } else {
            // What took the name, and the file under its new name, stay.
            QCOMPARE(identity(name), before);
            QCOMPARE(readFile(moved), QByteArray("downloaded"));
        }
        if (meanwhile == "other file") QCOMPARE(readFile(name), QByteArray("someone else's"));
    }

    // 7-Zip reached through descriptors unpacks the archive and into the
    // folder that were opened, whatever took their names afterwards: here
    // another archive takes the archive's name, and a link to another folder
    // the folder's.
    void unzipThroughDescriptors() {
        const QString sevenZip = QStandardPaths::findExecutable("7z");
        if (sevenZip.isEmpty()) QSKIP("7z is not installed (p7zip-full)");
        QTemporaryDir tmp;
        const QString archive = tmp.path() + "/iTunesSetup.exe";
        QVERIFY(packArchive(sevenZip, archive, {{"iTunes64.msi/COMPONENT", "checked"}}));
        QVERIFY(setMode(archive, 0644));
        QString refusal;
        const CFileHandle installer = OpenOwnFileToRead(archive, &refusal);
        QVERIFY2(installer.IsOpen(), qPrintable(refusal));
        const QString target = tmp.path() + "/iTunesSetup";
        const CFileHandle folder = MakeOwnFolder(target, &refusal);
        QVERIFY2(folder.IsOpen(), qPrintable(refusal));

        QVERIFY(QFile::rename(archive, tmp.path() + "/checked.exe"));
        QVERIFY(packArchive(sevenZip, archive, {{"iTunes64.msi/COMPONENT", "forged"}}));
        QVERIFY(QFile::rename(target, tmp.path() + "/made"));
        QVERIFY(QDir().mkpath(tmp.path() + "/elsewhere"));
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", target));

        const UnzipResult r =
            RunUnzip(sevenZip, {"x", installer.DescriptorPath(), "-y", "-o" + folder.DescriptorPath()},
                     folder.DescriptorPath(), 30000, {installer.Descriptor(), folder.Descriptor()});
        QVERIFY2(r.success(), r.output.constData());
        QCOMPARE(readFile(tmp.path() + "/made/iTunes64.msi/COMPONENT"), QByteArray("checked"));
        QVERIFY(QDir(tmp.path() + "/elsewhere").isEmpty());
    }

    // The descriptors go to 7-Zip only: in this process they stay
    // close-on-exec, so no other program started meanwhile inherits them.
    void unzipPassesDescriptorsOnlyTo7Zip() {
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/iTunesSetup.exe", "archive");
        QVERIFY(setMode(tmp.path() + "/iTunesSetup.exe", 0644));
        QString refusal;
        const CFileHandle installer = OpenOwnFileToRead(tmp.path() + "/iTunesSetup.exe", &refusal);
        QVERIFY(installer.IsOpen());
        const QString program = fakeProgram(tmp.path(),
                                            "d=$(echo \"$4\" | sed 's/^-o//'); mkdir -p \"$d\"; "
                                            "cat \"$2\" > \"$d/seen\"");
        const QString target = tmp.path() + "/iTunesSetup";
        const UnzipResult r = RunUnzip(program, {"x", installer.DescriptorPath(), "-y", "-o" + target}, target, 10000,
                                       {installer.Descriptor()});
        QVERIFY2(r.success(), r.output.constData());
        QCOMPARE(readFile(target + "/seen"), QByteArray("archive"));
        QVERIFY(fcntl(installer.Descriptor(), F_GETFD) & FD_CLOEXEC);
    }

    // 7-Zip's exit codes: 0 success, 1 warnings (a success when something
    // was unpacked), 2 and above errors; a death by any signal is a failure,
    // and a hung 7-Zip is ended at the limit.
    void unzipResults_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("warnings");
        QTest::addColumn<bool>("finished");
        // The target folder is "$4" without its "-o" prefix.
        const QString folder = "d=$(echo \"$4\" | sed 's/^-o//'); mkdir -p \"$d\"; ";
        const QString mk = folder + "echo x > \"$d/unpacked\"; ";
        QTest::newRow("good") << mk + "exit 0" << 10000 << true << false << true;
        QTest::newRow("warnings") << mk + "echo 'WARNING: a file was skipped'; exit 1" << 10000 << true << true << true;
        QTest::newRow("warnings without the folder") << QString("exit 1") << 10000 << false << false << true;
        QTest::newRow("warnings, nothing unpacked") << folder + "exit 1" << 10000 << false << false << true;
        QTest::newRow("fatal error after partial output") << mk + "exit 2" << 10000 << false << false << true;
        QTest::newRow("command line error") << mk + "exit 7" << 10000 << false << false << true;
        QTest::newRow("out of memory") << mk + "exit 8" << 10000 << false << false << true;
        QTest::newRow("stopped by the user") << mk + "exit 255" << 10000 << false << false << true;
        QTest::newRow("no output") << QString("exit 0") << 10000 << false << false << true;
        QTest::newRow("nothing unpacked") << folder + "exit 0" << 10000 << false << false << true;
        QTest::newRow("hung, killed at the limit") << mk + "exec sleep 30" << 500 << false << false << false;
        QTest::newRow("crash") << mk + "kill -SEGV $$" << 10000 << false << false << true;
        // SIGHUP is signal 1: as an exit code it would read as "warnings".
        QTest::newRow("hangup") << mk + "kill -HUP $$" << 10000 << false << false << true;
        QTest::newRow("interrupted") << mk + "kill -INT $$" << 10000 << false << false << true;
    }
    void unzipResults() {
        QFETCH(QString, body);
        QFETCH(int, timeoutMs);
        QFETCH(bool, success);
        QFETCH(bool, warnings);
        QFETCH(bool, finished);
        QTemporaryDir tmp;
        const QString program = fakeProgram(tmp.path(), body);
        const QString target = tmp.path() + "/iTunesSetup";
        QElapsedTimer clock;
        clock.start();
        const UnzipResult r =
            RunUnzip(program, {"x", tmp.path() + "/iTunesSetup.exe", "-y", "-o" + target}, target, timeoutMs);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(r.success(), success);
        QCOMPARE(r.hasWarnings(), warnings);
        QCOMPARE(r.finished, finished);
        QVERIFY(r.started);
        if (warnings) QVERIFY(r.output.contains("WARNING: a file was skipped"));
        // A hung 7-Zip is ended at its limit, not seconds after it.
        if (!finished)
            QVERIFY2(elapsed >= timeoutMs && elapsed < timeoutMs + 2000, qPrintable(QString::number(elapsed)));
    }

    // The installer's unpacking waits minutes, not seconds, before it kills
    // 7-Zip; a test may shorten it and set it back.
    void unzipTimeLimit() {
        QVERIFY(kUnzipTimeoutMs >= 5 * 60 * 1000);
        QCOMPARE(UnzipTimeoutMs(), kUnzipTimeoutMs);
        SetUnzipTimeoutMs(1500);
        QCOMPARE(UnzipTimeoutMs(), 1500);
        SetUnzipTimeoutMs(0);
        QCOMPARE(UnzipTimeoutMs(), kUnzipTimeoutMs);
    }

    // The wait keeps the calling thread's events going (the window paints on
    // while the real installer takes minutes): this 7z finishes only once a
    // timer of the calling thread has fired and written its go file.
    void unzipKeepsEventsGoing() {
        QTemporaryDir tmp;
        const QString go = tmp.path() + "/go";
        const QString program =
            fakeProgram(tmp.path(),
                        "d=$(echo \"$4\" | sed 's/^-o//'); i=0\n"
                        "while [ ! -e '" +
                            go +
                            "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                            "[ -e '" +
                            go + "' ] || exit 3\nmkdir -p \"$d\"; echo x > \"$d/unpacked\"; exit 0");
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, [go] { writeFile(go, "go"); });
        timer.start(100);
        const QString target = tmp.path() + "/iTunesSetup";
        const UnzipResult r =
            RunUnzip(program, {"x", tmp.path() + "/iTunesSetup.exe", "-y", "-o" + target}, target, 30000);
        QVERIFY2(r.success(), r.output.constData());
        QCOMPARE(r.exitCode, 0);
    }

    void unzipMissingProgram() {
        QTemporaryDir tmp;
        QDir().mkpath(tmp.path() + "/iTunesSetup");  // a stale folder does not make success
        const UnzipResult r = RunUnzip(tmp.path() + "/no-such-7z", {"x"}, tmp.path() + "/iTunesSetup", 2000);
        QVERIFY(!r.started);
        QVERIFY(!r.success());
    }

    void unzipWithReal7zReplacesStaleFolder() {
        const QString sevenZip = QStandardPaths::findExecutable("7z");
        if (sevenZip.isEmpty()) QSKIP("7z is not installed (p7zip-full)");
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/src/Setup/iTunes.msi", QByteArray(4096, 'i'));
        writeFile(tmp.path() + "/src/Setup/manifest.txt", "m");
        QProcess pack;
        pack.setWorkingDirectory(tmp.path() + "/src");
        pack.start(sevenZip, {"a", "-t7z", tmp.path() + "/iTunesSetup.exe", "Setup"});
        QVERIFY(pack.waitForFinished(30000));
        QCOMPARE(pack.exitCode(), 0);

        const QString target = tmp.path() + "/iTunesSetup";
        writeFile(target + "/stale-from-earlier-run.txt", "old");
        QVERIFY(DeleteDirectory(target));
        const UnzipResult r =
            RunUnzip(sevenZip, {"x", tmp.path() + "/iTunesSetup.exe", "-y", "-o" + target}, target, 30000);
        QVERIFY(r.success());
        QVERIFY(QFile::exists(target + "/Setup/iTunes.msi"));
        QVERIFY(!QFile::exists(target + "/stale-from-earlier-run.txt"));
    }

    void hashThreadStreamsAndCompares() {
        QTemporaryDir tmp;
        QByteArray data;
        for (int i = 0; i < 3000; ++i) data += QByteArray::number(i) + "-installer-block\n";
        writeFile(tmp.path() + "/iTunesSetup.exe", data);
        QVERIFY(setMode(tmp.path() + "/iTunesSetup.exe", 0644));
        const QString expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();

        CGetHashThread thread;
        QSignalSpy spy(&thread, &CGetHashThread::SignalCheckFinished);
        thread.SetFilePath(1, tmp.path() + "/iTunesSetup.exe");
        QVERIFY(spy.wait(10000) || spy.count() == 1);
        thread.wait();
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(thread.GetHashValue(), expected);
        QVERIFY(IsSameHash(thread.GetHashValue(), expected.toUpper()));

        thread.SetFilePath(0, tmp.path() + "/missing.exe");
        thread.wait();
        QVERIFY(thread.GetHashValue().isEmpty());
    }

    // The thread hashes only a file of the user's own that no one else may
    // write to, never through a link (a FIFO not waited on), and keeps the
    // file it hashed open: what is read through the taken handle is what was
    // hashed, whatever took the name since.
    void hashThreadKeepsTheFileItHashed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hashed");
        QTest::newRow("own file") << "file" << true;
        QTest::newRow("others may write") << "writable" << false;
        QTest::newRow("link to an own file") << "link" << false;
        QTest::newRow("FIFO") << "fifo" << false;
    }
    void hashThreadKeepsTheFileItHashed() {
        QFETCH(QString, kind);
        QFETCH(bool, hashed);
        QTemporaryDir tmp;
        const QString name = tmp.path() + "/iTunesSetup.exe";
        const QString real = tmp.path() + "/real.exe";
        const QByteArray data = "the installer that was hashed";
        writeFile(real, data);
        QVERIFY(setMode(real, 0644));
        if (kind == "file" || kind == "writable") {
            QVERIFY(QFile::rename(real, name));
            QVERIFY(setMode(name, kind == "file" ? 0644 : 0666));
        }
        if (kind == "link") QVERIFY(QFile::link(real, name));
        if (kind == "fifo") QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0600) == 0);

        CGetHashThread thread;
        QSignalSpy spy(&thread, &CGetHashThread::SignalCheckFinished);
        thread.SetFilePath(1, name);
        QVERIFY(spy.wait(10000) || spy.count() == 1);
        thread.wait();
        const QString expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
        QCOMPARE(thread.GetHashValue(), hashed ? expected : QString());

        QVERIFY(QFile::rename(name, tmp.path() + "/moved.exe"));
        writeFile(name, "put under the name after the check");
        CFileHandle file = thread.TakeHashedFile();
        QCOMPARE(file.IsOpen(), hashed);
        if (hashed) QCOMPARE(contentOf(file), data);
        // Taken once: the thread holds it no more.
        QVERIFY(!thread.TakeHashedFile().IsOpen());
    }

    // The thread object may go while it hashes (or right after its result):
    // it stops between blocks and is waited for, never destroyed running.
    void hashThreadDestroyedWhileRunning() {
        QTemporaryDir tmp;
        QByteArray block(1 << 20, 'h');
        QFile file(tmp.path() + "/iTunesSetup.exe");
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 16; ++i) file.write(block);
        file.close();
        QVERIFY(setMode(file.fileName(), 0644));
        for (int round = 0; round < 4; ++round) {
            auto* thread = new CGetHashThread;
            thread->SetFilePath(0, file.fileName());
            delete thread;
        }
    }

    void hashComparison_data() {
        QTest::addColumn<QString>("computed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "ab12"
                               << "ab12" << true;
        QTest::newRow("upper-case expected") << "ab12"
                                             << "AB12" << true;
        QTest::newRow("different") << "ab12"
                                   << "ab13" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("unreadable file") << ""
                                         << "ab12" << false;
        QTest::newRow("no expected hash") << "ab12"
                                          << "" << false;
    }
    void hashComparison() {
        QFETCH(QString, computed);
        QFETCH(QString, expected);
        QFETCH(bool, same);
        QCOMPARE(IsSameHash(computed, expected), same);
    }
};

QTEST_GUILESS_MAIN(TestFileTools)
#include "tst_filetools.moc"
