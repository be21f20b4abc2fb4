#include "Tessiva/FileOperator.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tessiva/walk/FolderRemoval.h"
#include "Tessiva/walk/NativePath.h"

namespace KSB {

namespace {

constexpr int kLineBufferSize = 10240;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// fopen's mode from the wide mode text: "t" (text mode) means nothing here, and a
// ",ccs=..." encoding suffix is not supported by this platform's fopen.
std::string nativeMode(const std::wstring& mode) {
    std::string result;
    for (const wchar_t c : mode) {
        if (c == L',') break;
        if (c == L't' || c < 0x20 || c > 0x7e) continue;
        result += static_cast<char>(c);
    }
    return result;
}

// A path as the folder it lies in and its last part: "a/b/c" is "a/b/" and "c",
// "/c" is "/" and "c", "c" is "." and "c". Only "/" separates folders: a
// backslash is a character of a name on this platform.
struct PathParts {
    std::wstring folder;
    std::wstring last;
};

PathParts splitPath(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos) return {L".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Last parts RemoveDir must never walk: nothing (the path ended in "/", so it
// named the root or a folder given with two), the current or the parent folder.
bool isRefusedFolderName(const std::wstring& last) { return last.empty() || last == L"." || last == L".."; }

// A text holding a NUL would reach the file system cut at the NUL (the C
// functions end it there) while every check ran on the whole text.
bool holdsNul(const std::wstring& text) { return text.find(L'\0') != std::wstring::npos; }

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with each high surrogate that a low one follows taken as the one
// character the two encode, as its UTF-8 form takes them.
std::wstring withPairsJoined(const std::wstring& text) {
    std::wstring joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]);
        const uint32_t next = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
        if (isHighSurrogate(unit) && isLowSurrogate(next)) {
            joined += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else {
            joined += text[i];
        }
    }
    return joined;
}

// Whether the file system gets the very file the path names. Not for a path
// holding a NUL, nor for one whose bytes read back as another text: a unit
// without a UTF-8 form (a lone surrogate, a value past U+10FFFF) would be
// written as U+FFFD and so name the file called that, and stray-byte code
// points U+DC80..U+DCFF that together make valid UTF-8 would name the file of
// that character. Such a path is refused by every function that takes one.
bool reachesItsOwnFile(const std::wstring& path) {
    if (holdsNul(path)) return false;
    return tessiva::nativeToWide(tessiva::wideToNative(path)) == withPairsJoined(path);
}

// Size of a regular file through its descriptor; 0 for anything else (a folder
// reports no size, a device or a pipe has none to take).
uint64_t regularFileSize(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

// Whether name in the folder open as folderFd is still the entry described by
// info: a folder moved away while it was emptied, with another one put in its
// place, is not the folder the caller named, and the other one stays.
bool isSameEntry(int folderFd, const std::string& name, const struct stat& info) {
    struct stat now;
    return fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
           now.st_ino == info.st_ino;
}

// The caller's callback of RemoveDir, to which the walk's reports go on with
// the kind of entry the library's interface names.
struct RemoveDirReport {
    CFileOperator::RemoveDirCallback callback;
    void* user;

    static void forward(const std::wstring& path, bool success, bool isFolder, void* self) {
        const RemoveDirReport& report = *static_cast<const RemoveDirReport*>(self);
        report.callback(path, success,
                        isFolder ? CFileOperator::SE_FILE_ATTRIBUTE_DIRECTORY : CFileOperator::SE_FILE_ATTRIBUTE_FILE,
                        report.user);
    }
};

}  // namespace

CFileOperator::CFileOperator() : m_pFile(nullptr) {}

// A copy never takes over the stream: two owners would each close it.
CFileOperator::CFileOperator(const CFileOperator&) : m_pFile(nullptr) {}

CFileOperator& CFileOperator::operator=(const CFileOperator& other) {
    if (this != &other) CloseFile();
    return *this;
}

CFileOperator::~CFileOperator() { CloseFile(); }

bool CFileOperator::OpenFile(std::wstring path, std::wstring mode) {
    CloseFile();
    if (!reachesItsOwnFile(path) || holdsNul(mode)) return false;
    m_pFile = std::fopen(tessiva::wideToNative(path).c_str(), nativeMode(mode).c_str());
    if (m_pFile == nullptr) return false;
    // This platform opens a folder for reading as a stream that reads nothing.
    struct stat info;
    if (fstat(fileno(m_pFile), &info) != 0 || S_ISDIR(info.st_mode)) {
        CloseFile();
        return false;
    }
    return true;
}

bool CFileOperator::ReadByte(void* buffer, uint64_t length) {
    if (buffer == nullptr || length == 0 || m_pFile == nullptr) return false;
    return std::fread(buffer, static_cast<size_t>(length), 1, m_pFile) == 1;
}

bool CFileOperator::WriteByte(const void* data, uint64_t length) {
    if (data == nullptr || length == 0 || m_pFile == nullptr) return false;
    // The bytes are handed on at once: a stream keeps a short write in its
    // buffer, where a full disk or a broken file is only met later, when
    // nobody is told any more.
    return std::fwrite(data, static_cast<size_t>(length), 1, m_pFile) == 1 && std::fflush(m_pFile) == 0;
}

bool CFileOperator::ReadLine(std::string& line) {
    line.clear();
    if (m_pFile == nullptr) return false;
    char buffer[kLineBufferSize];
    if (std::fgets(buffer, kLineBufferSize, m_pFile) == nullptr) return false;
    line = buffer;
    return true;
}

bool CFileOperator::WriteLine(const std::string& line) {
    if (m_pFile == nullptr) return false;
    if (!line.empty()) std::fwrite(line.data(), line.size(), 1, m_pFile);
    std::fwrite("\n", 1, 1, m_pFile);
    return true;
}

void CFileOperator::CloseFile() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

uint64_t CFileOperator::GetFileSize(FILE* file) {
    if (file == nullptr) return 0;
    // A folder's end position is no size (on some file systems it is the largest
    // offset there is).
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    const off_t position = ftello(file);
    if (position < 0) return 0;
    uint64_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        if (end > 0) size = static_cast<uint64_t>(end);
    }
    fseeko(file, position, SEEK_SET);
    return size;
}

uint64_t CFileOperator::GetFileSize(std::wstring path) {
    if (!reachesItsOwnFile(path)) return 0;
    // Only a regular file is opened: opening a FIFO for reading would wait for a
    // writer (and wake one up), and a folder has no size. O_NONBLOCK keeps the
    // open from waiting should the file be swapped for a FIFO after the look.
    const std::string native = tessiva::wideToNative(path);
    struct stat info;
    if (stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    const uint64_t size = regularFileSize(fd);
    close(fd);
    return size;
}

bool CFileOperator::RemoveDir(std::wstring folder, RemoveDirCallback callback, void* user) {
    // One trailing "/" is ignored. A trailing "\" is part of the last name, as
    // a backslash is anywhere else: "dir\" is the folder of that name, never
    // its neighbour "dir".
    if (!folder.empty() && folder.back() == L'/') folder.pop_back();
    if (!reachesItsOwnFile(folder)) return false;
    const PathParts parts = splitPath(folder);
    if (isRefusedFolderName(parts.last)) return false;
    // The folder is found, walked and removed by its name in the folder it lies
    // in, held open throughout, so that a part of the path changed meanwhile
    // does not lead the removal to another folder.
    const int parentFd = openat(AT_FDCWD, tessiva::wideToNative(parts.folder).c_str(), kFolderFlags);
    if (parentFd < 0) return false;
    const std::string name = tessiva::wideToNative(parts.last);
    const int fd = openat(parentFd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    struct stat walked;
    if (fd < 0 || fstat(fd, &walked) != 0) {
        if (fd >= 0) close(fd);
        close(parentFd);
        return false;
    }
    RemoveDirReport report{callback, user};
    tessiva::FolderRemoval(callback != nullptr ? &RemoveDirReport::forward : nullptr, &report)
        .removeContent(fd, folder);
    const bool removed = isSameEntry(parentFd, name, walked) && unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
    close(parentFd);
    return removed;
}

bool CFileOperator::RemoveFile(std::wstring path) {
    if (!reachesItsOwnFile(path)) return false;
    const PathParts parts = splitPath(path);
    if (parts.last.empty()) return false;
    // The file is looked at and deleted by its name in one open folder: by the
    // whole path twice, a folder of the path swapped for a link in between
    // would let it delete another file than the one it looked at.
    const int folderFd = openat(AT_FDCWD, tessiva::wideToNative(parts.folder).c_str(), kFolderFlags);
    if (folderFd < 0) return false;
    const bool removed = tessiva::removeFileAt(folderFd, tessiva::wideToNative(parts.last).c_str());
    close(folderFd);
    return removed;
}

std::wstring CFileOperator::FullPathGetName(std::wstring path) {
    if (holdsNul(path)) return std::wstring();
    const size_t separator = path.find_last_of(L"/\\");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace KSB
