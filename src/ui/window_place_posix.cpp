#include "ui/window_place.h"

#include <QWidget>

namespace brevanta {

void place_window_frame(QWidget* window, QPoint frame_top_left) { window->move(frame_top_left); }

}  // namespace brevanta
