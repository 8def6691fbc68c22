/*
 * Serves events, debug output and dates to game code, and registers these together with functions
 * that other modules define. A date is a double that counts days, with 25569 standing for 1
 * January 1970 and the fraction for the time of day; DateFromUnix and DateToUnix translate it to
 * and from Unix seconds. Creating a date goes from calendar fields through SetFields and
 * FieldsToSeconds to DateFromUnix, and reading one goes from DateToUnix through Date_BrokenDown to
 * PartOf or strftime. Both paths obey the shared switch DateLocalTime, while increments do not.
 * InitMiscFunctions installs the clock hook and registers the tables.
 */
#include "Files/Function/Function_Misc.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>

// True means calendar fields are in local time, false means UTC. The stored number does not record
// which was used, so a date made under one setting and read under the other shifts by the zone's
// offset.
bool DateLocalTime = true;

namespace {

const char *const kModule = "Files/Function/Function_Misc";
// February is listed with 28 days; use MonthLength, which adds the leap day, instead of reading
// this table directly.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Unlike the macro of the math family this one names self and other, because the event built-ins
// pass them on.
#define BUILTIN(name)                                                               \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

double Num(int argc, ScriptValue *args, int n) { return n < argc ? args[n].real : 0.0; }
// Rounded and Truncated treat fractional arguments differently, and which one a built-in uses is
// part of its behaviour, so they are not interchangeable.
int32_t Rounded(int argc, ScriptValue *args, int n) { return RealRoundToInt(Num(argc, args, n)); }
int32_t Truncated(int argc, ScriptValue *args, int n) { return RealToInt(Num(argc, args, n)); }

// month0 counts from 0, so 1 is February: 29 for 2024 and 28 for 2023. It indexes the table and
// must stay within 0 to 11.
int MonthLength(int month0, int64_t year) { return month0 == 1 && Date_IsLeapYear(year) ? 29 : kMonthDays[month0]; }

// ------------------------------------------------------------------ events

int ParentOf(int objectIndex) {
  CObject *object = Object_Get(objectIndex);
  return object != nullptr ? object->GetParentIndex() : -1;
}

BUILTIN(F_EventInherited) {
  // The climb starts from the object recorded for the current event, not from self's own object.
  // Without such an object or a parent the call does nothing.
  int object = CurrentEvent.objectIndex;
  if (!Object_Exists(object)) return;
  int parent = ParentOf(object);
  if (!Object_Exists(parent)) return;
  // The parent's code runs with the same self and other, and with the type and subtype of the
  // current event.
  PerformEventChecked(self, other, parent, CurrentEvent.type, CurrentEvent.subtype);
}
BUILTIN(F_EventPerform) {
  if (self == nullptr) return;
  PerformInstanceEvent(self, other, Rounded(argc, args, 0), Rounded(argc, args, 1));
}
BUILTIN(F_EventUser) {
  if (self == nullptr) return;
  int n = Rounded(argc, args, 0);
  // User event n is subtype n + 10, so 0 is 10 and 15 is 25. The sum is made in 64 bits because a
  // huge n would overflow an int.
  PerformInstanceEvent(self, other, 7, static_cast<int>(static_cast<int64_t>(n) + 10));
}
BUILTIN(F_EventPerformObject) {
  PerformEventChecked(self, other, Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2));
}

// ------------------------------------------------------------------ debug

BUILTIN(F_ShowDebugMessage) {
  if (argc < 1) return;
  if (KindWordOf(args[0]) == KIND_STRING) {
    // The text goes through "%s" so that a percent sign in it is printed and not read as a
    // conversion.
    DebugConsole.Output("%s\n", args[0].str != nullptr ? args[0].str : "");
    return;
  }
  TextBuffer buffer{};
  buffer.start = static_cast<char *>(MemoryManager_Alloc(256, kModule, __LINE__, MEMORY_ZERO_FILL));
  buffer.cursor = buffer.start;
  buffer.capacity = 256;
  ValueToText(buffer, args[0]);
  // The text lives in the buffer, so it has to be printed before the buffer is freed.
  DebugConsole.Output("%s\n", TextBufferText(buffer));
  FreeTextBuffer(buffer);
}
BUILTIN(F_ShowDebugOverlay) {
  if (argc != 1 || KindWordOf(args[0]) != KIND_REAL) return;
  // Only this one bit changes and the other overlay flags keep their state. Exactly 0.5 switches
  // the overlay off.
  if (args[0].real > 0.5)
    DebugOverlayFlags |= 2u;
  else
    DebugOverlayFlags &= ~2u;
}

// ------------------------------------------------------------------ dates

double CreationFailed() {
  // Reports the problem but still yields a number: the date one second before the epoch, just
  // under 25569.
  ScriptErrorF("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
  return DateFromUnix(-1);
}

// Fills a broken-down time from 64-bit fields; false when one leaves int.
bool SetFields(std::tm *t, int64_t yearsSince1900, int64_t month0, int64_t day, int64_t hour, int64_t minute,
               int64_t second) {
  const int64_t fields[6] = {yearsSince1900, month0, day, hour, minute, second};
  for (int64_t f : fields)
    if (f < INT_MIN || f > INT_MAX) return false;
  // Clears the members that are not set below, which would otherwise hold whatever was on the
  // stack.
  std::memset(t, 0, sizeof *t);
  t->tm_year = static_cast<int>(yearsSince1900);
  t->tm_mon = static_cast<int>(month0);
  t->tm_mday = static_cast<int>(day);
  t->tm_hour = static_cast<int>(hour);
  t->tm_min = static_cast<int>(minute);
  t->tm_sec = static_cast<int>(second);
  return true;
}

// mktime (daylight saving left to the library) or timegm by the switch; -1
// with errno set is the library's failure.
bool FieldsToSeconds(std::tm *t, bool local, int64_t *out) {
  t->tm_isdst = -1;
  // -1 is also the proper answer for the last second of 1969 in UTC, so errno is cleared first and
  // only a changed errno counts as failure.
  errno = 0;
  std::time_t s = local ? std::mktime(t) : timegm(t);
  if (s == static_cast<std::time_t>(-1) && errno != 0) return false;
  *out = static_cast<int64_t>(s);
  return true;
}

// The single end of all three create functions. When ok is false t was never filled, and the &&
// keeps it from being read.
void Create(ScriptValue &result, bool ok, std::tm *t) {
  int64_t seconds = 0;
  if (ok && FieldsToSeconds(t, DateLocalTime, &seconds))
    SetReal(result, DateFromUnix(seconds));
  else
    SetReal(result, CreationFailed());
}

BUILTIN(F_DateCurrentDateTime) { SetReal(result, DateFromUnix(static_cast<int64_t>(std::time(nullptr)))); }

BUILTIN(F_DateCreateDateTime) {
  int64_t years = static_cast<int64_t>(Rounded(argc, args, 0)) - 1900;
  // Years before 1900 are held at 1900 here; date_create_date passes them on as negative.
  if (years < 0) years = 0;
  std::tm t;
  // The year is rounded and the other fields are truncated. Fields outside their usual range are
  // carried over by the library: month 14 of 2023 becomes February 2024.
  bool ok = SetFields(&t, years, static_cast<int64_t>(Truncated(argc, args, 1)) - 1, Truncated(argc, args, 2),
                      Truncated(argc, args, 3), Truncated(argc, args, 4), Truncated(argc, args, 5));
  Create(result, ok, &t);
}
BUILTIN(F_DateCreateDate) {
  std::tm t;
  bool ok = SetFields(&t, static_cast<int64_t>(Rounded(argc, args, 0)) - 1900,
                      static_cast<int64_t>(Rounded(argc, args, 1)) - 1, Rounded(argc, args, 2), 0, 0, 0);
  Create(result, ok, &t);
}
BUILTIN(F_DateCreateTime) {
  std::tm t;
  // Year 0, month 0 and day 0 are normalised to 31 December 1899, which is day 1 of this count.
  // Under UTC, 12:00:00 therefore gives about 1.5.
  bool ok = SetFields(&t, 0, 0, 0, Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2));
  Create(result, ok, &t);
}

// The kind and whole-number checks of the validation built-ins.
bool WholeReals(int argc, ScriptValue *args, int count, int64_t *out) {
  if (argc != count) return false;
  for (int i = 0; i < count; ++i) {
    if (KindWordOf(args[i]) != KIND_REAL) return false;
    double x = args[i].real;
    // Refuses fractions such as 12.5, and NaN too, because NaN is not equal to itself.
    if (!(x == std::trunc(x))) return false;
    out[i] = RealToInt64(x);
  }
  return true;
}

// Second 60 is refused, so a leap second does not count as valid.
bool ValidTime(int64_t h, int64_t m, int64_t s) {
  return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

BUILTIN(F_DateValidDateTime) {
  int64_t v[6];
  // Scripts pass year, month, day while Date_IsValidDate takes day, month, year, hence the
  // reversed indexes. WholeReals has to come first, since v is filled only when it succeeds.
  bool ok = WholeReals(argc, args, 6, v) && Date_IsValidDate(v[2], v[1], v[0]) && ValidTime(v[3], v[4], v[5]);
  SetReal(result, ok ? 1 : 0);
}
BUILTIN(F_DateValidDate) {
  int64_t v[3];
  SetReal(result, WholeReals(argc, args, 3, v) && Date_IsValidDate(v[2], v[1], v[0]) ? 1 : 0);
}
BUILTIN(F_DateValidTime) {
  int64_t v[3];
  SetReal(result, WholeReals(argc, args, 3, v) && ValidTime(v[0], v[1], v[2]) ? 1 : 0);
}

enum DateField { FIELD_YEAR, FIELD_MONTH, FIELD_DAY, FIELD_HOUR, FIELD_MINUTE, FIELD_SECOND };

// The increments work on UTC fields whatever the switch says.
void Increment(ScriptValue &result, double datetime, DateField field, int64_t amount) {
  std::time_t seconds = static_cast<std::time_t>(DateToUnix(datetime));
  std::tm t;
  // Fails when the year does not fit a tm. Failures in this function give -1 without a script
  // error, unlike those of the create functions.
  if (gmtime_r(&seconds, &t) == nullptr) {
    SetReal(result, -1);
    return;
  }
  int *target = nullptr;
  switch (field) {
  case FIELD_YEAR: target = &t.tm_year; break;
  case FIELD_MONTH: target = &t.tm_mon; break;
  case FIELD_DAY: target = &t.tm_mday; break;
  case FIELD_HOUR: target = &t.tm_hour; break;
  case FIELD_MINUTE: target = &t.tm_min; break;
  case FIELD_SECOND: target = &t.tm_sec; break;
  }
  // Added in 64 bits so that the range test below sees the true sum and not an overflowed int.
  int64_t sum = static_cast<int64_t>(*target) + amount;
  int64_t out = 0;
  if (sum < INT_MIN || sum > INT_MAX) {
    SetReal(result, -1);
    return;
  }
  *target = static_cast<int>(sum);
  // timegm carries the overflowing field into the others: one month after 31 January 2023 is first
  // 31 February and comes out as 3 March.
  if (!FieldsToSeconds(&t, false, &out)) {
    SetReal(result, -1);
    return;
  }
  SetReal(result, DateFromUnix(out));
}

BUILTIN(F_DateIncYear) { Increment(result, Num(argc, args, 0), FIELD_YEAR, Rounded(argc, args, 1)); }
BUILTIN(F_DateIncMonth) { Increment(result, Num(argc, args, 0), FIELD_MONTH, Rounded(argc, args, 1)); }
BUILTIN(F_DateIncWeek) {
  // Multiplied in 64 bits, since seven times a large week count would not fit an int32.
  Increment(result, Num(argc, args, 0), FIELD_DAY, 7 * static_cast<int64_t>(Rounded(argc, args, 1)));
}
BUILTIN(F_DateIncDay) { Increment(result, Num(argc, args, 0), FIELD_DAY, Truncated(argc, args, 1)); }
BUILTIN(F_DateIncHour) { Increment(result, Num(argc, args, 0), FIELD_HOUR, Rounded(argc, args, 1)); }
BUILTIN(F_DateIncMinute) { Increment(result, Num(argc, args, 0), FIELD_MINUTE, Rounded(argc, args, 1)); }
BUILTIN(F_DateIncSecond) { Increment(result, Num(argc, args, 0), FIELD_SECOND, Rounded(argc, args, 1)); }

enum DatePart {
  PART_YEAR,
  PART_MONTH,
  PART_WEEK,
  PART_DAY,
  PART_HOUR,
  PART_MINUTE,
  PART_SECOND,
  PART_WEEKDAY,
  PART_DAY_OF_YEAR,
  PART_HOUR_OF_YEAR,
  PART_MINUTE_OF_YEAR,
  PART_SECOND_OF_YEAR,
  PART_DAYS_IN_MONTH,
  PART_DAYS_IN_YEAR,
  PART_LEAP_YEAR
};

// The value for a date that cannot be broken down differs by part: -1 for the plain fields, but 0
// or 365 for the derived ones, so scripts cannot test for a single failure value.
double PartOnFailure(DatePart part) {
  switch (part) {
  case PART_DAY_OF_YEAR:
  case PART_HOUR_OF_YEAR:
  case PART_MINUTE_OF_YEAR:
  case PART_SECOND_OF_YEAR:
  case PART_DAYS_IN_MONTH:
  case PART_LEAP_YEAR: return 0;
  case PART_DAYS_IN_YEAR: return 365;
  default: return -1;
  }
}

double PartOf(const std::tm &t, DatePart part) {
  // tm counts years from 1900 and months from 0; the additions here and below turn them into
  // calendar numbers.
  int64_t year = static_cast<int64_t>(t.tm_year) + 1900;
  switch (part) {
  case PART_YEAR: return static_cast<double>(year);
  case PART_MONTH: return t.tm_mon + 1;
  // Weeks are blocks of seven days from 1 January, counted from 0: 1 to 7 January are week 0 and 8
  // January starts week 1.
  case PART_WEEK: return std::floor(t.tm_yday / 7.0);
  case PART_DAY: return t.tm_mday;
  case PART_HOUR: return t.tm_hour;
  case PART_MINUTE: return t.tm_min;
  case PART_SECOND: return t.tm_sec;
  case PART_WEEKDAY: return t.tm_wday;
  case PART_DAY_OF_YEAR:
    // Passing the day plus one makes this count start at 1: on 1 January one whole day is counted
    // and the division gives 1. The hour, minute and second counts below start at 0.
    return static_cast<double>(Date_SecondsOfYear(year, t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) /
                               86400);
  case PART_HOUR_OF_YEAR:
    return static_cast<double>(Date_SecondsOfYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) /
                               3600);
  case PART_MINUTE_OF_YEAR:
    return static_cast<double>(Date_SecondsOfYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 60);
  case PART_SECOND_OF_YEAR:
    return static_cast<double>(Date_SecondsOfYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
  case PART_DAYS_IN_MONTH: return MonthLength(t.tm_mon, year);
  case PART_DAYS_IN_YEAR: return Date_IsLeapYear(year) ? 366 : 365;
  case PART_LEAP_YEAR: return Date_IsLeapYear(year) ? 1 : 0;
  }
  return 0;
}

// The part is fixed at compile time, so each name in the registration table has an instance of its
// own.
template <DatePart P> BUILTIN(F_DateGet) {
  std::tm t;
  SetReal(result, Date_BrokenDown(DateToUnix(Num(argc, args, 0)), &t) ? PartOf(t, P) : PartOnFailure(P));
}

BUILTIN(F_DateIsToday) {
  std::tm t, now;
  // Both dates are broken down under the same switch, so where a day begins follows DateLocalTime.
  // Each && also keeps fields from being read before they are filled.
  bool same = Date_BrokenDown(DateToUnix(Num(argc, args, 0)), &t) && Date_Now(&now) && t.tm_year == now.tm_year &&
              t.tm_mon == now.tm_mon && t.tm_yday == now.tm_yday;
  SetReal(result, same ? 1 : 0);
}

template <int Kind> BUILTIN(F_DateSpan) {
  // Units per day, indexed by Kind: years, months, weeks, hours, minutes, seconds. A difference of
  // 1.5 days with Kind 3 gives 36 hours. Years and months are averages, not calendar steps.
  static const double kFactors[] = {
      0.0027378507871321013, 0.03285420944558522, 0.14285714285714285, 24.0, 1440.0, 86400.0};
  SetReal(result, std::fabs((Num(argc, args, 0) - Num(argc, args, 1)) * kFactors[Kind]));
}
BUILTIN(F_DateDaySpan) {
  if (argc < 2) return;
  double a = ArgAsReal(args, 0), b = ArgAsReal(args, 1);
  SetReal(result, a > b ? a - b : b - a);
}

// Gives 1 when the first is later, -1 when it is earlier and 0 only for exact equality, so two
// dates within the same second can still differ.
double Compare(double a, double b) { return a == b ? 0 : (a > b ? 1 : -1); }

BUILTIN(F_DateCompareDateTime) { SetReal(result, Compare(Num(argc, args, 0), Num(argc, args, 1))); }
BUILTIN(F_DateCompareDate) {
  // The whole part changes at midnight UTC, since the number is built from Unix seconds, so the
  // day boundary here ignores DateLocalTime.
  SetReal(result, Compare(std::trunc(Num(argc, args, 0)), std::trunc(Num(argc, args, 1))));
}
BUILTIN(F_DateCompareTime) {
  double whole;
  // Only the fractions are compared, so 10:00 on one day counts as earlier than 11:00 on any day
  // before it.
  double a = std::modf(Num(argc, args, 0), &whole), b = std::modf(Num(argc, args, 1), &whole);
  SetReal(result, Compare(a, b));
}
BUILTIN(F_DateDateOf) { SetReal(result, std::trunc(Num(argc, args, 0))); }
BUILTIN(F_DateTimeOf) {
  double whole;
  SetReal(result, std::modf(Num(argc, args, 0), &whole));
}

void DateText(ScriptValue &result, double datetime, const char *format) {
  // This text stays as the result when the date cannot be broken down.
  char text[1024] = "invalid time";
  std::tm t;
  if (Date_BrokenDown(DateToUnix(datetime), &t)) {
    // setlocale acts on the whole process, so the change is kept to this one strftime call and "C"
    // is set again right after; otherwise number formatting elsewhere could change too.
    std::setlocale(LC_ALL, "");
    // strftime returns 0 when the text does not fit and leaves the array's contents undefined, so
    // it is emptied by hand.
    if (std::strftime(text, sizeof text, format, &t) == 0) text[0] = 0;
    std::setlocale(LC_ALL, "C");
  }
  SetString(result, text);
}

BUILTIN(F_DateDateTimeString) { DateText(result, Num(argc, args, 0), "%c"); }
BUILTIN(F_DateDateString) { DateText(result, Num(argc, args, 0), "%x"); }
BUILTIN(F_DateTimeString) { DateText(result, Num(argc, args, 0), "%X"); }

// The script's number is the reverse of the flag: 0 selects local time and anything else UTC.
// Setting 5 therefore reads back as 1.
BUILTIN(F_DateSetTimezone) { DateLocalTime = Rounded(argc, args, 0) == 0; }
BUILTIN(F_DateGetTimezone) { SetReal(result, DateLocalTime ? 0 : 1); }

} // namespace

// The added half second puts the date in the middle of its second, so that rounding in the
// division cannot push it into the previous one. 43200 seconds give about 25569.500006.
double DateFromUnix(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + 25569.0; }

int64_t DateToUnix(double datetime) { return RealToInt64((datetime - 25569.0) * 86400.0); }

bool Date_BrokenDown(int64_t seconds, std::tm *out) {
  std::time_t t = static_cast<std::time_t>(seconds);
  // The _r forms write into the caller's tm and not into a shared one. They return null when the
  // year does not fit, and out is then not to be read.
  return (DateLocalTime ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

bool Date_Now(std::tm *out) { return Date_BrokenDown(static_cast<int64_t>(std::time(nullptr)), out); }

bool Date_IsLeapYear(int64_t year) {
  // Years divisible by 400 are settled before the century rule: 2024 and 2000 are leap years, 1900
  // is not.
  if (year % 4 != 0) return false;
  if (year % 400 == 0) return true;
  return year % 100 != 0;
}

bool Date_IsValidDate(int64_t day, int64_t month, int64_t year) {
  // The month has to be checked before MonthLength uses it as an index. Years before 1970 are
  // refused outright.
  if (year < 1970 || month < 1 || month > 12) return false;
  return day >= 1 && day <= MonthLength(static_cast<int>(month - 1), year);
}

int64_t Date_SecondsOfYear(int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < 0) return 0;
  int64_t days = 0;
  // Adds the full months before the given one, and the bound of 12 keeps the index inside the
  // table. For 1 March 2024 that is 31 + 29 = 60 days, or 5184000 seconds at midnight.
  for (int m = 0; m < month - 1 && m < 12; ++m) days += MonthLength(m, year);
  days += day - 1;
  return days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

namespace {

// ------------------------------------------------------------------ registration

// The family in its fixed order; the external calls, the window, the
// program priority, the title and the clipboard are other modules' functions.
const BuiltinRegistration kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};

// Left out while external calls are locked.
const BuiltinRegistration kExternalCalls[] = {
    {"external_define", F_ExternalDefine, -1}, {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},      {"external_define0", F_ExternalDefine0, 3},
    {"external_call0", F_ExternalCall0, 1},    {"external_define1", F_ExternalDefine1, 4},
    {"external_call1", F_ExternalCall1, 2},    {"external_define2", F_ExternalDefine2, 5},
    {"external_call2", F_ExternalCall2, 3},    {"external_define3", F_ExternalDefine3, 6},
    {"external_call3", F_ExternalCall3, 4},    {"external_define4", F_ExternalDefine4, 7},
    {"external_call4", F_ExternalCall4, 5},    {"external_define5", F_ExternalDefine5, 3},
    {"external_call5", F_ExternalCall5, 6},    {"external_define6", F_ExternalDefine6, 3},
    {"external_call6", F_ExternalCall6, 7},    {"external_define7", F_ExternalDefine7, 3},
    {"external_call7", F_ExternalCall7, 8},    {"external_define8", F_ExternalDefine8, 3},
    {"external_call8", F_ExternalCall8, 9},
};

// date_current_date and date_current_time share the function of date_current_datetime, so all
// three return the full date with its time.
const BuiltinRegistration kRest[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"set_program_priority", F_SetProgramPriority, 1},
    {"set_application_title", F_SetApplicationTitle, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_array_get", F_VariableGlobalArrayGet, 2},
    {"variable_global_array2_get", F_VariableGlobalArray2Get, 3},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_global_array_set", F_VariableGlobalArraySet, 3},
    {"variable_global_array2_set", F_VariableGlobalArray2Set, 4},
    {"variable_local_exists", F_VariableLocalExists, 1},
    {"variable_local_get", F_VariableLocalGet, 1},
    {"variable_local_array_get", F_VariableLocalArrayGet, 2},
    {"variable_local_array2_get", F_VariableLocalArray2Get, 3},
    {"variable_local_set", F_VariableLocalSet, 2},
    {"variable_local_array_set", F_VariableLocalArraySet, 3},
    {"variable_local_array2_set", F_VariableLocalArray2Set, 4},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
    {"date_current_datetime", F_DateCurrentDateTime, 0},
    {"date_current_date", F_DateCurrentDateTime, 0},
    {"date_current_time", F_DateCurrentDateTime, 0},
    {"date_create_datetime", F_DateCreateDateTime, 6},
    {"date_create_date", F_DateCreateDate, 3},
    {"date_create_time", F_DateCreateTime, 3},
    {"date_valid_datetime", F_DateValidDateTime, 6},
    {"date_valid_date", F_DateValidDate, 3},
    {"date_valid_time", F_DateValidTime, 3},
    {"date_inc_year", F_DateIncYear, 2},
    {"date_inc_month", F_DateIncMonth, 2},
    {"date_inc_week", F_DateIncWeek, 2},
    {"date_inc_day", F_DateIncDay, 2},
    {"date_inc_hour", F_DateIncHour, 2},
    {"date_inc_minute", F_DateIncMinute, 2},
    {"date_inc_second", F_DateIncSecond, 2},
    {"date_get_year", F_DateGet<PART_YEAR>, 1},
    {"date_get_month", F_DateGet<PART_MONTH>, 1},
    {"date_get_week", F_DateGet<PART_WEEK>, 1},
    {"date_get_day", F_DateGet<PART_DAY>, 1},
    {"date_get_hour", F_DateGet<PART_HOUR>, 1},
    {"date_get_minute", F_DateGet<PART_MINUTE>, 1},
    {"date_get_second", F_DateGet<PART_SECOND>, 1},
    {"date_get_weekday", F_DateGet<PART_WEEKDAY>, 1},
    {"date_get_day_of_year", F_DateGet<PART_DAY_OF_YEAR>, 1},
    {"date_get_hour_of_year", F_DateGet<PART_HOUR_OF_YEAR>, 1},
    {"date_get_minute_of_year", F_DateGet<PART_MINUTE_OF_YEAR>, 1},
    {"date_get_second_of_year", F_DateGet<PART_SECOND_OF_YEAR>, 1},
    {"date_year_span", F_DateSpan<0>, 2},
    {"date_month_span", F_DateSpan<1>, 2},
    {"date_week_span", F_DateSpan<2>, 2},
    {"date_day_span", F_DateDaySpan, 2},
    {"date_hour_span", F_DateSpan<3>, 2},
    {"date_minute_span", F_DateSpan<4>, 2},
    {"date_second_span", F_DateSpan<5>, 2},
    {"date_compare_datetime", F_DateCompareDateTime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateDateTimeString, 1},
    {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateTimeString, 1},
    {"date_days_in_month", F_DateGet<PART_DAYS_IN_MONTH>, 1},
    {"date_days_in_year", F_DateGet<PART_DAYS_IN_YEAR>, 1},
    {"date_leap_year", F_DateGet<PART_LEAP_YEAR>, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

} // namespace

void InitMiscFunctions() {
  // Code that reads the clock through this hook gets Date_Now, and with it the zone chosen by
  // DateLocalTime.
  g_BuiltinVariableHooks.dateNow = Date_Now;
  RegisterBuiltins(kEvents);
  // The lock is read once, here, so changing it later neither adds nor removes the external names.
  if (!ExternalCallsLocked) RegisterBuiltins(kExternalCalls);
  RegisterBuiltins(kRest);
}
