/*
 * Shows a queued request's box on TheDialog without blocking. The closing callbacks receive only a
 * value, so each function stores the request id through InputQuery_SetCurrentRequest before its
 * box opens. None of them tests TheDialog, so InputQueryM_DialogsEnabled has to be true first.
 */
#include "Files/Debug/Linux/InputQueryM.h"

#include "Files/Debug/InputQuery.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"

#include <cstring>

namespace {

// Needs limit + 1 bytes in the target, as the terminator goes after the copied text; a null source
// gives an empty string.
void CopyCut(char *to, const char *from, size_t limit) {
  size_t n = from != nullptr ? strnlen(from, limit) : 0;
  if (n > 0) memcpy(to, from, n);
  to[n] = '\0';
}

} // namespace

bool InputQueryM_DialogsEnabled() { return TheDialog != nullptr && TheDialog->IsEnabled(); }

void InputQueryM_ShowString(const char *caption, const char *text, const char *defaultText, int id) {
  CopyCut(DialogTextBuffer, defaultText, DIALOG_BUFFER_SIZE - 1);
  InputQuery_SetCurrentRequest(id);
  TheDialog->ShowGetString(caption, text, DialogTextBuffer, InputQuery_StringClosed, false);
}

void InputQueryM_ShowQuestion(const char *caption, const char *text, int id) {
  InputQuery_SetCurrentRequest(id);
  TheDialog->ShowQuestion(caption, text, InputQuery_QuestionClosed, false);
}

void InputQueryM_ShowMessage(const char *caption, const char *text, int id) {
  InputQuery_SetCurrentRequest(id);
  TheDialog->ShowMessage(caption, text, InputQuery_MessageClosed, false);
}

void InputQueryM_ShowLogin(const char *userName, const char *password, int id) {
  CopyCut(DialogTextBuffer, userName, DIALOG_LOGIN_LIMIT);
  CopyCut(DialogPasswordBuffer, password, DIALOG_LOGIN_LIMIT);
  InputQuery_SetCurrentRequest(id);
  TheDialog->ShowLogin(DialogTextBuffer, DialogPasswordBuffer, InputQuery_LoginClosed);
}
