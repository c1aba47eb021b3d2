#pragma once

#include "common/console.h"

#include <functional>
#include <memory>

class QObject;

namespace brevanta {

class AudioMonitorGUI;

// Arms the start-up task (run_monitoring with `console`) to run once, kStartUpTaskDelay after the
// event loop starts, for as long as `context` lives. run_program calls it just before the loop.
void schedule_start_up_task(QObject* context, std::shared_ptr<Console> console);

// Something wired to the built window just before the event loop runs; the program itself adds
// nothing (the fault tests' window probe adds its control channel here).
using WindowAddOn = std::function<void(AudioMonitorGUI& gui)>;

// The program's whole run: start-up on the main thread in the program's order (the audio engine
// and the toolkit, the mirror's owner, the window, the start-up task 1000 ms ahead, the status
// "INITIALIZING"), then the event loop until the window is closed. Ends the process with the
// event loop's status; the audio engine ends with it.
[[noreturn]] void run_program(const WindowAddOn& add_on = {});

}  // namespace brevanta
