// The program: the console on the system's serial devices and port list (ConsoleMain.h).

#include "app/ConsoleMain.h"

int main(int argc, char** argv) { return ConsoleMain(argc, argv); }
