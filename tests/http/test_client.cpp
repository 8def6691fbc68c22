// The HTTP client against the local server: one transfer at a time, the
// queue, the result buffer, failures, stalls and TLS checks.
#include "HttpTest.h"
#include "Files/Run/Run_Async.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_FileHttp.h"
#include "Files/IO/IO_Http.h"
#include "Platform/MemoryManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using httptest::Arg;
using httptest::Event;
using httptest::HttpTest;

// What a finished request looked like to its process callback.
struct Seen {
  // The -1 values cannot be taken for a result such as status 0 if the callback does not run.
  int status = -1;
  int received = -1;
  int bufferSize = -1;
  std::string bytes;
  bool done = false;
};

// A process callback returns the event's subtype and sets its map. Here 0 and -1 ask for no event,
// so a test using it has to wait for `done` and not for m_events.
int Inspect(HTTP_REQ_CONTEXT *r, void *user, int *map) {
  auto *seen = static_cast<Seen *>(user);
  seen->status = r->httpStatus;
  seen->received = r->bytesReceived;
  seen->bufferSize = r->resultSize;
  // The copy goes by the received length, since the bytes may contain zeros that would end a C
  // string early.
  seen->bytes.assign(r->result, static_cast<size_t>(r->bytesReceived));
  seen->done = true;
  *map = -1;
  return 0;
}

// Builds the bytes that the local server sends for "/bytes/n", with byte i holding i % 251.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// The echo's answer split into its method, header lines and body.
struct Echo {
  std::string method;
  std::vector<std::string> headers;
  std::string body;
};

Echo ParseEcho(const std::string &text) {
  Echo e;
  size_t end = text.find("\n\n");
  // Without a blank line `end` is npos, so the whole text is taken as the head and the body stays
  // empty.
  std::string head = text.substr(0, end);
  if (end != std::string::npos) e.body = text.substr(end + 2);
  size_t start = 0;
  while (start < head.size()) {
    size_t line = head.find('\n', start);
    std::string l = head.substr(start, line == std::string::npos ? std::string::npos : line - start);
    if (l.rfind("METHOD ", 0) == 0)
      e.method = l.substr(7);
    else
      e.headers.push_back(l);
    // The last line has no newline after it. Going on would add 1 to npos, which wraps to 0 and
    // would start the loop over for ever.
    if (line == std::string::npos) break;
    start = line + 1;
  }
  return e;
}

// Compares without regard to case and only as far as the prefix reaches, so a bare name finds the
// header whatever its value is.
bool HasHeader(const Echo &e, const std::string &prefix) {
  for (const std::string &h : e.headers)
    if (strncasecmp(h.c_str(), prefix.c_str(), prefix.size()) == 0) return true;
  return false;
}

class Client : public HttpTest {};

TEST_F(Client, AGetAfterAPostHasNoBodyMethodOrHeaders) {
  int headers = DS_MapCreateFromPairs(1, "X-Test", 0.0, "one");
  double post = CallReal(F_HttpRequest, {Url("/echo"), "POST", static_cast<double>(headers), "the body"});
  // Sent while the POST is still unfinished, so the GET is started by the queue straight after it.
  // Anything left set from the POST would show in the second echo.
  double get = CallReal(F_HttpGet, {Url("/echo")});
  ASSERT_TRUE(StepUntilEvents(2));
  Echo first = ParseEcho(EventWithId(static_cast<int>(post))->Text("result"));
  EXPECT_EQ(first.method, "POST");
  EXPECT_TRUE(HasHeader(first, "X-Test: one"));
  EXPECT_EQ(first.body, "the body");
  Echo second = ParseEcho(EventWithId(static_cast<int>(get))->Text("result"));
  EXPECT_EQ(second.method, "GET");
  EXPECT_FALSE(HasHeader(second, "X-Test"));
  EXPECT_FALSE(HasHeader(second, "Content-Length"));
  EXPECT_TRUE(HasHeader(second, "User-Agent: libcurl-agent/1.0"));
  EXPECT_EQ(second.body, "");
}

TEST_F(Client, ASecondRequestWaitsUntilTheFirstEnds) {
  double firstId = CallReal(F_HttpGet, {Url("/bytes/1000")});
  CallReal(F_HttpGet, {Url("/fixed")});
  // New records go to the head of the list, so the head is the second request and its `next` is
  // the first.
  HTTP_REQ_CONTEXT *second = Async_RequestList();
  HTTP_REQ_CONTEXT *first = second->next;
  EXPECT_EQ(first->state, ASYNC_STATE_STARTED);
  EXPECT_EQ(second->state, ASYNC_STATE_WAITING_NO_BODY);
  EXPECT_EQ(HTTP_CurrentRequest(), first);
  // The second starts in the step that sees the end of the first.
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(m_events[0].Real("id"), firstId);
  // From here on the first record is no longer read through its pointer, because its event has
  // been delivered.
  EXPECT_EQ(HTTP_CurrentRequest(), second);
  EXPECT_EQ(second->state, ASYNC_STATE_STARTED);
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(m_events[1].Text("result"), "Quillfire fixed body\n");
  EXPECT_EQ(HTTP_CurrentRequest(), nullptr);
}

TEST_F(Client, ARequestWithABodyWaitsInItsOwnState) {
  CallReal(F_HttpGet, {Url("/fixed")});
  CallReal(F_HttpPostString, {Url("/echo"), "x"});
  // The head of the list is the POST, being the newest. Its waiting state differs from that of a
  // GET, so the kind of start it needs is known while it waits.
  EXPECT_EQ(Async_RequestList()->state, ASYNC_STATE_WAITING_BODY);
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(ParseEcho(m_events[1].Text("result")).body, "x");
}

TEST_F(Client, TheResultBufferGrowsOnlyWhenItMust) {
  // The buffer starts at 131072 bytes and one byte must stay spare. So 131071 bytes fit, while
  // 131072 need one growth to 262144. A growth count of -1 means that neither the count nor the
  // final size is compared.
  struct Case {
    int size;
    int growths;
    int finalSize;
  } cases[] = {{131071, 0, 131072}, {131072, 1, 262144}, {1000000, -1, 0}};
  for (const Case &c : cases) {
    Seen seen;
    // Drops the output so far, so that the count below covers this request alone.
    TakeConsole();
    // Goes below the built-ins, because the buffer size is visible only to a process callback and
    // not in an event's map.
    HTTP_Get(Url("/bytes/" + std::to_string(c.size)).c_str(), -1, Inspect, nullptr, &seen);
    ASSERT_TRUE(StepUntil([&] { return seen.done; })) << c.size;
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.received, c.size);
    // A plain comparison inside EXPECT_TRUE keeps up to a million bytes out of the failure
    // message.
    EXPECT_TRUE(seen.bytes == Pattern(static_cast<size_t>(c.size))) << c.size << " arrived changed";
    std::string console = TakeConsole();
    size_t lines = 0;
    for (size_t at = console.find("Growing http buffer to "); at != std::string::npos;
         at = console.find("Growing http buffer to ", at + 1))
      ++lines;
    if (c.growths >= 0) {
      EXPECT_EQ(lines, static_cast<size_t>(c.growths)) << console;
      EXPECT_EQ(seen.bufferSize, c.finalSize);
    } else {
      EXPECT_GT(seen.bufferSize, c.size); // grown as often as it took, one spare byte at least
    }
    if (c.growths == 1) {
      EXPECT_NE(console.find("Growing http buffer to 262144 bytes\n"), std::string::npos);
    }
  }
}

TEST_F(Client, ARefusedConnectionFinishesWithStatusZeroAndNoHeaders) {
  double id = CallReal(F_HttpGet, {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/fixed"});
  ASSERT_TRUE(StepUntilEvents(1));
  const Event &e = m_events[0];
  EXPECT_EQ(e.subtype, 62);
  EXPECT_EQ(e.Real("id"), id);
  EXPECT_EQ(e.Real("http_status"), 0);
  EXPECT_EQ(e.Real("status"), -1);
  // No header arrived, so there is no map to name and the entry is -1.
  EXPECT_EQ(e.Real("response_headers"), -1);
  EXPECT_EQ(e.Text("result"), "");
}

TEST_F(Client, RepeatedNamesKeepTheFirstValueAndCaseMakesANewName) {
  CallReal(F_HttpGet, {Url("/headers")});
  ASSERT_TRUE(StepUntilEvents(1));
  const Event &e = m_events[0];
  ASSERT_TRUE(e.HasHeadersMap);
  // Names are compared with their case: the second "X-Repeat" is dropped, while "X-Case" and
  // "x-case" are two entries.
  EXPECT_EQ(e.headers.at("X-Repeat"), "first");
  EXPECT_EQ(e.headers.at("X-Case"), "upper");
  EXPECT_EQ(e.headers.at("x-case"), "lower");
  EXPECT_EQ(e.headers.at("Content-Length"), "7");
  EXPECT_EQ(e.headers.count("HTTP/1.1 200 OK"), 0u); // the status line is no header
}

TEST_F(Client, NoContentHasStatusMinusOneAndTheServersCode) {
  CallReal(F_HttpGet, {Url("/status/204")});
  ASSERT_TRUE(StepUntilEvents(1));
  // A status of -1 alone does not mean that the server was out of reach. The pair tells them
  // apart: a refused connection has http_status 0, this answer 204.
  EXPECT_EQ(m_events[0].Real("status"), -1);
  EXPECT_EQ(m_events[0].Real("http_status"), 204);
}

TEST_F(Client, AStalledTransferFailsInTheSetTimeAndTheQueueMovesOn) {
  for (const char *stall : {"/stall/silent", "/stall/body"}) {
    // StepUntilEvents counts every recorded event, so without this the second round would be
    // satisfied at once by the events of the first.
    m_events.clear();
    auto start = std::chrono::steady_clock::now();
    double stalled = CallReal(F_HttpGet, {Url(stall)});
    double next = CallReal(F_HttpGet, {Url("/fixed")});
    // The 15 second wait is shorter than the server's stall, so the events cannot come from the
    // server giving up first.
    ASSERT_TRUE(StepUntilEvents(2, 15)) << stall;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10) << stall << ": the shortened limit is a second, the server stalls for 20";
    EXPECT_EQ(EventWithId(static_cast<int>(stalled))->Real("http_status"), 0) << stall;
    EXPECT_EQ(EventWithId(static_cast<int>(next))->Real("http_status"), 200) << stall;
  }
  // Part of the body had arrived before the stall; it is still failed.
  EXPECT_EQ(m_events[0].Real("status"), 0);
}

TEST_F(Client, ConnectingGivesUpInTheSetTime) {
  // A listener whose queue is full never completes a connection.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname has to be asked which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets let connect return at once; a blocking one would hang the test as soon
    // as the queue was full.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    fillers.push_back(s);
  }
  auto start = std::chrono::steady_clock::now();
  CallReal(F_HttpGet, {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"});
  bool ended = StepUntilEvents(1, 15);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The sockets are closed before the first check on the outcome, because a failed ASSERT leaves
  // the function there and then.
  for (int s : fillers) close(s);
  close(listener);
  ASSERT_TRUE(ended);
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(m_events[0].Real("http_status"), 0);
}

TEST_F(Client, TheSelfSignedPortFailsItsCertificateCheck) {
  // The path is one that answers 200 on the plain port, so the failure comes from the TLS side. No
  // part of the answer reaches the game.
  CallReal(F_HttpGet, {TlsUrl("/fixed")});
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(m_events[0].Real("http_status"), 0);
  EXPECT_EQ(m_events[0].Real("status"), -1);
  EXPECT_EQ(m_events[0].Text("result"), "");
}

TEST_F(Client, ALargePostArrivesWhole) {
  std::string body(300000, 'a');
  // Letters in turn make a lost or repeated piece visible, unless its length is a multiple of 26.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  CallReal(F_HttpPostString, {Url("/echo"), body});
  ASSERT_TRUE(StepUntilEvents(1));
  Echo e = ParseEcho(m_events[0].Text("result"));
  EXPECT_EQ(e.method, "POST");
  EXPECT_TRUE(HasHeader(e, "Content-Length: 300000"));
  EXPECT_EQ(e.body.size(), body.size());
  EXPECT_TRUE(e.body == body);
}

TEST_F(Client, CompletingByIdNeverWritesPastTheBuffer) {
  Seen seen;
  // The record is made by hand with a buffer of 4 bytes and no address. Its constructor puts it
  // into the request list, where the step below finds it.
  auto *r = new HTTP_REQ_CONTEXT(nullptr, 4, Inspect, nullptr, &seen);
  std::string text(5000, 'z');
  // Completing a record only stores the text and marks it finished; the callback runs in the next
  // step.
  HTTP_CompleteById(text.c_str(), 201, r->id);
  EXPECT_EQ(r->state, ASYNC_STATE_FINISHED);
  Async_Tick();
  ASSERT_TRUE(seen.done);
  EXPECT_EQ(seen.status, 201);
  // The count is 5001 because the zero byte after the 5000 characters is stored and counted too.
  EXPECT_EQ(seen.received, 5001);
  EXPECT_EQ(seen.bytes, text + std::string(1, '\0'));
}

TEST_F(Client, HeaderTextIsCutIntoNamesAndFirstValues) {
  auto *r = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr);
  // A header needs ": " with the space, so "B:2" is dropped along with the status line and "no
  // separator". The cut is at the first ": ", which leaves "x: y" as the value of C. A bare
  // newline also ends a line, and the second A does not replace the first.
  HTTP_ParseHeaders(r, "HTTP/1.1 200 OK\r\nA: 1\r\nno separator\r\nB:2\r\nA: 2\nC: x: y\r\n\r\n");
  std::map<std::string, httptest::Entry> entries = httptest::MapEntries(r->headersMap);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["A"].s, "1");
  EXPECT_EQ(entries["C"].s, "x: y");
  // The number is kept aside because the record cannot be read once it is deleted.
  int map = r->headersMap;
  // A record has to leave the list before it is deleted, or the next step would follow a pointer
  // to freed memory.
  Async_Unlink(r);
  delete r;
  EXPECT_EQ(DS_GetMap(map), nullptr); // the record owns its headers map
}

} // namespace
