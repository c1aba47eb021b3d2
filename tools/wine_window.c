/* A Windows console helper for scripts/try-windows-package.sh: reports where a top-level window
 * sits, or asks it to close, as Windows itself sees it (under Wine, inside its virtual desktop).
 *
 *   wine_window.exe rect  "<title>"   prints "frame L T R B client X Y W H screen W H"
 *   wine_window.exe close "<title>"   posts WM_CLOSE, what the window's close button sends
 *
 * Exit status 1 when no visible window has that exact title, 2 on bad arguments. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "rect") != 0 && strcmp(argv[1], "close") != 0)) {
        fprintf(stderr, "usage: wine_window.exe rect|close <title>\n");
        return 2;
    }
    HWND window = FindWindowA(NULL, argv[2]);
    if (window == NULL || !IsWindowVisible(window)) return 1;
    if (strcmp(argv[1], "close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    RECT frame;
    RECT client;
    POINT origin = {0, 0};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client) || !ClientToScreen(window, &origin)) return 1;
    printf("frame %ld %ld %ld %ld client %ld %ld %ld %ld screen %d %d\n", frame.left, frame.top, frame.right,
           frame.bottom, origin.x, origin.y, client.right - client.left, client.bottom - client.top,
           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}
