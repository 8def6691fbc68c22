// The file family registered as bytecode calls it: 83 names in their fixed
// order with their argument counts, every one built except the request and
// JSON rows; the variable rows of the misc family and the hashing row of the
// platform family run their own functions.
#include "FilesTest.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_File.h"
#include "support/family_tables.h"

#include <cstring>

namespace filestest {
namespace {

using FileRegistration = FilesTest;

TEST_F(FileRegistration, TheFamilyHasItsNamesInOrderWithTheirCounts) {
  const auto &rows = qftest::families::kFile;
  ASSERT_EQ(sizeof rows / sizeof rows[0], 83u);
  int first = -1;
  ASSERT_TRUE(FindFunctionIndex(rows[0].name, &first));
  for (size_t i = 0; i < 83; ++i) {
    SCOPED_TRACE(rows[i].name);
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(rows[i].name, &index));
    EXPECT_EQ(index, first + static_cast<int>(i));
    EXPECT_EQ(BuiltinArgCount(index), rows[i].args);
    EXPECT_FALSE(IsBuiltinPlaceholder(index)); // every row has its function
  }
}

TEST_F(FileRegistration, VariableAndHashingRowsRunTheirOwnFunctions) {
  const char *const built[] = {"variable_global_exists",
                               "variable_global_get",
                               "variable_global_array_get",
                               "variable_global_array2_get",
                               "variable_global_set",
                               "variable_global_array_set",
                               "variable_global_array2_set",
                               "variable_local_exists",
                               "variable_local_get",
                               "variable_local_array_get",
                               "variable_local_array2_get",
                               "variable_local_set",
                               "variable_local_array_set",
                               "variable_local_array2_set",
                               "base64_encode",
                               "base64_decode",
                               "md5_string_unicode",
                               "md5_string_utf8",
                               "md5_file",
                               "sha1_string_unicode",
                               "sha1_string_utf8",
                               "sha1_file"};
  for (const char *name : built) {
    SCOPED_TRACE(name);
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(name, &index));
    EXPECT_FALSE(IsBuiltinPlaceholder(index));
  }
  // Their places did not move: each is where the family tables put it.
  auto placeOf = [](const char *name) {
    int index = -1;
    FindFunctionIndex(name, &index);
    return index;
  };
  EXPECT_EQ(placeOf("variable_local_array2_set") - placeOf("variable_global_exists"), 13);
  EXPECT_EQ(placeOf("sha1_file") - placeOf("base64_encode"), 7);
}

TEST_F(FileRegistration, ShutdownClosesTheFilesAndWritesTheOpenIni) {
  double bin = Real("file_bin_open", {"data.bin", 1});
  Call("file_bin_write_byte", {bin, 7});
  Call("file_open_write", {"legacy.txt"});
  Call("file_write_string", {"old"});
  Call("ini_open", {"settings.ini"});
  Call("ini_write_real", {"s", "k", 2});
  EXPECT_FALSE(SaveHas("settings.ini"));
  FileBin_CloseAll();
  EXPECT_EQ(ReadSave("data.bin"), std::string(1, '\x07'));
  EXPECT_EQ(ReadSave("legacy.txt"), "old");
  EXPECT_NE(ReadSave("settings.ini").find("k=\"2.000000\""), std::string::npos) << ReadSave("settings.ini");
  // The binary ids are free again and no ini is left open.
  EXPECT_EQ(Real("file_bin_open", {"other.bin", 1}), 1);
  EXPECT_EQ(Text("ini_close"), "");
}

} // namespace
} // namespace filestest
