#pragma once

#include "datetime.h"
#include "formatsettings.h"

#include <QString>

namespace quorva {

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

QString dateToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
QString timeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());
// The short date, then the long time when the value has a time of day.
QString dateTimeToStr(const DateTime &value, const FormatSettings &fs = FormatSettings::global());

// Text to dates by the settings' short date format (its order of day, month and year) and an optional
// time; two-digit years fall in the window 1950-2049.
// Reading follows the pattern as formatDateTime() writes it: "/" stands for the date separator, other
// literals must match (without regard to case), a blank matches one or more blanks. A numeric field
// between separators takes 1-2 digits (a year 1-4); fields written next to each other ("yyyymmdd")
// take their full width. strToDate() reads the date alone; strToDateTime() reads a date followed by
// an optional time, or a time alone: hours, minutes, optional seconds and milliseconds ("." or the
// decimal separator), and an optional am/pm marker.
bool tryStrToDate(const QString &text, DateTime &out, const FormatSettings &fs = FormatSettings::global());
DateTime strToDate(const QString &text,
                   const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid date"
bool tryStrToDateTime(const QString &text, DateTime &out,
                      const FormatSettings &fs = FormatSettings::global());
DateTime
strToDateTime(const QString &text,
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

} // namespace quorva
