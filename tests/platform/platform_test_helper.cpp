// Helper program of the platform tests: does one thing in a process of its own
// and reports on standard output or by its exit code.
//
//   kill <program name> [refusal ...]
//                                waits for end of input, then KillProcessByName;
//                                prints "result <0|1>". Refusals, made by the
//                                kernel (a seccomp filter) before the call:
//                                no-descriptors (pidfd_open fails with ENOSYS),
//                                refuse-signal (sending a signal, by pidfd or by
//                                id, fails with EPERM)
//   lock <name> [refuse-flock]   acquireInstanceLock: exit 0 acquired, 1 already
//                                exists, 2 failed; refuse-flock: flock fails with
//                                ENOLCK (seccomp)
//   guard <name> [refuse-flock]  CSingleInstanceGuard::Acquire: exit 0 true, 1 false
//   socket [refuse-unshare]      in the runtime folder: listens on a socket,
//                                connects to it and passes "active" through;
//                                prints "mode <octal>" of the socket file and
//                                "message <text>" (or "<step> <error>" where a
//                                step fails: exit 4); refuse-unshare: unshare
//                                fails with EPERM (seccomp), as in a sandbox
//   hold <name> <program> [arg]  takes the lock, starts the program detached,
//                                prints "child <pid>" and waits to be killed
//   terminate-unprivileged <pid> as an unprivileged user (root gives up its
//                                rights first): prints TerminateProcessById's result
//   sleep-unprivileged           as an unprivileged user: prints "ready" and
//                                waits to be killed
//   crash <kind> <guarded|unguarded> [no-dac-override] [refuse-fchmod]
//         [refuse-unlink]        installs the crash dump, tries to replace it in
//                                every way there is, reports, then crashes:
//                                segv-thread, abort, bus, ill, fpe, stack-overflow;
//                                refuse-fchmod: fchmod fails with EPERM (seccomp);
//                                refuse-unlink: removing a name fails with EPERM
//   as <user> <mode> [arg ...]   becomes <user> of the user database (its groups
//                                too), then does <mode> as above
#include "startup/CrashDump.h"
#include "startup/SingleInstanceGuard.h"
#include "platform/CrashHandler.h"
#include "platform/InstanceLock.h"
#include "platform/Processes.h"
#include "platform/RuntimeFolder.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Not declared by the C library's headers in GNU mode, but exported.
extern "C" __sighandler_t bsd_signal(int, __sighandler_t);

namespace {

int usage() {
    std::fputs("usage: see the head of platform_test_helper.cpp\n", stderr);
    return 64;
}

void line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the seccomp refusals below know x86-64 and AArch64 only"
#endif

// From here on the kernel answers the system call `number` with `error`
// instead of making it: a real failure the code cannot tell from any other.
bool refuseSystemCall(long number, int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool applyRefusal(const std::string& refusal) {
    if (refusal == "no-descriptors") return refuseSystemCall(SYS_pidfd_open, ENOSYS);
    // As for a process we have no right to signal: every signal, the probe
    // with 0 too.
    if (refusal == "refuse-signal")
        return refuseSystemCall(SYS_pidfd_send_signal, EPERM) && refuseSystemCall(SYS_kill, EPERM);
    if (refusal == "refuse-fchmod") return refuseSystemCall(SYS_fchmod, EPERM);
    if (refusal == "refuse-unlink") {
#ifdef SYS_unlink
        if (!refuseSystemCall(SYS_unlink, EPERM)) return false;
#endif
        return refuseSystemCall(SYS_unlinkat, EPERM);
    }
    // A failure other than a lock held elsewhere: the kernel out of lock records.
    if (refusal == "refuse-flock") return refuseSystemCall(SYS_flock, ENOLCK);
    // A sandbox that lets no thread have a working folder of its own.
    if (refusal == "refuse-unshare") return refuseSystemCall(SYS_unshare, EPERM);
    return false;
}

int killMode(int argc, char* argv[]) {
    for (int i = 3; i < argc; ++i)
        if (!applyRefusal(argv[i])) return 7;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    const bool result = KillProcessByName(QString::fromLocal8Bit(argv[2]));
    line(std::string("result ") + (result ? "1" : "0"));
    return 0;
}

int lockMode(const char* name, const char* refusal) {
    if (refusal && !applyRefusal(refusal)) return 7;
    int handle = -1;
    switch (platform::acquireInstanceLock(QString::fromLocal8Bit(name), &handle)) {
    case platform::InstanceLockResult::Acquired: return 0;
    case platform::InstanceLockResult::AlreadyExists: return 1;
    case platform::InstanceLockResult::Failed: return 2;
    }
    return 3;
}

int guardMode(const char* name, const char* refusal) {
    if (refusal && !applyRefusal(refusal)) return 7;
    CSingleInstanceGuard guard;
    return guard.Acquire(QString::fromLocal8Bit(name)) ? 0 : 1;
}

// Says which step failed and why; the socket mode's exit code.
int socketStepFailed(const char* step) {
    line(std::string(step) + " " + std::strerror(errno));
    return 4;
}

int socketMode(const char* refusal) {
    if (refusal && !applyRefusal(refusal)) return 7;
    const platform::RuntimeFolder folder = platform::RuntimeFolder::open();
    if (!folder.isOpen()) return 3;
    const QString name = QStringLiteral("Velkin-0123456789abcdef.socket");
    const int listening = folder.listenSocket(name);
    if (listening < 0) return socketStepFailed("listen");
    struct stat info {};
    if (::fstatat(folder.descriptor(), "Velkin-0123456789abcdef.socket", &info, AT_SYMLINK_NOFOLLOW) != 0)
        return socketStepFailed("stat");
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
    line(std::string("mode ") + mode);
    const int connected = folder.connectSocket(name);
    if (connected < 0) return socketStepFailed("connect");
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return socketStepFailed("accept");
    if (::write(connected, "active", 6) != 6) return socketStepFailed("write");
    char message[6];
    if (::read(accepted, message, sizeof message) != 6) return socketStepFailed("read");
    line("message " + std::string(message, sizeof message));
    return 0;
}

int holdMode(int argc, char* argv[]) {
    int handle = -1;
    if (platform::acquireInstanceLock(QString::fromLocal8Bit(argv[2]), &handle) !=
        platform::InstanceLockResult::Acquired)
        return 3;
    QStringList arguments;
    for (int i = 4; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    qint64 pid = 0;
    if (!QProcess::startDetached(QString::fromLocal8Bit(argv[3]), arguments, QString(), &pid)) return 4;
    line("child " + std::to_string(pid));
    for (;;) ::pause();
}

bool dropToNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
           ::setresuid(65534, 65534, 65534) == 0;
}

// For good: real, effective and saved ids, and the user's own groups.
bool becomeUser(const char* name) {
    const passwd* user = ::getpwnam(name);
    if (!user) return false;
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    return ::initgroups(name, gid) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

int terminateMode(const char* pid) {
    if (!dropToNobody()) return 4;
    line("result " + std::to_string(TerminateProcessById(static_cast<std::uint32_t>(std::stoul(pid)))));
    return 0;
}

int sleepUnprivilegedMode() {
    if (!dropToNobody()) return 4;
    line("ready");
    for (;;) ::pause();
}

// Root may write anywhere: without these capabilities it obeys the folder's
// permissions like everyone else.
bool dropFileCapabilities() {
    if (::geteuid() != 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1U << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

volatile sig_atomic_t g_otherSignalSeen = 0;
void otherSignal(int) { g_otherSignalSeen = 1; }

void replacementAttempt(int signalNumber, bool& allReportedSuccess) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    allReportedSuccess = ::sigaction(signalNumber, &action, nullptr) == 0 && allReportedSuccess;
    action.sa_handler = SIG_IGN;
    struct sigaction previous {};
    allReportedSuccess = ::sigaction(signalNumber, &action, &previous) == 0 && allReportedSuccess;
    allReportedSuccess = ::signal(signalNumber, SIG_DFL) != SIG_ERR && allReportedSuccess;
    allReportedSuccess = ::sysv_signal(signalNumber, SIG_DFL) != SIG_ERR && allReportedSuccess;
    allReportedSuccess = ::bsd_signal(signalNumber, SIG_DFL) != SIG_ERR && allReportedSuccess;
    allReportedSuccess = ::ssignal(signalNumber, SIG_DFL) != SIG_ERR && allReportedSuccess;
    // The old System V interfaces, deliberately.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    allReportedSuccess = ::sigset(signalNumber, SIG_DFL) != SIG_ERR && allReportedSuccess;
    allReportedSuccess = ::sigignore(signalNumber) == 0 && allReportedSuccess;
#pragma GCC diagnostic pop
}

// Deeper than any stack (read at run time, so the compiler sees an end).
volatile int g_overflowDepth = 1 << 30;

__attribute__((noinline)) int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_overflowDepth) return frame[0];
    return overflowStack(depth + 1) + frame[0];
}

// The address the thread writes to (read at run time: the compiler does not
// know it is bad).
volatile std::uintptr_t g_badAddress = 0x10;

[[noreturn]] void crashOnPurpose(const std::string& kind) {
    if (kind == "abort") {
        std::abort();
    } else if (kind == "bus") {
        // Touching a mapping beyond the end of its (empty) file.
        const int fd = static_cast<int>(::syscall(SYS_memfd_create, "bus", 0));
        auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        page[0] = 1;
    } else if (kind == "ill") {
        __builtin_trap();
    } else if (kind == "fpe") {
        ::raise(SIGFPE);
    } else if (kind == "stack-overflow") {
        overflowStack(0);
    }
    std::_Exit(70);  // the crash did not happen
}

int crashMode(int argc, char* argv[]) {
    const std::string kind = argv[2];
    const std::string how = argv[3];
    bool noDac = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "no-dac-override") == 0)
            noDac = true;
        else if (!applyRefusal(argv[i]))
            return 7;
    }
    // A crash is reported by our handler, never by a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (noDac) {
        if (!dropFileCapabilities()) return 4;
        const int probe = ::open("probe", O_WRONLY | O_CREAT, 0644);
        if (probe >= 0) {  // the folder is writable after all
            ::close(probe);
            ::unlink("probe");
            return 5;
        }
    }

    if (how == "guarded")
        SetCrashDumpHandler();
    else
        platform::installCrashHandler(&CrashDumpFilter);

    bool allReportedSuccess = true;
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        replacementAttempt(signalNumber, allReportedSuccess);
    // ... and from a library loaded later.
    void* thief = ::dlopen(ZN_SIGNAL_THIEF_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto* steal = thief ? reinterpret_cast<int (*)()>(::dlsym(thief, "zn_replace_crash_handlers")) : nullptr;
    if (!steal) return 6;
    allReportedSuccess = steal() == 0 && allReportedSuccess;
    line(std::string("attempts reported success ") + (allReportedSuccess ? "yes" : "no"));

    bool kept = true;
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction current {};
        ::sigaction(signalNumber, nullptr, &current);
        kept = kept && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &CrashDumpFilter;
    }
    line(std::string("handlers kept ") + (kept ? "yes" : "no"));

    // Other signals are not touched by the guard.
    ::signal(SIGUSR1, &otherSignal);
    ::raise(SIGUSR1);
    line(std::string("other signals pass ") + (g_otherSignalSeen ? "yes" : "no"));

    if (kind == "segv-thread") {
        std::thread worker([] {
            line("crashing thread " + std::to_string(::syscall(SYS_gettid)));
            *reinterpret_cast<volatile int*>(g_badAddress) = 1;
        });
        worker.join();
        return 70;
    }
    line("crashing thread " + std::to_string(::syscall(SYS_gettid)));
    crashOnPurpose(kind);
}

// argv[1] is the mode.
int runMode(int argc, char* argv[]) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "as" && argc >= 4) return becomeUser(argv[2]) ? runMode(argc - 2, argv + 2) : 4;
    if (mode == "kill" && argc >= 3) return killMode(argc, argv);
    if (mode == "lock" && (argc == 3 || argc == 4)) return lockMode(argv[2], argc == 4 ? argv[3] : nullptr);
    if (mode == "guard" && (argc == 3 || argc == 4)) return guardMode(argv[2], argc == 4 ? argv[3] : nullptr);
    if (mode == "hold" && argc >= 4) return holdMode(argc, argv);
    if (mode == "socket" && (argc == 2 || argc == 3)) return socketMode(argc == 3 ? argv[2] : nullptr);
    if (mode == "terminate-unprivileged" && argc == 3) return terminateMode(argv[2]);
    if (mode == "sleep-unprivileged" && argc == 2) return sleepUnprivilegedMode();
    if (mode == "crash" && argc >= 4) return crashMode(argc, argv);
    return usage();
}

}  // namespace

int main(int argc, char* argv[]) { return runMode(argc, argv); }
