#pragma once

namespace brevanta {

// Starts the start-up task on a background thread and returns at once.
void run_monitoring();

// The start-up task: end older copies of the program, then ask the user to pick a source.
void killOldExe();

}  // namespace brevanta
