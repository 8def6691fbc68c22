// The ini built-ins: one ini at a time, held whole in memory. A change
// reaches the disk when the ini is closed, when another is opened, on the
// flush command, and at shutdown.
#include "Files/Base/IniFile.h"
#include "Files/IO/IO.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileLocal.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>

// Gives game code one open ini at a time, held in CurrentIniFile, which the built-ins read and
// change. Opening goes through Ini_CloseCurrent first, so at most one object exists and the old
// one is serialised before it is deleted. Built-ins that need an ini ask NoIni, which shows the
// error and tells them to stop. Argument kinds are checked before any value is used.
IniFile *CurrentIniFile = nullptr;

namespace {

constexpr const char *kUndefinedRead = "Trying to read from undefined INI file";
constexpr const char *kUndefinedChange = "Trying to change undefined INI file";

bool IsText(const ScriptValue &v) { return KindOf(v) == KIND_STRING; }
bool IsReal(const ScriptValue &v) { return KindOf(v) == KIND_REAL; }

// Three arguments: a section and a key string, and a value valueOk accepts.
bool ThreeArgs(int argc, const ScriptValue *args, bool (*valueOk)(const ScriptValue &)) {
  // The count is tested first, so no argument beyond argc is read.
  return argc == 3 && IsText(args[0]) && IsText(args[1]) && valueOk(args[2]);
}

// True means that the caller must stop, the error having been shown already.
bool NoIni(const char *message) {
  if (CurrentIniFile != nullptr) return false;
  ShowRuntimeError(message, false);
  return true;
}

// A string value may carry a null pointer, which counts as empty text.
const char *Text(const ScriptValue &v) { return v.str != nullptr ? v.str : ""; }

double Ini_ReadRealValue(const char *section, const char *key, double defaultValue) {
  if (NoIni(kUndefinedRead)) return defaultValue;
  const IniKey *k = CurrentIniFile->FindKey(section, key);
  // The default stands in only for a missing key or a null value. Text that is no number reads as
  // 0, and "12px" reads as 12.
  return k != nullptr && k->value != nullptr ? std::atof(k->value) : defaultValue;
}

void Ini_WriteRealValue(const char *section, const char *key, double value) {
  if (NoIni(kUndefinedRead)) return;
  char text[256];
  // Six decimals are kept: 0.1234567 is stored as 0.123457 and reads back as that.
  std::snprintf(text, sizeof text, "%f", value);
  CurrentIniFile->WriteString(section, key, text);
}

} // namespace

// Hands the serialised text to the caller, who must release it with MemoryManager_Free or give it
// to a result. Null means that no ini was open.
char *Ini_CloseCurrent() {
  if (CurrentIniFile == nullptr) return nullptr;
  char *text = CurrentIniFile->Serialise();
  delete CurrentIniFile;
  CurrentIniFile = nullptr;
  return text;
}

void Ini_OpenFile(const char *name) {
  // Without a name the current ini stays open and unchanged.
  if (name == nullptr) return;
  // The old ini is written before the new one is read, so reopening the
  // same name reads what was just written.
  MemoryManager_Free(Ini_CloseCurrent());
  // The new ini is current whatever the load finds, so later reads get their defaults instead of
  // the error for no open ini.
  CurrentIniFile = new IniFile();
  LoadSave_OpenIni(CurrentIniFile, name, false);
}

void Ini_OpenFromString(const char *text) {
  // Unlike Ini_OpenFile, a null text still closes the current ini and opens one from empty text.
  MemoryManager_Free(Ini_CloseCurrent());
  CurrentIniFile = new IniFile();
  CurrentIniFile->OpenFromString(text != nullptr ? text : "");
}

namespace file_fn {

FILE_BUILTIN(F_IniOpenFromString) { Ini_OpenFromString(file_args::Name(argc, args, 0)); }

FILE_BUILTIN(F_IniOpen) {
  if (argc != 1 || !IsText(args[0])) {
    ShowRuntimeError("invalid parameter", true);
    return;
  }
  Ini_OpenFile(args[0].str);
}

FILE_BUILTIN(F_IniClose) {
  char *text = Ini_CloseCurrent();
  // Empty text is freed here and the result gets null instead; any other text passes to the
  // result, which then owns it.
  if (text != nullptr && text[0] == '\0') {
    MemoryManager_Free(text);
    text = nullptr;
  }
  SetStringOwned(result, text);
}

FILE_BUILTIN(F_IniReadString) {
  // Returns before the result is touched; from the next line on it is a string.
  if (NoIni(kUndefinedRead)) return;
  SetString(result, nullptr);
  if (!ThreeArgs(argc, args, [](const ScriptValue &v) { return IsText(v) || IsReal(v); })) {
    ShowRuntimeError("ini_read_string wrong type of arguments", false);
    return;
  }
  const IniKey *key = CurrentIniFile->FindKey(Text(args[0]), Text(args[1]));
  if (key != nullptr) {
    // A key that exists wins over the default even when its value is null, which gives an empty
    // string.
    file_args::SetText(result, key->value);
  } else if (IsReal(args[2])) {
    char text[32];
    // A real default is returned as whole-number text, so 5 gives "5".
    std::snprintf(text, sizeof text, "%d", RealToInt(args[2].real));
    file_args::SetText(result, text);
  } else {
    file_args::SetText(result, args[2].str);
  }
}

FILE_BUILTIN(F_IniReadReal) {
  // The kinds are checked before the ini. With no ini open, Ini_ReadRealValue shows the error and
  // the default is returned.
  if (!ThreeArgs(argc, args, IsReal)) {
    ShowRuntimeError("ini_read_real wrong type of arguments", false);
    return;
  }
  SetReal(result, Ini_ReadRealValue(Text(args[0]), Text(args[1]), args[2].real));
}

FILE_BUILTIN(F_IniWriteString) {
  if (NoIni(kUndefinedRead)) return;
  if (!ThreeArgs(argc, args, IsText)) {
    ShowRuntimeError("Wrong argument types for ini_write_string", false);
    return;
  }
  CurrentIniFile->WriteString(Text(args[0]), Text(args[1]), Text(args[2]));
}

FILE_BUILTIN(F_IniWriteReal) {
  // Tested before the arguments, so with no ini open only that error is shown.
  if (NoIni(kUndefinedRead)) return;
  if (!ThreeArgs(argc, args, IsReal)) {
    ShowRuntimeError("Wrong argument types for ini_write_real", false);
    return;
  }
  Ini_WriteRealValue(Text(args[0]), Text(args[1]), args[2].real);
}

FILE_BUILTIN(F_IniKeyExists) {
  if (NoIni(kUndefinedRead)) return;
  const char *section = file_args::Name(argc, args, 0);
  const char *key = file_args::Name(argc, args, 1);
  SetReal(result, section != nullptr && key != nullptr && CurrentIniFile->FindKey(section, key) != nullptr ? 1 : 0);
}

FILE_BUILTIN(F_IniSectionExists) {
  if (NoIni(kUndefinedRead)) return;
  const char *section = file_args::Name(argc, args, 0);
  SetReal(result, section != nullptr && CurrentIniFile->FindSection(section) != nullptr ? 1 : 0);
}

FILE_BUILTIN(F_IniKeyDelete) {
  if (NoIni(kUndefinedChange)) return;
  const char *section = file_args::Name(argc, args, 0);
  const char *key = file_args::Name(argc, args, 1);
  // A missing section or key name deletes nothing and shows no error.
  if (section != nullptr && key != nullptr) CurrentIniFile->DeleteKey(section, key);
}

FILE_BUILTIN(F_IniSectionDelete) {
  if (NoIni(kUndefinedChange)) return;
  const char *section = file_args::Name(argc, args, 0);
  if (section != nullptr) CurrentIniFile->DeleteSection(section);
}

} // namespace file_fn
