// Files of the user's own written anew (platform/RegularFile.h): only a file
// made here takes the bytes, a path directly under "/" or without a folder is
// written where it names, and a replacement on a full disk leaves the older
// file whole.
#include "PlatformTestSupport.h"
#include "PlatformTestHooks.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platformtest::readFile;
using platformtest::str;
using platformtest::writeFile;

namespace {

// What the seam below puts under a freed name: a file of the user's own,
// or another user's.
uid_t g_intruder = 0;

// The name-freed seam: a file takes the name right before the creation.
void takeTheName(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)!::write(fd, "theirs", 6);
    (void)!::fchown(fd, g_intruder, g_intruder);
    ::close(fd);
}

// Writes `bytes` to `path` the way `how` names: "open" through
// openRegularFileToWrite, "replace" through replaceRegularFile. True when
// the bytes went in.
bool writeAnew(const std::string& how, const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    if (how == "replace")
        return platform::replaceRegularFile(native.constData(), bytes.constData(),
                                            static_cast<std::size_t>(bytes.size()), 0600);
    const int fd = platform::openRegularFileToWrite(native.constData(), 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// A file that takes the name between the removal of the older file (or the
// look at a free name) and the creation is never written, whoever owns it:
// nothing goes in, and what was there stays as it was. The file the
// replacement is written to beside the name is taken so too.
TEST(RegularFile, ANameTakenBeforeTheCreationIsNeverWritten) {
    const struct {
        const char* what;
        std::string how;
        bool olderFile;
        uid_t intruder;
    } cases[] = {
        {"a new file, the name free", "open", false, ::geteuid()},
        {"a new file in place of an older one", "open", true, ::geteuid()},
        {"a new file, another user's file taking the name", "open", true, 65534},
        {"a replacement, its new file's name taken", "replace", true, ::geteuid()},
        {"a replacement, another user's file taking its new file's name", "replace", false, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.intruder != ::geteuid() && ::geteuid() != 0) {
            continue;  // only root can give a file away
        }
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.txt");
        if (c.olderFile) {
            ASSERT_TRUE(writeFile(path, "older"));
        }
        g_intruder = c.intruder;
        platform::setNameFreedHook(&takeTheName);
        const bool written = writeAnew(c.how, path, "new notes");
        platform::setNameFreedHook(nullptr);

        EXPECT_FALSE(written);
        const QString taken = c.how == "replace" ? path + QStringLiteral(".new") : path;
        EXPECT_EQ(readFile(taken), QByteArray("theirs"));
        if (c.how == "replace") {
            EXPECT_EQ(readFile(path), QByteArray(c.olderFile ? "older" : ""));
            EXPECT_EQ(QFileInfo::exists(path), c.olderFile);
        }
    }
}

// A path directly under "/" names a file in "/", a name without a folder a
// file in the working folder. Tried in a child whose root is a folder of the
// test's (chroot, as root), so the machine's "/" is not touched.
TEST(RegularFile, APathDirectlyUnderTheRootOrWithoutAFolderIsWrittenWhereItNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a process a root folder of its own";
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/work")));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after a fork of a process with threads.
        if (::chroot(str(root.path()).c_str()) != 0 || ::chdir("/work") != 0) ::_exit(10);
        int failures = 0;
        for (const char* path : {"/report", "notes"}) {
            for (const char* how : {"open", "replace"}) {
                const std::string name = std::string(path) + "-" + how;
                if (std::string(how) == "replace") {
                    if (!platform::replaceRegularFile(name.c_str(), how, 7, 0600)) ++failures;
                } else {
                    const int fd = platform::openRegularFileToWrite(name.c_str(), 0600);
                    if (fd < 0 || ::write(fd, how, 4) != 4) ++failures;
                    if (fd >= 0) ::close(fd);
                }
            }
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(root.path() + QStringLiteral("/report-open")), QByteArray("open"));
    EXPECT_EQ(readFile(root.path() + QStringLiteral("/report-replace")), QByteArray("replace"));
    EXPECT_EQ(readFile(root.path() + QStringLiteral("/work/notes-open")), QByteArray("open"));
    EXPECT_EQ(readFile(root.path() + QStringLiteral("/work/notes-replace")), QByteArray("replace"));
}

// Runs the current test again in a mount namespace of its own, where it may
// mount a small file system.
void rerunWithOwnMounts() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QByteArray log;
    const int code = platformtest::rerunInNamespaces({"--mount", "--propagation", "private"}, std::string(),
                                                     std::string(test->test_suite_name()) + "." + test->name(), &log);
    if (code == -2) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(code, 0) << log.constData();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.constData();
}

// Fills the file system that holds `folder` to its last byte.
bool fillUp(const QString& folder) {
    const int fd =
        ::open(str(folder + QStringLiteral("/filler")).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), static_cast<std::size_t>(block.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    // The last bytes that fit in part of a block.
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

// On a full disk (a small tmpfs) the replacement fails and the older file
// stays whole, byte for byte; the new file beside it goes again. With room
// again the replacement is made, as a new file: a descriptor kept on the
// older one still reads the older bytes.
TEST(RegularFileOnASmallFileSystem, AFullDiskLeavesTheOlderFileWhole) {
    if (!platformtest::inNamespaces()) return rerunWithOwnMounts();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mount("zn-small", str(folder).c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{str(folder)};
    const QString path = folder + QStringLiteral("/ver.txt");
    const QByteArray older = "<h3>What's New</h3> in 2.0\n";
    ASSERT_TRUE(writeAnew("replace", path, older));
    const int kept = ::open(str(path).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);

    ASSERT_TRUE(fillUp(folder));
    const QByteArray newer = "<h3>What's New</h3> in 2.1\n" + QByteArray(64 * 1024, 'n');
    EXPECT_FALSE(writeAnew("replace", path, newer));
    EXPECT_EQ(readFile(path), older);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    EXPECT_TRUE(writeAnew("replace", path, newer));
    EXPECT_EQ(readFile(path), newer);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));
    char fromKept[64];
    const ssize_t got = ::pread(kept, fromKept, sizeof fromKept, 0);
    EXPECT_EQ(QByteArray(fromKept, static_cast<int>(got > 0 ? got : 0)), older);
    ::close(kept);
}

}  // namespace
