// The whole registry as the start-up leaves it (every built-in's index, name,
// argument count and flags), compared with the committed copy in
// registry_copy.inc: a change to how the families register their names
// that moves, renames or re-flags any of them shows here row by row. The
// copy is made for the current archive layout and for the older one (a game
// of a format before 800), whose resource names differ.
//
// A change of the registry that is meant is taken into the copy from the
// file the failing run writes (its path is in the failure message).
#include "BuiltinsTest.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "support/Kept.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bttest {
namespace {

struct RegistryCopyRow {
  const char *layout;
  int index;
  const char *name;
  int args;
  const char *flags;
};

const RegistryCopyRow kRegistryCopy[] = {
#include "registry_copy.inc"
};

struct RegistryLayout {
  const char *name;
  int archiveFormat; // 0: no game data read yet, the current layout
};
const RegistryLayout kRegistryLayouts[] = {{"current", 0}, {"older", 700}};

// The flags a record carries, in a fixed order: its function is the shared
// placeholder, it only reads its strings, it has a fast path of its own.
std::string RecordFlags(int index) {
  std::string flags;
  auto add = [&flags](const char *flag) { flags += flags.empty() ? flag : std::string(" ") + flag; };
  if (IsBuiltinPlaceholder(index)) add("placeholder");
  if (g_Builtins[index].readsTextOnly) add("text");
  if (g_Builtins[index].quick != nullptr) add("quick");
  return flags;
}

std::string RowLine(const std::string &layout, int index, const std::string &name, int args,
                    const std::string &flags) {
  return "{\"" + layout + "\", " + std::to_string(index) + ", \"" + name + "\", " + std::to_string(args) + ", \"" +
         flags + "\"},";
}

class BuiltinRegistryCopy : public StartUpRegistryTest {
protected:
  void SetUp() override {
    m_format = g_ArchiveFormat;
    StartUpRegistryTest::SetUp();
  }
  void TearDown() override {
    g_ArchiveFormat = m_format;
    StartUpRegistryTest::TearDown();
  }
  // The lines of the registry the start-up makes for a layout.
  std::vector<std::string> StartUpRegistry(const RegistryLayout &layout) {
    FreeBuiltins();
    g_ArchiveFormat = layout.archiveFormat;
    RegisterAsStartUp();
    std::vector<std::string> lines;
    for (int i = 0; i < g_BuiltinCount; ++i)
      lines.push_back(RowLine(layout.name, i, g_Builtins[i].name, g_Builtins[i].argCount, RecordFlags(i)));
    Gamepad_ShutdownLinux();
    return lines;
  }

  int m_format = 0;
};

TEST_F(BuiltinRegistryCopy, TheStartUpRegistryIsTheCommittedCopy) {
  std::vector<std::string> now;
  for (const RegistryLayout &layout : kRegistryLayouts) {
    const std::vector<std::string> lines = StartUpRegistry(layout);
    ASSERT_GT(lines.size(), 1000u) << layout.name;
    now.insert(now.end(), lines.begin(), lines.end());
  }
  std::vector<std::string> copy;
  for (const RegistryCopyRow &row : kRegistryCopy)
    copy.push_back(RowLine(row.layout, row.index, row.name, row.args, row.flags));

  int shown = 0;
  const size_t common = std::min(now.size(), copy.size());
  for (size_t i = 0; i < common && shown < 20; ++i) {
    if (now[i] == copy[i]) continue;
    ADD_FAILURE() << "row " << i << ": registry " << now[i] << " copy " << copy[i];
    ++shown;
  }
  EXPECT_EQ(now.size(), copy.size());
  if (now != copy) {
    const std::string path = qftest::BinaryDir() + "/registry_copy.inc";
    std::ofstream out(path);
    out << "// The registry after start-up registration, one row a built-in: layout, index,\n"
           "// name, argument count, flags. Written by test_registry_copy.cpp.\n";
    for (const std::string &line : now) out << line << "\n";
    ADD_FAILURE() << "the registry differs from the committed copy; today's registry is in " << path;
  }
}

// The copy itself: each layout's rows count from 0 without a gap, so a row
// dropped or doubled by hand is seen, and each name stands once a layout.
TEST_F(BuiltinRegistryCopy, TheCopyCountsEachLayoutFromZero) {
  for (const RegistryLayout &layout : kRegistryLayouts) {
    int next = 0;
    std::vector<std::string> names;
    for (const RegistryCopyRow &row : kRegistryCopy) {
      if (std::string(row.layout) != layout.name) continue;
      EXPECT_EQ(row.index, next) << layout.name << " " << row.name;
      next = row.index + 1;
      names.push_back(row.name);
    }
    EXPECT_GT(next, 1000) << layout.name;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << layout.name;
  }
}

} // namespace
} // namespace bttest
