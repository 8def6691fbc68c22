/*
 * Looks built-ins up by name in the registry and calls them with arguments it frees afterwards,
 * builds array values for tests, and checks registry rows against a family's table. CallBuiltin
 * clears ErrorOccurred before the call, so LastErrorMessage speaks only of reports made since
 * then. ExpectFamilyRows reads each index through RegistryRowAt, which turns an empty entry into
 * plain values that can be compared.
 */
#include "support/BuiltinCall.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

namespace qftest {

BuiltinFunction FindBuiltin(const char *name, int *argCount) {
  int index = -1;
  if (!FindFunctionIndex(name, &index)) return nullptr;
  BuiltinFunction f = nullptr;
  int count = 0;
  GetBuiltinInfo(index, nullptr, &f, &count);
  if (argCount != nullptr) *argCount = count;
  return f;
}

ScriptValue CallBuiltin(const char *name, std::vector<ScriptValue> args, CInstance *self) {
  BuiltinFunction f = FindBuiltin(name);
  EXPECT_NE(f, nullptr) << name;
  // This real 0 is also the answer when the name is unknown: the EXPECT above records the failure
  // but does not stop the call.
  ScriptValue result = MakeReal(0);
  ErrorOccurred = false;
  if (f != nullptr) f(result, self, nullptr, static_cast<int>(args.size()), args.data());
  for (ScriptValue &v : args) FreeValue(v);
  return result;
}

void MakeRealArray(ScriptValue *value, std::initializer_list<std::initializer_list<double>> rows) {
  ScriptArray *array = CreateArray(value);
  array->rowCount = static_cast<int32_t>(rows.size());
  array->rows = static_cast<ArrayRow *>(
      MemoryManager_Alloc(rows.size() * sizeof(ArrayRow), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  int r = 0;
  for (const auto &row : rows) {
    // The rows {1, 2} and {} get lengths 2 and 0; the empty row allocates nothing and keeps the
    // null items of the zero-filled block.
    array->rows[r].length = static_cast<int32_t>(row.size());
    if (row.size() > 0) {
      array->rows[r].items = static_cast<ScriptValue *>(
          MemoryManager_Alloc(row.size() * sizeof(ScriptValue), __FILE__, __LINE__, MEMORY_ZERO_FILL));
      int i = 0;
      for (double d : row) array->rows[r].items[i++] = MakeReal(d);
    }
    ++r;
  }
  // The old content is freed while the kind still describes it, so this must come before arr and
  // kind are overwritten.
  FreeValue(*value);
  value->arr = array;
  value->kind = KIND_ARRAY;
}

void MakeArrayHoldingItself(ScriptValue *value) {
  ScriptValue &a = *value;
  ScriptValue one = MakeReal(1);
  // Writing item 1 first makes the array, so the copy taken below has one to share.
  SetArrayElement(a, one, PackArrayIndex(0, 1));
  ScriptValue itself{};
  CopyValueShared(itself, a);
  SetArrayElement(a, itself, PackArrayIndex(0, 0));
  FreeValue(itself);
}

std::string LastErrorMessage() {
  if (!ErrorOccurred || LastErrorText == nullptr) return "";
  const std::string text = LastErrorText;
  const size_t start = text.find("\n\n\n");
  if (start == std::string::npos) return text;
  const size_t end = text.find("\n#", start + 3);
  // The message lies between the first three line breaks and the next line that starts with '#'.
  // For "head\n\n\nBad\n#1", start is 4 and end is 10, so 3 characters from position 7 give "Bad".
  // Without a closing '#' line the rest of the text is taken.
  return text.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

RegistryRow RegistryRowAt(int index) {
  RegistryRow row;
  const char *name = nullptr;
  BuiltinFunction f = nullptr;
  int args = -99;
  GetBuiltinInfo(index, &name, &f, &args);
  if (name != nullptr) row.name = name;
  row.args = args;
  row.hasFunction = f != nullptr;
  row.placeholder = IsBuiltinPlaceholder(index);
  return row;
}

void ExpectFamilyRows(int first, const FamilyRow *rows, int count, bool (*builtElsewhere)(const char *)) {
  for (int i = 0; i < count; ++i) {
    const RegistryRow got = RegistryRowAt(first + i);
    EXPECT_EQ(got.name, rows[i].name) << "index " << first + i;
    EXPECT_EQ(got.args, rows[i].args) << rows[i].name;
    // Only the function check is skipped for such a name; its place and argument count were
    // already checked above.
    if (builtElsewhere != nullptr && builtElsewhere(rows[i].name)) continue;
    EXPECT_TRUE(got.hasFunction && !got.placeholder) << rows[i].name << " has no function";
  }
}

} // namespace qftest
