// The hashing and base64 built-ins of the platform family: each takes one
// string and answers a string, empty whenever it has nothing to answer.
#pragma once

#include "Files/Code/Code.h"

void F_Base64Encode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_Base64Decode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_MD5StringUnicode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_MD5StringUTF8(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_MD5File(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_SHA1StringUnicode(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_SHA1StringUTF8(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_SHA1File(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
