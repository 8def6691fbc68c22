// Virtual keys, advertising slots, cloud saves, the social-gaming service and
// the platform and device queries.
#include "PlatformTest.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Zuno_Local.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/Base/Timing.h"
#include "Files/Runner/Runner_Form.h"

#include <cstring>
#include <string>
#include <vector>

using platformtest::PlatformTest;
using platformtest::Str;

namespace {

// Calls script functions by name through the fixture and checks both the answer and the error text
// they leave, since 0 is often the answer of success and of failure alike. The virtual key tests
// also read the IO_VirtualKeys table directly, so their fixture empties it first; a script's
// handle is the table index plus one. Some tests write globals such as the tilt or the
// configuration name and must put them back by hand. The cloud tests cover the request ids that
// saves answer and the event map that a completion builds.
class VirtualKeys : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    IO_Init();
    // Each test counts on slot 0 being free, because handles are compared with exact numbers.
    IO_DeleteAllVirtualKeys();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the key table first, then what the base fixture
    // set up.
    IO_End();
    PlatformTest::TearDown();
  }
};

TEST_F(VirtualKeys, AKeyTakesTheFirstFreeSlotHiddenAndTruncated) {
  // Arguments are left, top, width, height and key, each cut to a whole number before the sums: 10
  // + 30 gives right 40, while 10.9 + 30.7 cut afterwards would give 41.
  EXPECT_EQ(Real("virtual_key_add", {MakeReal(10.9), MakeReal(20.2), MakeReal(30.7), MakeReal(40), MakeReal(37)}), 1);
  const VirtualKey &k = IO_VirtualKeys[0];
  // The whole flags word is compared, so this also shows that a new key starts without the visible
  // bit.
  EXPECT_EQ(k.flags, VIRTUAL_KEY_ACTIVE);
  EXPECT_EQ(k.index, 0);
  EXPECT_EQ(k.x, 10);
  EXPECT_EQ(k.y, 20);
  EXPECT_EQ(k.right, 40);
  EXPECT_EQ(k.bottom, 60);
  EXPECT_EQ(k.key, 37);
  EXPECT_EQ(Real("Zuno_AddVirtualKey", {MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1), MakeReal(38)}), 2);
  // Frees slot 0 while slot 1 stays taken, so the next add must answer 1 again and not 3.
  EXPECT_EQ(Real("virtual_key_delete", {MakeReal(1)}), 0);
  EXPECT_EQ(IO_VirtualKeys[0].flags, 0);
  EXPECT_EQ(Real("virtual_key_add", {MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1), MakeReal(39)}), 1);
}

TEST_F(VirtualKeys, ShowAndHideChangeOnlyTheVisibleBit) {
  ASSERT_EQ(Real("virtual_key_add", {MakeReal(0), MakeReal(0), MakeReal(5), MakeReal(5), MakeReal(65)}), 1);
  Call("virtual_key_show", {MakeReal(1)});
  // Comparing the full word also catches a show or hide that loses the active bit.
  EXPECT_EQ(IO_VirtualKeys[0].flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
  Call("virtual_key_hide", {MakeReal(1)});
  EXPECT_EQ(IO_VirtualKeys[0].flags, VIRTUAL_KEY_ACTIVE);
}

TEST_F(VirtualKeys, ErrorsTable) {
  // Handles start at 1, so 0 is refused like a negative one. 1e12 does not fit a 32-bit int and
  // must be refused as well, not wrapped into a valid handle. A wrong type gives a different text
  // in delete than in add.
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
    const char *error;
  } cases[] = {
      {"virtual_key_show", {MakeReal(0)}, "Illegal virtual key handle"},
      {"virtual_key_show", {MakeReal(129)}, "Illegal virtual key handle"},
      {"virtual_key_hide", {MakeReal(-3)}, "Illegal virtual key handle"},
      {"virtual_key_delete", {MakeReal(1e12)}, "Illegal virtual key handle"},
      {"virtual_key_delete", {Str("1")}, "Illegal argument"},
      {"virtual_key_show", {}, "Illegal argument count"},
      {"virtual_key_add", {MakeReal(0), Str("y"), MakeReal(1), MakeReal(1), MakeReal(1)}, "Illegal argument type"},
      {"virtual_key_add", {MakeReal(0)}, "Illegal argument count"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Real(c.name, c.args), 0) << c.name;
    EXPECT_EQ(Error(), c.error) << c.name;
  }
  // A refused call must not leave a half-filled slot behind.
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i) EXPECT_EQ(IO_VirtualKeys[i].flags, 0);
}

TEST_F(VirtualKeys, AFullTableAnswersZeroAndHugeSizesStayInRange) {
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
    ASSERT_EQ(Real("virtual_key_add", {MakeReal(2e9), MakeReal(-2e9), MakeReal(2e9), MakeReal(2e9), MakeReal(1)}),
              i + 1);
  // 2e9 + 2e9 is 4e9, above the 32-bit limit of 2147483647; a sum that wrapped would turn negative
  // and put the right edge left of x.
  EXPECT_GT(IO_VirtualKeys[0].right, IO_VirtualKeys[0].x);
  // A full table is no error: the answer is 0, which is no valid handle, and the error text stays
  // empty.
  EXPECT_EQ(Real("virtual_key_add", {MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1), MakeReal(1)}), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(PlatformTest, AdvertisingSlotsAndChecks) {
  // Slots 0 to 4 are valid, and 4.9 passes because it is cut to 4. The slot is ads_move's third
  // argument; ads_enable accepts 9 in that same place without complaint.
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
    const char *error;
  } cases[] = {
      {"ads_move", {MakeReal(0), MakeReal(0), MakeReal(4)}, ""},
      {"ads_move", {MakeReal(0), MakeReal(0), MakeReal(5)}, "Illegal advertising slot number"},
      {"ads_move", {MakeReal(0), MakeReal(0), MakeReal(-1)}, "Illegal advertising slot number"},
      {"ads_move", {MakeReal(0), MakeReal(0)}, "Illegal argument count"},
      {"ads_move", {MakeReal(0), Str("0"), MakeReal(1)}, "Illegal argument type"},
      {"ads_disable", {MakeReal(4.9)}, ""},
      {"Zuno_DisableAds", {MakeReal(5)}, "Illegal advertising slot number"},
      {"ads_get_display_width", {MakeReal(5)}, "Illegal advertising slot number"},
      {"ads_get_display_height", {MakeReal(0)}, ""},
      {"ads_enable", {MakeReal(0), MakeReal(0), MakeReal(9)}, ""},
      {"ads_enable", {MakeReal(0), MakeReal(0)}, "Illegal argument count"},
      {"Zuno_EnableAds", {MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0), Str("x")}, "Illegal argument type"},
      {"ads_event", {}, "Illegal argument count"},
      {"shop_leave_rating", {Str("a"), Str("b"), Str("c"), Str("d")}, ""},
      {"Zuno_LeaveRating", {Str("a"), Str("b"), MakeReal(3), Str("d")}, "Illegal argument type"},
      {"ads_interstitial_available", {}, ""},
      {"playhaven_add_notification_badge", {MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0)}, ""},
      {"clickable_add", {MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0)}, ""},
  };
  // Every row answers 0, so the error column alone tells accepted calls from refused ones.
  for (const auto &c : cases) {
    EXPECT_EQ(Real(c.name, c.args), 0) << c.name;
    EXPECT_EQ(Error(), c.error) << c.name;
  }
}

TEST_F(PlatformTest, TheSocialGamingServiceChecksItsCounts) {
  // The leaderboard call takes an optional third argument: two or three are accepted, one is
  // refused.
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
    const char *error;
  } cases[] = {
      {"openfeint_start", {}, ""},
      {"openfeint_start", {MakeReal(1)}, "Illegal argument count"},
      {"achievement_map_leaderboard", {Str("a"), Str("b")}, ""},
      {"achievement_map_leaderboard", {Str("a"), Str("b"), MakeReal(1)}, ""},
      {"Zuno_OF_AddLeaderboard", {Str("a")}, "Illegal argument count"},
      {"openfeint_send_invite", {Str("a"), Str("b")}, "Illegal argument count"},
      {"openfeint_send_result", {MakeReal(1.5), MakeReal(2)}, ""},
      {"achievement_login_status", {}, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Real(c.name, c.args), 0) << c.name;
    EXPECT_EQ(Error(), c.error) << c.name;
  }
  // This one answers a string even though it has nothing to report, so it is read with Text and
  // not Real.
  EXPECT_EQ(Text("openfeint_accept_challenge"), "");
}

TEST_F(PlatformTest, PlatformAndDeviceQueries) {
  const struct {
    const char *name;
    double value;
  } cases[] = {
      {"Zuno_GetPlatform", 6},          {"Zuno_GetDevice", -1},       {"Zuno_GetCPUDetails", 0},
      {"device_ios_get_imagename", -1}, {"device_ios_get_image", -1}, {"device_get_tilt_x", 0},
      {"device_get_tilt_y", 0},         {"device_get_tilt_z", 0},     {"device_is_keypad_open", 0},
      {"achievement_login", 0},         {"achievement_show", 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Real(c.name), c.value) << c.name;
    EXPECT_EQ(Error(), "") << c.name;
  }
  // The getters only read these globals, so the test plays the device by writing them. 0.5 is
  // exact in a float, which lets the widened value be compared with ==.
  g_DeviceTilt[1] = 0.5f;
  g_DeviceKeypadOpen = 1;
  EXPECT_EQ(Real("Zuno_GetTiltY"), 0.5);
  EXPECT_EQ(Real("Zuno_IsKeypadOpen"), 1);
  // The rows above expect 0 from these two, so the globals must not keep the test's values.
  g_DeviceTilt[1] = 0;
  g_DeviceKeypadOpen = 0;
  // With one argument too many the answer falls back to 0 instead of the platform's 6.
  EXPECT_EQ(Real("Zuno_GetPlatform", {MakeReal(1)}), 0);
  EXPECT_EQ(Error(), "Illegal argument count");
}

TEST_F(PlatformTest, TheTimerCountsMicroseconds) {
  double a = Real("get_timer");
  // This reading sits between two calls of the script function, so a <= before <= b holds only if
  // both use the same clock origin and unit. Equality is allowed because two calls can fall into
  // one tick.
  double before = static_cast<double>(Timing_Time());
  double b = Real("Zuno_GetTimer");
  EXPECT_LE(a, before);
  EXPECT_GE(b, before);
}

TEST_F(PlatformTest, TheConfigurationNameComesFromTheHeader) {
  char *kept = g_ConfigName;
  // A null name must be answered as "" and not read.
  g_ConfigName = nullptr;
  EXPECT_EQ(Text("os_get_config"), "");
  char name[] = "Release";
  g_ConfigName = name;
  EXPECT_EQ(Text("Zuno_GetConfig"), "Release");
  // The name above lives on the stack, so the global has to stop pointing at it before the test
  // returns.
  g_ConfigName = kept;
}

TEST_F(PlatformTest, AchievementEventWritesItsLine) {
  // Drains what was printed earlier, so that the comparison below sees this call's line alone.
  TakeConsole();
  EXPECT_EQ(Real("achievement_event", {MakeReal(3)}), 0);
  EXPECT_EQ(TakeConsole(), "Calling F_Zuno_AchievementEvent\n");
}

TEST_F(PlatformTest, CloudSavesAnswerTheNextRequestId) {
  // The file save below needs a real file; without one it would take the error path tested further
  // down.
  WriteSave("slot.sav", "bytes");
  // The id is only peeked at, and the saves do not use it up: three calls in a row answer the same
  // number and the counter stays where it was.
  const double next = Async_PeekRequestId();
  EXPECT_EQ(Real("cloud_string_save", {Str("data"), Str("desc")}), next);
  EXPECT_EQ(Real("cloud_file_save", {Str("slot.sav"), Str("desc")}), next);
  EXPECT_EQ(Real("cloud_synchronise"), next);
  EXPECT_EQ(Async_PeekRequestId(), next);
  TakeConsole();
  // A file that cannot be opened is reported on the console with answer 0, while bad arguments go
  // through the error text.
  EXPECT_EQ(Real("cloud_file_save", {Str("none.sav"), Str("desc")}), 0);
  EXPECT_EQ(TakeConsole(), "ERROR!!! :: Failed to open file: none.sav\n");
  EXPECT_EQ(Real("cloud_string_save", {MakeReal(1), MakeReal(2)}), 0);
  EXPECT_EQ(Error(), "Illegal argument type");
  EXPECT_EQ(Real("cloud_string_save", {Str("x")}), 0);
  EXPECT_EQ(Error(), "Illegal argument count");
}

TEST_F(PlatformTest, TheCloudCompletionMakesItsEventMap) {
  // The lengths are spelled out because a string built from the literal alone would stop at the
  // first zero. In the last row, 4 + 1 + 4 + 2 bytes make 11: a description, its end, a body and
  // two zeros. A negative status makes the text an error, 1 a result, and 0 reads description and
  // result in turn.
  const struct {
    std::string bytes;
    int status;
    const char *error, *result, *description;
  } cases[] = {
      {std::string("oops\0\0", 6), -1, "oops", nullptr, nullptr},
      {std::string("data\0\0", 6), 1, nullptr, "data", nullptr},
      {std::string("desc\0body\0\0", 11), 0, nullptr, "body", "desc"},
  };
  for (const auto &c : cases) {
    int map = -1;
    // 12 is the request id handed in, and it must come back under "id" in the new map.
    EXPECT_EQ(CloudResultEvent(c.bytes.data(), c.status, 12, &map), 67);
    CDS_Map *m = DS_GetMap(map);
    ASSERT_NE(m, nullptr);
    const ScriptValue *id = DS_MapFindTextKey(m, "id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->real, 12);
    EXPECT_EQ(DS_MapFindTextKey(m, "status")->real, c.status);
    const struct {
      const char *key;
      const char *text;
    } texts[] = {{"errorString", c.error}, {"resultString", c.result}, {"description", c.description}};
    for (const auto &t : texts) {
      const ScriptValue *v = DS_MapFindTextKey(m, t.key);
      ASSERT_NE(v, nullptr) << t.key;
      // A text that does not apply still has its key, holding the number 0, so a lookup of any of
      // the three succeeds whatever the status.
      if (t.text == nullptr) {
        EXPECT_EQ(KindOf(*v), static_cast<int>(KIND_REAL)) << t.key;
        EXPECT_EQ(v->real, 0) << t.key;
      } else {
        ASSERT_EQ(KindOf(*v), static_cast<int>(KIND_STRING)) << t.key;
        EXPECT_STREQ(v->str, t.text) << t.key;
      }
    }
    // The map belongs to the caller once the event is made, so each pass frees its own.
    DS_MapDestroy(map);
  }
}

} // namespace
