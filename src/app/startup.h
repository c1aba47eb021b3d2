#pragma once

#include <chrono>

class QObject;

namespace brevanta {

// How long after the window is up (the event loop starts) the start-up task runs.
inline constexpr std::chrono::milliseconds kStartUpTaskDelay{1000};

// Arms the start-up task (run_monitoring) to run once, kStartUpTaskDelay after the event loop
// starts, for as long as `context` lives. main calls it just before the event loop.
void schedule_start_up_task(QObject* context);

// Starts the start-up task on a background thread and returns at once.
void run_monitoring();

// The start-up task: end older copies of the program, then ask the user to pick a source.
void killOldExe();

}  // namespace brevanta
