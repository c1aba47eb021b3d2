// Stands in for a running copy of the program: copied to Brevanta.exe by the tests, it waits
// until it is ended. It gives up after two minutes so a failed test leaves nothing behind.
#include <windows.h>

int main() {
    Sleep(120'000);
    return 0;
}
