/*
 * Turns the numeric type and subtype of an event into text, in a long and a short form.
 * EventDescription and EventShortName switch on the type and hand the subtype to the name function
 * of that family, which looks in a fixed table first and then in computed number ranges. Codes
 * that neither covers give a placeholder text rather than null. Names that have to be built are
 * written to static buffers, one for keys, one for numbered mouse and other names and one for the
 * finished event text, so a caller must copy a result it wants to keep.
 */
#include "Files/Code/Code_EventNames.h"

#include "Files/Code/Code_Error.h"

#include <cstdio>

namespace {

char g_KeyBuffer[64];
char g_EventBuffer[512];

struct NamedCode {
  int code;
  const char *name;
};

// Only keys with irregular names are listed; digits, letters, keypad digits and function keys are
// worked out in KeyName. Code 108 is in neither place and ends as "<unknown>".
const NamedCode kKeyNames[] = {
    {0, "<no key>"},   {1, "<any key>"},    {8, "<Backspace>"}, {9, "<Tab>"},      {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},  {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},    {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},     {40, "<Down>"},     {45, "<Insert>"},  {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},   {109, "Keypad -"},  {110, "Keypad ."}, {111, "Keypad /"},
};

// The gaps at 21 to 28 and 36 to 43 are the numbered joystick buttons, which MouseEventName builds
// itself.
const NamedCode kMouseNames[] = {
    {0, "Left Button"},           {1, "Right Button"},
    {2, "Middle Button"},         {3, "No Button"},
    {4, "Left Pressed"},          {5, "Right Pressed"},
    {6, "Middle Pressed"},        {7, "Left Released"},
    {8, "Right Released"},        {9, "Middle Released"},
    {10, "Mouse Enter"},          {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},      {17, "Joystick 1 Right"},
    {18, "Joystick 1 Up"},        {19, "Joystick 1 Down"},
    {31, "Joystick 2 Left"},      {32, "Joystick 2 Right"},
    {33, "Joystick 2 Up"},        {34, "Joystick 2 Down"},
    {50, "Glob Left Button"},     {51, "Glob Right Button"},
    {52, "Glob Middle Button"},   {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},   {55, "Glob Middle Pressed"},
    {56, "Glob Left Released"},   {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},
    {61, "Mouse Wheel Down"},
};

const NamedCode kOtherNames[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"},    {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},     {30, "Close Button"}, {58, "Animation Update"},
};

// These codes start at 60, which is why the two event functions split type 7 at that value.
const NamedCode kAsyncNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"},    {62, "HTTP"},           {63, "Dialog"},       {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},      {69, "Steam"},          {70, "Social"},       {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// The array length is deduced from the table, so rows can be added without changing a count. Null
// means "not listed" and lets the caller go on to its number ranges.
template <size_t N> const char *Find(const NamedCode (&table)[N], int code) {
  for (const NamedCode &n : table)
    if (n.code == code) return n.name;
  return nullptr;
}

// Mouse and other names with a number in them share one small buffer of
// their own, so that they survive being copied into the event buffer.
char g_NumberedName[64];

const char *ObjectName(int index) { return ReportObjectName(index); }

} // namespace

// The plain step gives an empty string, so that the "%sStep" of EventShortName yields "Step",
// "BeginStep" or "EndStep".
const char *StepEventKindName(int subtype) {
  if (subtype == 1) return "Begin";
  if (subtype == 2) return "End";
  return "";
}

// The result is either a literal or g_KeyBuffer, which the next built key name overwrites; two
// built names cannot be held at once without a copy.
const char *KeyName(int code) {
  if (const char *name = Find(kKeyNames, code)) return name;
  // These codes equal the ASCII codes of the digits and capital letters, so the code prints as its
  // own character: 65 gives "A-key".
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
    std::snprintf(g_KeyBuffer, sizeof g_KeyBuffer, "%c-key", code);
  } else if (code >= 96 && code <= 105) {
    // Code 96 is keypad 0, so 101 gives "Keypad-5".
    std::snprintf(g_KeyBuffer, sizeof g_KeyBuffer, "Keypad-%d", code - 96);
  } else if (code >= 112 && code <= 123) {
    // Code 112 is F1, hence 111 is subtracted; 123 gives "F12".
    std::snprintf(g_KeyBuffer, sizeof g_KeyBuffer, "F%d", code - 111);
  } else {
    return "<unknown>";
  }
  return g_KeyBuffer;
}

const char *MouseEventName(int subtype) {
  if (const char *name = Find(kMouseNames, subtype)) return name;
  if (subtype >= 21 && subtype <= 28) {
    // Buttons count from 1: subtype 21 gives button 1 and 28 gives button 8.
    std::snprintf(g_NumberedName, sizeof g_NumberedName, "Joystick 1 Button %d", subtype - 20);
    return g_NumberedName;
  }
  if (subtype >= 36 && subtype <= 43) {
    std::snprintf(g_NumberedName, sizeof g_NumberedName, "Joystick 2 Button %d", subtype - 35);
    return g_NumberedName;
  }
  return "<unknown>";
}

const char *OtherEventName(int subtype) {
  if (const char *name = Find(kOtherNames, subtype)) return name;
  if (subtype >= 10 && subtype <= 25) {
    // User events count from 0: subtype 10 gives "User Defined 0" and 25 gives "User Defined 15".
    std::snprintf(g_NumberedName, sizeof g_NumberedName, "User Defined %d", subtype - 10);
  } else if (subtype >= 40 && subtype <= 47) {
    std::snprintf(g_NumberedName, sizeof g_NumberedName, "Outside View %d", subtype - 40);
  } else if (subtype >= 50 && subtype <= 57) {
    // The range ends at 57 because 58 has its own row in the table.
    std::snprintf(g_NumberedName, sizeof g_NumberedName, "Boundary View %d", subtype - 50);
  } else {
    return "<unknown>";
  }
  return g_NumberedName;
}

const char *AsyncEventName(int subtype) {
  const char *name = Find(kAsyncNames, subtype);
  return name ? name : "<unknown>";
}

// Events without a detail return a literal and leave g_EventBuffer alone. The key, mouse and other
// names put into the text stand in other buffers, so snprintf does not read from the buffer it is
// writing.
const char *EventDescription(int type, int subtype) {
  char *b = g_EventBuffer;
  const size_t n = sizeof g_EventBuffer;
  switch (type) {
  case 0: return "Create Event";
  case 1: return "Destroy Event";
  case 2: std::snprintf(b, n, "Alarm Event for alarm %d", subtype); break;
  case 3: std::snprintf(b, n, " Step Event%d", subtype); break;
  case 4: std::snprintf(b, n, " Step Event%s", ObjectName(subtype)); break;
  case 5: std::snprintf(b, n, "Keyboard Event for %s Key", KeyName(subtype)); break;
  case 6: std::snprintf(b, n, "Mouse Event for %s", MouseEventName(subtype)); break;
  case 7:
    if (subtype < 60)
      std::snprintf(b, n, "Other Event: %s", OtherEventName(subtype));
    else
      std::snprintf(b, n, "Async Event: %s", AsyncEventName(subtype));
    break;
  case 8: return "Draw Event";
  case 9: std::snprintf(b, n, "Key Press Event for %s Key", KeyName(subtype)); break;
  case 10: std::snprintf(b, n, "Key Release Event for %s Key", KeyName(subtype)); break;
  default: return "<Unknown Event>";
  }
  return b;
}

// Writes the same g_EventBuffer as EventDescription, so a caller that needs both forms must copy
// the first before asking for the second.
const char *EventShortName(int type, int subtype) {
  char *b = g_EventBuffer;
  const size_t n = sizeof g_EventBuffer;
  switch (type) {
  case 0: return "Create";
  case 1: return "Destroy";
  case 2: std::snprintf(b, n, "Alarm %d", subtype); break;
  case 3: std::snprintf(b, n, "%sStep", StepEventKindName(subtype)); break;
  case 4: std::snprintf(b, n, "%s", ObjectName(subtype)); break;
  case 5: std::snprintf(b, n, "%s", KeyName(subtype)); break;
  case 6: std::snprintf(b, n, "%s", MouseEventName(subtype)); break;
  case 7: std::snprintf(b, n, "%s", subtype < 60 ? OtherEventName(subtype) : AsyncEventName(subtype)); break;
  case 8: return "Draw";
  // The prefix keeps press and release apart from the held-key event of type 5, which is the bare
  // key name: for code 112 the three are "press F1", "release F1" and "F1".
  case 9: std::snprintf(b, n, "press %s", KeyName(subtype)); break;
  case 10: std::snprintf(b, n, "release %s", KeyName(subtype)); break;
  default: return "<Unknown Event>";
  }
  return b;
}
