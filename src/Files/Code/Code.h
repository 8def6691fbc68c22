// The public header of Code/, the one header other folders include: code units, the
// compiler and the bytecode machine, the built-in and script registries,
// constants, the event names and state, and the error report. The tree
// interpreter is reached through the code units and stays inside.
#pragma once

#include "Files/Code/Code_ArgCheck.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_EventNames.h"
#include "Files/Code/Code_EventState.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase4.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"
