/*
 * Exercises a registry kept in JSON files: keys and typed values through Registry, and through
 * ClassRegistry the links between class ids, program ids and endpoints. Tests give each store a
 * path in a temporary folder, and they often write through one object and read through another, so
 * the file rather than memory carries the data. Besides ordinary reads and writes they pin down
 * spelling rules, damaged and missing stores, concurrent writers and refused registrations. One
 * test sets QUORVA_HOME to reach the default stores.
 */
#include "platform/core/exception.h"
#include "platform/core/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace quorva;

namespace {

// GoogleTest appends the returned text to the test name, so names within one table must differ.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// Most tests use this key, written with the leading separator that the key path table shows to be
// optional.
const QString programKey = QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig");

class RegistryFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString base = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        // QTemporaryDir creates only the last folder, so a base taken from QUORVA_TEST_TMP has to
        // exist first.
        QDir().mkpath(base);
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/registry-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
    }

    // Only builds the name. Nothing is created, so tests can also use it for stores that must not
    // exist.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // A file that cannot be opened reads as empty, so compare the result only with content that is
    // not empty.
    static QByteArray readBytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removes the folder and the stores in it when the fixture is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// ---- key paths -------------------------------------------------------------------------------------

struct KeyPathRow
{
    const char *name;
    const char *path;
};

// Adds the parameter to the fixture without TestWithParam, which would give the class two
// testing::Test bases.
class RegistryKeyPathTest : public RegistryFiles, public testing::WithParamInterface<KeyPathRow>
{
};

TEST_P(RegistryKeyPathTest, NamesTheSameKey)
{
    Registry reg(path(QStringLiteral("user.json")));
    // Always written under programKey; each row then has to reach the same key by its own
    // spelling.
    reg.writeInteger(programKey, QStringLiteral("HANDLE"), 4711);
    const QString other = QString::fromUtf8(GetParam().path);
    EXPECT_TRUE(reg.keyExists(other));
    EXPECT_EQ(reg.readInteger(other, QStringLiteral("handle")), 4711);
    // Looking the value up as "handle" must not change the stored name, which is still listed as
    // written.
    EXPECT_EQ(reg.valueNames(other), QStringList{"HANDLE"});
}

// Letter case, leading and trailing separators and doubled separators must not matter, so each row
// reduces to the parts SOFTWARE, QUORVA and QNmEasig.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryKeyPathTest,
                         testing::Values(KeyPathRow{"AsWritten", "\\SOFTWARE\\QUORVA\\QNmEasig"},
                                         KeyPathRow{"NoLeadingSeparator", "SOFTWARE\\QUORVA\\QNmEasig"},
                                         KeyPathRow{"TrailingSeparator", "\\SOFTWARE\\QUORVA\\QNmEasig\\"},
                                         KeyPathRow{"OtherCase", "\\software\\quorva\\QNMEASIG"},
                                         KeyPathRow{"RepeatedSeparators",
                                                    "\\\\Software\\\\Quorva\\qnmeasig"}),
                         rowName<KeyPathRow>);

// ---- values ----------------------------------------------------------------------------------------

TEST_F(RegistryFiles, ValuesOfEachTypeReadBackFromAnotherObject)
{
    const QString file = path(QStringLiteral("user.json"));
    // The length is given because the first byte is zero and would end a C string at once: 3 bytes
    // and 7 letters make 10. The literal is split so that the b of "binario" is not read as
    // another digit of the \xFF escape.
    const QByteArray bytes("\x00\x01\xFF"
                           "binario",
                           10);
    {
        Registry reg(file);
        reg.writeString(programKey, QStringLiteral("VINCULOS"), QStringLiteral("Asignación De Jefaturas"));
        // A null string is stored as a present but empty value, which the read below tells apart
        // from a missing one.
        reg.writeString(programKey, QStringLiteral("Vacio"), QString());
        // An empty name is a value like the others; it appears as "" in the list of names.
        reg.writeString(programKey, QString(), QStringLiteral("predeterminado"));
        reg.writeInteger(programKey, QStringLiteral("ADMON"), std::numeric_limits<qint64>::max());
        reg.writeInteger(programKey, QStringLiteral("Negativo"), -1);
        // 2^53 + 1 is 9007199254740993, the first positive integer a double cannot hold. Stored as
        // a double it would come back as 9007199254740992, so integers have to be kept exactly.
        reg.writeInteger(programKey, QStringLiteral("SobreDoble"), (qint64(1) << 53) + 1);
        reg.writeBinary(programKey, QStringLiteral("Datos"), bytes);
        reg.writeBinary(programKey, QStringLiteral("SinDatos"), QByteArray());
    }
    // The writer has gone out of scope, so these reads depend on what reached the file.
    const Registry reg(file);
    EXPECT_EQ(reg.readString(programKey, QStringLiteral("vinculos")),
              QStringLiteral("Asignación De Jefaturas"));
    // The read returns an optional, and an empty optional never equals a string. This passes only
    // if the value exists and is empty.
    EXPECT_EQ(reg.readString(programKey, QStringLiteral("Vacio")), QString());
    EXPECT_EQ(reg.readString(programKey, QString()), QStringLiteral("predeterminado"));
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("admon")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("Negativo")), -1);
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("SobreDoble")), (qint64(1) << 53) + 1);
    EXPECT_EQ(reg.readBinary(programKey, QStringLiteral("DATOS")), bytes);
    EXPECT_EQ(reg.readBinary(programKey, QStringLiteral("SinDatos")), QByteArray());
    // Names come back in the order they were first written, not sorted as subkeys are.
    EXPECT_EQ(reg.valueNames(programKey),
              (QStringList{"VINCULOS", "Vacio", "", "ADMON", "Negativo", "SobreDoble", "Datos", "SinDatos"}));

    // A value of another type, or a missing one, cannot be read.
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("VINCULOS")), std::nullopt);
    EXPECT_EQ(reg.readString(programKey, QStringLiteral("ADMON")), std::nullopt);
    EXPECT_EQ(reg.readBinary(programKey, QStringLiteral("Negativo")), std::nullopt);
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("HANDLE")), std::nullopt);
    EXPECT_EQ(reg.readInteger(QStringLiteral("\\SOFTWARE\\OTRO"), QStringLiteral("ADMON")), std::nullopt);
    EXPECT_EQ(reg.valueType(programKey, QStringLiteral("datos")), Registry::ValueType::Binary);
    // HANDLE was never written here; a missing value has type None and raises no error.
    EXPECT_EQ(reg.valueType(programKey, QStringLiteral("HANDLE")), Registry::ValueType::None);
}

// The spelling used first is the one kept. Later writes find the key or value without regard to
// case and change only its content and type.
TEST_F(RegistryFiles, RewritingKeepsTheOriginalSpellingAndReplacesTheType)
{
    Registry reg(path(QStringLiteral("user.json")));
    reg.createKey(QStringLiteral("\\Software\\Quorva"));
    reg.writeString(QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig"), QStringLiteral("HANDLE"),
                    QStringLiteral("x"));
    // Replaces the string "x" with the integer 12 under the same name, so no second entry may
    // appear in the list.
    reg.writeInteger(QStringLiteral("\\software\\quorva\\qnmeasig"), QStringLiteral("handle"), 12);
    // An empty path stands for the root. Its only child keeps the spelling from createKey,
    // although later calls wrote SOFTWARE and software.
    EXPECT_EQ(reg.subKeyNames(QString()), QStringList{"Software"});
    EXPECT_EQ(reg.subKeyNames(QStringLiteral("SOFTWARE")), QStringList{"Quorva"});
    EXPECT_EQ(reg.valueNames(programKey), QStringList{"HANDLE"});
    EXPECT_EQ(reg.valueType(programKey, QStringLiteral("HANDLE")), Registry::ValueType::Integer);
    EXPECT_EQ(reg.readInteger(programKey, QStringLiteral("HANDLE")), 12);
}

TEST_F(RegistryFiles, SubkeysAreListedAlphabeticallyWithoutRegardToCase)
{
    Registry reg(path(QStringLiteral("user.json")));
    for (const char *name : {"QNmEasig", "admon", "Zeta", "Beta", "QNMCONTR"})
        reg.createKey(QStringLiteral("\\SOFTWARE\\QUORVA\\") + QString::fromUtf8(name));
    // QNMCONTR comes before QNmEasig because c sorts before e once case is ignored. Sorting by
    // character code would put admon after Zeta.
    EXPECT_EQ(reg.subKeyNames(QStringLiteral("\\SOFTWARE\\QUORVA")),
              (QStringList{"admon", "Beta", "QNMCONTR", "QNmEasig", "Zeta"}));
    // Listing below a key that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(reg.subKeyNames(QStringLiteral("\\SOFTWARE\\NADA")).isEmpty());
}

TEST_F(RegistryFiles, DeletingKeysAndValues)
{
    Registry reg(path(QStringLiteral("user.json")));
    reg.writeInteger(programKey, QStringLiteral("HANDLE"), 1);
    // Writes two levels below programKey; the key Sub in between is not created explicitly.
    reg.writeInteger(programKey + QStringLiteral("\\Sub\\Hoja"), QStringLiteral("X"), 2);
    reg.writeString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("VINCULOS"), QStringLiteral("t"));

    EXPECT_TRUE(reg.deleteValue(programKey, QStringLiteral("handle")));
    // The return value tells whether something was removed, so deleting the same value again gives
    // false.
    EXPECT_FALSE(reg.deleteValue(programKey, QStringLiteral("handle")));
    // A key outlives its last value; only deleteKey removes it.
    EXPECT_TRUE(reg.keyExists(programKey));

    // Takes the subkeys with it, as the check on Sub\Hoja shows.
    EXPECT_TRUE(reg.deleteKey(QStringLiteral("software\\quorva\\qnmeasig")));
    EXPECT_FALSE(reg.keyExists(programKey));
    EXPECT_FALSE(reg.keyExists(programKey + QStringLiteral("\\Sub\\Hoja")));
    EXPECT_FALSE(reg.deleteKey(programKey));
    EXPECT_FALSE(reg.deleteKey(QStringLiteral("\\NO\\EXISTE")));
    // The parent key and its own values are untouched by the deletion of a child.
    EXPECT_EQ(reg.readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("VINCULOS")),
              QStringLiteral("t"));

    // A lone separator names the root, which cannot be deleted. This throws instead of returning
    // false, and the store must be intact afterwards.
    EXPECT_THROW(reg.deleteKey(QStringLiteral("\\")), Exception);
    EXPECT_TRUE(reg.keyExists(QStringLiteral("\\SOFTWARE\\QUORVA")));
}

TEST_F(RegistryFiles, ReadingAMissingStoreFindsNothingAndCreatesNothing)
{
    // Not even the sub folder exists, so the reads must cope with a missing folder as well as a
    // missing file.
    const QString file = path(QStringLiteral("sub/user.json"));
    const Registry reg(file);
    EXPECT_FALSE(reg.keyExists(programKey));
    EXPECT_FALSE(reg.valueExists(programKey, QStringLiteral("HANDLE")));
    EXPECT_TRUE(reg.subKeyNames(QString()).isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(reg.keyExists(QString())); // the root always exists
}

TEST_F(RegistryFiles, ADamagedStoreIsReportedAndNeverOverwritten)
{
    // Three kinds of damage: text that is not JSON, an object whose format is a different one, and
    // valid JSON that is not an object.
    for (const QByteArray &content :
         {QByteArray("{ no es json"), QByteArray("{\"format\":\"otra-cosa\"}"), QByteArray("[1,2,3]")}) {
        const QString file = path(QStringLiteral("damaged.json"));
        {
            // The inner scope closes the file before the registry opens it. Truncating matters
            // because each round reuses the same path.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        // Construction must succeed even on a damaged file, since it stands outside the
        // EXPECT_THROW checks; the error belongs to the first access.
        Registry reg(file);
        EXPECT_THROW(reg.keyExists(programKey), Exception);
        EXPECT_THROW(reg.readInteger(programKey, QStringLiteral("HANDLE")), Exception);
        EXPECT_THROW(reg.writeInteger(programKey, QStringLiteral("HANDLE"), 1), Exception);
        EXPECT_THROW(reg.deleteKey(programKey), Exception);
        EXPECT_THROW(ClassRegistry::registerClass(QUuid::createUuid(), QStringLiteral("A.B"),
                                                  QStringLiteral("local:"), file),
                     Exception);
        // A byte comparison, so a write that failed after touching the file would be noticed as
        // well.
        EXPECT_EQ(readBytes(file), content);
    }
}

// Each thread has its own Registry on one shared file, so a lock inside a single object would not
// be enough. A write that started from stale content would drop values stored by another thread.
TEST_F(RegistryFiles, ConcurrentWritersInOneProcessLoseNothing)
{
    const QString file = path(QStringLiteral("user.json"));
    constexpr int threads = 4;
    constexpr int valuesEach = 8;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // workers run.
        workers.emplace_back([&, t] {
            Registry reg(file);
            for (int v = 0; v < valuesEach; ++v)
                reg.writeInteger(programKey + QStringLiteral("\\H%1").arg(t), QStringLiteral("v%1").arg(v),
                                 t * 100 + v);
        });
    }
    for (std::thread &w : workers)
        w.join();
    const Registry reg(file);
    EXPECT_EQ(reg.subKeyNames(programKey).size(), threads);
    for (int t = 0; t < threads; ++t) {
        const QString key = programKey + QStringLiteral("\\H%1").arg(t);
        EXPECT_EQ(reg.valueNames(key).size(), valuesEach) << t;
        // Values are t * 100 + v, so none repeats across threads: thread 3 ends with 3 * 100 + 7 =
        // 307 under H3.
        EXPECT_EQ(reg.readInteger(key, QStringLiteral("v%1").arg(valuesEach - 1)), t * 100 + valuesEach - 1);
    }
}

TEST_F(RegistryFiles, DefaultStoresLiveUnderTheQuorvaRoot)
{
    const QByteArray saved = qgetenv("QUORVA_HOME");
    qputenv("QUORVA_HOME", path(QStringLiteral("raiz")).toUtf8());
    // Built without a path, so its store is located through QUORVA_HOME, which therefore has to be
    // set before this line.
    Registry().writeInteger(programKey, QStringLiteral("HANDLE"), 5);
    const QUuid clsid = QUuid::createUuid();
    ClassRegistry::registerClass(clsid, QStringLiteral("QNmEasig.QNmEasigDmr"), QStringLiteral("local:"));
    const QString progId = ClassRegistry::progIdFromClsid(clsid);
    // Restored before any check runs. The checks below name the files explicitly and no longer
    // depend on the variable.
    if (saved.isNull())
        qunsetenv("QUORVA_HOME");
    else
        qputenv("QUORVA_HOME", saved);

    // Shows where the defaults live: registry/user.json for keys and values, and
    // registry/classes.json for classes.
    EXPECT_EQ(Registry(path(QStringLiteral("raiz/registry/user.json")))
                  .readInteger(programKey, QStringLiteral("HANDLE")),
              5);
    EXPECT_EQ(progId, QStringLiteral("QNmEasig.QNmEasigDmr"));
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("QNmEasig.QNmEasigDmr"),
                                        path(QStringLiteral("raiz/registry/classes.json"))),
              QStringLiteral("local:"));
}

// ---- the class registry ----------------------------------------------------------------------------

struct GuidRow
{
    const char *name;
    const char *text;
    // Whether the text must be accepted; it also selects which half of the test runs.
    bool valid;
};

class GuidParseTest : public testing::TestWithParam<GuidRow>
{
};

// The two parsers must agree: where tryGuidFromString returns false, guidFromString throws
// EConvertError.
TEST_P(GuidParseTest, AcceptsOnlyTheRegistryForm)
{
    const QString text = QString::fromUtf8(GetParam().text);
    QUuid guid;
    EXPECT_EQ(ClassRegistry::tryGuidFromString(text, guid), GetParam().valid);
    if (GetParam().valid) {
        // Output is in upper case whatever the input, so a row in lower or mixed case is compared
        // with its upper-case form.
        EXPECT_EQ(ClassRegistry::guidToString(guid), text.toUpper());
        EXPECT_EQ(ClassRegistry::guidFromString(text), guid);
    } else {
        EXPECT_THROW(ClassRegistry::guidFromString(text), EConvertError);
    }
}

// Only the form with braces and groups of 8-4-4-4-12 hex digits is accepted. MisplacedDash keeps
// the right total length with a 9-3 split, so checking the length alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    ClassRegistry, GuidParseTest,
    testing::Values(GuidRow{"UpperCase", "{055FAD0A-8C93-40FA-A7DC-A9946D7377CD}", true},
                    GuidRow{"LowerCase", "{603ce678-4dfb-471f-9dc4-fe693e305ddc}", true},
                    GuidRow{"MixedCase", "{603Ce678-4DfB-471f-9Dc4-Fe693E305dDc}", true},
                    GuidRow{"AllZero", "{00000000-0000-0000-0000-000000000000}", true},
                    GuidRow{"NoBraces", "055FAD0A-8C93-40FA-A7DC-A9946D7377CD", false},
                    GuidRow{"Parentheses", "(055FAD0A-8C93-40FA-A7DC-A9946D7377CD)", false},
                    GuidRow{"Blanks", " {055FAD0A-8C93-40FA-A7DC-A9946D7377CD}", false},
                    GuidRow{"MisplacedDash", "{055FAD0A8-C93-40FA-A7DC-A9946D7377CD}", false},
                    GuidRow{"NotHex", "{055FAD0G-8C93-40FA-A7DC-A9946D7377CD}", false},
                    GuidRow{"TooShort", "{055FAD0A-8C93-40FA-A7DC-A9946D7377C}", false},
                    GuidRow{"Empty", "", false}),
    rowName<GuidRow>);

// The all-zero text is valid and gives a null QUuid, so isNull() cannot be used to detect a failed
// parse.
TEST(ClassRegistry, AllZeroGuidIsTheNullUuid)
{
    EXPECT_TRUE(
        ClassRegistry::guidFromString(QStringLiteral("{00000000-0000-0000-0000-000000000000}")).isNull());
}

TEST_F(RegistryFiles, ClassesAreFoundBothWays)
{
    const QString file = path(QStringLiteral("classes.json"));
    const QUuid direct =
        ClassRegistry::guidFromString(QStringLiteral("{055FAD0A-8C93-40FA-A7DC-A9946D7377CD}"));
    const QUuid bridge =
        ClassRegistry::guidFromString(QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}"));
    ClassRegistry::registerClass(direct, QStringLiteral("QNmEasig.QNmEasigDmr"),
                                 QStringLiteral("http://srv:8211"), file);
    ClassRegistry::registerClass(bridge, QStringLiteral("QNmEasigBD.QNmEasig"), QStringLiteral("local:"),
                                 file);

    EXPECT_EQ(ClassRegistry::progIdFromClsid(bridge, file), QStringLiteral("QNmEasigBD.QNmEasig"));
    // Program ids are matched without regard to case, while the other direction returns the
    // spelling that was registered.
    EXPECT_EQ(ClassRegistry::clsidFromProgId(QStringLiteral("qnmeasig.qnmeasigdmr"), file), direct);
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("QNMEASIGBD.QNMEASIG"), file),
              QStringLiteral("local:"));
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("QNmEasig.QNmEasigDmr"), file),
              QStringLiteral("http://srv:8211"));

    // Lookups that find nothing answer with an empty string or a null id and do not throw, even
    // for the null id itself or a file that does not exist.
    EXPECT_EQ(ClassRegistry::progIdFromClsid(QUuid::createUuid(), file), QString());
    EXPECT_EQ(ClassRegistry::progIdFromClsid(QUuid(), file), QString());
    EXPECT_TRUE(ClassRegistry::clsidFromProgId(QStringLiteral("Otro.Servidor"), file).isNull());
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("Otro.Servidor"), file), QString());
    EXPECT_TRUE(
        ClassRegistry::clsidFromProgId(QStringLiteral("x"), path(QStringLiteral("falta.json"))).isNull());
}

// Both the class id and the program id are unique in the store, so one registration can displace
// an entry that matches either of them.
TEST_F(RegistryFiles, RegisteringAgainReplacesTheEntryWithThatClsidOrProgId)
{
    const QString file = path(QStringLiteral("classes.json"));
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    ClassRegistry::registerClass(first, QStringLiteral("Viejo.Nombre"), QStringLiteral("local:"), file);
    ClassRegistry::registerClass(first, QStringLiteral("Nuevo.Nombre"), QStringLiteral("http://h:1"), file);
    // Registering the same id under a new name must drop the old name, not leave two names for one
    // class.
    EXPECT_TRUE(ClassRegistry::clsidFromProgId(QStringLiteral("Viejo.Nombre"), file).isNull());
    EXPECT_EQ(ClassRegistry::progIdFromClsid(first, file), QStringLiteral("Nuevo.Nombre"));

    // A different id claims the same program id in other letters. The entry of the first id goes
    // away, and the name now leads to the second.
    ClassRegistry::registerClass(second, QStringLiteral("nuevo.nombre"), QStringLiteral("local:"), file);
    EXPECT_EQ(ClassRegistry::progIdFromClsid(first, file), QString());
    EXPECT_EQ(ClassRegistry::clsidFromProgId(QStringLiteral("Nuevo.Nombre"), file), second);
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("Nuevo.Nombre"), file), QStringLiteral("local:"));

    EXPECT_TRUE(ClassRegistry::unregisterClass(second, file));
    // As with deleteKey, false means there was nothing left to remove.
    EXPECT_FALSE(ClassRegistry::unregisterClass(second, file));
    EXPECT_TRUE(ClassRegistry::clsidFromProgId(QStringLiteral("Nuevo.Nombre"), file).isNull());
}

TEST_F(RegistryFiles, IncompleteRegistrationsAreRefused)
{
    const QString file = path(QStringLiteral("classes.json"));
    const QUuid id = QUuid::createUuid();
    // Each call has exactly one bad argument: a null id here, then a program id of blanks, then an
    // empty endpoint.
    EXPECT_THROW(ClassRegistry::registerClass(QUuid(), QStringLiteral("A.B"), QStringLiteral("local:"), file),
                 Exception);
    EXPECT_THROW(ClassRegistry::registerClass(id, QStringLiteral("  "), QStringLiteral("local:"), file),
                 Exception);
    EXPECT_THROW(ClassRegistry::registerClass(id, QStringLiteral("A.B"), QString(), file), Exception);
    // The arguments are checked before anything is written, so three refused calls leave no store
    // behind.
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
