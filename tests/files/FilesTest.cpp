/*
 * Runs built-ins by name against a save area and hands back plain C++ values. SetUp builds the
 * variable system and registers the built-ins before a test starts; Call then looks one up, turns
 * the Args into script values, runs it and copies the answer out before releasing them. Open
 * files, the find list and the registry are state shared across tests, so TearDown clears them
 * before taking the rest down in roughly reverse order. ZipOf separately builds archives in
 * memory.
 */
#include "FilesTest.h"
#include "Files/Run/Run_Variables.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"
#include "support/BuiltinCall.h"

#include <sys/stat.h>
#include <zip.h>

namespace filestest {

std::string FileBytes(const std::string &path) { return qftest::ReadFile(path); }

std::string ZipOf(const std::vector<std::pair<std::string, std::string>> &entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *archive = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's own reference to the source; this extra one keeps the buffer
  // alive to be read afterwards and is given up by zip_source_free.
  zip_source_keep(archive);
  zip_t *zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
  for (const auto &entry : entries) {
    const std::string &name = entry.first;
    if (!name.empty() && name.back() == '/') {
      EXPECT_GE(zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
      continue;
    }
    // The final 0 means libzip borrows the bytes without freeing them, so the entries must outlive
    // zip_close, which is where they are read.
    zip_source_t *data = zip_source_buffer(zip, entry.second.data(), entry.second.size(), 0);
    EXPECT_GE(zip_file_add(zip, name.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(zip), 0);
  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(archive, &st) == 0 && zip_source_open(archive) == 0) {
    bytes.resize(st.size);
    EXPECT_EQ(zip_source_read(archive, &bytes[0], st.size), static_cast<zip_int64_t>(st.size));
    zip_source_close(archive);
  }
  zip_source_free(archive);
  zip_error_fini(&error);
  return bytes;
}

void FilesTest::SetUp() {
  qftest::SaveAreaTest::SetUp();
  qftest::BeginScriptRun();
  InitVariables();
  Variable_InitGlobals();
  InitFileFunctions();
  InitMiscFunctions();
  InitZunoFunctions();
  qftest::KeepConsole();
  Platform_GetSavePrefix();
  qftest::TakeConsole(); // the save folder's line: no test is about it
}

void FilesTest::TearDown() {
  // Nothing a test left open outlives it.
  FileBin_CloseAll();
  FileText_Init();
  FileBin_Init();
  g_FileFindList.Clear();
  g_FileFindList.active = false;
  Registry_Clear();
  FreeBuiltins();
  Variable_FreeGlobals();
  Variable_Shutdown();
  qftest::EndScriptRun();
  qftest::SaveAreaTest::TearDown();
}

Answer FilesTest::Call(const char *name, const std::vector<Arg> &args, CInstance *self) {
  Answer answer;
  BuiltinFunction function = qftest::FindBuiltin(name);
  EXPECT_NE(function, nullptr) << name;
  if (function == nullptr) return answer;
  std::vector<ScriptValue> values;
  for (const Arg &a : args)
    values.push_back(a.kind == 1 ? MakeString(a.text.c_str()) : a.kind == 0 ? MakeReal(a.real) : MakeUndefined());
  // Starting at real 0 means a built-in that sets no result answers 0.
  ScriptValue result = MakeReal(0);
  function(result, self, nullptr, static_cast<int>(values.size()), values.data());
  answer.isText = KindOf(result) == KIND_STRING;
  // Copied now, because the string may not outlive FreeValue below.
  if (answer.isText && result.str != nullptr) answer.text = result.str;
  if (KindOf(result) == KIND_REAL) answer.real = result.real;
  FreeValue(result);
  for (ScriptValue &v : values) FreeValue(v);
  return answer;
}

std::string FilesTest::TakeConsole() { return qftest::TakeConsole(); }

// lstat does not follow links, so a dangling link counts as present, and so does a folder.
bool FilesTest::SaveHas(const std::string &name) const {
  struct stat st;
  return lstat(SavePath(name).c_str(), &st) == 0;
}

} // namespace filestest
