// Scripts kept in the two stream forms, and the report of a script whose
// text does not compile.
#include "ArchiveFixture.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_EventState.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Script/Script_Class.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "script/compiler_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ScriptForms : public qftest::ArchiveTest {};

// One script entry: a presence flag, its name, then its text in the plain
// (inner 800) form.
void PutEntry(CMemoryStream *s, const char *name, const char *text) {
  // A missing script is the zero flag alone, with no name or text after it, so the next entry
  // follows directly.
  if (name == nullptr) {
    s->WriteInt32(0);
    return;
  }
  s->WriteInt32(1);
  s->WriteString(name);
  s->WriteInt32(800);
  s->WriteString(text);
}

struct StreamScript {
  const char *name; // null: no script at this index
  const char *text;
};

// Builds a script stream for the given version, which the caller must release with DeleteStream.
// Version 800 packs entries one by one into compressed blocks; other numbers get the plain layout
// of 400, so a version such as 401 differs from a good stream only in its number.
CMemoryStream *ScriptStream(int version, const std::vector<StreamScript> &scripts) {
  auto *s = new CMemoryStream();
  s->WriteInt32(version);
  s->WriteInt32(static_cast<int32_t>(scripts.size()));
  for (const StreamScript &e : scripts) {
    if (version == 800) {
      // A new block for each entry, so that none carries over bytes of the one before.
      CMemoryStream block;
      PutEntry(&block, e.name, e.text);
      WriteCompressedStream(s, &block);
    } else {
      PutEntry(s, e.name, e.text);
    }
  }
  // Writing leaves the position at the end, and the loader reads from the current position.
  s->SetPosition(0);
  return s;
}

// GetText hands over memory that the caller has to free, so the text is copied into a string
// first. A null text becomes an empty string.
std::string TextOf(int index) {
  char *text = Script_Data(index)->GetText();
  std::string out = text != nullptr ? text : "";
  MemoryManager_Free(text);
  return out;
}

TEST_F(ScriptForms, BothStreamFormsGiveNamesAndTexts) {
  // The gap in the middle must keep its place: the count is 3 and the last script stays at index 2
  // instead of moving up to 1.
  const std::vector<StreamScript> scripts = {{"scr_first", "return 1;"}, {nullptr, nullptr}, {"scr_third", "x = 2;"}};
  // The second pass loads on top of the first without a clear between them. A count of 3, not 6,
  // shows that a load replaces the earlier scripts.
  for (int version : {400, 800}) {
    CMemoryStream *s = ScriptStream(version, scripts);
    ASSERT_TRUE(Script_LoadFromStream(s)) << version;
    DeleteStream(s);
    ASSERT_EQ(g_ScriptCount, 3) << version;
    EXPECT_TRUE(Script_Exists(0)) << version;
    EXPECT_FALSE(Script_Exists(1)) << version;
    EXPECT_TRUE(Script_Exists(2)) << version;
    EXPECT_STREQ(Script_GetName(0), "scr_first") << version;
    EXPECT_STREQ(Script_GetName(2), "scr_third") << version;
    EXPECT_EQ(TextOf(0), "return 1;") << version;
    EXPECT_EQ(TextOf(2), "x = 2;") << version;
  }
  Script_Clear();
}

TEST_F(ScriptForms, OtherStreamVersionsAreRefused) {
  // Includes the neighbours on both sides of 400 and 800, so a range check in place of an exact
  // match would fail here.
  for (int version : {0, 399, 401, 600, 799, 801}) {
    CMemoryStream *s = ScriptStream(version, {{"scr", "a = 1;"}});
    EXPECT_FALSE(Script_LoadFromStream(s)) << version;
    DeleteStream(s);
  }
  Script_Clear();
}

TEST_F(ScriptForms, AScriptThatDoesNotCompileNamesItselfInTheReport) {
  g_ErrorDialogsEnabled = false;
  qftest::StartCompilerAndMachine();
  const bool compiled = g_CompiledBuild, bytecode = g_ArchiveHasBytecode;
  g_CompiledBuild = false;
  // With both flags off, Script_Prepare has to compile the scripts from their text.
  g_ArchiveHasBytecode = false;
  // The broken script stands between two good ones, so a report that named the first or the last
  // script would be caught.
  CMemoryStream *s = ScriptStream(400,
                                  {{"scr_fine", "a = 1;"}, {"scr_broken", "return (;"}, {"scr_later", "b = 2;"}});
  ASSERT_TRUE(Script_LoadFromStream(s));
  DeleteStream(s);
  ClearCompileError();
  const bool stopping = StoppingByError;
  // Saved along with StoppingByError, so that the stop caused here does not reach later tests.
  const int roomChange = RoomChangeCode;
  StoppingByError = false; // an earlier stop would swallow the report
  EXPECT_FALSE(Script_Prepare());
  EXPECT_TRUE(StoppingByError); // a compile error stops the game
  ASSERT_NE(LastErrorText, nullptr);
  const std::string report = LastErrorText;
  const std::string head = "COMPILATION ERROR in Script: scr_broken\n";
  // Searching backwards from position 0 can match only at the very start, so 0 means that the
  // report begins with this heading.
  EXPECT_EQ(report.rfind(head, 0), 0u) << report;
  EXPECT_GT(report.size(), head.size()) << report; // the compiler's own words follow
  ClearCompileError();
  Script_Clear();
  StoppingByError = stopping;
  RoomChangeCode = roomChange;
  g_CompiledBuild = compiled;
  g_ArchiveHasBytecode = bytecode;
}

} // namespace
