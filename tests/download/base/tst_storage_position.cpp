// The native file's current position, which it keeps itself: where every read
// and write (at an offset or at the position) leaves it, also when it fails or
// reads past the end, and that a reopened file starts at 0. Reads and writes
// are one positioned system call each: the program's lseek is replaced here by
// one that counts, and a download's writes (one per read of at most 2048
// bytes) must make no seek.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <boost/filesystem.hpp>

#include "dlhttp/native_file.h"
#include "dlhttp/storage.h"

namespace {

// Seeks the program has made (the file's code calls this lseek, not the C
// library's).
long g_seeks = 0;

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) __THROW {
    ++g_seeks;
    return static_cast<off_t>(::syscall(SYS_lseek, fd, offset, whence));
}

namespace {

namespace fs = boost::filesystem;
using dlhttp::detail::native_file;

// A file name of its own in the temporary folder, removed with the object.
struct ScratchFile {
    const fs::path path = fs::temp_directory_path() / fs::unique_path("dlhttp-position-%%%%-%%%%.tmp");
    ~ScratchFile() { fs::remove(path); }
    std::wstring wide() const { return dlhttp::detail::widen(path.string()); }
};

TEST(StoragePosition, EveryOperationLeavesThePositionWhereItEnded) {
    const ScratchFile scratch;
    enum Op { write_at, read_at, seek_to, reopen };
    struct Step {
        const char* what;
        Op op;
        int64_t offset;    // -1: the current position
        std::string data;  // written, or expected to be read
        uint32_t asked;    // bytes a read asks for
        int64_t result;    // what the call returns (-1: failure; seek_to: 1 done, 0 refused)
        int errorCode;     // errno of a failure
        int64_t position;  // the position afterwards
    };
    const Step steps[] = {
        {"a new file starts at 0", reopen, 0, "", 0, 0, 0, 0},
        {"a write at an offset ends after its bytes", write_at, 5, "abc", 0, 3, 0, 8},
        {"a write at the position continues there", write_at, -1, "de", 0, 2, 0, 10},
        {"a read beyond the end reads nothing and stays there", read_at, 100, "", 4, 0, 0, 100},
        {"a read at an offset", read_at, 6, "bc", 2, 2, 0, 8},
        {"a read at the position stops at the end", read_at, -1, "de", 4, 2, 0, 10},
        {"no offset before the start", write_at, -7, "x", 0, -1, EINVAL, 10},
        {"no position before the start", seek_to, -1, "", 0, 0, EINVAL, 10},
        {"a position set", seek_to, 2, "", 0, 1, 0, 2},
        {"a write at the set position", write_at, -1, "XY", 0, 2, 0, 4},
        {"a reopened file starts at 0 again", reopen, 0, "", 0, 0, 0, 0},
        {"and reads from there", read_at, -1, std::string("\0\0XY\0ab", 7), 7, 7, 0, 7},
    };
    native_file file;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        boost::system::error_code ec;
        int64_t result = 0;
        char buffer[16] = {0};
        switch (step.op) {
        case write_at:
            result = file.write(step.offset, step.data.data(), static_cast<uint32_t>(step.data.size()), ec);
            break;
        case read_at: result = file.read(step.offset, buffer, step.asked, ec); break;
        case seek_to: result = file.set_position(step.offset, ec) ? 1 : 0; break;
        case reopen: file.open(scratch.wide(), native_file::read_write, ec); break;
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(ec.value(), step.errorCode) << ec.message();
        const std::size_t read = step.op == read_at ? static_cast<std::size_t>(std::max<int64_t>(result, 0)) : 0;
        EXPECT_EQ(std::string(buffer, read), step.op == read_at ? step.data : std::string());
        EXPECT_EQ(file.position(ec), step.position);
    }
}

// A download writes every read at its offset into the default storage; the
// resume record is written and read at offset 0.
TEST(StoragePosition, ReadsAndWritesMakeNoSeek) {
    const ScratchFile scratch;
    dlhttp::default_storge storage;
    boost::system::error_code ec;
    storage.open(scratch.wide(), ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string block(2048, 'd');
    char back[2048];
    const long before = g_seeks;
    for (int64_t i = 7; i >= 0; --i) ASSERT_EQ(storage.write(block.data(), i * 2048, 2048), 2048);
    EXPECT_EQ(storage.write("end", 3), 3);
    EXPECT_EQ(storage.read(back, 2048, 2048), 2048);
    EXPECT_FALSE(storage.eof());
    EXPECT_EQ(storage.read(back, 2048), 2048);
    EXPECT_EQ(g_seeks - before, 0);
}

}  // namespace
