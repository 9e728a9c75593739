#pragma once
// Runs a piece of a test in a child process, for limits and identities that
// must not stay with the test.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_files {

// Runs `body` in a child; its exit status, or 128 + the signal that ended it.
inline int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace test_files
