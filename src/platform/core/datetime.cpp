#include "datetime.h"

#include "exception.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <limits>

namespace quorva {

namespace {

// The Julian day number of 1899-12-30. A constant rather than QDate(1899, 12, 30).toJulianDay(): dates
// built during static initialisation elsewhere (tables of test rows, default values) would otherwise
// see it still zero.
constexpr qint64 zeroJulianDay = 2415019;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Day counts beyond a hundred million days (some 270 000 years) are refused: past them the count of
// milliseconds no longer fits the 53 bits a double holds exactly, and far past them it overflows.
constexpr double maxDayCount = 1e8;

std::int64_t daysToMs(double days)
{
    if (!std::isfinite(days) || std::fabs(days) >= maxDayCount)
        throw EConvertError(QStringLiteral("Invalid floating point date value"));
    return std::llround(days * DateTime::msPerDay);
}

} // namespace

bool DateTime::isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DateTime::daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool DateTime::tryEncodeDate(int year, int month, int day, DateTime &out)
{
    // Years 1..9999 as the suite's encoder accepts; QDate would take more, but nothing stored outside
    // that range could be read back by the other side of the wire.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    out = DateTime((QDate(year, month, day).toJulianDay() - zeroJulianDay) * msPerDay);
    return true;
}

bool DateTime::tryEncodeTime(int hour, int minute, int second, int msec, DateTime &out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    out = DateTime(((hour * 60LL + minute) * 60 + second) * 1000 + msec);
    return true;
}

DateTime DateTime::encodeDate(int year, int month, int day)
{
    DateTime d;
    if (!tryEncodeDate(year, month, day, d))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return d;
}

DateTime DateTime::encodeTime(int hour, int minute, int second, int msec)
{
    DateTime t;
    if (!tryEncodeTime(hour, minute, second, msec, t))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return t;
}

DateTime DateTime::encode(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return DateTime(encodeDate(year, month, day).m_ms + encodeTime(hour, minute, second, msec).m_ms);
}

DateTime DateTime::fromDays(double days)
{
    if (days >= 0)
        return DateTime(daysToMs(days));
    daysToMs(days); // range check
    // Negative values: the integral part is the day, the fraction is the time of that day.
    const double whole = std::trunc(days);
    const double fraction = whole - days; // positive
    return DateTime(static_cast<std::int64_t>(whole) * msPerDay + std::llround(fraction * msPerDay));
}

double DateTime::toDays() const
{
    if (m_ms >= 0)
        return static_cast<double>(m_ms) / msPerDay;
    const std::int64_t day = floorDiv(m_ms, msPerDay);
    const std::int64_t timeMs = m_ms - day * msPerDay;
    return static_cast<double>(day) - static_cast<double>(timeMs) / msPerDay;
}

DateTime DateTime::fromQDate(const QDate &value)
{
    // An invalid QDate (a failed parse, an empty date edit) has no day number; its placeholder would
    // overflow the multiplication below.
    if (!value.isValid())
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return DateTime((value.toJulianDay() - zeroJulianDay) * msPerDay);
}

DateTime DateTime::fromQDateTime(const QDateTime &value)
{
    const QTime t = value.time();
    return DateTime(fromQDate(value.date()).m_ms + t.msecsSinceStartOfDay());
}

DateTime DateTime::currentDateTime()
{
    // The server reads the clock several times a call, and the local time of the library asks the
    // system's time zone data each time (a file status check and more). The offset from UTC only
    // changes at a transition, and transitions fall on whole minutes: it is looked up once a minute.
    constexpr qint64 msPerMinute = 60'000;
    constexpr qint64 unixEpochDay = 25'569; // 1970-01-01 counted from 1899-12-30
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local qint64 cachedOffsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = floorDiv(utcMs, msPerMinute);
    if (minute != cachedMinute) {
        cachedOffsetMs = qint64(QDateTime::fromMSecsSinceEpoch(minute * msPerMinute).offsetFromUtc()) * 1000;
        cachedMinute = minute;
    }
    return DateTime(unixEpochDay * msPerDay + utcMs + cachedOffsetMs);
}

QDate DateTime::toQDate() const
{
    return QDate::fromJulianDay(zeroJulianDay + floorDiv(m_ms, msPerDay));
}

QDateTime DateTime::toQDateTime() const
{
    const std::int64_t day = floorDiv(m_ms, msPerDay);
    return QDateTime(QDate::fromJulianDay(zeroJulianDay + day),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(m_ms - day * msPerDay)));
}

void DateTime::decodeDate(int &year, int &month, int &day) const
{
    toQDate().getDate(&year, &month, &day);
}

void DateTime::decodeTime(int &hour, int &minute, int &second, int &msec) const
{
    std::int64_t t = m_ms - floorDiv(m_ms, msPerDay) * msPerDay;
    msec = static_cast<int>(t % 1000);
    t /= 1000;
    second = static_cast<int>(t % 60);
    t /= 60;
    minute = static_cast<int>(t % 60);
    hour = static_cast<int>(t / 60);
}

int DateTime::year() const
{
    return toQDate().year();
}

int DateTime::month() const
{
    return toQDate().month();
}

int DateTime::day() const
{
    return toQDate().day();
}

int DateTime::dayOfWeek() const
{
    return toQDate().dayOfWeek() % 7 + 1;
}

DateTime DateTime::datePart() const
{
    return DateTime(floorDiv(m_ms, msPerDay) * msPerDay);
}

DateTime DateTime::timePart() const
{
    return DateTime(m_ms - floorDiv(m_ms, msPerDay) * msPerDay);
}

DateTime DateTime::addDays(double days) const
{
    return DateTime(m_ms + daysToMs(days));
}

std::int64_t DateTime::daysTo(const DateTime &other) const
{
    return (other.m_ms - m_ms) / msPerDay;
}

QString DateTime::toIsoString() const
{
    int y, mo, d, h, mi, s, ms;
    decodeDate(y, mo, d);
    decodeTime(h, mi, s, ms);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(mo, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(mi, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'));
}

bool DateTime::fromIsoString(const QString &text, DateTime &out)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    DateTime date, time;
    if (!tryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
        return false;
    QString msText = m.captured(7);
    while (!msText.isEmpty() && msText.size() < 3)
        msText += QLatin1Char('0');
    if (!tryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msText.toInt(),
                       time))
        return false;
    out = DateTime(date.m_ms + time.m_ms);
    return true;
}

} // namespace quorva
