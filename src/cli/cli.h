#pragma once

namespace lumitra::cli {

// Whether the arguments name a command of the command line (scan, generate, help, version)
// rather than the window.
bool isCommandLine(int argc, char **argv);

// Runs that command and returns the program's exit status:
//   0 done (for scan: every page loaded), 3 scan done but some pages failed,
//   2 usage error, 1 the command could not run, 128 + n stopped by signal n.
int run(int argc, char **argv);

// The commands, each given the arguments after its name.
int scan(int argc, char **argv);
int generate(int argc, char **argv);
int watch(int argc, char **argv);
// lumitra watch daemon: the scheduler without a window, as the small program that holds no engine.
int watchDaemon(int argc, char **argv);

} // namespace lumitra::cli
