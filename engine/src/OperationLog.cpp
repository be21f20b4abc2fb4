#include "OperationLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "Script.h"

namespace sorvel {

namespace {

std::mutex g_operationLogMutex;

const char* const kLogFolder = "Log";
const char* const kLogFile = "Sorvel.log";
const char* const kOldLogFile = "Sorvel.log.1";

// "2026-12-11 02:13:04.123 +0000": local time with its offset from UTC.
std::string timeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%s.%03d %s", date, static_cast<int>(millis), zone);
    return stamp;
}

}  // namespace

void writeOperationLog(const std::string& line) {
    const std::string text = timeStamp() + " " + line + "\n";
    std::lock_guard<std::mutex> lock(g_operationLogMutex);
    // Relative to the application folder, opened once: "Log" is made there and
    // opened without following a link, and the log is written in it only when
    // it is a regular file (never through a link, never into a FIFO).
    const int app = ::open(libraryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (app < 0) return;
    mkdirat(app, kLogFolder, 0777);  // an existing one is opened below
    const int folder = openat(app, kLogFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(app);
    if (folder < 0) return;
    struct stat info;
    if (fstatat(folder, kLogFile, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) > kMaxLogBytes)
        renameat(folder, kLogFile, folder, kOldLogFile);
    const int fd = openat(folder, kLogFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    ::close(folder);
    if (fd < 0) return;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        static_cast<void>(written);
    }
    ::close(fd);
}

}  // namespace sorvel
