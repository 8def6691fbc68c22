/*
 * Checks that variables survive being written to a buffer and read back. Each test fills a growing
 * buffer, seeks to 0 and reads from there, since writing and reading share one position. Values
 * are stored under the variable's name, so a reader can drop a name it does not know. Globals also
 * carry their declared flags, and a bad flag count makes the load return false.
 */
#include "Files/Buffer/Buffer_Variables.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "variables_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qftest::VariablesTest;

TEST_F(VariablesTest, StoreRoundTripsByName) {
  int a = FindOrAddVariable("save_a");
  int b = FindOrAddVariable("save_b");
  CVariableList list;
  ScriptValue text = MakeString("words");
  list.SetValue(a, ARRAY_NO_INDEX, &text);
  FreeValue(text);
  for (int j = 0; j < 3; ++j) {
    ScriptValue v = MakeReal(j * 1.5);
    list.SetValue(b, PackArrayIndex(1, j), &v);
  }
  Buffer_Standard buffer(16, buffer_grow, 1);
  Buffer_WriteVariables(&buffer, &list);
  buffer.Seek(0, 0);

  CVariableList loaded;
  // An entry already in the target shows that loading replaces the list: the count is 2
  // afterwards, not 3.
  ScriptValue stale = MakeReal(1.0);
  loaded.SetValue(FindOrAddVariable("save_stale"), ARRAY_NO_INDEX, &stale);
  Buffer_ReadVariables(&buffer, &loaded);
  EXPECT_EQ(loaded.GetCount(), 2);
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(loaded.GetValue(a, ARRAY_NO_INDEX, &out));
  EXPECT_STREQ(out.str, "words");
  ASSERT_TRUE(loaded.GetValue(b, PackArrayIndex(1, 2), &out));
  EXPECT_EQ(out.real, 3.0);
  FreeValue(out);
}

TEST_F(VariablesTest, UnknownSavedNamesAreSkipped) {
  // A save written by a run that knew a variable this run never registered.
  Buffer_Standard buffer(16, buffer_grow, 1);
  // Layout of a stored list: an int32 count, then a name and a value for each variable.
  BufferWriteInt32(&buffer, 2);
  std::string unknown = "save_unknown_" + std::to_string(UserVariableCount());
  BufferWriteString(&buffer, unknown.c_str());
  WriteValueToBuffer(MakeReal(5.0), &buffer);
  int known = FindOrAddVariable("save_known");
  BufferWriteString(&buffer, "save_known");
  WriteValueToBuffer(MakeReal(6.0), &buffer);
  buffer.Seek(0, 0);

  CVariableList loaded;
  testing::internal::CaptureStdout();
  Buffer_ReadVariables(&buffer, &loaded);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: Load game failed to find variable \"" + unknown + "\"\n");
  EXPECT_EQ(FindVariable(unknown.c_str()), -1);
  // The value of the unknown name has to be read past as well, or the next name would be read from
  // the wrong place.
  EXPECT_EQ(loaded.GetCount(), 1);
  ScriptValue v = MakeReal(0.0);
  ASSERT_TRUE(loaded.GetValue(known, ARRAY_NO_INDEX, &v));
  EXPECT_EQ(v.real, 6.0);
}

TEST_F(VariablesTest, GlobalsAndTheirDeclarationsRoundTrip) {
  int g = FindOrAddVariable("save_global");
  // Index 10500 lies beyond the 10000 flags that exist at first, so this also grows the flag
  // array.
  Variable_DeclareGlobal(100000 + 10500);
  ScriptValue v = MakeReal(42.0);
  Variable_SetGlobal(g, ARRAY_NO_INDEX, &v);
  Buffer_Standard buffer(16, buffer_grow, 1);
  Buffer_WriteGlobals(&buffer);

  // Drops the globals and puts the flags back to 10000, so what is found after the load can only
  // come from the buffer.
  Variable_InitGlobals();
  EXPECT_EQ(Variable_DeclaredFlagCount(), 10000);
  buffer.Seek(0, 0);
  EXPECT_TRUE(Buffer_ReadGlobals(&buffer));
  EXPECT_EQ(Variable_DeclaredFlagCount(), 11000);
  EXPECT_TRUE(Variable_IsGlobalDeclared(100000 + 10500));
  EXPECT_FALSE(Variable_IsGlobalDeclared(100000 + 10499));
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(Variable_GetGlobal(g, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 42.0);
}

TEST_F(VariablesTest, BooleansAreSavedAsInt32) {
  Buffer_Standard buffer(16, buffer_grow, 1);
  IBuffer_WriteBool(&buffer, true);
  IBuffer_WriteBool(&buffer, false);
  // Two booleans at 4 bytes each.
  EXPECT_EQ(buffer.Position(), 8);
  buffer.Seek(0, 0);
  EXPECT_EQ(BufferReadInt32(&buffer), 1);
  EXPECT_EQ(BufferReadInt32(&buffer), 0);
  buffer.Seek(0, 0);
  EXPECT_TRUE(IBuffer_ReadBool(&buffer));
  EXPECT_FALSE(IBuffer_ReadBool(&buffer));
}

TEST_F(VariablesTest, ADamagedFlagCountFailsTheLoad) {
  Buffer_Standard buffer(16, buffer_grow, 1);
  BufferWriteInt32(&buffer, 0);          // no global variables
  BufferWriteInt32(&buffer, 0x7FFFFFFF); // more flags than the save holds
  buffer.Seek(0, 0);
  // The count has to be held against what the buffer contains: it announces 2147483647 flags and
  // nothing follows it.
  EXPECT_FALSE(Buffer_ReadGlobals(&buffer));
}

} // namespace
