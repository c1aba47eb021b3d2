#pragma once

#include "common/console.h"

#include <chrono>
#include <memory>

namespace brevanta {

// How long after the window is up (the event loop starts) the start-up task runs.
inline constexpr std::chrono::milliseconds kStartUpTaskDelay{1000};

// Starts the start-up task on a background thread and returns at once. The task keeps
// `console` for as long as it runs and reports through it from its own thread: hand it one that
// may be called from there, also after the window is gone (AudioMonitorGUI::thread_console()).
void run_monitoring(std::shared_ptr<Console> console);

// The start-up task: end older copies of the program, then ask the user to pick a source.
void killOldExe(Console& console);

}  // namespace brevanta
