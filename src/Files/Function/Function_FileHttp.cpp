// http_get, http_post_string, http_get_file and http_request: the checks of
// what game code asks for, the request header text, and the event maps of
// the answers.
#include "Files/Function/Function_FileHttp.h"

#include "Files/Buffer/Buffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Starts HTTP requests for game code and turns each finished transfer into an event map. A
// built-in checks its arguments, reads the id the next request will carry, starts the request with
// a process callback and returns that id, or -1 when nothing was started. The callback runs later
// with the answer, builds a ds_map through mapIndex and returns ASYNC_EVENT_HTTP. What must
// survive between the call and the answer travels as userData, a heap block released by the
// cleanup function passed along with it.
const char *const kModule = "Files/Function/Function_FileHttp";

// The answer is stored into a buffer the game names by handle; it is looked
// up again when the answer arrives, as the game may have deleted it by then.
struct BufferTarget {
  int handle;
  // Compared with the handle's serial when the answer arrives, so another buffer that has since
  // taken the same handle number does not receive the data.
  uint32_t serial;
};

// The file an answer goes to: the name as the game gave it (resolved again
// for the write) and the save-area path it named at the call.
struct FileTarget {
  // Both strings are copies owned by this struct and freed in FileTargetCleanup. The name is used
  // for the write, the path is only reported in the event map.
  char *name;
  char *path;
};

// Judged by received bytes alone, not by the HTTP status: a 404 with a body gives 0, an answer
// without a body gives -1.
double Status(const HTTP_REQ_CONTEXT *r) { return r->bytesReceived > 0 ? 0.0 : -1.0; }

// The received bytes as text, cut at a zero byte.
char *ReceivedText(const HTTP_REQ_CONTEXT *r) {
  // A missing result or a count of zero or less becomes 0, so a negative count never turns into a
  // huge size_t. The text is then just the terminator, and the caller frees it.
  size_t n = r->result != nullptr && r->bytesReceived > 0 ? static_cast<size_t>(r->bytesReceived) : 0;
  char *text = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
  if (n > 0) std::memcpy(text, r->result, n);
  text[n] = '\0';
  return text;
}

// In the map calls below each entry is a key, a number and a string, and a null string selects the
// number. A null URL must therefore become empty text to stay a string entry.
const char *UrlText(const HTTP_REQ_CONTEXT *r) { return r->url != nullptr ? r->url : ""; }

// BufferTarget holds plain numbers only, so freeing the block is enough.
void BufferTargetCleanup(HTTP_REQ_CONTEXT *request) {
  MemoryManager_Free(request->userData);
  request->userData = nullptr;
}

void FileTargetCleanup(HTTP_REQ_CONTEXT *request) {
  auto *target = static_cast<FileTarget *>(request->userData);
  if (target != nullptr) {
    // The strings go first, as their pointers are lost once the block is freed.
    FreeString(target->name);
    FreeString(target->path);
    MemoryManager_Free(target);
  }
  request->userData = nullptr;
}

// Text of a header key or value, or false for a kind that is not sent.
bool HeaderPart(const ScriptValue &v, TextBuffer &out) {
  // The caller drops the whole entry on false, and still frees the text buffers.
  if (KindOf(v) != KIND_STRING && KindOf(v) != KIND_REAL) return false;
  ValueToText(out, v);
  return true;
}

bool BreaksLine(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }
bool BadKey(const char *key) { return key[0] == '\0' || BreaksLine(key) || std::strpbrk(key, ": \t") != nullptr; }

} // namespace

int HTTP_TextResultEvent(HTTP_REQ_CONTEXT *r, void *, int *mapIndex) {
  char *text = ReceivedText(r);
  *mapIndex = DS_MapCreateFromPairs(6, "id", static_cast<double>(r->id), nullptr, "url", 0.0, UrlText(r), "result",
                                    0.0, text, "http_status", static_cast<double>(r->httpStatus), nullptr,
                                    "response_headers", static_cast<double>(r->headersMap), nullptr, "status",
                                    Status(r), nullptr);
  MemoryManager_Free(text);
  return ASYNC_EVENT_HTTP;
}

int HTTP_BufferResultEvent(HTTP_REQ_CONTEXT *r, void *userData, int *mapIndex) {
  const auto *target = static_cast<const BufferTarget *>(userData);
  // A null buffer here means the target is gone or replaced; the event is still sent, with a
  // result of 0.
  IBuffer *buffer = target != nullptr && BufferSerial(target->handle) == target->serial ? GetBuffer(target->handle)
                                                                                        : nullptr;
  int position = 0;
  if (buffer != nullptr) {
    if (r->bytesReceived > 0) {
      int end = CopyIntoBuffer(buffer, reinterpret_cast<const uint8_t *>(r->result), r->bytesReceived, 0,
                               r->bytesReceived, buffer->Position(), true, false, false);
      // The copy starts at the buffer's current position, and a negative end marks a failed copy,
      // which leaves the position alone. A copy that ends at 300 is reported to the game as result
      // 300.
      if (end >= 0) buffer->Seek(0, end);
    } else {
      buffer->Seek(0, 0);
    }
    position = buffer->Position();
  }
  *mapIndex = DS_MapCreateFromPairs(
      8, "id", static_cast<double>(r->id), nullptr, "url", 0.0, UrlText(r), "result", static_cast<double>(position),
      nullptr, "http_status", static_cast<double>(r->httpStatus), nullptr, "response_headers",
      static_cast<double>(r->headersMap), nullptr, "contentLength", static_cast<double>(r->bytesReceived), nullptr,
      "sizeDownloaded", static_cast<double>(r->bytesReceived), nullptr, "status", Status(r), nullptr);
  return ASYNC_EVENT_HTTP;
}

// The status tells whether the file was written, not whether bytes came, and the path is reported
// either way. The target is used without a null test, so this callback must be started with one,
// as F_HttpGetFile does.
int HTTP_FileResultEvent(HTTP_REQ_CONTEXT *r, void *userData, int *mapIndex) {
  const auto *target = static_cast<const FileTarget *>(userData);
  // A transfer that got no answer never replaces the file with what little
  // (or nothing) it received.
  bool written = r->httpStatus != 0 && SaveFile(target->name, r->result, r->bytesReceived);
  *mapIndex = DS_MapCreateFromPairs(6, "id", static_cast<double>(r->id), nullptr, "url", 0.0, UrlText(r), "result",
                                    0.0, target->path, "http_status", static_cast<double>(r->httpStatus), nullptr,
                                    "response_headers", static_cast<double>(r->headersMap), nullptr, "status",
                                    written ? 0.0 : -1.0, nullptr);
  return ASYNC_EVENT_HTTP;
}

int HTTP_HeaderText(int map, TextBuffer &text) {
  int contentLength = -1;
  CDS_Map *headers = DS_GetMap(map);
  if (headers == nullptr) return contentLength;
  for (DS_MapNode *node = headers->FirstNode(); node != nullptr; node = headers->NextNode(node)) {
    // Fresh buffers for each entry, freed at the end of the pass whether or not the entry was
    // sent.
    TextBuffer key{}, value{};
    if (HeaderPart(node->m_pObj->key, key) && HeaderPart(node->m_pObj->value, value) &&
        !BadKey(TextBufferText(key)) && !BreaksLine(TextBufferText(value))) {
      AppendText(text, TextBufferText(key));
      AppendText(text, ": ");
      AppendText(text, TextBufferText(value));
      AppendText(text, "\r\n");
      if (std::strcmp(TextBufferText(key), "Content-Length") == 0) {
        long n = std::strtol(TextBufferText(value), nullptr, 10);
        // Text after the digits is ignored, so "12abc" gives 12; "-5" or a value above INT_MAX
        // gives -1, which counts as no length.
        contentLength = n >= 0 && n <= INT_MAX ? static_cast<int>(n) : -1;
      }
    }
    FreeTextBuffer(key);
    FreeTextBuffer(value);
  }
  return contentLength;
}

void F_HttpGet(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Set first, so that every early return below reports -1.
  SetReal(result, -1);
  const char *url = ArgAsTextOrNull(args, argc, 0);
  if (!HTTP_UrlAllowed(url)) return;
  // Read before the request starts, because starting it uses the id up.
  int id = Async_PeekRequestId();
  HTTP_Get(url, -1, HTTP_TextResultEvent, nullptr, nullptr);
  SetReal(result, id);
}

void F_HttpPostString(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  const char *url = ArgAsTextOrNull(args, argc, 0);
  if (!HTTP_UrlAllowed(url)) return;
  int id = Async_PeekRequestId();
  HTTP_Post(url, ArgAsTextOrNull(args, argc, 1), HTTP_TextResultEvent, nullptr, nullptr);
  SetReal(result, id);
}

void F_HttpGetFile(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  const char *url = ArgAsTextOrNull(args, argc, 0);
  const char *name = ArgAsTextOrNull(args, argc, 1);
  // Tested before the path is resolved, so a refused URL creates no folders.
  if (!HTTP_UrlAllowed(url)) return;
  // The file family's confinement: the place must lie in the save area, and
  // its missing folders are made now.
  char path[LOADSAVE_PATH_CAPACITY];
  if (name == nullptr || !ResolveSaveAreaPath(path, sizeof path, name, PathUse::Write)) return;
  // The answer arrives after this call has returned, so the target lives on the heap with its own
  // copies of the strings. FileTargetCleanup releases it.
  auto *target = static_cast<FileTarget *>(MemoryManager_Alloc(sizeof(FileTarget), kModule, __LINE__, 0));
  target->name = DupString(name);
  target->path = DupString(path);
  int id = Async_PeekRequestId();
  HTTP_Get(url, -1, HTTP_FileResultEvent, FileTargetCleanup, target);
  SetReal(result, id);
}

void F_HttpRequest(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (argc < 4) return;
  const char *url = ArgAsTextOrNull(args, argc, 0);
  const char *method = ArgAsTextOrNull(args, argc, 1);
  if (!HTTP_UrlAllowed(url) || !HTTP_MethodAllowed(method)) return;
  TextBuffer headers{};
  int contentLength = HTTP_HeaderText(DS_ArgRound(args[2]), headers);
  int id = Async_PeekRequestId();
  const ScriptValue &body = args[3];
  bool started = true;
  if (KindOf(body) == KIND_STRING) {
    HTTP_Request(url, method, TextBufferText(headers), body.str != nullptr ? body.str : "", HTTP_TextResultEvent,
                 nullptr, nullptr, -1);
  } else if (KindOf(body) == KIND_REAL) {
    int handle = DS_ArgRound(body);
    IBuffer *buffer = GetBuffer(handle);
    // The buffer's position decides its role. A buffer with something written is the request body
    // and the answer comes as text; one at position 0, or a handle without a buffer, sends no body
    // and names the place for the answer.
    if (buffer != nullptr && buffer->Position() != 0) {
      // The written buffer goes as text, never read past its end.
      const char *bytes = reinterpret_cast<const char *>(buffer->Data());
      // With a buffer of 64 bytes, a Content-Length of 20 sends 20 and one of 100 sends 64.
      // Without that header the length is taken from the text itself, within the 64.
      int length = contentLength >= 0 ? (contentLength < buffer->Size() ? contentLength : buffer->Size())
                                      : StrNLen(bytes, buffer->Size());
      HTTP_Request(url, method, TextBufferText(headers), bytes, HTTP_TextResultEvent, nullptr, nullptr, length);
    } else {
      auto *target = static_cast<BufferTarget *>(MemoryManager_Alloc(sizeof(BufferTarget), kModule, __LINE__, 0));
      *target = {handle, BufferSerial(handle)};
      HTTP_Request(url, method, TextBufferText(headers), nullptr, HTTP_BufferResultEvent, BufferTargetCleanup, target,
                   -1);
    }
  } else {
    // Any other kind of body starts nothing, so the peeked id is not returned and the result stays
    // -1.
    started = false;
  }
  FreeTextBuffer(headers);
  if (started) SetReal(result, id);
}
