/*
 * Starts child processes with posix_spawn, waits for them, and works out the path of the running
 * executable from /proc/self/exe. start_own_executable joins the two: it resolves the path and
 * passes it to start_process, whose ChildProcess record carries the pid and the pipe end on to
 * reap_child.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

// The reset to -1 makes a second call on the same variable do nothing, and lets unused pipe ends
// be passed in.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

namespace {

Result<std::string> read_exe_link() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return fail(system_error(errno));
        // readlink does not report a cut-off result, so a full buffer counts as one: 256 bytes
        // read into 256 doubles the buffer and reads again, while 255 is known to be whole.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

// Once the running file has been replaced (a package upgrade) or removed, the
// link reads "PATH (deleted)": the replacement at PATH is the program now.
Result<std::string> current_executable_path() {
    auto link = read_exe_link();
    if (!link) return link;
    struct stat running {}, named {};
    // stat through the /proc link reaches the running file itself, even when its name is gone.
    // This test comes first so that a program really named "x (deleted)" keeps its full name.
    if (stat("/proc/self/exe", &running) == 0 && stat(link->c_str(), &named) == 0 && same_file(running, named)) {
        return link;
    }
    constexpr std::string_view DELETED = " (deleted)";
    if (!link->ends_with(DELETED)) return link;
    std::string path = link->substr(0, link->size() - DELETED.size());
    if (stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return fail(system_error(ENOENT));
    return path;
}

Result<ChildProcess> start_process(const std::string& program, const std::vector<std::string>& args,
                                   ChildOutput output) {
    // These pointers borrow from program and args, which outlive the spawn. The two extra places
    // are argv[0] and the closing null.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Both ends are close-on-exec; the child gets the write end only as fd 1.
    int out_pipe[2] = {-1, -1};
    if (output == ChildOutput::Pipe && pipe2(out_pipe, O_CLOEXEC) != 0) return fail(system_error(errno));

    posix_spawn_file_actions_t actions;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc == 0 && output == ChildOutput::Pipe) rc = posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    // While we held a write end too, a reader of stdout_fd would never see the end of the output.
    close_fd(out_pipe[1]);
    if (rc != 0) {
        close_fd(out_pipe[0]);
        return fail(system_error(rc));
    }
    ChildProcess child;
    child.pid = pid;
    child.stdout_fd = out_pipe[0];
    return child;
}

Result<ChildProcess> start_own_executable(const std::vector<std::string>& args, ChildOutput output) {
    auto path = current_executable_path();
    if (!path) return fail(std::move(path).error());
    return start_process(*path, args, output);
}

void reap_child(ChildProcess child) {
    // Closed before the wait, so that a child that reads its input to the end can finish.
    close_fd(child.stdin_fd);
    if (child.pid > 0) {
        int status = 0;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Closed only after the wait, so that a child still writing does not meet a broken pipe.
    close_fd(child.stdout_fd);
    close_fd(child.stderr_fd);
}

void reap_child_detached(ChildProcess child) {
    // A thread that cannot start throws out of here and ends the process:
    // there is nothing sensible to carry on with.
    std::thread(reap_child, child).detach();
}
