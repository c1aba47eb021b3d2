#include "app/prompt.h"

#include "common/console.h"
#include "common/stdout_lines.h"

namespace brevanta {

void checkCoords() {
    print_line(kSelectPrompt);
    if (gui) gui->log(kSelectPrompt);
}

}  // namespace brevanta
