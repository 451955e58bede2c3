#pragma once

#include "formatsettings.h"
#include "variant.h"

#include <QString>
#include <cstdint>

namespace quorva {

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
QString formatFloat(const QString &pattern, double value,
                    const FormatSettings &fs = FormatSettings::global());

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
QString format(const QString &fmt, const VariantList &args,
               const FormatSettings &fs = FormatSettings::global());

QString floatToStr(double value,
                   const FormatSettings &fs = FormatSettings::global()); // 15 significant digits
QString currToStr(Currency value, const FormatSettings &fs = FormatSettings::global());

// Text to numbers: surrounding blanks allowed, the settings' decimal separator, no grouping.
// Integers: an optional sign and decimal digits within the 64-bit range. Floats: an optional sign,
// digits with at most one decimal separator ("5", ",5", "5,") and an optional exponent ("1,5E3").
bool tryStrToInt(const QString &text, std::int64_t &out);
std::int64_t strToInt(const QString &text); // EConvertError "'x' is not a valid integer value"
bool tryStrToFloat(const QString &text, double &out, const FormatSettings &fs = FormatSettings::global());
double
strToFloat(const QString &text,
           const FormatSettings &fs = FormatSettings::global()); // "'x' is not a valid floating point value"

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
