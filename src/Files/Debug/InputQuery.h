// Dialog requests: the asynchronous boxes wait in a queue of their own and
// are shown one at a time, oldest first; a closed box finishes its request,
// and the request's answer reaches the game as a "Dialog" event (other-event
// 63) with an async_load map. The modal boxes block in the dialog's loop.
#pragma once

#include "Files/IO/IO.h"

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
enum DialogRequestState { DIALOG_STATE_PENDING = ASYNC_STATE_STARTED, DIALOG_STATE_FINISHED = ASYNC_STATE_FINISHED };

// A dialog request: a record of the asynchronous request list (kind flag 1)
// that also waits in the dialog queue. Its status and result text are the
// record's; for a login the received count is the user name's length.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  DIALOG_REQ_CONTEXT(const char *caption, const char *text, const char *defaultText, int kind);
  ~DIALOG_REQ_CONTEXT() override;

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

// The process callbacks: build the request's map, leave the queue and show
// the next box; each returns 63.
int InputQuery_StringResult(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);
int InputQuery_QuestionResult(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);
int InputQuery_MessageResult(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);
int InputQuery_LoginResult(HTTP_REQ_CONTEXT *request, void *userData, int *mapIndex);

// Modal boxes.
bool InputQuery_GetStringSync(const char *caption, const char *prompt, const char *defaultText, char **text);
int InputQuery_ShowQuestionSync(const char *caption, const char *text);
int InputQuery_ShowMessageSync(const char *caption, const char *text);
void InputQuery_SyncDone(int value);

// Destroys every dialog request (game end, tests).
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

// The remote debugger's service thread around a modal box: called with true
// before it shows and false after; the debugger starts the thread only while
// a client is connected.
void Debug_ServeDuringModal(bool start);
