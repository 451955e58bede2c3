/*
 * Pins down the date-time value in three forms that must agree: a day count in which 0.0 is
 * 1899-12-30, calendar fields and ISO text. Two table suites push rows through one check each, for
 * day counts and for fields that encode must refuse with EConvertError; the single tests cover
 * arithmetic, ordering and the Qt conversions. Many expected values are built with encode, so a
 * fault there shows in several tests. The last test changes the process's TZ variable and puts it
 * back.
 */
#include "platform/core/datetime.h"
#include "platform/core/exception.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace quorva;

namespace {

struct DayRow
{
    const char *name;
    // The whole part picks the day and the size of the fraction gives the time, so -1.25 is the
    // day before the zero date at 06:00.
    double days;
    const char *iso;
};

class DayCountTest : public testing::TestWithParam<DayRow>
{
};

// The day count and the calendar must agree in both directions, including the suite's convention for
// values before the zero date, where the fraction is the time of the day and not a distance from it.
TEST_P(DayCountTest, DaysAndCalendarAgree)
{
    const DayRow &r = GetParam();
    const DateTime fromDays = DateTime::fromDays(r.days);
    EXPECT_EQ(fromDays.toIsoString().toStdString(), r.iso);
    DateTime parsed;
    ASSERT_TRUE(DateTime::fromIsoString(QString::fromUtf8(r.iso), parsed));
    EXPECT_DOUBLE_EQ(parsed.toDays(), r.days);
    EXPECT_EQ(parsed, fromDays);
}

// FirstOfMarch1900 fixes the calendar rule for 1900: 1 January is day 2, 1 February day 33, and a
// February of 28 days makes 1 March day 61.
INSTANTIATE_TEST_SUITE_P(
    DateTime, DayCountTest,
    testing::Values(DayRow{"ZeroDate", 0.0, "1899-12-30T00:00:00.000"},
                    DayRow{"OneDayLater", 1.0, "1899-12-31T00:00:00.000"},
                    DayRow{"NoonOfTheZeroDate", 0.5, "1899-12-30T12:00:00.000"},
                    DayRow{"DayBeforeTheZeroDate", -1.0, "1899-12-29T00:00:00.000"},
                    DayRow{"NegativeFractionIsTimeOfDay", -1.25, "1899-12-29T06:00:00.000"},
                    DayRow{"FirstOfMarch1900", 61.0, "1900-03-01T00:00:00.000"},
                    DayRow{"Millennium", 36526.0, "2000-01-01T00:00:00.000"},
                    DayRow{"LeapDay2024", 45351.0, "2024-02-29T00:00:00.000"},
                    DayRow{"YearOne", -693593.0, "0001-01-01T00:00:00.000"},
                    DayRow{"LastDay", 2958465.0, "9999-12-31T00:00:00.000"}),
    [](const testing::TestParamInfo<DayRow> &row) { return std::string(row.param.name); });

TEST(DateTime, EncodeDecodeIsMillisecondExact)
{
    const DateTime value = DateTime::encode(2024, 2, 29, 23, 59, 59, 999);
    int y, m, d, h, n, s, ms;
    value.decodeDate(y, m, d);
    value.decodeTime(h, n, s, ms);
    EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2024, 2, 29, 23, 59, 59, 999}));
    // One more millisecond is the next day: a day is exactly 24 hours and nothing is lost to rounding.
    EXPECT_EQ(value.addMsecs(1), DateTime::encodeDate(2024, 3, 1));
    // Near 45351 a double still resolves less than a microsecond of a day, so the trip through the
    // day count can restore the exact millisecond.
    EXPECT_EQ(DateTime::fromDays(value.toDays()), value);
    EXPECT_EQ(value.datePart(), DateTime::encodeDate(2024, 2, 29));
    EXPECT_EQ(value.timePart(), DateTime::encodeTime(23, 59, 59, 999));
    EXPECT_TRUE(value.hasTime());
    EXPECT_FALSE(value.datePart().hasTime());
}

TEST(DateTime, AddDaysKeepsWallClockTime)
{
    // No time zone: crossing any daylight-saving date changes nothing.
    const DateTime start = DateTime::encode(2024, 3, 30, 2, 30);
    EXPECT_EQ(start.addDays(1), DateTime::encode(2024, 3, 31, 2, 30));
    // These 365 days go back over 29 February 2024, so the result is 31 March and not 30 March.
    EXPECT_EQ(start.addDays(-365), DateTime::encode(2023, 3, 31, 2, 30));
    EXPECT_EQ(start.addDays(0.5), DateTime::encode(2024, 3, 30, 14, 30));
}

TEST(DateTime, DaysToTruncatesTowardZero)
{
    // From noon, 23 hours either way count as 0 days and 24 hours as 1 or -1. Rounding down
    // instead would turn the 23 hours backwards into -1.
    const DateTime a = DateTime::encode(2024, 1, 1, 12);
    EXPECT_EQ(a.daysTo(DateTime::encode(2024, 1, 2, 11)), 0);
    EXPECT_EQ(a.daysTo(DateTime::encode(2024, 1, 2, 12)), 1);
    EXPECT_EQ(a.daysTo(DateTime::encode(2023, 12, 31, 13)), 0);
    EXPECT_EQ(a.daysTo(DateTime::encode(2023, 12, 31, 12)), -1);
}

TEST(DateTime, DayOfWeekStartsOnSunday)
{
    EXPECT_EQ(DateTime::encodeDate(2024, 3, 3).dayOfWeek(), 1); // a Sunday
    EXPECT_EQ(DateTime::encodeDate(2024, 3, 9).dayOfWeek(), 7); // a Saturday
    EXPECT_EQ(DateTime().dayOfWeek(), 7);                       // 1899-12-30 was a Saturday
}

TEST(DateTime, ComparisonsFollowTime)
{
    const DateTime morning = DateTime::encode(2024, 5, 1, 8);
    const DateTime evening = DateTime::encode(2024, 5, 1, 20);
    EXPECT_LT(morning, evening);
    // As plain numbers -1.25 is greater than -1.5, yet on the same day 06:00 comes before 12:00.
    // Ordering must therefore follow the moment and not the raw day count.
    EXPECT_LT(DateTime::fromDays(-1.25), DateTime::fromDays(-1.5).addDays(1)); // 06:00 vs next day 12:00
    EXPECT_GT(DateTime::fromDays(-0.5), DateTime::fromDays(-1.0));
}

struct InvalidRow
{
    const char *name;
    int year, month, day, hour, minute;
    const char *message;
};

class InvalidEncodeTest : public testing::TestWithParam<InvalidRow>
{
};

TEST_P(InvalidEncodeTest, RaisesConvertError)
{
    const InvalidRow &r = GetParam();
    try {
        DateTime::encode(r.year, r.month, r.day, r.hour, r.minute);
        // Reached only when encode returns normally. The message compared below also tells whether
        // the date part or the time part was refused.
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message().toStdString(), r.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DateTime, InvalidEncodeTest,
    testing::Values(InvalidRow{"February29OfCommonYear", 2023, 2, 29, 0, 0,
                               "Invalid argument to date encode"},
                    InvalidRow{"Month13", 2024, 13, 1, 0, 0, "Invalid argument to date encode"},
                    InvalidRow{"DayZero", 2024, 1, 0, 0, 0, "Invalid argument to date encode"},
                    InvalidRow{"YearZero", 0, 1, 1, 0, 0, "Invalid argument to date encode"},
                    InvalidRow{"Hour24", 2024, 1, 1, 24, 0, "Invalid argument to time encode"},
                    InvalidRow{"Minute60", 2024, 1, 1, 0, 60, "Invalid argument to time encode"}),
    [](const testing::TestParamInfo<InvalidRow> &row) { return std::string(row.param.name); });

TEST(DateTime, RefusesDayCountsItCannotHold)
{
    EXPECT_THROW(DateTime::fromDays(std::numeric_limits<double>::quiet_NaN()), EConvertError);
    EXPECT_THROW(DateTime::fromDays(std::numeric_limits<double>::infinity()), EConvertError);
    EXPECT_THROW(DateTime::fromDays(1e300), EConvertError);
    EXPECT_THROW(DateTime::fromQDate(QDate()), EConvertError);
}

TEST(DateTime, IsoTextRefusesWhatIsNotADate)
{
    DateTime out;
    for (const char *text : {"2024-02-30", "2024-1-1", "24-01-01", "2024-01-01T25:00", "", "hoy"})
        EXPECT_FALSE(DateTime::fromIsoString(QString::fromUtf8(text), out)) << text;
    // A blank may stand in for the T, and the digits after the point are a fraction of a second:
    // .5 is 500 milliseconds.
    ASSERT_TRUE(DateTime::fromIsoString(QStringLiteral("2024-01-01 10:20:30.5"), out));
    EXPECT_EQ(out, DateTime::encode(2024, 1, 1, 10, 20, 30, 500));
}

TEST(DateTime, QtConversionsKeepWallClockFields)
{
    const DateTime value = DateTime::encode(1950, 11, 9, 7, 5, 3, 2);
    EXPECT_EQ(DateTime::fromQDateTime(value.toQDateTime()), value);
    EXPECT_EQ(value.toQDate(), QDate(1950, 11, 9));
    EXPECT_EQ(DateTime::fromDays(-0.75).toQDateTime(), QDateTime(QDate(1899, 12, 30), QTime(18, 0)));
}

TEST(DateTime, TheCurrentTimeIsTheLocalWallClock)
{
    // A zone away from UTC, on a thread of its own so that nothing read the clock there before.
    const QByteArray zone = qgetenv("TZ");
    // In POSIX notation this is a zone named ART, three hours behind UTC.
    qputenv("TZ", "ART+3");
    std::thread([] {
        // The value under test is bracketed between two readings of Qt's local clock, so no
        // tolerance is needed; a UTC result would fall three hours outside.
        const DateTime before = DateTime::fromQDateTime(QDateTime::currentDateTime());
        const DateTime now = DateTime::currentDateTime();
        const DateTime after = DateTime::fromQDateTime(QDateTime::currentDateTime());
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
    }).join();
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed rather than written back as empty text.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
}

} // namespace
