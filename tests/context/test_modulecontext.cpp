/*
 * Checks the rules that turn a module's load arguments into the fields of a ModuleContext:
 * reducing the initial filter, splitting the client version, deriving company and user type from
 * the profile, and limiting the master form's height. Most rules are tables, where a row holds an
 * input and its expected output, a fixture without state of its own receives the row, and the
 * row's name completes the test's name. The plain tests cover blank filters, an empty profile and
 * a full set of load arguments. Tests that need a context build a new one, so they can run in any
 * order.
 */
#include "context/modulecontext.h"
#include "platform/core/exception.h"

#include <gtest/gtest.h>
#include <optional>

using namespace quorva;

namespace {

struct FilterCase
{
    // GoogleTest needs this to be unique within the table and made of ASCII letters and digits.
    const char *name;
    // UTF-16 literals carry the Ñ of the last row into QString without a narrow encoding in
    // between.
    const char16_t *filter;
    const char16_t *expected;
};

class AndRule : public testing::TestWithParam<FilterCase>
{
};

TEST_P(AndRule, KeepsTheLastTokenThatBeginsWithAnd)
{
    // QString treats null and empty text as equal, so rows that expect no result accept either.
    EXPECT_EQ(reduceInitialFilter(QString::fromUtf16(GetParam().filter)),
              QString::fromUtf16(GetParam().expected));
}

// A quoted phrase is one token, while outside quotes a blank ends it: the quoted first row keeps
// AND|CAS_CONT=12, but AND COD_EMPR=1 without quotes yields just AND. The test is a bare prefix in
// any case, so ANDROID qualifies, and the winner keeps its own spelling, as And Z=3 does. An
// unclosed quote doesn't swallow the rest of the text: xyz is still a separate word.
INSTANTIATE_TEST_SUITE_P(
    Filters, AndRule,
    testing::Values(FilterCase{"QuotedPhraseThenWord", u"\"AND|CAS_CONT=12\" xyz", u"AND|CAS_CONT=12"},
                    FilterCase{"SingleWordWithoutAnd", u"xyz", u""},
                    FilterCase{"OnlyWordsWithoutAnd", u"COD_EMPR=1 abc ORDER", u""},
                    FilterCase{"LastOfSeveralQuotedPhrasesInAnyCase",
                               u"\"and X=1\" \"AND Y=2\" \"And Z=3\" tail", u"And Z=3"},
                    FilterCase{"UnquotedAndIsAWordOfItsOwn", u"AND COD_EMPR=1", u"AND"},
                    FilterCase{"LowerCaseUnquotedWord", u"and|CAS_CONT=7 extra", u"and|CAS_CONT=7"},
                    FilterCase{"WordThatOnlyBeginsWithAnd", u"x ANDROID y", u"ANDROID"},
                    FilterCase{"QuotedPhraseIsTrimmed", u"\"  AND|COD_FLUJ=3|CAS_CONT=5  \"",
                               u"AND|COD_FLUJ=3|CAS_CONT=5"},
                    FilterCase{"LeadingBlanksBeforeTheText", u"   \"AND|CAS_CONT=9\"", u"AND|CAS_CONT=9"},
                    FilterCase{"UnclosedQuoteContinuesAfterIt", u"\"AND|CAS_CONT=4 xyz", u"AND|CAS_CONT=4"},
                    FilterCase{"QuoteInsideAWordDropsTheTextsFirstCharacter", u"xa\"ANDb\" c", u""},
                    FilterCase{"AccentedTextAfterAnd", u"\"AND NOM_EMPL='PEÑA'\"", u"AND NOM_EMPL='PEÑA'"}),
    [](const testing::TestParamInfo<FilterCase> &row) { return row.param.name; });

TEST(AndRuleAtLoad, BlankFilterIsStoredAsGiven)
{
    // A filter such as xyz reduces to empty text, but a blank one has to come back unchanged, its
    // three blanks included.
    for (const QString &filter : {QString(), QStringLiteral("   ")}) {
        ModuleContext context;
        storeLoadArguments(context, {.filtro = filter});
        EXPECT_EQ(context.gStFiltroInicial, filter);
    }
}

struct VersionCase
{
    const char *name;
    const char16_t *text;
    const char16_t *version;
    // Plain text that is never parsed as a date, so 2024;05 is as acceptable as 01/02/2024.
    const char16_t *date;
};

class VersionSplit : public testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionSplit, CutsAtTheFirstSemicolon)
{
    const auto [version, date] = splitClientVersion(QString::fromUtf16(GetParam().text));
    EXPECT_EQ(version, QString::fromUtf16(GetParam().version));
    EXPECT_EQ(date, QString::fromUtf16(GetParam().date));
}

// Only one cut is made: 1.0;2024;05 gives 1.0 and 2024;05. Without a semicolon the whole text is
// the version and the date stays empty.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionSplit,
    testing::Values(VersionCase{"VersionAndDate", u"20.1.3;2024-05-01", u"20.1.3", u"2024-05-01"},
                    VersionCase{"SecondSemicolonStaysInTheDate", u"1.0;2024;05", u"1.0", u"2024;05"},
                    VersionCase{"WithoutSemicolon", u"1.0", u"1.0", u""},
                    VersionCase{"OnlyADate", u";01/02/2024", u"", u"01/02/2024"},
                    VersionCase{"TrailingSemicolon", u"1.0;", u"1.0", u""},
                    VersionCase{"Empty", u"", u"", u""}),
    [](const testing::TestParamInfo<VersionCase> &row) { return row.param.name; });

struct ProfileCase
{
    const char *name;
    const char16_t *profile;
    // Counted from one, which leaves zero free for refusal: the D of 12DxA is the third character,
    // hence 3.
    int position; // 0: no type letter, the profile is refused
    // Everything before the type letter, other letters included, so 1A2C gives 1A2.
    const char16_t *company;
    const char16_t *type;
};

class ProfileDerivation : public testing::TestWithParam<ProfileCase>
{
};

TEST_P(ProfileDerivation, FindsTheTypeLetterAndTheCompanyBeforeIt)
{
    const ProfileCase &row = GetParam();
    const QString profile = QString::fromUtf16(row.profile);
    if (row.position == 0) {
        // EXPECT_THROW would check only the type; catching the exception by hand lets the message
        // be compared too.
        try {
            deriveProfile(profile);
            FAIL() << "a profile without type letter was accepted";
        } catch (const Exception &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Tipo de Usuario Invalido"));
        }
        // A refused row has no derived values to compare, so it must not reach applyProfile below.
        return;
    }
    ModuleContext context;
    // applyProfile takes its input from the context, so the profile has to be stored before the
    // call.
    context.gStPerfilUsuario = profile;
    EXPECT_EQ(applyProfile(context), row.position);
    EXPECT_EQ(context.gStCodEmpr, QString::fromUtf16(row.company));
    EXPECT_EQ(context.gStCodEmprInicial, QString::fromUtf16(row.company));
    EXPECT_EQ(context.gStTipoUsuario, QString::fromUtf16(row.type));
}

// A capital C wins wherever it stands: 1A2C is cut at position 4 despite the earlier A, and
// 3DSSCSS at 5 despite the D. Lower case doesn't count, which is why 1c is refused just like
// 12345.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileDerivation,
    testing::Values(ProfileCase{"DigitsThenDThenXA", u"12DxA", 3, u"12", u"D"},
                    ProfileCase{"CAnywhereWinsOverAnEarlierA", u"1A2C", 4, u"1A2", u"C"},
                    ProfileCase{"CAfterPermissionLettersWinsOverD", u"3DSSCSS", 5, u"3DSS", u"C"},
                    ProfileCase{"AuditorWithPermissionLetters", u"5ASSSSSSSSS", 2, u"5", u"A"},
                    ProfileCase{"CompanyAndTypeOnly", u"1C", 2, u"1", u"C"},
                    ProfileCase{"TypeLetterFirst", u"C", 1, u"", u"C"},
                    ProfileCase{"LowerCaseLettersDoNotCount", u"1c", 0, u"", u""},
                    ProfileCase{"OnlyDigits", u"12345", 0, u"", u""}),
    [](const testing::TestParamInfo<ProfileCase> &row) { return row.param.name; });

// An empty profile isn't an error, unlike one without a type letter: nothing is thrown, the
// position is 0 and the company 7 set beforehand survives.
TEST(ProfileDerivationEmpty, ChangesNothing)
{
    EXPECT_EQ(deriveProfile(QString()), std::nullopt);
    ModuleContext context;
    context.gStCodEmpr = QStringLiteral("7");
    EXPECT_EQ(applyProfile(context), 0);
    EXPECT_EQ(context.gStCodEmpr, QStringLiteral("7"));
}

TEST(LoadArguments, AreStoredInTheirPlacesWithTheServerConstants)
{
    ModuleContext context;
    // Set beforehand so that an untouched field can be told from one overwritten with the empty
    // user argument.
    context.gStUsuario = QStringLiteral("BEFORE");
    // The arguments are matched by position and are all strings, so two swapped ones would still
    // compile and only the checks below would notice.
    storeLoadArguments(context,
                       {QStringLiteral("LOCAL"), QStringLiteral("ctx|1"), QStringLiteral("/srv/q.db"),
                        QString(), QStringLiteral("s3cr3t"), QStringLiteral("1C"),
                        QStringLiteral("\"AND|CAS_CONT=12\" xyz"), QStringLiteral("20.1;2024-01-31")});
    EXPECT_EQ(context.gStProtocolo, QStringLiteral("LOCAL"));
    EXPECT_EQ(context.gStContextoHost, QStringLiteral("ctx|1"));
    EXPECT_EQ(context.gStServidorApl, QStringLiteral("/srv/q.db"));
    EXPECT_EQ(context.gStParUsuario, QString());
    EXPECT_EQ(context.gStParCredencial, QStringLiteral("s3cr3t"));
    // The user and credential are taken over by the main window, and only when not empty.
    EXPECT_EQ(context.gStUsuario, QStringLiteral("BEFORE"));
    EXPECT_EQ(context.gStCredencial, QString());
    EXPECT_EQ(context.gStPerfilUsuario, QStringLiteral("1C"));
    EXPECT_EQ(context.gStCodEmpr, QString()); // derived by the main window before its login
    EXPECT_EQ(context.gStFiltroInicial, QStringLiteral("AND|CAS_CONT=12"));
    EXPECT_EQ(context.gStVersionCliente, QStringLiteral("20.1"));
    EXPECT_EQ(context.gStFechaCliente, QStringLiteral("2024-01-31"));
    // None of these five values is among the arguments, so they must be in the context whatever
    // the caller passes.
    EXPECT_EQ(context.gStServerGuid, QStringLiteral("{055FAD0A-8C93-40FA-A7DC-A9946D7377CD}"));
    EXPECT_EQ(context.gStServerName, QStringLiteral("QNmEasig.QNmEasigDmr"));
    EXPECT_EQ(context.gStServerGuidNet, QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}"));
    EXPECT_EQ(context.gStServerNameNet, QStringLiteral("QNmEasigBD.QNmEasig"));
    EXPECT_EQ(context.gStPublicKeyToken, QStringLiteral("7c41e09ab2d65f38"));
}

struct HeightCase
{
    const char *name;
    int alto;
    // No panel and a panel of height zero are different cases: for 600 they give 582 and 600.
    std::optional<int> panel;
    int expected;
};

class MaximumHeight : public testing::TestWithParam<HeightCase>
{
};

TEST_P(MaximumHeight, FollowsTheWorkflowPanel)
{
    EXPECT_EQ(masterFormMaximumHeight(GetParam().alto, GetParam().panel), GetParam().expected);
}

// Without a panel 18 is subtracted, so 600 gives 582, and 10 would give -8 but is held at 0. With
// a panel, its height and half of it are added in whole numbers: 600 + 25 + 12 = 637.
INSTANTIATE_TEST_SUITE_P(Heights, MaximumHeight,
                         testing::Values(HeightCase{"WithoutPanel", 600, std::nullopt, 582},
                                         HeightCase{"PanelOfOddHeightHalfTruncated", 600, 25, 637},
                                         HeightCase{"PanelOfNoHeight", 600, 0, 600},
                                         HeightCase{"NeverNegative", 10, std::nullopt, 0}),
                         [](const testing::TestParamInfo<HeightCase> &row) { return row.param.name; });

} // namespace
