// The saved-game form of variable stores and of the globals, in a buffer.
#pragma once

class CVariableList;
class IBuffer;

// Saved by name, so a save survives ids handed out in another order.
void Buffer_WriteVariables(IBuffer *buffer, const CVariableList *list);
// False for a damaged form (a count the bytes cannot hold, bytes that end
// early); the list then holds what was read before.
bool Buffer_ReadVariables(IBuffer *buffer, CVariableList *list);
// The globals and their declared flags.
void Buffer_WriteGlobals(IBuffer *buffer);
bool Buffer_ReadGlobals(IBuffer *buffer);
// The warnings of a saved game's load ("failed to find variable", ...):
// printed at once, or, between hold and end, kept and printed at the end
// only when asked (the load succeeded).
void Buffer_LoadWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Buffer_HoldLoadWarnings();
void Buffer_EndLoadWarnings(bool print);
void IBuffer_WriteBool(IBuffer *buffer, bool value);
bool IBuffer_ReadBool(IBuffer *buffer);
