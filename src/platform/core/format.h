#pragma once

#include "datetime.h"
#include "variant.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quorva {

// The regional settings every text conversion of the module reads. One process-wide instance exists
// (global()); code may change it at run time (query by example switches the short date format), and
// every conversion that is not given settings explicitly uses the instance as it is at that moment.
// The instance is not synchronised: change it only from the thread that owns the user interface (or
// before other threads start); code on other threads should pass settings of its own.
struct FormatSettings
{
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QString currencyString = QStringLiteral("$");
    int currencyDecimals = 2;
    // Where "%m" puts the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int currencyFormat = 2;
    // The same for negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$",
    // 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
    int negCurrFormat = 9;
    QString timeAmString = QStringLiteral("a.m.");
    QString timePmString = QStringLiteral("p.m.");
    QStringList shortMonthNames; // "ene" … "dic"
    QStringList longMonthNames;  // "enero" … "diciembre"
    QStringList shortDayNames;   // "dom" … "sáb", Sunday first
    QStringList longDayNames;    // "domingo" … "sábado"

    FormatSettings(); // Spanish names, the defaults above

    static FormatSettings &global();
};

// Number patterns as the suite writes them: "#,###.00", "#,#", "#,##0.00", "0", "###0.00"; '0' and '#'
// digit places, ',' anywhere in the integer part turns grouping on, '.' the decimal point, quoted text
// and other characters copied, up to three sections "positive;negative;zero". Output uses the settings'
// separators. Halves round away from zero, as the suite's pattern formatting does.
//  - The value is rounded to as many decimals as there are places after '.'; a '0' place always shows a
//    digit, a '#' place only a significant one, so zero gives "" with "#,###", ",00" with "#,###.00" and
//    "0,00" with "#,##0.00". The decimal separator appears only when a decimal digit follows it.
//  - Integer digits beyond the places in the pattern are written before the first place.
//  - A negative value without a negative section gets a leading '-'; a value that rounds to zero uses
//    the zero section (or the positive one) and never shows a sign. An empty negative or zero section
//    means the positive one; an empty pattern (or positive section) gives floatToStr().
//  - Rounding works on the decimal the value stands for (15 significant digits), so 1.005 with "0.00"
//    gives "1,01" as typed, not the "1,00" its binary neighbour would give.
//  - Scientific notation ('E+') is not a pattern feature here: 'E' is copied like other text.
QString formatFloat(const QString &pattern, double value, const FormatSettings &fs = FormatSettings::global());

// printf-like formatting as the suite uses it: %d %u %s %f %n %m %e %g %x %p and %%, with index,
// left-justify, width and precision ("%2.2n" is a number with grouping and two decimals, "%d %%").
// A directive that does not fit its argument raises EConvertError ("Format '…' invalid or incompatible
// with argument").
//
// A directive is "%" ["index:"] ["-"] [width] ["." precision] type; index, width and precision may be
// "*" (the next argument, an integer). After an index the following directives continue with the
// argument after it. The argument's variant type decides what it may fill, as the suite's typed
// argument lists do:
//  - d u x p: integers only (a double, even 5.0, is refused); precision is the minimum digit count;
//    u and x show a negative Int16/Int32 as its 32-bit and an Int64 as its 64-bit two's complement;
//    p is upper-case hexadecimal of at least 8 digits.
//  - s: text (an unassigned variant is ""); precision is the maximum length.
//  - f n m e g: double, currency, date-time (its day count) and integers. f, n, m: precision is the
//    number of decimals (default 2, currency decimals for m), n and m group thousands; e: precision
//    significant digits (default 15), "d,dddE+ddd"; g: the shorter of fixed and scientific with precision
//    significant digits (default 15), as floatToStr writes it. Halves round away from zero on the decimal
//    the value stands for.
// A missing argument raises EConvertError ("No argument for format '…'"); the message quotes the whole
// format text.
QString format(const QString &fmt, const VariantList &args, const FormatSettings &fs = FormatSettings::global());

// Date and time patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm a/p ampm,
// "/" and ":" as the settings' separators, quoted literals, "c" for the short date and long time;
// "mm" right after an hour means minutes. Month and day names are the settings' Spanish names.
// Letters are read without regard to case ("dd/MM/yyyy"); "yyy" and longer write four digits, "ddddd"
// the short and "dddddd" the long date format, "t" the short and "tt" the long time format; am/pm and
// a/p are written in the case of the pattern and switch hours to the 12-hour clock, "ampm" writes the
// settings' strings. "c" leaves the time out at midnight; an empty pattern means "c". Other characters,
// letters without a meaning included, are copied.
QString formatDateTime(const QString &pattern, const DateTime &value,
                       const FormatSettings &fs = FormatSettings::global());

QString floatToStr(double value, const FormatSettings &fs = FormatSettings::global()); // 15 significant digits
QString currToStr(Currency value, const FormatSettings &fs = FormatSettings::global());
QString dateToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
QString timeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
// The short date, then the long time when the value has a time of day.
QString dateTimeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());

// Text to numbers: surrounding blanks allowed, the settings' decimal separator, no grouping.
// Integers: an optional sign and decimal digits within the 64-bit range. Floats: an optional sign,
// digits with at most one decimal separator ("5", ",5", "5,") and an optional exponent ("1,5E3").
bool tryStrToInt(const QString &text, std::int64_t &out);
std::int64_t strToInt(const QString &text); // EConvertError "'x' is not a valid integer value"
bool tryStrToFloat(const QString &text, double &out, const FormatSettings &fs = FormatSettings::global());
double strToFloat(const QString &text,
                  const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid floating point value"

// Text to dates by the settings' short date format (its order of day, month and year) and an optional
// time; two-digit years fall in the window 1950-2049.
// Reading follows the pattern as formatDateTime() writes it: "/" stands for the date separator, other
// literals must match (without regard to case), a blank matches one or more blanks. A numeric field
// between separators takes 1-2 digits (a year 1-4); fields written next to each other ("yyyymmdd")
// take their full width. strToDate() reads the date alone; strToDateTime() reads a date followed by
// an optional time, or a time alone: hours, minutes, optional seconds and milliseconds ("." or the
// decimal separator), and an optional am/pm marker.
bool tryStrToDate(const QString &text, DateTime &out, const FormatSettings &fs = FormatSettings::global());
DateTime strToDate(const QString &text, const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid date"
bool tryStrToDateTime(const QString &text, DateTime &out, const FormatSettings &fs = FormatSettings::global());
DateTime strToDateTime(const QString &text,
                       const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid date and time"
// Text to a date-time by an explicit pattern of the kinds formatDateTime writes ("yyyy-mm-dd",
// "ddmmyyyy", "yyyy/mmm/dd", "yyyy-mm-dd hh:nn:ss" …); month abbreviations are matched without regard
// to case. "mmm" and "mmmm" accept the short and the long month names; day names are read and not
// checked against the date. A pattern without a year, month and day gives a time on the zero date; one
// with a year but no day or month takes the first. Raises "'x' is not a valid date" for a pattern
// without time fields and "'x' is not a valid date and time" otherwise.
bool tryStrToDateTimeByFormat(const QString &text, const QString &pattern, DateTime &out,
                              const FormatSettings &fs = FormatSettings::global());
DateTime strToDateTimeByFormat(const QString &text, const QString &pattern,
                               const FormatSettings &fs = FormatSettings::global());

// Rounding half to even at the given number of decimals (0: to a whole number), computed so that
// amounts such as 2.675 written in decimal round as a clerk expects.
// The value is first read as the decimal it stands for: its 15 significant digits (beyond 1e15, where
// doubles hold whole numbers, the exact shortest digits), so 2.675 is a half and becomes 2.68, and
// 0.575 * 100 (57.49999999999999 in binary) is the half 57.5 and becomes 58. Negative decimals round
// to tens, hundreds … Non-finite values come back unchanged. roundHalfEvenToInt() raises EConvertError
// ("Arithmetic overflow") for values outside the 64-bit range and for NaN.
double roundHalfEven(double value, int decimals = 0);
std::int64_t roundHalfEvenToInt(double value);

} // namespace quorva
