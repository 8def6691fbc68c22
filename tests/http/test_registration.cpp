// The file family's HTTP and JSON rows: their places, argument counts and
// functions, as the family registers them.
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileHttp.h"
#include "Files/Function/Function_FileJson.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFamilyRows, HttpAndJsonNamesHaveTheirPlacesAndFunctions) {
  struct Row {
    int number; // 1-based, as the family's table counts
    const char *name;
    int args;
    BuiltinFunction function;
  } rows[] = {
      {77, "http_post_string", 2, F_HttpPostString}, {78, "http_get", 1, F_HttpGet},
      {79, "http_get_file", 2, F_HttpGetFile},       {80, "http_request", 4, F_HttpRequest},
      {81, "json_encode", 1, F_JsonEncode},          {82, "json_decode", 1, F_JsonDecode},
  };
  FreeBuiltins();
  InitFileFunctions();
  EXPECT_EQ(g_BuiltinCount, 83);
  for (const Row &r : rows) {
    const char *name = nullptr;
    BuiltinFunction function = nullptr;
    int args = -99;
    GetBuiltinInfo(r.number - 1, &name, &function, &args);
    ASSERT_NE(name, nullptr) << r.number;
    EXPECT_STREQ(name, r.name);
    EXPECT_EQ(args, r.args) << r.name;
    EXPECT_EQ(function, r.function) << r.name;
    EXPECT_FALSE(IsBuiltinPlaceholder(r.number - 1)) << r.name;
  }
  FreeBuiltins();
}

} // namespace
