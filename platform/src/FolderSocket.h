#pragma once
// Local sockets bound and reached relative to an open folder. A socket's
// address is a path, and Linux has no bind or connect relative to a folder
// descriptor: the call is made in a thread of our own with a working folder
// of its own (unshare(CLONE_FS)), set to the folder by its descriptor, with
// the socket's name alone as the address. No path to the folder is used, so
// its length does not count (an address has room for 107 bytes) and no
// /proc is needed; the rest of the process keeps its working folder. Where
// a sandbox forbids a thread its own working folder, the address is the
// path through this process's descriptor of the folder,
// /proc/self/fd/<n>/<name>, which needs /proc.
#include <QByteArray>

namespace platform {

// A socket listening at `name` in the folder open at `folder`, its file
// given no permission for anyone but the user before it listens (no one
// else may connect, ever). Close-on-exec and not blocking; -1 with errno set when it
// cannot be made (the name taken included).
int listenInFolder(int folder, const QByteArray& name);

// A socket connected to the socket `name` in the folder open at `folder`,
// close-on-exec and not blocking; -1 with errno set (EAGAIN: the listener
// has no room for another connection yet).
int connectInFolder(int folder, const QByteArray& name);

}  // namespace platform
