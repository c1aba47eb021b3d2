#pragma once

#include <QPoint>

class QWidget;

namespace brevanta {

// Puts a top-level window's outer frame (title bar and borders included) with its top-left
// corner at `frame_top_left` on the desktop.
//
// Qt places the frame itself on X11. On Windows, Qt leaves out the borders it takes for the
// system's invisible resize borders, so GetWindowRect's corner ends up a border's width left of
// the point asked for wherever those borders are drawn (as under Wine); there the outer frame is
// moved to the point with the system's own call, once the native window exists.
void place_window_frame(QWidget* window, QPoint frame_top_left);

}  // namespace brevanta
