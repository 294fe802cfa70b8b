// The process replacement of the restart: the new image gets the arguments as a list and no descriptor but 0-2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Win32/shell/Shell.h"

namespace {

// Runs ReplaceProcess in a child and answers the exit status of what replaced it (-1 when it did not end
// normally, 99 when the replacement failed and returned). `prepare` runs in the child first.
int StatusOfReplacement(const std::string& program, const std::vector<std::string>& arguments, void (*prepare)()) {
    pid_t child = fork();
    if (child == 0) {
        if (prepare) prepare();
        Win32::ReplaceProcess(program, arguments);
        _exit(99);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A descriptor without close-on-exec at 5 and 6 (the mark the stand-in must add), and a blocked signal.
void OpenPlainDescriptors() {
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 5);
    dup2(fd, 6);
    if (fd != 5 && fd != 6) close(fd);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

TEST(ReplaceProcess, TheArgumentsArriveAsAListUntouchedByAShell) {
    // $1 and $2 reach sh -c as they stand: a blank, a quote and a ';' stay inside one argument.
    const std::string check = "[ \"$#\" = 2 ] && [ \"$1\" = 'a b' ] && [ \"$2\" = \"x'; exit 7\" ]";
    EXPECT_EQ(StatusOfReplacement("/bin/sh", {"-c", check, "sh", "a b", "x'; exit 7"}, nullptr), 0);
}

TEST(ReplaceProcess, NoDescriptorAboveTwoAndNoBlockedSignalCarryOver) {
    EXPECT_EQ(StatusOfReplacement("/bin/sh", {"-c", "[ ! -e /proc/self/fd/5 ] && [ ! -e /proc/self/fd/6 ]"},
                                  OpenPlainDescriptors),
              0);
    // SigBlk of the new image is all zeros.
    EXPECT_EQ(StatusOfReplacement("/bin/sh", {"-c", "grep -q '^SigBlk:[[:space:]]*0*$' /proc/self/status"},
                                  OpenPlainDescriptors),
              0);
}

TEST(ReplaceProcess, AMissingProgramReturnsAndTheProcessGoesOn) {
    EXPECT_EQ(StatusOfReplacement("/nonexistent/program", {"x"}, nullptr), 99);
    EXPECT_EQ(StatusOfReplacement("", {}, nullptr), 99);
}

}  // namespace
