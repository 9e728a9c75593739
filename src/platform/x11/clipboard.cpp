/*
 * Hands PNG data to a helper process and waits until it reports that it owns the clipboard.
 * publish_clipboard_png starts the helper on one end of a socket pair, sends the data, closes its
 * sending direction to mark the end and reads the answer. One deadline, fixed at the start, bounds
 * all the waits in poll. A failure after the start kills and reaps the helper; on success it lives
 * on.
 */
#include "platform/x11/clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char HELPER_NAME[] = "lumenkite-clipboard";
constexpr std::string_view OWNED_LINE = "owned\n";

int remaining_ms(Clock::time_point deadline) {
    // Rounds up, so 0.3 ms left becomes 1 ms and poll does not return early. A past deadline gives
    // 0, because poll takes a negative time-out as "wait for ever".
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

// Waits for `events` on fd until the deadline; false on time-out.
Result<bool> wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on each pass, so interrupting signals do not lengthen
        // the wait.
        int n = poll(&p, 1, remaining_ms(deadline));
        // This also covers a hang-up or socket error, which the caller's next send or read then
        // reports.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return fail(system_error(errno));
    }
}

Result<void> send_all(int fd, std::span<const uint8_t> data, Clock::time_point deadline) {
    size_t done = 0;
    while (done < data.size()) {
        // May take only part of the data; `done` marks where the next call goes on. A full socket
        // buffer gives EAGAIN, and only then does the loop wait for room.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(system_error(errno));
        Result<bool> ready = wait_for(fd, POLLOUT, deadline);
        if (!ready) return fail(std::move(ready).error());
        if (!*ready) return fail("the clipboard owner does not take the image");
    }
    return {};
}

Result<void> await_owned(int fd, Clock::time_point deadline) {
    std::string got;
    // The answer may come in pieces, such as "own" and then "ed\n", so reads are collected until
    // six bytes are in.
    while (got.size() < OWNED_LINE.size()) {
        Result<bool> ready = wait_for(fd, POLLIN, deadline);
        if (!ready) return fail(std::move(ready).error());
        if (!*ready) return fail("the clipboard owner did not answer in time");
        char buffer[16];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(system_error(errno));
        // End of stream before a whole line means that the helper closed its end, for instance by
        // exiting.
        if (n == 0) return fail("the clipboard owner could not take the clipboard");
        got.append(buffer, static_cast<size_t>(n));
    }
    if (!got.starts_with(OWNED_LINE)) return fail("the clipboard owner gave an unexpected answer");
    return {};
}

Result<pid_t> spawn_helper(const std::string& helper, int stream) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The posix_spawn family returns its error number instead of setting errno, hence
    // system_error(rc).
    if (int rc = posix_spawn_file_actions_init(&actions)) return fail(system_error(rc));
    if (int rc = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return fail(system_error(rc));
    }
    // Its own session, so that it outlives us; a clean signal mask and no
    // descriptor of ours (X or GL connections) beyond its two streams.
    sigset_t none;
    sigemptyset(&none);
    int rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    // Each step runs only if the earlier ones succeeded, so the first error code survives until
    // the shared clean-up below.
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &none);
    // The socket is close-on-exec, but the copies made by dup2 are not, so they stay open in the
    // helper.
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, stream, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, stream, STDOUT_FILENO);
    // File actions run in the order they were added: the copies must exist before this one closes
    // the original descriptor.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    if (rc == 0) rc = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(system_error(rc));
    return pid;
}

void wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// An executable at /opt/app/tool gives /opt/app/lumenkite-clipboard; a path without a slash gives
// ./lumenkite-clipboard.
Result<std::string> clipboard_helper_path() {
    Result<std::string> self = current_executable_path();
    if (!self) return fail(std::move(self).error());
    size_t slash = self->find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : self->substr(0, slash);
    return folder + "/" + HELPER_NAME;
}

Result<void> publish_clipboard_png(const std::string& helper, std::span<const uint8_t> png,
                                   std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    // One socket carries the PNG in and the confirmation out; send() on it
    // never raises SIGPIPE in the editor.
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(system_error(errno));
    Result<pid_t> pid = spawn_helper(helper, ends[1]);
    // The helper has its own copies by now. If ours stayed open, await_owned would see no end of
    // stream when the helper exits.
    close(ends[1]);
    if (!pid) {
        close(ends[0]);
        return fail(std::move(pid).error());
    }

    Result<void> outcome;
    // send_all needs this: a blocking send could sit past the deadline instead of returning
    // EAGAIN. The helper's end is not affected.
    if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) outcome = fail(system_error(errno));
    if (outcome) outcome = send_all(ends[0], png, deadline);
    // Closes the sending direction only: the helper reads end of file after the last byte, and its
    // answer can still come back.
    if (outcome && shutdown(ends[0], SHUT_WR) != 0) outcome = fail(system_error(errno));
    if (outcome) outcome = await_owned(ends[0], deadline);
    close(ends[0]);

    if (!outcome) {
        // Not reaped yet, so the pid is still this child's.
        kill(*pid, SIGKILL);
        wait_child(*pid);
        return outcome;
    }
    // It lives on until another program takes the clipboard, possibly after
    // we are gone; while we run, a thread collects its exit.
    std::thread(wait_child, *pid).detach();
    return {};
}
