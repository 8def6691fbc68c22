#include "Files/Debug/InputQuery.h"
#include "Files/Variable/Variable.h"

#include "Files/Debug/Linux/InputQueryM.h"
#include "Files/IO/IO.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

char DialogTextBuffer[DIALOG_BUFFER_SIZE];
char DialogPasswordBuffer[DIALOG_BUFFER_SIZE];

namespace {

const char *const kModule = "Files/Debug/InputQuery";
// Joins the user name and the password of a login answer.
const char kLoginSeparator = '\x1F';

DIALOG_REQ_CONTEXT *DialogQueue = nullptr; // newest first
int DialogCurrentRequest = 0;

void LeaveQueue(DIALOG_REQ_CONTEXT *request) {
  for (DIALOG_REQ_CONTEXT **p = &DialogQueue; *p != nullptr; p = &(*p)->queueNext) {
    if (*p == request) {
      *p = request->queueNext;
      request->queueNext = nullptr;
      return;
    }
  }
}

DIALOG_REQ_CONTEXT *QueueTail() {
  DIALOG_REQ_CONTEXT *r = DialogQueue;
  while (r != nullptr && r->queueNext != nullptr) r = r->queueNext;
  return r;
}

int Queue(const char *caption, const char *text, const char *defaultText, int kind) {
  DIALOG_REQ_CONTEXT *r = new DIALOG_REQ_CONTEXT(caption, text, defaultText, kind);
  r->queueNext = DialogQueue;
  DialogQueue = r;
  int id = r->id;
  if (r->queueNext == nullptr) InputQuery_ShowNext();
  return id;
}

int PostMap(const DSMapPair *pairs, int count) { return Async_MapFromPairs(count, pairs); }

int TextResult(HTTP_REQ_CONTEXT *record, int *mapIndex) {
  auto *r = static_cast<DIALOG_REQ_CONTEXT *>(record);
  const char *text = r->result != nullptr ? r->result : "";
  DSMapPair pairs[4] = {{"id", static_cast<double>(r->id), nullptr},
                        {"result", 0.0, text},
                        {"value", InputQuery_ReadValue(text), nullptr},
                        {"status", static_cast<double>(r->httpStatus), nullptr}};
  *mapIndex = PostMap(pairs, 4);
  InputQuery_Finish(r);
  return DIALOG_EVENT_SUBTYPE;
}

} // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(const char *captionText, const char *bodyText, const char *defaultValue,
                                       int requestKind)
    : HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr), queueNext(nullptr), caption(DupString(captionText)),
      text(DupString(bodyText)), defaultText(DupString(defaultValue)), kind(requestKind) {
  kindFlag = 1;
  switch (kind) {
  case DIALOG_KIND_STRING: process = InputQuery_StringResult; break;
  case DIALOG_KIND_QUESTION: process = InputQuery_QuestionResult; break;
  case DIALOG_KIND_MESSAGE: process = InputQuery_MessageResult; break;
  default: process = InputQuery_LoginResult; break;
  }
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
  // A request dropped before its event (game end) leaves the queue too.
  LeaveQueue(this);
  // A login's default password and its answer are wiped before release.
  if (kind == DIALOG_KIND_LOGIN) {
    if (text != nullptr) memset(text, 0, strlen(text));
    if (result != nullptr && resultSize > 0) memset(result, 0, static_cast<size_t>(resultSize));
  }
  MemoryManager_Free(caption);
  MemoryManager_Free(text);
  MemoryManager_Free(defaultText);
}

int InputQuery_GetStringAsync(const char *caption, const char *prompt, const char *defaultText) {
  return Queue(caption, prompt, defaultText, DIALOG_KIND_STRING);
}

int InputQuery_QuestionAsync(const char *caption, const char *text) {
  return Queue(caption, text, nullptr, DIALOG_KIND_QUESTION);
}

int InputQuery_MessageAsync(const char *caption, const char *text) {
  return Queue(caption, text, nullptr, DIALOG_KIND_MESSAGE);
}

int InputQuery_LoginAsync(const char *userName, const char *password) {
  return Queue(userName, password, nullptr, DIALOG_KIND_LOGIN);
}

void InputQuery_ShowNext() {
  DIALOG_REQ_CONTEXT *r = QueueTail();
  if (r == nullptr) return;
  if (!InputQueryM_DialogsEnabled()) {
    // No box can be shown (no window, or no font): the request completes as
    // cancelled so the queue behind it moves on.
    DialogCurrentRequest = r->id;
    switch (r->kind) {
    case DIALOG_KIND_STRING: InputQuery_StringClosed(0); break;
    case DIALOG_KIND_QUESTION: InputQuery_QuestionClosed(0); break;
    case DIALOG_KIND_MESSAGE: InputQuery_MessageClosed(0); break;
    default: InputQuery_LoginClosed(0); break;
    }
    return;
  }
  switch (r->kind) {
  case DIALOG_KIND_STRING: InputQueryM_ShowString(r->caption, r->text, r->defaultText, r->id); break;
  case DIALOG_KIND_QUESTION: InputQueryM_ShowQuestion(r->caption, r->text, r->id); break;
  case DIALOG_KIND_MESSAGE: InputQueryM_ShowMessage(r->caption, r->text, r->id); break;
  default: InputQueryM_ShowLogin(r->caption, r->text, r->id); break;
  }
}

DIALOG_REQ_CONTEXT *InputQuery_FindRequest(int id) {
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (r->kindFlag == 1 && r->id == id) return static_cast<DIALOG_REQ_CONTEXT *>(r);
  return nullptr;
}

DIALOG_REQ_CONTEXT *InputQuery_QueueHead() { return DialogQueue; }
int InputQuery_CurrentRequest() { return DialogCurrentRequest; }
void InputQuery_SetCurrentRequest(int id) { DialogCurrentRequest = id; }
int InputQuery_SyncResult() { return DialogSyncResult; }

void InputQuery_Complete(int id, int status, char *text) {
  DIALOG_REQ_CONTEXT *r = InputQuery_FindRequest(id);
  if (r == nullptr) {
    MemoryManager_Free(text);
    return;
  }
  MemoryManager_Free(r->result);
  r->state = DIALOG_STATE_FINISHED;
  r->httpStatus = status;
  r->result = text;
  r->resultSize = r->bytesReceived = static_cast<int>(strlen(text)) + 1;
}

void InputQuery_CompleteLogin(int id, int userLength, char *joinedText) {
  DIALOG_REQ_CONTEXT *r = InputQuery_FindRequest(id);
  if (r == nullptr) {
    MemoryManager_Free(joinedText);
    return;
  }
  MemoryManager_Free(r->result);
  r->state = DIALOG_STATE_FINISHED;
  r->result = joinedText;
  r->resultSize = static_cast<int>(strlen(joinedText)) + 1;
  r->bytesReceived = userLength;
  if (userLength == 0) {
    r->httpStatus = 0;
  } else {
    joinedText[userLength] = '\0';
    r->httpStatus = userLength + 1;
  }
}

void InputQuery_Finish(DIALOG_REQ_CONTEXT *request) {
  LeaveQueue(request);
  InputQuery_ShowNext();
}

void InputQuery_StringClosed(int value) {
  if (value != 0)
    InputQuery_Complete(DialogCurrentRequest, 1, DupString(DialogTextBuffer));
  else
    InputQuery_Complete(DialogCurrentRequest, 0, DupString(""));
}

void InputQuery_QuestionClosed(int value) {
  InputQuery_Complete(DialogCurrentRequest, value != 0 ? 1 : 0, DupString(value != 0 ? "1" : ""));
}

void InputQuery_MessageClosed(int value) {
  InputQuery_Complete(DialogCurrentRequest, value != 0 ? 1 : 0, DupString(value != 0 ? "OK" : ""));
}

void InputQuery_LoginClosed(int value) {
  if (value == 0) {
    InputQuery_CompleteLogin(DialogCurrentRequest, 0, DupString(""));
    return;
  }
  size_t userLength = strnlen(DialogTextBuffer, DIALOG_LOGIN_LIMIT);
  size_t room = DIALOG_LOGIN_LIMIT > userLength + 1 ? DIALOG_LOGIN_LIMIT - userLength - 1 : 0;
  size_t passwordLength = strnlen(DialogPasswordBuffer, room);
  char *joined = static_cast<char *>(MemoryManager_Alloc(userLength + passwordLength + 2, kModule, __LINE__, 0));
  memcpy(joined, DialogTextBuffer, userLength);
  joined[userLength] = kLoginSeparator;
  memcpy(joined + userLength + 1, DialogPasswordBuffer, passwordLength);
  joined[userLength + 1 + passwordLength] = '\0';
  // The typed password is not kept in the edit buffer once it is handed over.
  memset(DialogPasswordBuffer, 0, sizeof(DialogPasswordBuffer));
  InputQuery_CompleteLogin(DialogCurrentRequest, static_cast<int>(userLength), joined);
}

int InputQuery_StringResult(HTTP_REQ_CONTEXT *request, void *, int *mapIndex) {
  return TextResult(request, mapIndex);
}
int InputQuery_QuestionResult(HTTP_REQ_CONTEXT *request, void *, int *mapIndex) {
  return TextResult(request, mapIndex);
}

int InputQuery_MessageResult(HTTP_REQ_CONTEXT *record, void *, int *mapIndex) {
  auto *request = static_cast<DIALOG_REQ_CONTEXT *>(record);
  DSMapPair pairs[2] = {{"id", static_cast<double>(request->id), nullptr},
                        {"status", static_cast<double>(request->httpStatus), nullptr}};
  *mapIndex = PostMap(pairs, 2);
  InputQuery_Finish(request);
  return DIALOG_EVENT_SUBTYPE;
}

int InputQuery_LoginResult(HTTP_REQ_CONTEXT *record, void *, int *mapIndex) {
  auto *request = static_cast<DIALOG_REQ_CONTEXT *>(record);
  const char *text = request->result != nullptr ? request->result : "";
  int n = request->bytesReceived;
  // The user name ends at its terminator (or the separator when it is empty).
  char *user = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(n) + 1, kModule, __LINE__, 0));
  memcpy(user, text, static_cast<size_t>(n));
  user[n] = '\0';
  const char *password = request->resultSize - 1 > n ? text + n + 1 : "";
  DSMapPair pairs[4] = {{"id", static_cast<double>(request->id), nullptr},
                        {"username", 0.0, user},
                        {"password", 0.0, password},
                        {"status", static_cast<double>(request->httpStatus), nullptr}};
  *mapIndex = PostMap(pairs, 4);
  MemoryManager_Free(user);
  InputQuery_Finish(request);
  return DIALOG_EVENT_SUBTYPE;
}

void InputQuery_FreeAll() {
  HTTP_REQ_CONTEXT *r = Async_RequestList();
  while (r != nullptr) {
    HTTP_REQ_CONTEXT *next = r->next;
    if (r->kindFlag == 1) {
      Async_Unlink(r);
      delete r;
    }
    r = next;
  }
  DialogQueue = nullptr;
  DialogCurrentRequest = 0;
}

bool InputQuery_GetStringSync(const char *caption, const char *prompt, const char *defaultText, char **text) {
  size_t n = defaultText != nullptr ? strnlen(defaultText, DIALOG_BUFFER_SIZE - 1) : 0;
  memcpy(DialogTextBuffer, defaultText != nullptr ? defaultText : "", n);
  DialogTextBuffer[n] = '\0';
  if (TheDialog != nullptr) TheDialog->ShowGetString(caption, prompt, DialogTextBuffer, InputQuery_SyncDone, true);
  size_t length = strlen(DialogTextBuffer) + 1;
  *text = static_cast<char *>(MemoryManager_Realloc(*text, length, kModule, __LINE__, 0));
  memcpy(*text, DialogTextBuffer, length);
  return DialogSyncResult != 0;
}

int InputQuery_ShowQuestionSync(const char *caption, const char *text) {
  if (TheDialog != nullptr) TheDialog->ShowQuestion(caption, text, InputQuery_SyncDone, true);
  return DialogSyncResult;
}

int InputQuery_ShowMessageSync(const char *caption, const char *text) {
  if (TheDialog != nullptr) TheDialog->ShowMessage(caption, text, InputQuery_SyncDone, true);
  return DialogSyncResult;
}

void InputQuery_SyncDone(int value) { DialogSyncResult = value; }

double InputQuery_ReadValue(const char *text) {
  if (text == nullptr) return 0.0;
  // Only plain decimal notation counts (no hexadecimal, "inf" or "nan").
  const char *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char *start = p;
  if (*p == '+' || *p == '-') ++p;
  const char *digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool any = p > digits;
  if (*p == '.') {
    ++p;
    const char *fraction = p;
    while (*p >= '0' && *p <= '9') ++p;
    any = any || p > fraction;
  }
  if (!any) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      p = e;
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  char buffer[64];
  size_t n = static_cast<size_t>(p - start);
  if (n >= sizeof(buffer)) return strtod(start, nullptr);
  memcpy(buffer, start, n);
  buffer[n] = '\0';
  return strtod(buffer, nullptr);
}
