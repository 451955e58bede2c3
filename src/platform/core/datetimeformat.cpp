/*
 * Turns DateTime values into text and back, guided by letter patterns and by the separators, names
 * and default formats in FormatSettings. lexPattern cuts a pattern into tokens; writing walks them
 * in appendDateTime, while reading expands nested formats with parseTokens and lets matchPattern
 * consume the text through a shared position. What is read collects in ParsedFields, which
 * buildDateTime checks and turns into a value. The readers require the text to be consumed to its
 * end before they build. The try functions answer false on bad text, and their counterparts
 * without try throw EConvertError.
 */
#include "datetimeformat.h"

#include "exception.h"
#include "formatchars_p.h"
#include "strings.h"

#include <QStringView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace quorva {

namespace {

using formatchars::isAsciiDigit;
using formatchars::isQuote;
using formatchars::upperAscii;

// ---- Date-time patterns ------------------------------------------------------------------------------

enum class Part {
    Literal,
    DateSep,
    TimeSep,
    // Count 1-2 writes two digits, a higher count four; when reading it sets how many digits the
    // field may take.
    Year,
    Month,   // count 1-2 numeric, 3 short name, 4 long name
    Day,     // count 1-2
    DayName, // count 3 short, 4 long
    Hour,
    Minute,
    Second,
    Milli,
    AmPm, // count 0 "am/pm", 1 "a/p", 2 "ampm"; text as written in the pattern
    ShortDate,
    LongDate,
    ShortTime,
    LongTime,
    DateAndTime,  // "c"
    OptionalRest, // parsing only: the text may end here
};

// One element of a lexed pattern. What count means depends on part (see Part), and text is filled
// just for Literal and AmPm.
struct PatternToken
{
    Part part;
    int count = 0;
    QString text;
};

// Splits a pattern into tokens in one pass, left to right. "dd/mm/yyyy hh:mm" gives Day 2,
// DateSep, Month 2, DateSep, Year 4, Literal " ", Hour 2, TimeSep, Minute 2. No pattern is
// refused: characters without a meaning become literal text.
QList<PatternToken> lexPattern(const QString &pattern)
{
    QList<PatternToken> tokens;
    QString literal;
    // Plain characters gather in literal, so neighbouring ones end up in a single token. push
    // flushes first, which keeps the literal ahead of the field that follows it.
    const auto flush = [&] {
        if (!literal.isEmpty()) {
            tokens.append({Part::Literal, 0, literal});
            literal.clear();
        }
    };
    const auto push = [&](Part part, int count, const QString &text = QString()) {
        flush();
        tokens.append({part, count, text});
    };
    const qsizetype n = pattern.size();
    char16_t lastLetter = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        if (isQuote(c)) {
            qsizetype j = i + 1;
            while (j < n && pattern[j] != c)
                ++j;
            // The same quote character has to close the text, so the other kind may stand inside
            // it. Without a closing quote the rest of the pattern is literal: j stops at n and i
            // is set to the end.
            literal += pattern.mid(i + 1, j - i - 1);
            i = j < n ? j + 1 : n;
            continue;
        }
        // These two stand for the separators of the settings, not for themselves. A slash that
        // must appear as a slash has to be quoted in the pattern.
        if (c == QLatin1Char('/') || c == QLatin1Char(':')) {
            push(c == QLatin1Char('/') ? Part::DateSep : Part::TimeSep, 0);
            ++i;
            continue;
        }
        const char16_t letter = upperAscii(c);
        if (letter < u'A' || letter > u'Z') {
            literal += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        // A run ignores case, so "Mm" counts as two of the same letter.
        while (i + run < n && upperAscii(pattern[i + run]) == letter)
            ++run;
        // An "m" right after an hour is a minute; separators and quoted text do not break the
        // sequence, any other letter does.
        const char16_t token = letter == u'M' && lastLetter == u'H' ? u'N' : letter;
        // The translated token is remembered, not the letter. In "hh:mm mm" the first "mm" becomes
        // minutes and leaves N here, so the second one is a month again.
        lastLetter = token;
        const int count = static_cast<int>(std::min<qsizetype>(run, 9));
        switch (token) {
        case u'Y':
            push(Part::Year, count);
            break;
        case u'M':
            push(Part::Month, std::min(count, 4));
            break;
        case u'D':
            // The count of d picks the kind of field: 1-2 the day number, 3-4 the day name, 5 the
            // short date format, 6 or more the long one.
            if (count <= 2)
                push(Part::Day, count);
            else if (count <= 4)
                push(Part::DayName, count);
            else
                push(count == 5 ? Part::ShortDate : Part::LongDate, 0);
            break;
        case u'H':
            push(Part::Hour, std::min(count, 2));
            break;
        case u'N':
            push(Part::Minute, std::min(count, 2));
            break;
        case u'S':
            push(Part::Second, std::min(count, 2));
            break;
        case u'Z':
            push(Part::Milli, std::min(count, 3));
            break;
        case u'T':
            push(count == 1 ? Part::ShortTime : Part::LongTime, 0);
            break;
        case u'C':
            push(Part::DateAndTime, 0);
            break;
        // The marker spellings mix letters and a slash, so they are compared as whole words and
        // run is replaced by their length. The pattern's own spelling is kept in text, because the
        // writer cuts the marker out of it.
        case u'A': {
            const QStringView rest = QStringView(pattern).sliced(i);
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                push(Part::AmPm, 0, pattern.mid(i, 5));
                run = 5;
            } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                push(Part::AmPm, 1, pattern.mid(i, 3));
                run = 3;
            } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                push(Part::AmPm, 2, pattern.mid(i, 4));
                run = 4;
            } else {
                // A lone "a" is plain text. Just one character is consumed, so in "aam/pm" the
                // second "a" still starts a marker.
                literal += c;
                run = 1;
            }
            break;
        }
        default:
            // Letters without a meaning are copied as written, in their original case.
            literal += pattern.mid(i, run);
            break;
        }
        i += run;
    }
    // Text after the last field has no push behind it to flush it.
    flush();
    return tokens;
}

// Nested formats ("c", "ddddd" …) may name each other; past this depth they write nothing.
constexpr int maxPatternDepth = 3;

// The value split into its parts once, so that nested formats write from the same fields.
// dayOfWeek counts from 1 for Sunday, which makes dayOfWeek - 1 the index into the day names.
struct DateFields
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dayOfWeek = 1;
    bool hasTime = false;
};

// The width is a minimum: padded(5, 2) gives "05", while padded(12, 1) still gives "12".
QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Appends the text of each token to out and calls itself for tokens that stand for a format of the
// settings. The depth limit ends the recursion when such a format names itself, as a short date
// format containing "ddddd" would.
void appendDateTime(QString &out, const QList<PatternToken> &tokens, const DateFields &f,
                    const FormatSettings &fs, int depth)
{
    if (depth > maxPatternDepth)
        return;
    // Looked up ahead of the loop because the marker usually follows the hour it affects. It
    // covers this token list alone: a nested format decides by its own tokens.
    const bool twelveHour =
        std::any_of(tokens.begin(), tokens.end(), [](const PatternToken &t) { return t.part == Part::AmPm; });
    const auto nested = [&](const QString &pattern) {
        appendDateTime(out, lexPattern(pattern), f, fs, depth + 1);
    };
    // A name list that is too short yields empty text instead of an access out of range.
    const auto name = [](const QStringList &names, int index) {
        return index >= 0 && index < names.size() ? names[index] : QString();
    };
    for (const PatternToken &t : tokens) {
        switch (t.part) {
        case Part::Literal:
            out += t.text;
            break;
        case Part::DateSep:
            out += fs.dateSeparator;
            break;
        case Part::TimeSep:
            out += fs.timeSeparator;
            break;
        case Part::Year:
            // For 2024, "yy" writes 24; three or more letters write 2024.
            out += t.count <= 2 ? padded(f.year % 100, 2) : padded(f.year, 4);
            break;
        case Part::Month:
            if (t.count <= 2)
                out += padded(f.month, t.count);
            else
                out += name(t.count == 3 ? fs.shortMonthNames : fs.longMonthNames, f.month - 1);
            break;
        case Part::Day:
            out += padded(f.day, t.count);
            break;
        case Part::DayName:
            out += name(t.count == 3 ? fs.shortDayNames : fs.longDayNames, f.dayOfWeek - 1);
            break;
        case Part::Hour: {
            int hour = f.hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += padded(hour, t.count);
            break;
        }
        case Part::Minute:
            out += padded(f.minute, t.count);
            break;
        case Part::Second:
            out += padded(f.second, t.count);
            break;
        case Part::Milli:
            out += padded(f.msec, t.count == 3 ? 3 : 1);
            break;
        case Part::AmPm: {
            const bool pm = f.hour >= 12;
            // The marker is cut from the pattern's spelling, so case carries over: "AM/PM" gives
            // "AM" from position 0 or "PM" from position 3. The third form, "ampm", takes the
            // strings of the settings instead.
            if (t.count == 0)
                out += pm ? t.text.mid(3, 2) : t.text.left(2);
            else if (t.count == 1)
                out += pm ? t.text.mid(2, 1) : t.text.left(1);
            else
                out += pm ? fs.timePmString : fs.timeAmString;
            break;
        }
        case Part::ShortDate:
            nested(fs.shortDateFormat);
            break;
        case Part::LongDate:
            nested(fs.longDateFormat);
            break;
        case Part::ShortTime:
            nested(fs.shortTimeFormat);
            break;
        case Part::LongTime:
            nested(fs.longTimeFormat);
            break;
        case Part::DateAndTime:
            nested(fs.shortDateFormat);
            // A value at exactly midnight is written as a date alone. expandForParsing puts
            // OptionalRest at the same place so that such text can be read back.
            if (f.hasTime) {
                out += QLatin1Char(' ');
                nested(fs.longTimeFormat);
            }
            break;
        case Part::OptionalRest:
            break;
        }
    }
}

// ---- Reading date-times ----------------------------------------------------------------------------

void expandForParsing(const QList<PatternToken> &tokens, const FormatSettings &fs, QList<PatternToken> &out,
                      int depth)
{
    if (depth > maxPatternDepth)
        return;
    // Nested formats are replaced by their own tokens before matching, because matchPattern has no
    // case for them and would pass over them without reading anything.
    const auto nested = [&](const QString &pattern) {
        expandForParsing(lexPattern(pattern), fs, out, depth + 1);
    };
    for (const PatternToken &t : tokens) {
        switch (t.part) {
        case Part::ShortDate:
            nested(fs.shortDateFormat);
            break;
        case Part::LongDate:
            nested(fs.longDateFormat);
            break;
        case Part::ShortTime:
            nested(fs.shortTimeFormat);
            break;
        case Part::LongTime:
            nested(fs.longTimeFormat);
            break;
        case Part::DateAndTime:
            nested(fs.shortDateFormat);
            // The marker stands before the blank, not after it: the text is trimmed, so a date
            // without a time ends right behind its last digit.
            out.append({Part::OptionalRest, 0, QString()});
            out.append({Part::Literal, 0, QStringLiteral(" ")});
            nested(fs.longTimeFormat);
            break;
        default:
            out.append(t);
            break;
        }
    }
}

QList<PatternToken> parseTokens(const QString &pattern, const FormatSettings &fs)
{
    QList<PatternToken> tokens;
    expandForParsing(lexPattern(pattern), fs, tokens, 0);
    return tokens;
}

// The fields found in a text. -1 means not read, which is different from a 0 that was typed, and
// lets buildDateTime choose defaults or refuse.
struct ParsedFields
{
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, msec = -1;
    int pm = -1; // 0 am, 1 pm, -1 no marker

    // One field is enough to count as a date; whether the fields suffice to build one is decided
    // in buildDateTime.
    bool hasDate() const { return year >= 0 || month >= 0 || day >= 0; }
};

// Control characters such as tabs count as blanks along with the space.
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

// Reads up to maximum digits and answers whether there were at least minimum. count tells the
// caller how many were typed, which separates "24" from "0024" in a year. pos has moved even when
// the answer is false, so callers give up on that attempt.
bool readDigits(const QString &text, qsizetype &pos, int minimum, int maximum, int &value, int &count)
{
    value = 0;
    count = 0;
    while (count < maximum && pos < text.size() && isAsciiDigit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++count;
    }
    return count >= minimum;
}

// The longest of `names` found at pos, compared without regard to case; its index or -1.
int matchName(const QString &text, qsizetype &pos, const QStringList &names)
{
    int best = -1;
    qsizetype bestLength = 0;
    const QStringView rest = QStringView(text).sliced(pos);
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // Empty names are skipped, since they would match anywhere. Among equally long matches the
        // first one stays, because a later name must be strictly longer to replace it.
        if (name.isEmpty() || name.size() <= bestLength || name.size() > rest.size())
            continue;
        if (rest.first(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            best = i;
            bestLength = name.size();
        }
    }
    pos += bestLength;
    return best;
}

bool matchAmPm(const QString &text, qsizetype &pos, const FormatSettings &fs, int &pm)
{
    // Morning and afternoon markers alternate, so an even index is am and an odd one pm; additions
    // must come in such pairs. The longest match wins, so "am" is taken whole and not as "a" with
    // an "m" left over.
    const QStringList markers{fs.timeAmString,      fs.timePmString,     QStringLiteral("am"),
                              QStringLiteral("pm"), QStringLiteral("a"), QStringLiteral("p")};
    const int index = matchName(text, pos, markers);
    if (index < 0)
        return false;
    pm = index % 2;
    return true;
}

// 49 becomes 2049 and 50 becomes 1950. Meant for values from 0 to 99; the caller checks the number
// of digits first.
int twoDigitYear(int year)
{
    // The fixed window 1950-2049: dates of birth and of employment read with two digits stay in the
    // century a clerk means, whatever year the workstation's clock says.
    return year < 50 ? 2000 + year : 1900 + year;
}

// Tells which tokens are read as digits, and so which neighbours make a field adjacent in
// matchPattern. A month written as a name does not count, as its letters end the number before it.
bool isNumericToken(const PatternToken &t)
{
    switch (t.part) {
    case Part::Year:
    case Part::Day:
    case Part::Hour:
    case Part::Minute:
    case Part::Second:
    case Part::Milli:
        return true;
    case Part::Month:
        return t.count <= 2;
    default:
        return false;
    }
}

// Walks tokens and text together, storing what it reads in f. On failure pos and f keep whatever
// was read so far, so a second attempt needs fresh ones. Success does not mean the text is used
// up: the callers compare pos with its length.
bool matchPattern(const QString &text, qsizetype &pos, const QList<PatternToken> &tokens,
                  const FormatSettings &fs, ParsedFields &f)
{
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const PatternToken &t = tokens[k];
        if (isNumericToken(t)) {
            // Fields written next to each other have no separator to end them: they take their width.
            const bool adjacent = (k > 0 && isNumericToken(tokens[k - 1])) ||
                                  (k + 1 < tokens.size() && isNumericToken(tokens[k + 1]));
            int width = 2;
            if (t.part == Part::Year)
                width = t.count <= 2 ? 2 : 4;
            else if (t.part == Part::Milli)
                width = 3;
            int value = 0, count = 0;
            // With "yyyymmdd", "20240305" must split into 4, 2 and 2 digits, so the width is also
            // the minimum. With "d/m/yyyy" the separators end the fields, and one digit is enough.
            if (!readDigits(text, pos, adjacent ? width : 1, width, value, count))
                return false;
            switch (t.part) {
            case Part::Year:
                // count is the number of digits typed, not the letters in the pattern: under
                // "yyyy", "75" becomes 1975 while "0075" stays the year 75.
                f.year = count <= 2 ? twoDigitYear(value) : value;
                break;
            case Part::Month:
                f.month = value;
                break;
            case Part::Day:
                f.day = value;
                break;
            case Part::Hour:
                f.hour = value;
                break;
            case Part::Minute:
                f.minute = value;
                break;
            case Part::Second:
                f.second = value;
                break;
            default:
                f.msec = value;
                break;
            }
            continue;
        }
        switch (t.part) {
        case Part::Literal:
            for (const QChar c : t.text) {
                // A blank in the pattern accepts a run of one or more blanks of any kind in the
                // text; other characters must agree apart from case.
                if (isBlank(c)) {
                    if (pos >= n || !isBlank(text[pos]))
                        return false;
                    while (pos < n && isBlank(text[pos]))
                        ++pos;
                } else {
                    if (pos >= n || QString(text[pos]).compare(QString(c), Qt::CaseInsensitive) != 0)
                        return false;
                    ++pos;
                }
            }
            break;
        case Part::DateSep:
        case Part::TimeSep:
            if (pos >= n || text[pos] != (t.part == Part::DateSep ? fs.dateSeparator : fs.timeSeparator))
                return false;
            ++pos;
            break;
        case Part::Month: {
            // Both lists are searched as one, so "March" is preferred over "Mar". The remainder by
            // 12 maps either list to the same month: short "Mar" at index 14 gives 14 % 12 + 1 =
            // 3. This relies on the long list holding exactly 12 names.
            const int index = matchName(text, pos, fs.longMonthNames + fs.shortMonthNames);
            if (index < 0)
                return false;
            f.month = index % 12 + 1;
            break;
        }
        case Part::DayName:
            // The name must be there, but nothing is stored: the date comes from the other fields.
            if (matchName(text, pos, fs.longDayNames + fs.shortDayNames) < 0)
                return false;
            break;
        case Part::AmPm:
            if (!matchAmPm(text, pos, fs, f.pm))
                return false;
            break;
        case Part::OptionalRest:
            // The date of a "c" pattern may be all there is; the tokens after this one are then
            // left unread and the time fields stay at -1.
            if (pos == n)
                return true;
            break;
        default:
            break;
        }
    }
    return true;
}

// A time as a clerk types it: hours and minutes, optional seconds and milliseconds, optional marker.
bool scanTime(const QString &text, qsizetype &pos, const FormatSettings &fs, ParsedFields &f)
{
    const qsizetype n = text.size();
    int value = 0, count = 0;
    if (!readDigits(text, pos, 1, 2, value, count))
        return false;
    f.hour = value;
    bool minutes = false;
    if (pos < n && text[pos] == fs.timeSeparator) {
        ++pos;
        if (!readDigits(text, pos, 1, 2, value, count))
            return false;
        f.minute = value;
        minutes = true;
        if (pos < n && text[pos] == fs.timeSeparator) {
            ++pos;
            if (!readDigits(text, pos, 1, 2, value, count))
                return false;
            f.second = value;
            if (pos < n && (text[pos] == QLatin1Char('.') || text[pos] == fs.decimalSeparator)) {
                ++pos;
                if (!readDigits(text, pos, 1, 3, value, count))
                    return false;
                f.msec = value;
            }
        }
    }
    // Blanks are skipped only in search of a marker. Without one the position goes back, so they
    // are not reported as part of the time.
    const qsizetype beforeMarker = pos;
    while (pos < n && isBlank(text[pos]))
        ++pos;
    if (!matchAmPm(text, pos, fs, f.pm))
        pos = beforeMarker;
    // A bare number is not a time: "5" is refused, while "5:00" and "5 pm" are accepted.
    return minutes || f.pm >= 0;
}

// Checks the fields and joins them into one value. Without a date the result lies on the zero
// date, unless requireDate forbids it. out is written at the very end, so a failure leaves it as
// it was.
bool buildDateTime(const ParsedFields &f, bool requireDate, DateTime &out)
{
    if (requireDate && !f.hasDate())
        return false;
    DateTime date;
    if (f.hasDate()) {
        // A date needs its year, while a missing month or day becomes 1: "03/2024" read with
        // "mm/yyyy" is 1 March 2024.
        if (f.year < 0 ||
            !DateTime::tryEncodeDate(f.year, f.month < 0 ? 1 : f.month, f.day < 0 ? 1 : f.day, date))
            return false;
    }
    int hour = f.hour < 0 ? 0 : f.hour;
    if (f.pm >= 0) {
        // With a marker the hour must be 1 to 12, which also refuses a marker without an hour. The
        // remainder by 12 turns 12 am into 0 and keeps 12 pm at 12.
        if (f.hour < 1 || f.hour > 12)
            return false;
        hour = f.hour % 12 + (f.pm == 1 ? 12 : 0);
    }
    DateTime time;
    if (!DateTime::tryEncodeTime(hour, std::max(f.minute, 0), std::max(f.second, 0), std::max(f.msec, 0),
                                 time))
        return false;
    // The sum holds before the zero date too, because the time always counts forward from
    // midnight: 1899-12-29 06:00 is -86,400,000 + 21,600,000 ms.
    out = DateTime::fromMsecs(date.msecs() + time.msecs());
    return true;
}

// Expects tokens already expanded by parseTokens; a nested time format would not be recognised
// here.
bool hasTimeField(const QList<PatternToken> &tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [](const PatternToken &t) {
        return t.part == Part::Hour || t.part == Part::Minute || t.part == Part::Second ||
               t.part == Part::Milli || t.part == Part::AmPm;
    });
}

} // namespace

// ---- Dates ---------------------------------------------------------------------------------------------

QString formatDateTime(const QString &pattern, const DateTime &value, const FormatSettings &fs)
{
    DateFields f;
    value.decodeDate(f.year, f.month, f.day);
    value.decodeTime(f.hour, f.minute, f.second, f.msec);
    f.dayOfWeek = value.dayOfWeek();
    f.hasTime = value.hasTime();
    QString out;
    // An empty pattern means "c": the short date, followed by the long time unless it is midnight.
    appendDateTime(out, lexPattern(pattern.isEmpty() ? QStringLiteral("c") : pattern), f, fs, 0);
    return out;
}

QString dateToStr(const DateTime &value, const FormatSettings &fs)
{
    // An empty format cannot be passed on, as formatDateTime would take it for "c" and might add a
    // time. "ddddd" expands to the same empty format and writes nothing.
    return formatDateTime(fs.shortDateFormat.isEmpty() ? QStringLiteral("ddddd") : fs.shortDateFormat, value,
                          fs);
}

QString timeToStr(const DateTime &value, const FormatSettings &fs)
{
    // The same guard as in dateToStr: with an empty long time format, "tt" writes nothing where an
    // empty pattern would write the date.
    return formatDateTime(fs.longTimeFormat.isEmpty() ? QStringLiteral("tt") : fs.longTimeFormat, value, fs);
}

QString dateTimeToStr(const DateTime &value, const FormatSettings &fs)
{
    return formatDateTime(QStringLiteral("c"), value, fs);
}

// ---- Reading dates ---------------------------------------------------------------------------------------

bool tryStrToDate(const QString &text, DateTime &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    ParsedFields f;
    qsizetype pos = 0;
    // The order matters: pos is final once matchPattern has returned, and fields from a partly
    // read text never reach buildDateTime.
    return matchPattern(t, pos, parseTokens(fs.shortDateFormat, fs), fs, f) && pos == t.size() &&
           buildDateTime(f, true, out);
}

DateTime strToDate(const QString &text, const FormatSettings &fs)
{
    DateTime value;
    if (!tryStrToDate(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return value;
}

// Tries the short date format first, alone or followed by blanks and a time, and then the whole
// text as a time on the zero date. A text that fits the date format to its end but names no real
// date fails at once.
bool tryStrToDateTime(const QString &text, DateTime &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    {
        ParsedFields f;
        qsizetype pos = 0;
        // hasDate matters when the short date format is empty or holds no date fields: it would
        // match without reading a date.
        if (matchPattern(t, pos, parseTokens(fs.shortDateFormat, fs), fs, f) && f.hasDate()) {
            if (pos == t.size())
                return buildDateTime(f, true, out);
            if (isBlank(t[pos])) {
                while (pos < t.size() && isBlank(t[pos]))
                    ++pos;
                if (scanTime(t, pos, fs, f) && pos == t.size())
                    return buildDateTime(f, true, out);
            }
        }
    }
    // Starts over with fresh fields, since the first attempt may have left some behind: "12:30"
    // against "dd/mm/yyyy" stores day 12 before it fails at the separator.
    ParsedFields f;
    qsizetype pos = 0;
    return scanTime(t, pos, fs, f) && pos == t.size() && buildDateTime(f, false, out);
}

DateTime strToDateTime(const QString &text, const FormatSettings &fs)
{
    DateTime value;
    if (!tryStrToDateTime(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return value;
}

// Reads by the given pattern, with an empty one meaning "c". No date is required, so a pattern of
// time fields alone gives a time on the zero date.
bool tryStrToDateTimeByFormat(const QString &text, const QString &pattern, DateTime &out,
                              const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    ParsedFields f;
    qsizetype pos = 0;
    return matchPattern(t, pos, parseTokens(pattern.isEmpty() ? QStringLiteral("c") : pattern, fs), fs, f) &&
           pos == t.size() && buildDateTime(f, false, out);
}

DateTime strToDateTimeByFormat(const QString &text, const QString &pattern, const FormatSettings &fs)
{
    DateTime value;
    if (!tryStrToDateTimeByFormat(text, pattern, value, fs)) {
        // The pattern is expanded again just to word the message: it speaks of a time if the
        // pattern, nested formats included, has a time field.
        const bool withTime = pattern.isEmpty() || hasTimeField(parseTokens(pattern, fs));
        throw EConvertError((withTime ? QStringLiteral("'%1' is not a valid date and time")
                                      : QStringLiteral("'%1' is not a valid date"))
                                .arg(text));
    }
    return value;
}

} // namespace quorva
