#pragma once

namespace brevanta {

// This process's id.
long current_process_id();

}  // namespace brevanta
