#include "FolderSocket.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What one call in the folder did: 0 or the errno of its failure.
using FolderCall = int (*)(int socket, const sockaddr_un& address);

int bindAndListen(int socket, const sockaddr_un& address) {
    // The socket file is made with the permissions the umask leaves: this
    // thread's own umask lets no one else connect from the start.
    ::umask(0177);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return errno;
    return ::listen(socket, SOMAXCONN) == 0 ? 0 : errno;
}

int connectTo(int socket, const sockaddr_un& address) {
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// Runs `call` for `socket` and the address `name` in a thread whose working
// folder is the one open at `folder`; 0 or the errno of what failed.
int callInFolder(int folder, int socket, const QByteArray& name, FolderCall call) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || name.contains('/')) return EINVAL;  // a name in the folder, nothing else
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    int result = 0;
    std::thread worker([&] {
        // The working folder and the umask become this thread's alone.
        if (::unshare(CLONE_FS) != 0 || ::fchdir(folder) != 0) {
            result = errno;
            return;
        }
        result = call(socket, address);
    });
    worker.join();
    return result;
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
    return keepIfDone(socket, callInFolder(folder, socket, name, &bindAndListen));
}

int connectInFolder(int folder, const QByteArray& name) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return -1;
    return keepIfDone(socket, callInFolder(folder, socket, name, &connectTo));
}

}  // namespace platform
