// The Linux side of the program's start-up: the program's entry with the
// restart loop.
#pragma once

// Builds the command line and runs the restart loop until the game ends;
// returns the process exit code.
int Quillfire_Main(int argc, char **argv);

// One cycle of the restart loop over the current command line: start-up,
// main loop, shutdown, restart decision. Returns the cycle's exit code (0,
// or non-zero when the start-up failed).
int Run_Cycle();
