#include "app/program.h"

// The program reads no command line.
int main() { brevanta::run_program(); }
