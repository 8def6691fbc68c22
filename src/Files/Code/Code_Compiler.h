// The compiler's interface to the code units: installs the four phases and
// the generator into CCode::Compile, and evaluates constant value strings.
#pragma once

#include "Files/Variable/Variable.h"

class CCode;

// Called once at start-up, before any unit is compiled.
void Code_Compiler_Install();
// Releases what the phases keep between units.
void Code_Compiler_Shutdown();

// Compiles the text as an expression unit named "Constant.%d" and runs it for
// a throw-away instance; false (and real 0) when it fails to compile or run.
bool Code_EvaluateConstantExpression(const char *text, ScriptValue *out);
