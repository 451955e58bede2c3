/*
 * Covers the parameters of a command text from finding their names to converting their values.
 * Names are read from the text, a list is built from them that takes over what an earlier list
 * knew, and entries are then found by name without regard to case. The tests also cover which
 * texts may count as the same apart from a last line break, which parameters are inputs or still
 * unset, and the conversion of a value to a declared field type, including the errors it raises.
 */
#include "platform/core/format.h"
#include "platform/data/datatestutil.h"
#include "platform/data/params.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

struct NamesRow
{
    const char *name;
    QString commandText;
    QStringList names;
};

void PrintTo(const NamesRow &row, std::ostream *os)
{
    *os << row.name;
}

class ParamNames : public testing::TestWithParam<NamesRow>
{
};

TEST_P(ParamNames, InOrderOfFirstAppearance)
{
    EXPECT_EQ(params::parseNames(GetParam().commandText), GetParam().names);
}

// A name starts at a colon followed by a letter or underscore; a digit, a blank or the end of the
// text after the colon gives none, and a double colon is a cast. Quoted text is skipped, with a
// doubled quote staying inside it, so a quote that is never closed hides whatever follows. In :A:B
// the second colon ends the first name and starts the next. Repeats are dropped without regard to
// case, and the first spelling stays.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParamNames,
    testing::Values(NamesRow{"twoNames",
                             "SELECT * FROM NM_EASIG WHERE COD_EMPR = :EMPRESA AND COD_EMPL = :cod_empl",
                             {"EMPRESA", "cod_empl"}},
                    NamesRow{"repeatedOnceWhateverTheCase", "WHERE A = :X OR B = :x OR C = :Y", {"X", "Y"}},
                    NamesRow{"singleQuotedTextIsNotScanned", "WHERE A = ':NO' AND B = :SI", {"SI"}},
                    NamesRow{"doubledQuoteStaysInside", "WHERE A = 'it''s :NO' AND B = :SI", {"SI"}},
                    NamesRow{"doubleQuotedNameIsNotScanned", "SELECT \"a:b\" FROM T WHERE C = :SI", {"SI"}},
                    NamesRow{"timeLiteral", "WHERE H = '10:30' AND F = :FECHA", {"FECHA"}},
                    NamesRow{"castIsNotAParameter", "SELECT x::text FROM T", {}},
                    NamesRow{"colonThenDigit", "WHERE A = :1", {}},
                    NamesRow{"colonThenBlank", "WHERE A = : B", {}},
                    NamesRow{"colonAtTheEnd", "WHERE A = :", {}},
                    NamesRow{"underscoreAndDigits", "VALUES (:_X1, :A_2)", {"_X1", "A_2"}},
                    NamesRow{"adjacent", "VALUES (:A:B)", {"A", "B"}},
                    NamesRow{"accentedLetters", "WHERE AÑO = :AÑO", {"AÑO"}},
                    NamesRow{"unterminatedQuoteHidesTheRest", "WHERE A = 'abc :X", {}}),
    [](const testing::TestParamInfo<NamesRow> &row) { return std::string(row.param.name); });

TEST(ParamList, FromCommandTextKeepsWhatThePreviousListKnew)
{
    ParamList previous;
    Param p;
    p.name = QStringLiteral("EMPRESA");
    p.dataType = FieldType::SmallInt;
    // Deliberately not the Input kind that a new parameter gets, so the check below can tell a
    // kept kind from a default one.
    p.paramType = ParamType::InputOutput;
    p.value = 3;
    previous.append(p);
    // The earlier entry is EMPRESA and the text says empresa: they match without regard to case,
    // and type, kind and value are carried over. COD has no earlier entry and starts with
    // defaults.
    const ParamList list =
        params::fromCommandText(QStringLiteral("WHERE E = :empresa AND C = :COD"), previous);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).name, QStringLiteral("empresa")) << "the statement's spelling";
    EXPECT_EQ(list.at(0).dataType, FieldType::SmallInt);
    EXPECT_EQ(list.at(0).paramType, ParamType::InputOutput);
    EXPECT_TRUE(list.at(0).value.isIdentical(Variant(3)));
    EXPECT_EQ(list.at(1).name, QStringLiteral("COD"));
    EXPECT_EQ(list.at(1).paramType, ParamType::Input);
    EXPECT_TRUE(list.at(1).value.isEmpty()) << "unassigned until set";
}

// The names of a text are worked out once and remembered by the exact text: texts that differ only in
// the case of a name or in one letter of it, met in any order and again, keep their own names, and a list
// built from one of them over the list of another takes the new spelling and keeps the values.
TEST(ParamList, NearTwinTextsKeepTheirOwnNames)
{
    struct Twin
    {
        QString text;
        QStringList names;
    };
    // Each text is a near copy of the first: other case in a name, one more letter, the names
    // swapped, other case outside the names, or a line break at the end. Names remembered under a
    // loosened form of the text would be handed to the wrong one.
    const QList<Twin> twins = {
        {QStringLiteral("WHERE A = :EMPRESA AND B = :COD"), {"EMPRESA", "COD"}},
        {QStringLiteral("WHERE A = :empresa AND B = :COD"), {"empresa", "COD"}},
        {QStringLiteral("WHERE A = :EMPRESAS AND B = :COD"), {"EMPRESAS", "COD"}},
        {QStringLiteral("WHERE A = :COD AND B = :EMPRESA"), {"COD", "EMPRESA"}},
        {QStringLiteral("where a = :EMPRESA and b = :COD"), {"EMPRESA", "COD"}},
        {QStringLiteral("WHERE A = :EMPRESA AND B = :COD\r\n"), {"EMPRESA", "COD"}},
    };
    ParamList list;
    // The list outlives the rounds, so every text is built over the list left by the one before
    // it.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < twins.size(); ++i) {
            // The middle round runs backwards: with six texts, i = 0 picks index 5. Each text thus
            // also follows a different neighbour.
            const Twin &twin = twins.at(round == 1 ? twins.size() - 1 - i : i);
            EXPECT_EQ(params::parseNames(twin.text), twin.names) << twin.text.toStdString();
            list = params::fromCommandText(twin.text, list);
            QStringList built;
            for (const Param &p : list)
                built << p.name;
            EXPECT_EQ(built, twin.names) << twin.text.toStdString();
            // A parameter seen for the first time is given its name in upper case as its value.
            // One carried over already has that value, so the check fails if a value was lost to
            // the wrong name. After EMPRESA comes EMPRESAS, which matches no earlier entry and
            // starts unset, while COD keeps its value.
            for (Param &p : list) {
                if (p.value.isEmpty())
                    p.value = p.name.toUpper();
                EXPECT_EQ(p.value, Variant(p.name.toUpper())) << "a name met before keeps its value";
            }
        }
    }
}

TEST(ParamList, ATextAndItsFinalLineBreakNameTheSameParameters)
{
    struct Pair
    {
        QString a, b;
        bool same;
    };
    // The answer is true for equal texts or when one is the other plus a single CR LF at its end.
    // A lone line feed against CR LF is false, even though the names would be the same.
    const QList<Pair> pairs = {
        {QStringLiteral("WHERE B = :X"), QStringLiteral("WHERE B = :X\r\n"), true},
        {QStringLiteral("SELECT A\r\nWHERE B = :X\r\n"), QStringLiteral("SELECT A\r\nWHERE B = :X\r\n"),
         true},
        {QString(), QStringLiteral("\r\n"), true},
        // Anything else is read again, a break that separates two names included.
        {QStringLiteral("WHERE B = :X\nY"), QStringLiteral("WHERE B = :XY"), false},
        {QStringLiteral("WHERE B = :X\n"), QStringLiteral("WHERE B = :X\r\n"), false},
        {QStringLiteral("WHERE B = :X"), QStringLiteral("WHERE B = :Y\r\n"), false},
        {QStringLiteral("WHERE B = :X"), QStringLiteral("WHERE B = :X AND C = :Y"), false},
    };
    for (const Pair &pair : pairs) {
        // Asked both ways round, since either text may be the one with the extra break.
        EXPECT_EQ(params::sameButAFinalLineBreak(pair.a, pair.b), pair.same) << pair.a.toStdString();
        EXPECT_EQ(params::sameButAFinalLineBreak(pair.b, pair.a), pair.same) << pair.b.toStdString();
        // A true answer must mean that the names agree too; false promises nothing about them, so
        // it is not checked further.
        if (pair.same) {
            EXPECT_EQ(params::parseNames(pair.a), params::parseNames(pair.b)) << pair.a.toStdString();
        }
    }
}

TEST(ParamList, FindIgnoresCaseAndByNameRaises)
{
    ParamList list = params::fromCommandText(QStringLiteral(":A :B"));
    // The result points into the list itself and is no copy, which is also why the assignment
    // through byName below changes the list.
    EXPECT_EQ(params::find(list, QStringLiteral("b")), &list[1]);
    // The constant view selects the read-only overload. A missing name gives a null pointer here,
    // whereas byName raises.
    EXPECT_EQ(params::find(std::as_const(list), QStringLiteral("C")), nullptr);
    params::byName(list, QStringLiteral("a")).value = 5;
    EXPECT_EQ(list.at(0).value, Variant(5));
    EXPECT_EQ(messageOf<EDatabaseError>([&] { params::byName(list, QStringLiteral("Z")); }),
              QStringLiteral("No se encontró el parámetro 'Z'"));
}

TEST(ParamList, InputAndUnsetKinds)
{
    Param p;
    // Unknown counts as an input, so a parameter whose kind was never set is still treated as one
    // to be sent.
    for (const auto &[type, input] :
         {std::pair{ParamType::Input, true}, std::pair{ParamType::InputOutput, true},
          std::pair{ParamType::Unknown, true}, std::pair{ParamType::Output, false},
          std::pair{ParamType::Result, false}}) {
        p.paramType = type;
        EXPECT_EQ(params::isInput(p), input) << static_cast<int>(type);
    }
    EXPECT_TRUE(params::isUnset(p));
    p.value = Variant::null();
    EXPECT_TRUE(params::isUnset(p));
    // Zero is a value like another; only unassigned and null count as unset.
    p.value = 0;
    EXPECT_FALSE(params::isUnset(p));
}

struct ConvertRow
{
    const char *name;
    FieldType type;
    Variant input;
    Variant output;
    // Null for a row that must succeed. Otherwise it is the expected error text and the output
    // column is ignored.
    const char *message;
};

void PrintTo(const ConvertRow &row, std::ostream *os)
{
    *os << row.name;
}

class ParamConversion : public testing::TestWithParam<ConvertRow>
{
protected:
    // Decimal signs and date order come from global settings, so each test runs with the defaults
    // and puts the earlier settings back afterwards.
    void SetUp() override
    {
        m_saved = FormatSettings::global();
        FormatSettings::global() = FormatSettings();
    }
    void TearDown() override { FormatSettings::global() = m_saved; }
    FormatSettings m_saved;
};

TEST_P(ParamConversion, GivesTheDeclaredType)
{
    const ConvertRow &row = GetParam();
    if (row.message) {
        EXPECT_EQ(messageOf<EConvertError>([&] { params::convertToType(row.type, row.input); }),
                  QString::fromUtf8(row.message));
        return;
    }
    const Variant out = params::convertToType(row.type, row.input);
    // Demands the declared type as well as the value, so a 7 held in a wider integer would not
    // pass for a SmallInt.
    EXPECT_TRUE(out.isIdentical(row.output)) << out.debugText().toStdString();
}

// With the default settings the decimal sign is a comma, so the text 2,5 gives 2.5. A fraction is
// rounded for an integer, 3.5 to 4, and currency is stored in ten-thousandths, 1.25 as 12500. Null
// and unassigned pass through without turning into each other, whatever the declared type. 70000
// lies above 32767, the largest SmallInt, and raises instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Types, ParamConversion,
    testing::Values(ConvertRow{"textFromInteger", FieldType::String, 12, "12", nullptr},
                    ConvertRow{"smallIntFromText", FieldType::SmallInt, "7", std::int16_t(7), nullptr},
                    ConvertRow{"integerFromDouble", FieldType::Integer, 3.5, 4, nullptr},
                    ConvertRow{"largeInt", FieldType::LargeInt, 5, std::int64_t(5), nullptr},
                    ConvertRow{"floatFromText", FieldType::Float, "2,5", 2.5, nullptr},
                    ConvertRow{"currency", FieldType::Currency, 1.25, Currency{12500}, nullptr},
                    ConvertRow{"boolean", FieldType::Boolean, "true", true, nullptr},
                    ConvertRow{"dateDropsTime", FieldType::Date, DateTime::encode(2021, 3, 15, 10, 30),
                               DateTime::encodeDate(2021, 3, 15), nullptr},
                    ConvertRow{"timeDropsDate", FieldType::Time, DateTime::encode(2021, 3, 15, 10, 30),
                               DateTime::encodeTime(10, 30), nullptr},
                    ConvertRow{"dateTimeFromText", FieldType::DateTime, "15/03/2021",
                               DateTime::encodeDate(2021, 3, 15), nullptr},
                    ConvertRow{"bytesFromText", FieldType::Blob, "ab", QByteArray("ab"), nullptr},
                    ConvertRow{"nullPasses", FieldType::Integer, Variant::null(), Variant::null(), nullptr},
                    ConvertRow{"unassignedPasses", FieldType::Date, Variant(), Variant(), nullptr},
                    ConvertRow{"unknownTypeKeepsTheValue", FieldType::Unknown, "x", "x", nullptr},
                    ConvertRow{"integerFromBadText",
                               FieldType::Integer,
                               "doce",
                               {},
                               "Could not convert variant of type (String) into type (Integer)"},
                    ConvertRow{"smallIntOverflow", FieldType::SmallInt, 70000, {}, "Arithmetic overflow"}),
    [](const testing::TestParamInfo<ConvertRow> &row) { return std::string(row.param.name); });

} // namespace
