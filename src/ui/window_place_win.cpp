#include "ui/window_place.h"

#include <QWidget>

#include <cmath>

#include <windows.h>

namespace brevanta {

void place_window_frame(QWidget* window, QPoint frame_top_left) {
    // The frame this window's styles give it, from the system, at the window's DPI; the inside
    // then goes that far right of and below the corner. Qt applies an inside rectangle as given.
    const auto handle = reinterpret_cast<HWND>(window->winId());
    RECT frame{0, 0, 0, 0};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE));
    if (!AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, GetDpiForWindow(handle))) {
        window->move(frame_top_left);  // Qt's own placement, a border's width off at worst
        return;
    }
    const double scale = window->devicePixelRatioF();
    const int left = static_cast<int>(std::lround(-frame.left / scale));
    const int top = static_cast<int>(std::lround(-frame.top / scale));
    window->setGeometry(frame_top_left.x() + left, frame_top_left.y() + top, window->width(), window->height());
}

}  // namespace brevanta
