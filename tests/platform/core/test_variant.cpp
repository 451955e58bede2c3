/*
 * Checks how a Variant is built, converted, compared and copied. The value tests run in a fixture
 * that swaps the process-wide format settings for defaults and puts the old ones back afterwards.
 * Failed conversions are table-driven: a row supplies a value, a read that must throw and the
 * exact message expected.
 */
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/variant.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace quorva;

namespace {

// Conversions read text through the process-wide settings; the rows assume the default Spanish ones
// (decimal comma, "dd/mm/yyyy").
class VariantTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the reset, so a test may change the global settings without affecting the
        // tests that run after it.
        m_saved = FormatSettings::global();
        FormatSettings::global() = FormatSettings();
    }
    void TearDown() override { FormatSettings::global() = m_saved; }
    FormatSettings m_saved;
};

TEST_F(VariantTest, NullAndUnassignedStayApart)
{
    const Variant unassigned;
    const Variant null = Variant::null();
    EXPECT_TRUE(unassigned.isEmpty());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(unassigned == null);
    EXPECT_TRUE(null == Variant::null());
    EXPECT_FALSE(null == Variant(0));
    // Both hold no value, yet their types differ, so neither loose nor strict comparison may treat
    // them as one.
    EXPECT_FALSE(unassigned.isIdentical(null));
    // Unassigned reads as the neutral value of any type; null reads as nothing.
    EXPECT_EQ(unassigned.toInt(), 0);
    EXPECT_EQ(unassigned.toString(), QString());
    EXPECT_FALSE(unassigned.toBool());
    // varToStr turns null into an empty string, whereas toString on null throws, as the cast rows
    // below show.
    EXPECT_EQ(varToStr(null), QString());
    EXPECT_EQ(varToStr(unassigned), QString());
}

struct CastRow
{
    const char *name;
    // A function rather than a stored Variant, so the value is built inside the running test.
    std::function<Variant()> make;
    std::function<void(const Variant &)> read;
    const char *message;
};

class CastErrorTest : public testing::TestWithParam<CastRow>
{
};

TEST_P(CastErrorTest, NamesBothTypes)
{
    const CastRow &r = GetParam();
    try {
        r.read(r.make());
        FAIL() << "no error";
    } catch (const EVariantTypeCastError &e) {
        // The index and overflow rows arrive here too, so those errors must be of the caught type
        // or derived from it; any other exception escapes and fails the test.
        EXPECT_EQ(e.message().toStdString(), r.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variant, CastErrorTest,
    testing::Values(
        CastRow{"NullAsInteger", [] { return Variant::null(); }, [](const Variant &v) { (void)v.toInt(); },
                "Could not convert variant of type (Null) into type (Integer)"},
        CastRow{"NullAsString", [] { return Variant::null(); }, [](const Variant &v) { (void)v.toString(); },
                "Could not convert variant of type (Null) into type (String)"},
        CastRow{"NullAsDate", [] { return Variant::null(); }, [](const Variant &v) { (void)v.toDateTime(); },
                "Could not convert variant of type (Null) into type (Date)"},
        CastRow{"TextAsDouble", [] { return Variant("abc"); }, [](const Variant &v) { (void)v.toDouble(); },
                "Could not convert variant of type (String) into type (Double)"},
        CastRow{"TextAsBoolean", [] { return Variant("quizá"); }, [](const Variant &v) { (void)v.toBool(); },
                "Could not convert variant of type (String) into type (Boolean)"},
        CastRow{"ArrayAsString",
                [] {
                    // The braces build a two-element array, not a single value.
                    return Variant{1, 2};
                },
                [](const Variant &v) { (void)v.toString(); },
                "Could not convert variant of type (Array Variant) into type (String)"},
        CastRow{"IndexOutOfBounds", [] { return Variant{1}; }, [](const Variant &v) { (void)v.at(1); },
                "Variant or safe array index out of bounds"},
        CastRow{"IntegerOverflow", [] { return Variant(std::int64_t(1) << 40); },
                [](const Variant &v) { (void)v.toInt(); }, "Arithmetic overflow"},
        CastRow{"SmallintOverflow", [] { return Variant(40000); },
                [](const Variant &v) { (void)v.toInt16(); }, "Arithmetic overflow"}),
    [](const testing::TestParamInfo<CastRow> &row) { return std::string(row.param.name); });

TEST_F(VariantTest, NumbersAsTheSuiteReadsThem)
{
    // True converts to -1, not 1.
    EXPECT_EQ(Variant(true).toInt(), -1);
    EXPECT_EQ(Variant(2.5).toInt(), 2); // half to even
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(-2.5).toInt(), -2);
    EXPECT_EQ(Variant("  42 ").toInt(), 42);
    // The decimal comma gives 2.5, which then rounds half to even like the number above.
    EXPECT_EQ(Variant("2,5").toInt(), 2);
    EXPECT_DOUBLE_EQ(Variant("1234,5").toDouble(), 1234.5);
    // Currency counts ten-thousandths: 12.34567 is 123456.7 units, rounded to 123457.
    EXPECT_EQ(Variant(12.34567).toCurrency().units, 123457);
    EXPECT_EQ(Variant(5).toCurrency().units, 50000);
    EXPECT_TRUE(Variant("TRUE").toBool());
    EXPECT_FALSE(Variant("0").toBool());
    // This is 2^53 + 1, which a double cannot hold; a detour through double would return a value
    // one lower.
    EXPECT_EQ(Variant(std::int64_t(9'007'199'254'740'993)).toInt64(), 9'007'199'254'740'993);
}

TEST_F(VariantTest, TextAndDatesThroughTheSettings)
{
    const DateTime date = DateTime::encodeDate(2024, 3, 5);
    EXPECT_EQ(Variant(date).toString(), QStringLiteral("05/03/2024"));
    EXPECT_EQ(Variant("05/03/2024").toDateTime(), date);
    // A plain number is read as a count of days, so 45356 is 5 March 2024, and the next check goes
    // the other way.
    EXPECT_EQ(Variant(45356).toDateTime(), date);
    EXPECT_DOUBLE_EQ(Variant(date).toDouble(), 45356.0);
    EXPECT_EQ(Variant(1.5).toString(), QStringLiteral("1,5"));
    EXPECT_EQ(Variant(false).toString(), QStringLiteral("False"));
    // The separator is looked up at each conversion, so the change shows at once.
    FormatSettings::global().decimalSeparator = QLatin1Char('.');
    EXPECT_EQ(Variant(1.5).toString(), QStringLiteral("1.5"));
}

TEST_F(VariantTest, LooseEqualityAndStrictIdentity)
{
    EXPECT_TRUE(Variant(std::int16_t(5)) == Variant(5.0));
    EXPECT_TRUE(Variant(Currency{50000}) == Variant(std::int64_t(5)));
    // Strict identity also compares the type, so an integer 5 and a double 5.0 differ although ==
    // accepts them.
    EXPECT_FALSE(Variant(5).isIdentical(Variant(5.0)));
    EXPECT_TRUE(Variant(DateTime::fromDays(2)) == Variant(2));
    EXPECT_FALSE(Variant("a") == Variant("A"));
    // Arrays compare element by element with the loose rule: 1 matches 1.0, and null matches null.
    EXPECT_TRUE((Variant{1, "x", Variant::null()}) == (Variant{1.0, "x", Variant::null()}));
    EXPECT_FALSE((Variant{1, 2}) == (Variant{1}));
    EXPECT_TRUE((Variant{Variant(), Variant::array(0)}).isIdentical(Variant{Variant(), Variant::array(0)}));
}

TEST_F(VariantTest, ArraysHaveValueSemantics)
{
    Variant a = Variant::array(2);
    EXPECT_EQ(a.highBound(), 1);
    // New elements start unassigned, not null.
    EXPECT_TRUE(a.at(0).isEmpty());
    Variant b = a;
    b[0] = 7;
    EXPECT_TRUE(a.at(0).isEmpty()) << "changing a copy must not change the original";
    // The argument is the array being grown, so its old content must be taken first: the two
    // elements become three, and the last one holds the former two-element array.
    a.append(a);
    EXPECT_EQ(a.arraySize(), 3);
    EXPECT_EQ(a.at(2).arraySize(), 2);
    // The high bound is the size minus one, hence -1 for an empty array.
    EXPECT_EQ(Variant::array(0).highBound(), -1);
    EXPECT_EQ(Variant(5).arraySize(), 0);
}

} // namespace
