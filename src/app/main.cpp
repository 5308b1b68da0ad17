// The program: the console on the system's serial devices, port list and lock folder
// (ConsoleMain.h).

#include "app/ConsoleMain.h"
#include "platform/serial/LockFile.h"

int main(int argc, char** argv) { return ConsoleMain(argc, argv, platform::SystemLockFolder()); }
