// Maps and lists to and from JSON, and the device-bound map file.
#include "Files/Support/Support_DS_Json.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Base/Checksum.h"
#include "Files/Base/Base64.h"
#include "Files/Code/Code.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

namespace {

// Turns script maps into JSON text and back through json-c, and wraps that text in a file body
// that starts with a digest header. Encoding follows marked handles and arrays from one map into a
// single json-c tree, which is printed, copied out and released. Decoding parses the text first,
// then fills containers and registers nested ones in the shared handle tables before those that
// hold them. The file reader checks the header before it decodes the base64 behind it.
const char kSelfNestedMessage[] = "JSON encoding stopped: a map or list contains itself or nests too deeply";
// Deeper nesting than this is refused rather than walked on the call stack.
const size_t kMaxJsonDepth = 1000;

// One encode: the containers being walked, innermost last, so that a mark
// leading back into one of them stops the walk instead of recursing forever.
struct Encoder {
  std::vector<const void *> open;
  bool failed = false;

  // Just the containers still open count: a list stored under two keys is encoded twice, while a
  // list reached again from inside itself fails. A refused container is not pushed, so Leave may
  // follow only a successful Enter.
  bool Enter(const void *container) {
    if (open.size() >= kMaxJsonDepth) {
      failed = true;
      return false;
    }
    for (const void *c : open)
      if (c == container) {
        failed = true;
        return false;
      }
    open.push_back(container);
    return true;
  }
  void Leave() { open.pop_back(); }

  json_object *FromValue(const ScriptValue *value);
  json_object *FromMap(const CDS_Map *map);
  json_object *FromList(const CDS_List *list);
  json_object *FromArray(const ScriptArray *array);
};

// json-c prints the text given here instead of its own rendering, so 0.1 comes out as 0.100000.
// The largest double has 309 digits before the point, which fits the buffer.
json_object *NewDouble(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%lf", value);
  return json_object_new_double_s(value, text);
}

// The handle of a marked real, or -1.
int MarkedHandle(const ScriptValue *value) {
  // The negated comparison also turns NaN away, and the upper bound keeps the cast to int defined;
  // 3.7 gives handle 3.
  if (KindOf(*value) != KIND_REAL || !(value->real >= 0) || value->real > 2147483647.0) return -1;
  return static_cast<int>(std::trunc(value->real));
}

// A null result is stored as JSON null. It can mean a dead handle, a kind without a case or a
// stopped walk, so JsonEncodeMap must look at failed. Marks are tested before the kind because a
// marked handle is itself a real and would otherwise be written as a number.
json_object *Encoder::FromValue(const ScriptValue *value) {
  if (failed) return nullptr;
  if (HasKindMark(*value, KIND_MARK_MAP)) {
    int handle = MarkedHandle(value);
    CDS_Map *map = handle >= 0 && handle < DS_MapTable.count ? DS_MapTable.items[handle] : nullptr;
    return map != nullptr ? FromMap(map) : nullptr;
  }
  if (HasKindMark(*value, KIND_MARK_LIST)) {
    int handle = MarkedHandle(value);
    CDS_List *list = handle >= 0 && handle < DS_ListTable.count ? DS_ListTable.items[handle] : nullptr;
    return list != nullptr ? FromList(list) : nullptr;
  }
  switch (value->kind) {
  case KIND_REAL: return NewDouble(value->real);
  case KIND_STRING: return json_object_new_string(value->str != nullptr ? value->str : "");
  case KIND_ARRAY: return FromArray(value->arr);
  case KIND_UNDEFINED: return json_object_new_object();
  default: return nullptr;
  }
}

json_object *Encoder::FromMap(const CDS_Map *map) {
  if (!Enter(map)) return nullptr;
  json_object *object = json_object_new_object();
  for (DS_MapNode *node = map->FirstNode(); node != nullptr && !failed; node = map->NextNode(node)) {
    const ScriptValue &key = node->m_pObj->key;
    char name[64];
    const char *text = name;
    if (KindOf(key) == KIND_STRING) {
      text = key.str != nullptr ? key.str : "";
    } else if (KindOf(key) == KIND_REAL) {
      double t = std::trunc(key.real);
      if (t >= -9.2e18 && t <= 9.2e18)
        std::snprintf(name, sizeof name, "%" PRId64, static_cast<int64_t>(t));
      else
        std::snprintf(name, sizeof name, "%.0f", key.real);
    } else if (KindOf(key) == KIND_INT64) {
      std::snprintf(name, sizeof name, "%" PRId64, key.v64);
    } else if (KindOf(key) == KIND_INT32) {
      std::snprintf(name, sizeof name, "%d", key.v32);
    } else {
      name[0] = 0;
    }
    // The object copies the name and takes over the child, so the buffer can be reused and one
    // json_object_put on the root frees the tree.
    json_object_object_add(object, text, FromValue(&node->m_pObj->value));
  }
  Leave();
  return object;
}

json_object *Encoder::FromList(const CDS_List *list) {
  if (!Enter(list)) return nullptr;
  json_object *array = json_object_new_array();
  for (int i = 0; i < list->Size() && !failed; ++i) json_object_array_add(array, FromValue(list->GetValue(i)));
  Leave();
  return array;
}

// Rows are joined into one flat array: a row of 1, 2 and a row of 3 give [1, 2, 3].
json_object *Encoder::FromArray(const ScriptArray *source) {
  if (source == nullptr) return json_object_new_array();
  // Arrays nest (and hold themselves) as maps and lists do.
  if (!Enter(source)) return nullptr;
  json_object *array = json_object_new_array();
  for (int r = 0; r < source->rowCount; ++r)
    for (int i = 0; i < source->rows[r].length && !failed; ++i)
      json_object_array_add(array, FromValue(&source->rows[r].items[i]));
  Leave();
  return array;
}

int ToNewMap(json_object *object);
int ToNewList(json_object *array);

void ToValue(json_object *json, ScriptValue *out) {
  switch (json_object_get_type(json)) {
  case json_type_boolean: SetReal(*out, json_object_get_boolean(json) ? 1 : 0); break;
  case json_type_int: SetReal(*out, static_cast<double>(json_object_get_int64(json))); break;
  case json_type_double: SetReal(*out, json_object_get_double(json)); break;
  case json_type_string: SetString(*out, json_object_get_string(json)); break;
  default: SetUndefined(*out); break;
  }
}

// A nested container or a scalar as the value stored for it.
void NestedOrScalar(json_object *json, ScriptValue *out) {
  json_type type = json_object_get_type(json);
  if (type == json_type_object || type == json_type_array) {
    int handle = type == json_type_object ? ToNewMap(json) : ToNewList(json);
    SetReal(*out, handle);
    // The mark goes on after the number is stored. FromValue looks for it, so a decoded tree
    // encodes again as nested JSON.
    DS_SetKindWord(out, KIND_REAL | (type == json_type_object ? KIND_MARK_MAP : KIND_MARK_LIST));
  } else {
    ToValue(json, out);
  }
}

void FillMap(json_object *object, CDS_Map *map) {
  json_object_object_foreach(object, name, member) {
    // json-c hands over JSON null as a null pointer. Such a member leaves no key behind, whereas
    // FillList keeps a slot for it.
    if (member == nullptr) continue;
    ScriptValue key = MakeString(name);
    ScriptValue value = MakeReal(0);
    NestedOrScalar(member, &value);
    // Add refuses a key the map already has, so filling a live map leaves its existing values as
    // they were.
    map->Add(&key, &value);
    FreeValue(key);
    FreeValue(value);
  }
}

void FillList(json_object *array, CDS_List *list) {
  size_t count = json_object_array_length(array);
  for (size_t i = 0; i < count; ++i) {
    json_object *element = json_object_array_get_idx(array, i);
    ScriptValue value = MakeReal(0);
    // A null element keeps its position as real 0: [1, null, 3] is read as 1, 0, 3.
    if (element != nullptr) NestedOrScalar(element, &value);
    list->Add(&value);
    FreeValue(value);
  }
}

// A container takes its handle only once it is filled, so nested ones take
// the lower free handles.
int ToNewMap(json_object *object) {
  // The bucket count settles the visiting order through the mask 4095, not the memory used at
  // first: a new map starts with one group.
  CDS_Map *map = CDS_Map::Create(4096);
  FillMap(object, map);
  return DS_AllocMapIndex(map);
}

int ToNewList(json_object *array) {
  CDS_List *list = new CDS_List();
  FillList(array, list);
  return DS_AllocListIndex(list);
}

} // namespace

bool JsonEncodeMap(int handle, char **text) {
  CDS_Map *map = handle >= 0 && handle < DS_MapTable.count ? DS_MapTable.items[handle] : nullptr;
  if (map == nullptr) return false;
  Encoder encoder;
  json_object *tree = encoder.FromMap(map);
  if (encoder.failed) {
    json_object_put(tree);
    ShowRuntimeError(kSelfNestedMessage, false);
    return false;
  }
  const char *json = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED);
  FreeString(*text);
  *text = DupString(json);
  // The printed text belongs to the tree, hence the release only after DupString has copied it.
  json_object_put(tree);
  return true;
}

int JsonDecodeToMap(const char *text, int handle) {
  if (text == nullptr) return -1;
  json_object *tree = json_tokener_parse(text);
  if (tree == nullptr) return -1;
  int result = -1;
  if (json_object_get_type(tree) == json_type_object) {
    if (handle < 0) {
      result = ToNewMap(tree);
    } else if (CDS_Map *map = DS_MapTable.Get(handle)) {
      FillMap(tree, map);
    }
  }
  json_object_put(tree);
  return result;
}

// --- the device-bound file -------------------------------------------------------

static const int kHeaderLength = 80;

static void AppendSha1Hex(char *out, const char *first, const char *second) {
  SHA1Context context;
  SHA1_Reset(&context);
  SHA1_Input(&context, first, std::strlen(first));
  SHA1_Input(&context, second, std::strlen(second));
  SHA1_Result(&context);
  // Each call writes eight digits and a zero that the next one overwrites. The last zero lands at
  // out[40], so out needs 41 bytes.
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", context.intermediateHash[i]);
}

char *SecureSaveHeader() {
  // This platform has no device identifier: the header is made from its constant text.
  const char *device = "NOT YET SUPPORTED";
  char *header = static_cast<char *>(MemoryManager_Alloc(kHeaderLength + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
  // Two digests of 40 digits: the device text, then the first digest with it.
  AppendSha1Hex(header, "device:", device);
  char first[41];
  // Takes the first digest with its zero, because the second digest starts at offset 40 and
  // overwrites that zero.
  std::memcpy(first, header, 41);
  AppendSha1Hex(header + 40, first, device);
  return header;
}

bool SecureHeaderMatches(const char *text) {
  if (text == nullptr) return false;
  char *header = SecureSaveHeader();
  bool same = std::strncmp(text, header, kHeaderLength) == 0;
  MemoryManager_Free(header);
  return same;
}

char *DS_MapSecureText(int handle, int *fileLength) {
  char *header = SecureSaveHeader();
  char *json = nullptr;
  CDS_Map *map = handle >= 0 && handle < DS_MapTable.count ? DS_MapTable.items[handle] : nullptr;
  // A handle that names no map is not a failure: json stays null and an empty object is written. A
  // refused encoding returns before *fileLength is set.
  if (map != nullptr && !JsonEncodeMap(handle, &json)) {
    // A map that contains itself has no JSON text; writing "{ }" over the
    // file would lose what it held.
    MemoryManager_Free(header);
    return nullptr;
  }
  const char *text = json != nullptr ? json : "{ }";
  int length = static_cast<int>(std::strlen(text)) + 1; // with its zero byte
  // Four characters for each started group of three bytes, plus a zero: "{ }" with its own zero is
  // 4 bytes, giving 4 * 2 + 1 = 9.
  int encodedSize = 4 * ((length + 2) / 3) + 1;
  char *file = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(kHeaderLength + encodedSize), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(file, header, kHeaderLength);
  Base64_Encode(text, length, file + kHeaderLength);
  *fileLength = kHeaderLength + static_cast<int>(std::strlen(file + kHeaderLength));
  FreeString(json);
  MemoryManager_Free(header);
  return file;
}

int DS_MapFromSecureText(const uint8_t *bytes, int size) {
  if (bytes == nullptr) return -1;
  int result = -1;
  if (size >= kHeaderLength) {
    char header[kHeaderLength + 1];
    std::memcpy(header, bytes, kHeaderLength);
    header[kHeaderLength] = 0;
    if (SecureHeaderMatches(header)) {
      int rest = size - kHeaderLength;
      char *encoded = static_cast<char *>(
          MemoryManager_Alloc(static_cast<size_t>(rest) + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
      std::memcpy(encoded, bytes + kHeaderLength, static_cast<size_t>(rest));
      // Room for three bytes per four characters with at least four to spare: 8 characters hold 6
      // bytes and get 27 / 4 + 4 = 10. The zero fill ends the text for the parser.
      int decodedSize = (rest + 1) * 3 / 4 + 4;
      char *decoded = static_cast<char *>(
          MemoryManager_Alloc(static_cast<size_t>(decodedSize), __FILE__, __LINE__, MEMORY_ZERO_FILL));
      Base64_Decode(encoded, decodedSize, decoded, true);
      result = JsonDecodeToMap(decoded, -1);
      MemoryManager_Free(decoded);
      MemoryManager_Free(encoded);
    }
  }
  return result;
}
