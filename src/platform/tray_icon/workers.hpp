#pragma once
// Worker processes of the tray: every capture and every settings window runs
// as a new process of our own executable, reaped by a detached thread.
#include <cstdint>
#include <string>
#include <vector>

#include "result.hpp"

std::vector<std::string> capture_worker_args(uint32_t delay, const std::string& mode);
std::vector<std::string> settings_worker_args();

// The standard-error line, line end included, for a worker that did not start.
std::string worker_start_failure_line(const std::vector<std::string>& args, const Error& error);

// Starts the worker; a failure is written to standard error and the caller goes on.
void spawn_worker(const std::vector<std::string>& args);
void spawn_capture_worker(uint32_t delay, const std::string& mode);
void spawn_settings_worker();
