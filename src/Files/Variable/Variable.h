// The public header of Variable/, the one header other folders include: the values, the
// variable stores and the built-in variable table.
#pragma once

#include "Files/Variable/ScriptValue.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Instance.h"
#include "Files/Variable/Variable_Main.h"
