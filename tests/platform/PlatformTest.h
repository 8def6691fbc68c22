// Shared fixture of the platform family's tests: a save area and a bundle,
// the misc, data-structure and platform families registered and called by
// name, the console captured.
#pragma once

#include "foundation/save_area_fixture.h"

#include "Files/Variable/ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platformtest {

class PlatformTest : public qftest::SaveAreaTest {
public:
  void SetUp() override;
  void TearDown() override;

  // Calls a registered built-in; the arguments are freed, the result is the
  // caller's (Real and Text free it).
  ScriptValue Call(const char *name, std::vector<ScriptValue> args = {});
  double Real(const char *name, std::vector<ScriptValue> args = {});
  std::string Text(const char *name, std::vector<ScriptValue> args = {});
  // The last run-time error report's message, "" when none since the last call.
  std::string Error() const;
  // Console text since the last take.
  std::string TakeConsole();
};

ScriptValue Str(const char *text);

} // namespace platformtest
