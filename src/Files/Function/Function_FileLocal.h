// Argument readers, store paths and the built-ins of the file family, shared
// by its files. Names and strings are taken without a kind test: anything but a
// string counts as no name. Numbers are read from the real payload and
// rounded to the nearest integer, halves to even.
#pragma once

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"

namespace file_args {

inline const char *Name(int argc, const ScriptValue *args, int n) {
  return n < argc && KindOf(args[n]) == KIND_STRING ? args[n].str : nullptr;
}
inline double Num(int argc, const ScriptValue *args, int n) { return n < argc ? args[n].real : 0.0; }
inline int Round(int argc, const ScriptValue *args, int n) { return RealRoundToInt(Num(argc, args, n)); }

// The path a file of the game is opened under: the save area's when it has
// the file, else the bundle's when it has it, else the save area's.
void OpenPath(char *dst, int capacity, const char *name);
// Makes the missing folders of a save-area file, only inside the save area;
// false when no file can be written under the name (no name, a name leading
// out of the save area, a link or a folder in its place).
bool MakeFolderFor(const char *name);
// The result becomes a string, empty for a null or empty one.
void SetText(ScriptValue &result, const char *text);

} // namespace file_args

#define FILE_BUILTIN(name)                                                          \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

namespace file_fn {

// Binary files (Function_FileBin.cpp).
FILE_BUILTIN(F_FileBinOpen);
FILE_BUILTIN(F_FileBinRewrite);
FILE_BUILTIN(F_FileBinClose);
FILE_BUILTIN(F_FileBinPosition);
FILE_BUILTIN(F_FileBinSize);
FILE_BUILTIN(F_FileBinSeek);
FILE_BUILTIN(F_FileBinReadByte);
FILE_BUILTIN(F_FileBinWriteByte);

// Text files and the legacy file (Function_FileText.cpp).
FILE_BUILTIN(F_FileTextOpenFromString);
FILE_BUILTIN(F_FileTextOpenRead);
FILE_BUILTIN(F_FileTextOpenWrite);
FILE_BUILTIN(F_FileTextOpenAppend);
FILE_BUILTIN(F_FileTextClose);
FILE_BUILTIN(F_FileTextReadString);
FILE_BUILTIN(F_FileTextReadReal);
FILE_BUILTIN(F_FileTextReadln);
FILE_BUILTIN(F_FileTextEof);
FILE_BUILTIN(F_FileTextEoln);
FILE_BUILTIN(F_FileTextWriteString);
FILE_BUILTIN(F_FileTextWriteReal);
FILE_BUILTIN(F_FileTextWriteln);
FILE_BUILTIN(F_FileOpenRead);
FILE_BUILTIN(F_FileOpenWrite);
FILE_BUILTIN(F_FileOpenAppend);
FILE_BUILTIN(F_FileClose);
FILE_BUILTIN(F_FileReadString);
FILE_BUILTIN(F_FileReadReal);
FILE_BUILTIN(F_FileReadln);
FILE_BUILTIN(F_FileEof);
FILE_BUILTIN(F_FileWriteString);
FILE_BUILTIN(F_FileWriteReal);
FILE_BUILTIN(F_FileWriteln);

// The file system, file search and names (Function_FileSystem.cpp).
FILE_BUILTIN(F_FileExists);
FILE_BUILTIN(F_FileDelete);
FILE_BUILTIN(F_FileRename);
FILE_BUILTIN(F_FileCopy);
FILE_BUILTIN(F_DirectoryExists);
FILE_BUILTIN(F_DirectoryCreate);
FILE_BUILTIN(F_DirectoryDestroy);
FILE_BUILTIN(F_FileFindFirst);
FILE_BUILTIN(F_FileFindNext);
FILE_BUILTIN(F_FileFindClose);
FILE_BUILTIN(F_FileAttributes);
FILE_BUILTIN(F_FilenameName);
FILE_BUILTIN(F_FilenamePath);
FILE_BUILTIN(F_FilenameDir);
FILE_BUILTIN(F_FilenameDrive);
FILE_BUILTIN(F_FilenameExt);
FILE_BUILTIN(F_FilenameChangeExt);
FILE_BUILTIN(F_ZipUnzip);

// Programs, parameters, environment and the registry (Function_FileRegistry.cpp).
FILE_BUILTIN(F_ExecuteProgram);
FILE_BUILTIN(F_ExecuteShell);
FILE_BUILTIN(F_ParameterCount);
FILE_BUILTIN(F_ParameterString);
FILE_BUILTIN(F_EnvironmentGetVariable);
FILE_BUILTIN(F_RegistryWriteString);
FILE_BUILTIN(F_RegistryWriteReal);
FILE_BUILTIN(F_RegistryReadString);
FILE_BUILTIN(F_RegistryReadReal);
FILE_BUILTIN(F_RegistryExists);
FILE_BUILTIN(F_RegistryWriteStringExt);
FILE_BUILTIN(F_RegistryWriteRealExt);
FILE_BUILTIN(F_RegistryReadStringExt);
FILE_BUILTIN(F_RegistryReadRealExt);
FILE_BUILTIN(F_RegistryExistsExt);
FILE_BUILTIN(F_RegistrySetRoot);

// Ini files (Function_FileIni.cpp).
FILE_BUILTIN(F_IniOpenFromString);
FILE_BUILTIN(F_IniOpen);
FILE_BUILTIN(F_IniClose);
FILE_BUILTIN(F_IniReadString);
FILE_BUILTIN(F_IniReadReal);
FILE_BUILTIN(F_IniWriteString);
FILE_BUILTIN(F_IniWriteReal);
FILE_BUILTIN(F_IniKeyExists);
FILE_BUILTIN(F_IniSectionExists);
FILE_BUILTIN(F_IniKeyDelete);
FILE_BUILTIN(F_IniSectionDelete);

} // namespace file_fn
