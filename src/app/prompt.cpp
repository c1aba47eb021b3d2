/*
 * Sends the same prompt text to standard output and to the console.
 */
#include "app/prompt.h"

#include "common/stdout_lines.h"

namespace brevanta {

void checkCoords(Console& console) {
    print_line(kSelectPrompt);
    console.log(kSelectPrompt);
}

}  // namespace brevanta
