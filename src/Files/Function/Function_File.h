// The file family: binary, text and legacy files, file search, the file
// system, program and environment queries, the registry, ini files, HTTP
// requests, JSON and zip extraction.
#pragma once

#include "Files/Function/Function.h"

// The file tables: every slot without file, name or mode.
void FileBin_Init();
void FileText_Init();
// Closes the single legacy file when it is open (a written one reaches the disk).
void FileText_CloseLegacy();

// The names a file search found, between file_find_first and
// file_find_close: file names without their folder, in UTF-8, each once, in
// the order found.
struct FileFindList {
  int position;
  int count;
  char **names;
  bool active;

  void Reset();
  void Clear();
  // Nothing for "." and "..", or for a name already listed.
  void Add(const char *name);
};
extern FileFindList g_FileFindList;

// The one ini the ini built-ins work on.
class IniFile;
extern IniFile *CurrentIniFile;
// Serialises the current ini (writing it when changed and named), destroys
// it and leaves none; its text (the caller frees it), or null when none was open.
char *Ini_CloseCurrent();
void Ini_OpenFile(const char *name);
void Ini_OpenFromString(const char *text);

// The in-memory registry (it starts empty and is never stored).
bool Registry_Exists(const char *key);
void Registry_Clear();
