#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <cstdint>

namespace quorva {

// A wall-clock date and time without a time zone, kept the way the suite counts time: days since the
// zero date 1899-12-30 00:00, one day being exactly 24 hours. Internally it is a whole number of
// milliseconds from the zero date, which makes arithmetic and comparisons exact to the millisecond;
// the suite's double ("days.fraction") is what toDays()/fromDays() exchange. Negative day values follow
// the suite's convention: the integral part counts days before the zero date and the fraction is
// always the time of that day (-1.25 is 1899-12-29 06:00).
class DateTime
{
public:
    static constexpr std::int64_t msPerDay = 86'400'000;

    constexpr DateTime() = default; // the zero date, 1899-12-30 00:00:00.000

    // Throws EConvertError for a date or time that does not exist.
    static DateTime encodeDate(int year, int month, int day);
    static DateTime encodeTime(int hour, int minute, int second = 0, int msec = 0);
    static DateTime encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int msec = 0);
    // Like the encoders but answer false instead of throwing.
    static bool tryEncodeDate(int year, int month, int day, DateTime &out);
    static bool tryEncodeTime(int hour, int minute, int second, int msec, DateTime &out);

    static DateTime fromDays(double days);
    static constexpr DateTime fromMsecs(std::int64_t ms) { return DateTime(ms); }
    static DateTime fromQDateTime(const QDateTime &value); // wall-clock fields, zone ignored
    static DateTime fromQDate(const QDate &value);
    static DateTime currentDateTime(); // the workstation clock, local wall-clock time

    double toDays() const;
    constexpr std::int64_t msecs() const { return m_ms; }
    QDateTime toQDateTime() const; // local time, the same wall-clock fields
    QDate toQDate() const;

    void decodeDate(int &year, int &month, int &day) const;
    void decodeTime(int &hour, int &minute, int &second, int &msec) const;
    int year() const;
    int month() const;
    int day() const;
    int dayOfWeek() const; // 1 = Sunday … 7 = Saturday, as the suite numbers days

    DateTime datePart() const; // midnight of the same day
    DateTime timePart() const; // the time of day on the zero date
    bool hasTime() const { return timePart().m_ms != 0; }
    bool isZero() const { return m_ms == 0; }

    DateTime addDays(double days) const; // rounded to the millisecond
    DateTime addMsecs(std::int64_t ms) const { return DateTime(m_ms + ms); }
    // Whole days from this to other (other − this), truncated toward zero, as the suite's day difference.
    std::int64_t daysTo(const DateTime &other) const;

    // ISO text "YYYY-MM-DDTHH:MM:SS.mmm" for logs, JSON and tests; parse accepts the date alone too.
    QString toIsoString() const;
    static bool fromIsoString(const QString &text, DateTime &out);

    constexpr auto operator<=>(const DateTime &) const = default;

    static bool isLeapYear(int year); // Gregorian rule
    static int daysInMonth(int year, int month);

private:
    constexpr explicit DateTime(std::int64_t ms)
        : m_ms(ms)
    {}
    std::int64_t m_ms = 0;
};

} // namespace quorva
