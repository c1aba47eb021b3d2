#include "common/engine_streams.h"

#include <cctype>
#include <string_view>

namespace brevanta {

namespace {

constexpr std::string_view kPrefix = "bv-engine-";

}  // namespace

std::string engine_stream_client_name(long pid) { return std::string(kPrefix) + std::to_string(pid); }

bool is_engine_stream(const DeviceInfo& device) {
    if (!device.name) return false;
    const std::string_view name = *device.name;
    // The prefix and a digit: JACK may add "-01" to a name already taken, which keeps both.
    return name.size() > kPrefix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
           std::isdigit(static_cast<unsigned char>(name[kPrefix.size()]));
}

}  // namespace brevanta
