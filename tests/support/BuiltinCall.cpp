#include "support/BuiltinCall.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"

#include <gtest/gtest.h>

namespace qftest {

ScriptValue CallBuiltin(const char *name, std::vector<ScriptValue> args, CInstance *self) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  const char *found = nullptr;
  BuiltinFunction f = nullptr;
  int count = 0;
  GetBuiltinInfo(index, &found, &f, &count);
  ScriptValue result = MakeReal(0);
  ErrorOccurred = false;
  if (f != nullptr) f(result, self, nullptr, static_cast<int>(args.size()), args.data());
  for (ScriptValue &v : args) FreeValue(v);
  return result;
}

std::string LastErrorMessage() {
  if (!ErrorOccurred || LastErrorText == nullptr) return "";
  const std::string text = LastErrorText;
  const size_t start = text.find("\n\n\n");
  if (start == std::string::npos) return text;
  const size_t end = text.find("\n#", start + 3);
  return text.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

} // namespace qftest
