#pragma once
// Child processes of our own executable: start one with an argument list (no
// shell), optionally with its standard output piped, and wait for it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "result.hpp"

enum class ChildOutput { Inherit, Pipe };

// A started child. The descriptors are our ends of its pipes, -1 where the
// child inherited our stream. Whoever holds the record releases it.
struct ChildProcess {
    pid_t pid = -1;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// The full path of the running executable; once that file was replaced, the
// path of its replacement, and ENOENT's error when nothing is there.
Result<std::string> current_executable_path();

// Starts `program` with `args` (argv[1] onwards); environment and working
// folder are ours, standard input and error inherited.
Result<ChildProcess> start_process(const std::string& program, const std::vector<std::string>& args,
                                   ChildOutput output);

// Starts the running executable itself with `args`.
Result<ChildProcess> start_own_executable(const std::vector<std::string>& args, ChildOutput output);

// Closes the child's input, waits for it without time-out, then closes the
// remaining pipe ends. Its exit status and any wait error are ignored.
void reap_child(ChildProcess child);

// Runs `reap_child` on a detached thread that owns the child from now on.
void reap_child_detached(ChildProcess child);
