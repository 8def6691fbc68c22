// Dialog requests: the asynchronous boxes wait in a queue of their own and
// are shown one at a time, oldest first; a closed box finishes its request,
// and the request's answer reaches the game as a "Dialog" event (other-event
// 63) with an async_load map. The modal boxes block in the dialog's loop.
#pragma once

#include <cstdint>

constexpr int DIALOG_EVENT_SUBTYPE = 63;
constexpr int DIALOG_BUFFER_SIZE = 8194;
constexpr int DIALOG_LOGIN_LIMIT = 1024;

enum DialogRequestKind {
  DIALOG_KIND_STRING = 0,
  DIALOG_KIND_QUESTION = 1,
  DIALOG_KIND_MESSAGE = 2,
  DIALOG_KIND_LOGIN = 3
};
enum DialogRequestState { DIALOG_STATE_PENDING = 1, DIALOG_STATE_FINISHED = 7 };

struct DIALOG_REQ_CONTEXT;
// Builds the async_load map of a finished request; returns the event subtype.
using DialogProcessFn = int (*)(DIALOG_REQ_CONTEXT *request, int *mapIndex);

// The request record. It carries the fields of an asynchronous request that
// the dialogs use (id, state, status, result text, process callback); the
// request list it sits in is the dialog layer's own until the shared request
// list of the network layer takes it over.
struct DIALOG_REQ_CONTEXT {
  DIALOG_REQ_CONTEXT(const char *caption, const char *text, const char *defaultText, int kind);
  virtual ~DIALOG_REQ_CONTEXT();
  DIALOG_REQ_CONTEXT(const DIALOG_REQ_CONTEXT &) = delete;
  DIALOG_REQ_CONTEXT &operator=(const DIALOG_REQ_CONTEXT &) = delete;

  DIALOG_REQ_CONTEXT *next; // the request list, newest first
  bool active;
  int state;
  int id;
  int status;
  char *result;
  int resultSize;
  int resultLength;
  DialogProcessFn process;

  DIALOG_REQ_CONTEXT *queueNext; // the request queued just before this one
  char *caption;
  char *text;
  char *defaultText;
  int kind;
};

// Queueing; each returns the new request's id.
int InputQuery_GetStringAsync(const char *caption, const char *prompt, const char *defaultText);
int InputQuery_QuestionAsync(const char *caption, const char *text);
int InputQuery_MessageAsync(const char *caption, const char *text);
int InputQuery_LoginAsync(const char *userName, const char *password);

void InputQuery_ShowNext();
void InputQuery_Complete(int id, int status, char *text);
void InputQuery_CompleteLogin(int id, int userLength, char *joinedText);
void InputQuery_Finish(DIALOG_REQ_CONTEXT *request);

void InputQuery_StringClosed(int value);
void InputQuery_QuestionClosed(int value);
void InputQuery_MessageClosed(int value);
void InputQuery_LoginClosed(int value);

int InputQuery_StringResult(DIALOG_REQ_CONTEXT *request, int *mapIndex);
int InputQuery_QuestionResult(DIALOG_REQ_CONTEXT *request, int *mapIndex);
int InputQuery_MessageResult(DIALOG_REQ_CONTEXT *request, int *mapIndex);
int InputQuery_LoginResult(DIALOG_REQ_CONTEXT *request, int *mapIndex);

// Modal boxes.
bool InputQuery_GetStringSync(const char *caption, const char *prompt, const char *defaultText, char **text);
int InputQuery_ShowQuestionSync(const char *caption, const char *text);
int InputQuery_ShowMessageSync(const char *caption, const char *text);
void InputQuery_SyncDone(int value);

// What the asynchronous pass does for the dialog requests each step: every
// finished request builds its map, the event is fired through the delivery
// hook, then the request is unlinked and destroyed (which shows the next box).
void InputQuery_DeliverFinished();
// Destroys every request (game end, tests).
void InputQuery_FreeAll();

DIALOG_REQ_CONTEXT *InputQuery_FindRequest(int id);
DIALOG_REQ_CONTEXT *InputQuery_QueueHead();
int InputQuery_CurrentRequest();
void InputQuery_SetCurrentRequest(int id);
int InputQuery_SyncResult();

// The leading part of a text that reads as a decimal number; 0 when none.
double InputQuery_ReadValue(const char *text);

extern char DialogTextBuffer[DIALOG_BUFFER_SIZE];
extern char DialogPasswordBuffer[DIALOG_BUFFER_SIZE];

// Seams: the id counter shared with the other asynchronous requests, and the
// event dispatch that fires (type other, subtype) with async_load = map and
// destroys the map after.
extern int (*g_AsyncNextRequestIdHook)();
extern void (*g_AsyncDispatchHook)(int mapIndex, int subtype);
// The remote debugger's service thread around a modal box: called with true
// before it shows and false after; the debugger starts the thread only while
// a client is connected.
extern void (*g_DebugServiceThreadHook)(bool start);
