// Dialog boxes and the dialog request queue, driven without a server.
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks text wrapping, box placement, the controls of a dialog box and the request queue above
// it, with clicks, keys and ticks passed in as plain calls. The Dialog tests hand a box their own
// buffers and OnClose, which records the closing result in g_Closed. The Queue tests go through
// the InputQuery functions: a request opens a box, a click finishes it, Async_Tick delivers the
// event and the next request opens. CaptureFire copies the event's map into g_Maps, where the
// tests read the answers. Box and handler are reached through globals, so the Queue fixture sets
// both and puts them back.
struct Line {
  int start, length;
};
// Lines arrive as a start and a length within the original text, so that text must stay alive
// until Wrap has built its strings.
void Collect(void *ctx, int start, int length) { static_cast<std::vector<Line> *>(ctx)->push_back({start, length}); }

std::vector<std::string> Wrap(const char *text, int perLine) {
  std::vector<Line> lines;
  Dialog_WrapText(text, perLine, Collect, &lines);
  std::vector<std::string> out;
  for (const Line &l : lines) out.emplace_back(text + l.start, l.length);
  return out;
}

TEST(DialogWrap, Lines) {
  std::string hundred;
  while (hundred.size() < 100) hundred += "word, ";
  hundred.resize(100);
  // 440 / 9 is 48.9, cut to 48. Two such lines hold 96 characters, so 100 need at least three.
  std::vector<std::string> lines = Wrap(hundred.c_str(), 48); // (480 - 20 - 20) / 9
  ASSERT_GE(lines.size(), 3u);
  // The last line is left out because it ends where the text ends and not at a break point.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 48u);
    char last = lines[i].back();
    EXPECT_TRUE(last == ' ' || last == ',' || last == '.') << lines[i];
  }
  // A carriage return and line feed together make one break, so one empty line comes first. The
  // next check shows that a longer run of them between two words still makes a single break.
  EXPECT_EQ((std::vector<std::string>{"", "abc"}), Wrap("\r\nabc", 48));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), Wrap("one\r\r\n\ntwo", 48));
  EXPECT_EQ((std::vector<std::string>{"abcde", "fgh"}), Wrap("abcdefgh", 5)); // no break point: cut
  // The line breaks after the space, which stays on it. The rest has no break point and is cut at
  // five characters.
  EXPECT_EQ((std::vector<std::string>{"ab ", "cdefg", "h"}), Wrap("ab cdefgh", 5));
  EXPECT_TRUE(Wrap("", 10).empty());
}

TEST(DialogPlace, ABoxIsKeptWholeOnTheScreen) {
  struct Case {
    int x, y, width, height, screenWidth, screenHeight, wantX, wantY;
  };
  const Case cases[] = {
      {400, 392, 480, 240, 1280, 1024, 400, 392},  // already on the screen: stays
      {-80, 0, 480, 240, 1280, 1024, 0, 0},        // made for a 320-wide game window
      {-240, -200, 800, 640, 1280, 1024, 0, 0},    // the error report's box
      {1000, 900, 480, 240, 1280, 1024, 800, 784}, // past the right and bottom edges
      {-10, -10, 1600, 1200, 1280, 1024, 0, 0},    // larger than the screen: its corner
      {800, 784, 480, 240, 1280, 1024, 800, 784},  // touching both far edges
  };
  for (const Case &c : cases) {
    int x = c.x, y = c.y;
    // A box past the far edge moves back to screen size minus box size: 1280 - 480 = 800 and 1024
    // - 240 = 784. For a box of 1600 that would be -320, so 0 has to win over the far edge to keep
    // the top left corner visible.
    Dialog_KeepOnScreen(&x, &y, c.width, c.height, c.screenWidth, c.screenHeight);
    EXPECT_EQ(x, c.wantX) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    EXPECT_EQ(y, c.wantY) << c.x << "," << c.y << " " << c.width << "x" << c.height;
  }
}

// OnClose is a plain function without a context argument, so the results go into a global, which
// SetUp empties for each test.
std::vector<int> g_Closed;
void OnClose(int v) { g_Closed.push_back(v); }

class Dialog : public ::testing::Test {
protected:
  void SetUp() override {
    dialog.EnableWithoutServer(480, 240);
    g_Closed.clear();
  }
  TDialog dialog;
};

TEST_F(Dialog, BoxLayouts) {
  char buffer[DIALOG_BUFFER_SIZE] = "default";
  dialog.ShowGetString("T", "prompt", buffer, OnClose, false);
  ASSERT_EQ(dialog.ControlCount(), 4);
  EXPECT_EQ(dialog.Control(0).y, 60);
  EXPECT_EQ(dialog.Control(1).y, 84);
  EXPECT_EQ(dialog.Control(1).width, 480 - 20 - 20);
  // The two buttons are centred at a quarter and three quarters of the 480 width, 120 and 360, and
  // 50 is half a button. The single button of ShowMessage is centred at 240.
  EXPECT_EQ(dialog.Control(2).x, 120 - 50);
  EXPECT_EQ(dialog.Control(3).x, 360 - 50);
  EXPECT_EQ(dialog.Control(3).y, 200 - 20);
  EXPECT_EQ(dialog.FocusedField(), &dialog.Control(1));
  // The caret starts after the default text, and "default" has 7 characters.
  EXPECT_EQ(dialog.CaretPos(), 7);
  EXPECT_TRUE(dialog.IsVisible());

  char user[DIALOG_BUFFER_SIZE] = "", pass[DIALOG_BUFFER_SIZE] = "";
  dialog.ShowLogin(user, pass, OnClose);
  ASSERT_EQ(dialog.ControlCount(), 6);
  // In the login box control 1 is the user field, 3 the password field, 4 OK and 5 cancel; the
  // queue tests rely on these indexes.
  EXPECT_TRUE(dialog.Control(3).password);
  EXPECT_EQ((dialog.Control(3).width - 8) / 9, 38); // asterisks shown at most

  dialog.ShowMessage("T", "hello", OnClose, false);
  EXPECT_EQ(dialog.ControlCount(), 2);
  EXPECT_EQ(dialog.Control(1).x, 240 - 50);
  EXPECT_EQ(dialog.Control(1).y, 210 - 20);
}

TEST_F(Dialog, ButtonClosesOnlyWhenReleasedOverIt) {
  dialog.ShowQuestion("T", "sure?", OnClose, false);
  const TDialogControl &yes = dialog.Control(1);
  int cx = yes.x + 50, cy = yes.y + 20;
  dialog.PointerButton(true, cx, cy);
  EXPECT_TRUE(dialog.Control(1).pressed);
  // Leaving the button cancels the press. Coming back makes it hot again, but a release there does
  // nothing without a new press.
  dialog.PointerMotion(5, 5); // moving off loses the press
  dialog.PointerMotion(cx, cy);
  EXPECT_TRUE(dialog.Control(1).hot);
  dialog.PointerButton(false, cx, cy);
  EXPECT_TRUE(g_Closed.empty());
  EXPECT_TRUE(dialog.IsVisible());
  dialog.PointerButton(true, cx, cy);
  dialog.PointerButton(false, cx, cy);
  ASSERT_EQ(g_Closed.size(), 1u);
  EXPECT_EQ(g_Closed[0], 1);
  EXPECT_FALSE(dialog.IsVisible());
}

TEST_F(Dialog, TypingAtTheEndOfTheField) {
  char buffer[DIALOG_BUFFER_SIZE] = "";
  dialog.ShowGetString("T", "p", buffer, OnClose, false);
  dialog.TypeKey('a', "a", 1);
  dialog.TypeKey('b', "b", 1);
  dialog.TypeKey(0xFFB1, "1", 1);  // keypad
  dialog.TypeKey(0xFF51, "", 0);   // arrows do nothing
  dialog.TypeKey(0xFF08, "\b", 1); // backspace
  // The backspace took the keypad 1, which shows that the keypad key had been entered like an
  // ordinary digit.
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(dialog.CaretPos(), 2);
  for (int i = 0; i < 1100; ++i) dialog.TypeKey('x', "x", 1);
  // 2 + 1100 characters would be 1102, but the field stops taking input at 1022.
  EXPECT_EQ(strlen(buffer), 1022u);
  // The 440 wide field shows (440 - 8) / 9 = 48 characters, so it scrolls by 1022 - 48 = 974 to
  // keep the end in view.
  EXPECT_EQ(dialog.FocusedField()->scroll, 1022 - (440 - 8) / 9);
  dialog.TypeKey(0xFFFF, "", 0); // delete removes the last character too
  EXPECT_EQ(strlen(buffer), 1021u);
}

TEST_F(Dialog, CaretBlinksEvery15TicksOnlyWithFocus) {
  char buffer[DIALOG_BUFFER_SIZE] = "";
  dialog.ShowGetString("T", "p", buffer, OnClose, false);
  dialog.Tick();
  EXPECT_FALSE(dialog.CaretShown());
  // Gaining focus shows the caret at once and starts a full period: 14 ticks leave it on and the
  // 15th turns it off.
  dialog.SetFocus(true);
  EXPECT_TRUE(dialog.CaretShown());
  for (int i = 0; i < 14; ++i) dialog.Tick();
  EXPECT_TRUE(dialog.CaretShown());
  dialog.Tick();
  EXPECT_FALSE(dialog.CaretShown());
  for (int i = 0; i < 15; ++i) dialog.Tick();
  EXPECT_TRUE(dialog.CaretShown());
  dialog.SetFocus(false);
  EXPECT_FALSE(dialog.CaretShown());
}

TEST_F(Dialog, PressOnAnotherFieldMovesTheFocus) {
  char user[DIALOG_BUFFER_SIZE] = "bob", pass[DIALOG_BUFFER_SIZE] = "pw";
  dialog.ShowLogin(user, pass, OnClose);
  const TDialogControl &second = dialog.Control(3);
  dialog.PointerButton(true, second.x + 5, second.y + 5);
  // The focus moves on the press, without waiting for the release, and the caret goes to the end
  // of the new field, position 2 in "pw".
  EXPECT_EQ(dialog.FocusedField(), &dialog.Control(3));
  EXPECT_FALSE(dialog.Control(2).hot);
  EXPECT_EQ(dialog.CaretPos(), 2);
}

// ---- The request queue ----

struct MapRecord {
  // Answers are split by the kind of their value, so a test has to look in the right half: the
  // typed result is under text, the id and the status are under real.
  std::map<std::string, std::string> text;
  std::map<std::string, double> real;
};
std::vector<MapRecord> g_Maps;
// Each pair is an index into g_Maps and the subtype the event was fired with.
std::vector<std::pair<int, int>> g_Fired;

// Stands in for the object layer's pass: copies the event's map while the
// event runs (the dispatch destroys it right after).
void CaptureFire(int subtype) {
  MapRecord m;
  // AsyncLoadMap names the event's map only while the event runs. If there is no map, an empty
  // record is stored, so the two lists stay the same length.
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  for (DS_MapNode *n = map != nullptr ? map->FirstNode() : nullptr; n != nullptr; n = map->NextNode(n)) {
    const DS_MapEntry &e = *n->m_pObj;
    if (KindOf(e.value) == static_cast<int>(KIND_STRING))
      m.text[e.key.str] = e.value.str;
    else
      m.real[e.key.str] = e.value.real;
  }
  g_Maps.push_back(m);
  g_Fired.emplace_back(static_cast<int>(g_Maps.size()) - 1, subtype);
}

class Queue : public ::testing::Test {
protected:
  void SetUp() override {
    dialog.EnableWithoutServer(480, 240);
    TheDialog = &dialog;
    Async_Install();
    g_AsyncEventHandler = CaptureFire;
    g_Maps.clear();
    g_Fired.clear();
  }
  void TearDown() override {
    InputQuery_FreeAll();
    TheDialog = nullptr;
    g_AsyncEventHandler = HandleAsyncEvent;
  }
  // Presses and releases one pixel inside the button's corner, since a box closes only when both
  // happen over the same button.
  void ClickButton(int index) {
    const TDialogControl &b = dialog.Control(index);
    dialog.PointerButton(true, b.x + 1, b.y + 1);
    dialog.PointerButton(false, b.x + 1, b.y + 1);
  }
  TDialog dialog;
};

TEST_F(Queue, OneBoxAtATimeOldestFirst) {
  int a = InputQuery_MessageAsync("cap", "first");
  int b = InputQuery_MessageAsync("cap", "second");
  int c = InputQuery_MessageAsync("cap", "third");
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_EQ(InputQuery_CurrentRequest(), a);
  EXPECT_STREQ(dialog.Control(0).text, "first");
  ClickButton(1);
  // The click only marks the request as finished. It stays current until Async_Tick has delivered
  // its event; then it is removed and the second box opens.
  EXPECT_EQ(InputQuery_FindRequest(a)->state, DIALOG_STATE_FINISHED);
  EXPECT_EQ(InputQuery_CurrentRequest(), a); // the next box waits for the event
  Async_Tick();
  ASSERT_EQ(g_Fired.size(), 1u);
  EXPECT_EQ(g_Fired[0].second, 63);
  EXPECT_EQ(g_Maps[0].real["id"], a);
  EXPECT_EQ(g_Maps[0].real["status"], 1);
  EXPECT_EQ(InputQuery_FindRequest(a), nullptr);
  EXPECT_EQ(InputQuery_CurrentRequest(), b);
  EXPECT_STREQ(dialog.Control(0).text, "second");
}

TEST_F(Queue, StringPromptAnswers) {
  int id = InputQuery_GetStringAsync("cap", "Your age?", "2");
  EXPECT_STREQ(DialogTextBuffer, "2");
  // The caret stands after the default "2", so typing 7 and x gives "27x". The result keeps the
  // whole text, while the value is the number at its start.
  dialog.TypeKey('7', "7", 1);
  dialog.TypeKey('x', "x", 1);
  ClickButton(2); // OK
  Async_Tick();
  ASSERT_EQ(g_Maps.size(), 1u);
  EXPECT_EQ(g_Maps[0].real["id"], id);
  EXPECT_EQ(g_Maps[0].text["result"], "27x");
  EXPECT_EQ(g_Maps[0].real["value"], 27);
  EXPECT_EQ(g_Maps[0].real["status"], 1);

  InputQuery_GetStringAsync("cap", "p", "abc");
  // Closing with 0 counts as a cancel: the result is empty although the field still held "abc".
  dialog.Close(0); // closed by the window manager
  Async_Tick();
  EXPECT_EQ(g_Maps[1].text["result"], "");
  EXPECT_EQ(g_Maps[1].real["value"], 0);
  EXPECT_EQ(g_Maps[1].real["status"], 0);
}

TEST_F(Queue, QuestionAnswers) {
  InputQuery_QuestionAsync("cap", "sure?");
  ClickButton(1); // YES
  Async_Tick();
  EXPECT_EQ(g_Maps[0].text["result"], "1");
  EXPECT_EQ(g_Maps[0].real["value"], 1);
  InputQuery_QuestionAsync("cap", "sure?");
  ClickButton(2); // NO
  Async_Tick();
  // NO gives an empty result, not "0", along with status 0.
  EXPECT_EQ(g_Maps[1].text["result"], "");
  EXPECT_EQ(g_Maps[1].real["status"], 0);
}

TEST_F(Queue, LoginAnswers) {
  struct Case {
    const char *user;
    const char *typedUser;
    int button;
    std::string username, password;
    // An accepted login gives the length of the user name plus one, so "bob" gives 4. It is 0 for
    // a cancel and also for an empty name accepted with OK, where the password is still delivered.
    double status;
  } cases[] = {
      {"", "bob", 4, "bob", "pw1", 4},
      {"", "", 4, "", "pw1", 0},
      {"al", "", 5, "", "", 0},
  };
  for (const Case &c : cases) {
    InputQuery_LoginAsync(c.user, "pw");
    EXPECT_STREQ(DialogTextBuffer, c.user);
    for (const char *p = c.typedUser; *p; ++p) dialog.TypeKey(static_cast<unsigned char>(*p), p, 1);
    const TDialogControl &pass = dialog.Control(3);
    // The press puts the caret after the default "pw", so the 1 typed next makes "pw1".
    dialog.PointerButton(true, pass.x + 2, pass.y + 2);
    dialog.TypeKey('1', "1", 1);
    ClickButton(c.button);
    Async_Tick();
    const MapRecord &m = g_Maps.back();
    EXPECT_EQ(m.text.at("username"), c.username) << c.typedUser;
    EXPECT_EQ(m.text.at("password"), c.password) << c.typedUser;
    EXPECT_EQ(m.real.at("status"), c.status) << c.typedUser;
  }
}

TEST_F(Queue, LongLoginIsCutTo1024Characters) {
  std::string user(1000, 'u'), pass(100, 'p');
  InputQuery_LoginAsync(user.c_str(), pass.c_str());
  ClickButton(4);
  Async_Tick();
  EXPECT_EQ(g_Maps[0].text["username"], user);
  // Name and password share 1024 characters, with one place between them. A name of 1000 leaves 23
  // for the password, and the status is 1000 + 1.
  EXPECT_EQ(g_Maps[0].text["password"].size(), 1024u - 1000u - 1u);
  EXPECT_EQ(g_Maps[0].real["status"], 1001);
}

TEST_F(Queue, WithoutFontsRequestsCompleteAsCancelled) {
  TDialog disabled;
  disabled.Zero(); // what Init leaves when no font loads
  TheDialog = &disabled;
  int a = InputQuery_MessageAsync("cap", "one");
  int b = InputQuery_GetStringAsync("cap", "two", "x");
  // With no usable box the request is finished inside the call, but its event still waits for
  // Async_Tick.
  EXPECT_EQ(InputQuery_FindRequest(a)->state, DIALOG_STATE_FINISHED);
  Async_Tick();
  // The second request starts, and so finishes, when the first is delivered:
  // the step's walk has passed it by then, so it comes with the next step.
  ASSERT_EQ(g_Maps.size(), 1u);
  Async_Tick();
  ASSERT_EQ(g_Maps.size(), 2u);
  EXPECT_EQ(g_Maps[0].real["status"], 0);
  EXPECT_EQ(g_Maps[1].real["id"], b);
  EXPECT_EQ(g_Maps[1].real["status"], 0);
  EXPECT_EQ(InputQuery_QueueHead(), nullptr);

  // Modal boxes return at once with the default text and the previous result.
  InputQuery_SyncDone(1);
  char *text = nullptr;
  EXPECT_TRUE(InputQuery_GetStringSync("cap", "p", "dflt", &text));
  EXPECT_STREQ(text, "dflt");
  // The returned text is a separate allocation that the caller has to free.
  MemoryManager_Free(text);
}

TEST(InputQueryValue, DecimalPrefix) {
  struct Case {
    const char *text;
    double value;
  } cases[] = {{"42", 42},    {"-3.5kg", -3.5}, {"  7", 7},  {"abc", 0}, {"", 0}, {"0x1A", 0},
               {"1e3", 1000}, {"2e", 2},        {".5", 0.5}, {"inf", 0}, {"+", 0}};
  // Only a decimal number at the start counts. "0x1A" stops at the x and gives 0, "inf" gives 0,
  // and the e in "2e" is dropped because no exponent digits follow it.
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(InputQuery_ReadValue(c.text), c.value) << c.text;
}

} // namespace
