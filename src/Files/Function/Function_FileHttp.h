// The HTTP request built-ins of the file family: requests started for game
// code, whose answers arrive as HTTP events (other-event 62) with the maps
// made here.
#pragma once

#include "Files/Code/Code.h"

struct HTTP_REQ_CONTEXT;
struct TextBuffer;

void F_HttpPostString(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HttpGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HttpGetFile(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HttpRequest(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);

// Process callbacks: the answer as text; stored into a buffer; written to a
// save-area file.
int HTTP_TextResultEvent(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);
int HTTP_BufferResultEvent(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);
int HTTP_FileResultEvent(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);

// The request header lines of a ds_map ("Key: value\r\n" per entry, in the
// map's order) appended to text; the value of a "Content-Length" entry, or
// -1. Only string and real keys and values are sent, and never an entry that
// could break out of its line: a key or value holding CR or LF, or a key
// that is empty or holds ':' or a blank.
int HTTP_HeaderText(int map, TextBuffer &text);
