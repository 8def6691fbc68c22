// Built-ins called through their registry entry, the way game code calls
// them, and the message of the last run-time error report.
#pragma once

#include "Files/Code/ScriptValue.h"

#include <string>
#include <vector>

class CInstance;

namespace qftest {

// The arguments are freed; the result is the caller's to free.
ScriptValue CallBuiltin(const char *name, std::vector<ScriptValue> args, CInstance *self = nullptr);
// The message of the last report without its frame; "" when none was made
// since the last CallBuiltin.
std::string LastErrorMessage();

} // namespace qftest
