// The loaded bytecode game at buffer level: its structure packet, where a
// breakpoint may go, and a table of hostile packets that must be refused
// without reading or writing anything they point at. The sanitizer build
// runs these under AddressSanitizer.
#include "DebugGame.h"
#include "DebugTest.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_GameData.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Platform/MemoryManager.h"
#include "script/test_vm_asm.h"
#include "support/GameLoad.h"
#include "support/Kept.h"

#include <cstring>
#include <memory>

namespace dbgtest {
namespace {

// All 32 bits set, which is how a parent index of -1 reads once it is an unsigned word. The packet
// test expects it for an object that has no parent.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Loads a small generated game into the runner for each test and remembers the unit named
// kStepUnit. The tests then compare packet contents and trap words with that unit's live bytes.
class LoadedGame : public DebugTest {
protected:
  void SetUp() override {
    DebugTest::SetUp();
    // The flag is off while the game loads. m_compiled took the earlier value when the fixture was
    // constructed, before SetUp ran, and TearDown puts it back.
    g_CompiledBuild = false;
    // The game calls game_end; a stand-in serves when no family is
    // registered, and goes with the fixture so a later cycle registers the
    // real one instead of finding this one first.
    int index = -1;
    // The search result decides ownership: true means this fixture has to register the function
    // and later free it. The index itself is not used.
    m_ownsBuiltins = !FindFunctionIndex("game_end", &index);
    if (m_ownsBuiltins)
      RegisterBuiltin(
          "game_end", [](ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {}, 0);
    DebugGame g = MakeDebugGame(100);
    // The bytes in g go away when SetUp returns, and TearDown releases g_DebugImage through
    // MemoryManager_Free. The image therefore has to live in a block from that same manager, not
    // in the vector.
    auto *debug = static_cast<uint8_t *>(MemoryManager_Alloc(g.debugBytes.size(), "tests/debugger", __LINE__, 0));
    std::memcpy(debug, g.debugBytes.data(), g.debugBytes.size());
    LoadDebugInfo(debug, static_cast<uint32_t>(g.debugBytes.size()));
    Room_Install(); // the room chunk's reader
    // A failed ASSERT here leaves SetUp at once and skips the test body, but googletest still
    // calls TearDown, so the teardown also has to cope with a game that is partly loaded.
    ASSERT_TRUE(qftest::LoadGameIntoRunner(g.game));
    ASSERT_TRUE(Script_Prepare());
    // Units may have no name, so the null test has to come before strcmp.
    for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next)
      if (unit->GetName() != nullptr && std::strcmp(unit->GetName(), kStepUnit) == 0) m_step = unit;
    ASSERT_NE(m_step, nullptr);
    // This points into the unit's own buffer, not at a copy, so a trap word written by
    // VM_ArmBreakpoints shows up in later reads through m_base.
    m_base = m_step->GetVMBuffer()->GetData();
  }
  void TearDown() override {
    // Clearing breakpoints can write original words back into unit code, so it has to happen
    // before Code_FreeTable releases that code.
    Debug_ClearBreakpoints();
    Script_Clear();
    TimeLine_FreeAll();
    Room_FreeAll();
    Object_FreeAll();
    Code_FreeTable();
    qftest::UnloadGameFromRunner();
    // The free needs the pointer that g_DebugImage still holds, so the call that loads a null
    // image comes after it.
    if (g_DebugImage != nullptr) MemoryManager_Free(g_DebugImage);
    LoadDebugInfo(nullptr, 0);
    m_compiled.Restore();
    if (m_ownsBuiltins) FreeBuiltins();
    DebugTest::TearDown();
  }
  // Every unit's bytes now.
  std::vector<std::string> CodeNow() const {
    // Strings built with an explicit size keep zero bytes, and comparing two snapshots checks the
    // unit count, the sizes and the contents together. Units without a buffer are skipped.
    std::vector<std::string> out;
    for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next)
      if (const VMBuffer *b = unit->GetVMBuffer())
        out.emplace_back(reinterpret_cast<const char *>(b->GetData()), static_cast<size_t>(b->GetSize()));
    return out;
  }
  // Breakpoint packets carry real process addresses, widened to 64 bits, so an offset in the unit
  // has to be turned into one.
  uint64_t Address(uint32_t offset) const { return reinterpret_cast<uintptr_t>(m_base) + offset; }
  // Copying with memcpy reads four bytes at any offset without relying on alignment or on the type
  // of the buffer.
  uint32_t WordAt(uint32_t offset) const {
    uint32_t w;
    std::memcpy(&w, m_base + offset, 4);
    return w;
  }
  CCode *m_step = nullptr;
  uint8_t *m_base = nullptr;
  qftest::Kept<bool> m_compiled{g_CompiledBuild};
  bool m_ownsBuiltins = false;
};

TEST_F(LoadedGame, TheGameStructurePacket) {
  // A unit bound to a native function goes out with base 0 and no code.
  static const CompiledCodeEntry native[] = {{"native_unit", nullptr}};
  // The table and the flag must both be in place before the unit is constructed, because
  // construction is where it picks up the native name. The flag goes off again right after, so the
  // rest of the test runs with it as SetUp left it.
  Code_SetCompiledCodeTable(native, 1);
  g_CompiledBuild = true;
  std::unique_ptr<CCode> nativeUnit(new CCode(0, false));
  g_CompiledBuild = false;

  Reply r = AskReply(Request(2), 2);
  GameStructure g = ReadGameStructure(r);
  EXPECT_EQ(g.osType, 6u);
  const GameStructure::Unit *step = g.FindUnit(kStepUnit);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->index, 1u);
  // The step unit is 104 bytes long, and the string comparison checks length as well as content,
  // so a packet with missing or extra code bytes fails.
  EXPECT_EQ(step->code, std::string(reinterpret_cast<char *>(m_base), 104));
  const GameStructure::Unit *n = g.FindUnit("native_unit");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->code.empty());

  ASSERT_EQ(g.objects.size(), 2u);
  // The objects are told apart by name, so the test does not depend on the order in which the
  // packet lists them.
  for (const GameStructure::Object &o : g.objects) {
    if (o.name == "idle") {
      for (const auto &events : o.events) EXPECT_TRUE(events.empty()) << "eleven zero counts";
      EXPECT_EQ(o.flags, 2u); // visible
      EXPECT_EQ(o.parent, kNone);
    } else {
      ASSERT_EQ(o.name, "watched");
      // The size is asserted before element 0 is read, so an empty event list ends the test
      // instead of indexing past the vector.
      ASSERT_EQ(o.events[3].size(), 1u);
      EXPECT_EQ(o.events[3][0].code, 1u);
      EXPECT_EQ(o.events[3][0].base, Address(0));
      EXPECT_EQ(o.events[3][0].name, kStepUnit);
      ASSERT_EQ(o.events[0].size(), 1u);
    }
  }
  ASSERT_EQ(g.scripts.size(), 1u);
  EXPECT_EQ(g.scripts[0].code, 4u);
  EXPECT_EQ(g.scripts[0].name, "scr_noop");
  EXPECT_NE(g.scripts[0].base, 0u);
  EXPECT_EQ(static_cast<int>(g.builtins.size()), g_BuiltinCount);
  // The count is asserted first because operator[] on a missing key would insert a zero entry.
  ASSERT_EQ(g.userVariables.count("counter"), 1u);
  EXPECT_EQ(g.userVariables["counter"], static_cast<uint32_t>(VariableIdFromName("counter")));
  ASSERT_EQ(g.rooms.size(), 1u);
  EXPECT_EQ(g.rooms[0].name, "only");
  EXPECT_EQ(g.rooms[0].creation, 3u);
  EXPECT_NE(g.rooms[0].creationBase, 0u);
  ASSERT_EQ(g.rooms[0].instances.size(), 1u);
  EXPECT_EQ(g.rooms[0].instances[0].code, 2u);
  EXPECT_EQ(g.rooms[0].instances[0].name, "only_instance_setup");
  EXPECT_EQ(g.rooms[0].instances[0].subtype, static_cast<uint32_t>(kWatchedInstance));
  ASSERT_EQ(g.timelines.size(), 1u);
  EXPECT_EQ(g.timelines[0].name, "tl");
  ASSERT_EQ(g.timelines[0].moments.size(), 1u);
  EXPECT_EQ(g.timelines[0].moments[0].subtype, 5u);
  EXPECT_EQ(g.timelines[0].moments[0].code, 3u);
  // The size printed on the console must equal the size of the reply that was received, which ties
  // the log line to the actual packet.
  EXPECT_NE(TakeConsole().find("Debug_SendGameStructure: packet size " + std::to_string(r.Size()) + "\n"),
            std::string::npos);
  // The unit is destroyed while the table it was bound to is still set; the table is withdrawn
  // after that.
  nativeUnit.reset();
  Code_SetCompiledCodeTable(nullptr, 0);
}

TEST_F(LoadedGame, BreakpointsGoOnlyWhereAnInstructionOfALoadedUnitStarts) {
  // A word outside any unit whose address is valid to write. It shows whether a refused breakpoint
  // still touched memory.
  uint32_t elsewhere = 0x9F000000u;
  // Offsets are measured from the step unit's base. Offset 2 falls within a four-byte word, and
  // offset 104 is one past the last byte. The last row is 0xFFFFFFFFFFFFFFFC, where adding four
  // bytes wraps to 0, so a range check that adds before comparing would be fooled.
  struct Case {
    const char *name;
    uint64_t address;
    bool taken;
  } cases[] = {
      {"the unit's first instruction", Address(0), true},
      {"the first instruction of line 2", Address(kStepLine2), true},
      {"inside an instruction's operand", Address(kStepMidInstruction), false},
      {"between two bytes", Address(2), false},
      {"the unit's end", Address(104), false},
      {"a native unit's base (0)", 0, false},
      {"an address outside every unit", 0x10, false},
      {"the test's own memory", reinterpret_cast<uintptr_t>(&elsewhere), false},
      {"the top of the address space", ~0ull - 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = CodeNow();
    // The body is a count, then an address and a set flag for each entry: 1 sets and 0 removes.
    // The command gets no reply, whether or not the address is taken.
    EXPECT_EQ(Ask(Request(8).U32(1).U64(c.address).U32(1)), "");
    // Arming is the step that writes trap words, so a wrongly accepted address would show up in
    // the snapshot taken next.
    VM_ArmBreakpoints();
    std::vector<std::string> armed = CodeNow();
    // An accepted address must hold the trap word. The code is then restored and captured again,
    // so the comparison below covers both outcomes: a refused address changed nothing, and an
    // accepted one was fully undone.
    if (c.taken) {
      const uint32_t offset = static_cast<uint32_t>(c.address - Address(0));
      EXPECT_EQ(WordAt(offset), VM_TRAP_BREAKPOINT);
      VM_RestoreBreakpoints();
      armed = CodeNow();
    }
    EXPECT_EQ(armed, before) << "nothing else was written";
    EXPECT_EQ(elsewhere, 0x9F000000u);
    VM_RestoreBreakpoints();
    // Drops the entry so that the next case arms its own address and no earlier one.
    Debug_ClearBreakpoints();
  }
}

TEST_F(LoadedGame, ARemovalWhileArmedGivesTheWordBack) {
  // Read before arming, since afterwards this position holds the trap word.
  const uint32_t original = WordAt(kStepLine2);
  Ask(Request(8).U32(2).U64(Address(0)).U32(1).U64(Address(kStepLine2)).U32(1));
  VM_ArmBreakpoints();
  ASSERT_EQ(WordAt(kStepLine2), VM_TRAP_BREAKPOINT);
  // The removal arrives while traps are in the code, so the original word must return immediately,
  // without waiting for VM_RestoreBreakpoints.
  Ask(Request(8).U32(1).U64(Address(kStepLine2)).U32(0));
  EXPECT_EQ(WordAt(kStepLine2), original);
  EXPECT_EQ(WordAt(0), VM_TRAP_BREAKPOINT) << "the other stays armed";
  EXPECT_TRUE(g_VMBreakpointsArmed);
  // Clearing while armed must also take the remaining trap out of the code.
  Debug_ClearBreakpoints();
  EXPECT_NE(WordAt(0), VM_TRAP_BREAKPOINT);
}

// Hostile requests: each is answered as an empty or well-formed reply and
// leaves the game as it was.
TEST_F(LoadedGame, HostilePacketsAreRefused) {
  // The list gives the set requests a real target, so they fail because of their text and not
  // because of a bad handle. Its element 0 starts at 0 and is checked after every case.
  const int list = NewList(3);
  const std::string noNul = U32Bytes(8) + "abcdefgh"; // a string whose 8 bytes hold no zero
  // Rows built from U32Bytes spell the header out by hand to give it a false or too short length;
  // the row claiming 400 bytes holds five words, 20 bytes. Rows built with Request have a regular
  // header and a bad body. Counts such as 0x40000000 are chosen for size arithmetic: times four
  // bytes it is 2^32, which is 0 in 32 bits.
  struct Case {
    const char *name;
    std::string packet;
    uint32_t command; // 0: no reply
  } cases[] = {
      {"length 0", U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(0) + U32Bytes(1), 0},
      {"length 12", (U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(12)), 0},
      {"length word 2^32 - 1", U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(0xFFFFFFFFu) + U32Bytes(1), 0},
      {"length word past the bytes", U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(400) + U32Bytes(7) + U32Bytes(1),
       0},
      {"huge instance count", Request(7).U32(0xFFFFFFFFu).U32(1).Bytes(), 7},
      {"huge watch count", Request(9).U32(0x7FFFFFFFu).Bytes(), 9},
      {"huge array count", Request(11).U32(0x40000000u).U64(1).Bytes(), 11},
      {"huge page count", Request(12).U32(0xFFFFFFF0u).Bytes(), 12},
      {"negative buffer count", Request(15).S32(-5).Bytes(), 15},
      {"huge image count", Request(17).S32(0x7FFFFFFF).Bytes(), 17},
      {"huge batch count", Request(18).S32(0x7FFFFFFF).U32(99).Bytes(), 18},
      {"huge breakpoint count", Request(8).U32(0xFFFFFFFFu).U64(1).Bytes(), 0},
      {"batch inside a batch", Request(18).S32(1).S32(18).S32(1).S32(18).Bytes(), 18},
      {"a set value whose text has no zero", Request(16).U32(0).S32(list).U32(0).U32(0).U32(1).Raw(noNul).Bytes(),
       16},
      {"a set value whose text runs past the packet",
       Request(16).U32(0).S32(list).U32(0).U32(0).U32(1).U32(900).Bytes(), 16},
      {"a page of a negative handle", Request(12).U32(1).U32(0).S32(-7).S32(0).Bytes(), 12},
      {"a grid page far past its width", Request(12).U32(1).U32(5).S32(0).S32(0x7FFFFFFF).Bytes(), 12},
      {"a list page far past its end", Request(12).U32(1).U32(0).S32(list).S32(0x7FFFFFFF).Bytes(), 12},
      {"a buffer block far past the end", Request(15).S32(1).S32(0).U32(0xFFFFFFFFu).Bytes(), 15},
      {"an address naming no array", Request(11).U32(1).U64(0xDEADBEEF0ull).S32(0).Bytes(), 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a change is reported under the case that caused it.
    const std::vector<std::string> before = CodeNow();
    const std::string reply = AskBytes(c.packet);
    if (c.command == 0) {
      EXPECT_EQ(reply, "");
    } else {
      // A refused body still gets a reply with a proper header for its command, so the debugger's
      // side is not left waiting.
      Reply r(reply);
      ExpectHeader(r, c.command);
    }
    EXPECT_EQ(CodeNow(), before);
    EXPECT_EQ(DS_ListTable.Get(list)->GetValue(0)->real, 0) << "nothing was stored";
  }
}

// Watches whose references point outside their code, or whose texts do not
// end inside the packet, are not run.
TEST_F(LoadedGame, HostileWatchesAreUnableToEvaluate) {
  // The explicit length is needed: built from the literal alone, the string would stop at the
  // first zero byte and be empty.
  const std::string code = std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8); // two words
  // Builds a request for one watch with id 5 and the text "w", followed by the code with its size
  // and then the reference sections. A caller passes four sections, each opening with a count, so
  // an unused one is a single zero word.
  auto watch = [&](const std::string &refs) {
    return Request(9).U32(1).U32(5).Str("w").U32(static_cast<uint32_t>(code.size())).Raw(code).Raw(refs).Bytes();
  };
  const std::string none = U32Bytes(0);
  // Keeps the instruction word and drops the operand that should follow, so running these four
  // bytes would read beyond the code.
  const std::string pushWithoutOperand = U32Bytes(vmtest::Asm().Op("push", VMT_D).words[0]);
  // The code is 8 bytes, so a reference at offset 8 starts just past it, and 0xFFFFFFFC plus 4
  // wraps to 0 in 32 bits. The row that leaves no value uses 16 bytes: a push, its 8-byte operand
  // and a popz that discards the result.
  struct Case {
    const char *name;
    std::string packet;
    bool whole; // the watch count itself does not fit the packet
  } cases[] = {
      {"a variable reference past the code",
       watch(U32Bytes(1) + U32Bytes(2) + "v" + std::string(1, '\0') + U32Bytes(1) + U32Bytes(4) + none + none + none),
       false},
      {"a variable reference at 2^32 - 4",
       watch(U32Bytes(1) + U32Bytes(2) + "v" + std::string(1, '\0') + U32Bytes(1) + U32Bytes(0xFFFFFFFCu) + none +
             none + none),
       false},
      {"a function reference past the code",
       watch(none + U32Bytes(1) + U32Bytes(2) + "f" + std::string(1, '\0') + U32Bytes(1) + U32Bytes(8) + none + none),
       false},
      {"a string reference at offset 0",
       watch(none + none + U32Bytes(1) + U32Bytes(2) + "s" + std::string(1, '\0') + U32Bytes(1) + U32Bytes(0)),
       false},
      {"a string reference past the code", watch(none + none + none + U32Bytes(1) + U32Bytes(8)), false},
      {"a name without its zero", watch(U32Bytes(1) + U32Bytes(3) + "abc" + U32Bytes(0) + none + none + none), false},
      {"code the machine refuses",
       Request(9).U32(1).U32(5).Str("w").U32(4).Raw(pushWithoutOperand + none + none + none + none).Bytes(), false},
      {"code that leaves no value",
       Request(9)
           .U32(1)
           .U32(5)
           .Str("w")
           .U32(16)
           .Raw(
               std::string(reinterpret_cast<const char *>(vmtest::Asm().PushD(1).Op("popz", VMT_D).words.data()), 16))
           .Raw(none + none + none + none)
           .Bytes(),
       false},
      {"a code size past the packet", Request(9).U32(1).U32(5).Str("w").U32(4000).Raw(code).Bytes(), true},
      {"a text whose length runs past the packet", Request(9).U32(1).U32(5).U32(0x7FFFFFFFu).Raw("w").Bytes(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reply r(AskBytes(c.packet));
    ExpectHeader(r, 9);
    // When the watch cannot be read whole, the reply reports zero watches and there is no entry to
    // check.
    if (c.whole) {
      EXPECT_EQ(r.U32(), 0u);
      continue;
    }
    ASSERT_EQ(r.U32(), 1u);
    // The id from the request comes back with the failure text, so the answer can be matched to
    // its watch.
    EXPECT_EQ(r.U32(), 5u);
    EXPECT_EQ(r.Val().text, "Unable to evaluate");
    // Nothing may follow the one entry, which shows that the count and the content of the reply
    // agree.
    EXPECT_EQ(r.Left(), 0u);
  }
}

} // namespace
} // namespace dbgtest
