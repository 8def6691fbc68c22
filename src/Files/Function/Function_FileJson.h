// The JSON built-ins of the file family: json_encode of a ds_map with what
// it nests, and json_decode of any text into a new ds_map.
#pragma once

#include "Files/Code/Code.h"

void F_JsonEncode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_JsonDecode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);

// json_decode's text rule: a text that is not a JSON object is wrapped as
// the member "default" of one (an array as it is, anything else as a
// string), and failing that taken whole as the string. The new map's
// handle, or -1 when even that does not parse.
int Json_DecodeWrapped(const char *text);
