#include "Files/Debug/Debug_GameData.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Debug/Debug_Local.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Physics/Physics.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Files/Variable/Variable.h"

#include <cstring>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kSentEventTypes = 11; // event type 11 is not sent

// A count written before the items it counts: its place, patched after.
int CountPlaceholder(IBuffer *reply) {
  // Returns an offset instead of a pointer, and PatchCount asks for the data again, so the pair
  // still works if the reply's storage moves in between.
  const int at = reply->Position();
  BufferWriteU32(reply, 0);
  return at;
}
void PatchCount(IBuffer *reply, int at, uint32_t count) { std::memcpy(reply->Data() + at, &count, 4); }

// A missing instance is sent as 0xFFFFFFFF, so the word is there either way.
uint32_t IdOf(const CInstance *instance) {
  return instance != nullptr ? static_cast<uint32_t>(instance->i_id) : kNone;
}

// Twelve bytes: the index, then the base address. Null code gives the index -1, and Debug_CodeBase
// is asked for the address in that case too.
void WriteCodeRef(IBuffer *reply, const CCode *code) {
  BufferWriteU32(reply, static_cast<uint32_t>(code != nullptr ? code->GetIndex() : -1));
  BufferWriteU64(reply, Debug_CodeBase(code));
}

} // namespace

// --- the game-structure packet -------------------------------------------------------------

void Debug_WriteCodeUnits(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_CODE);
  const int at = CountPlaceholder(reply);
  uint32_t count = 0;
  // The list is counted while it is written, as its length isn't known before the walk. Units go
  // out in list order, so the index sent with each is what identifies it.
  for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next, ++count) {
    // Start as an empty block, which is what is sent if Debug_CodeBase fills in nothing.
    const uint8_t *code = nullptr;
    int length = 0;
    Debug_CodeBase(unit, &code, &length);
    BufferWriteU32(reply, static_cast<uint32_t>(unit->GetIndex()));
    Debug_WriteString(reply, unit->GetName());
    // Native and tree units have no bytecode: an empty block.
    Debug_WriteBlock(reply, code, length);
  }
  PatchCount(reply, at, count);
}

void Debug_WriteObjects(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_OBJECTS);
  const int at = CountPlaceholder(reply);
  uint32_t count = 0;
  // Objects come in hash table order, not by index, so the reader must go by the index sent first
  // in each record.
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it), ++count) {
    BufferWriteU32(reply, static_cast<uint32_t>(o->GetIndex()));
    BufferWriteU32(reply, Object_GetFlags(o));
    BufferWriteU32(reply, static_cast<uint32_t>(Object_GetSpriteIndex(o)));
    BufferWriteU32(reply, static_cast<uint32_t>(Object_GetMaskIndex(o)));
    BufferWriteU32(reply, static_cast<uint32_t>(Object_GetDepth(o)));
    BufferWriteU32(reply, static_cast<uint32_t>(o->GetParentIndex()));
    Debug_WriteString(reply, o->GetName());
    for (int type = 0; type < kSentEventTypes; ++type) {
      const EventList &events = Object_GetEventList(o, type);
      // The slots are counted first because the number goes before the events. Slots can be empty:
      // with only 0 and 3 filled, the count is 2 and the numbers sent are 0 and 3.
      uint32_t held = 0;
      for (int s = 0; s < events.count; ++s)
        if (events.events != nullptr && events.events[s] != nullptr) ++held;
      BufferWriteU32(reply, held);
      // A count of 0 skips the loop, which also covers a list whose array is null: the test inside
      // the first loop has then left the count at 0.
      for (int s = 0; held > 0 && s < events.count; ++s) {
        const CEvent *event = events.events[s];
        if (event == nullptr) continue;
        BufferWriteU32(reply, static_cast<uint32_t>(s));
        WriteCodeRef(reply, event->GetCode());
        Debug_WriteString(reply, event->GetCode() != nullptr ? event->GetCode()->GetName() : nullptr);
      }
    }
  }
  PatchCount(reply, at, count);
}

void Debug_WriteScripts(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_SCRIPTS);
  const int at = CountPlaceholder(reply);
  uint32_t count = 0;
  for (int i = 0; i < g_ScriptCount; ++i) {
    const CScript *script = Script_Data(i);
    // Scripts without code are left out, so the number sent can be lower than g_ScriptCount. That
    // is why the count is patched afterwards.
    if (script == nullptr || script->GetCodeIndex() < 0) continue;
    BufferWriteU32(reply, static_cast<uint32_t>(script->GetCodeIndex()));
    BufferWriteU64(reply, Debug_CodeBase(script->GetCode()));
    Debug_WriteString(reply, Script_GetName(i));
    ++count;
  }
  PatchCount(reply, at, count);
}

void Debug_WriteNames(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_NAMES);
  BufferWriteU32(reply, static_cast<uint32_t>(g_BuiltinCount));
  for (int i = 0; i < g_BuiltinCount; ++i) Debug_WriteString(reply, g_Builtins[i].name);
  uint32_t named = 0;
  for (int i = 0; i < g_BuiltinVariableCount; ++i)
    if (g_BuiltinVariables[i].name != nullptr) ++named;
  BufferWriteU32(reply, named);
  // Takes the entries from the front of the table, so the count above fits only while entries
  // without a name come after all the named ones.
  for (uint32_t i = 0; i < named; ++i) Debug_WriteString(reply, g_BuiltinVariables[i].name);
  const int users = UserVariableCount();
  BufferWriteU32(reply, static_cast<uint32_t>(users));
  for (int i = 0; i < users; ++i) {
    // The loop goes by slot, but what is sent is the id found from the name. Watches put that same
    // id into their code, so the two agree.
    const char *name = UserVariableName(VARIABLE_USER_BASE + i);
    BufferWriteU32(reply, static_cast<uint32_t>(VariableIdFromName(name)));
    Debug_WriteString(reply, name);
  }
  // The address of the string table goes before the strings, which follow in index order.
  BufferWriteU64(reply, reinterpret_cast<uintptr_t>(g_StringOffsets));
  BufferWriteU32(reply, static_cast<uint32_t>(g_StringCount));
  for (int i = 0; i < g_StringCount; ++i) Debug_WriteString(reply, String_Get(i));
}

void Debug_WriteRooms(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_ROOMS);
  const int rooms = Room_Count();
  // The number of rooms is sent as it is, so a room without data must still write its name,
  // creation code and instance count.
  BufferWriteU32(reply, static_cast<uint32_t>(rooms > 0 ? rooms : 0));
  int named = 0; // instance creation codes over all rooms, for the debug file's names
  for (int r = 0; r < rooms; ++r) {
    const CRoom *room = Room_Data(r);
    Debug_WriteString(reply, room != nullptr ? room->GetName() : nullptr);
    const CCode *creation = room != nullptr ? Room_GetCreationCode(room) : nullptr;
    if (creation != nullptr)
      WriteCodeRef(reply, creation);
    else
      BufferWriteU32(reply, kNone);
    const int at = CountPlaceholder(reply);
    uint32_t count = 0;
    if (room != nullptr) {
      for (const RoomInstanceRecord &record : room->GetInstanceRecords()) {
        const CCode *code = GetCode(record.code);
        // A record with a negative id, or without usable code, is passed over entirely and takes
        // no name.
        if (record.id < 0 || code == nullptr || code->GetIndex() == -1) continue;
        WriteCodeRef(reply, code);
        // The running number continues from room to room and moves only for records that are sent.
        // Changing which ones are skipped would therefore shift the names of all that come later.
        Debug_WriteString(reply, Runner_DebugInstanceName(named++));
        BufferWriteU32(reply, static_cast<uint32_t>(record.id));
        ++count;
      }
    }
    PatchCount(reply, at, count);
  }
}

void Debug_WriteTimelines(IBuffer *reply) {
  BufferWriteU32(reply, DEBUG_TAG_TIMELINES);
  const int timelines = TimeLine_Count();
  BufferWriteU32(reply, static_cast<uint32_t>(timelines > 0 ? timelines : 0));
  for (int t = 0; t < timelines; ++t) {
    const CTimeLine *timeline = TimeLine_Data(t);
    Debug_WriteString(reply, TimeLine_GetName(t));
    const int moments = timeline != nullptr ? timeline->GetCount() : 0;
    BufferWriteU32(reply, static_cast<uint32_t>(moments));
    for (int m = 0; m < moments; ++m) {
      BufferWriteU32(reply, static_cast<uint32_t>(timeline->GetTime(m)));
      // An entry is one of three things in a single integer: a script, a pointer to an event, or 0
      // for nothing. The script test must come first, since a script entry cast to a pointer would
      // be followed to a bad address.
      const intptr_t entry = timeline->GetEvent(m);
      const CCode *code = nullptr;
      if (CTimeLine::IsScriptEntry(entry)) {
        if (const CScript *script = Script_Data(CTimeLine::ScriptOfEntry(entry))) code = script->GetCode();
      } else if (entry != 0) {
        code = reinterpret_cast<const CEvent *>(entry)->GetCode();
      }
      // A moment without code still writes a reference, with index -1, so the number of moments
      // holds.
      WriteCodeRef(reply, code);
    }
  }
}

void Debug_SendGameStructure(znSocket *client, IBuffer *reply) {
  // The sections follow in a fixed order, each opening with its own tag. The header must be begun
  // before the first of them and the reply sent after the last.
  Debug_BeginReply(reply, 2);
  BufferWriteU32(reply, DEBUG_TAG_VERSION);
  BufferWriteU32(reply, 4);
  BufferWriteU32(reply, static_cast<uint32_t>(Platform_OsType));
  Debug_WriteCodeUnits(reply);
  Debug_WriteObjects(reply);
  Debug_WriteScripts(reply);
  Debug_WriteNames(reply);
  Debug_WriteRooms(reply);
  Debug_WriteTimelines(reply);
  DebugConsole.Output("Debug_SendGameStructure: packet size %d\n", reply->Position());
  Debug_SendReply(client, reply);
}

// --- the instance record ---------------------------------------------------------------------------

void Debug_WriteInstance(IBuffer *reply, CInstance *inst) {
  // The record carries no field names or tags, so order and width are the whole format. Both the
  // instances command and the paused dump use it, and a field added here changes both.
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetId()));
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetObjectIndex()));
  // Gathered in one array so the order on the wire can be read off here: eleven floats, each
  // position, speed and direction in the units the instance holds.
  const float motion[] = {inst->GetX(),         inst->GetY(),        inst->GetDirection(),
                          inst->GetFriction(),  inst->GetGravity(),  inst->GetGravityDirection(),
                          inst->GetHSpeed(),    inst->GetVSpeed(),   inst->GetSpeed(),
                          inst->GetXPrevious(), inst->GetYPrevious()};
  for (float f : motion) BufferWriteFloat(reply, f);
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetSpriteIndex()));
  BufferWriteFloat(reply, inst->GetImageAlpha());
  BufferWriteFloat(reply, inst->GetImageAngle());
  BufferWriteU32(reply, inst->GetImageBlend());
  BufferWriteFloat(reply, inst->GetImageIndex());
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetImageNumber()));
  BufferWriteFloat(reply, inst->GetImageSpeed());
  BufferWriteFloat(reply, inst->GetImageXScale());
  BufferWriteFloat(reply, inst->GetImageYScale());
  // The number of alarms isn't sent, so the reader must know INSTANCE_ALARM_COUNT. A negative
  // alarm goes out as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
  for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a) BufferWriteU32(reply, static_cast<uint32_t>(inst->GetAlarm(a)));
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetPathIndex()));
  BufferWriteFloat(reply, inst->GetPathPosition());
  BufferWriteFloat(reply, inst->GetPathPositionPrevious());
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetPathEndAction()));
  BufferWriteFloat(reply, inst->GetPathScale());
  BufferWriteFloat(reply, inst->GetPathSpeed());
  BufferWriteFloat(reply, inst->GetPathOrientation());
  BufferWriteFloat(reply, inst->GetXStart());
  BufferWriteFloat(reply, inst->GetYStart());
  BufferWriteU32(reply, inst->GetPersistent() ? 1 : 0);
  BufferWriteFloat(reply, inst->GetDepth());
  BufferWriteU32(reply, inst->GetVisible() ? 1 : 0);
  BufferWriteInt32(reply, inst->GetMaskIndex());
  BufferWriteU32(reply, inst->GetSolid() ? 1 : 0);
  const InstanceBoundingBox &box = inst->GetBoundingBox();
  // Top and bottom go before left and right.
  BufferWriteInt32(reply, box.top);
  BufferWriteInt32(reply, box.bottom);
  BufferWriteInt32(reply, box.left);
  BufferWriteInt32(reply, box.right);
  int width = 0, height = 0, xorigin = 0, yorigin = 0;
  const bool sized = inst->GetSpriteSize(&width, &height, &xorigin, &yorigin);
  const float xscale = inst->GetImageXScale(), yscale = inst->GetImageYScale();
  // Size and origin are sent as scaled: a width of 32 at scale 2 gives 64, and at scale -1 gives
  // -32, so the sign shows a mirrored sprite. Without a sprite size all four are 0.
  BufferWriteFloat(reply, sized ? static_cast<float>(width) * xscale : 0.0f);
  BufferWriteFloat(reply, sized ? static_cast<float>(height) * yscale : 0.0f);
  BufferWriteFloat(reply, sized ? static_cast<float>(xorigin) * xscale : 0.0f);
  BufferWriteFloat(reply, sized ? static_cast<float>(yorigin) * yscale : 0.0f);
  // The body's words, or zeros without a body.
  if (inst->GetPhysicsObject() != nullptr) {
    Physics_WriteDebugRecord(reply, inst);
  } else {
    // Fills the space of the physics record, so the timeline fields after it are found in the same
    // place with or without a body.
    for (int w = 0; w < PHYSICS_DEBUG_WORDS; ++w) BufferWriteU32(reply, 0);
  }
  BufferWriteU32(reply, static_cast<uint32_t>(inst->GetTimelineIndex()));
  BufferWriteU32(reply, inst->GetTimelineRunning() ? 1 : 0);
  BufferWriteFloat(reply, inst->GetTimelineSpeed());
  BufferWriteFloat(reply, inst->GetTimelinePosition());
  BufferWriteU32(reply, inst->GetTimelineLoop() ? 1 : 0);
  // The variables come last, because their length differs from one instance to the next.
  Debug_WriteVariables(reply, inst->GetVariableList());
}

// --- the state dumps -----------------------------------------------------------------------------------

void Debug_WriteDSCounts(IBuffer *reply) {
  // The order is list, stack, map, queue, priority, grid. It is not that of the kind numbers in
  // commands 12 and 16, where map comes before stack, so these can't be indexed by kind.
  const int32_t counts[] = {DS_ListTable.count,  DS_StackTable.count,    DS_MapTable.count,
                            DS_QueueTable.count, DS_PriorityTable.count, DS_GridTable.count};
  for (int32_t c : counts) BufferWriteU32(reply, static_cast<uint32_t>(c));
}

void Debug_WriteInstanceList(IBuffer *reply, int32_t flags) {
  InstanceDepthList *list = Room_Current() != nullptr ? Room_Current()->GetActiveList() : nullptr;
  // Not asked for, no current room and an empty list are all sent as a count of 0, and the reader
  // can't tell them apart.
  if ((flags & DEBUG_DUMP_INSTANCES) == 0 || list == nullptr) {
    BufferWriteU32(reply, 0);
    return;
  }
  const int at = CountPlaceholder(reply);
  uint32_t count = 0;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(list);
  for (CInstance *inst = InstanceDepthList_IteratorValue(&it); inst != nullptr;
       inst = InstanceDepthList_IteratorNext(&it), ++count) {
    // Only the id and object are sent, which keeps the list short. The full record is fetched by
    // id with the instances command.
    BufferWriteU32(reply, static_cast<uint32_t>(inst->GetId()));
    BufferWriteU32(reply, static_cast<uint32_t>(inst->GetObjectIndex()));
  }
  PatchCount(reply, at, count);
}

void Debug_WriteRenderState(IBuffer *reply, int32_t flags) {
  if ((flags & DEBUG_DUMP_RENDER_STATE) == 0) {
    BufferWriteU32(reply, 0);
    return;
  }
  uint8_t states[128];
  RenderStateManager::WriteDebugState(states);
  // The number of words that follow: 128 bytes of states make 32, and the colour, alpha and 3D
  // mode add 3. A dump that wasn't asked for sends 0 in this place.
  BufferWriteU32(reply, 35);
  reply->WriteBytes(states, 1, sizeof states);
  BufferWriteU32(reply, DrawColour);
  BufferWriteU32(reply, static_cast<uint32_t>(DrawAlpha));
  BufferWriteU32(reply, g_Mode3D ? 1 : 0);
}

void Debug_WriteSurfaces(IBuffer *reply, int32_t flags) {
  if ((flags & DEBUG_DUMP_SURFACES) == 0) {
    BufferWriteU32(reply, 0);
    return;
  }
  const int32_t textures = Texture_Count();
  BufferWriteInt32(reply, textures);
  // With no textures the section ends after its first word, the same form as when it wasn't asked
  // for. The surface id and count follow only a positive number.
  if (textures <= 0) return;
  BufferWriteInt32(reply, ApplicationSurfaceId);
  // Carries the reply and the running count through the callback's context pointer, as a lambda
  // used as a plain function pointer can't capture them.
  struct Ids {
    IBuffer *reply;
    uint32_t count;
  } ids{reply, 0};
  const int at = CountPlaceholder(reply);
  Surface_ForEach(
      [](const Surface *surface, void *context) {
        Ids *out = static_cast<Ids *>(context);
        BufferWriteU32(out->reply, static_cast<uint32_t>(surface->id));
        ++out->count;
      },
      &ids);
  PatchCount(reply, at, ids.count);
}

void Debug_WritePendingError(IBuffer *reply) {
  Debug_WriteString(reply, g_Debugger.pendingError != nullptr ? g_Debugger.pendingError : "");
  // The error is handed over once: it is released after being written and the pointer cleared, so
  // the next dump doesn't repeat it or touch freed text.
  FreeString(g_Debugger.pendingError);
  g_Debugger.pendingError = nullptr;
}

void Debug_WriteCallStack(IBuffer *reply, int32_t flags) {
  const VMExecContext *ctx = g_pCurrentExec;
  if ((flags & DEBUG_DUMP_CALL_STACK) == 0 || ctx == nullptr) {
    // Stands where the argument count would be, so it can't be mistaken for a stack with 0
    // arguments.
    BufferWriteU32(reply, kNone);
    return;
  }
  // Held between 0 and the number of slots, so the loop below stays inside the argument array even
  // if the count is out of range.
  const int arguments = g_ArgumentCount < 0
                            ? 0
                            : (g_ArgumentCount > VM_ARGUMENT_SLOTS ? VM_ARGUMENT_SLOTS : g_ArgumentCount);
  BufferWriteU32(reply, static_cast<uint32_t>(arguments));
  for (int i = 0; i < arguments; ++i) Debug_WriteValue(reply, g_ArgumentValues[i]);
  const int at = CountPlaceholder(reply);
  uint32_t frames = 0;
  // The walk starts at the newest frame and goes outwards, so callers are sent nearest first. The
  // depth limits the number of steps, which also stops it if the distances lead back to a frame
  // already seen.
  const uint8_t *position = ctx->framePos;
  for (int depth = 0; depth < ctx->callDepth; ++depth) {
    // Every frame lies inside the value stack; the walk ends at one that
    // would not, or at a frame without code.
    if (position < ctx->stackBase || position + sizeof(VMCallFrame) > ctx->stackTop) break;
    const VMCallFrame *frame = reinterpret_cast<const VMCallFrame *>(position);
    if (frame->code == nullptr) break;
    BufferWriteU64(reply, reinterpret_cast<uintptr_t>(frame->code->GetData()));
    BufferWriteU32(reply, static_cast<uint32_t>(frame->pc));
    // Calls keep self and other: the caller's are the running code's.
    BufferWriteU32(reply, IdOf(ctx->self));
    BufferWriteU32(reply, IdOf(ctx->other));
    const int count = frame->argCount < 0
                          ? 0
                          : (frame->argCount > VM_ARGUMENT_SLOTS ? VM_ARGUMENT_SLOTS : frame->argCount);
    BufferWriteU32(reply, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
      // Arguments beyond the saved slots are sent as 0, so the number of values matches the count
      // written before them.
      if (i < frame->savedSlots)
        Debug_WriteValue(reply, frame->savedArguments[i]);
      else
        Debug_WriteValue(reply, MakeReal(0));
    }
    Debug_WriteVariables(reply, frame->locals);
    ++frames;
    // Tested after the frame is written, so the last frame is still counted. Distances run down
    // from the top of the stack: one of 96 puts the next frame 96 bytes below it, and one larger
    // than the stack would point under its base.
    if (frame->frameDistance <= 0 || frame->frameDistance > ctx->stackTop - ctx->stackBase) break;
    position = ctx->stackTop - frame->frameDistance;
  }
  PatchCount(reply, at, frames);
}

void Debug_WriteRunningState(IBuffer *reply, int32_t flags) {
  // Passing null keeps the place of the globals in the reply when they weren't asked for.
  Debug_WriteVariables(reply, (flags & DEBUG_DUMP_GLOBALS) != 0 ? Variable_GlobalList() : nullptr);
  Debug_WriteDSCounts(reply);
  Debug_WriteInstanceList(reply, flags);
}

void Debug_WritePausedState(IBuffer *reply, int32_t flags) {
  // The first part describes the stopped code and exists only with a context. The rest is written
  // either way, so the game can be inspected when it is paused between pieces of code.
  if (const VMExecContext *ctx = g_pCurrentExec) {
    BufferWriteU64(reply, reinterpret_cast<uintptr_t>(ctx->codeBytes));
    BufferWriteU32(reply, static_cast<uint32_t>(ctx->pc));
    // Self is sent as an id here even when its full record isn't asked for below.
    BufferWriteU32(reply, IdOf(ctx->self));
    BufferWriteU32(reply, IdOf(ctx->other));
    Debug_WriteVariables(reply, (flags & DEBUG_DUMP_LOCALS) != 0 ? ctx->locals : nullptr);
    if ((flags & DEBUG_DUMP_SELF) != 0 && ctx->self != nullptr) {
      BufferWriteU32(reply, 1);
      Debug_WriteInstance(reply, ctx->self);
    } else {
      BufferWriteU32(reply, 0);
    }
    Debug_WriteCallStack(reply, flags);
  } else {
    // Stands in place of the code address. The locals, self and call stack are then missing
    // altogether, and the globals follow at once.
    BufferWriteU64(reply, ~0ull);
  }
  Debug_WriteVariables(reply, (flags & DEBUG_DUMP_GLOBALS) != 0 ? Variable_GlobalList() : nullptr);
  Debug_WriteOutput(reply);
  Debug_WriteDSCounts(reply);
  Debug_WriteInstanceList(reply, flags);
  Debug_WriteRenderState(reply, flags);
  Debug_WriteSurfaces(reply, flags);
  Debug_WritePendingError(reply);
}
