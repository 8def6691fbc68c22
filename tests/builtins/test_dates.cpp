// Date built-ins in UTC mode: creation, validation, increments across month
// and leap-year boundaries, parts, spans, comparisons and strings.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Run/Run_Global.h"

#include <clocale>
#include <cmath>
#include <ctime>

namespace bttest {
namespace {

// Calls the script date functions by name and checks the day numbers, parts, spans and texts that
// come back. Most tests build their dates with Make, hand them to the function under test and
// compare exactly, which works because both sides carry the same half second. The time zone mode
// is shared state, so the fixture sets UTC before each test body; in local time the expected
// values would shift with the machine's zone. The last group needs no fixture and calls the C++
// conversion and calendar routines directly.
class DateBuiltins : public BuiltinsTest {
protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    Call("date_set_timezone", {R(1)});
  }
  // Month and day count from 1, and a time left out is midnight. The result is a day number with
  // the time of day as its fraction, so noon on 1 January 2000 is 36526.5 plus the half second
  // below.
  double Make(double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
    return Real("date_create_datetime", {R(y), R(mo), R(d), R(h), R(mi), R(s)});
  }
  // Half a second as a fraction of a day. Dates made from whole seconds carry it so that
  // truncating back to seconds does not fall one short through rounding: second 0 is held as 0.5
  // and reads back as 0.
  const double kHalfSecond = 0.5 / 86400;
};

TEST_F(DateBuiltins, CreationCountsDaysFrom1899) {
  // Day 0 is 30 December 1899, which puts the Unix epoch at day 25569.
  EXPECT_EQ(Make(1970, 1, 1), 25569 + kHalfSecond);
  EXPECT_EQ(Make(1970, 1, 2), 25570 + kHalfSecond);
  EXPECT_EQ(Real("date_get_second", {R(Make(1970, 1, 2))}), 0);
  EXPECT_EQ(Real("date_create_date", {R(2000), R(3), R(1)}), Make(2000, 3, 1));
  // Noon adds a fraction to the sum, so the last bits may differ and the comparison allows for
  // that.
  EXPECT_DOUBLE_EQ(Make(2000, 1, 1, 12), 36526.5 + kHalfSecond);
  // Out-of-range fields are normalised: month 13 is January of the next year.
  EXPECT_EQ(Make(2001, 13, 1), Make(2002, 1, 1));
  // Day 0 normalises backwards to the last day of the month before.
  EXPECT_EQ(Make(2001, 3, 0), Make(2001, 2, 28));
  // Before the epoch: a second comes back one later under truncation.
  double before = Make(1969, 12, 31, 23, 59, 50);
  // The time is -10 seconds from the epoch. With the half second it is held as -9.5, which
  // truncates towards zero to -9, that is 23:59:51.
  EXPECT_EQ(Real("date_get_second", {R(before)}), 51);
}

TEST_F(DateBuiltins, TheWideSecondsCountCoversEarlyAndLateDates) {
  double t = Real("date_create_time", {R(10), R(30), R(0)});
  EXPECT_EQ(std::floor(t), 1); // 31 December 1899 is day 1
  // The one-second drift of dates before 1970 does not reach the hour or minute here, as 10:30:00
  // has room for it.
  EXPECT_EQ(Real("date_get_hour", {R(t)}), 10);
  EXPECT_EQ(Real("date_get_minute", {R(t)}), 30);
  EXPECT_EQ(Real("date_get_year", {R(t)}), 1899);
  // Year 1850 is raised to 1900, which the wide count holds.
  double d = Make(1850, 2, 1);
  EXPECT_EQ(Real("date_get_year", {R(d)}), 1900);
  EXPECT_EQ(Real("date_days_in_month", {R(d)}), 28); // 1900 is not a leap year
  double late = Make(2100, 2, 1);
  EXPECT_EQ(Real("date_get_year", {R(late)}), 2100);
  EXPECT_EQ(Real("date_leap_year", {R(late)}), 0);
  // These dates must convert without the message that the next test provokes with year 1e10.
  EXPECT_EQ(TakeConsole().find("invalid date conversion"), std::string::npos);
}

TEST_F(DateBuiltins, AConversionTheLibraryCannotDoIsFatal) {
  double d = Real("date_create_date", {R(1e10), R(1), R(1)});
  EXPECT_TRUE(Reported("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"));
  // The failed conversion yields -1 seconds, and that still passes through the normal conversion
  // to a day number. The error also sets the room change code that ends the game.
  EXPECT_EQ(d, DateFromUnix(-1));
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
}

// Validation is stricter than creation: nothing is normalised, so month 13 and second 60 fail.
// Dates before 1970 fail too, as do a string, a missing argument, a NaN and even an int32 zero in
// place of a real. Day 28.5 is refused in a February of 28 days.
TEST_F(DateBuiltins, ValidationTable) {
  const RealCase cases[] = {
      {"date_valid_date", {R(2000), R(2), R(29)}, 1},
      {"date_valid_date", {R(1900), R(2), R(29)}, 0},
      {"date_valid_date", {R(2001), R(2), R(29)}, 0},
      {"date_valid_date", {R(1969), R(12), R(31)}, 0},
      {"date_valid_date", {R(2001), R(2), R(28.5)}, 0},
      {"date_valid_date", {R(2001), R(13), R(1)}, 0},
      {"date_valid_date", {S("2001"), R(1), R(1)}, 0},
      {"date_valid_date", {R(2001), R(1)}, 0},
      {"date_valid_date", {R(std::nan("")), R(1), R(1)}, 0},
      {"date_valid_time", {R(23), R(59), R(59)}, 1},
      {"date_valid_time", {R(23), R(59), R(60)}, 0},
      {"date_valid_time", {R(24), R(0), R(0)}, 0},
      {"date_valid_time", {R(-1), R(0), R(0)}, 0},
      {"date_valid_datetime", {R(2024), R(4), R(30), R(12), R(0), R(0)}, 1},
      {"date_valid_datetime", {R(2024), R(4), R(31), R(12), R(0), R(0)}, 0},
      {"date_valid_datetime", {R(2024), R(4), R(30), R(12), R(0), I32(0)}, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(CallArgs(c.name, c.args).Real(), c.expected) << c.name;
}

// Day and hour amounts lose their fraction: 1.9 days moves one day and 2.5 hours moves two.
// Seconds differ, as 3.5 lands on second 4. Month and year steps keep the day number and let it
// overflow: 31 January 2001 plus a month is 31 February, three days past the 28th, so 3 March; in
// leap year 2000 it is 2 March.
TEST_F(DateBuiltins, IncrementsAcrossMonthAndLeapYearBoundaries) {
  const struct {
    const char *name;
    double from[3];
    double amount;
    double to[6];
  } cases[] = {
      {"date_inc_day", {2001, 2, 28}, 1.9, {2001, 3, 1, 0, 0, 0}},
      {"date_inc_day", {2000, 2, 28}, 1, {2000, 2, 29, 0, 0, 0}},
      {"date_inc_day", {2000, 3, 1}, -1, {2000, 2, 29, 0, 0, 0}},
      {"date_inc_month", {2001, 1, 31}, 1, {2001, 3, 3, 0, 0, 0}},
      {"date_inc_month", {2000, 1, 31}, 1, {2000, 3, 2, 0, 0, 0}},
      {"date_inc_month", {2000, 12, 15}, 1, {2001, 1, 15, 0, 0, 0}},
      {"date_inc_year", {2000, 2, 29}, 1, {2001, 3, 1, 0, 0, 0}},
      {"date_inc_year", {2000, 2, 29}, 4, {2004, 2, 29, 0, 0, 0}},
      {"date_inc_week", {2000, 12, 28}, 1, {2001, 1, 4, 0, 0, 0}},
      {"date_inc_hour", {2000, 12, 31}, 2.5, {2000, 12, 31, 2, 0, 0}},
      {"date_inc_hour", {2000, 12, 31}, 25, {2001, 1, 1, 1, 0, 0}},
      {"date_inc_minute", {2000, 1, 1}, -1, {1999, 12, 31, 23, 59, 0}},
      {"date_inc_second", {2000, 1, 1}, 3.5, {2000, 1, 1, 0, 0, 4}},
  };
  for (const auto &c : cases) {
    double from = Make(c.from[0], c.from[1], c.from[2]);
    double to = Make(c.to[0], c.to[1], c.to[2], c.to[3], c.to[4], c.to[5]);
    EXPECT_EQ(Real(c.name, {R(from), R(c.amount)}), to) << c.name << " " << c.from[1] << "/" << c.from[2];
  }
  // A date too large to break down gives -1 instead of a moved date.
  EXPECT_EQ(Real("date_inc_day", {R(1e300), R(1)}), -1);
}

// Weekdays run from 0 for Sunday, so Thursday 1 January 1970 is 4. Day of year starts at 1, while
// week, hour, minute and second of year start at 0: 05:00 on 2 January is hour 24 + 5 = 29, and
// 01:02:03 on 1 January is second 3600 + 120 + 3 = 3723.
TEST_F(DateBuiltins, PartsTable) {
  const struct {
    const char *name;
    double date[6];
    double expected;
  } cases[] = {
      {"date_get_year", {2024, 7, 9, 13, 14, 15}, 2024},
      {"date_get_month", {2024, 7, 9, 13, 14, 15}, 7},
      {"date_get_day", {2024, 7, 9, 13, 14, 15}, 9},
      {"date_get_hour", {2024, 7, 9, 13, 14, 15}, 13},
      {"date_get_minute", {2024, 7, 9, 13, 14, 15}, 14},
      {"date_get_second", {2024, 7, 9, 13, 14, 15}, 15},
      {"date_get_weekday", {1970, 1, 1, 0, 0, 0}, 4},
      {"date_get_weekday", {2024, 7, 7, 0, 0, 0}, 0},
      {"date_get_week", {2023, 1, 7, 0, 0, 0}, 0},
      {"date_get_week", {2023, 1, 8, 0, 0, 0}, 1},
      {"date_get_day_of_year", {2023, 1, 1, 0, 0, 0}, 1},
      {"date_get_day_of_year", {2024, 12, 31, 0, 0, 0}, 366},
      {"date_get_day_of_year", {2023, 3, 1, 0, 0, 0}, 60},
      {"date_get_day_of_year", {2024, 3, 1, 0, 0, 0}, 61},
      {"date_get_hour_of_year", {2023, 1, 1, 0, 30, 0}, 0},
      {"date_get_hour_of_year", {2023, 1, 2, 5, 0, 0}, 29},
      {"date_get_minute_of_year", {2023, 1, 1, 1, 2, 3}, 62},
      {"date_get_second_of_year", {2023, 1, 1, 1, 2, 3}, 3723},
      {"date_days_in_month", {2000, 2, 10, 0, 0, 0}, 29},
      {"date_days_in_month", {2001, 2, 10, 0, 0, 0}, 28},
      {"date_days_in_month", {2001, 4, 10, 0, 0, 0}, 30},
      {"date_days_in_year", {2000, 6, 1, 0, 0, 0}, 366},
      {"date_days_in_year", {2100, 6, 1, 0, 0, 0}, 365},
      {"date_leap_year", {2000, 6, 1, 0, 0, 0}, 1},
      {"date_leap_year", {2023, 6, 1, 0, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    double d = Make(c.date[0], c.date[1], c.date[2], c.date[3], c.date[4], c.date[5]);
    EXPECT_EQ(Real(c.name, {R(d)}), c.expected) << c.name << " " << c.date[0] << "-" << c.date[1] << "-" << c.date[2];
  }
}

// The failure value depends on the function: -1 for year and weekday, 0 for day of year and days
// in month. The days in the year and the leap test answer as for an ordinary year, so a caller
// cannot tell failure from those two.
TEST_F(DateBuiltins, PartsOfADateTheLibraryCannotBreakDown) {
  const struct {
    const char *name;
    double expected;
  } cases[] = {{"date_get_year", -1},     {"date_get_weekday", -1},   {"date_get_day_of_year", 0},
               {"date_days_in_month", 0}, {"date_days_in_year", 365}, {"date_leap_year", 0},
               {"date_is_today", 0}};
  for (const auto &c : cases) EXPECT_EQ(Real(c.name, {R(1e300)}), c.expected) << c.name;
  EXPECT_EQ(Text("date_datetime_string", {R(1e300)}), "invalid time");
}

// Spans ignore the order of their arguments: 14 and 0 are two weeks apart either way. Date
// comparison looks at whole days, so 10.9 equals 10.1, and time comparison at the fraction, so
// 10.25 comes before 3.5. A NaN compares as -1.
TEST_F(DateBuiltins, SpansComparisonsAndParts) {
  const struct {
    const char *name;
    double a, b, expected;
  } cases[] = {
      {"date_year_span", 0, 365.25, 1},      {"date_week_span", 14, 0, 2},
      {"date_day_span", 3.5, 1, 2.5},        {"date_hour_span", 1, 1.5, 12},
      {"date_minute_span", 0, 1, 1440},      {"date_second_span", 2, 1, 86400},
      {"date_month_span", 5, 5, 0},          {"date_compare_datetime", 2, 1, 1},
      {"date_compare_datetime", 1, 1, 0},    {"date_compare_datetime", std::nan(""), 1, -1},
      {"date_compare_date", 10.9, 10.1, 0},  {"date_compare_date", 11.1, 10.9, 1},
      {"date_compare_time", 10.25, 3.5, -1}, {"date_compare_time", 1.5, 7.5, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(Real(c.name, {R(c.a), R(c.b)}), c.expected) << c.name;
  // Integer arguments are accepted here, unlike in the validation functions.
  EXPECT_EQ(Real("date_day_span", {I32(3), I64(10)}), 7);
  // The split truncates towards zero and the time keeps the sign, so -1 and -0.5 add up to -1.5
  // again.
  EXPECT_EQ(Real("date_date_of", {R(-1.5)}), -1);
  EXPECT_EQ(Real("date_time_of", {R(-1.5)}), -0.5);
}

TEST_F(DateBuiltins, CurrentTimeAndTimezone) {
  double now = Real("date_current_datetime");
  // The clock may tick between two calls, hence the two-second tolerance. Both partial functions
  // must match the full date and time, so neither drops the day or the hour.
  EXPECT_NEAR(Real("date_current_date"), now, 2.0 / 86400);
  EXPECT_NEAR(Real("date_current_time"), now, 2.0 / 86400);
  EXPECT_NEAR(now, DateFromUnix(std::time(nullptr)), 2.0 / 86400);
  EXPECT_EQ(Real("date_is_today", {R(now)}), 1);
  EXPECT_EQ(Real("date_is_today", {R(now - 1)}), 0);

  EXPECT_EQ(Real("date_get_timezone"), 1);
  Call("date_set_timezone", {R(0.4)}); // rounds to 0: local
  EXPECT_EQ(Real("date_get_timezone"), 0);
  EXPECT_TRUE(DateLocalTime);
  Call("date_set_timezone", {R(2)});
  // Any setting that does not round to 0 need not read back as given: 2 is reported as 1.
  EXPECT_EQ(Real("date_get_timezone"), 1);
}

TEST_F(DateBuiltins, TextsAndTheCLocaleAfterwards) {
  double d = Make(2001, 2, 3, 4, 5, 6);
  std::string time = Text("date_time_string", {R(d)});
  EXPECT_NE(time, "invalid time");
  // The layout follows the locale, so the test looks for just the minute, 05.
  EXPECT_NE(time.find("05"), std::string::npos);
  EXPECT_FALSE(Text("date_date_string", {R(d)}).empty());
  EXPECT_FALSE(Text("date_datetime_string", {R(d)}).empty());
  // Passing null queries the locale without changing it. Formatting must leave "C" behind, since
  // another locale could change the decimal point in later number conversions.
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST(DateRoutines, LeapYearsAndSecondsOfYear) {
  const struct {
    int64_t year;
    bool leap;
  } years[] = {{1900, false}, {2000, true}, {2004, true}, {2001, false}, {2100, false}, {2400, true}};
  for (const auto &y : years) EXPECT_EQ(Date_IsLeapYear(y.year), y.leap) << y.year;
  // Year -1 is what a date that cannot be broken down reports, and it counts as 0 seconds.
  EXPECT_EQ(Date_SecondsOfYear(-1, 5, 5, 0, 0, 0), 0);
  // January and February give 31 + 29 = 60 whole days before 1 March in a leap year, and 59 in the
  // next case.
  EXPECT_EQ(Date_SecondsOfYear(2000, 3, 1, 0, 0, 0), 60 * 86400);
  EXPECT_EQ(Date_SecondsOfYear(2001, 3, 1, 0, 0, 1), 59 * 86400 + 1);
  EXPECT_EQ(DateToUnix(DateFromUnix(1000000)), 1000000);
  // The same truncation as in the creation test: -10 is stored as -9.5 and returns as -9.
  EXPECT_EQ(DateToUnix(DateFromUnix(-10)), -9);
  EXPECT_EQ(DateToUnix(DateFromUnix(0)), 0);
}

} // namespace
} // namespace bttest
