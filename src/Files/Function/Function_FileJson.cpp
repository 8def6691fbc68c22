// json_encode and json_decode over the JSON workers of the data structures.
#include "Files/Function/Function_FileJson.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// `text` as the member "default" of an object; quoted as a JSON string or
// taken as it is. The wrapping is as long as the text needs.
int DecodeAsDefault(const char *text, bool quoted) {
  TextBuffer wrapped{};
  AppendText(wrapped, quoted ? "{ \"default\" : \"" : "{ \"default\" : ");
  AppendText(wrapped, text);
  AppendText(wrapped, quoted ? "\" }" : " }");
  int map = JsonDecodeToMap(TextBufferText(wrapped), -1);
  FreeTextBuffer(wrapped);
  return map;
}

} // namespace

int Json_DecodeWrapped(const char *text) {
  if (text == nullptr) return -1;
  const char *first = text;
  while (*first != '\0' && std::isspace(static_cast<unsigned char>(*first))) ++first;
  const char *last = text + std::strlen(text);
  while (last > first && std::isspace(static_cast<unsigned char>(last[-1]))) --last;
  char open = last > first ? *first : '\0', close = last > first ? last[-1] : '\0';
  int map;
  if (open == '{' && close == '}')
    map = JsonDecodeToMap(text, -1);
  else
    map = DecodeAsDefault(text, !(open == '[' && close == ']'));
  return map >= 0 ? map : DecodeAsDefault(text, true);
}

void F_JsonEncode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  char *text = nullptr;
  if (argc >= 1 && JsonEncodeMap(DS_ArgTrunc(args[0]), &text) && text != nullptr) {
    SetStringOwned(result, text);
    return;
  }
  FreeString(text);
  SetString(result, "");
}

void F_JsonDecode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (argc < 1) return;
  const ScriptValue &value = args[0];
  int kind = KindOf(value);
  if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
    // A number always decodes as a string member.
    char text[512];
    std::snprintf(text, sizeof text, "{ \"default\" : \"%.2f\" }", ValueToReal(value));
    SetReal(result, Json_DecodeWrapped(text));
  } else if (kind == KIND_STRING) {
    SetReal(result, Json_DecodeWrapped(value.str));
  }
}
