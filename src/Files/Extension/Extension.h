// The public header of Extension/, the one header other folders include: extension
// packages: their preparation at the start and their native functions.
#pragma once

#include "Files/Extension/Extension_DLL.h"
#include "Files/Extension/Extension_Main.h"
