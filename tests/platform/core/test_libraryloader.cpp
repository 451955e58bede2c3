/*
 * Runs the library loader against real shared objects and pins down which file a suite name loads,
 * in what order the places are searched and what each failure says. Each fixture test points
 * QUORVA_HOME at a new temporary folder, copies prebuilt libraries into its lib folder under
 * chosen names, and recognises what was loaded by the string an exported function returns. The
 * mapping from suite name to file name is checked apart from that, by a table that needs no
 * folder.
 */
#include "platform/core/libraryloader.h"
#include "platform/core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace quorva;

namespace {

// GoogleTest calls this for each row to build the test name, so the names in a table must be
// unique and made of letters and digits.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

using Origen = const char *(*)();
using Contador = int (*)();

// Libraries stay loaded for the whole process, so every test loads names of its own. The Quorva root
// of each test is a fresh folder whose lib/ holds the copies that test needs.
class LibraryLoaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // QUORVA_TEST_TMP moves the scratch folders elsewhere when set. The base is created first
        // because QTemporaryDir does not create missing parent folders.
        const QString base = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        m_root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/loader-XXXXXX"));
        ASSERT_TRUE(m_root->isValid());
        m_savedHome = qgetenv("QUORVA_HOME");
        qputenv("QUORVA_HOME", m_root->path().toUtf8());
        // This has to follow the qputenv above: libraryFolder() is derived from QUORVA_HOME, and
        // the folder would otherwise be made under the caller's own root.
        ASSERT_TRUE(QDir().mkpath(Paths::libraryFolder()));
    }

    void TearDown() override
    {
        // A null array means the variable was not set, which differs from set but empty, so each
        // case is restored in its own way.
        if (m_savedHome.isNull())
            qunsetenv("QUORVA_HOME");
        else
            qputenv("QUORVA_HOME", m_savedHome);
    }

    // QFile::copy refuses to overwrite, so a name can be installed once per test. A failed
    // assertion leaves only this helper, not the calling test.
    static void installInHome(const char *builtFile, const QString &asName)
    {
        ASSERT_TRUE(
            QFile::copy(QString::fromUtf8(builtFile), Paths::libraryFolder() + QLatin1Char('/') + asName));
    }

    // Turns a failed lookup into "error: " plus the loader's message, so a comparison in a test
    // prints the reason instead of calling a null pointer.
    static QString origin(const QString &suiteName)
    {
        QString error;
        const auto f = LibraryLoader::function<Origen>(suiteName, "QVePruebaOrigen", &error);
        return f ? QString::fromUtf8(f()) : QStringLiteral("error: ") + error;
    }

    // Deletes the folder when the fixture is destroyed, after TearDown. On Linux a library already
    // mapped from it keeps working.
    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_savedHome;
};

struct FileNameRow
{
    // Suffix of the test name; see rowName.
    const char *name;
    const char *suiteName;
    // Empty when the suite name must be rejected.
    const char *fileName;
};

class LibraryFileNameTest : public testing::TestWithParam<FileNameRow>
{
};

TEST_P(LibraryFileNameTest, MapsTheSuiteNameToTheLinuxFileName)
{
    EXPECT_EQ(LibraryLoader::fileNameFor(QString::fromUtf8(GetParam().suiteName)),
              QString::fromUtf8(GetParam().fileName));
}

// "qvesrlocal.DLL" loses its extension whatever the case, keeps its other letters as given and
// becomes "libqvesrlocal.so". Names with a path in them, and ".dll", which leaves nothing to name,
// give an empty result.
INSTANTIATE_TEST_SUITE_P(LibraryLoader, LibraryFileNameTest,
                         testing::Values(FileNameRow{"Bare", "QVeError", "libQVeError.so"},
                                         FileNameRow{"WithDll", "QVeError.dll", "libQVeError.so"},
                                         FileNameRow{"UpperCaseDll", "qvesrlocal.DLL", "libqvesrlocal.so"},
                                         FileNameRow{"Blanks", " QVeNota.dll ", "libQVeNota.so"},
                                         FileNameRow{"Empty", "", ""}, FileNameRow{"OnlyDll", ".dll", ""},
                                         FileNameRow{"Parent", "..", ""},
                                         FileNameRow{"RelativePath", "../QVeError.dll", ""},
                                         FileNameRow{"WindowsPath", "c:\\Quorva\\QVeError.dll", ""},
                                         FileNameRow{"AbsolutePath", "/usr/lib/QVeError", ""}),
                         rowName<FileNameRow>);

TEST_F(LibraryLoaderTest, ProgramFolderComesFirstAndOneHandleServesEverySpelling)
{
    // A different build under the same name in the root's lib folder must not be the one loaded.
    installInHome(QVE_PRUEBA_C, QStringLiteral("libQVePruebaA.so"));
    CompanionLibrary *library = LibraryLoader::load(QStringLiteral("QVePruebaA.dll"));
    ASSERT_NE(library, nullptr);
    // Canonical paths resolve links and dots, so two spellings of one file compare equal.
    EXPECT_EQ(QFileInfo(library->fileName()).canonicalFilePath(),
              QFileInfo(QString::fromUtf8(QVE_PRUEBA_A)).canonicalFilePath());
    EXPECT_EQ(origin(QStringLiteral("QVePruebaA")), QStringLiteral("A"));

    EXPECT_EQ(LibraryLoader::load(QStringLiteral("qvepruebaa.DLL")), library);
    EXPECT_EQ(LibraryLoader::load(QStringLiteral("QVePruebaA")), library);
    // Two copies of a library would each have a counter of their own. With one shared handle, a
    // first call that gives 3 makes the call through the other pointer give 4.
    const auto count = library->function<Contador>("QVePruebaContador");
    const auto sameCount =
        LibraryLoader::function<Contador>(QStringLiteral("QVEPRUEBAA"), "QVePruebaContador");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(sameCount, nullptr);
    const int first = count();
    EXPECT_EQ(sameCount(), first + 1);
}

TEST_F(LibraryLoaderTest, RootLibFolderComesBeforeTheStandardSearch)
{
    // B is also in the standard search path; the copy of A in the root's lib folder must win.
    installInHome(QVE_PRUEBA_A, QStringLiteral("libQVePruebaB.so"));
    EXPECT_EQ(origin(QStringLiteral("QVePruebaB.dll")), QStringLiteral("A"));
}

// The loader looks for libQVePruebaMixta.so while the folder holds LIBqvepruebamixta.SO, which a
// plain path lookup on a case-sensitive file system would miss.
TEST_F(LibraryLoaderTest, RootLibFolderMatchesTheFileNameWithoutRegardToCase)
{
    installInHome(QVE_PRUEBA_C, QStringLiteral("LIBqvepruebamixta.SO"));
    EXPECT_EQ(origin(QStringLiteral("QVePruebaMixta.dll")), QStringLiteral("C"));
}

TEST_F(LibraryLoaderTest, StandardSearchIsTheLastResort)
{
    // The dynamic linker reads LD_LIBRARY_PATH at process start, so setting it here would come too
    // late; the test can only check for it and skip.
    if (!qEnvironmentVariable("LD_LIBRARY_PATH")
             .split(QLatin1Char(':'))
             .contains(QStringLiteral(QVE_PRUEBA_LDPATH)))
        GTEST_SKIP() << "run through ctest, which puts " << QVE_PRUEBA_LDPATH << " on LD_LIBRARY_PATH";
    EXPECT_EQ(origin(QStringLiteral("QVePruebaC")), QStringLiteral("C"));
}

TEST_F(LibraryLoaderTest, MissingLibraryIsExplainedAndTriedAgainLater)
{
    QString error;
    EXPECT_EQ(LibraryLoader::load(QStringLiteral("QVeAparece.dll"), &error), nullptr);
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("No se encontró la librería QVeAparece.dll (libQVeAparece.so) en ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(Paths::libraryFolder()))) << error.toStdString();
    // The error argument is optional; here the null result alone reports the failure.
    EXPECT_EQ(LibraryLoader::resolve(QStringLiteral("QVeAparece"), "QVePruebaOrigen"), nullptr);

    installInHome(QVE_PRUEBA_A, QStringLiteral("libQVeAparece.so"));
    // The same name failed twice above, so this passes only if a failed search is not remembered.
    EXPECT_EQ(origin(QStringLiteral("QVeAparece.dll")), QStringLiteral("A"));
}

TEST_F(LibraryLoaderTest, MissingExportIsExplained)
{
    QString error;
    EXPECT_EQ(LibraryLoader::resolve(QStringLiteral("QVePruebaA.dll"), "PGnMostrarError", &error), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("La librería QVePruebaA")) &&
                error.endsWith(QStringLiteral(" no tiene la función PGnMostrarError")))
        << error.toStdString();
}

TEST_F(LibraryLoaderTest, FileThatIsNoLibraryIsReportedNotSkipped)
{
    QFile broken(Paths::libraryFolder() + QStringLiteral("/libQVeRota.so"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("esto no es una biblioteca");
    // Closing flushes the text to disk before the loader opens the file.
    broken.close();
    QString error;
    EXPECT_EQ(LibraryLoader::load(QStringLiteral("QVeRota.dll"), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se pudo cargar la librería QVeRota.dll (") +
                                 QDir::toNativeSeparators(broken.fileName())))
        << error.toStdString();
}

TEST_F(LibraryLoaderTest, NameWithAPathIsRefused)
{
    QString error;
    EXPECT_EQ(LibraryLoader::load(QStringLiteral("../QVePruebaA"), &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("Nombre de librería no válido: '../QVePruebaA'"));
}

TEST_F(LibraryLoaderTest, ConcurrentFirstUseLoadsOnce)
{
    installInHome(QVE_PRUEBA_C, QStringLiteral("libQVePruebaHilos.so"));
    // Sized before the threads start, so it never reallocates, and each thread writes only its own
    // slot. The joins below make those writes visible to the checks.
    std::vector<CompanionLibrary *> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = LibraryLoader::load(QStringLiteral("QVePruebaHilos")); });
    for (std::thread &t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (CompanionLibrary *library : seen)
        EXPECT_EQ(library, seen[0]);
}

} // namespace
