// Program entry of the runtime: builds the command line and runs the restart
// loop until the game ends; returns the process exit code.
#pragma once

int Quillfire_Main(int argc, char **argv);
