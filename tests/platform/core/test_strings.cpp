/*
 * Checks the string helpers against fixed Spanish and SQL-like samples. One table of rows drives
 * trimming, each row holding a text and the results expected for both sides, the left and the
 * right; plain tests cover case mapping, quoting, searching and slicing. Positions count from one,
 * and zero means not found.
 */
#include "platform/core/strings.h"

#include <gtest/gtest.h>
#include <string>

using namespace quorva;

namespace {

struct TrimRow
{
    const char *name;
    QString text;
    QString both, left, right;
};

class TrimTest : public testing::TestWithParam<TrimRow>
{
};

TEST_P(TrimTest, RemovesEverythingUpToTheBlank)
{
    const TrimRow &r = GetParam();
    EXPECT_EQ(trim(r.text), r.both);
    EXPECT_EQ(trimLeft(r.text), r.left);
    EXPECT_EQ(trimRight(r.text), r.right);
}

// U+00A0 lies above the blank U+0020, so it has to survive trimming while the ordinary blank after
// the x is removed.
const QString nbsp = QString(QChar(0x00A0));

INSTANTIATE_TEST_SUITE_P(
    Strings, TrimTest,
    testing::Values(TrimRow{"Blanks", u"  ab c  "_qs, u"ab c"_qs, u"ab c  "_qs, u"  ab c"_qs},
                    TrimRow{"ControlCharacters", u"\t\r\nab\x01"_qs, u"ab"_qs, u"ab\x01"_qs, u"\t\r\nab"_qs},
                    TrimRow{"OnlyBlanks", u" \t "_qs, QString(), QString(), QString()},
                    TrimRow{"Empty", QString(), QString(), QString(), QString()},
                    TrimRow{"NoBreakSpaceStays", nbsp + u"x "_qs, nbsp + u"x"_qs, nbsp + u"x "_qs,
                            nbsp + u"x"_qs}),
    [](const testing::TestParamInfo<TrimRow> &row) { return std::string(row.param.name); });

TEST(Strings, UpperCaseKeepsSpanishLetters)
{
    EXPECT_EQ(upperCase(u"señora núñez, ¿qué tal? ü"_qs), u"SEÑORA NÚÑEZ, ¿QUÉ TAL? Ü"_qs);
    EXPECT_EQ(lowerCase(u"ÁÉÍÓÚ Ñ"_qs), u"áéíóú ñ"_qs);
    EXPECT_TRUE(sameText(u"Peña"_qs, u"PEÑA"_qs));
    // Only case is ignored: n and ñ remain different letters.
    EXPECT_FALSE(sameText(u"Pena"_qs, u"PEÑA"_qs));
}

TEST(Strings, QuotedLiteralDoublesEveryQuote)
{
    EXPECT_EQ(quotedStr(u"O'Higgins"_qs), u"'O''Higgins'"_qs);
    EXPECT_EQ(quotedStr(u"'; DROP TABLE NM_EASIG; --"_qs), u"'''; DROP TABLE NM_EASIG; --'"_qs);
    EXPECT_EQ(quotedStr(QString()), u"''"_qs);
    // Two quotes become four, and the enclosing pair makes six.
    EXPECT_EQ(quotedStr(u"''"_qs), u"''''''"_qs);
}

TEST(Strings, PosAndCopyAreOneBasedAndClipped)
{
    EXPECT_EQ(pos(u"AND"_qs, u"x AND y"_qs), 3);
    EXPECT_EQ(pos(u"OR"_qs, u"x AND y"_qs), 0);
    EXPECT_EQ(pos(QString(), u"x"_qs), 0);
    EXPECT_EQ(copy(u"abcdef"_qs, 2, 3), u"bcd"_qs);
    EXPECT_EQ(copy(u"abcdef"_qs, 5, 100), u"ef"_qs);
    EXPECT_EQ(copy(u"abcdef"_qs, 0, 2), u"ab"_qs);
    EXPECT_EQ(copy(u"abcdef"_qs, 7, 1), QString());
    EXPECT_EQ(copy(u"abcdef"_qs, 2, -1), QString());
    // 2 plus the largest int does not fit in an int, so the count has to be clipped to the five
    // characters left.
    EXPECT_EQ(copy(u"abcdef"_qs, 2, std::numeric_limits<int>::max()), u"bcdef"_qs);
}

} // namespace
