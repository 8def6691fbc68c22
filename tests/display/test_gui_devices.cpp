// The GUI layer's size, mouse positions per device and in GUI units, the
// application surface switches and the OS queries.
#include "display/DisplayFixture.h"

#include <clocale>
#include <cstdlib>

#include "Files/Function/Function_String.h"
#include "Files/Graphics/Graphics_Install.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Main.h"
#include "support/Kept.h"

namespace displaytest {
namespace {

// Tests the built-ins that turn window, GUI and device state into script answers, by writing that
// state straight into the globals and calling the built-ins by name. MouseMapSize stands for the
// window's size, RoomSettings holds the GUI size and IO_State the mouse per device. The fixture
// saves the first two after the base has opened its window and restores them before the base tears
// down. Language adds the environment and the locale to what is kept.
class GuiDevices : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The window the base opens sets the mouse map: kept as it is then.
    m_mouseMap.Keep(MouseMapSize);
    m_roomSettings.Keep(RoomSettings);
    // -1 means that no GUI size is set, so a test starts with GUI units equal to window units.
    RoomSettings.guiWidth = RoomSettings.guiHeight = -1;
    RoomSettings.inGUIPass = false;
    Window_ResetContext();
  }
  void TearDown() override {
    m_mouseMap.Restore();
    m_roomSettings.Restore();
    Window_ResetContext();
    ApplicationSurface_Reset();
    // IO_State is not among the kept values, so the positions are cleared by hand for each device.
    for (int d = 0; d < IO_MOUSE_DEVICES; ++d) IO_State.deviceMouseX[d] = IO_State.deviceMouseY[d] = 0;
    DisplayTest::TearDown();
  }
  qftest::Kept<WindowSize> m_mouseMap;
  qftest::Kept<RoomDrawSettings> m_roomSettings;
};

TEST_F(GuiDevices, GuiSizeAndMaximise) {
  MouseMapSize = {200, 150};
  struct Step {
    const char *call;
    std::vector<double> args;
    double width, height;
  } steps[] = {
      {"display_set_gui_size", {640, 480}, 640, 480},
      {"display_set_gui_maximise", {2, 2}, 200, 150},
      {"display_set_gui_size", {640.9, 480.9}, 640, 480},
      {"display_set_gui_size", {-640.9, 10}, 200, 10},
  };
  // The steps build on each other. Maximise answers the window's 200 x 150 whatever its scale, and
  // the next size ends it. 640.9 is cut to 640, and a negative width falls back to the window's
  // 200 while the height of 10 still counts.
  for (const Step &s : steps) {
    Real(s.call, s.args);
    EXPECT_EQ(Real("display_get_gui_width"), s.width) << s.call;
    EXPECT_EQ(Real("display_get_gui_height"), s.height) << s.call;
  }
  Real("display_set_gui_maximise", {3, 4, 5, 6});
  EXPECT_TRUE(RoomSettings.guiMaximise);
  EXPECT_EQ(RoomSettings.guiMaximiseScaleX, 3.0f);
  EXPECT_EQ(RoomSettings.guiMaximiseScaleY, 4.0f);
  EXPECT_EQ(RoomSettings.guiMaximiseOffsetX, 5.0f);
  EXPECT_EQ(RoomSettings.guiMaximiseOffsetY, 6.0f);
  // Without arguments the scale falls back to 1 and the offset to 2^31, not to 0; a float holds
  // 2^31 exactly, so comparing for equality works.
  Real("display_set_gui_maximise", {});
  EXPECT_EQ(RoomSettings.guiMaximiseScaleX, 1.0f);
  EXPECT_EQ(RoomSettings.guiMaximiseOffsetX, 2147483648.0f);
  Real("display_set_gui_size", {10, 10});
  EXPECT_FALSE(RoomSettings.guiMaximise);
}

TEST_F(GuiDevices, MouseToGuiScalesTheRawPosition) {
  IO_State.deviceMouseX[0] = 101;
  IO_State.deviceMouseY[0] = 33;
  IO_State.deviceMouseX[2] = 7;
  struct Case {
    int windowW, windowH, guiW, guiH;
    double device, x, y;
  } cases[] = {
      {640, 480, 320, 240, 0, 50, 16},                                 // half the window's size: half the position
      {640, 480, -1, -1, 0, 101, 33},                                  // no GUI size: the raw position
      {640, 480, 1280, -1, 2, 14, 0},  {640, 480, 320, 240, 10, 0, 0}, // no such device
      {640, 480, 320, 240, -1, 0, 0},
  };
  // The position is raw * GUI size / window size: 101 * 320 / 640 = 50.5 answers 50, and 33 * 240
  // / 480 = 16.5 answers 16. Width and height are looked at separately, so device 2 gets 7 * 1280
  // / 640 = 14 with no GUI height set.
  for (const Case &c : cases) {
    MouseMapSize = {c.windowW, c.windowH};
    RoomSettings.guiWidth = c.guiW;
    RoomSettings.guiHeight = c.guiH;
    EXPECT_EQ(Real("device_mouse_x_to_gui", {c.device}), c.x) << c.device << " " << c.guiW;
    if (c.device != 2) {
      EXPECT_EQ(Real("device_mouse_y_to_gui", {c.device}), c.y) << c.device << " " << c.guiH;
    }
  }
  EXPECT_EQ(Real("device_mouse_x_to_gui", {}), 0.0);
  EXPECT_EQ(Error(), "Too few arguments to device_mouse_x_to_gui()");
  // A string is not converted, even "0": it gets the same message as a missing argument.
  ScriptValue r = Call("device_mouse_y_to_gui", {MakeString("0")});
  EXPECT_EQ(r.real, 0.0);
  FreeValue(r);
  EXPECT_EQ(Error(), "Too few arguments to device_mouse_y_to_gui()");
}

TEST_F(GuiDevices, RawPositionsPerDevice) {
  IO_State.deviceMouseX[9] = 44;
  IO_State.deviceMouseY[9] = 55;
  IO_State.deviceMouseX[0] = 3;
  struct Case {
    double device, x;
  } cases[] = {{10, 0}, {-1, 0}, {9.7, 44}, {0.9, 3}, {-0.5, 3}};
  // The device number is cut toward zero before the range check: 9.7 is device 9 and -0.5 is
  // device 0, while 10 and -1 are out of range and answer 0. Device 0 holds 3 so that its answer
  // differs from that 0.
  for (const Case &c : cases) {
    EXPECT_EQ(Real("device_mouse_raw_x", {c.device}), c.x) << c.device;
    EXPECT_EQ(Real("Zuno_MouseXRaw", {c.device}), c.x) << c.device;
  }
  EXPECT_EQ(Real("device_mouse_raw_y", {9}), 55.0);
  // Without a room the device position is its window position.
  EXPECT_EQ(Real("device_mouse_x", {9.2}), 44.0);
  EXPECT_EQ(Real("Zuno_MouseY", {9}), 55.0);
}

TEST_F(GuiDevices, ButtonsPerDevice) {
  IO_State.mouseDown[3][0] = 1; // left held on device 3
  IO_State.mousePressed[3][0] = 1;
  struct Case {
    const char *name;
    double device, button, answer;
  } cases[] = {
      {"device_mouse_check_button", 3, 1, 1},         {"device_mouse_check_button", 3, 2, 0},
      {"device_mouse_check_button", 3, -1, 1},        {"device_mouse_check_button", 3, 0, 0},
      {"device_mouse_check_button", 2, 0, 1},         {"device_mouse_check_button", 3, 7, 0},
      {"device_mouse_check_button_pressed", 3, 1, 1}, {"device_mouse_check_button_released", 3, 1, 0},
      {"Zuno_MouseCheckButton", 3.4, 1, 1},           {"Zuno_MouseCheckButtonPressed", 2, 1, 0},
      {"device_mouse_check_button", 12, 1, 0},
  };
  // Button 1 is the left one, stored at index 0. -1 asks for any button and 0 for none, so 0
  // answers 1 on the idle device 2 and 0 on device 3. Unknown buttons and devices answer 0.
  for (const Case &c : cases) EXPECT_EQ(Real(c.name, {c.device, c.button}), c.answer) << c.name << " " << c.device;
  // TearDown clears only positions, so the buttons are let go here.
  IO_State.mouseDown[3][0] = IO_State.mousePressed[3][0] = 0;
}

TEST_F(GuiDevices, ApplicationSurfaceSwitches) {
  ASSERT_TRUE(ApplicationSurface_Upkeep());
  const int id = ApplicationSurfaceId;
  ASSERT_TRUE(Surface_Exists(id));
  EXPECT_EQ(Real("application_surface_is_enabled"), 1.0);
  Real("application_surface_enable", {0});
  EXPECT_EQ(Real("application_surface_is_enabled"), 0.0);
  EXPECT_TRUE(Surface_Exists(id)); // until the next frame
  // The switch only sets the flag; the upkeep frees or creates the surface. The id is read anew
  // after the second upkeep because the new surface may have another one.
  ApplicationSurface_Upkeep();
  EXPECT_FALSE(Surface_Exists(id));
  Real("application_surface_enable", {0.6});
  EXPECT_EQ(Real("application_surface_is_enabled"), 1.0);
  ApplicationSurface_Upkeep();
  EXPECT_TRUE(Surface_Exists(ApplicationSurfaceId));

  ApplicationSurface.drawAutomatically = true;
  Real("application_surface_draw_enable", {0});
  EXPECT_FALSE(ApplicationSurface.drawAutomatically);
  EXPECT_EQ(Real("application_surface_draw_enable", {}), 0.0);
  EXPECT_EQ(Error(), "Illegal argument count");
  ScriptValue r = Call("application_surface_draw_enable", {MakeString("1")});
  FreeValue(r);
  EXPECT_EQ(Error(), "Illegal argument type");
  // Neither refused call touched the flag: it is still false from the 0 above.
  EXPECT_FALSE(ApplicationSurface.drawAutomatically);
  Real("application_surface_draw_enable", {1});
  EXPECT_TRUE(ApplicationSurface.drawAutomatically);
}

TEST_F(GuiDevices, ApplicationPositionIsTheDrawingArea) {
  MouseMapSize = {200, 100};
  ScriptValue r = Call("application_get_position", {});
  ASSERT_EQ(KindOf(r), KIND_ARRAY);
  ASSERT_EQ(r.arr->rows[0].length, 4);
  const double expected[4] = {0, 0, 200, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.arr->rows[0].items[i].real, expected[i]) << i;
  FreeValue(r);
  // A 100 x 100 surface kept in aspect is letterboxed in the middle.
  Window_Context.surfaceInUse = Window_Context.surfaceKeepsAspect = true;
  Window_Context.surfaceWidth = Window_Context.surfaceHeight = 100;
  r = Call("application_get_position", {});
  // The values are left, top, right and bottom. The height limits the scale to 1, so the 100 wide
  // surface leaves (200 - 100) / 2 = 50 at each side and ends at 150.
  const double boxed[4] = {50, 0, 150, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.arr->rows[0].items[i].real, boxed[i]) << i;
  FreeValue(r);
}

TEST_F(GuiDevices, FixedAnswers) {
  struct Case {
    const char *name;
    double answer;
  } cases[] = {{"window_has_focus", 1}, {"code_is_compiled", 1}, {"os_is_network_connected", 1}};
  for (const Case &c : cases) EXPECT_EQ(Real(c.name), c.answer) << c.name;
  EXPECT_EQ(Real("code_is_compiled", {1}), 0.0);
  EXPECT_EQ(Error(), "Illegal argument count");
  EXPECT_EQ(Real("os_powersave_enable", {1}), 0.0);
  EXPECT_EQ(Real("os_lock_orientation", {1}), 0.0);
  EXPECT_EQ(Error(), "");
  ScriptValue r = Call("os_get_region", {});
  ASSERT_EQ(KindOf(r), KIND_STRING);
  EXPECT_STREQ(r.str, "us");
  FreeValue(r);
  EXPECT_EQ(Real("display_get_dpi_x"), static_cast<double>(DisplayDpiX));
  EXPECT_GT(Real("display_get_dpi_y"), 0.0);
}

// Clears the locale variables first, since LC_ALL and the other LC_ names take precedence over
// LANG and would hide what the test sets.
class Language : public GuiDevices {
protected:
  void SetUp() override {
    GuiDevices::SetUp();
    for (const char *name : kVariables) {
      const char *v = std::getenv(name);
      // Copied because a later setenv or unsetenv may invalidate getenv's pointer. The bool tells
      // an unset variable from an empty one.
      m_saved.emplace_back(v != nullptr, v != nullptr ? v : "");
      unsetenv(name);
    }
    // Must follow the base's SetUp, which empties the table of built-ins; the test needs "string"
    // and "real".
    RegisterStringFunctions();
  }
  void TearDown() override {
    for (size_t i = 0; i < m_saved.size(); ++i) {
      if (m_saved[i].first)
        setenv(kVariables[i], m_saved[i].second.c_str(), 1);
      else
        unsetenv(kVariables[i]);
    }
    std::setlocale(LC_ALL, "C");
    GuiDevices::TearDown();
  }
  // The underscore is needed: a member with the class's own name would be a constructor.
  static std::string Language_() {
    ScriptValue r = Call("os_get_language", {});
    const std::string s = KindOf(r) == KIND_STRING ? r.str : "<not a string>";
    FreeValue(r);
    return s;
  }
  static constexpr const char *kVariables[] = {"LANG", "LANGUAGE", "LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"};
  std::vector<std::pair<bool, std::string>> m_saved;
};

TEST_F(Language, TwoLettersFromTheEnvironmentAndTheLocaleIsPutBack) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Language_(), "de");
  // Numbers keep '.' as their separator afterwards.
  ScriptValue text = Call("string", {MakeReal(1.5)});
  ASSERT_EQ(KindOf(text), KIND_STRING);
  // German writes a decimal comma. Were its locale still in force, this could read "1,50", and
  // strtod would stop at the '.' of "0.25" and give 0.
  EXPECT_STREQ(text.str, "1.50");
  FreeValue(text);
  ScriptValue real = Call("real", {MakeString("2.5")});
  EXPECT_EQ(real.real, 2.5);
  FreeValue(real);
  EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
  setenv("LANG", "C", 1);
  EXPECT_EQ(Language_(), "C");
}

} // namespace
} // namespace displaytest
