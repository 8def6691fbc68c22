// The debugger's encodings, its reply frame, and the look-ups that turn an
// address from the tool into something of the runtime's own.
#include "Files/Debug/Debug_Local.h"

#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Networking/Networking.h"
#include "Files/Object/Object.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"

#include <malloc.h>

#include <cstring>
#include <unordered_set>
#include <vector>

// --- reading ------------------------------------------------------------------------

int DebugRequest::BytesLeft() const {
  int left = buffer->Size() - buffer->Position();
  return left > 0 ? left : 0;
}

bool DebugRequest::Holds(int64_t count, int64_t itemSize) const {
  return count >= 0 && (itemSize <= 0 || count <= BytesLeft() / itemSize);
}

namespace {

constexpr int32_t kFailedRead = static_cast<int32_t>(BUFFER_READ_PAST_END);

// A number of `width` bytes, or the failed read's -3 (the request spoilt).
bool ReadBytes(DebugRequest *request, void *out, int width) {
  if (request->BytesLeft() < width) {
    request->spoilt = true;
    request->buffer->Seek(0, request->buffer->Size());
    return false;
  }
  std::memcpy(out, request->buffer->Data() + request->buffer->Position(), static_cast<size_t>(width));
  request->buffer->Seek(1, width);
  return true;
}

} // namespace

uint32_t Buffer_ReadU32(DebugRequest *request) {
  uint32_t v;
  return ReadBytes(request, &v, 4) ? v : static_cast<uint32_t>(kFailedRead);
}

int32_t Buffer_ReadS32(DebugRequest *request) { return static_cast<int32_t>(Buffer_ReadU32(request)); }

uint64_t Buffer_ReadU64(DebugRequest *request) {
  uint64_t v;
  return ReadBytes(request, &v, 8) ? v : static_cast<uint64_t>(static_cast<int64_t>(kFailedRead));
}

double Buffer_ReadF64(DebugRequest *request) {
  double v;
  return ReadBytes(request, &v, 8) ? v : BUFFER_READ_PAST_END;
}

const char *Debug_ReadString(DebugRequest *request) {
  uint32_t n = Buffer_ReadU32(request);
  if (request->spoilt || n == 0 || n > static_cast<uint32_t>(request->BytesLeft())) {
    request->spoilt = true;
    request->buffer->Seek(0, request->buffer->Size());
    return nullptr;
  }
  const char *text = reinterpret_cast<const char *>(request->buffer->Data() + request->buffer->Position());
  request->buffer->Seek(1, static_cast<int>(n));
  if (std::memchr(text, 0, n) == nullptr) {
    request->spoilt = true;
    return nullptr;
  }
  return text;
}

uint32_t Debug_ReadCount(DebugRequest *request, int64_t itemSize) {
  uint32_t count = Buffer_ReadU32(request);
  if (request->spoilt) return 0;
  if (!request->Holds(count, itemSize)) {
    request->spoilt = true;
    return 0;
  }
  return count;
}

// --- writing ----------------------------------------------------------------------------

void Debug_WriteByte(IBuffer *reply, uint8_t value) { reply->WriteBytes(&value, 1, 1); }

void Debug_WriteString(IBuffer *reply, const char *text) {
  if (text == nullptr) text = "<null>";
  const size_t length = std::strlen(text);
  BufferWriteU32(reply, static_cast<uint32_t>(length + 1));
  reply->WriteBytes(text, 1, static_cast<int>(length + 1));
}

void Debug_WriteBlock(IBuffer *reply, const void *bytes, int length) {
  if (length < 0 || bytes == nullptr) length = 0;
  BufferWriteU32(reply, static_cast<uint32_t>(length));
  if (length > 0) reply->WriteBytes(bytes, 1, length);
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const int pad = (4 - (length & 3)) & 3;
  if (pad > 0) reply->WriteBytes(kZeros, 1, pad);
}

void Debug_WriteValue(IBuffer *reply, const ScriptValue &value) {
  const uint32_t word = KindWordOf(value);
  BufferWriteU32(reply, word);
  switch (word & 0x0FFFFFFFu) {
  case KIND_REAL: BufferWriteReal(reply, value.real); break;
  // A string value's null string is its empty string, not a missing one.
  case KIND_STRING: Debug_WriteString(reply, value.str != nullptr ? value.str : ""); break;
  case KIND_ARRAY: BufferWriteU64(reply, reinterpret_cast<uintptr_t>(value.arr)); break;
  case KIND_INT64: BufferWriteInt64(reply, value.v64); break;
  case KIND_INT32: BufferWriteInt32(reply, value.v32); break;
  case KIND_PTR: BufferWriteU64(reply, reinterpret_cast<uintptr_t>(value.ptr)); break;
  default: break;
  }
}

void Debug_WriteVariables(IBuffer *reply, const CVariableList *list) {
  if (list == nullptr) {
    BufferWriteU32(reply, 0);
    return;
  }
  BufferWriteU32(reply, static_cast<uint32_t>(list->GetCount()));
  CVariableListIterator end = CVariableList_IteratorEnd(list);
  for (CVariableListIterator it = CVariableList_IteratorBegin(list); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    const VarNode *node = CVariableList_IteratorNode(it);
    BufferWriteU32(reply, static_cast<uint32_t>(node->id));
    Debug_WriteValue(reply, node->value);
  }
}

void Debug_BeginReply(IBuffer *reply, uint32_t command) {
  BufferWriteU32(reply, DEBUG_PACKET_MAGIC);
  BufferWriteU32(reply, 0);
  BufferWriteU32(reply, command);
}

void Debug_SendReply(znSocket *client, IBuffer *reply) {
  const int length = reply->Position();
  if (length < 12) return;
  const uint32_t word = static_cast<uint32_t>(length);
  std::memcpy(reply->Data() + 4, &word, 4);
  if (client != nullptr) client->Send(reply->Data(), length);
}

// --- memory ----------------------------------------------------------------

void Debug_WriteMemory(IBuffer *reply) {
  struct mallinfo2 info = mallinfo2();
  uint64_t used = static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
  uint64_t own = static_cast<uint64_t>(reply->Size()) + static_cast<uint64_t>(Debug_OutputCapacity());
  if (g_DebugServer != nullptr && g_DebugServer->server != nullptr)
    own += static_cast<uint64_t>(g_DebugServer->server->receiveBufferSize);
  BufferWriteU32(reply, static_cast<uint32_t>(used > own ? used - own : 0));
  BufferWriteU64(reply, static_cast<uint64_t>(info.fordblks));
}

// --- code addresses -------------------------------------------------------------------------------

uint64_t Debug_CodeBase(const CCode *unit, const uint8_t **code, int *length) {
  if (code != nullptr) *code = nullptr;
  if (length != nullptr) *length = 0;
  if (unit == nullptr || unit->compiledEntry != nullptr) return 0;
  const VMBuffer *buffer = unit->GetVMBuffer();
  if (buffer == nullptr || buffer->GetData() == nullptr || buffer->GetSize() <= 0) return 0;
  if (code != nullptr) *code = buffer->GetData();
  if (length != nullptr) *length = buffer->GetSize();
  return reinterpret_cast<uintptr_t>(buffer->GetData());
}

uint8_t *Debug_FindInstruction(uint64_t address) {
  for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next) {
    const uint8_t *code = nullptr;
    int length = 0;
    const uint64_t base = Debug_CodeBase(unit, &code, &length);
    if (base == 0 || address < base || address - base >= static_cast<uint64_t>(length)) continue;
    const int wanted = static_cast<int>(address - base);
    // Walked from the unit's start: an address inside an instruction's
    // operand is no instruction.
    for (int at = 0; at + 4 <= length;) {
      if (at == wanted) return const_cast<uint8_t *>(code) + at;
      if (at > wanted) break;
      uint32_t word;
      std::memcpy(&word, code + at, 4);
      at += VM_InstructionSize(word);
    }
    return nullptr;
  }
  return nullptr;
}

// --- live arrays -------------------------------------------------------------------------------------

namespace {

// Every array reachable from the game's values, found without reading
// anything the runtime does not hold itself.
class ArraySearch {
public:
  explicit ArraySearch(uint64_t address) : m_address(address) {}

  ScriptArray *Run() {
    Values(g_CompiledGlobals, g_CompiledGameLink != nullptr ? g_CompiledGameLink->globalSlots : 0);
    List(Variable_GlobalList());
    InstanceHashIterator it = InstanceHash_IteratorBegin();
    for (CInstance *inst = InstanceHash_IteratorValue(&it); inst != nullptr && m_found == nullptr;
         inst = InstanceHash_IteratorNext(&it)) {
      List(inst->i_varlist);
      Values(inst->i_varslots, inst->i_varslots != nullptr ? g_InstanceSlotCount : 0);
    }
    Values(g_ArgumentValues, VM_ARGUMENT_SLOTS);
    if (const VMExecContext *ctx = g_pCurrentExec) {
      List(ctx->locals);
      const uint8_t *at = ctx->framePos;
      for (int depth = 0; depth < ctx->callDepth && m_found == nullptr; ++depth) {
        const VMCallFrame *frame = reinterpret_cast<const VMCallFrame *>(at);
        if (frame->code == nullptr) break;
        List(frame->locals);
        Values(frame->savedArguments, frame->savedSlots);
        at = ctx->stackTop - frame->frameDistance;
      }
    }
    DataStructures();
    while (!m_pending.empty() && m_found == nullptr) {
      ScriptArray *array = m_pending.back();
      m_pending.pop_back();
      for (int r = 0; r < array->rowCount && m_found == nullptr; ++r)
        Values(array->rows[r].items, array->rows[r].length);
    }
    return m_found;
  }

private:
  void Value(const ScriptValue &v) {
    if (m_found != nullptr || KindOf(v) != static_cast<int>(KIND_ARRAY) || v.arr == nullptr) return;
    if (!m_seen.insert(v.arr).second) return;
    if (reinterpret_cast<uintptr_t>(v.arr) == m_address) {
      m_found = v.arr;
      return;
    }
    m_pending.push_back(v.arr);
  }
  void Values(const ScriptValue *values, int64_t count) {
    if (values == nullptr) return;
    for (int64_t i = 0; i < count && m_found == nullptr; ++i) Value(values[i]);
  }
  void List(const CVariableList *list) {
    if (list == nullptr) return;
    CVariableListIterator end = CVariableList_IteratorEnd(list);
    for (CVariableListIterator it = CVariableList_IteratorBegin(list);
         CVariableList_IteratorNotEqual(it, end) && m_found == nullptr; CVariableList_IteratorNext(&it))
      Value(CVariableList_IteratorNode(it)->value);
  }
  void DataStructures() {
    for (int i = 0; i < DS_ListTable.count; ++i)
      if (const CDS_List *l = DS_ListTable.Get(i)) Values(l->m_values, l->m_count);
    for (int i = 0; i < DS_StackTable.count; ++i)
      if (const CDS_Stack *s = DS_StackTable.Get(i)) Values(s->m_values, s->m_count);
    for (int i = 0; i < DS_QueueTable.count; ++i)
      if (const CDS_Queue *q = DS_QueueTable.Get(i)) Values(q->m_values + q->m_head, q->m_tail - q->m_head);
    for (int i = 0; i < DS_PriorityTable.count; ++i)
      if (const CDS_Priority *p = DS_PriorityTable.Get(i)) {
        Values(p->m_values, p->m_count);
        Values(p->m_priorities, p->m_count);
      }
    for (int i = 0; i < DS_GridTable.count; ++i)
      if (const CDS_Grid *g = DS_GridTable.Get(i))
        Values(g->m_values, static_cast<int64_t>(g->m_width) * g->m_height);
    for (int i = 0; i < DS_MapTable.count; ++i)
      if (const CDS_Map *m = DS_MapTable.Get(i))
        for (const DS_MapNode *n = m->FirstNode(); n != nullptr && m_found == nullptr; n = m->NextNode(n)) {
          Value(n->m_pObj->key);
          Value(n->m_pObj->value);
        }
  }

  uint64_t m_address;
  ScriptArray *m_found = nullptr;
  std::unordered_set<const ScriptArray *> m_seen;
  std::vector<ScriptArray *> m_pending;
};

} // namespace

ScriptArray *Debug_FindLiveArray(uint64_t address) {
  if (address == 0) return nullptr;
  return ArraySearch(address).Run();
}
