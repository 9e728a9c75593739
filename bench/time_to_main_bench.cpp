// From spawning a program to the first byte it writes, which for
// `lumenkite` with an unknown command is the usage report its main writes
// at once: the dynamic loading, relocations and constructors before main
// (target: 8 ms). `printf` (libc only) is the floor. Runs are interleaved:
//   build/bench/time_to_main_bench   (min and median are the figures)
#include <benchmark/benchmark.h>

#include "interleaved_main.hpp"
#include "xvfb_session.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the spawn to the first byte on the child's stdout or stderr;
// negative when it wrote nothing.
double time_to_first_byte(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    Clock::time_point start = Clock::now();
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    double seconds = -1;
    char byte;
    if (rc == 0 && read(fds[0], &byte, 1) == 1) seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Drain the rest so that the child never blocks on a full pipe.
    char rest[256];
    while (read(fds[0], rest, sizeof rest) > 0) {
    }
    close(fds[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return seconds;
}

void run(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        double seconds = time_to_first_byte(args);
        if (seconds < 0) {
            state.SkipWithError("the program wrote nothing");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Lumenkite(benchmark::State& state) { run(state, {bench::executable(), "no-such-command"}); }
void BM_LibcOnly(benchmark::State& state) { run(state, {"printf", "x"}); }

} // namespace

BENCHMARK(BM_Lumenkite)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(60)
    ->ComputeStatistics("min", bench::minimum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcOnly)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(60)
    ->ComputeStatistics("min", bench::minimum)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return run_interleaved_benchmarks(argc, argv); }
