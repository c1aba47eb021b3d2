#pragma once

#include <QFont>

namespace brevanta {

// The window's font: "Consolas" at the given point size, or the system's fixed-width
// family where Consolas is not installed.
QFont ui_font(int points, bool bold = false);

}  // namespace brevanta
