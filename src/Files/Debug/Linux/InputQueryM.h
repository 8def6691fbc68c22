// Showing the dialog requests' boxes through the runtime's Xlib dialog.
#pragma once

// True when a dialog window exists and its font loaded.
bool InputQueryM_DialogsEnabled();
void InputQueryM_ShowString(const char *caption, const char *text, const char *defaultText, int id);
void InputQueryM_ShowQuestion(const char *caption, const char *text, int id);
void InputQueryM_ShowMessage(const char *caption, const char *text, int id);
void InputQueryM_ShowLogin(const char *userName, const char *password, int id);
