// Scripts run by index at run time, script queries, and time lines built,
// edited and deleted by game code.
#include "res_fixture_obj.h"

#include "Files/Code/VM_Exec.h"
#include "Files/TimeLine/TimeLine_Main.h"

#include <string>
#include <vector>

namespace resobj {
namespace {

// The fixture loads four scripts and one time line, tl_first. Script 2 is replaced by a function
// that notes who called it and with what, then answers the sum of its real arguments. Tests call
// script_execute and read both the answer and the notes. Some tests give scripts 1 and 3 bodies of
// their own.
class ScriptBuiltins : public ResObjTest {
protected:
  void SetUp() override {
    ResObjTest::SetUp();
    qfarchive::Game game = RoomGame();
    game.scripts.resize(kScriptSlots);
    const char *names[] = {"scr_zero", "scr_one", "scr_two", "scr_three"};
    for (int i = 0; i < kScriptSlots; ++i) game.scripts[i].name = names[i];
    qfarchive::Timeline tl;
    tl.name = "tl_first";
    game.timelines = {tl};
    ASSERT_TRUE(Load(game));
    // Script 2 records what it was given and answers the sum of its arguments.
    OnScript(2, [this](CInstance *self, ScriptValue &result, int argc, ScriptValue **args) {
      ++runs;
      seenSelf = self;
      // The global count has to be read while the script runs, because it is put back to the
      // caller's value when the call ends.
      seenCount = g_ArgumentCount;
      seenArgc = argc;
      seen.clear();
      double sum = 0;
      for (int i = 0; i < argc; ++i) {
        // A string argument is noted as -1, since its real field holds no usable number. It also
        // adds nothing to the sum.
        seen.push_back(KindOf(*args[i]) == KIND_STRING ? -1.0 : args[i]->real);
        if (KindOf(*args[i]) == KIND_REAL) sum += args[i]->real;
      }
      SetReal(result, sum);
    });
  }

  int runs = 0;
  // Starting at -1 keeps "the script never ran" apart from "it ran with no arguments", which is 0.
  int seenCount = -1, seenArgc = -1;
  CInstance *seenSelf = nullptr;
  std::vector<double> seen;
};

TEST_F(ScriptBuiltins, TwentyArgumentsReachTheScriptAsFifteen) {
  // The first argument is the script index and is not passed on, so the script is offered the
  // values 1 to 20. Those past the fifteenth are dropped: the sum is 15 * 16 / 2 = 120, where all
  // twenty would give 210.
  std::vector<ScriptValue> args = {R(2)};
  for (int i = 1; i <= 20; ++i) args.push_back(R(i));
  EXPECT_EQ(Num("script_execute", args), 120); // 1 + ... + 15
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seenCount, 15);
  EXPECT_EQ(seenArgc, 15);
  // This has to stop the test on failure, because the loop below reads fifteen elements without
  // checking the size.
  ASSERT_EQ(seen.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_EQ(Error(), "");
}

TEST_F(ScriptBuiltins, TheCallersArgumentCountComesBack) {
  // Stands for a caller that itself has seven arguments. The nested call must show its own count
  // to the script and then put the 7 back, or the caller would misjudge its own arguments.
  g_ArgumentCount = 7;
  EXPECT_EQ(Num("script_execute", {R(2), R(4), R(5)}), 9);
  EXPECT_EQ(seenCount, 2);
  EXPECT_EQ(g_ArgumentCount, 7);
  // Without further arguments the script sees none.
  EXPECT_EQ(Num("script_execute", {R(2)}), 0);
  EXPECT_EQ(seenCount, 0);
  EXPECT_EQ(g_ArgumentCount, 7);
}

TEST_F(ScriptBuiltins, TheScriptRunsForTheCallingInstanceWithStringsCopied) {
  CInstance self(0, 0, 100050, -1, false);
  std::vector<ScriptValue> args = {R(2), S("word"), R(3)};
  // Raw is used because it takes the calling instance. The string adds nothing, so the answer is
  // 3, and the script sees the very same instance object, not a copy.
  Owned result(Raw("script_execute", args, &self));
  EXPECT_EQ(result.Real(), 3);
  EXPECT_EQ(seenSelf, &self);
  EXPECT_EQ(seen, (std::vector<double>{-1, 3}));
}

TEST_F(ScriptBuiltins, ArraysAreSharedWithTheScriptAndLetGoAfter) {
  ScriptValue array = MakeReal(0);
  ScriptArray *made = CreateArray(&array);
  FreeValue(array);
  // The value is turned into an array by hand, so that the test knows the array's address and can
  // follow its reference count.
  array.arr = made;
  array.kind = KIND_ARRAY;
  const int before = made->refCount;
  ScriptArray *seenArray = nullptr;
  int during = 0;
  OnScript(1, [&](CInstance *, ScriptValue &, int argc, ScriptValue **args) {
    if (argc > 0 && KindOf(*args[0]) == KIND_ARRAY) {
      seenArray = args[0]->arr;
      during = args[0]->arr->refCount;
    }
  });
  ScriptValue passed = MakeReal(0);
  // Sharing adds one reference to the array and does not copy its contents.
  CopyValueShared(passed, array);
  Owned result(Raw("script_execute", {R(1), passed}));
  EXPECT_EQ(seenArray, made);
  // The passed value accounts for one extra reference, so more than before + 1 means that the call
  // holds one of its own while the script runs.
  EXPECT_GT(during, before + 1);
  // The test never frees the passed value itself, yet the count is back where it began. The call
  // has let go of its own reference, and the argument's reference is gone too; freeing it here
  // again would drop the count too far.
  EXPECT_EQ(made->refCount, before);
  FreeValue(array);
}

TEST_F(ScriptBuiltins, AStringIndexIsANonExistingScript) {
  // Even the text of an existing script's number does not name it.
  EXPECT_EQ(Num("script_execute", {S("2"), R(1)}), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Error(), "Trying to execute non-existing script.");
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE); // not fatal
}

TEST_F(ScriptBuiltins, NoArgumentAtAllIsANonExistingScript) {
  EXPECT_EQ(Num("script_execute", {}), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Error(), "Trying to execute non-existing script.");
}

TEST_F(ScriptBuiltins, TheIndexIsRoundedHalvesToEven) {
  struct Case {
    double index;
    int runs;
  };
  // 1.5 rounds to 2 and runs; 2.5 also rounds to 2; 2.6 is 3 (a script that
  // does nothing); 9 and -1 name none.
  const Case cases[] = {{1.5, 1}, {2.5, 1}, {2.4, 1}, {2.6, 0}, {9, 0}, {-1, 0}};
  for (const Case &c : cases) {
    // The counter belongs to the fixture, so it is reset for each row; otherwise earlier runs
    // would be added in.
    runs = 0;
    Owned result(Raw("script_execute", {R(c.index), R(1)}));
    EXPECT_EQ(runs, c.runs) << c.index;
    // The limits follow from rounding halves to even over scripts 0 to 3: -0.5 goes to 0 and is
    // included, while 3.5 goes to 4 and is not.
    const bool exists = c.index >= -0.5 && c.index < 3.5;
    EXPECT_EQ(Error(), exists ? "" : "Trying to execute non-existing script.") << c.index;
  }
}

TEST_F(ScriptBuiltins, AnErrorInsideTheScriptIsReportedAndTheResultKept) {
  OnScript(1, [](CInstance *, ScriptValue &result, int, ScriptValue **) {
    // The error is raised while the script is still running, and the script then goes on to set
    // its result. The caller gets the 42, the message ends up in the error text, and the pending
    // flag must be down again so that later code does not take the error for its own.
    ReportCompileErrorText(nullptr, CODE_KIND_PROGRAM, 0, "inner trouble");
    SetReal(result, 42);
  });
  EXPECT_EQ(Num("script_execute", {R(1)}), 42);
  EXPECT_NE(Error().find("inner trouble"), std::string::npos) << Error();
  EXPECT_FALSE(CompileErrorPending);
}

TEST_F(ScriptBuiltins, StringResultsComeBackAsFreshCopies) {
  OnScript(3, [](CInstance *, ScriptValue &result, int, ScriptValue **) { SetString(result, "made"); });
  Owned result(Raw("script_execute", {R(3)}));
  EXPECT_EQ(result.Text(), "made");
}

TEST_F(ScriptBuiltins, ExistsTruncatesAndReportsAWrongKindWithoutStopping) {
  // This query truncates, while script_execute and the name queries round. So 3.9 is script 3
  // here, although rounding would make it the missing script 4.
  EXPECT_EQ(Num("script_exists", {R(2.9)}), 1);
  EXPECT_EQ(Num("script_exists", {R(3.9)}), 1);
  EXPECT_EQ(Num("script_exists", {R(4)}), 0);
  EXPECT_EQ(Num("script_exists", {R(-0.5)}), 1); // truncated to 0
  EXPECT_EQ(Num("script_exists", {R(-1)}), 0);
  // Both integer kinds count as numbers and need no conversion by the game code.
  EXPECT_EQ(Num("script_exists", {MakeInt32(3)}), 1);
  EXPECT_EQ(Num("script_exists", {MakeInt64(4)}), 0);
  // A string is reported with the argument's position, but the game is not ended: the room change
  // code stays at none.
  Num("script_exists", {S("x")});
  EXPECT_EQ(Error(), "script_exists argument 1 incorrect type expecting a Number");
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(ScriptBuiltins, NamesAndTexts) {
  struct Case {
    double index;
    const char *name;
  };
  // The index is rounded with halves to even, so 2.5 is script 2 but 3.5 is 4, which does not
  // exist. Both spellings of the built-in must agree on every row.
  const Case cases[] = {{0, "scr_zero"},  {2.5, "scr_two"},    {3.5, "<undefined>"},
                        {1.4, "scr_one"}, {-1, "<undefined>"}, {4, "<undefined>"}};
  for (const Case &c : cases) {
    EXPECT_EQ(Text("script_get_name", {R(c.index)}), c.name) << c.index;
    EXPECT_EQ(Text("script_name", {R(c.index)}), c.name) << c.index;
  }
  EXPECT_EQ(Text("script_get_text", {R(9)}), "");
  EXPECT_EQ(Text("script_get_text", {R(0)}), ""); // a compiled script keeps no text
}

TEST_F(ScriptBuiltins, TimelineQueriesAndAdding) {
  EXPECT_EQ(Num("timeline_exists", {R(0)}), 1);
  EXPECT_EQ(Num("timeline_exists", {R(1)}), 0);
  EXPECT_EQ(Text("timeline_get_name", {R(0.4)}), "tl_first");
  EXPECT_EQ(Text("timeline_name", {R(5)}), "<undefined>");
  EXPECT_EQ(Num("timeline_add"), 1);
  EXPECT_EQ(Text("timeline_get_name", {R(1)}), "__newtimeline1");
  EXPECT_EQ(Num("timeline_size", {R(1)}), 0);
  EXPECT_EQ(Num("timeline_max_moment", {R(1)}), 0);
  // A missing time line answers 0, just like the empty one above, so timeline_exists is needed to
  // tell them apart.
  EXPECT_EQ(Num("timeline_size", {R(7)}), 0);
  EXPECT_EQ(Num("timeline_max_moment", {R(-1)}), 0);
}

TEST_F(ScriptBuiltins, MomentsKeepTimeOrderAndTheLaterScript) {
  const int t = static_cast<int>(Num("timeline_add"));
  // The moments are added out of order on purpose. Step 10 is used twice, and the second call
  // replaces the script of the first, so four calls leave three moments.
  Num("timeline_moment_add_script", {R(t), R(30), R(1)});
  Num("timeline_moment_add_script", {R(t), R(10), R(2)});
  Num("timeline_moment_add_script", {R(t), R(20.5), R(3)}); // rounds to 20
  Num("timeline_moment_add_script", {R(t), R(10), R(3)});
  EXPECT_EQ(Num("timeline_size", {R(t)}), 3);
  EXPECT_EQ(Num("timeline_max_moment", {R(t)}), 30);
  CTimeLine *line = TimeLine_Data(t);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetTime(0), 10);
  EXPECT_EQ(line->GetTime(1), 20);
  EXPECT_EQ(line->GetTime(2), 30);
  // An event number is the script index times two plus one: script 3 gives 7 and script 1 gives 3.
  // The 7 at step 10 shows that the later script won over script 2.
  EXPECT_EQ(line->GetEvent(0), 3 * 2 + 1);
  EXPECT_EQ(line->GetEvent(1), 3 * 2 + 1);
  EXPECT_EQ(line->GetEvent(2), 1 * 2 + 1);

  // This removes the last moment, so the highest step must fall back to 20.
  Num("timeline_moment_clear", {R(t), R(30)});
  EXPECT_EQ(Num("timeline_size", {R(t)}), 2);
  EXPECT_EQ(Num("timeline_max_moment", {R(t)}), 20);
  Num("timeline_moment_clear", {R(t), R(15)}); // no moment there
  EXPECT_EQ(Num("timeline_size", {R(t)}), 2);
  Num("timeline_clear", {R(t)});
  EXPECT_EQ(Num("timeline_size", {R(t)}), 0);
  EXPECT_EQ(Num("timeline_max_moment", {R(t)}), 0);
}

TEST_F(ScriptBuiltins, EditsOfAMissingTimelineDoNothing) {
  for (const char *name : {"timeline_moment_add_script", "timeline_moment_clear", "timeline_clear"}) {
    EXPECT_EQ(Num(name, {R(5), R(1), R(1)}), 0) << name;
    EXPECT_EQ(Error(), "") << name;
  }
  // The time line that does exist must not have received any of the edits meant for index 5.
  EXPECT_EQ(Num("timeline_size", {R(0)}), 0);
}

TEST_F(ScriptBuiltins, MomentAddOnlyPrints) {
  // The console is emptied first because the printed line is compared whole, including its line
  // break.
  TakeConsole();
  EXPECT_EQ(Num("timeline_moment_add", {R(0), R(5), S("x = 1")}), 0);
  EXPECT_EQ(TakeConsole(), "timeline_moment_add :: deprecated function\n");
  EXPECT_EQ(Num("timeline_size", {R(0)}), 0);
}

TEST_F(ScriptBuiltins, DeletingTwiceReportsTheSecondTime) {
  const int t = static_cast<int>(Num("timeline_add"));
  EXPECT_EQ(Num("timeline_delete", {R(t)}), 1);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Num("timeline_exists", {R(t)}), 0);
  EXPECT_EQ(Num("timeline_delete", {R(t)}), 0);
  EXPECT_EQ(Error(), "Trying to delete non-existing timeline.");
  EXPECT_EQ(Num("timeline_exists", {R(0)}), 1);
}

TEST_F(ScriptBuiltins, DeletingKeepsTheOtherIndicesOnTheirTimelines) {
  // tl_first is 0; three more are added behind it, each with a moment at its
  // own step so that each one can be told apart.
  const int a = static_cast<int>(Num("timeline_add"));
  const int b = static_cast<int>(Num("timeline_add"));
  const int c = static_cast<int>(Num("timeline_add"));
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  ASSERT_EQ(c, 3);
  // Different steps make a shift visible: if deleting moved the later time lines down, index 2
  // would answer 30 instead of 20.
  Num("timeline_moment_add_script", {R(b), R(20), R(1)});
  Num("timeline_moment_add_script", {R(c), R(30), R(1)});
  EXPECT_EQ(Num("timeline_delete", {R(a)}), 1);
  EXPECT_EQ(Error(), "");
  // The slot stays empty and the later indices still name their time lines.
  EXPECT_EQ(Num("timeline_exists", {R(a)}), 0);
  EXPECT_EQ(Text("timeline_get_name", {R(a)}), "<undefined>");
  EXPECT_EQ(Num("timeline_exists", {R(b)}), 1);
  EXPECT_EQ(Text("timeline_get_name", {R(b)}), "__newtimeline2");
  EXPECT_EQ(Num("timeline_max_moment", {R(b)}), 20);
  EXPECT_EQ(Text("timeline_get_name", {R(c)}), "__newtimeline3");
  EXPECT_EQ(Num("timeline_max_moment", {R(c)}), 30);
  EXPECT_EQ(Text("timeline_get_name", {R(0)}), "tl_first");
  // A time line added later takes a new index; the empty slot is not reused.
  EXPECT_EQ(Num("timeline_add"), 4);
  EXPECT_EQ(Num("timeline_exists", {R(a)}), 0);
  // Deleting the empty slot again is the error of a missing time line.
  EXPECT_EQ(Num("timeline_delete", {R(a)}), 0);
  EXPECT_EQ(Error(), "Trying to delete non-existing timeline.");
}

TEST_F(ScriptBuiltins, ArgumentsThatAreNoNumbersCountAsZero) {
  // A text where the index is wanted is time line 0, and a missing step is 0.
  Num("timeline_moment_add_script", {S("tl"), S("5"), R(2)});
  EXPECT_EQ(Num("timeline_size", {R(0)}), 1);
  EXPECT_EQ(TimeLine_Data(0)->GetTime(0), 0);
  // With the step and script left out, both count as 0. The call therefore hits the same moment at
  // step 0 and replaces script 2 by script 0: the size stays 1 and the event becomes 0 * 2 + 1 =
  // 1.
  Num("timeline_moment_add_script", {R(0)});
  EXPECT_EQ(Num("timeline_size", {R(0)}), 1);
  EXPECT_EQ(TimeLine_Data(0)->GetEvent(0), 1); // script 0
}

} // namespace
} // namespace resobj
