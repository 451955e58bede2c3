/*
 * Converts numbers, currency amounts, dates and times to text and back, taking separators, names
 * and layouts from a FormatSettings. The double writers first turn the value into a Decimal, round
 * its decimal digits and then split them into integer and fraction parts, so rounding has to come
 * before layout. Date patterns become a token list by lexPattern(); appendDateTime() writes from
 * it, while matchPattern() reads text by it into ParsedFields, which buildDateTime() checks and
 * combines. The try functions report bad input by returning false and leave their output
 * untouched, and their throwing partners turn that into an EConvertError carrying the original
 * text.
 */
#include "format.h"

#include "exception.h"
#include "strings.h"

#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace quorva {

// The order of the names is part of the contract: months are looked up with month - 1 and days
// with dayOfWeek - 1, so the day lists begin with Sunday. Reading months takes the index modulo
// 12, which relies on exactly twelve long names followed by the short ones.
FormatSettings::FormatSettings()
    : shortMonthNames{QStringLiteral("ene"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("abr"),
                      QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("ago"),
                      QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dic")}
    , longMonthNames{QStringLiteral("enero"),      QStringLiteral("febrero"), QStringLiteral("marzo"),
                     QStringLiteral("abril"),      QStringLiteral("mayo"),    QStringLiteral("junio"),
                     QStringLiteral("julio"),      QStringLiteral("agosto"),  QStringLiteral("septiembre"),
                     QStringLiteral("octubre"),    QStringLiteral("noviembre"), QStringLiteral("diciembre")}
    , shortDayNames{QStringLiteral("dom"), QStringLiteral("lun"), QStringLiteral("mar"),
                    QStringLiteral("mié"), QStringLiteral("jue"), QStringLiteral("vie"),
                    QStringLiteral("sáb")}
    , longDayNames{QStringLiteral("domingo"), QStringLiteral("lunes"),   QStringLiteral("martes"),
                   QStringLiteral("miércoles"), QStringLiteral("jueves"), QStringLiteral("viernes"),
                   QStringLiteral("sábado")}
{
}

// Hands out one shared, changeable object, created on the first call. It is the default argument
// of the date conversions, so a change to it shows in later calls that pass no settings of their
// own.
FormatSettings &FormatSettings::global()
{
    static FormatSettings settings;
    return settings;
}

namespace {

// ---- Decimal digits of a double --------------------------------------------------------------------

// A finite double as the decimal it stands for: ±0.d1d2…dn × 10^exponent, without leading or trailing
// zero digits; no digits at all is zero. Every number conversion below rounds and lays out these digits
// instead of the binary value, so that what is shown or rounded is the decimal a user typed.
struct Decimal
{
    // The sign is kept apart from the digits, so rounding works on the magnitude alone. Zero is
    // held as not negative with exponent 0, which is why no writer shows "-0".
    bool negative = false;
    std::string digits;
    // Number of digits before the decimal point; zero or negative when the value is below 1.
    // Examples: 1234.5 is "12345" with exponent 4, 0.05 is "5" with exponent -1, 1200 is "12" with
    // exponent 4.
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
};

enum class DigitSource {
    Significant15, // what floatToStr shows: 15 significant digits
    Typed,         // 15 significant digits; beyond 1e15 (whole numbers only) the exact shortest digits
};

// Prints the magnitude in scientific form, collects the mantissa digits without the point and
// reads the exponent back. With 1234.5 the buffer holds "1.23450000000000e+03", which gives digits
// "12345" after the trailing zeros are stripped, and exponent 4.
Decimal toDecimal(double value, DigitSource source)
{
    Decimal d;
    // Infinity and NaN come out as zero here, so a caller that must show or keep them has to test
    // for them before calling. Negative zero also ends here and loses its sign.
    if (value == 0.0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    const double magnitude = std::fabs(value);
    // 15 digits absorb the noise of binary arithmetic (0.1 + 0.2, 1.15 * 100) that the 17 digits of the
    // exact value would show; from 1e15 on a double has no fraction left to be noisy, but 15 digits
    // would cut off the last digits of a 16-digit whole number, so the exact shortest form is taken.
    char buffer[64];
    // A precision of 14 counts the digits after the point; with the one before it that makes 15
    // significant digits.
    const std::to_chars_result r =
        source == DigitSource::Typed && magnitude >= 1e15
            ? std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific)
            : std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
    const char *p = buffer;
    for (; p != r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            d.digits += *p;
    int exponent = 0;
    if (p != r.ptr) {
        // The "e" is skipped, and a plus sign too, because std::from_chars does not accept a
        // leading plus. A minus sign is left for it to read.
        ++p;
        if (p != r.ptr && *p == '+')
            ++p;
        std::from_chars(p, r.ptr, exponent);
    }
    // Scientific form has one digit before the point, the Decimal form has none, so the exponent
    // grows by one: 5e0 becomes 0.5 x 10^1.
    d.exponent = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds to `decimals` places after the point (negative: before it). Half away from zero is the
// pattern formatting's rule; half to even the one of roundHalfEven().
void roundDecimal(Decimal &d, long long decimals, bool halfEven)
{
    // Zero has no digits to look at, and the code below indexes into them.
    if (d.isZero())
        return;
    // For 1234.5 rounded to 0 decimals this is 4 + 0 = 4, so the digit "5" at index 4 decides. The
    // sum is taken in 64 bits so that a large number of decimals cannot overflow it.
    const long long keep = d.exponent + decimals; // digits that stay
    if (keep >= static_cast<long long>(d.digits.size()))
        return;
    // The first digit lies more than one place below the last place kept, so the value is under
    // half a unit: 0.04 to 0 decimals gives -1 + 0 = -1 and becomes zero. A result of exactly 0
    // must go on, since 0.5 to 0 decimals may still round up.
    if (keep < 0) {
        d = Decimal{};
        return;
    }
    const auto k = static_cast<std::size_t>(keep);
    const char next = d.digits[k];
    // Only a 5 needs a closer look. With half to even, 2.5 stays 2 because 2 is even, 3.5 becomes
    // 4, and 2.51 becomes 3 because digits follow the 5. With no digit kept, the one before counts
    // as an even 0, so 0.5 becomes 0 there and 1 with half away from zero.
    bool up = next > '5';
    if (next == '5') {
        const bool beyondHalf = k + 1 < d.digits.size(); // trailing zeros were stripped
        const bool previousOdd = k > 0 && (d.digits[k - 1] - '0') % 2 == 1;
        up = !halfEven || beyondHalf || previousOdd;
    }
    d.digits.resize(k);
    if (up) {
        // The carry runs left through the nines. 999.95 to one decimal keeps "9999", turns it into
        // "0000", puts a "1" in front and raises the exponent from 3 to 4; stripping the zeros
        // then leaves "1", which is 1000.
        std::size_t i = k;
        while (i > 0 && d.digits[i - 1] == '9') {
            d.digits[i - 1] = '0';
            --i;
        }
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // Resets sign and exponent as well, so that a small negative value rounded away is a plain
    // zero. integerDigits() would otherwise pad zeros from a leftover exponent, and the writers
    // would print a minus sign.
    if (d.isZero())
        d = Decimal{};
}

// The digits before the point, filled up with the zeros that toDecimal() stripped: "12" with
// exponent 4 gives "1200". A value below 1 gives an empty string, and the caller decides whether
// to show a "0".
std::string integerDigits(const Decimal &d)
{
    if (d.exponent <= 0)
        return {};
    const auto count = static_cast<std::size_t>(d.exponent);
    std::string s = d.digits.substr(0, std::min(count, d.digits.size()));
    s.append(count - s.size(), '0');
    return s;
}

// The digits after the point, without trailing zeros. A negative exponent stands for zeros right
// behind the point: "5" with exponent -1 gives "05", the fraction of 0.05. A whole number gives an
// empty string.
std::string fractionDigits(const Decimal &d)
{
    if (d.isZero() || d.exponent >= static_cast<int>(d.digits.size()))
        return {};
    if (d.exponent >= 0)
        return d.digits.substr(static_cast<std::size_t>(d.exponent));
    return std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
}

// Lets std::from_chars find the double nearest to the decimal, instead of multiplying by powers of
// ten, which would bring binary error back in. When the result is outside the range of a double,
// the caller's fallback is returned.
double toDouble(const Decimal &d, double fallback)
{
    if (d.isZero())
        return 0.0;
    const std::string text = "0." + d.digits + 'e' + std::to_string(d.exponent);
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc())
        return fallback;
    return d.negative ? -value : value;
}

// Writes a run of digits, with the separator after each digit that still has a multiple of three
// digits behind it: in "1234567" that is after the 1 and after the 4. The test for more than zero
// remaining digits keeps a separator from ending the number.
QString digitsText(const std::string &digits, bool grouping, QChar separator)
{
    QString out;
    out.reserve(static_cast<qsizetype>(digits.size() * 4 / 3 + 1));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        out += QLatin1Char(digits[i]);
        const std::size_t rest = digits.size() - 1 - i;
        if (grouping && rest > 0 && rest % 3 == 0)
            out += separator;
    }
    return out;
}

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

// Fixed notation with exactly `decimals` decimals, halves away from zero.
QString fixedText(double value, int decimals, bool grouping, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // The steps depend on their order: rounding first guarantees that the fraction has at most
    // `decimals` digits, so the unsigned subtraction that pads it below cannot wrap around.
    // `decimals` must not be negative.
    Decimal d = toDecimal(value, DigitSource::Typed);
    roundDecimal(d, decimals, false);
    std::string whole = integerDigits(d);
    if (whole.empty())
        whole = "0";
    std::string fraction = fractionDigits(d);
    fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    out += digitsText(whole, grouping, fs.thousandSeparator);
    if (decimals > 0) {
        out += fs.decimalSeparator;
        out += QLatin1String(fraction.data(), static_cast<qsizetype>(fraction.size()));
    }
    return out;
}

// The general format: fixed while the integer digits fit the precision and the value is at least
// 0.00001, scientific otherwise; trailing zeros dropped ("1234,5", "1E20", "1,5E-10").
QString generalText(double value, int precision, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    Decimal d = toDecimal(value, DigitSource::Significant15);
    // Adding the exponent inside roundDecimal() cancels the subtraction here, so exactly
    // `precision` significant digits remain: 123456 with precision 3 keeps "123".
    if (!d.isZero())
        roundDecimal(d, static_cast<long long>(precision) - d.exponent, false);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    // Tested after rounding, because a carry can raise the exponent. An exponent of -4 is 0.00001,
    // the smallest magnitude written out in full; 123456 with precision 3 has exponent 6 and is
    // written as 1,23E5 with a decimal comma.
    if (d.exponent <= precision && d.exponent >= -4) {
        const std::string whole = integerDigits(d);
        const std::string fraction = fractionDigits(d);
        out += whole.empty() ? QStringLiteral("0") : QString::fromLatin1(whole.data(), qsizetype(whole.size()));
        if (!fraction.empty())
            out += fs.decimalSeparator + QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
        return out;
    }
    out += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1)
        out += fs.decimalSeparator + QString::fromLatin1(d.digits.data() + 1, qsizetype(d.digits.size() - 1));
    out += QLatin1Char('E') + QString::number(d.exponent - 1);
    return out;
}

// Scientific notation with `precision` significant digits and a signed exponent of at least three
// digits ("1,23450000000000E+003").
QString exponentText(double value, int precision, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    Decimal d = toDecimal(value, DigitSource::Typed);
    // Keeps `precision` significant digits, wherever the point lies. The exponent must be read
    // after this step: 9.99 with two digits carries to "1" with exponent 2 and is written as
    // 1,0E+001 with a decimal comma.
    if (!d.isZero())
        roundDecimal(d, static_cast<long long>(precision) - d.exponent, false);
    std::string digits = d.isZero() ? std::string("0") : d.digits;
    // Pads to exactly `precision` digits, since a Decimal carries no trailing zeros. The fraction
    // written below takes precision - 1 characters from behind the first one and relies on this
    // length. Precision must be at least 1.
    digits.append(static_cast<std::size_t>(precision) - std::min<std::size_t>(digits.size(), precision), '0');
    const int exponent = d.isZero() ? 0 : d.exponent - 1;
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    out += QLatin1Char(digits[0]);
    if (precision > 1)
        out += fs.decimalSeparator + QString::fromLatin1(digits.data() + 1, qsizetype(precision - 1));
    out += QLatin1Char('E');
    out += QLatin1Char(exponent < 0 ? '-' : '+');
    out += QStringLiteral("%1").arg(std::abs(exponent), 3, 10, QLatin1Char('0'));
    return out;
}

// Formats the amount with grouping, takes the sign off, and then places sign and currency string
// by the layout number in the settings. The sign is read from the rounded text, so an amount that
// rounds to zero uses the positive layouts.
QString currencyText(double value, int decimals, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    QString number = fixedText(value, decimals, true, fs);
    const bool negative = number.startsWith(QLatin1Char('-'));
    if (negative)
        number.remove(0, 1);
    const QString &c = fs.currencyString;
    const QString blank = QStringLiteral(" ");
    const QString minus = QStringLiteral("-");
    if (!negative) {
        // Layout 0 and unlisted numbers share the default, the currency string directly before the
        // number.
        switch (fs.currencyFormat) {
        case 1: return number + c;
        case 2: return c + blank + number;
        case 3: return number + blank + c;
        default: return c + number;
        }
    }
    // Layout 1 has no case of its own: it falls to the default, the minus sign before the currency
    // string, as does a number outside the list. In layouts 0, 4, 14 and 15 brackets take the
    // place of the minus sign.
    switch (fs.negCurrFormat) {
    case 0: return QLatin1Char('(') + c + number + QLatin1Char(')');
    case 2: return c + minus + number;
    case 3: return c + number + minus;
    case 4: return QLatin1Char('(') + number + c + QLatin1Char(')');
    case 5: return minus + number + c;
    case 6: return number + minus + c;
    case 7: return number + c + minus;
    case 8: return minus + number + blank + c;
    case 9: return minus + c + blank + number;
    case 10: return number + blank + c + minus;
    case 11: return c + blank + number + minus;
    case 12: return c + blank + minus + number;
    case 13: return number + minus + blank + c;
    case 14: return QStringLiteral("(") + c + blank + number + QLatin1Char(')');
    case 15: return QLatin1Char('(') + number + blank + c + QLatin1Char(')');
    default: return minus + c + number;
    }
}

// ---- Number patterns -------------------------------------------------------------------------------

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

// Splits at semicolons outside quotes. The quotes stay in the sections because scanSection() and
// applySection() still need them to tell text from placeholders. The result has at least one
// element, possibly empty, so callers may take the first without a check.
QStringList patternSections(const QString &pattern)
{
    QStringList sections;
    QString current;
    // A null character means outside quotes; otherwise it holds the quote that opened the text,
    // and only the same one closes it. So "it's" in double quotes is a single literal.
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// What a section asks for, counted before writing starts, because the first integer place has to
// know how many places follow it. Places count both "0" and "#"; the minimums count what must be
// shown even when the value has fewer digits.
struct SectionLayout
{
    int integerPlaces = 0;
    int minimumIntegerDigits = 0;
    int decimalPlaces = 0;
    int minimumDecimalDigits = 0;
    bool grouping = false;
};

// Counts placeholders outside quotes. "#,##0.00" gives four integer places with a minimum of 1,
// two decimal places with a minimum of 2, and grouping; "0.0#" gives two decimal places with a
// minimum of 1.
SectionLayout scanSection(const QString &section)
{
    SectionLayout layout;
    bool point = false;
    int firstZero = -1;
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (isQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                // Places from the first "0" to the point are mandatory, even where a "#" comes
                // later: "#0#" has three places, its first zero at index 1, and so a minimum of 3
                // - 1 = 2 digits.
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = layout.integerPlaces;
                ++layout.integerPlaces;
            } else {
                ++layout.decimalPlaces;
                // The last "0" behind the point sets the minimum, including any "#" before it, so
                // "0.#0" always shows two decimals.
                if (c == QLatin1Char('0'))
                    layout.minimumDecimalDigits = layout.decimalPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            point = true;
        } else if (c == QLatin1Char(',') && !point) {
            // A comma anywhere before the point switches grouping on for the whole integer part;
            // its position does not matter.
            layout.grouping = true;
        }
    }
    if (firstZero >= 0)
        layout.minimumIntegerDigits = layout.integerPlaces - firstZero;
    return layout;
}

// Walks the section and replaces placeholders with digits, copying other characters in place. The
// Decimal must already be rounded to the layout's decimal places, or its surplus digits would be
// dropped without rounding. Because digits are written place by place, text may stand between
// them: 123456 with "000-000" gives 123-456.
QString applySection(const QString &section, const SectionLayout &layout, const Decimal &d, bool minus,
                     const FormatSettings &fs)
{
    std::string whole = integerDigits(d);
    // A value below 1 has no integer digits here, so "0" shows a zero through this padding while
    // "#" shows nothing at all.
    if (static_cast<int>(whole.size()) < layout.minimumIntegerDigits)
        whole.insert(0, static_cast<std::size_t>(layout.minimumIntegerDigits) - whole.size(), '0');
    std::string fraction = fractionDigits(d);
    if (static_cast<int>(fraction.size()) < layout.minimumDecimalDigits)
        fraction.append(static_cast<std::size_t>(layout.minimumDecimalDigits) - fraction.size(), '0');

    const int total = static_cast<int>(whole.size());
    QString out;
    if (minus)
        out += QLatin1Char('-');
    // Digit r counts from the right of the integer part; the group separator follows every digit
    // whose position is a multiple of three.
    const auto emitDigit = [&](int r) {
        out += QLatin1Char(whole[static_cast<std::size_t>(total - 1 - r)]);
        if (layout.grouping && r > 0 && r % 3 == 0)
            out += fs.thousandSeparator;
    };
    const auto emitAllDigits = [&] {
        for (int r = total - 1; r >= 0; --r)
            emitDigit(r);
    };

    int integerSeen = 0;
    int decimalSeen = 0;
    bool point = false;
    const qsizetype n = section.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = section[i];
        if (isQuote(c)) {
            qsizetype j = i + 1;
            while (j < n && section[j] != c)
                ++j;
            out += section.mid(i + 1, j - i - 1);
            i = j;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                const int place = integerSeen++;
                const int r = layout.integerPlaces - 1 - place;
                // With "#,##0" and 1234567 there are four places, so r is 3 for the first one: it
                // writes digits 6 down to 3, and the places after it write 2, 1 and 0. With the
                // value 5 the first three places have no digit and write nothing.
                if (place == 0) {
                    // The first place also takes the digits the pattern has no places for.
                    for (int k = total - 1; k >= r && k >= 0; --k)
                        emitDigit(k);
                } else if (r < total) {
                    emitDigit(r);
                }
            } else {
                const auto place = static_cast<std::size_t>(decimalSeen++);
                if (place < fraction.size())
                    out += QLatin1Char(fraction[place]);
            }
        } else if (c == QLatin1Char('.')) {
            // Only the first point counts, as in scanSection(). The separator is written only when
            // decimals follow, so 5 with "0.##" is "5" without a dangling separator.
            if (!point) {
                point = true;
                if (layout.integerPlaces == 0)
                    emitAllDigits();
                if (!fraction.empty())
                    out += fs.decimalSeparator;
            }
        } else if (c != QLatin1Char(',')) {
            out += c;
        }
    }
    // A pattern without integer places still shows the integer part: before the point if there is
    // one, otherwise here, behind the text of the section.
    if (!point && layout.integerPlaces == 0)
        emitAllDigits();
    return out;
}

// ---- Integers and arguments of format() -------------------------------------------------------------

bool integerArgument(const Variant &v, std::int64_t &out)
{
    switch (v.type()) {
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64: out = v.toInt64(); return true;
    default: return false;
    }
}

// Chooses how many bits a negative number shows as unsigned: -1 gives FFFFFFFF from a 16 or 32-bit
// variant, and sixteen F digits from a 64-bit one.
std::uint64_t unsignedValue(const Variant &v, std::int64_t value)
{
    // A narrow integer shows as the 32-bit pattern the suite's Integer has.
    if (v.type() != VarType::Int64)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    return static_cast<std::uint64_t>(value);
}

bool floatArgument(const Variant &v, double &out)
{
    switch (v.type()) {
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: out = v.toDouble(); return true;
    default: return false;
    }
}

// Pads with zeros on the left up to `minimumDigits` and never cuts. A negative minimum, which
// format() uses for no precision given, has no effect.
QString unsignedText(std::uint64_t value, int base, int minimumDigits)
{
    QString digits = QString::number(value, base).toUpper();
    if (digits.size() < minimumDigits)
        digits.prepend(QString(minimumDigits - digits.size(), QLatin1Char('0')));
    return digits;
}

// ---- Date-time patterns ------------------------------------------------------------------------------

enum class Part {
    Literal,
    DateSep,
    TimeSep,
    Year,
    Month, // count 1-2 numeric, 3 short name, 4 long name
    Day,   // count 1-2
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

// One element of a pattern. `count` is the number of letters after lexPattern() has capped it, or
// the kind of marker for AmPm; `text` is filled only for literals and AmPm.
struct PatternToken
{
    Part part;
    int count = 0;
    QString text;
};

char16_t upperAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
}

// Reads runs of the same letter as fields and collects everything else into literals, so one list
// serves both writing and reading. "dd/mm/yyyy hh:mm" gives Day, DateSep, Month, DateSep, Year, a
// literal blank, Hour, TimeSep, Minute.
QList<PatternToken> lexPattern(const QString &pattern)
{
    QList<PatternToken> tokens;
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty()) {
            tokens.append({Part::Literal, 0, literal});
            literal.clear();
        }
    };
    // Pending literal text has to go out first, otherwise it would end up behind the field that
    // follows it.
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
            literal += pattern.mid(i + 1, j - i - 1);
            // Continues behind the closing quote; without one, the rest of the pattern is literal
            // text.
            i = j < n ? j + 1 : n;
            continue;
        }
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
        while (i + run < n && upperAscii(pattern[i + run]) == letter)
            ++run;
        // An "m" right after an hour is a minute; separators and quoted text do not break the
        // sequence, any other letter does.
        const char16_t token = letter == u'M' && lastLetter == u'H' ? u'N' : letter;
        // Stores the token after the change, so an "m" read as minutes counts as N and the next
        // "mm" is a month again, as in "hh:mm dd/mm".
        lastLetter = token;
        // Only the stored count is capped; `run` keeps the full length, because the position must
        // move past all letters of the run.
        const int count = static_cast<int>(std::min<qsizetype>(run, 9));
        switch (token) {
        case u'Y': push(Part::Year, count); break;
        case u'M': push(Part::Month, std::min(count, 4)); break;
        case u'D':
            if (count <= 2)
                push(Part::Day, count);
            else if (count <= 4)
                push(Part::DayName, count);
            else
                push(count == 5 ? Part::ShortDate : Part::LongDate, 0);
            break;
        case u'H': push(Part::Hour, std::min(count, 2)); break;
        case u'N': push(Part::Minute, std::min(count, 2)); break;
        case u'S': push(Part::Second, std::min(count, 2)); break;
        case u'Z': push(Part::Milli, std::min(count, 3)); break;
        case u'T': push(count == 1 ? Part::ShortTime : Part::LongTime, 0); break;
        case u'C': push(Part::DateAndTime, 0); break;
        case u'A': {
            // Markers are matched against the pattern itself, since they are not runs of one
            // letter, and each sets `run` to its own length. A lone "a" is taken as a single
            // character, so that in "aa/p" the marker can still start at the second one.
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
                literal += c;
                run = 1;
            }
            break;
        }
        default: literal += pattern.mid(i, run); break;
        }
        i += run;
    }
    flush();
    return tokens;
}

// Nested formats ("c", "ddddd" …) may name each other; past this depth they write nothing.
constexpr int maxPatternDepth = 3;

// A value taken apart once by formatDateTime() and passed unchanged through nested formats.
// `dayOfWeek` counts from 1, matching day lists that begin with Sunday.
struct DateFields
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dayOfWeek = 1;
    bool hasTime = false;
};

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

void appendDateTime(QString &out, const QList<PatternToken> &tokens, const DateFields &f,
                    const FormatSettings &fs, int depth)
{
    // Stops settings that refer to themselves, such as a short date format of "ddddd", which would
    // otherwise recurse without end.
    if (depth > maxPatternDepth)
        return;
    // A marker switches the hours of the whole list, even when it stands behind them. A nested
    // format is judged by its own tokens, so a marker in the long time format does not change an
    // hour written in the outer pattern.
    const bool twelveHour =
        std::any_of(tokens.begin(), tokens.end(), [](const PatternToken &t) { return t.part == Part::AmPm; });
    const auto nested = [&](const QString &pattern) {
        appendDateTime(out, lexPattern(pattern), f, fs, depth + 1);
    };
    // An index outside the list writes nothing, which covers name lists that settings have
    // shortened.
    const auto name = [](const QStringList &names, int index) {
        return index >= 0 && index < names.size() ? names[index] : QString();
    };
    for (const PatternToken &t : tokens) {
        switch (t.part) {
        case Part::Literal: out += t.text; break;
        case Part::DateSep: out += fs.dateSeparator; break;
        case Part::TimeSep: out += fs.timeSeparator; break;
        case Part::Year: out += t.count <= 2 ? padded(f.year % 100, 2) : padded(f.year, 4); break;
        case Part::Month:
            if (t.count <= 2)
                out += padded(f.month, t.count);
            else
                out += name(t.count == 3 ? fs.shortMonthNames : fs.longMonthNames, f.month - 1);
            break;
        case Part::Day: out += padded(f.day, t.count); break;
        case Part::DayName:
            out += name(t.count == 3 ? fs.shortDayNames : fs.longDayNames, f.dayOfWeek - 1);
            break;
        case Part::Hour: {
            int hour = f.hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1; the marker below uses the
            // unchanged 24-hour value.
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += padded(hour, t.count);
            break;
        }
        case Part::Minute: out += padded(f.minute, t.count); break;
        case Part::Second: out += padded(f.second, t.count); break;
        // One or two letters write the milliseconds without padding, so 7 is "7", and three
        // letters write "007".
        case Part::Milli: out += padded(f.msec, t.count == 3 ? 3 : 1); break;
        case Part::AmPm: {
            const bool pm = f.hour >= 12;
            // Cuts the half out of the text as typed, so "AM/PM" writes "PM" and "am/pm" writes
            // "pm".
            if (t.count == 0)
                out += pm ? t.text.mid(3, 2) : t.text.left(2);
            else if (t.count == 1)
                out += pm ? t.text.mid(2, 1) : t.text.left(1);
            else
                out += pm ? fs.timePmString : fs.timeAmString;
            break;
        }
        case Part::ShortDate: nested(fs.shortDateFormat); break;
        case Part::LongDate: nested(fs.longDateFormat); break;
        case Part::ShortTime: nested(fs.shortTimeFormat); break;
        case Part::LongTime: nested(fs.longTimeFormat); break;
        case Part::DateAndTime:
            nested(fs.shortDateFormat);
            if (f.hasTime) {
                out += QLatin1Char(' ');
                nested(fs.longTimeFormat);
            }
            break;
        case Part::OptionalRest: break;
        }
    }
}

// ---- Reading date-times ----------------------------------------------------------------------------

void expandForParsing(const QList<PatternToken> &tokens, const FormatSettings &fs, QList<PatternToken> &out,
                      int depth)
{
    if (depth > maxPatternDepth)
        return;
    // Nested formats are replaced by their own fields, leaving one flat list. matchPattern() needs
    // it that way, because it looks at the neighbours of a field to decide how many digits to
    // take.
    const auto nested = [&](const QString &pattern) {
        expandForParsing(lexPattern(pattern), fs, out, depth + 1);
    };
    for (const PatternToken &t : tokens) {
        switch (t.part) {
        case Part::ShortDate: nested(fs.shortDateFormat); break;
        case Part::LongDate: nested(fs.longDateFormat); break;
        case Part::ShortTime: nested(fs.shortTimeFormat); break;
        case Part::LongTime: nested(fs.longTimeFormat); break;
        case Part::DateAndTime:
            nested(fs.shortDateFormat);
            // The marker stands before the blank, not after it: the text was trimmed, so a date
            // without a time ends right behind the date and has no blank left to match.
            out.append({Part::OptionalRest, 0, QString()});
            out.append({Part::Literal, 0, QStringLiteral(" ")});
            nested(fs.longTimeFormat);
            break;
        default: out.append(t); break;
        }
    }
}

QList<PatternToken> parseTokens(const QString &pattern, const FormatSettings &fs)
{
    QList<PatternToken> tokens;
    expandForParsing(lexPattern(pattern), fs, tokens, 0);
    return tokens;
}

// What the text has supplied so far. -1 means not given and differs from a given 0, so that
// buildDateTime() can choose defaults and refuse a date without a year.
struct ParsedFields
{
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, msec = -1;
    int pm = -1; // 0 am, 1 pm, -1 no marker

    bool hasDate() const { return year >= 0 || month >= 0 || day >= 0; }
};

// Treats all characters up to the space as blank, so tabs and line breaks count too.
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads at most `maximum` digits and leaves further ones for the next token, which makes "123/"
// fail at the separator. `count` tells the caller how many were read, since the value alone cannot
// tell "05" from "5". The position has moved even when the result is false.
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
        // Skipping names that are no longer than the best match makes "marzo" win over "mar" and
        // keeps the first of two equal names. Empty names are left out, because they would match
        // anywhere.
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
    // Morning and afternoon markers alternate, so an even index means am and an odd one pm; a new
    // marker has to be added as a pair.
    const QStringList markers{fs.timeAmString,        fs.timePmString,        QStringLiteral("am"),
                              QStringLiteral("pm"),   QStringLiteral("a"),    QStringLiteral("p")};
    const int index = matchName(text, pos, markers);
    if (index < 0)
        return false;
    pm = index % 2;
    return true;
}

int twoDigitYear(int year)
{
    // The fixed window 1950-2049: dates of birth and of employment read with two digits stay in the
    // century a clerk means, whatever year the workstation's clock says.
    return year < 50 ? 2000 + year : 1900 + year;
}

// Fields read as plain digits. A month counts only with one or two letters, since longer ones are
// read as names. Both the choice of digits and the adjacency test in matchPattern() depend on
// this.
bool isNumericToken(const PatternToken &t)
{
    switch (t.part) {
    case Part::Year:
    case Part::Day:
    case Part::Hour:
    case Part::Minute:
    case Part::Second:
    case Part::Milli: return true;
    case Part::Month: return t.count <= 2;
    default: return false;
    }
}

// Moves through text and tokens together and fills the fields found. It accepts a mere beginning
// of the text: callers compare `pos` with the length, and tryStrToDateTime() uses the remainder to
// read a time. Fields may be partly filled when it returns false.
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
            // With "yyyymmdd" and "20240315" the widths 4, 2 and 2 give 2024, 03 and 15. With
            // separators one digit is enough, so "5/3/2024" is read by "dd/mm/yyyy".
            int width = 2;
            if (t.part == Part::Year)
                width = t.count <= 2 ? 2 : 4;
            else if (t.part == Part::Milli)
                width = 3;
            int value = 0, count = 0;
            if (!readDigits(text, pos, adjacent ? width : 1, width, value, count))
                return false;
            switch (t.part) {
            // The digits typed decide, not the letters of the pattern: "24" for "yyyy" becomes
            // 2024, while "0024" stays year 24.
            case Part::Year: f.year = count <= 2 ? twoDigitYear(value) : value; break;
            case Part::Month: f.month = value; break;
            case Part::Day: f.day = value; break;
            case Part::Hour: f.hour = value; break;
            case Part::Minute: f.minute = value; break;
            case Part::Second: f.second = value; break;
            default: f.msec = value; break;
            }
            continue;
        }
        switch (t.part) {
        case Part::Literal:
            for (const QChar c : t.text) {
                // One blank in the pattern takes all blanks at this point of the text, but needs
                // at least one.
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
            const int index = matchName(text, pos, fs.longMonthNames + fs.shortMonthNames);
            if (index < 0)
                return false;
            // Long names come first in the joined list and short ones from index 12 on: "sep" is
            // found at 20, and 20 % 12 + 1 is 9.
            f.month = index % 12 + 1;
            break;
        }
        case Part::DayName:
            if (matchName(text, pos, fs.longDayNames + fs.shortDayNames) < 0)
                return false;
            break;
        case Part::AmPm:
            if (!matchAmPm(text, pos, fs, f.pm))
                return false;
            break;
        case Part::OptionalRest:
            // Reaching this marker at the end of the text is a full match, and the time fields
            // stay at -1. Otherwise the time that follows must match completely.
            if (pos == n)
                return true;
            break;
        default: break;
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
            // Milliseconds are possible only behind seconds. The digits are taken as a count, so
            // ".5" is 5 milliseconds, just as a single "z" writes them.
            if (pos < n && (text[pos] == QLatin1Char('.') || text[pos] == fs.decimalSeparator)) {
                ++pos;
                if (!readDigits(text, pos, 1, 3, value, count))
                    return false;
                f.msec = value;
            }
        }
    }
    // If no marker follows, the blanks are given back, so `pos` stands directly behind the time.
    const qsizetype beforeMarker = pos;
    while (pos < n && isBlank(text[pos]))
        ++pos;
    if (!matchAmPm(text, pos, fs, f.pm))
        pos = beforeMarker;
    // A number alone is not a time: "8" is refused, while "8:00" and "8 pm" are accepted.
    return minutes || f.pm >= 0;
}

// Turns the fields into one value. They hold whatever digits the text had, so the encode functions
// decide whether they form a real date and time. `out` is set only when both succeed.
bool buildDateTime(const ParsedFields &f, bool requireDate, DateTime &out)
{
    if (requireDate && !f.hasDate())
        return false;
    DateTime date;
    if (f.hasDate()) {
        // A day or month without a year fails, while a year alone stands for its first of January.
        if (f.year < 0 ||
            !DateTime::tryEncodeDate(f.year, f.month < 0 ? 1 : f.month, f.day < 0 ? 1 : f.day, date))
            return false;
    }
    int hour = f.hour < 0 ? 0 : f.hour;
    // With a marker the hour must lie between 1 and 12, which also refuses a marker without an
    // hour. The modulo turns 12 am into 0 and 12 pm into 12, and 1 pm becomes 13.
    if (f.pm >= 0) {
        if (f.hour < 1 || f.hour > 12)
            return false;
        hour = f.hour % 12 + (f.pm == 1 ? 12 : 0);
    }
    DateTime time;
    if (!DateTime::tryEncodeTime(hour, std::max(f.minute, 0), std::max(f.second, 0), std::max(f.msec, 0), time))
        return false;
    out = DateTime::fromMsecs(date.msecs() + time.msecs());
    return true;
}

// Expects tokens from parseTokens(): in an unexpanded list a nested time format would be a
// ShortTime or LongTime token and go unnoticed.
bool hasTimeField(const QList<PatternToken> &tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [](const PatternToken &t) {
        return t.part == Part::Hour || t.part == Part::Minute || t.part == Part::Second ||
               t.part == Part::Milli || t.part == Part::AmPm;
    });
}

} // namespace

// ---- Numbers -------------------------------------------------------------------------------------------

QString formatFloat(const QString &pattern, double value, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const QStringList sections = patternSections(pattern);
    if (sections.first().isEmpty())
        return floatToStr(value, fs);
    // A section that is absent or empty falls back to the first one.
    const auto sectionFor = [&](int index) {
        return index < sections.size() && !sections[index].isEmpty() ? index : 0;
    };

    Decimal d = toDecimal(value, DigitSource::Typed);
    int index = d.isZero() ? sectionFor(2) : d.negative ? sectionFor(1) : 0;
    SectionLayout layout = scanSection(sections[index]);
    roundDecimal(d, layout.decimalPlaces, false);
    // With "0.00;(0.00)" the value -0.001 starts in the second section and rounds to zero. There
    // is no third section, so the first one writes the digits of 0.00 without brackets.
    if (d.isZero() && index != 2) {
        // What shows as zero is formatted as zero: by the zero section, and without a sign.
        index = sectionFor(2);
        layout = scanSection(sections[index]);
    }
    // A negative section brings its own sign or brackets; only the first section needs a minus
    // added in front.
    const bool minus = d.negative && index == 0;
    return applySection(sections[index], layout, d, minus, fs);
}

// Replaces specifiers of the form %[index:][-][width][.precision]type, with the letter in either
// case, and "%%" for a percent sign. The parts are read in that order with `i` as the cursor in
// the text and `next` as the one in the arguments. "%8.2f" with 3.14159 gives four blanks and
// "3.14", with the decimal separator of the settings.
QString format(const QString &fmt, const VariantList &args, const FormatSettings &fs)
{
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
    };
    const qsizetype n = fmt.size();
    qsizetype next = 0;
    // Both bounds are needed, because an index given through "*" can be negative. Surplus
    // arguments are not reported.
    const auto takeArgument = [&]() -> const Variant & {
        if (next < 0 || next >= args.size())
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
        return args[next++];
    };
    // A width, precision or index: digits, or "*" for the next argument, which must be an integer.
    constexpr int numberLimit = 1'000'000;
    const auto readNumber = [&](qsizetype &i, int &value) {
        if (i < n && fmt[i] == QLatin1Char('*')) {
            ++i;
            std::int64_t v = 0;
            if (!integerArgument(takeArgument(), v))
                throw invalid();
            value = static_cast<int>(std::clamp<std::int64_t>(v, -numberLimit, numberLimit));
            return true;
        }
        if (i >= n || !isAsciiDigit(fmt[i]))
            return false;
        value = 0;
        while (i < n && isAsciiDigit(fmt[i])) {
            // Capping at each step keeps the multiplication within an int however many digits
            // follow, and bounds the padding a width can ask for.
            value = std::min(value * 10 + (fmt[i].unicode() - u'0'), numberLimit);
            ++i;
        }
        return true;
    };

    QString out;
    for (qsizetype i = 0; i < n; ++i) {
        if (fmt[i] != QLatin1Char('%')) {
            out += fmt[i];
            continue;
        }
        if (++i >= n)
            throw invalid();
        if (fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // "index:" — only when the number is followed by a colon; otherwise it was the width.
        {
            // Reads ahead with a copy of the cursor. In "%12d" no colon follows, so `i` stays in
            // place and the same digits are read again as the width; in "%1:d" the argument cursor
            // jumps to 1, and a later "%d" goes on with 2.
            qsizetype j = i;
            if (j < n && isAsciiDigit(fmt[j])) {
                int index = 0;
                readNumber(j, index);
                if (j < n && fmt[j] == QLatin1Char(':')) {
                    next = index;
                    i = j + 1;
                }
            } else if (j + 1 < n && fmt[j] == QLatin1Char('*') && fmt[j + 1] == QLatin1Char(':')) {
                int index = 0;
                readNumber(j, index);
                next = index;
                i = j + 1;
            }
        }
        bool left = false;
        if (i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(i, width);
        // Can be negative only through a "*" argument, and then means the same as the minus flag.
        if (width < 0) {
            left = true;
            width = -width;
        }
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            // A point without digits is precision 0, whereas -1 stands for no precision at all. A
            // negative "*" argument counts as none.
            int p = 0;
            readNumber(i, p);
            precision = p < 0 ? -1 : p;
        }
        if (i >= n)
            throw invalid();
        const char16_t type = upperAscii(fmt[i]);
        QString text;
        // Taken only after width and precision, since a "*" in either uses up the arguments before
        // the value.
        const Variant &arg = takeArgument();
        std::int64_t integer = 0;
        double number = 0;
        switch (type) {
        case u'D': {
            if (!integerArgument(arg, integer))
                throw invalid();
            const bool negative = integer < 0;
            // Subtracts in unsigned arithmetic, because the smallest 64-bit integer has no
            // positive counterpart. The minus sign is added after the padding, so "%.5d" with -42
            // gives -00042.
            const std::uint64_t magnitude =
                negative ? std::uint64_t(0) - static_cast<std::uint64_t>(integer) : std::uint64_t(integer);
            text = unsignedText(magnitude, 10, precision);
            if (negative)
                text.prepend(QLatin1Char('-'));
            break;
        }
        case u'U':
        case u'X':
            if (!integerArgument(arg, integer))
                throw invalid();
            text = unsignedText(unsignedValue(arg, integer), type == u'U' ? 10 : 16, precision);
            break;
        case u'P':
            if (!integerArgument(arg, integer))
                throw invalid();
            text = unsignedText(static_cast<std::uint64_t>(integer), 16, 8);
            break;
        case u'S':
            if (arg.type() == VarType::String)
                text = arg.toString();
            else if (!arg.isEmpty())
                throw invalid();
            // For text the precision is a maximum length, while for integers it is a minimum
            // number of digits.
            if (precision >= 0 && text.size() > precision)
                text.truncate(precision);
            break;
        case u'F':
        case u'N':
        case u'M':
        case u'E':
        case u'G': {
            if (!floatArgument(arg, number))
                throw invalid();
            if (type == u'E' || type == u'G') {
                // At least one significant digit is required, because exponentText() always writes
                // a first digit.
                const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
                text = type == u'E' ? exponentText(number, digits, fs) : generalText(number, digits, fs);
            } else if (type == u'M') {
                text = currencyText(number, precision < 0 ? std::clamp(fs.currencyDecimals, 0, 18)
                                                          : std::min(precision, 18),
                                    fs);
            } else {
                text = fixedText(number, precision < 0 ? 2 : std::min(precision, 18), type == u'N', fs);
            }
            break;
        }
        default: throw invalid();
        }
        // The width only pads; longer text is written in full.
        if (text.size() < width) {
            const QString padding(width - text.size(), QLatin1Char(' '));
            text = left ? text + padding : padding + text;
        }
        out += text;
    }
    return out;
}

QString floatToStr(double value, const FormatSettings &fs)
{
    return generalText(value, 15, fs);
}

QString currToStr(Currency value, const FormatSettings &fs)
{
    // From the exact count of ten-thousandths: no detour through a double.
    const bool negative = value.units < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(value.units)
                                             : static_cast<std::uint64_t>(value.units);
    QString text = QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += fs.decimalSeparator + fraction;
    return negative ? QLatin1Char('-') + text : text;
}

// ---- Dates ---------------------------------------------------------------------------------------------

QString formatDateTime(const QString &pattern, const DateTime &value, const FormatSettings &fs)
{
    DateFields f;
    value.decodeDate(f.year, f.month, f.day);
    value.decodeTime(f.hour, f.minute, f.second, f.msec);
    f.dayOfWeek = value.dayOfWeek();
    f.hasTime = value.hasTime();
    QString out;
    // Fills in "c" only for an empty pattern passed by the caller. An empty format inside the
    // settings stays empty and writes nothing.
    appendDateTime(out, lexPattern(pattern.isEmpty() ? QStringLiteral("c") : pattern), f, fs, 0);
    return out;
}

QString dateToStr(const DateTime &value, const FormatSettings &fs)
{
    // With an empty short date format, "ddddd" is passed to get an empty text; an empty pattern
    // would mean "c" and add the time. timeToStr() uses "tt" for the same reason.
    return formatDateTime(fs.shortDateFormat.isEmpty() ? QStringLiteral("ddddd") : fs.shortDateFormat, value, fs);
}

QString timeToStr(const DateTime &value, const FormatSettings &fs)
{
    return formatDateTime(fs.longTimeFormat.isEmpty() ? QStringLiteral("tt") : fs.longTimeFormat, value, fs);
}

QString dateTimeToStr(const DateTime &value, const FormatSettings &fs)
{
    return formatDateTime(QStringLiteral("c"), value, fs);
}

// ---- Reading numbers -------------------------------------------------------------------------------------

bool tryStrToInt(const QString &text, std::int64_t &out)
{
    const QString t = trim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    // Accumulate as a negative number so that the minimum of the range is readable too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < t.size(); ++i) {
        if (!isAsciiDigit(t[i]))
            return false;
        const int digit = t[i].unicode() - u'0';
        // Checks before multiplying that value * 10 - digit stays in range. At -922337203685477580
        // a further 8 reaches the minimum exactly and passes, while for a 9 the limit is ...579
        // and the text is refused.
        if (value < (lowest + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == lowest)
            return false;
        value = -value;
    }
    out = value;
    return true;
}

std::int64_t strToInt(const QString &text)
{
    std::int64_t value = 0;
    if (!tryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Checks the form by hand while copying it to ASCII with a point, the form std::from_chars reads
// regardless of locale. Thousand separators are not accepted.
bool tryStrToFloat(const QString &text, double &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(t.size()));
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        // A leading plus is dropped because std::from_chars rejects it; the one in the exponent
        // may stay.
        if (t[i] == QLatin1Char('-'))
            ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && isAsciiDigit(t[i])) {
        ascii += char(t[i].unicode());
        ++i;
        ++mantissaDigits;
    }
    if (i < n && t[i] == fs.decimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && isAsciiDigit(t[i])) {
            ascii += char(t[i].unicode());
            ++i;
            ++mantissaDigits;
        }
    }
    // One digit on either side of the separator is enough, so "5," and ",5" are read where the
    // comma is the separator. A separator alone is not, nor are words such as "inf".
    if (mantissaDigits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            ascii += char(t[i].unicode());
            ++i;
        }
        int exponentDigits = 0;
        while (i < n && isAsciiDigit(t[i])) {
            ascii += char(t[i].unicode());
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    double value = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A number too large for a double, such as 1E999, ends here as invalid instead of becoming
    // infinity.
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

double strToFloat(const QString &text, const FormatSettings &fs)
{
    double value = 0;
    if (!tryStrToFloat(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// ---- Reading dates ---------------------------------------------------------------------------------------

bool tryStrToDate(const QString &text, DateTime &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    ParsedFields f;
    qsizetype pos = 0;
    // The conditions run from left to right and depend on it: `pos` and `f` are filled by the
    // match, and text left over behind the date refuses it before anything is built.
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

bool tryStrToDateTime(const QString &text, DateTime &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    {
        ParsedFields f;
        qsizetype pos = 0;
        // hasDate() keeps an empty date format, which matches any text without reading anything,
        // from being taken as a date.
        if (matchPattern(t, pos, parseTokens(fs.shortDateFormat, fs), fs, f) && f.hasDate()) {
            // Text that is a date in form gets its answer here: an impossible day is refused and
            // not tried again as a time.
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
    // Starts from new fields and the beginning of the text, because the attempt above may have
    // left a day or an hour behind.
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

bool tryStrToDateTimeByFormat(const QString &text, const QString &pattern, DateTime &out,
                              const FormatSettings &fs)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    ParsedFields f;
    qsizetype pos = 0;
    // No date is required, so a pattern of time fields alone works. The whole text must be used
    // up, as in the other readers.
    return matchPattern(t, pos, parseTokens(pattern.isEmpty() ? QStringLiteral("c") : pattern, fs), fs, f) &&
           pos == t.size() && buildDateTime(f, false, out);
}

DateTime strToDateTimeByFormat(const QString &text, const QString &pattern, const FormatSettings &fs)
{
    DateTime value;
    if (!tryStrToDateTimeByFormat(text, pattern, value, fs)) {
        // Only chooses the wording of the message. Nested formats are expanded first, so "tt"
        // counts as a time; an empty pattern means "c", which has one.
        const bool withTime = pattern.isEmpty() || hasTimeField(parseTokens(pattern, fs));
        throw EConvertError((withTime ? QStringLiteral("'%1' is not a valid date and time")
                                      : QStringLiteral("'%1' is not a valid date"))
                                .arg(text));
    }
    return value;
}

// ---- Rounding ------------------------------------------------------------------------------------------

double roundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Rounding the binary value would see 2.675 as 2.67499999999999982236431605997495353221893310546875
    // and round it down; scaling by 100 first only moves the error. Rounding the decimal digits the
    // value stands for decides halves the way the amount was written.
    Decimal d = toDecimal(value, DigitSource::Typed);
    // A negative `decimals` rounds before the point: 1250 to -2 keeps 4 - 2 = 2 digits, "12", and
    // the 5 leaves the even 2 alone, giving 1200. Even when nothing is cut, the result is the
    // double nearest to the digits taken, so 0.1 + 0.2 comes back as 0.3.
    roundDecimal(d, decimals, true);
    return toDouble(d, value);
}

std::int64_t roundHalfEvenToInt(double value)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well. The limit lies just under 2^63, which keeps the casts below within the
    // range of the integer type.
    if (!(std::fabs(value) < 9.2e18))
        throw EConvertError(QStringLiteral("Arithmetic overflow"));
    if (std::fabs(value) >= 4503599627370496.0) // 2^52: every double from here on is whole
        return static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(roundHalfEven(value, 0));
}

} // namespace quorva
