// Fills the script engine's seams for the current room's built-in variables
// and for the variable reads and writes that walk instances by target.
#pragma once

void Run_InstallVariables();
