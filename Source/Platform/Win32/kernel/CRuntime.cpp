// The C run time's random generator and its rename, as Windows programs see them.
#include "Platform/Win32/kernel/CRuntime.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace Win32 {

namespace {
thread_local std::uint32_t t_randState = 1;

std::atomic<bool> s_signalsToWindows{false};
std::atomic<bool> s_terminationPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");

void OnTerminationSignal(int) {
    if (s_signalsToWindows.load()) {
        s_terminationPending.store(true);
        return;
    }
    _exit(128 + 15);
}
}  // namespace

void HoldTerminationSignals() {
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

void PassTerminationSignalsToWindows() { s_signalsToWindows.store(true); }

bool TakeTerminationRequest() { return s_terminationPending.exchange(false); }

void crt_srand(unsigned int seed) { t_randState = seed; }

int crt_rand() {
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

int crt_rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return -1;
    std::string a(from), b(to);
    for (char& c : a)
        if (c == '\\') c = '/';
    for (char& c : b)
        if (c == '\\') c = '/';
#ifdef SYS_renameat2
    // RENAME_NOREPLACE = 1: refuse an existing target in one step.
    if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 1u) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without the flag: a hard link fails on an existing target; then drop the old name.
    if (link(a.c_str(), b.c_str()) != 0) return -1;
    if (unlink(a.c_str()) != 0) {
        unlink(b.c_str());
        return -1;
    }
    return 0;
}

}  // namespace Win32
