// The public header of Debug/, the one header other folders include: the remote
// debugger, the profiler and the modal input dialogs.
#pragma once

#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Debug/Profiler.h"
