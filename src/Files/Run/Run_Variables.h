// Fills the script engine's callback tables for the current room's built-in variables
// and for the variable reads and writes that walk instances by target.
#pragma once

void Run_InstallVariables();

// The built-in variables, registered afresh: the instance variables, then
// the global ones, then the platform family's six, in the order that gives
// their ids.
void InitVariables();
void Run_RegisterInstanceVariables();
void Run_RegisterGlobalVariables();
// The platform family's six variables, registered last.
void InitZunoVariables();
