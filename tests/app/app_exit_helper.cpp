// The main window in a program that ends while the engine is still at work, for
// the test that the engine's reports during the end find the window's engine
// context intact:
//
//   app_exit_helper APP_DIR closed|open
//
// closed: the program ends as Corvane does: the window is destroyed while the
//         product check runs, and the check reports a second later, when the
//         process is ending.
// open:   the program ends with the window still open (as the showcase does)
//         while an uninstall waits for its stop flag.
//
// A handler registered with atexit before the window is built runs after the
// program's static objects have been destroyed. It overwrites what the end
// freed (see overwriteFreedMemory), gives the engine time to report, and
// prints "ended". A report that touches freed memory crashes the helper. The
// engine works as APP_DIR/engine-script.json says; the engine library is taken
// from APP_DIR.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "app/FixiTunes.h"
#include "gateway/Controller.h"
#include "toolkit/ZnStyleCommon.h"
#include "platform/Programs.h"

namespace {

enum class Ending { Closed, Open };
Ending g_ending = Ending::Closed;
// Set once the engine is at work; a helper that could not start it ends at once.
bool g_atWork = false;

// Set by the operation queued behind the product check: the engine runs a
// manager's operations one after the other, so the check's report is over.
std::atomic<bool> g_checkReported{false};
void afterCheckCallback(void*, int, void*) { g_checkReported = true; }

void* volatile g_kept = nullptr;

// Hands memory of every small size out again, filled with 0xFF, and keeps it:
// what the destructors at exit freed is then overwritten, as further work of
// a process's end may do at any time, instead of holding its old contents by
// chance.
void overwriteFreedMemory() {
    for (std::size_t size = 16; size <= 1024; size += 16) {
        for (int i = 0; i < 64; ++i) {
            void* block = std::malloc(size);
            if (!block) return;
            std::memset(block, 0xFF, size);
            g_kept = block;
        }
    }
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs after the destructors of the program's static objects.
void afterStatics() {
    if (!g_atWork) return;
    overwriteFreedMemory();
    if (g_ending == Ending::Closed) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!g_checkReported && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!g_checkReported) {
            say("the engine did not report");
            _exit(3);
        }
        say("the check reported after the end");
    } else {
        // The engine looks at the stop flag every few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    say("ended");
}

bool writeScript(const QString& path) {
    // The check's final report comes a second after it started; the uninstall
    // waits for its stop flag.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(R"({"GetiTunesVersion": {"result": "12.10.11.2"}, "GetiTunesVersionBit": {"result": 1},
        "CheckiTunes": {"callbacks": [{"state": 6, "delay": 1000, "record": {"failCount": 0}}]},
        "RepairiTunesDamageComponent": {"callbacks": [{"state": 4}]},
        "OneKeyUninstall": {"callbacks": [{"state": 6, "waitStop": true, "waitStopTimeout": 30000,
                                           "record": {"bSuccess": 1}}]}})");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (qstrcmp(argv[2], "closed") != 0 && qstrcmp(argv[2], "open") != 0)) {
        std::fputs("usage: app_exit_helper APP_DIR closed|open\n", stderr);
        return 2;
    }
    g_ending = qstrcmp(argv[2], "open") == 0 ? Ending::Open : Ending::Closed;
    // Before anything of the program exists, so that it runs after all of it.
    std::atexit(&afterStatics);

    const QString appDir = QString::fromLocal8Bit(argv[1]);
    const QString script = appDir + QStringLiteral("/engine-script.json");
    if (!writeScript(script)) return 2;
    qputenv("SORVEL_SCRIPT", QFile::encodeName(script));
    qputenv("SORVEL_ROOT", QFile::encodeName(appDir + QStringLiteral("/no-tree")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    platform::setApplicationDir(appDir);
    g_styleCommon.setUpForProgram(appDir);

    auto* window = new FixiTunes;
    if (!window->IsEngineLoaded()) return 2;
    if (g_ending == Ending::Closed) {
        window->SlotDownloadConfigFileFinished();  // starts the product check
        if (!g_pController->RepairiTunesDamageComponent(&afterCheckCallback, nullptr)) return 2;
        delete window;
    } else {
        window->SlotCompletelyUninstalliTunesDeleteUserDataView();
    }
    g_atWork = true;
    return 0;
}
