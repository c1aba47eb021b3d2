#pragma once

#include <functional>

namespace brevanta {

// Runs a user action's handler. A failure that escapes it is written to standard error and the
// program carries on: an exception must never unwind through Qt's event loop.
void run_handler(const char* handler_name, const std::function<void()>& handler) noexcept;

}  // namespace brevanta
