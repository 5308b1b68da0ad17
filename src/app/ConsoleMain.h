#pragma once
// The program block: the application object, the font substitutes, and the main window on the
// system's port list and serial devices, run until the window closes or a terminating signal
// ends the program.

#include <functional>
#include <string>

class TForm1;

// Runs the console, the lock files of its ports in lockFolder, and returns main()'s exit status.
// SIGTERM, SIGHUP and SIGINT end it as closing the window does (the port is closed, which removes
// its lock file), also while a box or dialog is open, and also when one comes after the event loop
// has ended; the process then ends by that signal, as whoever sent it expects. started, when
// given, runs once inside the event loop after the window is shown: tests drive the window
// through it.
int ConsoleMain(int argc, char** argv, const std::string& lockFolder, const std::function<void(TForm1&)>& started = {});
