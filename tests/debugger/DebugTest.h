// Shared pieces of the debugger tests: request packets as the tool builds
// them, a reader of replies that checks every field stays inside the reply,
// a fixture that hands packets to the debugger at buffer level (the reply
// buffer read back, nothing sent), and a tool's end of a real connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IBuffer;
struct ScriptArray;

namespace dbgtest {

// A request: {0xBE11C0DE, 44, length, command} and the data.
class Request {
public:
  explicit Request(uint32_t command);
  Request &U32(uint32_t v);
  Request &S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Request &U64(uint64_t v);
  Request &F64(double v);
  // A received string: n = length + 1, the text and its zero.
  Request &Str(const std::string &text);
  Request &Raw(const std::string &bytes);
  // The packet with its length word filled in.
  std::string Bytes() const;

private:
  std::string m_bytes;
};

std::string U32Bytes(uint32_t v);

struct Value {
  uint32_t kind = 0xFFFFFFFFu;
  double real = 0;
  std::string text;
  uint64_t u64 = 0;
  int32_t i32 = 0;
};

// Reads a reply; a read past its end fails the test and yields zeros.
class Reply {
public:
  Reply() = default;
  explicit Reply(std::string bytes) : m_bytes(std::move(bytes)) {}
  uint32_t U32();
  int32_t S32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  float F32();
  double F64();
  std::string Str();
  std::string Raw(size_t n);
  std::string Block();
  Value Val();
  std::map<uint32_t, Value> Vars();
  size_t Left() const { return m_bytes.size() - m_at; }
  size_t Size() const { return m_bytes.size(); }
  const std::string &Bytes() const { return m_bytes; }

private:
  bool Take(void *out, size_t n);
  std::string m_bytes;
  size_t m_at = 0;
};

// The instance record's fields the tests look at.
struct InstanceRecord {
  uint32_t id = 0, object = 0;
  float x = 0, y = 0;
  uint32_t sprite = 0;
  float spriteMeasures[4] = {};
  uint32_t physics[18] = {};
  std::map<uint32_t, Value> variables;
};
InstanceRecord ReadInstance(Reply &reply);

// The game-structure packet, read whole.
struct EventRef {
  uint32_t subtype = 0, code = 0;
  uint64_t base = 0;
  std::string name;
};
struct GameStructure {
  uint32_t osType = 0;
  struct Unit {
    uint32_t index;
    std::string name, code;
  };
  std::vector<Unit> units;
  struct Object {
    uint32_t index, flags, sprite, mask, depth, parent;
    std::string name;
    std::vector<EventRef> events[11];
  };
  std::vector<Object> objects;
  std::vector<EventRef> scripts; // subtype unused
  std::vector<std::string> builtins, builtinVariables, strings;
  std::map<std::string, uint32_t> userVariables;
  struct Room {
    std::string name;
    uint32_t creation = 0;
    uint64_t creationBase = 0;
    std::vector<EventRef> instances; // subtype holds the instance id
  };
  std::vector<Room> rooms;
  struct Timeline {
    std::string name;
    std::vector<EventRef> moments; // subtype holds the time
  };
  std::vector<Timeline> timelines;
  const Unit *FindUnit(const std::string &name) const;
};
GameStructure ReadGameStructure(Reply &reply);

// Command 10's reply (the paused flag and what follows it).
struct StateDump {
  bool paused = false;
  bool context = false; // bytecode was running
  uint64_t base = 0;
  uint32_t pc = 0, self = 0, other = 0;
  std::map<uint32_t, Value> locals, globals;
  bool hasSelf = false;
  InstanceRecord selfRecord;
  uint32_t arguments = 0, frames = 0;
  std::string output, pendingError;
  uint32_t counts[6] = {};
  std::vector<std::pair<uint32_t, uint32_t>> instances; // id, object
  int32_t textures = 0, applicationSurface = -1;        // with flag bit 2
  std::vector<uint32_t> surfaces;
};
StateDump ReadStateDump(Reply &reply, int32_t flags);

// Reads a reply's header: magic, length (the bytes' size) and command.
void ExpectHeader(Reply &reply, uint32_t command);

class DebugTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // ProcessDebugPacket with no client: the reply buffer's bytes (empty when
  // nothing was written).
  std::string Ask(const Request &request);
  std::string AskBytes(const std::string &packet);
  // Asks and checks the header; the reader stands after it.
  Reply AskReply(const Request &request, uint32_t command);

  // Containers the test made, destroyed after it.
  int NewList(int items);
  int NewGrid(int width, int height);
  int NewMap(int entries);
  int NewStack(int items);
  int NewQueue(int items);
  int NewPriority(int items);
  // A global variable holding an array of `rows` rows of `columns` reals
  // (row r, column c holds r * 100 + c); the array's address.
  uint64_t GlobalArray(const char *name, int rows, int columns);

  std::string TakeConsole();

  IBuffer *m_reply = nullptr;
};

// The tool's end of a connection to the debugger: a plain socket with
// bounded waits.
class Tool {
public:
  Tool() = default;
  ~Tool();
  Tool(const Tool &) = delete;
  Tool &operator=(const Tool &) = delete;

  bool Connect(int port, int timeoutMs = 5000);
  // Reads the greeting, sends the login and reads the confirmation.
  bool LogIn(int timeoutMs = 5000);
  bool Send(const std::string &bytes);
  bool Send(const Request &request) { return Send(request.Bytes()); }
  // Exactly n bytes, or fewer when the peer closes or the time runs out.
  std::string Read(size_t n, int timeoutMs = 5000);
  // One whole reply (header and data), or "" after the time-out.
  std::string ReadReply(int timeoutMs = 5000);
  // Sends and reads the reply, checking its command.
  Reply Ask(const Request &request, uint32_t command, int timeoutMs = 5000);
  bool SeesClose(int timeoutMs = 3000);
  void Close();
  int Fd() const { return m_fd; }

private:
  int m_fd = -1;
};

} // namespace dbgtest
