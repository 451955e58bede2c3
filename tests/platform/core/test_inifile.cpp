/*
 * Checks IniFile by the bytes it leaves on disk and by what it reads back. The tests build on a
 * fixture that gives each one a fresh temporary folder; the table-driven suites add a row struct
 * whose name field becomes part of the test name. One Windows-style sample, windowsFile, feeds the
 * reading and editing tests, either as raw bytes or re-encoded by fixtureAs. The editing suite
 * derives its expected bytes from that same sample, so a stray change anywhere in the file makes
 * the comparison fail. Later tests cover number parsing, refused names, missing or unusable paths,
 * the two save modes and writers working at the same time.
 */
#include "platform/core/exception.h"
#include "platform/core/inifile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace quorva;

namespace {

// Serves the suites whose row has a name field. GoogleTest accepts only letters, digits and
// underscores here and wants the names unique within a suite, so new rows must keep to that.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// A settings file as Windows writes it: CR LF line ends, Windows-1252 bytes (ñ, í, €), keys in any
// case with blanks around '=', comments, a key before the first section, a duplicated key and a
// second section of the same name.
const QByteArray windowsFile = QByteArray("; Quorva settings\r\n"
                                          "Huerfana=antes de la primera seccion\r\n"
                                          "\r\n"
                                          "[GRILLA]\r\n"
                                          "ColorFilaA=clInfoBk\r\n"
                                          "colorfilab = $00F0F0F0  \r\n"
                                          "ColorFoco=clHighlight\r\n"
                                          "\r\n"
                                          "[Correo]\r\n"
                                          "SERVIDOR=smtp.empresa.cl\r\n"
                                          "PORT=587\r\n"
                                          "; comentario dentro de la secci\xF3n\r\n"
                                          "USEASSL=S\r\n"
                                          "Firma=Compa\xF1\xED"
                                          "a Ltda. \x80 100\r\n"
                                          "Url=http://host/a?b=c\r\n"
                                          "Citado=\"  con comillas  \"\r\n"
                                          "SERVIDOR=duplicado\r\n"
                                          "[AYUDAS]\r\n"
                                          "ServidorWeb=\\\\servidor\\ayudas\r\n"
                                          "[grilla]\r\n"
                                          "ColorFoco=segunda seccion\r\n");

// Gives the sample as text, from which fixtureAs builds the other encodings.
QString decodeCp1252Fixture()
{
    // The fixture's only bytes above 0x7F are Latin-1 ones and 0x80 (the euro sign).
    QString text = QString::fromLatin1(windowsFile);
    // Latin-1 decoding turns byte 0x80 into the control character U+0080, while Windows-1252 means
    // U+20AC by it. The other high bytes, such as 0xF1 for ñ, have the same code in both. A new
    // byte from 0x80 to 0x9F in the sample would need its own replacement here.
    text.replace(QChar(0x80), QChar(0x20AC));
    return text;
}

// GoogleTest builds a new fixture object for each test, so no file passes from one test to another
// and the same file names can be used again.
class IniFileFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // The environment variable moves the scratch files elsewhere; without it the system's
        // temporary folder is used. The base is created first because QTemporaryDir makes only the
        // last folder of its path, and it replaces the XXXXXX with a unique suffix.
        const QString base = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/inifile-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
    }

    QString path(const QString &name) const { return m_dir->filePath(name); }

    static void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // ASSERT leaves only the function it stands in, which must return void. After a failed
        // open the test is marked as failed, but its body still runs on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed and flushed when f goes out of scope, so the bytes are on disk before
        // the caller opens an IniFile on it.
        f.write(bytes);
    }

    static QByteArray readBytes(const QString &file)
    {
        QFile f(file);
        // An unreadable file and an empty one both come back as an empty array. Callers compare
        // with content that is not empty, so either case shows up as a failure.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Held by pointer because the path is known only in SetUp. Destroying it with the fixture
    // removes the folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// ---- reading a Windows-written file, in every encoding the reader accepts ----------------------------

enum class Variant { Cp1252CrLf, Utf8BomLf, Utf8NoBom, Utf16LeBom };

// Re-encodes the sample so that the same expectations can be checked against each variant. Only
// Utf8BomLf changes the line ends to LF; the other three keep CR LF.
QByteArray fixtureAs(Variant variant)
{
    const QString text = decodeCp1252Fixture();
    switch (variant) {
    case Variant::Cp1252CrLf:
        return windowsFile;
    case Variant::Utf8BomLf:
        // The text is copied because replace() works in place and the original is const. The byte
        // order mark is put in front by hand, since toUtf8() writes none.
        return QByteArray("\xEF\xBB\xBF") +
               QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8();
    case Variant::Utf8NoBom:
        return text.toUtf8();
    case Variant::Utf16LeBom: {
        QStringEncoder enc(QStringConverter::Utf16LE);
        // QStringEncoder writes a byte order mark only when asked to by a flag, so FF FE is added
        // here.
        return QByteArray("\xFF\xFE") + QByteArray(enc(text));
    }
    }
    // Reached only with a value outside the enum, as the cases above all return.
    return {};
}

struct ReadRow
{
    const char *name;
    const char *section;
    const char *key;
    const char *expected; // UTF-8; nullptr: the key must not exist
};

std::string readRowName(const testing::TestParamInfo<std::tuple<ReadRow, Variant>> &info)
{
    // Indexed by the numeric value of Variant, so the order must match the enum. A new variant
    // needs an entry here too, or the index runs past the end of the array.
    static const char *variants[] = {"Cp1252CrLf", "Utf8BomLf", "Utf8NoBom", "Utf16LeBom"};
    return std::string(std::get<0>(info.param).name) + "_" + variants[int(std::get<1>(info.param))];
}

class IniFileReadTest : public IniFileFiles, public testing::WithParamInterface<std::tuple<ReadRow, Variant>>
{
};

// Runs once for each pair of row and variant. A row with an expected text must exist and give that
// text; a row with nullptr must be reported as absent and give back the default passed in.
TEST_P(IniFileReadTest, ReadsWhatWindowsWrote)
{
    const auto &[row, variant] = GetParam();
    const QString file = path(QStringLiteral("textos.ini"));
    writeBytes(file, fixtureAs(variant));
    const IniFile ini(file);
    const QString section = QString::fromUtf8(row.section);
    const QString key = QString::fromUtf8(row.key);
    if (row.expected) {
        EXPECT_TRUE(ini.valueExists(section, key));
        // The default "?" is no row's expected text, so falling back to it cannot pass for a
        // successful read.
        EXPECT_EQ(ini.readString(section, key, QStringLiteral("?")), QString::fromUtf8(row.expected));
    } else {
        EXPECT_FALSE(ini.valueExists(section, key));
        EXPECT_EQ(ini.readString(section, key, QStringLiteral("defecto")), QStringLiteral("defecto"));
    }
}

// Combine crosses 13 rows with 4 variants, giving 52 tests such as ExactCase_Cp1252CrLf. Lookups
// ignore case and outer blanks, and the first match wins: Grilla/ColorFoco gives clHighlight from
// [GRILLA], not "segunda seccion" from the later [grilla]. A value starts after the first '=', so
// Url keeps its "b=c". Huerfana stands before any section and is not found even under an empty
// section name.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniFileReadTest,
    testing::Combine(
        testing::Values(ReadRow{"ExactCase", "GRILLA", "ColorFilaA", "clInfoBk"},
                        ReadRow{"AnyCaseAndTrimmed", "grilla", "COLORFILAB", "$00F0F0F0"},
                        ReadRow{"FirstSectionOfAName", "Grilla", "ColorFoco", "clHighlight"},
                        ReadRow{"FirstOfDuplicatedKeys", "CORREO", "servidor", "smtp.empresa.cl"},
                        ReadRow{"Windows1252Letters", "Correo", "Firma", "Compañía Ltda. € 100"},
                        ReadRow{"EqualsSignInValue", "Correo", "Url", "http://host/a?b=c"},
                        ReadRow{"QuotesArePartOfTheValue", "Correo", "Citado", "\"  con comillas  \""},
                        ReadRow{"Backslashes", "AYUDAS", "ServidorWeb", "\\\\servidor\\ayudas"},
                        ReadRow{"BlanksAroundNames", "  Correo ", " PORT ", "587"},
                        ReadRow{"CommentIsNoKey", "Correo", "; comentario dentro de la sección", nullptr},
                        ReadRow{"KeyBeforeFirstSection", "", "Huerfana", nullptr},
                        ReadRow{"MissingKey", "Correo", "USETLS", nullptr},
                        ReadRow{"MissingSection", "SQL", "COD_EMPL", nullptr}),
        testing::Values(Variant::Cp1252CrLf, Variant::Utf8BomLf, Variant::Utf8NoBom, Variant::Utf16LeBom)),
    readRowName);

TEST_F(IniFileFiles, ListsSectionsKeysAndValuesInFileOrderAsSpelt)
{
    const QString file = path(QStringLiteral("textos.ini"));
    writeBytes(file, windowsFile);
    const IniFile ini(file);
    // The second [grilla] adds no entry of its own, because names that differ only in case count
    // as one section, listed as first spelt.
    EXPECT_EQ(ini.readSections(), (QStringList{"GRILLA", "Correo", "AYUDAS"}));
    EXPECT_EQ(ini.readSection(QStringLiteral("grilla")),
              (QStringList{"ColorFilaA", "colorfilab", "ColorFoco"}));
    // The comment line is left out, and so is the second SERVIDOR: the list agrees with
    // readString, which returns the first occurrence.
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("correo")),
              (QStringList{"SERVIDOR=smtp.empresa.cl", "PORT=587", "USEASSL=S",
                           QStringLiteral("Firma=Compañía Ltda. € 100"), "Url=http://host/a?b=c",
                           "Citado=\"  con comillas  \""}));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("ayudas")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("SQL")));
    EXPECT_TRUE(ini.readSection(QStringLiteral("SQL")).isEmpty());
}

// ---- writing into the Windows file: only the lines concerned change, bytes and all -------------------

struct EditRow
{
    const char *name;
    std::function<void(IniFile &)> edit;
    std::function<QByteArray(QByteArray)> expected; // from the original bytes
};

// Builds expected bytes from the sample. The check matters because replace() does nothing when the
// search text is missing, and the row would then expect an unchanged file. It replaces all matches
// and respects case: "ayudas\r\n" hits the ServidorWeb line but not the [AYUDAS] header. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
QByteArray replaced(QByteArray bytes, const char *from, const char *to)
{
    EXPECT_TRUE(bytes.contains(from)) << from;
    return bytes.replace(from, to);
}

class IniFileEditTest : public IniFileFiles, public testing::WithParamInterface<EditRow>
{
};

// The edit is followed directly by reading the file, without updateFile(), because the default
// save mode writes at once. Comparing the whole content covers comments, blank lines, spacing and
// line ends as well as the edited line.
TEST_P(IniFileEditTest, ChangesOnlyTheLinesConcerned)
{
    const QString file = path(QStringLiteral("textos.ini"));
    writeBytes(file, windowsFile);
    IniFile ini(file);
    GetParam().edit(ini);
    EXPECT_EQ(readBytes(file), GetParam().expected(windowsFile));
}

// A changed line is written anew as key=value: the key keeps the file's spelling and the blanks
// around '=' go, so "colorfilab = $00F0F0F0  " becomes "colorfilab=clRed". Writing the value
// already there leaves even the spacing alone. A new section goes to the end after a blank line.
// Added lines use CR LF like the rest of the file.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniFileEditTest,
    testing::Values(
        EditRow{
            "ReplacedValueKeepsKeySpelling",
            [](IniFile &ini) { ini.writeString("Grilla", "COLORFILAB", "clRed"); },
            [](QByteArray b) { return replaced(b, "colorfilab = $00F0F0F0  \r\n", "colorfilab=clRed\r\n"); }},
        EditRow{"SameValueLeavesFileAlone",
                [](IniFile &ini) { ini.writeString("GRILLA", "colorfilaa", "clInfoBk"); },
                [](QByteArray b) { return b; }},
        EditRow{"NewKeyAfterLastKeyOfFirstSection",
                [](IniFile &ini) { ini.writeInteger("correo", "Nueva", -3); },
                [](QByteArray b) {
                    // The new line goes in below the last key of [Correo] and above the [AYUDAS]
                    // header; placed any later it would belong to another section.
                    return replaced(b, "SERVIDOR=duplicado\r\n", "SERVIDOR=duplicado\r\nNueva=-3\r\n");
                }},
        EditRow{"NewSectionAtTheEnd", [](IniFile &ini) { ini.writeBool("Nueva", "Activa", true); },
                [](QByteArray b) { return b + "\r\n[Nueva]\r\nActiva=1\r\n"; }},
        EditRow{"AccentsStayWindows1252",
                [](IniFile &ini) { ini.writeString("Correo", "Firma", QStringLiteral("Año ñandú")); },
                [](QByteArray b) {
                    // The literal is split before "and" because a hex escape takes in every hex
                    // digit that follows, and 'a' is one. No split is needed after \xF1 in
                    // "A\xF1o", as 'o' is not a hex digit.
                    return replaced(b,
                                    "Firma=Compa\xF1\xED"
                                    "a Ltda. \x80 100\r\n",
                                    "Firma=A\xF1o \xF1"
                                    "and\xFA\r\n");
                }},
        EditRow{
            "LineBreaksBecomeBlanks",
            [](IniFile &ini) { ini.writeString("AYUDAS", "Nota", "uno\r\ndos\ntres\rcuatro"); },
            [](QByteArray b) { return replaced(b, "ayudas\r\n", "ayudas\r\nNota=uno dos tres cuatro\r\n"); }},
        EditRow{"DeleteKeyRemovesEveryOccurrence", [](IniFile &ini) { ini.deleteKey("correo", "Servidor"); },
                [](QByteArray b) {
                    // Both lines have to go. With only the first removed, the next read would find
                    // "duplicado", and the key would still seem to exist.
                    return replaced(replaced(b, "SERVIDOR=smtp.empresa.cl\r\n", ""), "SERVIDOR=duplicado\r\n",
                                    "");
                }},
        EditRow{"DeleteMissingKeyLeavesFileAlone", [](IniFile &ini) { ini.deleteKey("Correo", "USETLS"); },
                [](QByteArray b) { return b; }},
        EditRow{"EraseSectionRemovesEverySectionOfTheName", [](IniFile &ini) { ini.eraseSection("grilla"); },
                [](QByteArray b) {
                    // A section reaches up to the next header, so the blank line before [Correo]
                    // is removed with it. The comment and the Huerfana line above [GRILLA] belong
                    // to no section and stay.
                    b = replaced(b,
                                 "[GRILLA]\r\nColorFilaA=clInfoBk\r\ncolorfilab = $00F0F0F0  \r\n"
                                 "ColorFoco=clHighlight\r\n\r\n",
                                 "");
                    return replaced(b, "[grilla]\r\nColorFoco=segunda seccion\r\n", "");
                }}),
    rowName<EditRow>);

// The ő in "Kőszeg" has no Windows-1252 code, so the file cannot keep its encoding. The existing
// accented text must be converted along with the new line, since a file with mixed encodings could
// not be decoded as a whole.
TEST_F(IniFileFiles, CharacterOutsideWindows1252TurnsTheWholeFileIntoUtf8)
{
    const QString file = path(QStringLiteral("textos.ini"));
    writeBytes(file, windowsFile);
    IniFile(file).writeString(QStringLiteral("Correo"), QStringLiteral("Nombre"), QStringLiteral("Kőszeg"));

    const QByteArray bytes = readBytes(file);
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoding takes place when the result is converted to QString, so hasError() tells something
    // only after this line. A leftover Windows-1252 "\xF1\xED" would set it, because 0xF1 must be
    // followed by a continuation byte and 0xED is none.
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(text.contains(QStringLiteral("Firma=Compañía Ltda. € 100\r\n")));
    // Reading through a new object shows that the reader also recognises the converted file as
    // UTF-8.
    const IniFile ini(file);
    EXPECT_EQ(ini.readString(QStringLiteral("correo"), QStringLiteral("nombre")), QStringLiteral("Kőszeg"));
    EXPECT_EQ(ini.readString(QStringLiteral("correo"), QStringLiteral("firma")),
              QStringLiteral("Compañía Ltda. € 100"));
}

TEST_F(IniFileFiles, RewriteKeepsByteOrderMarksAndLineEnds)
{
    // Both rounds use the same file name; opening with WriteOnly empties the file, so nothing of
    // the first round is left in the second.
    for (const Variant variant : {Variant::Utf8BomLf, Variant::Utf16LeBom}) {
        const QString file = path(QStringLiteral("marcado.ini"));
        const QByteArray original = fixtureAs(variant);
        writeBytes(file, original);
        IniFile(file).writeString(QStringLiteral("Grilla"), QStringLiteral("ColorFoco"),
                                  QStringLiteral("clRed"));
        const QByteArray bytes = readBytes(file);
        // Three bytes are the whole UTF-8 mark. For UTF-16 they are the two mark bytes and the
        // first byte of the opening ';'.
        EXPECT_EQ(bytes.left(3), original.left(3));
        // "clHighlight" has 11 characters and "clRed" has 5, so the file shrinks by 6 bytes in
        // UTF-8 and by 12 in UTF-16. Changed line ends or a second mark would make the size
        // differ.
        EXPECT_EQ(bytes.size(), original.size() - (variant == Variant::Utf16LeBom ? 2 * 6 : 6));
        const IniFile ini(file);
        EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("colorfoco")),
                  QStringLiteral("clRed"));
        EXPECT_EQ(ini.readString(QStringLiteral("Correo"), QStringLiteral("Firma")),
                  QStringLiteral("Compañía Ltda. € 100"));
    }
}

// ---- values written read back as one trimmed line --------------------------------------------------

struct RoundTripRow
{
    const char *name;
    const char *written;
    const char *read;
};

class IniFileRoundTripTest : public IniFileFiles, public testing::WithParamInterface<RoundTripRow>
{
};

// Runs each value twice: into a new file whose folders do not exist yet, and into the sample,
// which has no [SQL] section. Each step uses a new IniFile, so the value passes through the disk
// every time.
TEST_P(IniFileRoundTripTest, ValueReadsBackAsOneLine)
{
    const RoundTripRow &r = GetParam();
    for (const bool existing : {false, true}) {
        const QString file =
            path(existing ? QStringLiteral("windows.ini") : QStringLiteral("nuevo/Version/x.ini"));
        if (existing)
            writeBytes(file, windowsFile);
        IniFile(file).writeString(QStringLiteral("SQL"), QStringLiteral("NM_EASIG.COD_EMPL"),
                                  QString::fromUtf8(r.written));
        // A second key is written after the value under test. If that value were taken for a
        // header, a comment or an extra line, this key would land elsewhere or the key list below
        // would differ.
        IniFile(file).writeString(QStringLiteral("SQL"), QStringLiteral("Despues"),
                                  QStringLiteral("intacto"));
        const IniFile ini(file);
        EXPECT_EQ(ini.readString(QStringLiteral("sql"), QStringLiteral("nm_easig.cod_empl")),
                  QString::fromUtf8(r.read));
        EXPECT_EQ(ini.readString(QStringLiteral("SQL"), QStringLiteral("Despues")),
                  QStringLiteral("intacto"));
        EXPECT_EQ(ini.readSection(QStringLiteral("SQL")), (QStringList{"NM_EASIG.COD_EMPL", "Despues"}));
        if (existing) {
            // Untouched keys must survive too, also in the Unicode row, where the whole file
            // changes its encoding.
            EXPECT_EQ(ini.readString(QStringLiteral("Correo"), QStringLiteral("PORT")),
                      QStringLiteral("587"));
        }
    }
}

// A line break becomes one blank, with CR LF counting as a single break, and the ends are trimmed:
// "uno\r\ndos" reads as "uno dos" and "fin\r\n" as "fin". Texts such as "[ORDER]" or "; nada" are
// harmless as values because the key and '=' stand before them on the line.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniFileRoundTripTest,
    testing::Values(
        RoundTripRow{"Plain", "> 100", "> 100"}, RoundTripRow{"Empty", "", ""},
        RoundTripRow{"Padded", "   'ABC'   ", "'ABC'"}, RoundTripRow{"CrLf", "uno\r\ndos", "uno dos"},
        RoundTripRow{"BareLfAndCr", "a\nb\rc", "a b c"}, RoundTripRow{"TrailingBreak", "fin\r\n", "fin"},
        RoundTripRow{"LooksLikeSection", "[ORDER]", "[ORDER]"},
        RoundTripRow{"LooksLikeComment", "; nada", "; nada"}, RoundTripRow{"EqualsSigns", "a=b=c", "a=b=c"},
        RoundTripRow{"Unicode", "Ñandú € Kőszeg 日本", "Ñandú € Kőszeg 日本"}),
    rowName<RoundTripRow>);

// ---- numbers and flags -----------------------------------------------------------------------------

struct IntegerRow
{
    const char *name;
    const char *text;
    int expected; // with default 42
};

class IniFileIntegerTest : public IniFileFiles, public testing::WithParamInterface<IntegerRow>
{
};

// Text that is not entirely a number in the 32-bit range gives the caller's default: 42 for the
// integer, true for the flag. Otherwise the flag is true for any number but 0, so "-7" is true and
// "0" is false.
TEST_P(IniFileIntegerTest, ReadsIntegersAndFlags)
{
    const QString file = path(QStringLiteral("n.ini"));
    writeBytes(file, QByteArray("[N]\nv=") + GetParam().text + "\n");
    const IniFile ini(file);
    EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QStringLiteral("v"), 42), GetParam().expected);
    const bool asBool = GetParam().expected == 42 ? true : GetParam().expected != 0;
    EXPECT_EQ(ini.readBool(QStringLiteral("N"), QStringLiteral("v"), true), asBool);
}

// Hex digits after $ or 0x are taken as a 32-bit pattern, so $FFFFFFFF is -1, while decimal
// 2147483648 is one above the largest int and falls back to 42. The smallest int is written as
// -2147483647 - 1 because 2147483648 does not fit an int before the minus is applied.
INSTANTIATE_TEST_SUITE_P(IniFile, IniFileIntegerTest,
                         testing::Values(IntegerRow{"Decimal", "587", 587}, IntegerRow{"Zero", "0", 0},
                                         IntegerRow{"NegativeWithBlanks", "  -7 ", -7},
                                         IntegerRow{"Plus", "+5", 5}, IntegerRow{"HexDollar", "$1F", 31},
                                         IntegerRow{"Hex0x", "0x1f", 31},
                                         IntegerRow{"HexIs32BitPattern", "$FFFFFFFF", -1},
                                         IntegerRow{"Int32Min", "-2147483648", -2147483647 - 1},
                                         IntegerRow{"TooLarge", "2147483648", 42},
                                         IntegerRow{"TrailingText", "12abc", 42},
                                         IntegerRow{"Letter", "S", 42}, IntegerRow{"Empty", "", 42},
                                         IntegerRow{"SignOnly", "-", 42}),
                         rowName<IntegerRow>);

TEST_F(IniFileFiles, WrittenNumbersAndFlagsReadBack)
{
    const QString file = path(QStringLiteral("n.ini"));
    IniFile ini(file);
    ini.writeInteger(QStringLiteral("CORREO"), QStringLiteral("PORT"), -2147483647 - 1);
    ini.writeBool(QStringLiteral("CORREO"), QStringLiteral("Activo"), false);
    EXPECT_EQ(ini.readInteger(QStringLiteral("correo"), QStringLiteral("port"), 1), -2147483647 - 1);
    EXPECT_FALSE(ini.readBool(QStringLiteral("correo"), QStringLiteral("activo"), true));
    // A newly created file gets LF line ends and no blank line before its first section. The flag
    // is stored as 0, the form readBool understands.
    EXPECT_EQ(readBytes(file), QByteArray("[CORREO]\nPORT=-2147483648\nActivo=0\n"));
}

// ---- bad names, missing and unreadable files, save modes, concurrent writers -------------------------

TEST_F(IniFileFiles, NamesThatCannotBeWrittenAreRefusedAndNothingChanges)
{
    const QString file = path(QStringLiteral("textos.ini"));
    writeBytes(file, windowsFile);
    IniFile ini(file);
    // These names would not read back as written. A ']' would close the header early, a leading
    // ';' or '[' would turn the key line into a comment or a header, and key "a=b" with value "v"
    // would give "a=b=v", which reads as key "a" with value "b=v".
    const std::vector<std::pair<QString, QString>> bad = {
        {"", "k"},  {"  ", "k"},  {"a]b", "k"}, {"a\nb", "k"}, {"S", ""},
        {"S", " "}, {"S", "a=b"}, {"S", "; x"}, {"S", "[x"},   {"S", "a\r\nb"}};
    for (const auto &[section, key] : bad) {
        EXPECT_THROW(ini.writeString(section, key, QStringLiteral("v")), Exception)
            << section.toStdString() << " / " << key.toStdString();
    }
    // Compared after all ten attempts, so a refused write must not have touched the file even in
    // part.
    EXPECT_EQ(readBytes(file), windowsFile);
}

TEST_F(IniFileFiles, MissingFileReadsEmptyAndIsCreatedWithItsFoldersOnWrite)
{
    const QString file = path(QStringLiteral("Quorva/Version/textos.ini"));
    IniFile ini(file);
    EXPECT_EQ(
        ini.readString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"), QStringLiteral("ERROR")),
        QStringLiteral("ERROR"));
    EXPECT_TRUE(ini.readSections().isEmpty());
    // Removing something from a file that does not exist is no error and must not create an empty
    // file or its folders. Only the write further down does that.
    ini.eraseSection(QStringLiteral("AYUDAS"));
    ini.deleteKey(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"));
    EXPECT_FALSE(QFile::exists(file));
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), QStringLiteral("clRed"));
    EXPECT_EQ(readBytes(file), QByteArray("[GRILLA]\nColorFoco=clRed\n"));
}

// A missing file counts as empty, but a path that exists and cannot be read raises an error, so
// callers do not mistake it for missing settings.
TEST_F(IniFileFiles, UnreadableOrUnwritablePathsRaiseClearErrors)
{
    const QString folder = path(QStringLiteral("es-carpeta.ini"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Opening the object on a folder raises nothing here; the error is expected from the first
    // read.
    const IniFile directory(folder);
    EXPECT_THROW(directory.readString(QStringLiteral("S"), QStringLiteral("k")), Exception);

    const QString plain = path(QStringLiteral("archivo"));
    writeBytes(plain, "x");
    // The parent of this path is a plain file, so the folder needed for the write cannot be
    // created.
    IniFile below(plain + QStringLiteral("/debajo.ini"));
    try {
        below.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        ADD_FAILURE() << "writing below a plain file succeeded";
    } catch (const Exception &e) {
        // The start of the message is fixed by this check, so rewording it in IniFile means
        // changing the test as well.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo escribir el archivo"))) << e.what();
    }
    EXPECT_EQ(readBytes(plain), QByteArray("x"));
}

// Two objects share one file and write in turn. The third write comes from an object that last
// wrote before "b" was added, so it must take in the current file content first; saving its older
// state would lose "b".
TEST_F(IniFileFiles, ImmediateModeSeesOtherWritersAndNeverSavesOverThem)
{
    const QString file = path(QStringLiteral("compartido.ini"));
    IniFile first(file);
    IniFile second(file);
    first.writeString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1"));
    second.writeString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
    first.writeString(QStringLiteral("S"), QStringLiteral("c"), QStringLiteral("3"));
    EXPECT_EQ(first.readString(QStringLiteral("S"), QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(second.readSection(QStringLiteral("S")), (QStringList{"a", "b", "c"}));
    // In this mode a change is already on disk when the call returns, so nothing is left pending.
    EXPECT_FALSE(first.isModified());
}

// In this mode writes stay in memory: reads on the same object see them while the file keeps its
// old bytes. Destroying the object without updateFile() drops them.
TEST_F(IniFileFiles, OnUpdateFileModeSavesOnlyWhenAsked)
{
    const QString file = path(QStringLiteral("consulta.qqb"));
    writeBytes(file, "[SQL]\nCOD_EMPL=1\n");
    {
        IniFile ini(file, IniFile::SaveMode::OnUpdateFile);
        ini.writeString(QStringLiteral("SQL"), QStringLiteral("COD_EMPL"), QStringLiteral("2"));
        ini.writeString(QStringLiteral("ORDER"), QStringLiteral("0"), QStringLiteral("COD_EMPL - DESC"));
        EXPECT_TRUE(ini.isModified());
        EXPECT_EQ(ini.readString(QStringLiteral("SQL"), QStringLiteral("COD_EMPL")), QStringLiteral("2"));
        EXPECT_EQ(readBytes(file), QByteArray("[SQL]\nCOD_EMPL=1\n"));
    } // dropped unsaved
    EXPECT_EQ(readBytes(file), QByteArray("[SQL]\nCOD_EMPL=1\n"));

    IniFile ini(file, IniFile::SaveMode::OnUpdateFile);
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("COD_EMPL"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("ORDER"), QStringLiteral("0"), QStringLiteral("COD_EMPL - DESC"));
    ini.updateFile();
    EXPECT_FALSE(ini.isModified());
    // Both pending changes arrive with the one save. The new section is set off by a blank line,
    // and the file keeps its LF ends.
    EXPECT_EQ(readBytes(file), QByteArray("[SQL]\nCOD_EMPL=2\n\n[ORDER]\n0=COD_EMPL - DESC\n"));
}

// Each thread has its own IniFile on the same path, so reading, changing and saving must be
// guarded across objects, not just within one. Otherwise two threads could start from the same
// content and the later save would drop the other's key.
TEST_F(IniFileFiles, ConcurrentWritersInOneProcessLoseNothing)
{
    const QString file = path(QStringLiteral("hilos.ini"));
    constexpr int threads = 4;
    constexpr int keysEach = 8;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // file name can be taken by reference, as the threads are joined before it goes out of
        // scope.
        workers.emplace_back([&, t] {
            IniFile ini(file);
            for (int k = 0; k < keysEach; ++k)
                ini.writeInteger(QStringLiteral("H%1").arg(t % 2), QStringLiteral("k%1_%2").arg(t).arg(k), k);
        });
    }
    for (std::thread &w : workers)
        w.join();
    const IniFile ini(file);
    // Threads 0 and 2 write to H0, 1 and 3 to H1, so sections are shared. The thread number in the
    // key keeps keys apart, which makes the total 4 * 8 = 32 exact: a lower count means a lost
    // write.
    EXPECT_EQ(ini.readSection(QStringLiteral("H0")).size() + ini.readSection(QStringLiteral("H1")).size(),
              threads * keysEach);
    // Thread 3 writes to H1 because 3 % 2 is 1, and its last key k3_7 holds 7.
    EXPECT_EQ(ini.readInteger(QStringLiteral("H1"), QStringLiteral("k3_7"), -1), 7);
}

} // namespace
