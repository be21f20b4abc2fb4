// File storage: the native file and the default storage over it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "dlhttp/native_file.h"
#include "dlhttp/storage.h"

namespace {

namespace fs = boost::filesystem;

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fs::unique_path("dlhttp-storage-%%%%-%%%%");
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::wstring path(const std::string& name) const { return dlhttp::detail::widen((dir_ / name).string()); }
    std::string contents(const std::string& name) const {
        std::ifstream in((dir_ / name).string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void put(const std::string& name, const std::string& data) const {
        std::ofstream((dir_ / name).string(), std::ios::binary) << data;
    }
    // Opens the file `name` of the test folder with `s`; returns the open's error.
    boost::system::error_code open(dlhttp::storage_interface& s, const std::string& name) const {
        boost::system::error_code ec;
        s.open(path(name), ec);
        return ec;
    }

    fs::path dir_;
};

TEST_F(StorageTest, OpenCreatesMissingAndKeepsExisting) {
    std::unique_ptr<dlhttp::storage_interface> s(dlhttp::make_default_storage());
    ASSERT_TRUE(s);
    boost::system::error_code ec;
    s->open(path("new.tmp"), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(fs::exists(dir_ / "new.tmp"));
    EXPECT_EQ(fs::file_size(dir_ / "new.tmp"), 0u);

    put("old.tmp", "keep me");
    s->open(path("old.tmp"), ec);
    ASSERT_FALSE(ec);
    char buf[16] = {0};
    EXPECT_EQ(s->read(buf, 0, sizeof buf), 7);
    EXPECT_EQ(std::string(buf), "keep me");
}

TEST_F(StorageTest, SparseWriteZeroFillsTheGap) {
    dlhttp::default_storge s;
    ASSERT_FALSE(open(s, "data.tmp"));
    EXPECT_EQ(s.write("0123456789", 1000, 10), 10);
    s.close();
    const std::string data = contents("data.tmp");
    ASSERT_EQ(data.size(), 1010u);
    EXPECT_EQ(data.substr(0, 1000), std::string(1000, '\0'));
    EXPECT_EQ(data.substr(1000), "0123456789");
}

TEST_F(StorageTest, PositionIsSharedBetweenOffsetAndCurrentOperations) {
    dlhttp::default_storge s;
    ASSERT_FALSE(open(s, "data.tmp"));
    EXPECT_EQ(s.write("abc", 5, 3), 3);
    EXPECT_EQ(s.write("de", 2), 2);  // continues at 8
    EXPECT_TRUE(s.eof());
    char buf[4] = {0};
    EXPECT_EQ(s.read(buf, 100, 4), 0);  // beyond the end
    EXPECT_EQ(s.read(buf, 6, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_FALSE(s.eof());
    EXPECT_EQ(s.read(buf, 3), 2);  // eof left the position at 8
    EXPECT_EQ(std::string(buf, 2), "de");
    EXPECT_TRUE(s.eof());
    EXPECT_EQ(s.read(buf, 4), 0);
    s.close();
    EXPECT_EQ(contents("data.tmp"), std::string("\0\0\0\0\0abcde", 10));
}

TEST_F(StorageTest, SecondWriterIsRefusedReadersAreNot) {
    dlhttp::default_storge first;
    ASSERT_FALSE(open(first, "data.tmp"));
    ASSERT_EQ(first.write("xyz", 0, 3), 3);

    dlhttp::default_storge second;
    EXPECT_EQ(open(second, "data.tmp"), boost::system::error_code(EWOULDBLOCK, boost::system::system_category()));
    EXPECT_EQ(second.write("!", 0, 1), -1);
    EXPECT_EQ(contents("data.tmp"), "xyz");  // a plain reader still reads

    first.close();
    EXPECT_FALSE(open(second, "data.tmp"));
}

TEST_F(StorageTest, OperationsOnAClosedStorageFail) {
    dlhttp::default_storge s;
    char buf[2];
    EXPECT_EQ(s.write("a", 0, 1), -1);
    EXPECT_EQ(s.write("a", 1), -1);
    EXPECT_EQ(s.read(buf, 0, 1), -1);
    EXPECT_EQ(s.read(buf, 1), -1);
    EXPECT_FALSE(s.eof());
}

TEST_F(StorageTest, OpenFailureKeepsThePathAndLeavesTheFileClosed) {
    dlhttp::detail::native_file f;
    boost::system::error_code ec;
    f.open(path("missing-dir/data.tmp"), dlhttp::detail::native_file::read_write, ec);
    EXPECT_EQ(ec, boost::system::error_code(ENOENT, boost::system::system_category()));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.path(), path("missing-dir/data.tmp"));
    EXPECT_EQ(f.mode(), 0);

    f.open(path("ok.tmp"), dlhttp::detail::native_file::read_write, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(f.mode(), dlhttp::detail::native_file::read_write);
    f.close();
    EXPECT_EQ(f.path(), L"");
    EXPECT_EQ(f.mode(), 0);
}

// A disk that fills up: a file system of 64 KiB (a tmpfs mounted over the
// test folder in a mount namespace of a child process of its own). Writes
// go on until the disk is full, and the write that finds no room fails with
// ENOSPC; the storage says beforehand that a size beyond the room does not
// fit.
TEST_F(StorageTest, FullDiskIsAnError) {
    enum Outcome { Done = 0, Failed = 1, NoNamespace = 77 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(NoNamespace);
        dlhttp::default_storge s;
        boost::system::error_code ec;
        s.open(path("full.tmp"), ec);
        if (ec || !s.has_room_for(16 * 1024) || s.has_room_for(1024 * 1024)) ::_exit(Failed);
        dlhttp::detail::native_file f;
        f.open(path("raw.tmp"), dlhttp::detail::native_file::read_write, ec);
        if (ec) ::_exit(Failed);
        const std::string block(16 * 1024, 'x');
        for (int i = 0; i < 16; ++i) {
            if (f.write(-1, block.data(), static_cast<std::uint32_t>(block.size()), ec) < 0)
                ::_exit(ec == boost::system::error_code(ENOSPC, boost::system::system_category()) ? Done : Failed);
        }
        ::_exit(Failed);  // 256 KiB went onto a disk of 64 KiB
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoNamespace) GTEST_SKIP() << "no mount namespace with a tmpfs of its own here";
    EXPECT_EQ(WEXITSTATUS(status), Done);
}

TEST_F(StorageTest, GatheredWriteAndScatteredRead) {
    dlhttp::detail::native_file f;
    boost::system::error_code ec;
    f.open(path("data.tmp"), dlhttp::detail::native_file::read_write, ec);
    ASSERT_FALSE(ec);
    const dlhttp::detail::file_buffer out[] = {{"ab", 2}, {"", 0}, {"cde", 3}};
    EXPECT_EQ(f.writev(10, out, 3, ec), 5);
    char x[3], y[10];
    const dlhttp::detail::mutable_file_buffer in[] = {{x, 3}, {y, 10}};
    EXPECT_EQ(f.readv(11, in, 2, ec), 4);
    EXPECT_EQ(std::string(x, 3), "bcd");
    EXPECT_EQ(y[0], 'e');
    EXPECT_EQ(f.write(-7, "a", 1, ec), -1);  // no position before the start
}

// Wide paths are UTF-8 on the disk, coded as the walk codes file names: a
// byte of a name that is not valid UTF-8 stands as U+DC00 + byte and is that
// byte again on the disk.
TEST_F(StorageTest, WidePathsAreUtf8OnDisk) {
    struct Case {
        const char* what;
        std::wstring name;   // as the engine is given it
        std::string onDisk;  // the bytes of the file's name
    } cases[] = {
        {"accent and emoji", L"caf\u00e9-\U0001F600.tmp", "caf\xc3\xa9-\xf0\x9f\x98\x80.tmp"},
        {"bytes that are not UTF-8", L"bad-\xDCFF\xDCC3-\xDCE9.tmp", "bad-\xff\xc3-\xe9.tmp"},
    };
    for (const Case& c : cases) {
        dlhttp::default_storge s;
        boost::system::error_code ec;
        s.open(dlhttp::detail::widen(dir_.string()) + L"/" + c.name, ec);
        ASSERT_FALSE(ec) << c.what << ": " << ec.message();
        EXPECT_EQ(s.write("x", 0, 1), 1) << c.what;
        EXPECT_TRUE(fs::exists(dir_ / c.onDisk)) << c.what;
        EXPECT_EQ(dlhttp::detail::widen(c.onDisk), c.name) << c.what;
        EXPECT_EQ(dlhttp::detail::narrow(c.name), c.onDisk) << c.what;
    }
    // Other surrogates and code points beyond Unicode have no bytes of their own.
    EXPECT_EQ(dlhttp::detail::narrow(L"a\xD800"
                                     L"b\x110000"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
}

// Only the engine's own file is opened: a regular file of the user with one
// name. A link is never followed (the file it names stays as it was, a
// dangling one makes nothing); a FIFO is not waited for; a device, a folder,
// another user's file and a second name of a file are refused.
TEST_F(StorageTest, OnlyTheEnginesOwnFileIsOpened) {
    const boost::system::error_code loop(ELOOP, boost::system::system_category());
    const boost::system::error_code refused(EPERM, boost::system::system_category());
    const boost::system::error_code folder(EISDIR, boost::system::system_category());
    put("outside", "the user's own file elsewhere");
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string name;
        boost::system::error_code error;
    } cases[] = {
        {"link to a file", [&] { fs::create_symlink(dir_ / "outside", dir_ / "link.tmp"); }, "link.tmp", loop},
        {"dangling link", [&] { fs::create_symlink(dir_ / "made-through-link", dir_ / "dangling.tmp"); },
         "dangling.tmp", loop},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo((dir_ / "fifo.tmp").c_str(), 0600), 0); }, "fifo.tmp", refused},
        {"folder", [&] { fs::create_directory(dir_ / "folder.tmp"); }, "folder.tmp", folder},
        {"another user's file",
         [&] {
             put("others.tmp", "his");
             ASSERT_EQ(::chown((dir_ / "others.tmp").c_str(), 65534, 65534), 0);
         },
         "others.tmp", refused},
        {"second name of a file", [&] { fs::create_hard_link(dir_ / "outside", dir_ / "second.tmp"); }, "second.tmp",
         refused},
    };
    for (const Case& c : cases) {
        c.plant();
        for (bool record : {false, true}) {
            // The data file through the storage, the record through the file itself.
            boost::system::error_code ec;
            dlhttp::default_storge s;
            dlhttp::detail::native_file f;
            if (record)
                f.open(path(c.name), dlhttp::detail::native_file::read_write, ec);
            else
                s.open(path(c.name), ec);
            EXPECT_EQ(ec, c.error) << c.what << (record ? " (file)" : " (storage)") << ": " << ec.message();
            EXPECT_EQ(s.write("!", 0, 1), -1) << c.what;
        }
    }
    EXPECT_EQ(contents("outside"), "the user's own file elsewhere");
    EXPECT_EQ(contents("others.tmp"), "his");
    EXPECT_FALSE(fs::exists(dir_ / "made-through-link"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.tmp"));

    // A device, however it is named.
    boost::system::error_code ec;
    dlhttp::default_storge s;
    s.open(L"/dev/null", ec);
    EXPECT_EQ(ec, refused) << ec.message();
}

}  // namespace
