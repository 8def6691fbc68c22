// The library names a game may give: a plain file name of the bundle, with
// a leading "assets/" taken off; no path, no "..", nothing empty.
#include "Files/Extension/Extension_DLL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LibraryNameCase {
  const char *name;
  bool taken;
  const char *plain; // when taken
};

const LibraryNameCase kLibraryNames[] = {
    {"libext.so", true, "libext.so"},
    {"assets/libext.so", true, "libext.so"},
    {"ext.dll", true, "ext.dll"},
    {"a.b.c", true, "a.b.c"},
    {"", false, nullptr},
    {"assets/", false, nullptr},
    {"lib/ext.so", false, nullptr},
    {"assets/lib/ext.so", false, nullptr},
    {"lib\\ext.so", false, nullptr},
    {"..", false, nullptr},
    {"..libext.so", false, nullptr},
    {"libext..so", false, nullptr},
    {"assets/..", false, nullptr},
    {"/usr/lib/libext.so", false, nullptr},
};

TEST(LibraryNames, PlainBundleNamesOnly) {
  for (const LibraryNameCase &c : kLibraryNames) {
    std::string plain = "unchanged";
    EXPECT_EQ(DLL_PlainName(c.name, &plain), c.taken) << '"' << c.name << '"';
    if (c.taken) {
      EXPECT_EQ(plain, c.plain) << c.name;
    }
  }
  std::string plain;
  EXPECT_FALSE(DLL_PlainName(nullptr, &plain));
  EXPECT_FALSE(DLL_PlainName(std::string(DLL_PATH_CAPACITY, 'x').c_str(), &plain));
  EXPECT_TRUE(DLL_PlainName(std::string(DLL_PATH_CAPACITY - 1, 'x').c_str(), &plain));
}

} // namespace
