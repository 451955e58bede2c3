/*
 * Runs the quorva-host program as a child process and judges it from outside: by its exit code,
 * its two output streams, and the images, exports and registry files it leaves. Before each test
 * the fixture makes a fresh folder with a home, a credential file and a small database, and the
 * argument builders turn these into a command line. Tests that need more data seed a database of
 * their own and close it before the host opens it. Window tests write a script of steps that the
 * host carries out on the module's widgets; a failed step shows as a nonzero exit code.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "platform/core/registry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace quorva;

namespace {

struct HostRun
{
    // Means that there was no normal exit. After a timeout both texts stay empty as well; after a
    // crash they hold what the host had printed.
    int exitCode = -1;
    QString errors;
    QString output;
};

// The node of the widget tree a dump holds for objectName, searched depth first; empty when none.
QJsonObject findNode(const QJsonValue &node, const QString &objectName)
{
    // Takes the first match in array order, so of two widgets with the same name the earlier
    // branch wins.
    if (node.isArray()) {
        for (const QJsonValue &item : node.toArray()) {
            const QJsonObject found = findNode(item, objectName);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    // This also ends the recursion: a node without "children" gives an undefined value, which is
    // neither array nor object.
    if (!node.isObject())
        return {};
    const QJsonObject object = node.toObject();
    if (object.value(QStringLiteral("objectName")).toString() == objectName)
        return object;
    return findNode(object.value(QStringLiteral("children")), objectName);
}

// Each test works in a folder named after it, so tests do not share files. Nothing is removed at
// the end, which leaves the images, scripts and databases there to look at until the next run.
class QuorvaHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QUORVA_TEST_TMP moves the test folders; without it they go under the system's temporary
        // directory.
        const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
        m_dir = QDir(root + QStringLiteral("/host/") +
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run left, since an old image or registry file could make a check
        // pass that this run did not earn.
        m_dir.removeRecursively();
        m_dir.mkpath(QStringLiteral("home"));
        QFile credential(m_dir.filePath(QStringLiteral("credential")));
        ASSERT_TRUE(credential.open(QIODevice::WriteOnly));
        // The account created below has the credential without the line end, so logging in depends
        // on the host dropping it. The file is flushed when the local QFile is destroyed, before a
        // host is started.
        credential.write("clave-demo\n");
        // A database the LOCAL protocol can open, with the user the host logs in as.
        auto server = appserver::ApplicationServer::create(
            QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("demo.db")), {}, true);
        // The server is a local of SetUp and is gone when it returns, so the host process opens
        // the file after this one has let go of it.
        appserver::UserAccounts::create(
            server->database(),
            {QStringLiteral("DEMO"), QStringLiteral("Demo"), QStringLiteral("clave-demo"), {1}},
            appserver::CredentialStrength::minimum());
    }

    // Without a display: the platform that needs one, and nothing telling it where one is.
    static void withoutDisplay(QProcessEnvironment &environment)
    {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    // Runs the host to its end and collects what it left. It inherits the caller's environment but
    // gets the offscreen platform and a home inside the test's folder, so its registry files land
    // where the tests read them.
    HostRun host(const QStringList &arguments, void (*adjust)(QProcessEnvironment &) = nullptr)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUORVA_HOME"), m_dir.filePath(QStringLiteral("home")));
        // Comes last so that it can override the defaults above, as withoutDisplay does with the
        // platform.
        if (adjust)
            adjust(environment);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVA_HOST_BINARY), arguments);
        HostRun run;
        // Also false when the program could not be started. ADD_FAILURE marks the test as failed
        // without leaving the function, which an ASSERT cannot do in one that returns a value; the
        // second wait collects the killed process.
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "quorva-host did not end";
            return run;
        }
        // The exit code of a crashed process means nothing, so it is replaced by -1, which no test
        // takes for success.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = QString::fromLocal8Bit(process.readAllStandardError());
        run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return run;
    }

    // The module's path must stay at index 1, where a test swaps in another library. The filter
    // names the field CAS_CONT, and the link checked in the first test below depends on that.
    QStringList loginArguments(const QString &credentialFile) const
    {
        return {QStringLiteral("--module"),
                QStringLiteral(QNMEASIG_LIBRARY),
                QStringLiteral("--protocol"),
                QStringLiteral("LOCAL"),
                QStringLiteral("--server"),
                m_dir.filePath(QStringLiteral("demo.db")),
                QStringLiteral("--user"),
                QStringLiteral("DEMO"),
                QStringLiteral("--credential-file"),
                credentialFile,
                QStringLiteral("--profile"),
                QStringLiteral("1C"),
                QStringLiteral("--filter"),
                QStringLiteral("\"AND|CAS_CONT=12\" xyz"),
                QStringLiteral("--client-version"),
                QStringLiteral("1.0;2024-05-01")};
    }

    // Every call overwrites the same steps.txt, so a script has to be run before the next one is
    // written. The text is flushed when the local file object goes out of scope on return. The
    // module's path is at index 1 here too.
    QStringList scriptArguments(const QString &script)
    {
        const QString file = m_dir.filePath(QStringLiteral("steps.txt"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(script.toUtf8());
        return {QStringLiteral("--module"), QStringLiteral(SCRIPT_MODULE_LIBRARY), QStringLiteral("--script"),
                file};
    }

    QDir m_dir;
};

TEST_F(QuorvaHost, RendersTheEmbeddedModuleToAPngAndRegistersTheBridge)
{
    const QString png = m_dir.filePath(QStringLiteral("shot.png"));
    QStringList arguments = loginArguments(m_dir.filePath(QStringLiteral("credential")));
    arguments << QStringLiteral("--screenshot") << png;

    const HostRun run = host(arguments);

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QImage image;
    // ASSERT, because the size checks mean nothing without an image; the host's error text is
    // printed as the likely explanation.
    ASSERT_TRUE(image.load(png)) << run.errors.toStdString();
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    // The module's bridge is reached in the host's own process.
    const QString registry = m_dir.filePath(QStringLiteral("home/registry/classes.json"));
    // Follows the two steps of a lookup by class: identifier to program name, then program name to
    // endpoint. Both read the file the host wrote, after the host has ended, so the registration
    // outlasts the process.
    EXPECT_EQ(ClassRegistry::progIdFromClsid(QUuid(QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}")),
                                             registry),
              QStringLiteral("QNmEasigBD.QNmEasig"));
    EXPECT_EQ(ClassRegistry::endpointOf(QStringLiteral("QNmEasigBD.QNmEasig"), registry),
              QStringLiteral("local:"));
    // The initial filter names a field: the window links itself to the host, the administration window.
    EXPECT_TRUE(run.output.contains(QStringLiteral("quorva-host: vínculo de la ventana ")))
        << run.output.toStdString();
    // The channel is published only while the host runs.
    EXPECT_FALSE(Registry(m_dir.filePath(QStringLiteral("home/registry/user.json")))
                     .readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("ADMON")));
}

TEST_F(QuorvaHost, WindowStartedByTheAdministrationAnnouncesItself)
{
    // The administration's hand-over for the program: the number it wrote into the profile (none: 0).
    Registry registry(m_dir.filePath(QStringLiteral("home/registry/user.json")));
    // Has to be in the file before the host starts. The key's presence is what sets this run apart
    // from the one above, which has the same arguments; the value 0 still counts as a hand-over.
    registry.writeInteger(QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig"), QStringLiteral("HANDLE"), 0);
    QStringList arguments = loginArguments(m_dir.filePath(QStringLiteral("credential")));
    arguments << QStringLiteral("--screenshot") << m_dir.filePath(QStringLiteral("shot.png"));
    const HostRun run = host(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("quorva-host: anuncio de la ventana ")))
        << run.output.toStdString();
    // The same filter gave a link in the test above; here the announcement takes its place.
    EXPECT_FALSE(run.output.contains(QStringLiteral("vínculo")));
    // The hand-over is used up: the key written above is gone after the run, so it cannot affect a
    // later start.
    EXPECT_FALSE(registry.keyExists(QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig")));
}

// The master form on the demo organisation, driven as a clerk would: the list the host's filter opened,
// both views, a record copied and pasted, a column summed, the other company chosen.
TEST_F(QuorvaHost, ScriptLogsInTogglesViewsCopiesPastesSumsAndChangesCompany)
{
    // A database apart from the fixture's demo.db, because the script needs employees and a second
    // company to choose.
    const QString database = m_dir.filePath(QStringLiteral("organisation.db"));
    {
        // The block closes the database before the host opens it. The schema must be migrated
        // before the demo data goes in.
        appserver::DatabaseOptions options;
        options.create = true;
        auto db = appserver::Database::open(QStringLiteral("sqlite:") + database, options);
        appserver::Migrator::migrate(*db);
        appserver::demo::DemoOptions demo;
        demo.employees = 100;
        // Must equal the text in the fixture's credential file, since that file is the one the
        // host logs in with.
        demo.credential = QStringLiteral("clave-demo");
        demo.credentialFile = m_dir.filePath(QStringLiteral("demo-credentials"));
        // A fixed day, so that the seeded data does not depend on when the test runs.
        demo.today = QDate(2026, 3, 16);
        demo.strength = appserver::CredentialStrength::minimum();
        appserver::demo::seedDemo(*db, demo);
    }
    const QString png = m_dir.filePath(QStringLiteral("masterform.png"));
    // Steps run in order, and one that opens a modal box does not finish until the box closes.
    // That is why "answer Aceptar" stands before the menu step that brings up the sum, and
    // expect-message after it reads what the box said. SpeedButton1 is clicked twice, to leave the
    // table view and to return to it.
    QStringList arguments = scriptArguments(QStringLiteral(R"(# the assignment list of the first company
wait DBGFrm visible
expect-text dbtEmpresa ISPV
expect-text pnlPrograma QNmEasig
click SpeedButton1                # the record view
expect-visible ScBFrm true
expect-visible DBGFrm false
click SpeedButton1                # and back to the table
expect-visible DBGFrm true
menu Edición/Copiar Registro
menu Edición/Pegar Registro
expect-enabled nbPost true
expect-text act_usua DEMO
click nbCancel
expect-enabled nbPost false
cell DBGFrm 0 Valor Jefatura
answer Aceptar
menu Herramientas/Sumatoria Columna
expect-message Valor Jefatura :
choose cmbEmpresa Aguas del Altiplano S.A.
expect-text dbtEmpresa AGUALTI
expect-text Panel4 0
shot %1
)")
                                                .arg(png));
    // scriptArguments names the small test module; this test needs the real one, with the login
    // options added after the script.
    arguments[1] = QStringLiteral(QNMEASIG_LIBRARY);
    arguments << QStringLiteral("--protocol") << QStringLiteral("LOCAL") << QStringLiteral("--server")
              << database << QStringLiteral("--user") << QStringLiteral("DEMO")
              << QStringLiteral("--credential-file") << m_dir.filePath(QStringLiteral("credential"))
              << QStringLiteral("--profile") << QStringLiteral("1C") << QStringLiteral("--filter")
              << QStringLiteral("\"AND EST_REGI = 'T'\"");
    const HostRun run = host(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    EXPECT_GT(image.width(), 600);
}

// The exports of the master form, chosen as a clerk chooses them: the field chooser from the toolbar
// for the workbook and the desktop database, the "E&xportar" menu for the text and the XML files.
TEST_F(QuorvaHost, ScriptExportsTheListToEveryKindOfFile)
{
    const QString database = m_dir.filePath(QStringLiteral("exports.db"));
    {
        appserver::DatabaseOptions options;
        options.create = true;
        auto db = appserver::Database::open(QStringLiteral("sqlite:") + database, options);
        appserver::Migrator::migrate(*db);
        appserver::demo::DemoOptions demo;
        demo.employees = 100;
        demo.credential = QStringLiteral("clave-demo");
        demo.credentialFile = m_dir.filePath(QStringLiteral("demo-credentials"));
        demo.today = QDate(2026, 3, 16);
        demo.strength = appserver::CredentialStrength::minimum();
        appserver::demo::seedDemo(*db, demo);
    }
    // The common stem of the four exports: %1 occurs four times in the script, and one arg() call
    // replaces them all, giving lista.xlsx, lista.sqlite, lista.txt and lista.xml.
    const QString out = m_dir.filePath(QStringLiteral("lista"));
    // As with "answer", each "file" step stands before the step that asks for a file name, because
    // that step waits inside its dialog. The chooser must be hidden again before the next export
    // opens it.
    QStringList arguments = scriptArguments(QStringLiteral(R"(wait DBGFrm visible
click SpExportaExcel
wait LstCdgDatos visible
expect-text FrmExcelex Quorva HCM - Exportar Excel
click SpBAgregarTodos
file %1.xlsx
answer Aceptar                    # the workbook is ready (nothing here opens workbooks)
click Aceptar
wait LstCdgDatos hidden
click spAccessExport
wait LstCdgDatos visible
expect-text FrmExcelex Quorva HCM - Exportar MS Access
click SpBAgregarTodos
file %1.sqlite
click Aceptar
wait LstCdgDatos hidden
file %1.txt
menu Exportar/Texto
file %1.xml
menu Exportar/XML
)")
                                                .arg(out));
    arguments[1] = QStringLiteral(QNMEASIG_LIBRARY);
    arguments << QStringLiteral("--protocol") << QStringLiteral("LOCAL") << QStringLiteral("--server")
              << database << QStringLiteral("--user") << QStringLiteral("DEMO")
              << QStringLiteral("--credential-file") << m_dir.filePath(QStringLiteral("credential"))
              << QStringLiteral("--profile") << QStringLiteral("1C") << QStringLiteral("--filter")
              << QStringLiteral("\"AND EST_REGI = 'A'\"");
    const HostRun run = host(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A file that is missing or cannot be opened gives an empty array, so the checks below fail in
    // the ordinary way.
    auto head = [](const QString &file, int size) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.read(size) : QByteArray();
    };
    // A workbook of this kind is a ZIP package, and ZIP files begin with these two letters.
    EXPECT_EQ(head(out + QStringLiteral(".xlsx"), 2), QByteArray("PK"));
    // The header of an SQLite file is this text and a zero byte, 16 in all; reading 15 leaves the
    // zero out of the comparison.
    EXPECT_EQ(head(out + QStringLiteral(".sqlite"), 15), QByteArray("SQLite format 3"));
    EXPECT_TRUE(head(out + QStringLiteral(".xml"), 200).contains("<quorva-datapacket version=\"1\">"));
    // Reads at most 1,048,576 bytes. Splitting at the line feed alone leaves the carriage return
    // on the line, which is how the next check tells that the lines end in CR LF.
    const QList<QByteArray> lines = head(out + QStringLiteral(".txt"), 1 << 20).split('\n');
    EXPECT_GT(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith('\r'));
    // More than 20 tabs means at least 22 columns in the first line.
    EXPECT_GT(lines.first().count('\t'), 20);
}

TEST_F(QuorvaHost, RefusesToStartWithoutItsCredentialFileOrModule)
{
    const QString missing = m_dir.filePath(QStringLiteral("no-credential"));
    HostRun run = host(loginArguments(missing));
    // Code 2 stands for an input file the host refuses, here the credential and further down a
    // script; code 1 for a module that does not load or a step that fails.
    EXPECT_EQ(run.exitCode, 2);
    // Compared only up to the colon, because the reason after it comes from the system and can
    // vary.
    EXPECT_TRUE(
        run.errors.contains(QStringLiteral("quorva-host: cannot read the credential file %1: ").arg(missing)))
        << run.errors.toStdString();

    QStringList arguments = loginArguments(m_dir.filePath(QStringLiteral("credential")));
    arguments[1] = QStringLiteral("libQNmNoExiste.so");
    run = host(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("libQNmNoExiste.so"))) << run.errors.toStdString();
    // The credential was read correctly in this run, and the error text must not repeat it.
    EXPECT_FALSE(run.errors.contains(QStringLiteral("clave-demo")));
}

TEST_F(QuorvaHost, ScriptDrivesTheWindowThroughAModalCalendarAndAMessageBox)
{
    const QString png = m_dir.filePath(QStringLiteral("controls.png"));
    const QString json = m_dir.filePath(QStringLiteral("controls.json"));
    // The date can be followed by hand: it starts at 22/12/2026, Right and Aceptar make it 23, and
    // nbPost stores that. Closing with the X changes nothing, then Right and a double click make
    // it 24. That change is not posted, so nbCancel brings back 23, the value the dump must show.
    const HostRun run = host(scriptArguments(QStringLiteral(R"(# the controls window of the test module
expect-text FrmQuorvaHost Prueba de controles
expect-text LblFEC_DESD 22/12/2026
type EdtNombre Ana María
expect-text EdtNombre Ana María
choose CmbEmpresa Empresa Dos
expect-text LblEmpresa 2
expect-enabled nbPost false
click QsFchFEC_DESD               # opens the calendar; the steps go on inside its loop
wait MnthClndrQuorva visible
key MnthClndrQuorva Right
click Aceptar
wait QuorvaDate hidden
expect-text LblFEC_DESD 23/12/2026
expect-text LblFecha 23/12/2026
expect-enabled nbPost true
click nbPost
expect-enabled nbPost false
click QsFchFEC_DESD
wait MnthClndrQuorva visible
click BtnCerrar                   # the flat X cancels
expect-text LblFecha Unknown
expect-text LblFEC_DESD 23/12/2026
click QsFchFEC_DESD
wait MnthClndrQuorva visible
key MnthClndrQuorva Right
dblclick MnthClndrQuorva          # a double click on a day accepts it
wait QuorvaDate hidden
expect-text LblFEC_DESD 24/12/2026
click nbCancel
answer Aceptar
click BtnBorrar
expect-message Eliminar Registro
expect-text LblEstado Aceptar
shot %1
dump %2
)")
                                                 .arg(png, json)));

    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    EXPECT_GT(image.width(), 300);
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument dump = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(dump.isArray());
    // The dump is an array of top-level windows, and the host's own is expected first.
    EXPECT_EQ(dump.array().at(0).toObject().value(QStringLiteral("objectName")).toString(),
              QStringLiteral("FrmQuorvaHost"));
    EXPECT_EQ(findNode(dump.array(), QStringLiteral("LblFEC_DESD")).value(QStringLiteral("text")).toString(),
              QStringLiteral("23/12/2026"));
    const QJsonObject post = findNode(dump.array(), QStringLiteral("nbPost"));
    // The default is true so that a missing node or property fails the check instead of passing as
    // disabled.
    EXPECT_EQ(post.value(QStringLiteral("enabled")).toBool(true), false);
    // A missing or short geometry array gives 0 here, which fails too.
    EXPECT_EQ(post.value(QStringLiteral("geometry")).toArray().at(2).toInt(), 24);
}

TEST_F(QuorvaHost, ScriptAnswersAMessageBoxTheFirstShowOpens)
{
    // The script is running when the box comes up, waits for it and closes it.
    QStringList arguments = scriptArguments(QStringLiteral("expect-message Bienvenido\nclick Aceptar\n"
                                                           "wait FrmPruebaControles visible\n"));
    // This user makes the test module open its greeting, "Bienvenido a la prueba"; with another
    // one expect-message would have no box to find.
    arguments << QStringLiteral("--user") << QStringLiteral("AVISO");
    HostRun run = host(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // A script that ends while that box is still open ends the program too.
    arguments = scriptArguments(QStringLiteral("expect-message Bienvenido\n"));
    arguments << QStringLiteral("--user") << QStringLiteral("AVISO");
    // Without that ending, the open box would hold the host until the time limit in host() and the
    // test would fail there.
    run = host(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST_F(QuorvaHost, ScriptNamesTheStepThatFailedAndWhy)
{
    // The first step leaves the calendar open with nothing accepted, so the label still has
    // 22/12/2026 when the second step compares it.
    HostRun run =
        host(scriptArguments(QStringLiteral("click QsFchFEC_DESD\nexpect-text LblFEC_DESD 01/01/2000\n")));
    EXPECT_EQ(run.exitCode, 1);
    // The calendar the first step opened is still open: the failure is reported from inside its loop.
    EXPECT_TRUE(run.errors.contains(
        QStringLiteral("script %1: line 2 (expect-text LblFEC_DESD 01/01/2000): the text of LblFEC_DESD is "
                       "\"22/12/2026\", not \"01/01/2000\"")
            .arg(m_dir.filePath(QStringLiteral("steps.txt")))))
        << run.errors.toStdString();

    // A script that cannot be read is refused before the module is loaded.
    run = host(scriptArguments(QStringLiteral("clic BtnBorrar\n")));
    // The whole script is parsed first: an unknown word is reported with its line number, and not
    // one step is carried out.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("line 1: unknown step \"clic\"")))
        << run.errors.toStdString();
}

TEST_F(QuorvaHost, VersionAndHelpAnswerWithoutADisplay)
{
    HostRun run = host({QStringLiteral("--version")}, withoutDisplay);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The version is a macro from the build, joined to the literal by the compiler; trimming drops
    // the line end.
    EXPECT_EQ(run.output.trimmed(), QStringLiteral("quorva-host " QUORVA_HOST_VERSION));

    run = host({QStringLiteral("--help")}, withoutDisplay);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const char *option : {"--client-version <text>", "--script <file>", "--module <file>", "--version"})
        EXPECT_TRUE(run.output.contains(QLatin1String(option))) << option << run.output.toStdString();

    // The same environment really has no display: starting the module needs one.
    run = host(loginArguments(m_dir.filePath(QStringLiteral("credential"))), withoutDisplay);
    // Not tied to one code, because Qt may abort the process when its platform cannot start, which
    // host() reports as -1.
    EXPECT_NE(run.exitCode, 0);
}

// A lookup on the demo organisation from a module window: the list opens, an incremental search finds the
// employee, accepting writes the record's fields.
TEST_F(QuorvaHost, ScriptOpensALookupSearchesAndAcceptsIntoTheRecord)
{
    const QString database = m_dir.filePath(QStringLiteral("organisation.db"));
    // Declared outside the block because the script needs them after the database is closed.
    QString prefix, code, name;
    {
        appserver::DatabaseOptions options;
        options.create = true;
        auto db = appserver::Database::open(QStringLiteral("sqlite:") + database, options);
        appserver::Migrator::migrate(*db);
        appserver::demo::DemoOptions demo;
        demo.employees = 100;
        demo.credential = QStringLiteral("clave-demo");
        demo.credentialFile = m_dir.filePath(QStringLiteral("demo-credentials"));
        demo.today = QDate(2026, 3, 16);
        demo.strength = appserver::CredentialStrength::minimum();
        appserver::demo::seedDemo(*db, demo);
        // The clerk types the start of the last employee's name; the list, in code order, stops at the
        // first employee whose name starts so.
        QList<std::pair<QString, QString>> employees;
        auto connection = db->acquire();
        // Same company and order as the module's own lookup query, so the first match found here
        // is the row the dialog should stop at.
        appserver::SuiteQuery query(
            *connection, *db->catalog(),
            QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 "
                           "ORDER BY COD_EMPL"));
        // The code is read as a number and written without decimals or exponent: 1234567 stays
        // "1234567", where the default format would give "1.23457e+06".
        while (query.next())
            employees.append({QString::number(query.value(0).toDouble(), 'f', 0), query.value(1).toString()});
        // last() needs at least one element, so an empty list has to stop the test here.
        ASSERT_FALSE(employees.isEmpty());
        // With Ana, Juan and Juana in code order the prefix is "Jua", and the loop below settles
        // on Juan, not Juana. It always finds someone, since the last employee matches too. Case
        // is ignored because the script types the prefix in lower case.
        prefix = employees.last().second.left(3);
        for (const auto &[c, n] : employees)
            if (n.startsWith(prefix, Qt::CaseInsensitive)) {
                code = c;
                name = n;
                break;
            }
    }
    const QString png = m_dir.filePath(QStringLiteral("lookup.png"));
    // The five values go in with one arg() call, so a percent sign in a path or name is not taken
    // for a placeholder. The version text follows today's date: in 2026 it reads "Versión 26.0
    // 2026".
    QStringList arguments =
        scriptArguments(QStringLiteral(R"(# the lookup of a module window
wait FrmPruebaLupa visible
click QPFldCOD_EMPL
wait Captura visible
expect-text LblVersion Versión %1
choose CmbCampos Nombres
type edtBusqueda %2
shot %3
click BitBtnAceptar
wait Captura hidden
expect-text DBEdtCOD_EMPL %4
expect-text DBEdtNOM_EMPL %5
)")
                            .arg(QDate::currentDate().toString(QStringLiteral("yy.0 yyyy")), prefix.toLower(),
                                 png, code, name));
    // The lookup module takes the place of the controls module. It needs the login options but
    // uses no profile or filter, so none are passed.
    arguments[1] = QStringLiteral(LOOKUP_MODULE_LIBRARY);
    arguments << QStringLiteral("--protocol") << QStringLiteral("LOCAL") << QStringLiteral("--server")
              << database << QStringLiteral("--user") << QStringLiteral("DEMO")
              << QStringLiteral("--credential-file") << m_dir.filePath(QStringLiteral("credential"));
    const HostRun run = host(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    EXPECT_GT(image.width(), 600);
}

} // namespace
