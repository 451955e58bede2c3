/*
 * Runs the database tool as a child process against a SQLite file in a temporary directory and
 * checks its exit status, its output and the files it leaves. Each test has its own directory with
 * the tool's home inside it, so tests do not see each other's files. Some tests then open a server
 * in this process on the same URL and log in, which shows that the stored credentials really work.
 * The tests tell two failures apart: status 2 for a refused command line, status 1 for a command
 * that failed while doing its work.
 */
#include "appserver/db/database.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "platform/rpc/inprocesstransport.h"
#include "support/toolrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorva;
using namespace quorva::appserver;

namespace {

using test::ToolRun;

// QUORVA_DB_TOOL has to be a macro that expands to a string literal, because QStringLiteral builds
// its data at compile time.
ToolRun runTool(const QStringList &args, const QProcessEnvironment &environment)
{
    return test::runProgram(QStringLiteral(QUORVA_DB_TOOL), args, environment);
}

class QuorvaDbDemo : public ::testing::Test
{
protected:
    // Builds the child's environment from the caller's own, so the tool still finds its libraries
    // and locale, then overrides what could make a result depend on the machine. The home lies
    // below m_dir, which is why the tests look for home/demo-credentials there.
    QProcessEnvironment environment(const QString &credential = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVA_HOME"), m_dir.filePath(QStringLiteral("home")));
        // Silences the logging categories, whose messages Qt may write to stderr; tests compare
        // the first line or the whole of stderr with the tool's own message.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorva.*=false"));
        // An inherited variable must be removed, not just left alone: with it set, the tool would
        // use that credential and write no file, and the test of the generated file would fail.
        if (credential.isEmpty())
            env.remove(QStringLiteral("QUORVA_DEMO_CREDENTIAL"));
        else
            env.insert(QStringLiteral("QUORVA_DEMO_CREDENTIAL"), credential);
        return env;
    }
    // Logs in through the server's own handler, as the LOCAL bridge would.
    RpcReply login(const QString &user, const QString &credential) const
    {
        ServerSettings settings;
        settings.cipher = quorva::test::testCipher();
        // Each login opens a new server on the database the tool has left behind, so the answer
        // rests on what was stored. The server goes away with this call, and so does any session
        // it granted.
        const std::unique_ptr<ApplicationServer> server = ApplicationServer::create(m_url, settings);
        InProcessTransport transport(*server);
        // The handler takes three arguments: the login data, an array it fills and a text. Callers
        // read the last two back from the reply as args[1] and args[2].
        return transport.call(
            {QString::fromLatin1(ApplicationServer::serverProgId),
             QStringLiteral("ProgramLogin"),
             QString(),
             {VariantList{QStringLiteral("host"), user, credential, QStringLiteral("C"), 1,
                          QStringLiteral("QNmEasig"), QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
              Variant::array(), QString()}});
    }

    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the directory with its
    // contents when the fixture is destroyed.
    QTemporaryDir m_dir{QDir(qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()))
                            .filePath(QStringLiteral("quorvadbdemo-XXXXXX"))};
    // Must stay declared after m_dir: members are initialised in declaration order, and this
    // initialiser calls m_dir.filePath().
    QString m_url = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("demo.db"));
};

TEST_F(QuorvaDbDemo, GeneratesCredentialsIntoAPrivateFileAndPrintsOnlyItsPath)
{
    // The seed and the date are fixed so that the run can be repeated, and 100 is the smallest
    // number of employees the tool accepts, which keeps the test quick.
    const ToolRun run =
        runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url, QStringLiteral("--demo"),
                 QStringLiteral("--employees"), QStringLiteral("100"), QStringLiteral("--seed"),
                 QStringLiteral("3"), QStringLiteral("--today"), QStringLiteral("2026-06-15")},
                environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString file = m_dir.filePath(QStringLiteral("home/demo-credentials"));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Has to be an ASSERT, since the checks below index lines[1] and lines[2].
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    // The row count sits between the two parts checked here and is left open, so a change in the
    // generated data does not break the test.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Demostración cargada: 100 empleados, semilla 3, ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" filas; usuarios DEMO, DIGITA, AUDITOR")));
    EXPECT_EQ(lines[2], QStringLiteral("Claves de los usuarios de demostración: %1").arg(file));

    QFile credentials(file);
    ASSERT_TRUE(credentials.open(QIODevice::ReadOnly));
    // Masks out read and write for the owner, which Qt reports on Unix as both Owner and User
    // flags. Whatever remains is a permission too many: mode 0600 leaves nothing, while 0640 would
    // leave ReadGroup.
    EXPECT_EQ(credentials.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    // QMap keeps its keys sorted, so the comparison below lists the users alphabetically whatever
    // their order in the file.
    QMap<QString, QString> byUser;
    for (const QString &line :
         QString::fromUtf8(credentials.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The name ends at the first space and all the rest is the credential, so "DEMO ab cd"
        // gives "DEMO" and "ab cd".
        if (!line.startsWith(QLatin1Char('#'))) // the file's heading
            byUser.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
    }
    ASSERT_EQ(byUser.keys(), (QStringList{"AUDITOR", "DEMO", "DIGITA"}));
    // Iterating a QMap yields its values, here the credentials. An empty one would fail too,
    // because a string contains the empty string.
    for (const QString &credential : byUser) {
        EXPECT_FALSE(run.out.contains(credential));
        EXPECT_FALSE(run.err.contains(credential));
    }
    // The file's credential is the one that logs DEMO in, to both companies with every right.
    const RpcReply reply = login(QStringLiteral("DEMO"), byUser.value(QStringLiteral("DEMO")));
    // On a refusal the third argument is printed, as it holds the text that came with the reply.
    ASSERT_TRUE(reply.result.isIdentical(Variant(0))) << reply.args.value(2).toString().toStdString();
    EXPECT_EQ(reply.args[1].toList().value(7).toString(), QStringLiteral("1,2"));
    EXPECT_EQ(reply.args[1].toList().value(11).toString(), QStringLiteral("1CSSSSSSSSS"));
}

TEST_F(QuorvaDbDemo, TakesTheCredentialFromTheEnvironmentWithoutWritingAFile)
{
    // Without --employees the tool falls back on its own number, so this also covers --demo given
    // alone.
    const ToolRun run =
        runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url, QStringLiteral("--demo")},
                environment(QStringLiteral("clave-de-entorno")));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(
        QStringLiteral("Los usuarios de demostración usan la clave de QUORVA_DEMO_CREDENTIAL\n")));
    EXPECT_FALSE(run.out.contains(QStringLiteral("clave-de-entorno")));
    // The home is the same as in the generated case, so a file written despite the given
    // credential would be found here.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("home/demo-credentials"))));
    // Logs in as a user other than DEMO, which shows that the one credential from the environment
    // serves more than the first account.
    EXPECT_TRUE(
        login(QStringLiteral("AUDITOR"), QStringLiteral("clave-de-entorno")).result.isIdentical(Variant(0)));
}

// One refused command line. In args the word URL stands for the database URL, which is not known
// until a fixture has its directory; firstErr is UTF-8.
struct UsageCase
{
    const char *name;
    QStringList args;
    const char *firstErr;
};

// Each case runs in a fixture of its own, so a missing demo.db says something about that case
// alone.
class QuorvaDbDemoUsage : public QuorvaDbDemo, public ::testing::WithParamInterface<UsageCase>
{
};

TEST_P(QuorvaDbDemoUsage, IsRefusedWithExitStatus2AndCreatesNothing)
{
    QStringList args = GetParam().args;
    // Replaces the text inside each argument, not just whole arguments, so a new case must not use
    // capital URL for anything else.
    args.replaceInStrings(QStringLiteral("URL"), m_url);
    const ToolRun run = runTool(args, environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QString());
    // Compares just the first line of stderr; whatever the tool prints after it is left open.
    EXPECT_EQ(run.err.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(GetParam().firstErr));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("demo.db"))));
}

// The employee cases sit one step outside either end of the range: 99 below 100, and 1000001 above
// 1000000. The names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refused, QuorvaDbDemoUsage,
    ::testing::Values(
        UsageCase{"DemoWithMigrate",
                  {"migrate", "--db", "URL", "--demo"},
                  "quorva-db: --demo solo se usa con create: la demostración va en una base nueva"},
        UsageCase{"EmployeesWithoutDemo",
                  {"create", "--db", "URL", "--employees", "500"},
                  "quorva-db: --employees solo se usa con --demo"},
        UsageCase{"EmployeesNotANumber",
                  {"create", "--db", "URL", "--demo", "--employees", "muchos"},
                  "quorva-db: --employees espera un número: muchos"},
        UsageCase{"TodayNotADate",
                  {"create", "--db", "URL", "--demo", "--today", "15/06/2026"},
                  "quorva-db: --today espera una fecha AAAA-MM-DD: 15/06/2026"},
        UsageCase{"TooFewEmployees",
                  {"create", "--db", "URL", "--demo", "--employees", "99"},
                  "quorva-db: El número de empleados de la demostración debe estar entre 100 y 1000000"},
        UsageCase{"TooManyEmployees",
                  {"create", "--db", "URL", "--demo", "--employees", "1000001"},
                  "quorva-db: El número de empleados de la demostración debe estar entre 100 y 1000000"},
        UsageCase{"UserStateWithoutUser", {"deactivate", "--db", "URL"}, "quorva-db: falta --user"},
        UsageCase{"UserWithCreate",
                  {"create", "--db", "URL", "--user", "LUIS"},
                  "quorva-db: argumento no válido: --user"}),
    [](const ::testing::TestParamInfo<UsageCase> &row) { return std::string(row.param.name); });

// Returns the nine permission bits. A missing file gives 07777, which cannot equal a real result
// because those are cut to 0777.
mode_t modeOf(const QString &path)
{
    // The keyword struct is needed because stat is also the name of the function, which hides the
    // type.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777; // no such file: no mode a test expects
    // st_mode also carries the file type: a regular file of mode 0600 has 0100600, and the mask
    // reduces it to 0600.
    return info.st_mode & 0777;
}

TEST_F(QuorvaDbDemo, WritesTheDatabaseAndTheCredentialsForTheirOwnerOnlyWhateverTheUmask)
{
    // With a umask of 0 nothing is taken away from the mode a program asks for, so 0600 can come
    // only from the tool itself. The old value is put back before the first ASSERT, which could
    // otherwise return and leave the whole test process with umask 0.
    const mode_t before = ::umask(0); // the tool inherits it
    const ToolRun run =
        runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url, QStringLiteral("--demo"),
                 QStringLiteral("--employees"), QStringLiteral("100")},
                environment());
    ::umask(before);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(modeOf(m_dir.filePath(QStringLiteral("demo.db"))), mode_t(0600));
    EXPECT_EQ(modeOf(m_dir.filePath(QStringLiteral("home/demo-credentials"))), mode_t(0600));
}

TEST_F(QuorvaDbDemo, DeactivatingAUserEndsItsSessionsForGood)
{
    ASSERT_EQ(runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url}, environment()).exitCode, 0);
    ServerSettings settings;
    settings.cipher = quorva::test::testCipher();
    // This server stays open while the tool changes the same database from another process, so the
    // later calls show whether a running server notices.
    const std::unique_ptr<ApplicationServer> server = ApplicationServer::create(m_url, settings);
    UserAccounts::create(server->database(),
                         {QStringLiteral("LUIS"), QStringLiteral("Luis"), QStringLiteral("clave-luis"), {1}},
                         CredentialStrength::minimum());
    InProcessTransport transport(*server);
    const RpcReply granted = transport.call(
        {QString::fromLatin1(ApplicationServer::serverProgId),
         QStringLiteral("ProgramLogin"),
         QString(),
         {VariantList{QStringLiteral("host"), QStringLiteral("LUIS"), QStringLiteral("clave-luis"),
                      QStringLiteral("C"), 1, QStringLiteral("QNmEasig"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("LOCAL")},
          Variant::array(), QString()}});
    ASSERT_TRUE(granted.result.isIdentical(Variant(0))) << granted.args.value(2).toString().toStdString();
    // Reports whether a call made with LUIS's session succeeds. The check just below proves the
    // session good first; without it, a later failure could have some other cause.
    auto works = [&] {
        return transport
            .call({QString::fromLatin1(ApplicationServer::serverProgId),
                   QStringLiteral("BuscarFechaServidor"),
                   granted.session,
                   {}})
            .ok;
    };
    ASSERT_TRUE(works());

    auto userTool = [&](const char *command, const char *user) {
        return runTool({QString::fromLatin1(command), QStringLiteral("--db"), m_url, QStringLiteral("--user"),
                        QString::fromLatin1(user)},
                       environment());
    };
    ToolRun run = userTool("deactivate", "LUIS");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The count is 1 because the login above opened the single session LUIS has.
    EXPECT_EQ(run.out, QStringLiteral("Usuario LUIS desactivado; sesiones cerradas: 1\n"));
    EXPECT_FALSE(works());
    run = userTool("activate", "LUIS");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Usuario LUIS activado; sesiones cerradas: 0\n"));
    // Activating the account again must not bring the ended session back to life.
    EXPECT_FALSE(works());
    run = userTool("deactivate", "NADIE");
    // The command line is well formed and the failure comes from the data, hence status 1 and not
    // 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("quorva-db: El usuario NADIE no existe\n"));
}

TEST_F(QuorvaDbDemo, ARetryAfterARefusedRangeCreatesTheDemo)
{
    // Ends with --employees, so each run appends just its value: 99 is refused, 100 is accepted.
    const QStringList args{QStringLiteral("create"), QStringLiteral("--db"), m_url, QStringLiteral("--demo"),
                           QStringLiteral("--employees")};
    const ToolRun refused = runTool(args + QStringList{QStringLiteral("99")}, environment());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, QString());
    // The refusal has to come before anything is created; a database left here would stand in the
    // way of the second run.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("demo.db"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("home/demo-credentials"))));

    const ToolRun retry =
        runTool(args + QStringList{QStringLiteral("100")}, environment(QStringLiteral("clave-de-entorno")));
    EXPECT_EQ(retry.exitCode, 0) << retry.err.toStdString();
    EXPECT_TRUE(retry.out.startsWith(QStringLiteral("Base de datos creada: ")));
    EXPECT_TRUE(
        login(QStringLiteral("DEMO"), QStringLiteral("clave-de-entorno")).result.isIdentical(Variant(0)));
}

TEST_F(QuorvaDbDemo, AFailedCreateRemovesTheFileItMadeSoARetrySucceeds)
{
    // Given a home below a plain file, so the generated credentials cannot be written once the
    // database has been created and filled
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment blocked = environment();
    // A folder cannot be made below a plain file whatever rights the user has, so this fails for
    // root too, which a read-only folder would not.
    blocked.insert(QStringLiteral("QUORVA_HOME"), blocker.fileName() + QStringLiteral("/home"));
    const QStringList args{QStringLiteral("create"), QStringLiteral("--db"),        m_url,
                           QStringLiteral("--demo"), QStringLiteral("--employees"), QStringLiteral("100")};

    const ToolRun failed = runTool(args, blocked);

    // Then it fails without claiming to have created anything, and leaves no file behind
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QString());
    EXPECT_TRUE(failed.err.startsWith(QStringLiteral("quorva-db: No se pudo crear la carpeta ")))
        << failed.err.toStdString();
    // The empty suffix is the database itself; the others are the files SQLite may keep beside it.
    // A leftover journal could be taken as belonging to the next database of that name.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("demo.db") + QLatin1String(suffix))))
            << suffix;

    // And the same command with a usable home creates the demo
    const ToolRun retry = runTool(args, environment());
    EXPECT_EQ(retry.exitCode, 0) << retry.err.toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("home/demo-credentials"))));
}

TEST_F(QuorvaDbDemo, AFailedCreateKeepsAFileThatWasThereBefore)
{
    // Given a file at the path that is no database
    QFile other(m_dir.filePath(QStringLiteral("demo.db")));
    // The same path the tool is given through m_url, so the file is there before create starts.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // 200 lines of 40 bytes make 8000 bytes, well past the 100-byte header of a SQLite file, so
    // the content is refused for what it says and not for being short.
    other.write(QByteArray("notas del usuario, no una base de datos\n").repeated(200));
    other.close();

    const ToolRun failed = runTool({QStringLiteral("create"), QStringLiteral("--db"), m_url}, environment());

    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QString());
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    // Comparing all the bytes catches a file that was emptied or partly overwritten as well as one
    // that was removed.
    EXPECT_EQ(other.readAll(), QByteArray("notas del usuario, no una base de datos\n").repeated(200));
}

} // namespace
