#pragma once
// What only the tests use: the runtime folder's and a lock file's path by
// themselves, and seams where a test acts between two steps of the product.
// The programs never call these; the tests include this header from
// platform/src.
#include <QString>

namespace platform {

// The path of the runtime folder, chosen as RuntimeFolder::open() does; empty
// when there is none.
QString runtimeDir();

// The lock file for `name` (InstanceLock.h): runtimeDir() + "/" + name +
// ".lock", with any "/" in the name replaced by "_". Empty when there is no
// runtime folder or the name is empty.
QString instanceLockPath(const QString& name);

// `hook` (null: none) is called with the path of the folder
// RuntimeFolder::open() has chosen, right after it has been opened and
// checked, where a test can put another folder in its place.
using RuntimeFolderHook = void (*)(const QString& path);
void setRuntimeFolderOpenedHook(RuntimeFolderHook hook);

// `hook` (null: none) is called when a new file of RegularFile.h is about to
// be created, its name `name` in the folder open at `folder` just freed,
// where a test can let something take the name first.
using NameFreedHook = void (*)(int folder, const char* name);
void setNameFreedHook(NameFreedHook hook);

}  // namespace platform
