// The debugger's large records: the game-structure packet (every code unit,
// object, script, name, room and timeline of the loaded game), the instance
// record, and the running-state and paused-state dumps.
#pragma once

#include <cstdint>

class CInstance;
class IBuffer;
class znSocket;

// Optional parts of the state dumps (the flags of command 10).
constexpr int32_t DEBUG_DUMP_INSTANCES = 1;
constexpr int32_t DEBUG_DUMP_RENDER_STATE = 2;
constexpr int32_t DEBUG_DUMP_SURFACES = 4;
constexpr int32_t DEBUG_DUMP_GLOBALS = 8;
constexpr int32_t DEBUG_DUMP_LOCALS = 16;
constexpr int32_t DEBUG_DUMP_SELF = 32;
constexpr int32_t DEBUG_DUMP_CALL_STACK = 64;

// Section tags of the game-structure packet.
constexpr uint32_t DEBUG_TAG_VERSION = 0x5645525F;   // "VER_"
constexpr uint32_t DEBUG_TAG_CODE = 0x434F4445;      // "CODE"
constexpr uint32_t DEBUG_TAG_OBJECTS = 0x4F424A5F;   // "OBJ_"
constexpr uint32_t DEBUG_TAG_SCRIPTS = 0x53435254;   // "SCRT"
constexpr uint32_t DEBUG_TAG_NAMES = 0x46554E43;     // "FUNC"
constexpr uint32_t DEBUG_TAG_ROOMS = 0x43434F44;     // "CCOD"
constexpr uint32_t DEBUG_TAG_TIMELINES = 0x544D4C4E; // "TMLN"

void Debug_SendGameStructure(znSocket *client, IBuffer *reply);
void Debug_WriteInstance(IBuffer *reply, CInstance *instance);
void Debug_WriteRunningState(IBuffer *reply, int32_t flags);
void Debug_WritePausedState(IBuffer *reply, int32_t flags);

void Debug_WriteCodeUnits(IBuffer *reply);
void Debug_WriteObjects(IBuffer *reply);
void Debug_WriteScripts(IBuffer *reply);
void Debug_WriteNames(IBuffer *reply);
void Debug_WriteRooms(IBuffer *reply);
void Debug_WriteTimelines(IBuffer *reply);
void Debug_WriteCallStack(IBuffer *reply, int32_t flags);
void Debug_WriteDSCounts(IBuffer *reply);
void Debug_WriteInstanceList(IBuffer *reply, int32_t flags);
void Debug_WriteRenderState(IBuffer *reply, int32_t flags);
void Debug_WriteSurfaces(IBuffer *reply, int32_t flags);
void Debug_WritePendingError(IBuffer *reply);
