// ShellExecuteA over xdg-open: a file opened with the desktop's default program, started without a shell.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Shell.h"

extern char** environ;

namespace Win32 {

namespace {

// Results as ShellExecuteA answers them: 32 or less is an error, and 33 marks a started opener.
constexpr std::uintptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31, kStarted = 33;

std::mutex& OpenerLock() {
    static std::mutex lock;
    return lock;
}

// The test opener. While it is empty, Spawn starts the real xdg-open.
std::function<bool(const std::vector<std::string>&)>& Opener() {
    static std::function<bool(const std::vector<std::string>&)> opener;
    return opener;
}

HINSTANCE Result(std::uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

void Log(const std::string& line) { OutputDebugStringA((line + "\n").c_str()); }

bool Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH and passes on the current environment; a non-zero
    // result means nothing was started.
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) return false;
    // The opener hands the file on and ends; its end is collected so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // Repeats waitpid when a signal interrupts it, so the child is reaped even if signals
        // arrive during the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int) {
    if ((verb != nullptr && std::strcmp(verb, "open") != 0) || (parameters != nullptr && parameters[0] != 0)) {
        Log("ShellExecuteA: only a plain open of a file is supported");
        return Result(SE_ERR_NOASSOC);
    }
    std::string path = file ? ResolvePathUtf8(file) : std::string();
    char full[PATH_MAX];
    struct stat st{};
    // realpath turns the resolved path into an absolute one with no symbolic links; a missing file
    // fails here or at stat.
    if (path.empty() || realpath(path.c_str(), full) == nullptr || stat(full, &st) != 0) {
        Log("ShellExecuteA: file not found: " + std::string(file ? file : ""));
        return Result(SE_ERR_FNF);
    }
    // A full path never starts with '-', so the opener cannot take it for an option.
    std::vector<std::string> arguments{"xdg-open", full};
    // The opener is copied under the lock and called outside it, so a test that replaces it
    // meanwhile neither waits on the call nor swaps the function being run.
    std::function<bool(const std::vector<std::string>&)> opener;
    {
        std::lock_guard<std::mutex> guard(OpenerLock());
        opener = Opener();
    }
    bool started = opener ? opener(arguments) : Spawn(arguments);
    if (!started) {
        Log("ShellExecuteA: could not start xdg-open for " + std::string(full));
        return Result(SE_ERR_NOASSOC);
    }
    return Result(kStarted);
}

void Stub_SetShellOpener(std::function<bool(const std::vector<std::string>& arguments)> opener) {
    std::lock_guard<std::mutex> guard(OpenerLock());
    Opener() = std::move(opener);
}

static ModuleExports s_shell32Open{"shell32.dll", {WIN32_EXPORT(ShellExecuteA)}};

}  // namespace Win32
