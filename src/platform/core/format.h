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
QString formatFloat(const QString &pattern, double value, const FormatSettings &fs = FormatSettings::global());

// printf-like formatting as the suite uses it: %d %u %s %f %n %m %e %g %x %p and %%, with index,
// left-justify, width and precision ("%2.2n" is a number with grouping and two decimals, "%d %%").
// A directive that does not fit its argument raises EConvertError ("Format '…' invalid or incompatible
// with argument").
QString format(const QString &fmt, const VariantList &args, const FormatSettings &fs = FormatSettings::global());

// Date and time patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm a/p ampm,
// "/" and ":" as the settings' separators, quoted literals, "c" for the short date and long time;
// "mm" right after an hour means minutes. Month and day names are the settings' Spanish names.
QString formatDateTime(const QString &pattern, const DateTime &value,
                       const FormatSettings &fs = FormatSettings::global());

QString floatToStr(double value, const FormatSettings &fs = FormatSettings::global()); // 15 significant digits
QString currToStr(Currency value, const FormatSettings &fs = FormatSettings::global());
QString dateToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
QString timeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
// The short date, then the long time when the value has a time of day.
QString dateTimeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());

// Text to numbers: surrounding blanks allowed, the settings' decimal separator, no grouping.
bool tryStrToInt(const QString &text, std::int64_t &out);
std::int64_t strToInt(const QString &text); // EConvertError "'x' is not a valid integer value"
bool tryStrToFloat(const QString &text, double &out, const FormatSettings &fs = FormatSettings::global());
double strToFloat(const QString &text,
                  const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid floating point value"

// Text to dates by the settings' short date format (its order of day, month and year) and an optional
// time; two-digit years fall in the window 1950-2049.
bool tryStrToDate(const QString &text, DateTime &out, const FormatSettings &fs = FormatSettings::global());
DateTime strToDate(const QString &text, const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid date"
bool tryStrToDateTime(const QString &text, DateTime &out, const FormatSettings &fs = FormatSettings::global());
DateTime strToDateTime(const QString &text,
                       const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid date and time"
// Text to a date-time by an explicit pattern of the kinds formatDateTime writes ("yyyy-mm-dd",
// "ddmmyyyy", "yyyy/mmm/dd", "yyyy-mm-dd hh:nn:ss" …); month abbreviations are matched without regard
// to case.
bool tryStrToDateTimeByFormat(const QString &text, const QString &pattern, DateTime &out,
                              const FormatSettings &fs = FormatSettings::global());
DateTime strToDateTimeByFormat(const QString &text, const QString &pattern,
                               const FormatSettings &fs = FormatSettings::global());

// Rounding half to even at the given number of decimals (0: to a whole number), computed so that
// amounts such as 2.675 written in decimal round as a clerk expects.
double roundHalfEven(double value, int decimals = 0);
std::int64_t roundHalfEvenToInt(double value);

} // namespace quorva
