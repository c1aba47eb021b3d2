/*
 * Calls a handler and turns an escaping exception into one flushed line on standard error.
 */
#include "ui/handler_guard.h"

#include <cstdio>
#include <exception>

namespace brevanta {

void run_handler(const char* handler_name, const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception in handler %s: %s\n", handler_name, e.what());
        std::fflush(stderr);
    } catch (...) {
        // A thrown non-std::exception has no what(); left uncaught, it would reach noexcept and
        // terminate the program.
        std::fprintf(stderr, "Exception in handler %s: unknown failure\n", handler_name);
        std::fflush(stderr);
    }
}

}  // namespace brevanta
