// A game made with the archive writer and started as the program starts it,
// whose resource built-ins are called the way game code calls them, with the
// console and the run-time error reports kept for the test.
#pragma once

#include "ArchiveVector.h"
#include "ArchiveWriter.h"
#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/BuiltinCall.h"
#include "support/ImageFiles.h"
#include "support/StartedGame.h"

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace restest {

inline std::string &Console() { return qftest::ConsoleText(); }

// An argument list: numbers and strings in call order.
struct Arg {
  Arg(double d) : value(MakeReal(d)) {}
  Arg(int i) : value(MakeReal(i)) {}
  Arg(const char *text) : value(MakeString(text)) {}
  Arg(const std::string &text) : value(MakeString(text.c_str())) {}
  Arg(const ScriptValue &v) : value(v) {}
  ScriptValue value;
};

// A PNG strip of frames side by side, each fw x fh of one colour given as
// R, G, B bytes (opaque).
inline std::vector<uint8_t> StripPng(const std::vector<uint32_t> &rgbColours, int fw, int fh) {
  const int w = fw * static_cast<int>(rgbColours.size());
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * fh * 4);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = rgbColours[static_cast<size_t>(x / fw)];
      uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  return qftest::EncodePng(w, fh, rgba);
}

// A small PNG whose header claims width x height pixels.
inline std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = StripPng({0xFF0000}, 2, 2);
  // The header chunk follows the 8-byte signature: length, "IHDR", 13 bytes, CRC.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<uint32_t>(crc32(0, &png[12], 17)));
  return png;
}

class ResGame : public qftest::StartedGameTest {
protected:
  static constexpr int W = 64, H = 48;

  void SetUp() override {
    qftest::StartedGameTest::SetUp();
    Console().clear();
  }
  void TearDown() override {
    qftest::StartedGameTest::TearDown();
    qftest::ReleaseConsole();
  }

  // One object, one room of W x H with nothing in it.
  static qfarchive::Game BaseGame() { return qftest::OneRoomGame(W, H, "obj_base", "rm_base"); }

  // A plain sprite record of w x h without frames.
  static qfarchive::Sprite PlainSprite(const char *name, int w, int h) {
    qfarchive::Sprite s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.precise = false;
    return s;
  }
  // An extended record of kind 1 (vector) or 2 (skeleton) with an empty payload.
  static qfarchive::Sprite KindSprite(const char *name, int kind) {
    qfarchive::Sprite s = PlainSprite(name, 16, 16);
    s.extendedKind = kind;
    s.extendedPayload = {0, 0, 0, 0};
    if (kind == 1) {
      const std::vector<uint8_t> data = qfarchive::WriteVectorData(qfarchive::VectorData{});
      s.extendedPayload.insert(s.extendedPayload.end(), data.begin(), data.end());
    } else if (kind == 2) {
      // A skeleton record's five words, every text empty: the archive loads
      // and the sprite stays a skeleton sprite without data.
      s.extendedPayload.insert(s.extendedPayload.end(), 20, 0);
    }
    return s;
  }

  // Starts the game as StartedGameTest does.
  void Start(const qfarchive::Game &game) {
    qftest::StartedGameTest::Start(game);
    AfterStart();
  }
  // Once the game has started: run-time errors are reported without a
  // dialog, and the console is kept for the test.
  void AfterStart() { KeepConsoleAfterStart(true); }

  // Starts the game with its header chunk named `headerTag` ("GEN8" as written).
  void StartWithHeader(const qfarchive::Game &game, const char *headerTag) {
    const std::string bytes = qftest::ArchiveBytes(game);
    ASSERT_FALSE(bytes.empty());
    StartBytes(bytes, headerTag);
  }
  // Starts an archive written by the caller (with sound chunks, say).
  void StartWritten(const qfarchive::Written &w) { StartBytes(std::string(w.bytes.begin(), w.bytes.end()), "GEN8"); }
  void StartBytes(std::string bytes, const char *headerTag) {
    const size_t at = bytes.find("GEN8");
    if (at != std::string::npos) bytes.replace(at, 4, headerTag);
    WriteSave("game.unx", bytes);
    StartSavedGame();
    AfterStart();
  }

  // A real answer of a built-in; -12345 when the answer is not a real.
  static double Real(const char *name, std::vector<Arg> args = {}) {
    ScriptValue r = Call(name, std::move(args));
    const double d = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return d;
  }
  // A text answer; "<not a string>" when the answer is not a string.
  static std::string Text(const char *name, std::vector<Arg> args = {}) {
    ScriptValue r = Call(name, std::move(args));
    const std::string s = KindOf(r) == KIND_STRING ? (r.str != nullptr ? r.str : "") : std::string("<not a string>");
    FreeValue(r);
    return s;
  }
  static ScriptValue Call(const char *name, std::vector<Arg> args) {
    std::vector<ScriptValue> values;
    for (Arg &a : args) values.push_back(a.value);
    return qftest::CallBuiltin(name, std::move(values));
  }
  static std::string LastError() { return qftest::LastErrorMessage(); }
  static std::string TakeConsole() { return qftest::TakeConsole(); }
};

// A ResGame started before each test: the base game with what Build adds to
// it; Started runs once the game is up.
class BuiltGame : public ResGame {
protected:
  void SetUp() override {
    ResGame::SetUp();
    if (HasFatalFailure()) return;
    qfarchive::Game game = BaseGame();
    Build(game);
    Start(game);
    Started();
  }
  virtual void Build(qfarchive::Game &game) = 0;
  virtual void Started() {}
};

} // namespace restest
