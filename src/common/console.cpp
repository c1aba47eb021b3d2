#include "common/console.h"

namespace brevanta {

Console* gui = nullptr;

}  // namespace brevanta
