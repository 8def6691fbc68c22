/*
 * Builds debugger requests, decodes the replies and supplies the two ways of exchanging them.
 * DebugTest hands a packet straight to the packet handler and copies the answer out of a buffer,
 * while Tool sends it through a local socket after a login. Either way the answer becomes a Reply,
 * whose header is checked first and whose fields are then read strictly in the order sent, because
 * nothing in the bytes marks where a field begins. A read past the end fails the test and leaves
 * the reply exhausted, which stops the loops that read lists.
 */
#include "DebugTest.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace dbgtest {

// --- requests ------------------------------------------------------------------------

std::string U32Bytes(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// The header is four words. The third is the length, left 0 here and filled in by Bytes().
Request::Request(uint32_t command) {
  U32(0xBE11C0DEu);
  U32(44);
  U32(0);
  U32(command);
}

Request &Request::U32(uint32_t v) {
  m_bytes += U32Bytes(v);
  return *this;
}

Request &Request::U64(uint64_t v) {
  m_bytes.append(reinterpret_cast<const char *>(&v), 8);
  return *this;
}

Request &Request::F64(double v) {
  m_bytes.append(reinterpret_cast<const char *>(&v), 8);
  return *this;
}

// The length counts the closing zero: "ab" is sent as 3 followed by three bytes.
Request &Request::Str(const std::string &text) {
  U32(static_cast<uint32_t>(text.size() + 1));
  m_bytes += text;
  m_bytes.push_back('\0');
  return *this;
}

Request &Request::Raw(const std::string &bytes) {
  m_bytes += bytes;
  return *this;
}

// Writes the full size, header included, into the word at offset 8, so a request without arguments
// says 16. Only the copy is patched, so more fields may be added afterwards and Bytes() called
// again.
std::string Request::Bytes() const {
  std::string out = m_bytes;
  const uint32_t length = static_cast<uint32_t>(out.size());
  std::memcpy(&out[8], &length, 4);
  return out;
}

// --- replies --------------------------------------------------------------------------

bool Reply::Take(void *out, size_t n) {
  // A short reply gives zeros and moves to the end, so later reads fail as well and do not pick up
  // misplaced bytes.
  if (Left() < n) {
    ADD_FAILURE() << "the reply ends at " << m_bytes.size() << " where " << n << " more bytes were read";
    std::memset(out, 0, n);
    m_at = m_bytes.size();
    return false;
  }
  std::memcpy(out, m_bytes.data() + m_at, n);
  m_at += n;
  return true;
}

uint32_t Reply::U32() {
  uint32_t v = 0;
  Take(&v, 4);
  return v;
}

uint64_t Reply::U64() {
  uint64_t v = 0;
  Take(&v, 8);
  return v;
}

float Reply::F32() {
  float v = 0;
  Take(&v, 4);
  return v;
}

double Reply::F64() {
  double v = 0;
  Take(&v, 8);
  return v;
}

std::string Reply::Raw(size_t n) {
  std::string out(n, '\0');
  if (n > 0) Take(&out[0], n);
  return out;
}

// The count includes the closing zero, which is checked and then dropped. A count of 0 is an
// error, since even an empty string is sent with its zero.
std::string Reply::Str() {
  const uint32_t n = U32();
  std::string text = Raw(n);
  EXPECT_TRUE(n > 0 && text.back() == '\0') << "a sent string ends with its zero";
  if (!text.empty()) text.pop_back();
  return text;
}

std::string Reply::Block() {
  const uint32_t n = U32();
  std::string bytes = Raw(n);
  // Blocks are padded with zeros to a multiple of four: 5 bytes are followed by 3, and 8 by none.
  const std::string pad = Raw((4 - (n & 3)) & 3);
  EXPECT_EQ(pad.find_first_not_of('\0'), std::string::npos);
  return bytes;
}

Value Reply::Val() {
  Value v;
  v.kind = U32();
  // The top four bits of the kind are ignored when choosing the payload but stay in `v.kind`.
  // Kinds not listed carry no payload, so nothing more is read for them.
  switch (v.kind & 0x0FFFFFFFu) {
  case 0: v.real = F64(); break;
  case 1: v.text = Str(); break;
  case 2:
  case 3:
  case 6: v.u64 = U64(); break;
  case 4: v.i32 = S32(); break;
  default: break;
  }
  return v;
}

std::map<uint32_t, Value> Reply::Vars() {
  std::map<uint32_t, Value> out;
  const uint32_t count = U32();
  // The check on what is left keeps a damaged count from looping on long after the data has run
  // out.
  for (uint32_t i = 0; i < count && Left() > 0; ++i) {
    const uint32_t id = U32();
    out[id] = Val();
  }
  return out;
}

// The skipped stretches must match the sender's layout byte for byte; one wrong size shifts every
// field after it, including the variables.
InstanceRecord ReadInstance(Reply &r) {
  InstanceRecord rec;
  rec.id = r.U32();
  rec.object = r.U32();
  rec.x = r.F32();
  rec.y = r.F32();
  r.Raw(9 * 4); // the rest of the motion
  rec.sprite = r.U32();
  r.Raw(5 * 4 + 3 * 4);                               // alpha, angle, blend, index, number; speed and scales
  r.Raw(12 * 4);                                      // alarms
  r.Raw(4 + 8 + 4 + 12 + 8 + 4 + 4 + 4 + 4 + 4 + 16); // path, start, flags, depth, mask, box
  for (float &f : rec.spriteMeasures) f = r.F32();
  for (uint32_t &w : rec.physics) w = r.U32();
  r.Raw(4 + 4 + 8 + 4); // timeline
  rec.variables = r.Vars();
  return rec;
}

// Returns the first unit of that name, or null. The pointer leads into `units` and is valid only
// while that vector is unchanged.
const GameStructure::Unit *GameStructure::FindUnit(const std::string &name) const {
  for (const Unit &u : units)
    if (u.name == name) return &u;
  return nullptr;
}

// Each section opens with a fixed word, so a misread section shows up at the start of the next
// one. Counts are read once, in the loop header.
GameStructure ReadGameStructure(Reply &r) {
  GameStructure g;
  EXPECT_EQ(r.U32(), 0x5645525Fu);
  EXPECT_EQ(r.U32(), 4u);
  g.osType = r.U32();
  EXPECT_EQ(r.U32(), 0x434F4445u);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    GameStructure::Unit u;
    u.index = r.U32();
    u.name = r.Str();
    u.code = r.Block();
    g.units.push_back(u);
  }
  EXPECT_EQ(r.U32(), 0x4F424A5Fu);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    GameStructure::Object o;
    o.index = r.U32();
    o.flags = r.U32();
    o.sprite = r.U32();
    o.mask = r.U32();
    o.depth = r.U32();
    o.parent = r.U32();
    o.name = r.Str();
    // One counted list for each slot of the `events` array, with empty lists still sending their
    // count.
    for (auto &events : o.events)
      for (uint32_t k = r.U32(), e = 0; e < k && r.Left() > 0; ++e) {
        EventRef ref;
        ref.subtype = r.U32();
        ref.code = r.U32();
        ref.base = r.U64();
        ref.name = r.Str();
        events.push_back(ref);
      }
    g.objects.push_back(o);
  }
  EXPECT_EQ(r.U32(), 0x53435254u);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    EventRef ref;
    ref.code = r.U32();
    ref.base = r.U64();
    ref.name = r.Str();
    g.scripts.push_back(ref);
  }
  EXPECT_EQ(r.U32(), 0x46554E43u);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) g.builtins.push_back(r.Str());
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) g.builtinVariables.push_back(r.Str());
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    // The id is sent before the name, so it is read into a variable first.
    const uint32_t id = r.U32();
    g.userVariables[r.Str()] = id;
  }
  r.U64();
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) g.strings.push_back(r.Str());
  EXPECT_EQ(r.U32(), 0x43434F44u);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    GameStructure::Room room;
    room.name = r.Str();
    room.creation = r.U32();
    // All ones means the room has no creation code, and then no base address follows.
    if (room.creation != 0xFFFFFFFFu) room.creationBase = r.U64();
    for (uint32_t k = r.U32(), e = 0; e < k && r.Left() > 0; ++e) {
      EventRef ref;
      ref.code = r.U32();
      ref.base = r.U64();
      ref.name = r.Str();
      // Here the subtype comes last, whereas object events and timeline moments send it first.
      ref.subtype = r.U32();
      room.instances.push_back(ref);
    }
    g.rooms.push_back(room);
  }
  EXPECT_EQ(r.U32(), 0x544D4C4Eu);
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    GameStructure::Timeline t;
    t.name = r.Str();
    for (uint32_t k = r.U32(), m = 0; m < k && r.Left() > 0; ++m) {
      EventRef ref;
      ref.subtype = r.U32();
      ref.code = r.U32();
      ref.base = r.U64();
      t.moments.push_back(ref);
    }
    g.timelines.push_back(t);
  }
  EXPECT_EQ(r.Left(), 0u);
  return g;
}

// `flags` must be those the request was sent with, because they decide which parts are present. A
// running game sends only globals, counts and instances; the other parts need a pause.
StateDump ReadStateDump(Reply &r, int32_t flags) {
  StateDump d;
  d.paused = r.U32() != 0;
  if (d.paused) {
    r.U32(); // memory in use
    r.U64(); // free bytes
    d.base = r.U64();
    // A base of all ones means the game is paused outside any code, so neither position, locals
    // nor call frames follow.
    d.context = d.base != ~0ull;
    if (d.context) {
      d.pc = r.U32();
      d.self = r.U32();
      d.other = r.U32();
      d.locals = r.Vars();
      d.hasSelf = r.U32() != 0;
      if (d.hasSelf) d.selfRecord = ReadInstance(r);
      const uint32_t arguments = r.U32();
      // All ones stands for no argument list, which also leaves out the call frames. A count of 0
      // is different: the frames still follow.
      if (arguments != 0xFFFFFFFFu) {
        d.arguments = arguments;
        for (uint32_t i = 0; i < arguments; ++i) r.Val();
        d.frames = r.U32();
        for (uint32_t f = 0; f < d.frames && r.Left() > 0; ++f) {
          r.U64();
          r.Raw(12);
          for (uint32_t a = r.U32(), i = 0; i < a; ++i) r.Val();
          r.Vars();
        }
      }
    }
  }
  d.globals = r.Vars();
  if (d.paused) d.output = r.Str();
  for (uint32_t &c : d.counts) c = r.U32();
  for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) {
    const uint32_t id = r.U32();
    d.instances.push_back({id, r.U32()});
  }
  if (d.paused) {
    if (r.U32() == 35) r.Raw(35 * 4);
    d.textures = r.S32();
    // The surfaces are there only when bit 4 was asked for and the texture count is above 0.
    if ((flags & 4) != 0 && d.textures > 0) {
      d.applicationSurface = r.S32();
      for (uint32_t n = r.U32(), i = 0; i < n && r.Left() > 0; ++i) d.surfaces.push_back(r.U32());
    }
    d.pendingError = r.Str();
  }
  EXPECT_EQ(r.Left(), 0u);
  return d;
}

// Leaves the reply at byte 12, the first field after the header. Reply headers are three words,
// one fewer than in requests.
void ExpectHeader(Reply &reply, uint32_t command) {
  EXPECT_EQ(reply.U32(), 0xBE11C0DEu);
  EXPECT_EQ(reply.U32(), reply.Size()) << "the length word counts the whole reply";
  EXPECT_EQ(reply.U32(), command);
}

// --- the buffer-level fixture -------------------------------------------------------------

namespace {

// The kinds are 0 list, 1 map, 2 stack, 3 queue, 4 priority, 5 grid. TearDown picks the way to
// destroy each from this number.
std::vector<std::pair<int, int>> s_made; // (kind, handle)
std::string s_console;

// The item is fetched before the release, as the handle no longer leads to it afterwards.
template <typename T> void Drop(DSHandleTable<T> &table, int handle) {
  T *item = table.Get(handle);
  table.Release(handle);
  delete item;
}

} // namespace

void DebugTest::SetUp() {
  MemoryManager_Init();
  g_HeadlessRun = true;
  RoomChangeCode = ROOM_CHANGE_NONE;
  Variable_InitGlobals();
  m_reply = new Buffer_Standard(1024, buffer_grow, 1);
  s_console.clear();
  // The hook is a plain function without captures, which is why the collected text lives in a
  // file-level variable and not in the fixture.
  g_DebugAppendOutputHook = [](const char *text) { s_console += text; };
  DebugOutputWanted = true;
  Debug_ClearOutput();
}

void DebugTest::TearDown() {
  DebugOutputWanted = false;
  g_DebugAppendOutputHook = nullptr;
  // Structures made through the New... helpers are destroyed here, so a test must not destroy them
  // itself.
  for (const auto &[kind, handle] : s_made) {
    switch (kind) {
    case 0: Drop(DS_ListTable, handle); break;
    case 1: DS_MapDestroy(handle); break;
    case 2: Drop(DS_StackTable, handle); break;
    case 3: Drop(DS_QueueTable, handle); break;
    case 4: Drop(DS_PriorityTable, handle); break;
    case 5: Drop(DS_GridTable, handle); break;
    default: break;
    }
  }
  s_made.clear();
  Variable_FreeGlobals();
  delete m_reply;
  m_reply = nullptr;
  // Requests can change these run settings, so they are put back for the next test.
  Run_Paused = false;
  Run_SpeedSync = true;
}

std::string DebugTest::AskBytes(const std::string &packet) {
  // Rewinding makes each reply start at byte 0; the position after the call is then its length.
  // The packet is passed on as it is, so malformed ones can be sent too.
  m_reply->Seek(0, 0);
  ProcessDebugPacket(nullptr, m_reply, reinterpret_cast<const uint8_t *>(packet.data()),
                     static_cast<int>(packet.size()));
  return std::string(reinterpret_cast<const char *>(m_reply->Data()), static_cast<size_t>(m_reply->Position()));
}

std::string DebugTest::Ask(const Request &request) { return AskBytes(request.Bytes()); }

Reply DebugTest::AskReply(const Request &request, uint32_t command) {
  Reply reply(Ask(request));
  ExpectHeader(reply, command);
  return reply;
}

int DebugTest::NewList(int items) {
  auto *list = new CDS_List();
  for (int i = 0; i < items; ++i) {
    ScriptValue v = MakeReal(i);
    list->Add(&v);
  }
  const int handle = DS_ListTable.Alloc(list);
  s_made.push_back({0, handle});
  return handle;
}

int DebugTest::NewGrid(int width, int height) {
  auto *grid = new CDS_Grid(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The value tells its cell: x = 2, y = 3 holds 2003.
      ScriptValue v = MakeReal(x * 1000 + y);
      grid->Set(x, y, &v);
    }
  const int handle = DS_GridTable.Alloc(grid);
  s_made.push_back({5, handle});
  return handle;
}

int DebugTest::NewMap(int entries) {
  const int handle = DS_MapCreate();
  for (int i = 0; i < entries; ++i) DS_MapAddRealReal(handle, i, i * 10);
  s_made.push_back({1, handle});
  return handle;
}

int DebugTest::NewStack(int items) {
  auto *stack = new CDS_Stack();
  for (int i = 0; i < items; ++i) {
    ScriptValue v = MakeReal(i);
    stack->Push(&v);
  }
  const int handle = DS_StackTable.Alloc(stack);
  s_made.push_back({2, handle});
  return handle;
}

int DebugTest::NewQueue(int items) {
  auto *queue = new CDS_Queue();
  for (int i = 0; i < items; ++i) {
    ScriptValue v = MakeReal(i);
    queue->Enqueue(&v);
  }
  const int handle = DS_QueueTable.Alloc(queue);
  s_made.push_back({3, handle});
  return handle;
}

int DebugTest::NewPriority(int items) {
  auto *priority = new CDS_Priority();
  for (int i = 0; i < items; ++i) {
    ScriptValue v = MakeReal(i), p = MakeReal(i * 0.5);
    priority->Add(&v, &p);
  }
  const int handle = DS_PriorityTable.Alloc(priority);
  s_made.push_back({4, handle});
  return handle;
}

// Fills a global with an array and returns the address of the array the global holds, or 0 if it
// holds none. Element (1, 2) has the value 102.
uint64_t DebugTest::GlobalArray(const char *name, int rows, int columns) {
  ScriptValue array{};
  array.arr = CreateArray(&array);
  array.kind = KIND_ARRAY;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) StoreArrayElement(array, MakeReal(r * 100 + c), PackArrayIndex(r, c));
  const int id = FindOrAddVariable(name);
  Variable_SetGlobal(id, ARRAY_NO_INDEX, &array);
  // The local value is given up before the global is read back, so the address comes from what the
  // global itself keeps.
  FreeValue(array);
  ScriptValue held = MakeReal(0);
  EXPECT_TRUE(Variable_GetGlobal(id, ARRAY_NO_INDEX, &held));
  const uint64_t address = KindOf(held) == static_cast<int>(KIND_ARRAY) ? reinterpret_cast<uintptr_t>(held.arr) : 0;
  FreeValue(held);
  return address;
}

std::string DebugTest::TakeConsole() {
  std::string out;
  // Swapping also empties the collected text, so each call returns only what came since the last.
  out.swap(s_console);
  return out;
}

// --- the tool's end ------------------------------------------------------------------------

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A timeout and a poll error both give false. A closed connection also counts as ready, and the
// recv that follows tells the difference.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p = {fd, events, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

Tool::~Tool() { Close(); }

void Tool::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

// Keeps trying until the deadline, since the game may not be listening yet. Each attempt uses a
// new socket, with 10 ms between attempts.
bool Tool::Connect(int port, int timeoutMs) {
  Close();
  const int64_t end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      int on = 1;
      setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return true;
    }
    Close();
    usleep(10000);
  }
  return false;
}

// The order is fixed: greeting in, login out, confirmation in. A greeting cut short by the timeout
// does not compare equal and ends the login.
bool Tool::LogIn(int timeoutMs) {
  const std::string greeting = Read(netwire::kGreetingSize, timeoutMs);
  if (greeting != std::string(netwire::kGreeting, netwire::kGreetingSize)) return false;
  uint8_t login[16];
  netwire::WriteLogin(login);
  if (!Send(std::string(reinterpret_cast<char *>(login), sizeof login))) return false;
  const std::string confirmation = Read(netwire::kConfirmSize, timeoutMs);
  return netwire::IsConfirmation(reinterpret_cast<const uint8_t *>(confirmation.data()),
                                 static_cast<int64_t>(confirmation.size()));
}

bool Tool::Send(const std::string &bytes) { return qftest::SendAll(m_fd, bytes); }

// Returns fewer than `n` bytes on a timeout, a close or an error, so callers check the size.
std::string Tool::Read(size_t n, int timeoutMs) {
  std::string out;
  const int64_t end = NowMs() + timeoutMs;
  while (out.size() < n) {
    const int64_t left = end - NowMs();
    if (left <= 0 || !WaitFor(m_fd, POLLIN, static_cast<int>(left))) break;
    char chunk[65536];
    // Never asks for more than is still missing, so the start of the next message stays in the
    // socket.
    ssize_t got = recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
    if (got <= 0) break;
    out.append(chunk, static_cast<size_t>(got));
  }
  return out;
}

std::string Tool::ReadReply(int timeoutMs) {
  std::string header = Read(12, timeoutMs);
  if (header.size() < 12) return "";
  uint32_t length;
  std::memcpy(&length, header.data() + 4, 4);
  // The length covers the header too, so 40 means 28 more bytes. Below 12 the subtraction would
  // wrap around to a huge size, so the bare header is returned.
  if (length < 12) return header;
  return header + Read(length - 12, timeoutMs);
}

Reply Tool::Ask(const Request &request, uint32_t command, int timeoutMs) {
  EXPECT_TRUE(Send(request));
  Reply reply(ReadReply(timeoutMs));
  ExpectHeader(reply, command);
  return reply;
}

// Discards any data still arriving and waits for the end of the connection. A reset counts as a
// close as well.
bool Tool::SeesClose(int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    if (!WaitFor(m_fd, POLLIN, static_cast<int>(end - NowMs()))) return false;
    char byte;
    ssize_t n = recv(m_fd, &byte, 1, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
  return false;
}

} // namespace dbgtest
