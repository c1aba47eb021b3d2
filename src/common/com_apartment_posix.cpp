#include "common/com_apartment.h"

#include <condition_variable>
#include <mutex>

namespace brevanta {

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

bool com_ready_on_this_thread() { return true; }

void serve_apartment_forever() {
    // Nothing to serve; the thread only has to stay. The lock and the condition are never
    // destroyed, so the exit of the process cannot pull them from under the wait.
    static auto* parked = new std::mutex;
    static auto* never = new std::condition_variable;
    std::unique_lock<std::mutex> lock(*parked);
    for (;;) never->wait(lock);
}

}  // namespace brevanta
