/*
 * Checks how Windows-style suite paths are mapped below the Quorva root, which paths are refused
 * and how the root follows QUORVA_HOME. The fixture builds a small tree with mixed spellings in a
 * temporary folder and points the variable at it, so expected results depend on what exists on
 * disk. Two tables drive the mapping and the refusals, and a last test changes the variable
 * itself.
 */
#include "platform/core/exception.h"
#include "platform/core/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

using namespace quorva;

namespace {

// Supplies the readable suffix of each generated test, taken from the row's name field.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// A Quorva root holding Version/Textos.INI and Consultas/ as some earlier run spelt them.
class PathsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString base = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        m_root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/paths-XXXXXX"));
        ASSERT_TRUE(m_root->isValid());
        m_savedHome = qgetenv("QUORVA_HOME");
        qputenv("QUORVA_HOME", m_root->path().toUtf8());
        ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("Version")));
        ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("Consultas")));
        ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("Ayuda")));
        // Ayuda and AYUDA must exist side by side for the exact-spelling rows, which needs a
        // case-sensitive file system.
        ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("AYUDA")));
        QFile ini(m_root->filePath(QStringLiteral("Version/Textos.INI")));
        // Opening for writing is enough to create the file; it stays empty and is closed when ini
        // goes out of scope.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    }

    void TearDown() override
    {
        if (m_savedHome.isNull())
            qunsetenv("QUORVA_HOME");
        else
            qputenv("QUORVA_HOME", m_savedHome);
    }

    // Cleaned so that an expected path can be built by appending text to it.
    QString root() const { return QDir::cleanPath(m_root->path()); }

    std::unique_ptr<QTemporaryDir> m_root;
    // Null when QUORVA_HOME was not set before the test, which TearDown uses to choose between
    // unsetting and restoring.
    QByteArray m_savedHome;
};

struct MapRow
{
    const char *name;
    const char *suitePath;
    const char *underRoot; // "" for the root itself
};

// Takes only the parameter interface, because PathsTest already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class PathsMapTest : public PathsTest, public testing::WithParamInterface<MapRow>
{
};

TEST_P(PathsMapTest, MapsBelowTheRoot)
{
    // Both sides pass through QDir, so a trailing separator on the root makes no difference.
    const QString expected = root() + QString::fromUtf8(GetParam().underRoot);
    EXPECT_EQ(QDir(Paths::fromSuitePath(QString::fromUtf8(GetParam().suitePath))).path(),
              QDir(expected).path());
}

// Each part takes the spelling found on disk, and a part that does not exist keeps the one given:
// in "c:\Quorva\version\help.ini" the folder becomes Version while help.ini stays as written.
// Where two folders differ only in case, the exact match wins.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathsMapTest,
    testing::Values(
        MapRow{"ExistingFileTakesItsSpelling", "c:\\Quorva\\Version\\textos.ini", "/Version/Textos.INI"},
        MapRow{"AllUpperCase", "C:\\QUORVA\\VERSION\\TEXTOS.INI", "/Version/Textos.INI"},
        MapRow{"ForwardSlashes", "c:/quorva/version/textos.ini", "/Version/Textos.INI"},
        MapRow{"RepeatedSeparatorsAndDot", "c:\\Quorva\\\\Version\\.\\textos.ini", "/Version/Textos.INI"},
        MapRow{"NewFileKeepsGivenSpelling", "c:\\Quorva\\version\\help.ini", "/Version/help.ini"},
        MapRow{"BelowMissingFolder", "c:\\Quorva\\Consultas\\TFrmNmEasig\\SQL001.qqb",
               "/Consultas/TFrmNmEasig/SQL001.qqb"},
        MapRow{"MissingFolderKeepsSpelling", "c:\\quorva\\qdblocal\\errayuda.html",
               "/qdblocal/errayuda.html"},
        MapRow{"ExactSpellingWinsOverOtherCase", "C:\\Quorva\\AYUDA", "/AYUDA"},
        MapRow{"ExactSpellingWinsOverOtherCaseToo", "C:\\Quorva\\Ayuda", "/Ayuda"},
        MapRow{"Root", "c:\\Quorva", ""}, MapRow{"RootWithSeparator", "C:\\quorva\\", ""}),
    rowName<MapRow>);

struct RefusedRow
{
    const char *name;
    const char *suitePath;
};

class PathsRefusedTest : public PathsTest, public testing::WithParamInterface<RefusedRow>
{
};

TEST_P(PathsRefusedTest, RefusesWhatIsNotBelowTheRoot)
{
    const QString suitePath = QString::fromUtf8(GetParam().suitePath);
    try {
        const QString mapped = Paths::fromSuitePath(suitePath);
        // Reached only when nothing was thrown; the mapped path is printed to show what got
        // through.
        ADD_FAILURE() << "mapped to " << mapped.toStdString();
    } catch (const Exception &e) {
        // The message must quote the path exactly as it was passed in.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("La ruta '") + suitePath + QStringLiteral("' ")))
            << e.what();
    }
}

// "c:\QuorvaX" shares only leading letters with the root, so a plain prefix comparison is not
// enough. ParentInside is refused although it would resolve to Consultas under the root: the
// parent step itself is rejected.
INSTANTIATE_TEST_SUITE_P(Paths, PathsRefusedTest,
                         testing::Values(RefusedRow{"OtherDrive", "d:\\Quorva\\Version\\textos.ini"},
                                         RefusedRow{"OtherFolder", "c:\\Windows\\win.ini"},
                                         RefusedRow{"PrefixOnly", "c:\\QuorvaX\\textos.ini"},
                                         RefusedRow{"DriveRelative", "c:Quorva\\textos.ini"},
                                         RefusedRow{"NetworkPath", "\\\\servidor\\Quorva\\Ayudas"},
                                         RefusedRow{"Relative", "Version\\textos.ini"},
                                         RefusedRow{"LinuxAbsolute", "/etc/passwd"}, RefusedRow{"Empty", ""},
                                         RefusedRow{"ParentEscapes", "c:\\Quorva\\..\\etc\\passwd"},
                                         RefusedRow{"DeepParentEscapes", "c:\\Quorva\\Version\\..\\..\\x"},
                                         RefusedRow{"ParentWithSlashes", "c:/Quorva/Consultas/../../../x"},
                                         RefusedRow{"ParentInside", "c:\\Quorva\\Version\\..\\Consultas"}),
                         rowName<RefusedRow>);

TEST_F(PathsTest, RootFollowsTheEnvironment)
{
    // The parent step and the trailing slash are removed from the text alone, since neither otra
    // nor raiz exists. The variable is read again on each call, so the change shows at once.
    qputenv("QUORVA_HOME", (m_root->path() + QStringLiteral("/otra/../raiz/")).toUtf8());
    EXPECT_EQ(Paths::home(), m_root->path() + QStringLiteral("/raiz"));
    EXPECT_EQ(Paths::libraryFolder(), m_root->path() + QStringLiteral("/raiz/lib"));

    // An empty value counts as unset and gives the same default folder.
    qputenv("QUORVA_HOME", "");
    EXPECT_EQ(Paths::home(), QDir::homePath() + QStringLiteral("/.local/share/Quorva"));
    qunsetenv("QUORVA_HOME");
    EXPECT_EQ(Paths::home(), QDir::homePath() + QStringLiteral("/.local/share/Quorva"));
}

} // namespace
