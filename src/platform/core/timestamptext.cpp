/*
 * Converts date-times to fixed-width text and back. Reading walks the bytes by position, lets
 * DateTime judge the date and the time of day separately, and adds the two at the end. The QString
 * reader and the canonical check both go through the byte parser, so one grammar serves them all.
 * A failed read leaves the output argument as it was.
 */
#include "timestamptext.h"

#include <QByteArray>
#include <cstdio>

namespace quorva {

namespace {

// Reads exactly `count` digits at `pos`; false when any is not a digit.
bool digits(const char *s, int size, int pos, int count, int &out)
{
    if (pos + count > size)
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

} // namespace

QString timestampToText(const DateTime &value)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    value.decodeDate(y, mo, d);
    value.decodeTime(h, mi, s, ms);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return QString::fromLatin1(buffer);
}

bool timestampFromText(const char *s, int size, DateTime &out)
{
    int year = 0, month = 0, day = 0;
    // The ten-byte minimum keeps the direct reads of s[4] and s[7] below inside the text.
    if (!digits(s, size, 0, 4, year) || size < 10)
        return false;
    const char sep = s[4];
    if ((sep != '-' && sep != '/') || s[7] != sep)
        return false;
    if (!digits(s, size, 5, 2, month) || !digits(s, size, 8, 2, day))
        return false;
    DateTime date;
    if (!DateTime::tryEncodeDate(year, month, day, date))
        return false;
    if (size == 10) {
        out = date;
        return true;
    }
    if (s[10] != ' ' && s[10] != 'T')
        return false;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!digits(s, size, 11, 2, hour) || size < 16 || s[13] != ':' || !digits(s, size, 14, 2, minute))
        return false;
    int pos = 16;
    if (pos < size) {
        if (s[pos] != ':' || !digits(s, size, pos + 1, 2, second))
            return false;
        pos += 3;
        if (pos < size) {
            if (s[pos] != '.' || pos + 1 >= size)
                return false;
            // Fractions of any length; what is below the millisecond is cut off, not rounded, so a
            // value never moves into the next second.
            int scale = 100;
            for (++pos; pos < size; ++pos) {
                const char c = s[pos];
                if (c < '0' || c > '9')
                    return false;
                // scale runs 100, 10, 1, 0, so ".1239" adds 100 + 20 + 3 + 0 = 123 and ".5" gives
                // 500. Digits past the third add nothing but are still checked.
                msec += (c - '0') * scale;
                scale /= 10;
            }
        }
    }
    DateTime time;
    if (!DateTime::tryEncodeTime(hour, minute, second, msec, time))
        return false;
    out = date.addMsecs(time.msecs());
    return true;
}

bool timestampFromText(const QString &text, DateTime &out)
{
    const QByteArray utf8 = text.toUtf8();
    return timestampFromText(utf8.constData(), int(utf8.size()), out);
}

bool isCanonicalTimestampText(const QString &text)
{
    DateTime ignored;
    // The size test comes first so that at() has its positions. At 23 characters the parser can
    // succeed only with seconds and exactly three fraction digits: 19 up to the seconds, the
    // point, then three.
    return text.size() == 23 && text.at(10) == QLatin1Char(' ') && text.at(4) == QLatin1Char('-') &&
           timestampFromText(text, ignored);
}

} // namespace quorva
