/*
 * Checks which records a filter text accepts, which texts it refuses, and how two values compare.
 * The accept and refusal rows share one path: the text is parsed, bound to a freshly filled
 * dataset and evaluated record by record, so an expected list holds record codes in record order.
 * Refusals compare the whole message raised anywhere on that path. A separate test calls the
 * parser alone with very deep and very long texts, and the last table calls the value comparison
 * directly, without a dataset.
 */
#include "platform/core/format.h"
#include "platform/data/datatestutil.h"
#include "platform/data/filterexpression.h"
#include "platform/data/memorydataset.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

// Five records covering nulls, text case, dates, Booleans and fractions.
class FilterData
{
public:
    FilterData()
    {
        // Some rows write dates as day/month/year text, so the global settings go back to their
        // defaults first; settings left by an earlier test could otherwise change how that text is
        // read.
        FormatSettings::global() = FormatSettings();
        // The name is part of an expected result: the unknown field row wants a message that
        // begins with it.
        ds.setObjectName(QStringLiteral("QryPrueba"));
        const Variant null = Variant::null();
        // The record order matters to the expected lists. Code -5 stands last, so a list such as
        // {2, 3, 4, -5} is in record order and not sorted.
        ds.setData(packet(
            {col(QStringLiteral("COD"), FieldType::Integer),
             col(QStringLiteral("NOM"), FieldType::String, 20), col(QStringLiteral("FEC"), FieldType::Date),
             col(QStringLiteral("ACT"), FieldType::Boolean), col(QStringLiteral("VAL"), FieldType::Float)},
            {{1, "Ana", DateTime::encodeDate(2021, 3, 15), true, 1.5},
             {2, "ANABEL", DateTime::encodeDate(2020, 12, 31), false, -2.0},
             {3, "O'Brien", null, true, 2.0},
             {4, null, DateTime::encodeDate(2021, 1, 1), null, null},
             {-5, "Pedro", DateTime::encodeDate(2022, 6, 1), false, 0.25}}));
    }

    // The codes of the records the expression accepts, in order.
    QList<int> accepted(const QString &text, int options)
    {
        // The parser gets only the text, so a field name can be looked up in the dataset no
        // earlier than bind, which must therefore come before evaluate.
        const auto expr = FilterExpression::parse(text);
        expr->bind(ds);
        QList<int> codes;
        for (int i = 0; i < ds.recordCount(); ++i) {
            // The expression is not told which record to test. It works on the one readRecord
            // presents while the callback runs, so both the evaluation and the reading of COD
            // belong inside the callback.
            ds.readRecord(i, [&] {
                if (expr->evaluate(options))
                    codes << ds.fieldByName(QStringLiteral("COD"))->asInteger();
            });
        }
        return codes;
    }

    MemoryDataSet ds;
};

struct AcceptRow
{
    // Becomes part of the test name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *name;
    QString expression;
    // Zero gives the default rules: text case counts and a final asterisk in a quoted text matches
    // as a prefix. The flags change one rule each.
    int options;
    QList<int> codes;
};

// GoogleTest finds this overload through the argument's namespace when it prints a parameter;
// without it a failure would show the bytes of the struct.
void PrintTo(const AcceptRow &row, std::ostream *os)
{
    *os << row.name;
}

class FilterAccepts : public testing::TestWithParam<AcceptRow>
{
};

TEST_P(FilterAccepts, TheMatchingRecords)
{
    FilterData data;
    EXPECT_EQ(data.accepted(GetParam().expression, GetParam().options), GetParam().codes);
}

// Record 4 shows the null rules: its null name fails both = and <> against text, yet = NULL and <>
// NULL act like IS NULL and IS NOT NULL, and NOT ACT accepts it because a null Boolean counts as
// not true. Fractions are not rounded to fit an integer field: COD = 1.5 finds nothing, while COD
// > 1.5 starts at 2. With partial comparison off, 'AN*' is plain text with an asterisk and matches
// no name. VAL > COD accepts 1.5 against 1 and 0.25 against -5.
INSTANTIATE_TEST_SUITE_P(
    Expressions, FilterAccepts,
    testing::Values(
        AcceptRow{"equal", "COD = 2", 0, {2}}, AcceptRow{"notEqual", "COD <> 2", 0, {1, 3, 4, -5}},
        AcceptRow{"bangEqual", "COD != 2", 0, {1, 3, 4, -5}},
        AcceptRow{"range", "COD >= 2 AND COD < 4", 0, {2, 3}},
        AcceptRow{"negativeNumber", "COD < -1", 0, {-5}}, AcceptRow{"or", "COD = 1 OR COD = 4", 0, {1, 4}},
        AcceptRow{"andBindsTighterThanOr", "COD = 1 OR COD = 2 AND VAL > 0", 0, {1}},
        AcceptRow{"parentheses", "(COD = 1 OR COD = 2) AND VAL < 0", 0, {2}},
        AcceptRow{"not", "NOT (COD = 1)", 0, {2, 3, 4, -5}},
        AcceptRow{"fieldNamesIgnoreCase", "cod = 3", 0, {3}},
        AcceptRow{"bracketedName", "[NOM] = 'Pedro'", 0, {-5}}, AcceptRow{"textExact", "NOM = 'Ana'", 0, {1}},
        AcceptRow{"textCaseMatters", "NOM = 'ana'", 0, {}},
        AcceptRow{"textCaseInsensitive", "NOM = 'ana'", FilterCaseInsensitive, {1}},
        AcceptRow{"prefix", "NOM = 'AN*'", 0, {2}},
        AcceptRow{"prefixCaseInsensitive", "NOM = 'an*'", FilterCaseInsensitive, {1, 2}},
        AcceptRow{"prefixOff", "NOM = 'AN*'", FilterNoPartialCompare, {}},
        AcceptRow{"notPrefix", "NOM <> 'AN*'", 0, {1, 3, -5}},
        AcceptRow{"doubledQuote", "NOM = 'O''Brien'", 0, {3}}, AcceptRow{"textOrder", "NOM < 'B'", 0, {1, 2}},
        AcceptRow{"nullNeverCompares", "NOM <> 'Ana'", 0, {2, 3, -5}},
        AcceptRow{"isNull", "NOM IS NULL", 0, {4}},
        AcceptRow{"isNotNull", "FEC IS NOT NULL", 0, {1, 2, 4, -5}},
        AcceptRow{"equalsNull", "ACT = NULL", 0, {4}},
        AcceptRow{"notEqualsNull", "ACT <> NULL", 0, {1, 2, 3, -5}},
        AcceptRow{"in", "COD IN (1, 3, 9)", 0, {1, 3}},
        AcceptRow{"inText", "NOM IN ('Pedro', 'ana')", FilterCaseInsensitive, {1, -5}},
        AcceptRow{"dateFromText", "FEC = '15/03/2021'", 0, {1}},
        AcceptRow{"dateAfter", "FEC > '31/12/2020'", 0, {1, 4, -5}},
        AcceptRow{"booleanLiteral", "ACT = TRUE", 0, {1, 3}}, AcceptRow{"bareBooleanField", "ACT", 0, {1, 3}},
        AcceptRow{"notBooleanField", "NOT ACT", 0, {2, 4, -5}},
        AcceptRow{"fraction", "VAL > 1.25", 0, {1, 3}},
        AcceptRow{"fractionAgainstInteger", "COD = 1.5", 0, {}},
        AcceptRow{"fractionBelowInteger", "COD > 1.5", 0, {2, 3, 4}},
        AcceptRow{"leadingPointFraction", "VAL = .25", 0, {-5}},
        AcceptRow{"fieldAgainstField", "VAL > COD", 0, {1, -5}}),
    [](const testing::TestParamInfo<AcceptRow> &row) { return std::string(row.param.name); });

struct ErrorRow
{
    const char *name;
    QString expression;
    // For a syntax error this is a fixed start, the expression as written and the reason in
    // parentheses; a missing field has the dataset's own message instead.
    QString message;
};

void PrintTo(const ErrorRow &row, std::ostream *os)
{
    *os << row.name;
}

class FilterRefuses : public testing::TestWithParam<ErrorRow>
{
};

TEST_P(FilterRefuses, TextItCannotRead)
{
    // Parsing alone would not do here, since the row with the unknown field is well formed and
    // fails only once there is a dataset to search.
    FilterData data;
    EXPECT_EQ(messageOf<EDatabaseError>([&] { data.accepted(GetParam().expression, 0); }),
              GetParam().message);
}

// A reason names either what was expected next or the piece that was not understood. In COD = 1 2
// the comparison is complete after 1, so the 2 is reported as left over.
INSTANTIATE_TEST_SUITE_P(
    Errors, FilterRefuses,
    testing::Values(
        ErrorRow{"missingOperand", "COD =", "Expresión de filtro incorrecta: COD = (fin inesperado)"},
        ErrorRow{"unclosedText", "NOM = 'Ana",
                 "Expresión de filtro incorrecta: NOM = 'Ana (texto sin cerrar)"},
        ErrorRow{"trailingToken", "COD = 1 2", "Expresión de filtro incorrecta: COD = 1 2 (sobra '2')"},
        ErrorRow{"isWithoutNull", "COD IS 1", "Expresión de filtro incorrecta: COD IS 1 (se esperaba NULL)"},
        ErrorRow{"unclosedParenthesis", "(COD = 1",
                 "Expresión de filtro incorrecta: (COD = 1 (se esperaba ')')"},
        ErrorRow{"inWithoutList", "COD IN 1", "Expresión de filtro incorrecta: COD IN 1 (se esperaba '(')"},
        ErrorRow{"loneBang", "COD ! 1", "Expresión de filtro incorrecta: COD ! 1 (!)"},
        ErrorRow{"unknownCharacter", "COD # 1", "Expresión de filtro incorrecta: COD # 1 (#)"},
        ErrorRow{"unclosedBracket", "[COD = 1", "Expresión de filtro incorrecta: [COD = 1 (falta ']')"},
        ErrorRow{"unknownField", "NOPE = 1", "QryPrueba: No se encontró el campo 'NOPE'"}),
    [](const testing::TestParamInfo<ErrorRow> &row) { return std::string(row.param.name); });

TEST(FilterLimits, DeepOrLongTextIsRefusedNotFollowedIntoTheStack)
{
    // The parentheses balance, so nothing but their depth can be the cause of the refusal.
    const QString deep =
        QString(5000, QLatin1Char('(')) + QStringLiteral("COD = 1") + QString(5000, QLatin1Char(')'));
    // Only the reason at the end is compared, because the expression itself is 10007 characters
    // long.
    EXPECT_TRUE(messageOf<EDatabaseError>([&] {
                    FilterExpression::parse(deep);
                }).endsWith(QStringLiteral("(demasiados niveles de anidamiento)")));
    // Repeated NOT nests without a single parenthesis, so a limit that counted only parentheses
    // would miss it.
    QString nots;
    for (int i = 0; i < 5000; ++i)
        nots += QStringLiteral("NOT ");
    EXPECT_THROW(FilterExpression::parse(nots + QStringLiteral("ACT")), EDatabaseError);
    // These 6001 comparisons contain no written nesting at all; they are refused for their length,
    // with a reason of their own.
    QString chain = QStringLiteral("COD = 1");
    for (int i = 0; i < 6000; ++i)
        chain += QStringLiteral(" OR COD = 1");
    EXPECT_TRUE(messageOf<EDatabaseError>([&] {
                    FilterExpression::parse(chain);
                }).endsWith(QStringLiteral("(expresión demasiado larga)")));
    // Reasonable nesting still reads.
    FilterData data;
    // Fifty levels must stay below the limit, so that the refusals above do not come at the cost
    // of ordinary filters.
    EXPECT_EQ(data.accepted(QString(50, QLatin1Char('(')) + QStringLiteral("COD = 3") +
                                QString(50, QLatin1Char(')')),
                            0),
              QList<int>{3});
}

struct CompareRow
{
    const char *name;
    Variant a;
    Variant b;
    bool caseInsensitive;
    // Compared for equality, so the function has to return exactly -1, 0 or 1 and not just a
    // number of the right sign.
    int result;
    bool incomparable;
};

void PrintTo(const CompareRow &row, std::ostream *os)
{
    *os << row.name;
}

class CompareValues : public testing::TestWithParam<CompareRow>
{
};

TEST_P(CompareValues, OrdersLikeFiltersAndLocate)
{
    const CompareRow &row = GetParam();
    // Starts as the opposite of the expected flag, so the check passes only if compareValues
    // writes it in both cases; a flag left untouched would fail.
    bool incomparable = !row.incomparable;
    const int c = compareValues(row.a, row.b, row.caseInsensitive, &incomparable);
    EXPECT_EQ(incomparable, row.incomparable);
    // Values that cannot be compared have no order, so the number returned for them is left
    // unchecked.
    if (!row.incomparable) {
        EXPECT_EQ(c, row.result);
    }
}

// Unlike in a filter, null has a place in the order here, below -100 and 0. The two large integers
// are 2^53 + 1 and 2^53, which become equal when converted to double, so a result of 1 proves they
// are compared as integers. Currency counts ten-thousandths, making 15000 equal to 1.5. A date
// compares with a number as a count of days in which 1 January 1900 is day 2.
INSTANTIATE_TEST_SUITE_P(
    Values, CompareValues,
    testing::Values(CompareRow{"nullBelowNumbers", Variant::null(), -100, false, -1, false},
                    CompareRow{"numberAboveNull", 0, Variant::null(), false, 1, false},
                    CompareRow{"nullEqualsUnassigned", Variant::null(), Variant(), false, 0, false},
                    CompareRow{"widthsCompareByValue", std::int16_t(5), std::int64_t(5), false, 0, false},
                    CompareRow{"largeIntegersExactly", std::int64_t(9007199254740993),
                               std::int64_t(9007199254740992), false, 1, false},
                    CompareRow{"integerAndDouble", 2, 2.5, false, -1, false},
                    CompareRow{"currencyAndDouble", Currency{15000}, 1.5, false, 0, false},
                    CompareRow{"textExact", "a", "A", false, 1, false},
                    CompareRow{"textCaseInsensitive", "a", "A", true, 0, false},
                    CompareRow{"dates", DateTime::encodeDate(2021, 1, 1), DateTime::encodeDate(2020, 1, 1),
                               false, 1, false},
                    CompareRow{"dateAndDayCount", DateTime::encodeDate(1900, 1, 1), 2, false, 0, false},
                    CompareRow{"bytes", QByteArray("a"), QByteArray("b"), false, -1, false},
                    CompareRow{"textAndNumber", "1", 1, false, 0, true}),
    [](const testing::TestParamInfo<CompareRow> &row) { return std::string(row.param.name); });

} // namespace
