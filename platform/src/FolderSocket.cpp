#include "FolderSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// bind() or connect(): what is done with a socket and an address.
using SocketCall = int (*)(int socket, const sockaddr* address, socklen_t length);

// `path` as a socket's address; false when it does not fit.
bool addressOf(const QByteArray& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

int callWith(SocketCall call, int socket, const sockaddr_un& address) {
    return call(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// The call for the address `name` in a thread whose working folder is the
// folder open at `folder`, and that folder its own alone; 0 or the errno of
// what failed. `*refused` when the thread may not have a working folder of
// its own (a sandbox that forbids unshare).
int callInOwnWorkingFolder(int folder, int socket, const sockaddr_un& address, SocketCall call, bool* refused) {
    int result = 0;
    try {
        std::thread worker([&] {
            if (::unshare(CLONE_FS) != 0) {
                result = errno;
                *refused = true;
            } else {
                result = ::fchdir(folder) == 0 ? callWith(call, socket, address) : errno;
            }
        });
        worker.join();
    } catch (const std::system_error& error) {  // no thread to be had now
        return error.code().value();
    }
    return result;
}

// Binds or connects `socket` to `name` in the folder open at `folder`: in a
// thread of its own working folder, else, where a sandbox forbids that,
// through this process's descriptor of the folder in /proc.
int callInFolder(int folder, int socket, const QByteArray& name, SocketCall call) {
    if (name.isEmpty() || name.contains('/')) return EINVAL;  // a name in the folder, nothing else
    sockaddr_un address{};
    if (!addressOf(name, &address)) return ENAMETOOLONG;
    bool refused = false;
    const int result = callInOwnWorkingFolder(folder, socket, address, call, &refused);
    if (!refused) return result;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/", folder);
    if (!addressOf(QByteArray(path) + name, &address)) return ENAMETOOLONG;
    return callWith(call, socket, address);
}

// Binds `socket` to `name` in the folder and listens. The socket file is
// made as the umask says, so its permissions are set before listening: till
// then no one can connect at all.
int bindAndListen(int folder, int socket, const QByteArray& name) {
    if (const int error = callInFolder(folder, socket, name, &::bind)) return error;
    if (::fchmodat(folder, name.constData(), S_IRUSR | S_IWUSR, 0) != 0) return errno;
    return ::listen(socket, SOMAXCONN) == 0 ? 0 : errno;
}

// `socket` when `error` is 0; else closed, -1 and errno set to `error`.
int keepIfDone(int socket, int error) {
    if (error == 0) return socket;
    ::close(socket);
    errno = error;
    return -1;
}

}  // namespace

namespace platform {

int listenInFolder(int folder, const QByteArray& name) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return -1;
    return keepIfDone(socket, bindAndListen(folder, socket, name));
}

int connectInFolder(int folder, const QByteArray& name) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return -1;
    return keepIfDone(socket, callInFolder(folder, socket, name, &::connect));
}

}  // namespace platform
