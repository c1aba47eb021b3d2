// Stand-in for a running copy of the program: does nothing until it is killed.
#include <unistd.h>

int main() {
    for (;;) pause();
}
