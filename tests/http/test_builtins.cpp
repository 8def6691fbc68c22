// The HTTP request built-ins: what they refuse, the ids they answer, the
// body kinds of http_request, the header text, and http_get_file's save-area
// files.
#include "HttpTest.h"
#include "Files/Run/Run_Async.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_FileHttp.h"
#include "Files/IO/IO_Http.h"

#include <filesystem>
#include <fstream>

namespace {

using httptest::Arg;
using httptest::Event;
using httptest::HttpTest;

// The echo's answer: "METHOD m", the header lines, a blank line, the body.
bool EchoHas(const Event &e, const std::string &line) {
  // Both searches include the closing newline, so only a whole line counts: "Content-Length: 1" is
  // not found in "Content-Length: 15". The rfind at position 0 covers the first line, which has no
  // newline before it. The search also runs over the body.
  std::string text = e.Text("result");
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

// Cuts at the first blank line, so blank lines inside the body stay in it. An answer without one
// gives a marker text, so a check for an empty body fails instead of passing by accident.
std::string EchoBody(const Event &e) {
  std::string text = e.Text("result");
  size_t at = text.find("\n\n");
  return at == std::string::npos ? "<no body>" : text.substr(at + 2);
}

class Builtins : public HttpTest {
protected:
  // Steps a while; true when no event came and no record is listed.
  bool NothingHappens() {
    // Twenty steps give a wrongly accepted request time to show itself. The list check also
    // catches a record that is still waiting or in transfer and has made no event yet.
    for (int i = 0; i < 20; ++i) Async_Tick();
    return m_events.empty() && Async_RequestList() == nullptr;
  }
};

// The scheme must be lower case with two slashes, and the rest may hold no space, line break or
// 0x7f byte. The last two entries are an empty address and a real in place of a string.
TEST_F(Builtins, OnlyPlainHttpAddressesAreRequested) {
  const Arg refused[] = {"ftp://127.0.0.1/x",
                         "HTTP://127.0.0.1/x",
                         "Https://127.0.0.1/x",
                         "http:/127.0.0.1",
                         "http://127.0.0.1/a\r\nX-Evil: 1",
                         "http://127.0.0.1/a b",
                         "http://127.0.0.1/\x7f",
                         "",
                         5.0};
  // Peeking does not use up an id. The same value after all the calls shows that a refused request
  // is turned away before it takes one.
  int before = Async_PeekRequestId();
  for (const Arg &url : refused) {
    EXPECT_EQ(CallReal(F_HttpGet, {url}), -1);
    EXPECT_EQ(CallReal(F_HttpPostString, {url, "body"}), -1);
    EXPECT_EQ(CallReal(F_HttpGetFile, {url, "f.txt"}), -1);
    EXPECT_EQ(CallReal(F_HttpRequest, {url, "GET", -1.0, ""}), -1);
  }
  EXPECT_EQ(Async_PeekRequestId(), before);
  EXPECT_TRUE(NothingHappens());
}

TEST_F(Builtins, IdsComeFromOneSequenceAndMatchTheirEvents) {
  // With n as the next id, the first get takes n, the bare take uses n + 1 and the second get
  // receives n + 2. Only two events follow, because n + 1 has no record behind it.
  int n = Async_PeekRequestId();
  EXPECT_EQ(CallReal(F_HttpGet, {Url("/fixed")}), n);
  EXPECT_EQ(Async_TakeRequestId(), n + 1); // a producer without a record of its own
  EXPECT_EQ(CallReal(F_HttpGet, {Url("/status/404")}), n + 2);
  ASSERT_TRUE(StepUntilEvents(2));
  ASSERT_NE(EventWithId(n), nullptr);
  ASSERT_NE(EventWithId(n + 2), nullptr);
  EXPECT_EQ(EventWithId(n)->Text("result"), "Quillfire fixed body\n");
  EXPECT_EQ(EventWithId(n)->Text("url"), Url("/fixed"));
  EXPECT_EQ(EventWithId(n)->Real("http_status"), 200);
  EXPECT_EQ(EventWithId(n)->Real("status"), 0);
  // An error page is still an answer: the server's own code reaches the event.
  EXPECT_EQ(EventWithId(n + 2)->Real("http_status"), 404);
}

TEST_F(Builtins, RequestBodiesByKind) {
  int written = CreateBuffer(64, buffer_grow, 1);
  IBuffer *w = GetBuffer(written);
  BufferWriteString(w, "from the buffer");
  // The position is what marks this buffer as a body to send. The text has 15 characters and the
  // string write adds a zero byte, which gives 16.
  ASSERT_EQ(w->Position(), 16); // the text and its zero byte
  int empty = CreateBuffer(4, buffer_fixed, 1);
  // Writing through Data() leaves the position at 0, so this buffer counts as a place for the
  // answer although a byte in it is set.
  GetBuffer(empty)->Data()[0] = 'q';

  double text = CallReal(F_HttpRequest, {Url("/echo"), "PUT", -1.0, "a text"});
  double sent = CallReal(F_HttpRequest, {Url("/echo"), "POST", -1.0, static_cast<double>(written)});
  double into = CallReal(F_HttpRequest, {Url("/bytes/300"), "GET", -1.0, static_cast<double>(empty)});
  // An undefined body is refused at the call and makes no record, so three events are awaited for
  // four calls.
  EXPECT_EQ(CallReal(F_HttpRequest, {Url("/echo"), "GET", -1.0, httptest::Undefined()}), -1);
  ASSERT_TRUE(StepUntilEvents(3));

  const Event *t = EventWithId(static_cast<int>(text));
  EXPECT_TRUE(EchoHas(*t, "METHOD PUT"));
  EXPECT_EQ(EchoBody(*t), "a text");

  // A written buffer goes as its text; the answer comes as text.
  const Event *s = EventWithId(static_cast<int>(sent));
  EXPECT_EQ(EchoBody(*s), "from the buffer");
  // The length is 15, not 16: the zero byte that ends the string in the buffer is not sent.
  EXPECT_TRUE(EchoHas(*s, "Content-Length: 15"));

  // A buffer at position 0 receives the answer from offset 0.
  const Event *b = EventWithId(static_cast<int>(into));
  // The buffer is looked up again after the transfer, since the answer had to enlarge it.
  IBuffer *e = GetBuffer(empty);
  EXPECT_EQ(b->Real("sizeDownloaded"), 300);
  EXPECT_EQ(b->Real("contentLength"), 300);
  // For a buffer answer "result" is the number of bytes stored, not a text.
  EXPECT_EQ(b->Real("result"), 300);
  EXPECT_EQ(e->Position(), 300);
  // The buffer was made with 4 bytes and as buffer_fixed, yet the 300 bytes of the answer fit: it
  // is enlarged whatever its kind.
  ASSERT_GE(e->Size(), 300);
  bool same = true;
  // The pattern repeats every 251 bytes, so data shifted by 256 would not match. Byte 250 is 250
  // and byte 251 is 0 again.
  for (int i = 0; i < 300; ++i) same = same && e->Data()[i] == static_cast<uint8_t>(i % 251);
  EXPECT_TRUE(same);
  DeleteBuffer(written);
  DeleteBuffer(empty);
}

TEST_F(Builtins, AnAnswerForADeletedBufferIsDropped) {
  int buffer = CreateBuffer(4, buffer_grow, 1);
  double id = CallReal(F_HttpRequest, {Url("/bytes/10"), "GET", -1.0, static_cast<double>(buffer)});
  // The request is already under way here, so its record still refers to a buffer that no longer
  // exists.
  DeleteBuffer(buffer);
  int other = CreateBuffer(4, buffer_grow, 1); // the same slot, another buffer
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(EventWithId(static_cast<int>(id))->Real("sizeDownloaded"), 10);
  // All 10 bytes were downloaded but 0 were stored. A record that went by the slot number alone
  // would have written them into the other buffer and moved its position.
  EXPECT_EQ(EventWithId(static_cast<int>(id))->Real("result"), 0);
  EXPECT_EQ(GetBuffer(other)->Position(), 0);
  DeleteBuffer(other);
}

TEST_F(Builtins, HeaderMapsBecomeOneLineEach) {
  struct Case {
    std::vector<std::pair<Arg, Arg>> entries;
    std::string text;
    // The number taken from a Content-Length entry, or -1 when the map gives none.
    int contentLength;
  };
  auto one = [](Arg k, Arg v) { return std::vector<std::pair<Arg, Arg>>{{k, v}}; };
  const Case cases[] = {
      {one("Accept", "text/plain"), "Accept: text/plain\r\n", -1},
      {one("Content-Length", "12"), "Content-Length: 12\r\n", 12},
      {one("X-Number", 2.0), "X-Number: 2\r\n", -1},
      {one(7.0, "seven"), "7: seven\r\n", -1},
      {one("X-Evil", "1\r\nHost: elsewhere"), "", -1},
      {one("Bad:Key", "v"), "", -1},
      {one("Bad Key", "v"), "", -1},
      {one("", "v"), "", -1},
      {one("X-Undefined", httptest::Undefined()), "", -1},
  };
  // An entry that could break the header block is left out whole, not shortened: a line break in
  // the value, or a colon, a space or nothing at all in the name. Reals are accepted on both sides
  // and written without decimals, so 2.0 becomes "2".
  for (const Case &c : cases) {
    int map = DS_MapCreate();
    for (const auto &[k, v] : c.entries) DS_GetMap(map)->Add(&k.v, &v.v);
    TextBuffer text{};
    EXPECT_EQ(HTTP_HeaderText(map, text), c.contentLength) << c.text;
    EXPECT_EQ(std::string(TextBufferText(text)), c.text);
    FreeTextBuffer(text);
    DS_MapDestroy(map);
  }
  TextBuffer none{};
  // A number that names no map gives the same answer as a map without usable entries.
  EXPECT_EQ(HTTP_HeaderText(12345, none), -1);
  EXPECT_EQ(std::string(TextBufferText(none)), "");
}

TEST_F(Builtins, AcceptAndContentLengthReachTheServerAndNothingSmuggledDoes) {
  // Each pair takes three arguments: the key, a real and a text. The text is used when it is not
  // null, so the 0.0 is only a filler here.
  int map = DS_MapCreateFromPairs(3, "Accept", 0.0, "text/plain", "Content-Length", 0.0, "5", "X-Note", 0.0,
                                  "ok\r\nX-Evil: 1");
  TextBuffer text{};
  HTTP_HeaderText(map, text);
  std::string lines = TextBufferText(text);
  FreeTextBuffer(text);
  // The size and the two searches together prove that the text is exactly these two lines, 20 and
  // 19 bytes, without fixing the order in which the map yields them.
  EXPECT_EQ(lines.size(), std::string("Accept: text/plain\r\nContent-Length: 5\r\n").size());
  EXPECT_NE(lines.find("Accept: text/plain\r\n"), std::string::npos);
  EXPECT_NE(lines.find("Content-Length: 5\r\n"), std::string::npos);
  // The body is 5 bytes long, which agrees with the Content-Length that the map sets by hand.
  CallReal(F_HttpRequest, {Url("/echo"), "POST", static_cast<double>(map), "hello"});
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_TRUE(EchoHas(m_events[0], "Accept: text/plain"));
  EXPECT_TRUE(EchoHas(m_events[0], "Content-Length: 5"));
  EXPECT_EQ(m_events[0].Text("result").find("X-Evil"), std::string::npos);
  EXPECT_EQ(EchoBody(m_events[0]), "hello");
}

TEST_F(Builtins, MethodsMustBePlainTokens) {
  // A line break, a space or a tab would end the method early in the request line, and an empty
  // one would leave it without a method.
  for (const char *method : {"GET\r\nX-Evil: 1", "GET X", "", "G\tET"})
    EXPECT_EQ(CallReal(F_HttpRequest, {Url("/echo"), method, -1.0, ""}), -1) << method;
  EXPECT_EQ(CallReal(F_HttpRequest, {Url("/echo"), 3.0, -1.0, ""}), -1);
  EXPECT_TRUE(NothingHappens());
  // The method is judged by its characters and not against a list of usual names, so an uncommon
  // one goes out unchanged.
  CallReal(F_HttpRequest, {Url("/echo"), "MKCOL", -1.0, ""});
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_TRUE(EchoHas(m_events[0], "METHOD MKCOL"));
}

TEST_F(Builtins, AnEmptyPostIsAPlainGet) {
  // An empty body does not make a POST with length 0; the request goes out as if http_get had been
  // called.
  CallReal(F_HttpPostString, {Url("/echo"), ""});
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_TRUE(EchoHas(m_events[0], "METHOD GET"));
  EXPECT_EQ(EchoBody(m_events[0]), "");
}

TEST_F(Builtins, GetFileWritesIntoTheSaveArea) {
  double id = CallReal(F_HttpGetFile, {Url("/bytes/5000"), "down/loads/file.bin"});
  ASSERT_GE(id, 0);
  // The folder is made at the call, before any answer.
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() + "down/loads"));
  ASSERT_TRUE(StepUntilEvents(1));
  const Event &e = m_events[0];
  // For a file download "result" is the full path of the file, not its contents.
  EXPECT_EQ(e.Text("result"), SaveDir() + "down/loads/file.bin");
  EXPECT_EQ(e.Real("status"), 0);
  EXPECT_EQ(e.Real("http_status"), 200);
  std::string bytes = ReadSave("down/loads/file.bin");
  ASSERT_EQ(bytes.size(), 5000u);
  // Byte 251 starts the pattern again at 0, and byte 4999 is 230. The casts matter because 230
  // would be negative in a signed char.
  EXPECT_EQ(static_cast<uint8_t>(bytes[251]), 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4999]), 4999 % 251);
}

TEST_F(Builtins, GetFileRefusesNamesOutsideTheSaveArea) {
  qftest::TempDir outside;
  std::filesystem::create_directories(SaveDir());
  // The names "away/f.txt" and "link.txt" look harmless as text and leave the save area only
  // through these links, so comparing path strings would not be enough to refuse them.
  std::filesystem::create_symlink(outside.Path(), SaveDir() + "away");
  outside.Write("target.txt", "keep");
  std::filesystem::create_symlink(outside.File("target.txt"), SaveDir() + "link.txt");
  for (const char *name : {"../x", "sub/../../x", "away/f.txt", "link.txt"})
    EXPECT_EQ(CallReal(F_HttpGetFile, {Url("/fixed"), name}), -1) << name;
  EXPECT_EQ(CallReal(F_HttpGetFile, {Url("/fixed"), 4.0}), -1);
  EXPECT_TRUE(NothingHappens());
  // The linked file keeps its contents, so it was not even opened for writing before the refusal.
  EXPECT_EQ(outside.Read("target.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside.File("f.txt")));
  EXPECT_FALSE(std::filesystem::exists(m_home.Path() + "/.config/x"));
}

TEST_F(Builtins, AFailedDownloadLeavesTheFileAsItWas) {
  WriteSave("kept.txt", "old contents");
  // The port refuses the connection, so the request is accepted and fails later, as an event.
  CallReal(F_HttpGetFile, {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "kept.txt"});
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(m_events[0].Real("status"), -1);
  EXPECT_EQ(m_events[0].Real("http_status"), 0);
  // Unlike the folder, the file is left alone at the call: emptying it before an answer had come
  // would lose the old contents.
  EXPECT_EQ(ReadSave("kept.txt"), "old contents");
}

} // namespace
