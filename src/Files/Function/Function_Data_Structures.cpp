// The ds_* built-ins over stacks, queues, lists, maps and priority queues,
// the C-level helpers of other subsystems, and the family's
// registration at the bottom. The grid built-ins are in Function_DS_Grid.
#include "Files/Function/Function_Data_Structures.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Files/Base/Checksum.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

// Turns script calls into operations on container objects. A built-in reads a numeric handle from
// args[0], finds the live object in the shared table for its kind, calls a method on it and writes
// any answer to result. A handle that names nothing normally ends in one error message and a
// result left as the caller set it. The often-called list and map functions have a second, quick
// form that takes the common case and reports false for the rest. The C helpers build argument
// arrays of their own or go to the tables directly. InitDataStructureFunctions has to run before
// scripts can reach the built-ins by name.
#define DS_BUILTIN_ARGS ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args

// The new stack belongs to the table slot whose index is returned. It lives until F_DsStackDestroy
// releases the slot and deletes it.
int DS_StackCreate() { return DS_StackTable.Alloc(new CDS_Stack()); }

// --- argument readers ----------------------------------------------------------

double DS_ArgReal(const ScriptValue &arg) {
  // Int32 values convert to double exactly, while an int64 beyond 2^53 may lose its low digits.
  // NAN from the default case passes through rounding and truncation unchanged and becomes -1 in
  // ToHandle.
  switch (KindOf(arg)) {
  case KIND_REAL: return arg.real;
  case KIND_INT32: return arg.v32;
  case KIND_INT64: return static_cast<double>(arg.v64);
  default:
    // A string's or an array's pointer bits read as a double would name
    // container 0; no number names nothing instead.
    return NAN;
  }
}

// Out-of-range and NaN handles become -1, which names nothing.
static int ToHandle(double value) {
  // The test is written as a negated range check because NaN fails both comparisons and so lands
  // here too. Casting a double outside int's range is undefined in C++, so the check has to
  // precede the cast: 3000000000 gives -1, not a wrapped number.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return -1;
  return static_cast<int>(value);
}

// Rounding happens before the range check. With the default rounding mode halves go to the even
// neighbour, so 2.5 names 2 and 3.5 names 4, while 2.7 names 3.
int DS_ArgRoundAny(const ScriptValue &arg) { return ToHandle(std::nearbyint(DS_ArgReal(arg))); }

// Drops the fraction toward zero, so 2.7 names 2 where DS_ArgRoundAny gives 3. A value between -1
// and 0 becomes 0, which is a possible handle.
int DS_ArgTruncAny(const ScriptValue &arg) { return ToHandle(std::trunc(DS_ArgReal(arg))); }

static void SetResultReal(ScriptValue &result, double value) { SetReal(result, value); }

// Whatever result held is released first; overwriting its kind before that would lose track of the
// old contents.
static void SetResultUndefined(ScriptValue &result) {
  FreeValue(result);
  SetUndefined(result);
}

// Reports a dead handle and still returns null, so callers must test the pointer even though the
// message has been shown.
template <typename T> static T *Lookup(DSHandleTable<T> &table, int handle) {
  T *container = table.Get(handle);
  if (__builtin_expect(container == nullptr, 0)) ShowRuntimeError(DS_BadHandleMessage, false);
  return container;
}

// Overload for the usual layout, with the handle in args[0], rounded. Callers that truncate the
// handle, read it as an int32 or need the number again afterwards use the int overload.
template <typename T> static T *Lookup(DSHandleTable<T> &table, const ScriptValue *args) {
  return Lookup(table, DS_ArgRound(args[0]));
}

// Both handles of a copy must be live; one message when either is not.
template <typename T> static bool LookupPair(DSHandleTable<T> &table, const ScriptValue *args, T **a, T **b) {
  *a = table.Get(DS_ArgRound(args[0]));
  *b = table.Get(DS_ArgRound(args[1]));
  // Both lookups are done before the test, so a call with two dead handles still shows a single
  // message. The out pointers may be null on false and are for use after true.
  if (*a == nullptr || *b == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return false;
  }
  return true;
}

// The container a whole-real handle names, or null when the handle is of any
// other form or names nothing: the built-ins' common case, read without a
// call, so that they leave every other case to their plain forms.
template <typename T> static inline T *LiveFast(const DSHandleTable<T> &table, const ScriptValue &arg) {
  // The order of the tests matters: Valid must see the handle that DS_WholeReal wrote, and items
  // may be indexed only once Valid has accepted it. No message is shown here, which leaves the
  // reporting to the fallback.
  int handle = 0;
  if (__builtin_expect(!DS_WholeReal(arg, &handle) || !table.Valid(handle), 0)) return nullptr;
  return table.items[handle];
}

// Tries the quick route, then repeats the whole lookup through Lookup. A fractional or
// integer-kind handle can still succeed there, and a dead one gets its message there, once,
// because LiveFast is silent.
template <typename T> static inline T *LookupFast(DSHandleTable<T> &table, const ScriptValue *args) {
  T *container = LiveFast(table, args[0]);
  return __builtin_expect(container != nullptr, 1) ? container : Lookup(table, args);
}

// The string argument of the read built-ins: null when it is not a string (after
// the getter's message), "" for a null string.
static bool ReadTextArg(ScriptValue *args, const char **text) {
  // On a wrong kind the getter is called for its message alone and its return value is dropped.
  // *text is then left unset, so callers may read it only after true.
  if (KindOf(args[1]) != KIND_STRING) {
    ArgAsString(args, 1);
    return false;
  }
  const char *t = ArgAsString(args, 1);
  *text = t != nullptr ? t : "";
  return true;
}

// The optional third argument of the read built-ins. The count is tested first, so a two-argument
// call does not touch args[2] and counts as false, as does a third argument of 0 or less.
static bool LegacyArg(int argc, ScriptValue *args) { return argc == 3 && ArgAsInt32(args, 2) > 0; }

// A value handed back to a script: a copy with the nesting marks removed.
static void ResultUnmarked(ScriptValue &result, const ScriptValue *value) { DS_CopyValueUnmarked(&result, value); }

// --- precision and ds_exists ---------------------------------------------------

static void F_DsSetPrecision(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DS_SetPrecision(args[0].real);
}

// Asks the tables through Valid rather than Lookup, because a dead handle is a normal answer here
// and must give 0 without an error message. A type number outside the cases also gives 0.
static void F_DsExists(DS_BUILTIN_ARGS) {
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  bool live = false;
  switch (DS_ArgRound(args[1])) {
  case DS_TYPE_MAP: live = DS_MapTable.Valid(handle); break;
  case DS_TYPE_LIST: live = DS_ListTable.Valid(handle); break;
  case DS_TYPE_STACK: live = DS_StackTable.Valid(handle); break;
  case DS_TYPE_QUEUE: live = DS_QueueTable.Valid(handle); break;
  case DS_TYPE_GRID: live = DS_GridTable.Valid(handle); break;
  case DS_TYPE_PRIORITY: live = DS_PriorityTable.Valid(handle); break;
  default: break;
  }
  SetResultReal(result, live ? 1 : 0);
}

// --- stacks ---------------------------------------------------------------------

static void F_DsStackCreate(DS_BUILTIN_ARGS) {
  (void)argc;
  (void)args;
  SetResultReal(result, DS_StackCreate());
}

// The handle is kept as a number because Release needs it as well as the lookup. The slot is
// released before the delete, so the table does not go on naming freed memory.
static void F_DsStackDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Stack *stack = Lookup(DS_StackTable, handle);
  if (stack == nullptr) return;
  DS_StackTable.Release(handle);
  delete stack;
}

static void F_DsStackClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  if (stack != nullptr) stack->Clear();
}

// args[0] is the destination and args[1] the source. Both must already exist, since a copy does
// not create a stack.
static void F_DsStackCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Stack *destination, *source;
  if (LookupPair(DS_StackTable, args, &destination, &source)) destination->Assign(source);
}

static void F_DsStackSize(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  if (stack != nullptr) SetResultReal(result, stack->Size());
}

static void F_DsStackEmpty(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  if (stack != nullptr) SetResultReal(result, stack->Empty() ? 1 : 0);
}

// The handle is truncated here, while the neighbouring stack functions round it; keep that in mind
// when a script computes its handles.
static void F_DsStackPush(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Stack *stack = DS_StackTable.Get(DS_ArgTrunc(args[0]));
  // Get is used instead of Lookup so that a dead handle and a call without values share one test
  // and one message.
  if (stack == nullptr || argc < 2) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  // Arguments go in from left to right, so pushing 1, 2, 3 in one call leaves 3 as the last one
  // pushed and the first to be popped.
  for (int i = 1; i < argc; ++i) stack->Push(&args[i]);
}

static void F_DsStackPop(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  if (stack == nullptr) return;
  // A null pointer means there was nothing to pop. The result then keeps what the caller preset,
  // with no message, since an empty stack is not treated as an error.
  ScriptValue *top = stack->Pop();
  if (top != nullptr) DS_CopyValue(&result, top);
}

static void F_DsStackTop(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  if (stack == nullptr) return;
  ScriptValue *top = stack->Top();
  if (top != nullptr) DS_CopyValue(&result, top);
}

static void F_DsStackWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Stack *stack = Lookup(DS_StackTable, args);
  // The text made by WriteText is handed over to the result, so it must not be freed here. The
  // other write built-ins follow the same pattern.
  if (stack != nullptr) SetStringOwned(result, stack->WriteText());
}

// Unlike the other stack functions, this one reads the handle with ArgAsInt32. The stack is
// checked before the text, so a dead handle stops the call before the second argument is looked
// at.
static void F_DsStackRead(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Stack *stack = Lookup(DS_StackTable, ArgAsInt32(args, 0));
  const char *text;
  if (stack != nullptr && ReadTextArg(args, &text)) stack->ReadText(text, LegacyArg(argc, args));
}

// The C-level form of F_DsStackPush, taking an array of pointers to values instead of a block of
// values. argc counts the handle too, and with argc 0 not even args[0] is read; that case ends in
// the bad-handle message.
void StackPushFast(int argc, ScriptValue **args) {
  CDS_Stack *stack = argc >= 1 ? DS_StackTable.Get(DS_ArgTrunc(*args[0])) : nullptr;
  if (stack == nullptr || argc < 2) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  for (int i = 1; i < argc; ++i) stack->Push(args[i]);
}

// Passes on the pointer from Pop without copying the value. Null can mean a dead handle, which has
// shown its message, or an empty stack, which has not.
ScriptValue *StackPopFast(int handle) {
  CDS_Stack *stack = Lookup(DS_StackTable, handle);
  return stack != nullptr ? stack->Pop() : nullptr;
}

// --- queues ---------------------------------------------------------------------

static void F_DsQueueCreate(DS_BUILTIN_ARGS) {
  (void)argc;
  (void)args;
  SetResultReal(result, DS_QueueTable.Alloc(new CDS_Queue()));
}

// Same order as for stacks: find the queue, release its slot, then delete it. A dead handle stops
// before Release.
static void F_DsQueueDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Queue *queue = Lookup(DS_QueueTable, handle);
  if (queue == nullptr) return;
  DS_QueueTable.Release(handle);
  delete queue;
}

static void F_DsQueueClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue != nullptr) queue->Clear();
}

static void F_DsQueueCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Queue *destination, *source;
  if (LookupPair(DS_QueueTable, args, &destination, &source)) destination->Assign(source);
}

static void F_DsQueueSize(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue != nullptr) SetResultReal(result, queue->Size());
}

static void F_DsQueueEmpty(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue != nullptr) SetResultReal(result, queue->Empty() ? 1 : 0);
}

// Values join in argument order, so the first one given is ahead of the rest. A call with the
// handle alone adds nothing and shows no message, unlike ds_stack_push, which rejects it.
static void F_DsQueueEnqueue(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue == nullptr) return;
  for (int i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

// Sets the result itself (real 0 when empty): the C helper hands in a result
// that was not preset.
static void F_DsQueueDequeue(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue == nullptr) return;
  // The value is copied out straight after Dequeue, before another call can touch the queue. With
  // a dead handle the function has already returned and result is untouched, so the real 0 stands
  // for an empty queue alone.
  ScriptValue *first = queue->Dequeue();
  if (first != nullptr)
    DS_CopyValue(&result, first);
  else
    SetResultReal(result, 0);
}

// Looks at the front without removing it. For an empty queue the result keeps the caller's preset,
// whereas F_DsQueueDequeue writes a real 0 itself.
static void F_DsQueueHead(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue == nullptr) return;
  ScriptValue *head = queue->Head();
  if (head != nullptr) DS_CopyValue(&result, head);
}

static void F_DsQueueTail(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue == nullptr) return;
  ScriptValue *tail = queue->Tail();
  if (tail != nullptr) DS_CopyValue(&result, tail);
}

static void F_DsQueueWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Queue *queue = Lookup(DS_QueueTable, args);
  if (queue != nullptr) SetStringOwned(result, queue->WriteText());
}

static void F_DsQueueRead(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Queue *queue = Lookup(DS_QueueTable, ArgAsInt32(args, 0));
  const char *text;
  if (queue != nullptr && ReadTextArg(args, &text)) queue->ReadText(text, LegacyArg(argc, args));
}

// Goes through the built-in so that C code and scripts create queues the same way. The handle
// comes back as a real in result and is cast to int; the built-in reads neither the instances nor
// args, so null is fine for them.
int DS_QueueCreate() {
  ScriptValue result = MakeReal(0);
  F_DsQueueCreate(result, nullptr, nullptr, 0, nullptr);
  return static_cast<int>(result.real);
}

// n counts pairs, not arguments. Each pair is a double followed by a text pointer, and a non-null
// text wins over the number: n = 2 with 5.0, null, 0.0, "a" enqueues 5 and then "a". The numbers
// must be passed as doubles, since an int would be misread by va_arg.
void DS_QueueEnqueueValues(int handle, int n, ...) {
  // A negative handle is a quiet no-op in these helpers. Without this test it would reach Lookup
  // and show the bad-handle message; a dead handle of 0 or more still does.
  if (handle < 0) return;
  va_list pairs;
  va_start(pairs, n);
  for (int i = 0; i < n; ++i) {
    // Both halves are read even though one of them goes unused. Skipping one would leave the list
    // out of step for the pair that follows.
    double real = va_arg(pairs, double);
    const char *text = va_arg(pairs, const char *);
    ScriptValue args[2] = {MakeReal(handle), text != nullptr ? DS_BorrowedText(text) : MakeReal(real)};
    ScriptValue result = MakeReal(0);
    F_DsQueueEnqueue(result, nullptr, nullptr, 2, args);
  }
  va_end(pairs);
}

// On an empty queue *out becomes real 0. With a negative or dead handle it is not written, so a
// caller that may pass one should set it beforehand.
void DS_QueueDequeue(int handle, ScriptValue *out) {
  if (handle < 0) return;
  ScriptValue args[1] = {MakeReal(handle)};
  F_DsQueueDequeue(*out, nullptr, nullptr, 1, args);
}

int DS_QueueSize(int handle) {
  if (handle < 0) return 0;
  ScriptValue args[1] = {MakeReal(handle)};
  // The preset 0 is the answer for a dead handle, since F_DsQueueSize leaves result alone in that
  // case.
  ScriptValue result = MakeReal(0);
  F_DsQueueSize(result, nullptr, nullptr, 1, args);
  return static_cast<int>(std::nearbyint(result.real));
}

// The built-in writes no result, so the local one exists just to fill the parameter.
void DS_QueueClear(int handle) {
  if (handle < 0) return;
  ScriptValue args[1] = {MakeReal(handle)};
  ScriptValue result = MakeReal(0);
  F_DsQueueClear(result, nullptr, nullptr, 1, args);
}

// --- lists ----------------------------------------------------------------------

static void F_DsListCreate(DS_BUILTIN_ARGS) {
  (void)argc;
  (void)args;
  SetResultReal(result, DS_ListCreate());
}

// Written out instead of using Lookup because the cases differ: a handle outside the table shows
// the message, while an empty slot inside it, such as a list destroyed before, is passed over
// silently.
static void F_DsListDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  if (handle < 0 || handle >= DS_ListTable.count) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  CDS_List *list = DS_ListTable.items[handle];
  // A busy list is neither released nor deleted. The request is dropped here, and the list stays
  // live under its handle, so a script that wants it gone has to ask again later.
  if (list == nullptr || list->IsBusy()) return;
  DS_ListTable.Release(handle);
  delete list;
}

static void F_DsListClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DS_ListClear(DS_ArgRound(args[0]));
}

static void F_DsListCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_List *destination, *source;
  if (LookupPair(DS_ListTable, args, &destination, &source)) destination->Copy(source);
}

// Kept out of line and marked cold so that the fast path stays small. It starts over from args,
// and so handles fractional and integer-kind handles as well as showing the message for dead ones.
__attribute__((noinline, cold)) static void DsListSizePlain(ScriptValue &result, ScriptValue *args) {
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) SetResultReal(result, list->Size());
}

// The everyday lists' built-ins each have their fast path (a
// live list, a whole position), which loops of the engines call directly
// (see BuiltinRecord::quick); the built-in is that case or the plain one.
static bool QuickDsListSize(ScriptValue &result, int argc, ScriptValue *args) {
  (void)argc;
  const CDS_List *list = LiveFast(DS_ListTable, args[0]);
  // A quick form must return false before it changes anything, because the caller then runs the
  // plain form from the beginning. Returning false after an effect would apply that effect twice.
  if (__builtin_expect(list == nullptr, 0)) return false;
  SetResultReal(result, list->Size());
  return true;
}

static void F_DsListSize(DS_BUILTIN_ARGS) {
  if (__builtin_expect(!QuickDsListSize(result, argc, args), 0)) DsListSizePlain(result, args);
}

static void F_DsListEmpty(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) SetResultReal(result, list->IsEmpty() ? 1 : 0);
}

// Not just the error route: a call with several values, such as a list and three numbers, comes
// here with a live list and appends them in order. A call without values gets the same message as
// a dead handle.
__attribute__((noinline, cold)) static void DsListAddPlain(int argc, ScriptValue *args) {
  CDS_List *list = DS_ListTable.Get(DS_ArgRound(args[0]));
  if (list == nullptr || argc < 2) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

static bool QuickDsListAdd(ScriptValue &result, int argc, ScriptValue *args) {
  (void)result;
  // One value is the usual call, and its append then needs no loop.
  CDS_List *list = LiveFast(DS_ListTable, args[0]);
  // argc counts the handle, so 2 means one value. Other counts go to DsListAddPlain, which has the
  // loop and the message.
  if (__builtin_expect(list == nullptr || argc != 2, 0)) return false;
  list->Add(&args[1]);
  return true;
}

static void F_DsListAdd(DS_BUILTIN_ARGS) {
  if (__builtin_expect(!QuickDsListAdd(result, argc, args), 0)) DsListAddPlain(argc, args);
}

// args[1] is the position, rounded, and args[2] the value. The position is not checked against the
// size here; that is left to Insert.
static void F_DsListInsert(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Insert(DS_ArgRound(args[1]), &args[2]);
}

__attribute__((noinline, cold)) static void DsListReplacePlain(ScriptValue *args) {
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Replace(DS_ArgRound(args[1]), &args[2]);
}

// Quick when both handle and position are whole reals. True means the call was handed to the list,
// not that the position existed, since Replace gives nothing back here.
static bool QuickDsListReplace(ScriptValue &result, int argc, ScriptValue *args) {
  (void)result;
  (void)argc;
  CDS_List *list = LiveFast(DS_ListTable, args[0]);
  int position = 0;
  // DS_WholeReal fills position, so it must accept args[1] before position is used. A position
  // such as 1.5 fails here and is rounded by the plain form.
  if (__builtin_expect(list == nullptr || !DS_WholeReal(args[1], &position), 0)) return false;
  list->Replace(position, &args[2]);
  return true;
}

static void F_DsListReplace(DS_BUILTIN_ARGS) {
  if (__builtin_expect(!QuickDsListReplace(result, argc, args), 0)) DsListReplacePlain(args);
}

// Reached for a dead handle, or when the handle or position is not a whole real. The position is
// rounded before Delete sees it.
__attribute__((noinline, cold)) static void DsListDeletePlain(ScriptValue *args) {
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Delete(DS_ArgRound(args[1]));
}

static bool QuickDsListDelete(ScriptValue &result, int argc, ScriptValue *args) {
  (void)result;
  (void)argc;
  CDS_List *list = LiveFast(DS_ListTable, args[0]);
  int position = 0;
  if (__builtin_expect(list == nullptr || !DS_WholeReal(args[1], &position), 0)) return false;
  list->Delete(position);
  return true;
}

static void F_DsListDelete(DS_BUILTIN_ARGS) {
  if (__builtin_expect(!QuickDsListDelete(result, argc, args), 0)) DsListDeletePlain(args);
}

// The handle is truncated here, unlike in most of the list functions, which round it. The index
// from FindIndex is passed on as a real without interpretation, including whatever it returns for
// a value that is not in the list.
static void F_DsListFindIndex(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, DS_ArgTrunc(args[0]));
  if (list != nullptr) SetResultReal(result, list->FindIndex(&args[1]));
}

// Tells two failures apart: a dead list shows the message and leaves result as it was, while a
// live list without that position gives undefined and no message.
__attribute__((noinline, cold)) static void DsListFindValuePlain(ScriptValue &result, ScriptValue *args) {
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list == nullptr) return;
  ScriptValue *entry = list->GetValue(DS_ArgRound(args[1]));
  if (entry != nullptr)
    ResultUnmarked(result, entry);
  else
    SetResultUndefined(result);
}

static bool QuickDsListFindValue(ScriptValue &result, int argc, ScriptValue *args) {
  (void)argc;
  const CDS_List *list = LiveFast(DS_ListTable, args[0]);
  int position = 0;
  // Holds must be asked before m_values is indexed below. A position the list does not hold also
  // counts as a miss, so that the plain form can supply undefined; the quick form has no code for
  // it.
  if (__builtin_expect(list == nullptr || !DS_WholeReal(args[1], &position) || !list->Holds(position), 0))
    return false;
  ResultUnmarked(result, &list->m_values[position]);
  return true;
}

static void F_DsListFindValue(DS_BUILTIN_ARGS) {
  if (__builtin_expect(!QuickDsListFindValue(result, argc, args), 0)) DsListFindValuePlain(result, args);
}

// The mark is set on the entry stored in the list, while the script gets a copy with the marks
// removed. A position without an entry gives undefined and changes nothing.
static void MarkListEntry(ScriptValue &result, ScriptValue *args, uint32_t mark) {
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list == nullptr) return;
  ScriptValue *entry = list->GetValue(DS_ArgRound(args[1]));
  if (entry == nullptr) {
    SetResultUndefined(result);
    return;
  }
  // The mark is or-ed into the kind word, so the entry's kind and marks set earlier stay in place.
  // Assigning the mark alone would lose the value's type.
  DS_SetKindWord(entry, entry->kind | mark);
  ResultUnmarked(result, entry);
}

static void F_DsListMarkAsList(DS_BUILTIN_ARGS) {
  (void)argc;
  MarkListEntry(result, args, KIND_MARK_LIST);
}

static void F_DsListMarkAsMap(DS_BUILTIN_ARGS) {
  (void)argc;
  MarkListEntry(result, args, KIND_MARK_MAP);
}

static void F_DsListSort(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  // The flag is a threshold on the raw real: 0.4 passes false and 0.5 or 1 passes true to Sort.
  if (list != nullptr) list->Sort(args[1].real >= 0.5);
}

static void F_DsListShuffle(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Shuffle();
}

static void F_DsListWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) SetStringOwned(result, list->WriteText());
}

static void F_DsListRead(DS_BUILTIN_ARGS) {
  (void)result;
  // The handle is read as an int32, and a live list is required before the text argument is
  // examined, as in the stack and queue readers.
  CDS_List *list = Lookup(DS_ListTable, ArgAsInt32(args, 0));
  const char *text;
  if (list != nullptr && ReadTextArg(args, &text)) list->ReadText(text, LegacyArg(argc, args));
}

static void F_DsListSet(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Set(DS_ArgRound(args[1]), &args[2]);
}

// Hands the address of result to Set, so what the script gets back is decided there. F_DsListSet
// calls the same method without that pointer.
static void F_DsListSetPost(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list != nullptr) list->Set(DS_ArgRound(args[1]), &args[2], &result);
}

// Returns the value just given, read from args[2] and not from the list, so the answer does not
// depend on whether Set accepted the position. A dead list returns before the copy.
static void F_DsListSetPre(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_List *list = Lookup(DS_ListTable, args);
  if (list == nullptr) return;
  list->Set(DS_ArgRound(args[1]), &args[2]);
  DS_CopyValue(&result, &args[2]);
}

// --- maps -----------------------------------------------------------------------

static void F_DsMapCreate(DS_BUILTIN_ARGS) {
  // With exactly one argument its truncated value is passed to Create; otherwise 4096 is used,
  // which is the case for a call with no arguments, as its table row declares.
  int buckets = argc == 1 ? DS_ArgTrunc(args[0]) : 4096;
  SetResultReal(result, DS_AllocMapIndex(CDS_Map::Create(buckets)));
}

static void F_DsMapDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  // Does no lookup of its own; the handle is rounded and the rest, including a dead handle, is
  // left to DS_MapDestroy.
  DS_MapDestroy(DS_ArgRound(args[0]));
}

static void F_DsMapClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DS_MapClear(DS_ArgRound(args[0]));
}

static void F_DsMapCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Map *destination, *source;
  if (LookupPair(DS_MapTable, args, &destination, &source)) destination->Copy(source);
}

// The everyday maps' built-ins, and their fast path (a live
// map by a whole handle; see QuickDsListSize), each made of the same body.
#define DS_MAP_QUICK(name, body)                                              \
  static void F_##name(DS_BUILTIN_ARGS) {                                     \
    (void)argc;                                                               \
    (void)result;                                                             \
    CDS_Map *map = LookupFast(DS_MapTable, args);                             \
    if (map != nullptr) body;                                                 \
  }                                                                           \
  static bool Quick##name(ScriptValue &result, int argc, ScriptValue *args) { \
    (void)argc;                                                               \
    (void)result;                                                             \
    CDS_Map *map = LiveFast(DS_MapTable, args[0]);                            \
    if (__builtin_expect(map == nullptr, 0)) return false;                    \
    body;                                                                     \
    return true;                                                              \
  }

// Defines both F_DsMapSize and QuickDsMapSize. The body may use map, args and result, which the
// macro supplies, and it must be a single expression, as the macro adds the semicolon. Commas in
// it must sit inside parentheses or the preprocessor would split the body in two. The F_ form
// shows the message for a dead map, and the quick form just returns false.
DS_MAP_QUICK(DsMapSize, SetResultReal(result, map->Size()))

static void F_DsMapEmpty(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) SetResultReal(result, map->IsEmpty() ? 1 : 0);
}

// The script sees whether Add accepted the pair, as 1 or 0. DsMapSet below reports nothing and
// leaves result alone.
DS_MAP_QUICK(DsMapAdd, SetResultReal(result, map->Add(&args[1], &args[2]) ? 1 : 0))
DS_MAP_QUICK(DsMapSet, map->Set(&args[1], &args[2]))

static void F_DsMapSetPre(DS_BUILTIN_ARGS) {
  (void)argc;
  // Copied before the map is looked up, so the new value is returned even when the handle is dead.
  // ds_list_set_pre does it the other way round and leaves result untouched then.
  DS_CopyValue(&result, &args[2]);
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) map->Set(&args[1], &args[2]);
}

// The pointer to result lets Set fill in the answer itself. With a dead map nothing is written to
// it.
static void F_DsMapSetPost(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) map->Set(&args[1], &args[2], &result);
}

// The third argument must be an unmarked real naming a live list or map.
static void AddNested(ScriptValue &result, ScriptValue *args, bool isList, bool replace) {
  CDS_Map *map = LookupFast(DS_MapTable, args);
  ScriptValue marked;
  // The tests run left to right, so marked is filled in only for a live map and read only if
  // DS_NestedValue accepted the argument. When it refuses, the map is unchanged and result keeps
  // its preset rather than becoming 0.
  if (map == nullptr || !DS_NestedValue(args[2], isList, &marked)) return;
  bool done = replace ? map->Replace(&args[1], &marked) : map->Add(&args[1], &marked);
  SetResultReal(result, done ? 1 : 0);
}

// The two flags select the container kind and the operation. Here they are true and false, a list
// to be added; the three siblings differ in these flags alone.
static void F_DsMapAddList(DS_BUILTIN_ARGS) {
  (void)argc;
  AddNested(result, args, true, false);
}

static void F_DsMapAddMap(DS_BUILTIN_ARGS) {
  (void)argc;
  AddNested(result, args, false, false);
}

DS_MAP_QUICK(DsMapReplace, SetResultReal(result, map->Replace(&args[1], &args[2]) ? 1 : 0))

static void F_DsMapReplaceList(DS_BUILTIN_ARGS) {
  (void)argc;
  AddNested(result, args, true, true);
}

static void F_DsMapReplaceMap(DS_BUILTIN_ARGS) {
  (void)argc;
  AddNested(result, args, false, true);
}

// Result is left as it was, so a script cannot tell from this call whether the key was there.
DS_MAP_QUICK(DsMapDelete, map->Delete(&args[1]))
DS_MAP_QUICK(DsMapExists, SetResultReal(result, map->Exists(&args[1]) ? 1 : 0))

static void ResultEntry(ScriptValue &result, const DS_MapEntry *entry, bool wantKey) {
  // A null entry, such as a lookup that found nothing, gives undefined. Otherwise the key or the
  // value is copied without nesting marks, so a nested list reaches the script as a plain handle.
  if (entry == nullptr)
    SetResultUndefined(result);
  else
    ResultUnmarked(result, wantKey ? &entry->key : &entry->value);
}

// The one use of ResultEntry that asks for the value; the first, last, previous and next functions
// below return keys.
DS_MAP_QUICK(DsMapFindValue, ResultEntry(result, map->Find(&args[1]), false))

static void F_DsMapFindPrevious(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  // A script walks the map by passing the returned key back in. When there is no entry before it
  // the result is undefined, which ends the walk; F_DsMapFindNext works the same way in the other
  // direction.
  if (map != nullptr) ResultEntry(result, map->FindPrevious(&args[1]), true);
}

static void F_DsMapFindNext(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) ResultEntry(result, map->FindNext(&args[1]), true);
}

static void F_DsMapFindFirst(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  // A null from FindFirst becomes undefined, so a loop over the keys can test its start and its
  // end alike.
  if (map != nullptr) ResultEntry(result, map->FindFirst(), true);
}

static void F_DsMapFindLast(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) ResultEntry(result, map->FindLast(), true);
}

static void F_DsMapWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Map *map = LookupFast(DS_MapTable, args);
  if (map != nullptr) SetStringOwned(result, map->WriteText());
}

static void F_DsMapRead(DS_BUILTIN_ARGS) {
  (void)result;
  ArgAsInt32(args, 0); // its type message only
  CDS_Map *map = LookupFast(DS_MapTable, args);
  // The third argument is read for its type message as well, and its value is dropped. ReadText of
  // a map takes the text alone, where the other containers also take the LegacyArg flag.
  if (argc == 3) ArgAsInt32(args, 2);
  const char *text;
  if (map != nullptr && ReadTextArg(args, &text)) map->ReadText(text);
}

// DS_MapSecureText returns a buffer that this function owns and must free once it is saved. On
// null it returns before SaveFile, so an existing file of that name is not overwritten.
void DS_MapSecureSave(int handle, const char *fileName) {
  int length = 0;
  char *file = DS_MapSecureText(handle, &length);
  if (file == nullptr) return;
  SaveFile(fileName, file, length);
  MemoryManager_Free(file);
}

int DS_MapSecureLoad(const char *fileName) {
  int size = 0;
  uint8_t *bytes = LoadSaveAreaFile(fileName, &size);
  // The map is built before the bytes are freed, so it must not keep pointers into them. The
  // handle is held in a local because the free comes between making it and returning it.
  int map = DS_MapFromSecureText(bytes, size);
  MemoryManager_Free(bytes);
  return map;
}

static void F_DsMapSecureSave(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  // The string pointer is taken directly from the argument, and another kind becomes null without
  // a type message from here.
  const char *name = KindOf(args[1]) == KIND_STRING ? args[1].str : nullptr;
  DS_MapSecureSave(DS_ArgRound(args[0]), name);
}

static void F_DsMapSecureLoad(DS_BUILTIN_ARGS) {
  (void)argc;
  const char *name = KindOf(args[0]) == KIND_STRING ? args[0].str : nullptr;
  SetResultReal(result, DS_MapSecureLoad(name));
}

// --- priority queues --------------------------------------------------------------

static void F_DsPriorityCreate(DS_BUILTIN_ARGS) {
  (void)argc;
  (void)args;
  SetResultReal(result, DS_PriorityTable.Alloc(new CDS_Priority()));
}

// Follows the other destroy functions: the slot is released while the handle is known to be live,
// and the object is deleted after that.
static void F_DsPriorityDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Priority *queue = Lookup(DS_PriorityTable, handle);
  if (queue == nullptr) return;
  DS_PriorityTable.Release(handle);
  delete queue;
}

static void F_DsPriorityClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) queue->Clear();
}

static void F_DsPriorityCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Priority *destination, *source;
  if (LookupPair(DS_PriorityTable, args, &destination, &source)) destination->Copy(source);
}

static void F_DsPrioritySize(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) SetResultReal(result, queue->Size());
}

static void F_DsPriorityEmpty(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) SetResultReal(result, queue->IsEmpty() ? 1 : 0);
}

// Passes pointers to the script's own arguments. The queue is not given a separate copy here, so
// keeping the values beyond the call is up to Add.
static void F_DsPriorityAdd(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) queue->Add(&args[1], &args[2]);
}

static void F_DsPriorityChangePriority(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) queue->ChangePriority(&args[1], &args[2]);
}

// Like ResultEntry but copies with DS_CopyValue, so nesting marks are not stripped on this route.
// Null becomes undefined rather than leaving the preset, unlike ds_stack_top and ds_queue_head.
static void ResultOrUndefined(ScriptValue &result, const ScriptValue *value) {
  if (value != nullptr)
    DS_CopyValue(&result, value);
  else
    SetResultUndefined(result);
}

static void F_DsPriorityFindPriority(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) ResultOrUndefined(result, queue->FindPriority(&args[1]));
}

static void F_DsPriorityDeleteValue(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) queue->DeleteValue(&args[1]);
}

static void F_DsPriorityDeleteMin(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  // DeleteMin writes the removed value through the pointer itself, so what an empty queue gives is
  // settled inside it. The find functions return a pointer instead, and ResultOrUndefined turns
  // null into undefined.
  if (queue != nullptr) queue->DeleteMin(&result);
}

static void F_DsPriorityFindMin(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) ResultOrUndefined(result, queue->FindMin());
}

// The counterpart of F_DsPriorityDeleteMin at the other end, with result again filled by the
// queue.
static void F_DsPriorityDeleteMax(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) queue->DeleteMax(&result);
}

static void F_DsPriorityFindMax(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) ResultOrUndefined(result, queue->FindMax());
}

static void F_DsPriorityWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Priority *queue = Lookup(DS_PriorityTable, args);
  if (queue != nullptr) SetStringOwned(result, queue->WriteText());
}

// Reads the handle as an int32 and then the text, like the stack, queue and list readers, and
// honours the optional third argument.
static void F_DsPriorityRead(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Priority *queue = Lookup(DS_PriorityTable, ArgAsInt32(args, 0));
  const char *text;
  if (queue != nullptr && ReadTextArg(args, &text)) queue->ReadText(text, LegacyArg(argc, args));
}

// --- registration ------------------------------------------------------------------

static const BuiltinRegistration kDataStructureBuiltins[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};

// The quotient is the number of rows, checked while compiling, so adding or dropping a row means
// changing this number too. A count of -1 in the table marks the built-ins that take a varying
// number of values: ds_stack_push, ds_queue_enqueue and ds_list_add, which loop up to argc.
static_assert(sizeof(kDataStructureBuiltins) / sizeof(kDataStructureBuiltins[0]) == 128,
              "the ds family has 128 built-ins");

// The names with a fast path of their own.
const struct {
  // Must match a name in the main table, since the name is what ties the quick form to its
  // built-in.
  const char *name;
  // Returns true when it has done the whole call, or false with nothing changed, so that the
  // ordinary built-in can be run instead.
  BuiltinQuick quick;
} kDataStructureQuick[] = {
    {"ds_list_size", QuickDsListSize},
    {"ds_list_add", QuickDsListAdd},
    {"ds_list_replace", QuickDsListReplace},
    {"ds_list_delete", QuickDsListDelete},
    {"ds_list_find_value", QuickDsListFindValue},
    {"ds_map_size", QuickDsMapSize},
    {"ds_map_add", QuickDsMapAdd},
    {"ds_map_set", QuickDsMapSet},
    {"ds_map_replace", QuickDsMapReplace},
    {"ds_map_delete", QuickDsMapDelete},
    {"ds_map_exists", QuickDsMapExists},
    {"ds_map_find_value", QuickDsMapFindValue},
};

void InitDataStructureFunctions() {
  // Map keys hash through the CRC table; building it twice is harmless.
  Crc32_InitTable();
  // The built-ins go in before their quick forms, because the loop below refers to them by name.
  // The grid functions are registered here as well, although their bodies are elsewhere.
  RegisterBuiltins(kDataStructureBuiltins);
  for (const auto &row : kDataStructureQuick) SetBuiltinQuick(row.name, row.quick);
}
