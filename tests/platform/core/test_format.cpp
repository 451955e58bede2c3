/*
 * Pins down the conversions between values and text: number and date patterns, directive
 * formatting, reading dates and numbers back, and rounding half to even. Table suites pair a row
 * struct with one check, and the expected text is decoded as UTF-8. Where a check passes a default
 * FormatSettings, the decimal separator is a comma, the thousand separator a point and the names
 * are Spanish. The tests built on GlobalSettingsTest edit the process-wide settings instead and
 * depend on its SetUp and TearDown to undo that.
 */
#include "platform/core/exception.h"
#include "platform/core/format.h"

#include <cctype>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace quorva;

namespace {

// Names the rows of any table whose row type has a name field. GoogleTest accepts only ASCII
// letters, digits and underscores here and wants each name to be unique within its suite, so a new
// row must follow both rules.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// Leaving out the time gives midnight, so at(2024, 3, 5) is a pure date. Fields that form no date
// raise EConvertError from encode, and in a table that would happen outside any test body.
DateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return DateTime::encode(y, m, d, h, n, s, ms);
}

// Every test that changes the process-wide settings restores them, so the order of tests never matters.
class GlobalSettingsTest : public testing::Test
{
protected:
    // global() hands out the shared object itself, so the whole of it is copied before the test
    // body may edit it.
    void SetUp() override { m_saved = FormatSettings::global(); }
    // GoogleTest runs this after a failed assertion too, so a broken test does not pass its
    // separators or date format on to the next one.
    void TearDown() override { FormatSettings::global() = m_saved; }

private:
    FormatSettings m_saved;
};

// ---- formatFloat ---------------------------------------------------------------------------------------

struct FloatRow
{
    const char *name;
    // Up to three sections split by semicolons: positive, negative and zero. A '#' place writes a
    // digit only when there is one, a '0' place writes one regardless, and a comma asks for
    // grouping. Quoted text is copied, semicolons included.
    const char *pattern;
    // Rounding comes before the choice of sign and section. With two decimals -0.001 becomes zero,
    // so it loses its minus sign, or takes the zero section where there is one.
    double value;
    const char *expected;
};

class FormatFloatTest : public testing::TestWithParam<FloatRow>
{
};

TEST_P(FormatFloatTest, WritesThePattern)
{
    const FloatRow &r = GetParam();
    // The settings are passed explicitly, so these rows do not go through the overload that takes
    // the process-wide ones.
    EXPECT_EQ(formatFloat(QString::fromUtf8(r.pattern), r.value, FormatSettings()),
              QString::fromUtf8(r.expected));
}

// Halves round away from zero and are judged on the decimal as typed: 1.005 is stored slightly
// below the half but must still give 1,01. A carry can open a new group, as 999999.995 becomes
// 1.000.000,00. With '#' before the separator, 0.5 is written as ",50" without a leading zero. A
// negative section of its own drops the sign, so -5 gives (5,00), while an empty one falls back to
// the first section and keeps it, so -1.25 gives -1,3. NaN and infinity ignore the pattern.
INSTANTIATE_TEST_SUITE_P(
    Format, FormatFloatTest,
    testing::Values(
        // "#,###.00": amounts of the assignment screen.
        FloatRow{"Amount_Grouped", "#,###.00", 1234.5, "1.234,50"},
        FloatRow{"Amount_Millions", "#,###.00", 1234567.891, "1.234.567,89"},
        FloatRow{"Amount_Zero_NoIntegerDigit", "#,###.00", 0, ",00"},
        FloatRow{"Amount_BelowOne", "#,###.00", 0.5, ",50"},
        FloatRow{"Amount_Negative", "#,###.00", -1234.5, "-1.234,50"},
        FloatRow{"Amount_HalfAwayFromZero", "#,###.00", 0.125, ",13"},
        FloatRow{"Amount_NegativeHalfAwayFromZero", "#,###.00", -0.125, "-,13"},
        FloatRow{"Amount_HalfAsTyped_1005", "#,###.00", 1.005, "1,01"},
        FloatRow{"Amount_HalfAsTyped_2675", "#,###.00", 2.675, "2,68"},
        FloatRow{"Amount_CarryIntoNewGroup", "#,###.00", 999999.995, "1.000.000,00"},
        FloatRow{"Amount_Huge", "#,###.00", 1e20, "100.000.000.000.000.000.000,00"},
        // "#,#": free space in MB; nothing but optional places, so zero writes nothing.
        FloatRow{"Short_Grouped", "#,#", 1234567, "1.234.567"}, FloatRow{"Short_Zero_Empty", "#,#", 0, ""},
        FloatRow{"Short_RoundsToZero_Empty", "#,#", 0.4, ""},
        FloatRow{"Short_RoundsUpToNewGroup", "#,#", 999.5, "1.000"},
        FloatRow{"Short_Negative", "#,#", -12, "-12"},
        FloatRow{"Short_SixteenDigitWholeNumber", "#,#", 1234567890123456.0, "1.234.567.890.123.456"},
        // "#,###.##": sums of a column; the decimal separator only with decimals after it.
        FloatRow{"Optional_OneDecimal", "#,###.##", 1234.5, "1.234,5"},
        FloatRow{"Optional_NoDecimals_NoSeparator", "#,###.##", 1234, "1.234"},
        FloatRow{"Optional_Rounded", "#,###.##", 1234.567, "1.234,57"},
        FloatRow{"Optional_Zero_Empty", "#,###.##", 0, ""},
        FloatRow{"Optional_BelowOne", "#,###.##", 0.5, ",5"},
        FloatRow{"Optional_GroupingOnlyEmpty", "#,###", 0, ""},
        // "#,##0.00": spreadsheet amounts; a '0' place always shows.
        FloatRow{"Required_Zero", "#,##0.00", 0, "0,00"},
        FloatRow{"Required_BelowOne", "#,##0.00", 0.5, "0,50"},
        FloatRow{"Required_NegativeRoundsToZero_NoSign", "#,##0.00", -0.001, "0,00"},
        FloatRow{"Required_FifteenDigits", "#,##0.00", 123456789012.345, "123.456.789.012,35"},
        FloatRow{"Required_Quadrillion", "#,##0.00", 1e15, "1.000.000.000.000.000,00"},
        // "0" and "###0.00": no grouping.
        FloatRow{"Whole_HalfUp", "0", 2.5, "3"}, FloatRow{"Whole_NegativeHalf", "0", -2.5, "-3"},
        FloatRow{"Whole_Zero", "0", 0, "0"}, FloatRow{"Whole_NegativeRoundsToZero", "0", -0.4, "0"},
        FloatRow{"Whole_NoGrouping", "0", 1234567, "1234567"},
        FloatRow{"Ungrouped_Amount", "###0.00", 1234.5, "1234,50"},
        FloatRow{"Ungrouped_Zero", "###0.00", 0, "0,00"},
        FloatRow{"Ungrouped_Negative", "###0.00", -1234.567, "-1234,57"},
        FloatRow{"Ungrouped_MoreDigitsThanPlaces", "###0.00", 123456.7, "123456,70"},
        // Padding, places without integer digits, literals and sections.
        FloatRow{"LeadingZeros", "000", 5, "005"},
        FloatRow{"LeadingZerosAndDecimals", "00.000", 3.14159, "03,142"},
        FloatRow{"NoIntegerPlaces", ".00", 12.5, "12,50"},
        FloatRow{"QuotedText", "'$ '#,##0.00' MB'", 1234.5, "$ 1.234,50 MB"},
        FloatRow{"DoubleQuotedText", "\"Total: \"0", 7, "Total: 7"},
        FloatRow{"SemicolonInQuotes", "'a;b' 0", 5, "a;b 5"},
        FloatRow{"OtherCharactersCopied", "0 %", 45, "45 %"},
        FloatRow{"Sections_Positive", "#,##0.00;(#,##0.00);'cero'", 5, "5,00"},
        FloatRow{"Sections_Negative_NoSign", "#,##0.00;(#,##0.00);'cero'", -5, "(5,00)"},
        FloatRow{"Sections_Zero", "#,##0.00;(#,##0.00);'cero'", 0, "cero"},
        FloatRow{"Sections_RoundsToZero", "#,##0.00;(#,##0.00);'cero'", -0.001, "cero"},
        FloatRow{"Sections_EmptyNegativeUsesPositive", "0.0;;'nada'", -1.25, "-1,3"},
        FloatRow{"Sections_EmptyZeroUsesPositive", "0.0;(0.0);", 0, "0,0"},
        FloatRow{"EmptyPattern_General", "", 1234.5, "1234,5"},
        FloatRow{"NotANumber", "#,##0.00", std::nan(""), "NAN"},
        FloatRow{"Infinite", "#,##0.00", -std::numeric_limits<double>::infinity(), "-INF"}),
    rowName<FloatRow>);

TEST(Format, FormatFloatUsesTheGivenSeparators)
{
    FormatSettings fs;
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(',');
    // The comma and point inside a pattern are placeholders and not output: the pattern is the
    // same as in the table above, and only the settings decide which characters are written.
    EXPECT_EQ(formatFloat(QStringLiteral("#,###.00"), 1234567.5, fs), QStringLiteral("1,234,567.50"));
    // The n directive has to take its separators from the same settings object as formatFloat.
    EXPECT_EQ(format(QStringLiteral("%2.2n"), {1234567.891}, fs), QStringLiteral("1,234,567.89"));
}

// ---- format ------------------------------------------------------------------------------------------

struct FormatRow
{
    const char *name;
    // A directive is a percent sign, then optionally an argument index with a colon, a minus for
    // left justification, a width and a point with a precision, and last the type letter in either
    // case. A star takes the width or precision from the argument list.
    const char *fmt;
    // The type held by each element matters, not just its value: 5 and 5.0 are different
    // arguments, and %d accepts the first but refuses the second.
    VariantList args;
    const char *expected;
};

class FormatTest : public testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatTest, WritesTheDirectives)
{
    const FormatRow &r = GetParam();
    EXPECT_EQ(format(QString::fromUtf8(r.fmt), r.args, FormatSettings()), QString::fromUtf8(r.expected));
}

// An index moves the position for what follows: "%1:s %s %0:s" with a, b, c writes b, goes on to
// c, then jumps back to a. Stars consume arguments in order, so "%-*.*f|" with 8, 1, 2.25 writes
// 2,3 padded on the right to 8 characters. For %e and %g the precision counts significant digits,
// not decimals: 1234.5 under %.3g needs four integer digits and turns into 1,23E3. Integer width
// follows the argument: -1 under %u is taken as 32 bits, an int64 of -1 under %x gives sixteen
// digits.
INSTANTIATE_TEST_SUITE_P(
    Format, FormatTest,
    testing::Values(
        FormatRow{"Percent", "%d %%", {5}, "5 %"},
        FormatRow{"MessageWithPositionAndName",
                  "No se ha asignado el parámetro %d de la consulta %s",
                  {3, "QryNmEasig"},
                  "No se ha asignado el parámetro 3 de la consulta QryNmEasig"},
        FormatRow{"Decimal_Width", "%5d|", {42}, "   42|"},
        FormatRow{"Decimal_LeftJustified", "%-5d|", {42}, "42   |"},
        FormatRow{"Decimal_PrecisionPadsZerosAfterSign", "%.3d", {-5}, "-005"},
        FormatRow{
            "Decimal_Int64Minimum", "%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        FormatRow{"Decimal_Smallint", "%d", {std::int16_t(-7)}, "-7"},
        FormatRow{"Unsigned_NegativeIntegerAs32Bit", "%u", {-1}, "4294967295"},
        FormatRow{"Hex_UpperCase", "%x", {255}, "FF"}, FormatRow{"Hex_Precision", "%.4x", {255}, "00FF"},
        FormatRow{"Hex_NegativeInt64", "%x", {std::int64_t(-1)}, "FFFFFFFFFFFFFFFF"},
        FormatRow{"Pointer_EightDigits", "%p", {255}, "000000FF"},
        FormatRow{"String", "[%s]", {"abc"}, "[abc]"}, FormatRow{"String_Width", "%5s|", {"ab"}, "   ab|"},
        FormatRow{"String_LeftJustified", "%-5s|", {"ab"}, "ab   |"},
        FormatRow{"String_PrecisionTruncates", "%.2s", {"abcdef"}, "ab"},
        FormatRow{"String_Unassigned", "[%s]", {Variant()}, "[]"},
        FormatRow{"String_Accents", "%s", {"Jefatura de Compañía"}, "Jefatura de Compañía"},
        FormatRow{"Number_ReportAmount", "%2.2n", {1234567.891}, "1.234.567,89"},
        FormatRow{"Number_Small", "%2.2n", {5.0}, "5,00"},
        FormatRow{"Number_NegativeHalf", "%2.2n", {-0.005}, "-0,01"},
        FormatRow{"Number_NoDecimals", "%.0n", {1234567.5}, "1.234.568"},
        FormatRow{"Number_DefaultTwoDecimals", "%n", {1000.0}, "1.000,00"},
        FormatRow{"Number_FromInteger", "%2.2n", {1500}, "1.500,00"},
        FormatRow{"Number_FromCurrency", "%2.2n", {Currency{12345000}}, "1.234,50"},
        FormatRow{"Number_Width", "%12.2n|", {1234.5}, "    1.234,50|"},
        FormatRow{"Fixed_Default", "%f", {3.14159}, "3,14"},
        FormatRow{"Fixed_HalfAsTyped", "%.2f", {1.005}, "1,01"},
        FormatRow{"Fixed_NoGrouping", "%.1f", {1234567.25}, "1234567,3"},
        FormatRow{"Fixed_NegativeZeroDecimals", "%.0f", {-2.5}, "-3"},
        FormatRow{"Fixed_DateTimeDays", "%.2f", {DateTime::fromDays(1.5)}, "1,50"},
        FormatRow{"Money", "%m", {1234.5}, "$ 1.234,50"},
        FormatRow{"Money_Negative", "%m", {-5.0}, "-$ 5,00"},
        FormatRow{"Money_Precision", "%.0m", {1234.5}, "$ 1.235"},
        FormatRow{"Scientific", "%e", {1234.5}, "1,23450000000000E+003"},
        FormatRow{"Scientific_Precision", "%.3e", {0.000123456}, "1,23E-004"},
        FormatRow{"Scientific_Zero", "%.2e", {0.0}, "0,0E+000"},
        FormatRow{"General_Fixed", "%g", {1234.5}, "1234,5"},
        FormatRow{"General_Large", "%g", {1e20}, "1E20"},
        FormatRow{"General_Precision", "%.3g", {1234.5}, "1,23E3"},
        FormatRow{"General_Small", "%g", {0.000001}, "1E-6"},
        FormatRow{"Index_Reorders", "%1:s %0:s", {"a", "b"}, "b a"},
        FormatRow{"Index_ContinuesAfter", "%1:s %s %0:s", {"a", "b", "c"}, "b c a"},
        FormatRow{"Star_Width", "%*d|", {5, 42}, "   42|"},
        FormatRow{"Star_NegativeWidthLeftJustifies", "%*d|", {-5, 42}, "42   |"},
        FormatRow{"Star_WidthAndPrecision", "%-*.*f|", {8, 1, 2.25}, "2,3     |"},
        FormatRow{"Star_Precision", "%.*s", {2, "abcdef"}, "ab"},
        FormatRow{"UpperCaseType", "%D-%S", {1, "x"}, "1-x"},
        FormatRow{"NoDirectives", "sin directivas", {}, "sin directivas"}),
    rowName<FormatRow>);

struct FormatErrorRow
{
    const char *name;
    const char *fmt;
    VariantList args;
    const char *message;
};

class FormatErrorTest : public testing::TestWithParam<FormatErrorRow>
{
};

TEST_P(FormatErrorTest, RaisesConvertError)
{
    const FormatErrorRow &r = GetParam();
    try {
        // The result is dropped because the call must not return at all. An exception of another
        // type is not caught here, and GoogleTest reports it as a failure.
        format(QString::fromUtf8(r.fmt), r.args, FormatSettings());
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(r.message));
    }
}

// There are two messages, one for a directive that is malformed or does not match its argument and
// one for a missing argument; both quote the whole format, not just the directive. Nothing is
// converted to fit: the text "12" is refused by %d and the integer 5 by %s. A null Variant is
// refused by %s, although an unassigned one is written as empty text in the table above.
INSTANTIATE_TEST_SUITE_P(
    Format, FormatErrorTest,
    testing::Values(
        FormatErrorRow{"Decimal_Double", "%d", {5.0}, "Format '%d' invalid or incompatible with argument"},
        FormatErrorRow{"Decimal_Text_QuotesWholeFormat",
                       "Total: %d",
                       {"12"},
                       "Format 'Total: %d' invalid or incompatible with argument"},
        FormatErrorRow{"Decimal_Boolean", "%d", {true}, "Format '%d' invalid or incompatible with argument"},
        FormatErrorRow{
            "Decimal_Null", "%d", {Variant::null()}, "Format '%d' invalid or incompatible with argument"},
        FormatErrorRow{"String_Integer", "%s", {5}, "Format '%s' invalid or incompatible with argument"},
        FormatErrorRow{
            "String_Null", "%s", {Variant::null()}, "Format '%s' invalid or incompatible with argument"},
        FormatErrorRow{"Fixed_Text", "%f", {"1,5"}, "Format '%f' invalid or incompatible with argument"},
        FormatErrorRow{"Hex_Double", "%x", {1.0}, "Format '%x' invalid or incompatible with argument"},
        FormatErrorRow{"UnknownType", "%k", {5}, "Format '%k' invalid or incompatible with argument"},
        FormatErrorRow{"PercentAtEnd", "50 %", {}, "Format '50 %' invalid or incompatible with argument"},
        FormatErrorRow{"StarWithText", "%*d", {"x", 5}, "Format '%*d' invalid or incompatible with argument"},
        FormatErrorRow{"MissingArgument", "%d y %d", {1}, "No argument for format '%d y %d'"},
        FormatErrorRow{"IndexBeyondArguments", "%3:s", {"a"}, "No argument for format '%3:s'"}),
    rowName<FormatErrorRow>);

// ---- formatDateTime ------------------------------------------------------------------------------------

struct DatePatternRow
{
    const char *name;
    // Letters count in either case. A single letter writes no leading zero, a doubled one pads to
    // two digits, and longer runs of d or m select names. Slash and colon stand for the separators
    // in the settings.
    const char *pattern;
    DateTime value;
    const char *expected;
};

class FormatDateTimeTest : public testing::TestWithParam<DatePatternRow>
{
};

TEST_P(FormatDateTimeTest, WritesThePattern)
{
    const DatePatternRow &r = GetParam();
    EXPECT_EQ(formatDateTime(QString::fromUtf8(r.pattern), r.value, FormatSettings()),
              QString::fromUtf8(r.expected));
}

// Tuesday, 5 March 2024, 14:07:09.045.
const DateTime sample = at(2024, 3, 5, 14, 7, 9, 45);

// The letters mm mean minutes straight after an hour and the month elsewhere, so "hh:mm dd/mm"
// gives 14:07 05/03. A marker at the end changes the hour before it to the 12-hour clock, where
// 0:30 is 12:30 am and noon is 12:00 pm. The pattern c, also used for an empty pattern, leaves the
// time out at exactly midnight. This sample is a Tuesday in March, so ddd and mmm both write
// "mar"; the long names tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Format, FormatDateTimeTest,
    testing::Values(
        DatePatternRow{"DayMonthYear", "dd/mm/yyyy", sample, "05/03/2024"},
        DatePatternRow{"MonthDayYear", "mm/dd/yyyy", sample, "03/05/2024"},
        DatePatternRow{"YearMonthDay", "yyyy/mm/dd", sample, "2024/03/05"},
        DatePatternRow{"IsoLike_LiteralDash", "yyyy-mm-dd", sample, "2024-03-05"},
        DatePatternRow{"MonthAbbreviation", "yyyy/mmm/dd", sample, "2024/mar/05"},
        DatePatternRow{"MonthAbbreviationDash", "yyyy-mmm-dd", sample, "2024-mar-05"},
        DatePatternRow{"Compact", "yyyymmdd", sample, "20240305"},
        DatePatternRow{"CompactDayBeforeMonth", "yyyyddmm", sample, "20240503"},
        DatePatternRow{"CompactDayFirst", "ddmmyyyy", sample, "05032024"},
        DatePatternRow{"ThreeYearLettersAreFourDigits", "ddmmyyy", sample, "05032024"},
        DatePatternRow{"UpperCaseLetters", "dd/MM/yyyy", sample, "05/03/2024"},
        DatePatternRow{"Time", "hh:nn:ss", sample, "14:07:09"},
        DatePatternRow{"MinutesAfterHour", "hh:mm", sample, "14:07"},
        DatePatternRow{"MonthAfterDayEvenAfterTime", "hh:mm dd/mm", sample, "14:07 05/03"},
        DatePatternRow{"NoLeadingZeros", "d/m/yy h:n:s", sample, "5/3/24 14:7:9"},
        DatePatternRow{"Milliseconds", "ss.zzz", sample, "09.045"},
        DatePatternRow{"MillisecondsUnpadded", "z", sample, "45"},
        DatePatternRow{"LongDate", "dddd, d' de 'mmmm' de 'yyyy", sample, "martes, 5 de marzo de 2024"},
        DatePatternRow{"ShortDayName", "ddd", sample, "mar"},
        DatePatternRow{"AccentedDayName", "dddd", at(2024, 3, 6), "miércoles"},
        DatePatternRow{"AmPmLowerCase", "h:nn am/pm", sample, "2:07 pm"},
        DatePatternRow{"AmPmUpperCase", "hh:nn AM/PM", sample, "02:07 PM"},
        DatePatternRow{"AmPmLetter", "h a/p", sample, "2 p"},
        DatePatternRow{"AmPmSettingsStrings", "h:nn ampm", at(2024, 3, 5, 9, 30), "9:30 a.m."},
        DatePatternRow{"MidnightIsTwelveAm", "h:nn am/pm", at(2024, 3, 5, 0, 30), "12:30 am"},
        DatePatternRow{"NoonIsTwelvePm", "h:nn am/pm", at(2024, 3, 5, 12, 0), "12:00 pm"},
        DatePatternRow{"ShortDateAndLongTime", "c", sample, "05/03/2024 14:07:09"},
        DatePatternRow{"ShortDateAtMidnight", "c", at(2024, 3, 5), "05/03/2024"},
        DatePatternRow{"EmptyPatternIsC", "", sample, "05/03/2024 14:07:09"},
        DatePatternRow{"FiveDaysShortDate", "ddddd", sample, "05/03/2024"},
        DatePatternRow{"SixDaysLongDate", "dddddd", sample, "martes, 5 de marzo de 2024"},
        DatePatternRow{"ShortAndLongTime", "t|tt", sample, "14:07|14:07:09"},
        DatePatternRow{"ElapsedTime", "h'h':nn'm':ss's'", at(1899, 12, 30, 0, 5, 9), "0h:05m:09s"},
        DatePatternRow{"QuotedLettersStay", "\"Hoy es\" dd", sample, "Hoy es 05"},
        DatePatternRow{"UnknownLettersCopied", "dd x", sample, "05 x"},
        DatePatternRow{"SmallYearPadded", "yyyy|yy", at(5, 1, 1), "0005|05"},
        DatePatternRow{"ZeroDate", "dd/mm/yyyy hh:nn", DateTime(), "30/12/1899 00:00"},
        DatePatternRow{"BeforeZeroDate", "dd/mm/yyyy hh:nn", DateTime::fromDays(-1.25), "29/12/1899 06:00"}),
    rowName<DatePatternRow>);

TEST(Format, MonthAndDayNamesAreSpanish)
{
    const FormatSettings fs;
    const QStringList shortNames{"ene", "feb", "mar", "abr", "may", "jun",
                                 "jul", "ago", "sep", "oct", "nov", "dic"};
    const QStringList longNames{"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
    // The bar is copied as a literal, which lets one call check the short and the long name
    // together: month 3 gives mar|marzo. Months count from 1 and the lists from 0.
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(formatDateTime(QStringLiteral("mmm|mmmm"), at(2023, m, 15), fs),
                  shortNames[m - 1] + QLatin1Char('|') + longNames[m - 1]);
    }
    // 3 March 2024 is a Sunday.
    const QStringList days{"domingo|dom", "lunes|lun",   "martes|mar", "miércoles|mié",
                           "jueves|jue",  "viernes|vie", "sábado|sáb"};
    // The days 3 to 9 March run from Sunday to Saturday, in the order of the list.
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(formatDateTime(QStringLiteral("dddd|ddd"), at(2024, 3, 3 + d), fs), days[d]);
}

TEST(Format, SlashAndColonWriteTheSettingsSeparators)
{
    FormatSettings fs;
    fs.dateSeparator = QLatin1Char('-');
    fs.timeSeparator = QLatin1Char('.');
    // The unquoted slash and colon are replaced by the separators of the settings, here a dash and
    // a point.
    EXPECT_EQ(formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), sample, fs),
              QStringLiteral("05-03-2024 14.07"));
    // Quoting is the way to get a real slash whatever the date separator is.
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy'/'mm"), sample, fs), QStringLiteral("2024/03"));
}

// ---- Reading date-times by pattern -------------------------------------------------------------------

struct ParseRow
{
    const char *name;
    const char *pattern;
    const char *text;
    // Parts that the pattern does not ask for take defaults: without a date the result falls on
    // 1899-12-30, and without a day on the first of the month.
    DateTime expected;
};

class StrToDateTimeByFormatTest : public testing::TestWithParam<ParseRow>
{
};

TEST_P(StrToDateTimeByFormatTest, ReadsTheText)
{
    const ParseRow &r = GetParam();
    DateTime value;
    // The assertion stops the row at once, since value would otherwise still be the default date
    // and add a second, misleading failure.
    ASSERT_TRUE(tryStrToDateTimeByFormat(QString::fromUtf8(r.text), QString::fromUtf8(r.pattern), value,
                                         FormatSettings()));
    // Comparing the ISO text makes a failure show two readable dates.
    EXPECT_EQ(value.toIsoString(), r.expected.toIsoString());
}

// Two-digit years fall between 1950 and 2049, so 49 is 2049 and 50 is 1950, and a yyyy field
// accepts them too. Without separators the fields have fixed widths: 20240503 under yyyyddmm is
// 2024, day 05, month 03. Month names match in any case, and mmm also takes the long name, so the
// match must not stop at "may" in "05-mayo-2024" and leave an "o" behind. On the 12-hour clock
// 12:00 AM is hour 0 and 12:15 p.m. stays hour 12.
INSTANTIATE_TEST_SUITE_P(
    Format, StrToDateTimeByFormatTest,
    testing::Values(
        ParseRow{"DayMonthYear", "dd/mm/yyyy", "05/03/2024", at(2024, 3, 5)},
        ParseRow{"DayMonthYear_SingleDigits", "dd/mm/yyyy", "5/3/2024", at(2024, 3, 5)},
        ParseRow{"DayMonthYear_TwoDigitYear", "dd/mm/yyyy", "05/03/24", at(2024, 3, 5)},
        ParseRow{"MonthDayYear", "mm/dd/yyyy", "03/05/2024", at(2024, 3, 5)},
        ParseRow{"YearMonthDay", "yyyy/mm/dd", "2024/03/05", at(2024, 3, 5)},
        ParseRow{"IsoLike", "yyyy-mm-dd", "2024-03-05", at(2024, 3, 5)},
        ParseRow{"MonthAbbreviation", "yyyy/mmm/dd", "2024/mar/05", at(2024, 3, 5)},
        ParseRow{"MonthAbbreviation_UpperCase", "yyyy/mmm/dd", "2020/DIC/01", at(2020, 12, 1)},
        ParseRow{"MonthAbbreviation_MixedCase", "yyyy-mmm-dd", "2024-Ago-15", at(2024, 8, 15)},
        ParseRow{"MonthAbbreviation_LongNameAccepted", "dd-mmm-yyyy", "05-mayo-2024", at(2024, 5, 5)},
        ParseRow{"MonthName", "d' de 'mmmm' de 'yyyy", "1 de Septiembre de 2023", at(2023, 9, 1)},
        ParseRow{"MonthName_PrefixOfAnother", "mmmm yyyy", "marzo 2024", at(2024, 3, 1)},
        ParseRow{"Compact", "yyyymmdd", "20240305", at(2024, 3, 5)},
        ParseRow{"CompactDayBeforeMonth", "yyyyddmm", "20240503", at(2024, 3, 5)},
        ParseRow{"CompactDayFirst", "ddmmyyyy", "05032024", at(2024, 3, 5)},
        ParseRow{"TimeOnly_ZeroDate", "hh:nn:ss", "14:07:09", at(1899, 12, 30, 14, 7, 9)},
        ParseRow{"DateAndTime", "yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09", at(2024, 3, 5, 14, 7, 9)},
        ParseRow{"DateAndTime_SeveralBlanks", "yyyy-mm-dd hh:nn", "2024-03-05   14:07",
                 at(2024, 3, 5, 14, 7)},
        ParseRow{"Milliseconds", "hh:nn:ss.zzz", "14:07:09.045", at(1899, 12, 30, 14, 7, 9, 45)},
        ParseRow{"PmHour", "dd/mm/yyyy hh:nn am/pm", "05/03/2024 02:07 pm", at(2024, 3, 5, 14, 7)},
        ParseRow{"TwelveAmIsMidnight", "hh:nn am/pm", "12:00 AM", at(1899, 12, 30, 0, 0)},
        ParseRow{"TwelvePmIsNoon", "hh:nn ampm", "12:15 p.m.", at(1899, 12, 30, 12, 15)},
        ParseRow{"DayNameRead", "dddd dd/mm/yyyy", "Martes 05/03/2024", at(2024, 3, 5)},
        ParseRow{"UpperCaseLetters", "dd/MM/yyyy", "05/03/2024", at(2024, 3, 5)},
        ParseRow{"MonthAndYearOnly_FirstDay", "mm/yyyy", "03/2024", at(2024, 3, 1)},
        ParseRow{"SurroundingBlanks", "dd/mm/yyyy", "  05/03/2024\t", at(2024, 3, 5)},
        ParseRow{"EmptyPatternIsC", "", "05/03/2024 14:07:09", at(2024, 3, 5, 14, 7, 9)},
        ParseRow{"EmptyPatternIsC_DateAlone", "", "05/03/2024", at(2024, 3, 5)},
        ParseRow{"TwoDigitWindow_49", "dd/mm/yy", "01/01/49", at(2049, 1, 1)},
        ParseRow{"TwoDigitWindow_50", "dd/mm/yy", "01/01/50", at(1950, 1, 1)},
        ParseRow{"TwoDigitWindow_00", "dd/mm/yy", "29/02/00", at(2000, 2, 29)},
        ParseRow{"LeapDay1900IsNoDate_2024Is", "dd/mm/yyyy", "29/02/2024", at(2024, 2, 29)}),
    rowName<ParseRow>);

struct BadTextRow
{
    const char *name;
    const char *pattern;
    const char *text;
};

class StrToDateTimeByFormatRejects : public testing::TestWithParam<BadTextRow>
{
};

TEST_P(StrToDateTimeByFormatRejects, TextThatDoesNotFit)
{
    const BadTextRow &r = GetParam();
    // A recognisable date is put in first, so the check at the end can tell that a refused text
    // left the output argument alone.
    DateTime value = at(2000, 1, 1);
    EXPECT_FALSE(tryStrToDateTimeByFormat(QString::fromUtf8(r.text), QString::fromUtf8(r.pattern), value,
                                          FormatSettings()));
    EXPECT_EQ(value, at(2000, 1, 1)); // untouched
}

// Dates are not rolled over: 31/02 is refused and does not become a day in March, and 1900 has no
// 29 February because it divides by 100 but not by 400. The text must be used up, so a trailing
// letter or a ninth digit in a compact date fails. A day has at most two digits, which rules out
// 005. The four-digit year 0000 is not treated as the two-digit 00 that would mean 2000, and
// digits must be ASCII.
INSTANTIATE_TEST_SUITE_P(Format, StrToDateTimeByFormatRejects,
                         testing::Values(BadTextRow{"DayOutOfMonth", "dd/mm/yyyy", "31/02/2024"},
                                         BadTextRow{"LeapDayOf1900", "dd/mm/yyyy", "29/02/1900"},
                                         BadTextRow{"MonthThirteen", "dd/mm/yyyy", "05/13/2024"},
                                         BadTextRow{"WrongSeparator", "dd/mm/yyyy", "05-03-2024"},
                                         BadTextRow{"TrailingText", "dd/mm/yyyy", "05/03/2024x"},
                                         BadTextRow{"MissingPart", "dd/mm/yyyy", "05/03"},
                                         BadTextRow{"ThreeDigitDay", "dd/mm/yyyy", "005/03/2024"},
                                         BadTextRow{"CompactTooShort", "yyyymmdd", "2024035"},
                                         BadTextRow{"CompactTooLong", "yyyymmdd", "202403051"},
                                         BadTextRow{"UnknownMonthName", "yyyy/mmm/dd", "2024/xyz/05"},
                                         BadTextRow{"NumberForMonthName", "yyyy/mmm/dd", "2024/03/05"},
                                         BadTextRow{"HourTwentyFive", "hh:nn:ss", "25:00:00"},
                                         BadTextRow{"PmWithThirteen", "hh:nn am/pm", "13:00 pm"},
                                         BadTextRow{"YearZero", "dd/mm/yyyy", "01/01/0000"},
                                         BadTextRow{"Empty", "dd/mm/yyyy", ""},
                                         BadTextRow{"OnlyBlanks", "dd/mm/yyyy", "   "},
                                         BadTextRow{"NonAsciiDigits", "dd/mm/yyyy", "٠٥/03/2024"}),
                         rowName<BadTextRow>);

TEST(Format, StrToDateTimeByFormatRaisesWithTheText)
{
    try {
        // With a pattern that holds date parts alone the message speaks of a date; the time
        // pattern in the second half gets the wording for a date and time.
        strToDateTimeByFormat(QStringLiteral("2024/xyz/05"), QStringLiteral("yyyy/mmm/dd"), FormatSettings());
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'2024/xyz/05' is not a valid date"));
    }
    try {
        strToDateTimeByFormat(QStringLiteral("25:00"), QStringLiteral("hh:nn"), FormatSettings());
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'25:00' is not a valid date and time"));
    }
}

// What formatDateTime writes, the same pattern reads back: the query-by-example date formats and the
// transfer formats, across month ends, leap days and the years of the two-digit window's edges.
class PatternRoundTrip : public testing::TestWithParam<const char *>
{
};

// These parameters are bare strings without a name field, so rowName cannot serve them. The
// pattern itself is made into a valid test name: "yyyy/mm/dd" becomes yyyySlashmmSlashdd.
std::string patternName(const testing::TestParamInfo<const char *> &param)
{
    std::string name;
    // The cast is needed because isalpha is undefined for negative values, which a plain char may
    // hold.
    for (const char *p = param.param; *p; ++p)
        // The separator is spelt out so "yyyy/mm/dd" and "yyyy-mm-dd" get different names.
        name += *p == '/'                                      ? std::string("Slash")
                : *p == '-'                                    ? std::string("Dash")
                : std::isalpha(static_cast<unsigned char>(*p)) ? std::string(1, *p)
                                                               : std::string("_");
    return name;
}

TEST_P(PatternRoundTrip, ReadsBackWhatItWrites)
{
    const QString pattern = QString::fromUtf8(GetParam());
    const FormatSettings fs;
    // Year 1 is the delicate one: it is written as 0001 and must be read back as year 1, not moved
    // to 2001 like a two-digit year. The years 1950 and 2049 are the two ends of that window, and
    // 9999-12-31 is the last day in the day count table.
    const DateTime dates[] = {at(2024, 1, 1),  at(2024, 2, 29), at(1999, 12, 31), at(1900, 3, 1),
                              at(2049, 6, 30), at(1950, 11, 9), at(9999, 12, 31), at(1, 1, 1)};
    for (const DateTime &d : dates) {
        const QString text = formatDateTime(pattern, d, fs);
        DateTime back;
        // The text written is added to the message, because the date alone would not show whether
        // the writing or the reading went wrong.
        ASSERT_TRUE(tryStrToDateTimeByFormat(text, pattern, back, fs)) << text.toStdString();
        EXPECT_EQ(back.toIsoString(), d.toIsoString()) << text.toStdString();
    }
}

// A pattern belongs here only if it holds day, month and year, since the check expects the
// complete date back.
INSTANTIATE_TEST_SUITE_P(Format, PatternRoundTrip,
                         testing::Values("dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd", "yyyy-mm-dd",
                                         "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd", "yyyyddmm", "ddmmyyyy",
                                         "dd-mmmm-yyyy"),
                         patternName);

TEST(Format, TimePatternRoundTripKeepsMilliseconds)
{
    const QString pattern = QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz");
    // The values sit at the edges of a day: its first millisecond, its last one, and 06:00 on the
    // day before the zero date, where the day count is negative and its fraction is still the time
    // of day.
    for (const DateTime &d :
         {at(2024, 3, 5, 0, 0, 0, 1), at(2024, 3, 5, 23, 59, 59, 999), at(1899, 12, 29, 6)}) {
        const QString text = formatDateTime(pattern, d, FormatSettings());
        // The comparison is on the value and not on text, so a single lost millisecond fails it.
        EXPECT_EQ(strToDateTimeByFormat(text, pattern, FormatSettings()), d) << text.toStdString();
    }
}

// ---- Short date format and the process-wide settings ----------------------------------------------------

struct ShortDateRow
{
    const char *name;
    // It takes the same letters as any other date pattern. The order of its parts decides how
    // ambiguous text is read: 03/05/2024 under mm/dd/yyyy is 5 March.
    const char *shortDateFormat;
    const char *text;
    DateTime expected;
};

class StrToDateTest : public testing::TestWithParam<ShortDateRow>
{
};

TEST_P(StrToDateTest, ReadsByTheShortDateFormat)
{
    const ShortDateRow &r = GetParam();
    FormatSettings fs;
    fs.shortDateFormat = QString::fromUtf8(r.shortDateFormat);
    // strToDate raises on text it cannot read, so a refused row fails through the exception that
    // escapes the test.
    EXPECT_EQ(strToDate(QString::fromUtf8(r.text), fs).toIsoString(), r.expected.toIsoString());
}

// Single digits are accepted for day and month where separators divide the fields, and the
// two-digit window applies although the format says yyyy: 5/3/24 is in 2024 and 5/3/50 in 1950.
INSTANTIATE_TEST_SUITE_P(
    Format, StrToDateTest,
    testing::Values(ShortDateRow{"DayFirst", "dd/mm/yyyy", "05/03/2024", at(2024, 3, 5)},
                    ShortDateRow{"DayFirst_ShortFields", "dd/mm/yyyy", "5/3/24", at(2024, 3, 5)},
                    ShortDateRow{"DayFirst_WindowLow", "dd/mm/yyyy", "5/3/50", at(1950, 3, 5)},
                    ShortDateRow{"MonthFirst", "mm/dd/yyyy", "03/05/2024", at(2024, 3, 5)},
                    ShortDateRow{"YearFirst", "yyyy/mm/dd", "2024/3/5", at(2024, 3, 5)},
                    ShortDateRow{"DashLiteral", "yyyy-mm-dd", "2024-03-05", at(2024, 3, 5)},
                    ShortDateRow{"MonthAbbreviation", "yyyy/mmm/dd", "2024/MAR/05", at(2024, 3, 5)},
                    ShortDateRow{"Compact", "yyyymmdd", "20240305", at(2024, 3, 5)},
                    ShortDateRow{"UpperCaseFormat", "dd/MM/yyyy", "05/03/2024", at(2024, 3, 5)}),
    rowName<ShortDateRow>);

TEST(Format, StrToDateRefusesTimesAndOtherOrders)
{
    const FormatSettings fs;
    DateTime value;
    // The default short format puts the day first and uses slashes, so even an ISO date is
    // refused; no other order is tried.
    EXPECT_FALSE(tryStrToDate(QStringLiteral("2024-03-05"), value, fs));
    // The date part is valid here, but strToDate does not skip a time after it. strToDateTime is
    // the function that reads both.
    EXPECT_FALSE(tryStrToDate(QStringLiteral("05/03/2024 10:00"), value, fs));
    EXPECT_FALSE(tryStrToDate(QStringLiteral("10:00"), value, fs));
    EXPECT_FALSE(tryStrToDate(QString(), value, fs));
    try {
        // April has 30 days, so the text fits the format but names no date, and it gets the same
        // message as unreadable text.
        strToDate(QStringLiteral("31/04/2024"), fs);
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'31/04/2024' is not a valid date"));
    }
}

struct DateTimeTextRow
{
    const char *name;
    // The date follows the short date format; the time may be left out, or stand alone, in which
    // case the date is the zero date.
    const char *text;
    DateTime expected;
};

class StrToDateTimeTest : public testing::TestWithParam<DateTimeTextRow>
{
};

TEST_P(StrToDateTimeTest, ReadsDateAndOptionalTime)
{
    const DateTimeTextRow &r = GetParam();
    EXPECT_EQ(strToDateTime(QString::fromUtf8(r.text), FormatSettings()).toIsoString(),
              r.expected.toIsoString());
}

// Digits after the seconds are a count of milliseconds, not a decimal fraction, and either a point
// or the decimal separator may introduce them: "09,5" is 9 seconds and 5 milliseconds.
// DateTime::fromIsoString differs, as it reads .5 as 500. An hour without minutes is enough when a
// marker follows it, so "9 a.m." is 09:00.
INSTANTIATE_TEST_SUITE_P(
    Format, StrToDateTimeTest,
    testing::Values(DateTimeTextRow{"DateAlone", "05/03/2024", at(2024, 3, 5)},
                    DateTimeTextRow{"DateAndLongTime", "05/03/2024 14:07:09", at(2024, 3, 5, 14, 7, 9)},
                    DateTimeTextRow{"DateAndShortTime", "5/3/2024 8:05", at(2024, 3, 5, 8, 5)},
                    DateTimeTextRow{"Milliseconds", "05/03/2024 14:07:09.045", at(2024, 3, 5, 14, 7, 9, 45)},
                    DateTimeTextRow{"MillisecondsDecimalSeparator", "05/03/2024 14:07:09,5",
                                    at(2024, 3, 5, 14, 7, 9, 5)},
                    DateTimeTextRow{"AmPm", "05/03/2024 2:07 pm", at(2024, 3, 5, 14, 7)},
                    DateTimeTextRow{"HourWithMarkerOnly", "05/03/2024 9 a.m.", at(2024, 3, 5, 9, 0)},
                    DateTimeTextRow{"TimeAlone_ZeroDate", "14:07", at(1899, 12, 30, 14, 7)},
                    DateTimeTextRow{"BeforeZeroDate", "29/12/1899 06:00", DateTime::fromDays(-1.25)}),
    rowName<DateTimeTextRow>);

TEST(Format, StrToDateTimeRefusesIncompleteTimes)
{
    const FormatSettings fs;
    DateTime value;
    // A bare hour is ambiguous without an a.m. or p.m. marker and is refused.
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("05/03/2024 14"), value, fs));
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("05/03/2024 14:"), value, fs));
    // At least one blank must divide date and time; otherwise the year and the hour run together.
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("05/03/202414:00"), value, fs));
    // 24:00 is an error and not midnight of the following day.
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("05/03/2024 24:00"), value, fs));
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("05/03/2024 13:00 pm"), value, fs));
    try {
        strToDateTime(QStringLiteral("mañana"), fs);
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'mañana' is not a valid date and time"));
    }
}

TEST(Format, DateAndTimeToText)
{
    const FormatSettings fs;
    EXPECT_EQ(dateToStr(sample, fs), QStringLiteral("05/03/2024"));
    EXPECT_EQ(timeToStr(sample, fs), QStringLiteral("14:07:09"));
    EXPECT_EQ(dateTimeToStr(sample, fs), QStringLiteral("05/03/2024 14:07:09"));
    // At exactly midnight the time is left out, so the text of a pure date stays a pure date and
    // can be read again by strToDate.
    EXPECT_EQ(dateTimeToStr(at(2024, 3, 5), fs), QStringLiteral("05/03/2024"));
    // A time of day on the zero date still shows its date, as the suite writes it.
    EXPECT_EQ(dateTimeToStr(DateTime::fromDays(0.5), fs), QStringLiteral("30/12/1899 12:00:00"));
}

TEST_F(GlobalSettingsTest, ChangingTheShortDateFormatChangesEveryDefaultConversion)
{
    // Given query by example switched the process-wide short date format at run time
    FormatSettings::global().shortDateFormat = QStringLiteral("yyyy/mmm/dd");
    // Then dates are written and read by it wherever no settings are passed
    EXPECT_EQ(dateToStr(at(2024, 12, 1)), QStringLiteral("2024/dic/01"));
    // Month names are read without regard to case, so the upper-case text matches what dateToStr
    // writes in lower case.
    EXPECT_EQ(strToDate(QStringLiteral("2024/DIC/01")), at(2024, 12, 1));
    EXPECT_EQ(strToDateTime(QStringLiteral("2024/dic/01 10:30")), at(2024, 12, 1, 10, 30));
    // Variant takes no settings argument, so its conversions in both directions have to follow the
    // process-wide format.
    EXPECT_EQ(Variant(at(2024, 12, 1)).toString(), QStringLiteral("2024/dic/01"));
    EXPECT_EQ(Variant("2024/ago/15").toDateTime(), at(2024, 8, 15));
    EXPECT_EQ(formatDateTime(QStringLiteral("c"), at(2024, 12, 1, 8)),
              QStringLiteral("2024/dic/01 08:00:00"));

    // A second change within the same test shows that the format is looked up again on later calls
    // and not kept from the first use.
    FormatSettings::global().shortDateFormat = QStringLiteral("yyyy-mm-dd");
    EXPECT_EQ(dateToStr(at(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(strToDate(QStringLiteral("2024-03-05")), at(2024, 3, 5));
    DateTime value;
    // The earlier default order must stop working once the format has changed; there is no
    // fallback to it.
    EXPECT_FALSE(tryStrToDate(QStringLiteral("05/03/2024"), value));
}

TEST_F(GlobalSettingsTest, ChangingTheDecimalSeparatorChangesNumberConversions)
{
    // Both separators are changed together. The default thousand separator is already a point, so
    // changing the decimal one alone would make the two equal.
    FormatSettings::global().decimalSeparator = QLatin1Char('.');
    FormatSettings::global().thousandSeparator = QLatin1Char(',');
    EXPECT_EQ(floatToStr(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(strToFloat(QStringLiteral("1234.5")), 1234.5);
    EXPECT_EQ(Variant(2.5).toString(), QStringLiteral("2.5"));
    EXPECT_EQ(Variant("2.5").toDouble(), 2.5);
    // Grouping appears because the pattern asks for it. floatToStr above writes the same number
    // without a thousand separator.
    EXPECT_EQ(formatFloat(QStringLiteral("#,###.00"), 1234.5), QStringLiteral("1,234.50"));
}

// ---- Numbers to and from text ------------------------------------------------------------------------

struct FloatTextRow
{
    const char *name;
    double value;
    const char *expected;
};

class FloatToStrTest : public testing::TestWithParam<FloatTextRow>
{
};

TEST_P(FloatToStrTest, FifteenSignificantDigits)
{
    const FloatTextRow &r = GetParam();
    EXPECT_EQ(floatToStr(r.value, FormatSettings()), QString::fromUtf8(r.expected));
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
// must print as 0,3. Numbers with up to 15 integer digits are written out and 1e15, with 16,
// switches to 1E15; at the small end 0.00001 is still written out and 0.000001 becomes 1E-6.
// Negative zero loses its sign, and trailing zeros are not written.
INSTANTIATE_TEST_SUITE_P(
    Format, FloatToStrTest,
    testing::Values(FloatTextRow{"Decimal", 1234.5, "1234,5"}, FloatTextRow{"Zero", 0.0, "0"},
                    FloatTextRow{"NegativeZero", -0.0, "0"}, FloatTextRow{"NegativeFraction", -0.5, "-0,5"},
                    FloatTextRow{"BinaryNoiseHidden", 0.1 + 0.2, "0,3"},
                    FloatTextRow{"BinaryNoiseHiddenBelow", 1.15 * 100, "115"},
                    FloatTextRow{"FifteenIntegerDigits", 999999999999999.0, "999999999999999"},
                    FloatTextRow{"SixteenIntegerDigits_Scientific", 1e15, "1E15"},
                    FloatTextRow{"ScientificMantissa", 123456789012345678.0, "1,23456789012346E17"},
                    FloatTextRow{"SmallestFixed", 0.00001, "0,00001"},
                    FloatTextRow{"SmallScientific", 0.000001, "1E-6"},
                    FloatTextRow{"SmallScientificMantissa", -1.5e-10, "-1,5E-10"},
                    FloatTextRow{"RoundsAtFifteenDigits", 2.0 / 3.0, "0,666666666666667"},
                    FloatTextRow{"NotANumber", std::nan(""), "NAN"},
                    FloatTextRow{"Infinite", std::numeric_limits<double>::infinity(), "INF"}),
    rowName<FloatTextRow>);

// Currency holds a whole number of ten-thousandths, so 12345000 is 1234,5. The largest value has
// 19 digits, more than a double can carry, so the text has to be made from the integer itself.
TEST(Format, CurrencyTextIsExact)
{
    const FormatSettings fs;
    EXPECT_EQ(currToStr(Currency{12345000}, fs), QStringLiteral("1234,5"));
    EXPECT_EQ(currToStr(Currency{10000}, fs), QStringLiteral("1"));
    EXPECT_EQ(currToStr(Currency{0}, fs), QStringLiteral("0"));
    // The integer part is zero here, so the minus sign cannot come from printing that part alone.
    EXPECT_EQ(currToStr(Currency{-1}, fs), QStringLiteral("-0,0001"));
    EXPECT_EQ(currToStr(Currency{std::numeric_limits<std::int64_t>::max()}, fs),
              QStringLiteral("922337203685477,5807"));
    // The minimum has no positive counterpart in 64 bits. Making it positive before writing the
    // digits would overflow, which is why it is checked apart from the maximum.
    EXPECT_EQ(currToStr(Currency{std::numeric_limits<std::int64_t>::min()}, fs),
              QStringLiteral("-922337203685477,5808"));
}

struct IntTextRow
{
    const char *name;
    const char *text;
    bool valid;
    // Ignored when valid is false; those rows carry 0 to fill the field.
    std::int64_t expected;
};

class TryStrToIntTest : public testing::TestWithParam<IntTextRow>
{
};

TEST_P(TryStrToIntTest, ReadsDecimalIntegers)
{
    const IntTextRow &r = GetParam();
    // No row expects 77, so finding it afterwards proves that a refused text did not write to the
    // output argument.
    std::int64_t value = 77;
    EXPECT_EQ(tryStrToInt(QString::fromUtf8(r.text), value), r.valid);
    EXPECT_EQ(value, r.valid ? r.expected : 77);
}

// Spaces, tabs and line ends around the number are dropped, but a no-break space is not and makes
// the text invalid. Both ends of the 64-bit range are read, and one above the maximum is refused
// instead of wrapping round. Grouped text such as 1.000 is no integer here.
INSTANTIATE_TEST_SUITE_P(
    Format, TryStrToIntTest,
    testing::Values(
        IntTextRow{"Plain", "42", true, 42}, IntTextRow{"Blanks", " \t42\r\n", true, 42},
        IntTextRow{"Negative", "-7", true, -7}, IntTextRow{"Plus", "+7", true, 7},
        IntTextRow{"LeadingZeros", "007", true, 7},
        IntTextRow{"Maximum", "9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        IntTextRow{"Minimum", "-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        IntTextRow{"AboveMaximum", "9223372036854775808", false, 0},
        IntTextRow{"FarAbove", "99999999999999999999", false, 0}, IntTextRow{"Empty", "", false, 0},
        IntTextRow{"SignAlone", "-", false, 0}, IntTextRow{"Letters", "abc", false, 0},
        IntTextRow{"InnerBlank", "4 2", false, 0}, IntTextRow{"Decimal", "1,5", false, 0},
        IntTextRow{"Grouped", "1.000", false, 0}, IntTextRow{"NoBreakSpaceStays", "\u00a042", false, 0}),
    rowName<IntTextRow>);

struct FloatParseRow
{
    const char *name;
    const char *text;
    bool valid;
    double expected;
};

class TryStrToFloatTest : public testing::TestWithParam<FloatParseRow>
{
};

TEST_P(TryStrToFloatTest, ReadsTheSettingsDecimalSeparator)
{
    const FloatParseRow &r = GetParam();
    double value = 77;
    EXPECT_EQ(tryStrToFloat(QString::fromUtf8(r.text), value, FormatSettings()), r.valid);
    // An exact comparison works because the values expected from valid rows, such as 1.5 and 0.25,
    // have exact binary forms.
    EXPECT_EQ(value, r.valid ? r.expected : 77);
}

// Digits may be missing on one side of the separator but not on both: ",5" and "5," are numbers
// and "," is not. The thousand separator is never skipped, so "1.234,5" is refused, and so is
// "1.5" under the default settings. A number too large for a double, 1e400, fails and does not
// become infinity. The word INF is refused although floatToStr writes it.
INSTANTIATE_TEST_SUITE_P(
    Format, TryStrToFloatTest,
    testing::Values(FloatParseRow{"Decimal", "1,5", true, 1.5}, FloatParseRow{"Integer", "42", true, 42},
                    FloatParseRow{"BlanksAndSign", "  -1,25 ", true, -1.25},
                    FloatParseRow{"Exponent", "1,5E3", true, 1500},
                    FloatParseRow{"NegativeExponent", "25e-2", true, 0.25},
                    FloatParseRow{"NoIntegerDigits", ",5", true, 0.5},
                    FloatParseRow{"NoDecimalDigits", "5,", true, 5},
                    FloatParseRow{"PointIsNotTheSeparator", "1.5", false, 0},
                    FloatParseRow{"Grouped", "1.234,5", false, 0},
                    FloatParseRow{"SeparatorAlone", ",", false, 0}, FloatParseRow{"Empty", "", false, 0},
                    FloatParseRow{"ExponentWithoutDigits", "1e", false, 0},
                    FloatParseRow{"Overflow", "1e400", false, 0}, FloatParseRow{"Words", "INF", false, 0},
                    FloatParseRow{"TwoSeparators", "1,2,3", false, 0}),
    rowName<FloatParseRow>);

TEST(Format, NumberConversionErrorsQuoteTheText)
{
    try {
        strToInt(QStringLiteral("12a"));
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'12a' is not a valid integer value"));
    }
    try {
        // The point is the thousand separator by default, so this must raise and not be read as
        // 15.
        strToFloat(QStringLiteral("1.5"), FormatSettings());
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'1.5' is not a valid floating point value"));
    }
}

// ---- Rounding half to even ---------------------------------------------------------------------------

struct RoundRow
{
    const char *name;
    double value;
    // Places to keep after the decimal point. A negative count rounds to the left of it: -2 means
    // hundreds.
    int decimals;
    double expected;
};

class RoundHalfEvenTest : public testing::TestWithParam<RoundRow>
{
};

TEST_P(RoundHalfEvenTest, RoundsTheDecimalValue)
{
    const RoundRow &r = GetParam();
    // The comparison is exact, so the result has to be the very double that the expected literal
    // denotes. It does not check the sign of a zero, because -0.0 equals 0.0.
    EXPECT_EQ(roundHalfEven(r.value, r.decimals), r.expected);
}

// A half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, whereas formatFloat writes
// 2.5 as 3. What counts as a half is the decimal value: 0.575 * 100 is stored just below 57.5 yet
// gives 58, and 0.545 * 100 just above 54.5 yet gives 54. With -2 decimals, 1250 is 12.5 hundreds
// and goes to 1200, while 1350 is 13.5 and goes to 1400.
INSTANTIATE_TEST_SUITE_P(
    Format, RoundHalfEvenTest,
    testing::Values(
        RoundRow{"TwoAndAHalf_Down", 2.5, 0, 2}, RoundRow{"ThreeAndAHalf_Up", 3.5, 0, 4},
        RoundRow{"NegativeTwoAndAHalf", -2.5, 0, -2}, RoundRow{"NegativeThreeAndAHalf", -3.5, 0, -4},
        RoundRow{"Half_ToZero", 0.5, 0, 0}, RoundRow{"OneAndAHalf", 1.5, 0, 2},
        RoundRow{"BelowHalf", 2.4999, 0, 2}, RoundRow{"AboveHalf", 2.5001, 0, 3},
        // Halves as typed, although their binary values lie below or above the half.
        RoundRow{"Typed_1005_EvenStays", 1.005, 2, 1.0}, RoundRow{"Typed_1015_OddUp", 1.015, 2, 1.02},
        RoundRow{"Typed_2675_OddUp", 2.675, 2, 2.68},
        RoundRow{"Computed_57_49999999999999_IsHalf", 0.575 * 100, 0, 58},
        RoundRow{"Computed_54_50000000000001_IsHalf", 0.545 * 100, 0, 54},
        RoundRow{"ExactBinaryHalves", 0.125, 2, 0.12}, RoundRow{"ExactBinaryHalvesUp", 0.375, 2, 0.38},
        RoundRow{"CarryThroughNines", 9.995, 2, 10.0}, RoundRow{"ToHundreds", 1250, -2, 1200},
        RoundRow{"ToHundredsUp", 1350, -2, 1400},
        RoundRow{"LargeWholeNumberUnchanged", 1234567890123456.0, 0, 1234567890123456.0},
        RoundRow{"LargeHalf", 1e15 + 0.5, 0, 1e15}, RoundRow{"Zero", 0.0, 2, 0.0},
        RoundRow{"NegativeToZero", -0.4, 0, 0.0}),
    rowName<RoundRow>);

TEST(Format, RoundHalfEvenToInt)
{
    EXPECT_EQ(roundHalfEvenToInt(2.5), 2);
    EXPECT_EQ(roundHalfEvenToInt(3.5), 4);
    EXPECT_EQ(roundHalfEvenToInt(-2.5), -2);
    EXPECT_EQ(roundHalfEvenToInt(-0.5), 0);
    EXPECT_EQ(roundHalfEvenToInt(0.575 * 100), 58);
    // From 2 to the power 52 upwards a double has no fraction left. This value is that power plus
    // one, and it is odd, so adding a half or forcing an even result would change it; it must come
    // through as it is.
    EXPECT_EQ(roundHalfEvenToInt(4503599627370497.0), 4503599627370497);
    EXPECT_EQ(roundHalfEvenToInt(9007199254740992.0), 9007199254740992);
    EXPECT_EQ(roundHalfEvenToInt(-1e18), -1000000000000000000);
    // The 64-bit maximum is about 9.22e18, so this cannot be returned and must raise; converting
    // such a double to an integer directly is undefined in C++.
    EXPECT_THROW(roundHalfEvenToInt(1e19), EConvertError);
    EXPECT_THROW(roundHalfEvenToInt(std::nan("")), EConvertError);
    // The version that returns a double can pass NaN on, so it does not raise like the integer
    // version above.
    EXPECT_TRUE(std::isnan(roundHalfEven(std::nan(""), 2)));
}

} // namespace
