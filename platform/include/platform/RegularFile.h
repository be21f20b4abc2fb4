#pragma once
// Files of a fixed name in a folder that others may reach (the application
// folder, its "Log" folder, a crash report's place): the one rule for which
// files the programs write or send there, and writing such a file anew.
// The rule and its reasons: platform/README.md, "Files of the user's own".
#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Why a file is not the user's to write or send; None when it is.
enum class FileRefusal { None, SymbolicLink, NotRegularFile, OtherUsersFile, MoreThanOneLink };

// The rule for what fstat, or fstatat without following a link, shows of a
// file: a regular file that the user (effective user id) owns and that has
// one link. Async-signal-safe.
FileRefusal fileRefusal(const struct stat& status);

// The reason in words, for a log line ("a symbolic link", "not a regular
// file", "owned by another user", "more than one link"); null for None.
const char* fileRefusalText(FileRefusal refusal);

// Opens `name` in the open folder `folder` to read when the rule takes it:
// never through a link, never waiting (a FIFO, a device), and the rule held
// to the opened descriptor, whose fstat goes to *status when given. The
// descriptor, close-on-exec, or -1 with *refusal the rule's reason (None
// when the open itself failed: errno says why). Not async-signal-safe.
int openRegularFileToRead(int folder, const char* name, FileRefusal* refusal, struct stat* status = nullptr);
// The same for `path`, relative to its opened folder.
int openRegularFileToRead(const char* path, FileRefusal* refusal, struct stat* status = nullptr);

// Writes `path` anew: a file of the user's own under that name is removed
// and a new one created in its place with `mode` (less the umask), so that
// whoever kept the older file open reads or writes none of the new one.
// Anything the rule refuses there is left as it was and nothing is written,
// and so is whatever takes the name between the removal and the creation.
// Every step is relative to the opened folder of `path`; nothing is waited
// for (a FIFO, a device). The descriptor, close-on-exec, or -1.
// Async-signal-safe: the crash handler writes its report through it.
int openRegularFileToWrite(const char* path, mode_t mode);

// Replaces `path` with a file holding the `size` bytes at `data`, so that a
// failure halfway (a full disk) leaves the older file whole: the bytes go to
// a new file beside it, `path` + ".new" (created as openRegularFileToWrite
// creates, in place of a file of the user's own only), are flushed to the
// disk, and only then is the new file renamed over `path`. The rule applies
// to what `path` holds, looked at before the writing and again right before
// the rename: anything it refuses is left as it was and nothing is written.
// On any failure the new file is removed again. True when `path` holds the
// bytes. Every step is relative to the opened folder of `path`.
bool replaceRegularFile(const char* path, const char* data, std::size_t size, mode_t mode);

}  // namespace platform
