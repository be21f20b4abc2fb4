// The updater's single instance in a process of its own, for the test that its
// socket is checked once it is bound:
//
//   updater_instance_helper [swap]
//
// Builds the application object as Velkin does, prints "running" when another
// instance runs and "first" otherwise, then waits for the end of its standard
// input. With "swap" the runtime folder is renamed to <folder>-held right
// after it has been chosen and opened, and a new empty folder takes its name,
// as someone who may rename in the folder above could do.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "ZnSingleApplication.h"
#include "PlatformTestHooks.h"

namespace {

void swapRuntimeFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    ::rename(native.constData(), (native + "-held").constData());
    ::mkdir(native.constData(), 0700);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && QByteArray(argv[1]) == "swap") {
        platform::setRuntimeFolderOpenedHook(&swapRuntimeFolder);
    } else if (argc != 1) {
        std::fputs("usage: updater_instance_helper [swap]\n", stderr);
        return 2;
    }
    ZnSingleApplication app(argc, argv);
    platform::setRuntimeFolderOpenedHook(nullptr);
    std::puts(app.isRunning() ? "running" : "first");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
