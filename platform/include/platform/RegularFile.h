#pragma once
// Writing a file of a fixed name in a folder that others may reach (the
// application folder, a crash report's place): whatever was put there under
// that name, only a regular file of the user's own is written.
#include <sys/types.h>

namespace platform {

// Opens `path` for writing, created with `mode` when missing, and empties it.
// A link is not followed, and nothing is waited for: a FIFO without a reader
// or a device is not opened for good. Checked on the opened descriptor, only
// a regular file that the user (effective user id) owns and that has one link
// is taken: another user's file, or a hard link to a file elsewhere, is not
// written even where the user may open it (root; a folder others may write
// to), since its owner or the other name would read what goes in. An existing
// file's permissions are narrowed to `mode` first (an older report readable
// by all becomes the owner's alone); when that fails the file is not taken.
// A file not taken is left as it was, not emptied. The descriptor,
// close-on-exec, or -1.
// Async-signal-safe: the crash handler writes its report through it.
int openRegularFileToWrite(const char* path, mode_t mode);

}  // namespace platform
