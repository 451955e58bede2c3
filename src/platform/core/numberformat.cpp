/*
 * Turns numbers into text and text into numbers, and rounds them. A double is first turned into a
 * Decimal, a string of decimal digits with an exponent; roundDecimal shortens those digits, and
 * integerDigits and fractionDigits split them for the text builders. format() walks its specifiers
 * and hands each argument to one of these builders, while formatFloat picks a pattern section,
 * rounds to its places and lets applySection fill it. Reading goes the other way: the text is
 * checked character by character before a value is stored. Nothing is shared between calls, and
 * separators and currency layout come from the FormatSettings passed in.
 */
#include "numberformat.h"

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

// ---- Decimal digits of a double --------------------------------------------------------------------

// A finite double as the decimal it stands for: ±0.d1d2…dn × 10^exponent, without leading or trailing
// zero digits; no digits at all is zero. Every number conversion below rounds and lays out these digits
// instead of the binary value, so that what is shown or rounded is the decimal a user typed.
struct Decimal
{
    bool negative = false;
    // Characters '0' to '9', most significant first. 1234.5 is held as "12345" with exponent 4,
    // and 0.05 as "5" with exponent -1.
    std::string digits;
    int exponent = 0;

    // Works only while trailing zeros are stripped, which is why toDecimal and roundDecimal both
    // end by stripping them.
    bool isZero() const { return digits.empty(); }
};

// The two differ only from 1e15 on: 1234567890123456 keeps its 16 digits as Typed and becomes
// 1234567890123460 as Significant15.
enum class DigitSource {
    Significant15, // what floatToStr shows: 15 significant digits
    Typed,         // 15 significant digits; beyond 1e15 (whole numbers only) the exact shortest digits
};

// Prints the magnitude in scientific notation and takes the text apart again. 0.1 + 0.2 prints as
// 3.00000000000000e-01 and ends as digits "3" with exponent 0.
Decimal toDecimal(double value, DigitSource source)
{
    Decimal d;
    // Infinity and NaN come back as zero, so callers must deal with non-finite values before
    // calling. Negative zero also returns here and so loses its sign.
    if (value == 0.0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    const double magnitude = std::fabs(value);
    // 15 digits absorb the noise of binary arithmetic (0.1 + 0.2, 1.15 * 100) that the 17 digits of the
    // exact value would show; from 1e15 on a double has no fraction left to be noisy, but 15 digits
    // would cut off the last digits of a 16-digit whole number, so the exact shortest form is taken.
    char buffer[64];
    // The precision 14 counts digits after the point, which with the one before it makes 15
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
        // Steps over the 'e' and a plus sign, because from_chars accepts a leading minus but not a
        // plus.
        ++p;
        if (p != r.ptr && *p == '+')
            ++p;
        std::from_chars(p, r.ptr, exponent);
    }
    // Scientific notation has one digit before the point and Decimal has none, so the exponent
    // grows by one: 1.15e+02 becomes 0.115 × 10^3.
    d.exponent = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds to `decimals` places after the point (negative: before it). Half away from zero is the
// pattern formatting's rule; half to even the one of roundHalfEven().
void roundDecimal(Decimal &d, long long decimals, bool halfEven)
{
    if (d.isZero())
        return;
    // Counted from the first significant digit: 2.675 has exponent 1, so two decimals keep 3
    // digits. The sum is done in long long so that an extreme decimals argument cannot overflow
    // it.
    const long long keep = d.exponent + decimals; // digits that stay
    if (keep >= static_cast<long long>(d.digits.size()))
        return;
    // The first digit lies at least one place below the rounding position, so the value is under a
    // tenth of a unit and rounds to zero. With keep == 0 it can still round up, as 0.5 does to 1.
    if (keep < 0) {
        d = Decimal{};
        return;
    }
    const auto k = static_cast<std::size_t>(keep);
    const char next = d.digits[k];
    bool up = next > '5';
    // An exact half needs a 5 with nothing after it. Under half to even 2.665 gives 2.66, 2.675
    // gives 2.68, and 2.6651 goes up because digits follow the 5. With no digit kept, the one
    // before counts as an even zero, so 0.5 gives 0.
    if (next == '5') {
        const bool beyondHalf = k + 1 < d.digits.size(); // trailing zeros were stripped
        const bool previousOdd = k > 0 && (d.digits[k - 1] - '0') % 2 == 1;
        up = !halfEven || beyondHalf || previousOdd;
    }
    d.digits.resize(k);
    if (up) {
        // Carries through trailing nines. 9.99 to one decimal keeps "99", which turns into "00";
        // the carry then runs off the front, so a 1 is inserted and the exponent raised, giving
        // "1" with exponent 2, which is 10.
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
    // Resets sign and exponent as well, so that a small negative value that rounds away does not
    // show as "-0".
    if (d.isZero())
        d = Decimal{};
}

// Digits before the point, filled with zeros where the exponent reaches past the stored digits:
// "1" with exponent 3 gives "100". Empty for values below 1, so the caller decides whether a
// leading 0 is shown.
std::string integerDigits(const Decimal &d)
{
    if (d.exponent <= 0)
        return {};
    const auto count = static_cast<std::size_t>(d.exponent);
    std::string s = d.digits.substr(0, std::min(count, d.digits.size()));
    s.append(count - s.size(), '0');
    return s;
}

// Digits after the point, without trailing zeros. A negative exponent stands for zeros right after
// the point: "5" with exponent -2 gives "005", which is 0.005.
std::string fractionDigits(const Decimal &d)
{
    if (d.isZero() || d.exponent >= static_cast<int>(d.digits.size()))
        return {};
    if (d.exponent >= 0)
        return d.digits.substr(static_cast<std::size_t>(d.exponent));
    return std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
}

// Rebuilds the double by parsing the digits as text, which gives the double nearest to that
// decimal. `fallback` is returned unchanged when the parse fails, for instance when rounding up
// near the largest double leaves its range.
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

// Places a separator wherever the number of digits still to come is a positive multiple of three,
// so 1234567 is split after the 1 and the 4 and none trails at the end.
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

// NaN is tested first because it compares false with everything and would otherwise come out as
// "-INF".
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
    Decimal d = toDecimal(value, DigitSource::Typed);
    roundDecimal(d, decimals, false);
    // Values below 1 have no integer digits, so the 0 before the separator is supplied here.
    std::string whole = integerDigits(d);
    if (whole.empty())
        whole = "0";
    std::string fraction = fractionDigits(d);
    // `decimals` must not be negative. Rounding has left at most that many fraction digits, so the
    // subtraction cannot wrap below zero.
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
    // Only 15 digits are available here, so a larger precision adds no digits; it only raises the
    // size up to which fixed notation is used.
    Decimal d = toDecimal(value, DigitSource::Significant15);
    // Precision less exponent, as a count of decimals, leaves exactly `precision` significant
    // digits. Since precision is at least 1 for the callers here, a non-zero value does not round
    // to zero.
    if (!d.isZero())
        roundDecimal(d, static_cast<long long>(precision) - d.exponent, false);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    // Tested after rounding, since a carry can raise the exponent. With precision 15, 1E14 has
    // exponent 15 and is written out, while 1E15 has exponent 16 and goes scientific. 0.00001 has
    // exponent -4 and is the smallest power of ten in fixed form.
    if (d.exponent <= precision && d.exponent >= -4) {
        const std::string whole = integerDigits(d);
        const std::string fraction = fractionDigits(d);
        out +=
            whole.empty() ? QStringLiteral("0") : QString::fromLatin1(whole.data(), qsizetype(whole.size()));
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
    if (!d.isZero())
        roundDecimal(d, static_cast<long long>(precision) - d.exponent, false);
    std::string digits = d.isZero() ? std::string("0") : d.digits;
    // Puts back the trailing zeros that Decimal drops, up to the requested precision. The min
    // keeps the unsigned subtraction from wrapping.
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

// Formats the grouped number first, takes off its minus sign and then arranges sign, symbol and
// number by the layout code. The sign is read from the rounded text, so -0.001 with two decimals
// uses the positive layout. Codes without a case of their own fall to the defaults: symbol then
// number, or minus, symbol, number.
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
        switch (fs.currencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + blank + number;
        case 3:
            return number + blank + c;
        default:
            return c + number;
        }
    }
    switch (fs.negCurrFormat) {
    case 0:
        return QLatin1Char('(') + c + number + QLatin1Char(')');
    case 2:
        return c + minus + number;
    case 3:
        return c + number + minus;
    case 4:
        return QLatin1Char('(') + number + c + QLatin1Char(')');
    case 5:
        return minus + number + c;
    case 6:
        return number + minus + c;
    case 7:
        return number + c + minus;
    case 8:
        return minus + number + blank + c;
    case 9:
        return minus + c + blank + number;
    case 10:
        return number + blank + c + minus;
    case 11:
        return c + blank + number + minus;
    case 12:
        return c + blank + minus + number;
    case 13:
        return number + minus + blank + c;
    case 14:
        return QStringLiteral("(") + c + blank + number + QLatin1Char(')');
    case 15:
        return QLatin1Char('(') + number + blank + c + QLatin1Char(')');
    default:
        return minus + c + number;
    }
}

// ---- Number patterns -------------------------------------------------------------------------------

QStringList patternSections(const QString &pattern)
{
    QStringList sections;
    QString current;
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

// What a section asks for, counted before any output because applySection must know the number of
// integer places to align digits from the right.
struct SectionLayout
{
    int integerPlaces = 0;
    int minimumIntegerDigits = 0;
    int decimalPlaces = 0;
    int minimumDecimalDigits = 0;
    bool grouping = false;
};

// "#,##0.00" gives 4 integer places, a minimum of 1, grouping, and 2 decimal places, both
// required. Quoted text is skipped exactly as applySection skips it; if the two disagreed, digits
// would land in the wrong places.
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
                // Only the leftmost integer 0 matters: each place from there to the point must
                // show a digit, so "0##" requires three digits.
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = layout.integerPlaces;
                ++layout.integerPlaces;
            } else {
                ++layout.decimalPlaces;
                // The last 0 after the point sets the minimum, so ".#0" requires two decimals
                // although its first place is a '#'.
                if (c == QLatin1Char('0'))
                    layout.minimumDecimalDigits = layout.decimalPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            point = true;
        } else if (c == QLatin1Char(',') && !point) {
            layout.grouping = true;
        }
    }
    if (firstZero >= 0)
        layout.minimumIntegerDigits = layout.integerPlaces - firstZero;
    return layout;
}

// Walks the section once, copying literals and replacing places by digits. `d` must already be
// rounded to layout.decimalPlaces, because fraction digits beyond the places are simply not
// written.
QString applySection(const QString &section, const SectionLayout &layout, const Decimal &d, bool minus,
                     const FormatSettings &fs)
{
    std::string whole = integerDigits(d);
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
    // Used when the section has no integer places, so that the integer part is not lost: 12.5 with
    // ".00" still shows its 12.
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
            // Leaves i on the closing quote, which the loop then steps past. An unclosed quote
            // takes the rest of the section as literal text.
            i = j;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                const int place = integerSeen++;
                // Position of this place counted from the right, matching emitDigit. With "000"
                // the places are 2, 1 and 0; for 1234 the first one writes digits 3 and 2, and the
                // others one digit each.
                const int r = layout.integerPlaces - 1 - place;
                if (place == 0) {
                    // The first place also takes the digits the pattern has no places for.
                    for (int k = total - 1; k >= r && k >= 0; --k)
                        emitDigit(k);
                } else if (r < total) {
                    // Places to the left of the number's first digit write nothing. Zeros demanded
                    // by the pattern are already in `whole` and count as digits here.
                    emitDigit(r);
                }
            } else {
                const auto place = static_cast<std::size_t>(decimalSeen++);
                if (place < fraction.size())
                    out += QLatin1Char(fraction[place]);
            }
        } else if (c == QLatin1Char('.')) {
            if (!point) {
                point = true;
                if (layout.integerPlaces == 0)
                    emitAllDigits();
                // The separator appears only if a decimal follows it, so 5 with "0.##" shows as
                // "5".
                if (!fraction.empty())
                    out += fs.decimalSeparator;
            }
        } else if (c != QLatin1Char(',')) {
            // Commas outside quotes are dropped here, since scanSection has already read them as
            // the grouping switch.
            out += c;
        }
    }
    // A section with neither places nor a point gets the digits after its text. Zero has no
    // digits, so a zero section holding only text shows just that text.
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
    case VarType::Int64:
        out = v.toInt64();
        return true;
    default:
        return false;
    }
}

std::uint64_t unsignedValue(const Variant &v, std::int64_t value)
{
    // A narrow integer shows as the 32-bit pattern the suite's Integer has.
    if (v.type() != VarType::Int64)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    return static_cast<std::uint64_t>(value);
}

// Integers are welcome here, unlike doubles in integerArgument, so an integer can be shown with a
// floating-point specifier.
bool floatArgument(const Variant &v, double &out)
{
    switch (v.type()) {
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime:
        out = v.toDouble();
        return true;
    default:
        return false;
    }
}

// A minimum of zero or less pads nothing, which lets format() pass its -1 for "no precision"
// straight through.
QString unsignedText(std::uint64_t value, int base, int minimumDigits)
{
    QString digits = QString::number(value, base).toUpper();
    if (digits.size() < minimumDigits)
        digits.prepend(QString(minimumDigits - digits.size(), QLatin1Char('0')));
    return digits;
}

} // namespace

// ---- Numbers -------------------------------------------------------------------------------------------

QString formatFloat(const QString &pattern, double value, const FormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const QStringList sections = patternSections(pattern);
    // An empty first section switches to the general format for the whole value, even if later
    // sections are filled in.
    if (sections.first().isEmpty())
        return floatToStr(value, fs);
    // Missing or empty sections fall back to the first one.
    const auto sectionFor = [&](int index) {
        return index < sections.size() && !sections[index].isEmpty() ? index : 0;
    };

    Decimal d = toDecimal(value, DigitSource::Typed);
    // Section 0 serves positive values, 1 negative and 2 zero. The choice comes before rounding
    // because the section decides how many decimals are kept.
    int index = d.isZero() ? sectionFor(2) : d.negative ? sectionFor(1) : 0;
    SectionLayout layout = scanSection(sections[index]);
    roundDecimal(d, layout.decimalPlaces, false);
    if (d.isZero() && index != 2) {
        // What shows as zero is formatted as zero: by the zero section, and without a sign.
        index = sectionFor(2);
        layout = scanSection(sections[index]);
    }
    // A negative section supplies its own marks: with "0.00;(0.00)", -1.5 is wrapped in
    // parentheses and gets no minus. The sign is added only when the first section serves a
    // negative value.
    const bool minus = d.negative && index == 0;
    return applySection(sections[index], layout, d, minus, fs);
}

QString format(const QString &fmt, const VariantList &args, const FormatSettings &fs)
{
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
    };
    const qsizetype n = fmt.size();
    // Index of the next unused argument. An explicit index moves it, and later specifiers continue
    // from there: after "%2:s" a plain "%s" takes argument 3.
    qsizetype next = 0;
    const auto takeArgument = [&]() -> const Variant & {
        // A negative position can come from a "*:" index and is reported like one past the end.
        if (next < 0 || next >= args.size())
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
        return args[next++];
    };
    // A width, precision or index: digits, or "*" for the next argument, which must be an integer.
    constexpr int numberLimit = 1'000'000;
    // Returns false and leaves `value` alone if there is no number, so the caller's initial value
    // is the default. Capping at numberLimit on each step keeps value * 10 from overflowing, and
    // lets a width be negated without trouble.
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
            // Probes with a copy of i, so that digits without a colon can be read again as the
            // width. The '*' form is entered only when the colon is seen to follow, as reading it
            // uses up an argument that could not be given back.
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
        // Only a '*' argument can be negative here; it means left alignment in that width.
        if (width < 0) {
            left = true;
            width = -width;
        }
        // -1 means not given, and each specifier applies its own default. A point without digits
        // gives 0, and a negative '*' argument counts as not given.
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            int p = 0;
            readNumber(i, p);
            precision = p < 0 ? -1 : p;
        }
        if (i >= n)
            throw invalid();
        const char16_t type = upperAscii(fmt[i]);
        QString text;
        // Taken after any '*' arguments, so "%*.*f" uses up width, precision and value in that
        // order. It is also taken before the specifier letter is checked, so a missing argument is
        // reported first.
        const Variant &arg = takeArgument();
        std::int64_t integer = 0;
        double number = 0;
        switch (type) {
        case u'D': {
            if (!integerArgument(arg, integer))
                throw invalid();
            const bool negative = integer < 0;
            // Negating in unsigned arithmetic is defined even for the lowest 64-bit value, whose
            // magnitude does not fit a signed integer.
            const std::uint64_t magnitude =
                negative ? std::uint64_t(0) - static_cast<std::uint64_t>(integer) : std::uint64_t(integer);
            // Precision is a minimum digit count and the sign is added afterwards, so -5 with
            // "%.3d" gives "-005".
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
            // An empty variant gives empty text; types other than String are refused rather than
            // converted. Precision is a maximum length here, not a minimum.
            if (arg.type() == VarType::String)
                text = arg.toString();
            else if (!arg.isEmpty())
                throw invalid();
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
                // At least one digit, because exponentText reads the first digit and subtracts one
                // from the count.
                const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
                text = type == u'E' ? exponentText(number, digits, fs) : generalText(number, digits, fs);
            } else if (type == u'M') {
                text = currencyText(
                    number, precision < 0 ? std::clamp(fs.currencyDecimals, 0, 18) : std::min(precision, 18),
                    fs);
            } else {
                // The default and the cap keep the count between 0 and 18, as fixedText needs a
                // non-negative one.
                text = fixedText(number, precision < 0 ? 2 : std::min(precision, 18), type == u'N', fs);
            }
            break;
        }
        default:
            throw invalid();
        }
        // Width only pads; longer text is not cut.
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
    // 15 is the number of digits a double holds for any decimal, so a typed 0.1 comes back as 0.1.
    return generalText(value, 15, fs);
}

QString currToStr(Currency value, const FormatSettings &fs)
{
    // From the exact count of ten-thousandths: no detour through a double.
    const bool negative = value.units < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(value.units)
                                             : static_cast<std::uint64_t>(value.units);
    // 12345 units split into 1 and 2345. The fraction is padded to four digits before its trailing
    // zeros go, so 10500 units give "0500" and then "05", that is 1.05.
    QString text = QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += fs.decimalSeparator + fraction;
    return negative ? QLatin1Char('-') + text : text;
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
        // Tests before multiplying, so the arithmetic itself cannot overflow. With
        // -922337203685477580 gathered so far, a further 8 is accepted and reaches the minimum
        // exactly, while a 9 is refused.
        if (value < (lowest + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus is out
        // of range.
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

// Copies the text into the plain form from_chars reads, with '.' as the point and no leading plus,
// checking the grammar on the way. Words such as "inf" and thousand separators are therefore
// refused. `out` is written only on success.
bool tryStrToFloat(const QString &text, double &out, const FormatSettings &fs)
{
    const QString t = trim(text);
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(t.size()));
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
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
    // Digits may stand on either side of the separator, but one is needed somewhere, so a lone
    // sign or separator is no number.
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
    // Values too large for a double, such as 1E400, fail here instead of becoming infinity.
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

// ---- Rounding ------------------------------------------------------------------------------------------

double roundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Rounding the binary value would see 2.675 as 2.67499999999999982236431605997495353221893310546875
    // and round it down; scaling by 100 first only moves the error. Rounding the decimal digits the
    // value stands for decides halves the way the amount was written.
    Decimal d = toDecimal(value, DigitSource::Typed);
    // Negative decimals round before the point: 1250 with -2 keeps "12", drops an exact half after
    // an even digit and gives 1200.
    roundDecimal(d, decimals, true);
    return toDouble(d, value);
}

std::int64_t roundHalfEvenToInt(double value)
{
    // Written as a negated comparison so that NaN is refused too. The limit lies just below the
    // 64-bit maximum of about 9.22e18, which keeps the casts below in range.
    if (!(std::fabs(value) < 9.2e18))
        throw EConvertError(QStringLiteral("Arithmetic overflow"));
    if (std::fabs(value) >= 4503599627370496.0) // 2^52: every double from here on is whole
        return static_cast<std::int64_t>(value);
    // The rounded value is already whole, so the cast drops nothing: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(roundHalfEven(value, 0));
}

} // namespace quorva
