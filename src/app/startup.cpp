#include "app/startup.h"

#include "app/old_instances.h"
#include "app/prompt.h"

#include <QTimer>

#include <thread>

namespace brevanta {

void schedule_start_up_task(QObject* context) { QTimer::singleShot(kStartUpTaskDelay, context, &run_monitoring); }

void killOldExe() {
    kill_old_processes(kExecutableName);
    checkCoords();
}

void run_monitoring() {
    // Detached: the task never keeps the process alive, and closing the window ends it.
    std::thread(killOldExe).detach();
}

}  // namespace brevanta
