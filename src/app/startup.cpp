#include "app/startup.h"

#include "app/old_instances.h"
#include "app/prompt.h"

#include <thread>
#include <utility>

namespace brevanta {

void killOldExe(Console& console) {
    kill_old_processes(kExecutableName, console);
    checkCoords(console);
}

void run_monitoring(std::shared_ptr<Console> console) {
    // Detached: the task never keeps the process alive, and closing the window ends it.
    std::thread([console = std::move(console)] { killOldExe(*console); }).detach();
}

}  // namespace brevanta
