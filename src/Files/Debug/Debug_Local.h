// Internals shared by the debugger's source files: the encodings of the
// wire (numbers, strings, blocks, script values and variable lists), the reply
// frame, and the checks that keep every address the tool sends from being
// taken as one before the runtime has found it among its own.
#pragma once

#include "Files/Debug/Debug_NetworkInterface.h"

#include <cstdint>

class CCode;
class CInstance;
class CVariableList;
class IBuffer;
struct ScriptArray;
struct ScriptValue;

// --- reading a request --------------------------------------------------------------
// A request is read through a byte buffer over the packet. Past its end a
// number reads as a failed buffer read (-3) and the request is marked spoilt;
// counts are bounded by the bytes left, and strings must end inside the packet.
struct DebugRequest {
  IBuffer *buffer;
  bool spoilt;

  int BytesLeft() const;
  // Whether `count` items of at least `itemSize` bytes each can still follow.
  bool Holds(int64_t count, int64_t itemSize) const;
};
uint32_t Buffer_ReadU32(DebugRequest *request);
int32_t Buffer_ReadS32(DebugRequest *request);
uint64_t Buffer_ReadU64(DebugRequest *request);
double Buffer_ReadF64(DebugRequest *request);
// u32 n, then n bytes holding a zero-terminated string: the string inside the
// packet, or null (the request spoilt) when n or the zero lies outside it.
const char *Debug_ReadString(DebugRequest *request);
// A count the rest of the request could hold at itemSize bytes per item;
// 0 (the request spoilt) otherwise.
uint32_t Debug_ReadCount(DebugRequest *request, int64_t itemSize);

// --- writing a reply --------------------------------------------------------------
void Debug_WriteByte(IBuffer *reply, uint8_t value);
// u32 length + 1, the string and its zero; a missing string goes as "<null>".
void Debug_WriteString(IBuffer *reply, const char *text);
// u32 n, the bytes, zeros up to the next multiple of 4.
void Debug_WriteBlock(IBuffer *reply, const void *bytes, int length);
void Debug_WriteValue(IBuffer *reply, const ScriptValue &value);
// u32 count and {u32 id, value} per variable; a missing list is count 0.
void Debug_WriteVariables(IBuffer *reply, const CVariableList *list);
// {0xBE11C0DE, 0, command}; the length goes in when the reply is sent.
void Debug_BeginReply(IBuffer *reply, uint32_t command);
void Debug_SendReply(znSocket *client, IBuffer *reply);

// The calling thread is the service thread of a modal box: it reads no
// pixels, since the graphics context belongs to the main thread.
void Debug_MarkServiceThread();

// --- the memory figures of commands 1 and 10 ------------------------------------------
void Debug_WriteMemory(IBuffer *reply);
// The console text buffered since the last reply, as a string; then emptied.
void Debug_WriteOutput(IBuffer *reply);

// --- what the runtime knows ---------------------------------------------------------------
// The address of a unit's bytecode, 0 for units without any (native units
// of the compiled game, tree units); its bytes and length in *code.
uint64_t Debug_CodeBase(const CCode *unit, const uint8_t **code = nullptr, int *length = nullptr);
// The instruction word at an address the tool sent: only the start of an
// instruction inside a loaded unit's bytecode; null otherwise. Must be asked
// while the code holds its own words (no armed trap words).
uint8_t *Debug_FindInstruction(uint64_t address);
// The array an address names, found among the values the game holds now
// (globals, instances, the running code's locals, arguments and frames, the
// data structures, and the arrays inside those); null when none.
ScriptArray *Debug_FindLiveArray(uint64_t address);
