// The master form on the demo database, logged in through the in-process application server (protocol
// LOCAL) as the demo users and a few users of our own: creation, permissions, company, initial filter,
// record operations, colours and closing.

#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/inifile.h"
#include "platform/core/registry.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace quorva;

namespace {

const QString credential = QStringLiteral("clave-demo");

QString testRoot()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/masterform");
}

// One demo database per engine for the whole program: the demo users, and users of our own for the cases
// the demo users do not cover. SQLite is reached as the host reaches it (protocol LOCAL, the server in
// this process on the file), PostgreSQL directly ("DCOM") through a server on loopback.
struct DemoServer
{
    QString file; // SQLite: the database file
    QString url;
    std::unique_ptr<appserver::ApplicationServer> server;
    std::unique_ptr<RpcHttpServer> http;
    int port = 0;
};

std::map<std::string, std::unique_ptr<DemoServer>> &demoServers()
{
    static std::map<std::string, std::unique_ptr<DemoServer>> servers;
    return servers;
}

void seed(appserver::Database &database)
{
    appserver::demo::DemoOptions demo;
    demo.employees = 100;
    demo.credential = credential;
    demo.credentialFile = testRoot() + QStringLiteral("/demo-credentials");
    demo.today = QDate(2026, 3, 16);
    demo.strength = appserver::CredentialStrength::minimum();
    appserver::demo::seedDemo(database, demo);
    auto user = [&](const char *code, const char *type, const char *letters, QStringList programs,
                    QList<int> companies = {1, 2}) {
        appserver::NewUser u;
        u.code = QLatin1String(code);
        u.name = QLatin1String(code);
        u.credential = credential;
        u.companies = companies;
        u.type = QLatin1String(type);
        u.permissions = QLatin1String(letters);
        u.programs = programs;
        appserver::UserAccounts::create(database, u, appserver::CredentialStrength::minimum());
    };
    const QStringList program{QStringLiteral("QNmEasig")};
    user("CORTO", "C", "SSS", program);
    user("SINNAV", "C", "SSSNSSSSS", program);
    user("SININS", "C", "SNSSSSSSS", program);
    user("SINPROG", "C", "SSSSSSSSS", {});
    user("TODAS", "C", "SSSSSSSSS", program, {0, 1, 2});
}

DemoServer &demoServer(const std::string &engine)
{
    std::unique_ptr<DemoServer> &slot = demoServers()[engine];
    if (slot)
        return *slot;
    slot = std::make_unique<DemoServer>();
    if (engine == "sqlite") {
        QDir().mkpath(testRoot());
        slot->file = testRoot() + QStringLiteral("/demo.db");
        QFile::remove(slot->file);
        appserver::DatabaseOptions options;
        options.create = true;
        auto database = appserver::Database::open(QStringLiteral("sqlite:") + slot->file, options);
        appserver::Migrator::migrate(*database);
        seed(*database);
    } else {
        slot->url = test::freshDatabaseUrl(engine, QStringLiteral("masterform"), test::Schema::Migrated);
        appserver::ServerSettings settings;
        settings.cipher = test::testCipher();
        slot->server = appserver::ApplicationServer::create(slot->url, settings, true);
        seed(slot->server->database());
        slot->http = std::make_unique<RpcHttpServer>(*slot->server);
        slot->port = slot->http->listen(QStringLiteral("127.0.0.1"), 0);
    }
    return *slot;
}

// The servers stop before the program's statics go.
class DemoServers : public ::testing::Environment
{
public:
    void TearDown() override
    {
        for (auto &[engine, server] : demoServers()) {
            if (server->http)
                server->http->stop();
            server->http.reset();
            server->server.reset();
            if (!server->url.isEmpty())
                test::releaseDatabaseUrl(server->url);
        }
        demoServers().clear();
    }
};
[[maybe_unused]] ::testing::Environment *const demoServersEnvironment =
    ::testing::AddGlobalTestEnvironment(new DemoServers);

// A descendant as a screen makes one: its program and its master dataset over the assignments.
class TestForm : public TfrmFormaMaestro
{
public:
    TestForm()
    {
        setWindowTitle(QStringLiteral("Prueba Forma Maestra"));
        QryNmEasig = new SClientDataSet(this);
        QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
        QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
        QryNmEasig->setRemoteServer(DCOMCnction);
        QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
        QryNmEasig->addField(QStringLiteral("RMT_EASI"), FieldType::Integer)
            ->setDisplayLabel(QStringLiteral("Secuencial Asignación"));
        QryNmEasig->addField(QStringLiteral("NRO_CONT"), FieldType::String, 12)
            ->setDisplayLabel(QStringLiteral("Nro. Contrato"));
        QryNmEasig->addField(QStringLiteral("SUE_VJEF"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Valor Jefatura"));
        QryNmEasig->addField(QStringLiteral("EST_REGI"), FieldType::String, 1)
            ->setDisplayLabel(QStringLiteral("Estado Asignación"));
        QryNmEasig->addField(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
        QryNmEasig->addField(QStringLiteral("CAS_CONT"), FieldType::Integer);
        dtsFrm->setDataSet(QryNmEasig);
        DBGFrm->setColumns(
            {DbGridColumn{QStringLiteral("RMT_EASI")}, DbGridColumn{QStringLiteral("NRO_CONT")},
             DbGridColumn{QStringLiteral("SUE_VJEF")}, DbGridColumn{QStringLiteral("EST_REGI")}});
        resize(1200, 700);
    }
    SClientDataSet *QryNmEasig;
};

class MasterForm : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_Ugnnorma";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        QDir(testRoot()).removeRecursively();
        QDir().mkpath(testRoot() + QStringLiteral("/home"));
        qputenv("QUORVA_HOME", (testRoot() + QStringLiteral("/home")).toLocal8Bit());
    }

    void TearDown() override
    {
        m_form.reset();
        Registry().deleteKey(QStringLiteral("\\SOFTWARE\\QUORVA"));
        QFile::remove(testRoot() + QStringLiteral("/home/Version/textos.ini"));
    }

    // Loads the module's context as the host does and creates the form of `user` (not shown).
    TestForm &open(const QString &user, const QString &profile = QStringLiteral("1C"),
                   const QString &filter = QString(), const QString &secret = credential)
    {
        frameworkContext() = FrameworkContext{};
        DemoServer &server = demoServer(GetParam());
        const bool local = !server.file.isEmpty();
        storeLoadArguments(moduleContext(),
                           {local ? QStringLiteral("LOCAL") : QStringLiteral("DCOM"),
                            QStringLiteral("prueba"),
                            local ? server.file : QStringLiteral("127.0.0.1:%1").arg(server.port), user,
                            secret, profile, filter, QStringLiteral("1.0;2026-03-16")});
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
        m_form = std::make_unique<TestForm>();
        m_form->FormCreate();
        return *m_form;
    }

    static TQNavegador::NavigateButtons buttons(std::initializer_list<TQNavegador::NavigateBtn> list)
    {
        return TQNavegador::NavigateButtons(list);
    }

    bool menuVisible(const char *name) { return m_form->menuItem(QLatin1String(name))->isVisible(); }

    ScriptedDialogs m_dialogs;
    ScopedDialogs m_scope{m_dialogs};
    std::unique_ptr<TestForm> m_form;
};

using Nav = TQNavegador;

// ---- the rules without a window ----------------------------------------------------------------------

TEST(MasterFormRules, PermissionLettersByTypeAndLength)
{
    struct Case
    {
        const char *profile;
        bool apply;
        const char *letters;
        bool auditor;
    } cases[] = {
        {"1A", true, "NNNSSNNNN", true},            // an auditor without letters reads and prints only
        {"1ASSSSSSSSS", true, "NNNSSNNNN", true},   // whatever the letters say
        {"1CSSS", false, "NNNNNNNNN", false},       // type C with fewer than nine letters: nothing applied
        {"12CSNSNSSNSN", true, "SNSNSSNSN", false}, // type C: the letters as they are
        {"1DNNNNNSNSN", true, "SSSSSSNSN", false},  // type D: five rights, then its own grouped letters
        {"1D", true, "SSSSSNNNN", false},           // a short D profile still applies
        {"1CSSSSSSSSX", true, "SSSSSSSSN", false},  // anything but S is N
    };
    for (const Case &c : cases) {
        const QString profile = QLatin1String(c.profile);
        const int pos =
            std::max(profile.indexOf(u'C'), std::max(profile.indexOf(u'D'), profile.indexOf(u'A'))) + 1;
        const Permisos p = permisosDelPerfil(profile, pos);
        QString letters;
        for (const QString &e : p.E)
            letters += e;
        EXPECT_EQ(p.apply, c.apply) << c.profile;
        EXPECT_EQ(letters, QLatin1String(c.letters)) << c.profile;
        EXPECT_EQ(p.auditor, c.auditor) << c.profile;
    }
    EXPECT_EQ(numeroDelPerfil(QStringLiteral("1CSSSSSSSSS4711"), 2), QStringLiteral("4711"));
    EXPECT_EQ(numeroDelPerfil(QStringLiteral("1CSSSSSSSSS"), 2), QStringLiteral("0"));
}

TEST(MasterFormRules, HallarVariyValorTakesOnePairAtATime)
{
    QString text = QStringLiteral("AND UPPER(NRO_CONT) = 'C-1' and RMT_EASI=12 AND EST_REGI = 'A'");
    bool more = true;
    QStringList pairs;
    while (more) {
        QString name, value;
        HallarVariyValor(text, more, name, value);
        pairs << name + u'=' + value;
    }
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("NRO_CONT=C-1"), QStringLiteral("RMT_EASI=12"),
                                  QStringLiteral("EST_REGI=A")}));
    QString none = QStringLiteral("RMT_EASI=1");
    QString name, value;
    more = true;
    HallarVariyValor(none, more, name, value);
    EXPECT_FALSE(more);
    EXPECT_TRUE(name.isEmpty());
}

TEST(MasterFormRules, ConnectionCaptionAndEngineMark)
{
    EXPECT_EQ(connectionCaption(QStringLiteral("PG"), QStringLiteral("quorva"), QStringLiteral("db1:5432"),
                                QStringLiteral("LOCAL")),
              QStringLiteral("    Motor :PG  Base :quorva  Servidor : db1:5432     Protocolo: LOCAL"));
    EXPECT_EQ(connectionCaption(QStringLiteral("ORA"), QStringLiteral("orasrv"), QStringLiteral("x"),
                                QStringLiteral("DCOM")),
              QStringLiteral("    Motor :ORA  Base :  Servidor : orasrv     Protocolo: DCOM"));
    EXPECT_EQ(engineColour(QStringLiteral("ORA")), 255);
    EXPECT_EQ(engineColour(QStringLiteral("MSSQL")), 16711680);
    EXPECT_EQ(engineColour(QStringLiteral("PG")), 32768);
    EXPECT_EQ(engineColour(QStringLiteral("SQLITE")), std::nullopt);
    EXPECT_EQ(errorKind(std::make_exception_ptr(EDatabaseError(QStringLiteral("x")))), u'D');
    EXPECT_EQ(errorKind(std::make_exception_ptr(EConvertError(QStringLiteral("x")))), u'C');
    EXPECT_EQ(errorKind(std::make_exception_ptr(std::bad_alloc())), u'R');
    EXPECT_EQ(errorKind(std::make_exception_ptr(Exception(QStringLiteral("x")))), u'X');
    EXPECT_EQ(errorKind(nullptr), u'G');
}

// ---- creation ------------------------------------------------------------------------------------------

TEST_P(MasterForm, DemoUserLogsInChoosesItsCompanyAndStartsWithAnEmptyList)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_FALSE(f.loginRefused());
    EXPECT_EQ(f.cmbEmpresa->count(), 2);
    EXPECT_EQ(f.cmbEmpresa->Codigos(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(f.cmbEmpresa->codigo(), QStringLiteral("1"));
    EXPECT_EQ(applicationTag(), 1);
    EXPECT_EQ(f.dbtEmpresa->text(), QStringLiteral("ISPV"));
    EXPECT_EQ(f.pnlPrograma->text(), QStringLiteral("QNmEasig"));
    EXPECT_TRUE(f.pnlUsuario->text().endsWith(QStringLiteral(":DEMO")));
    if (GetParam() == "sqlite") {
        EXPECT_TRUE(f.InfoBde->text().startsWith(QStringLiteral("    Motor :SQLITE  Base :demo")));
        EXPECT_TRUE(f.InfoBde->text().endsWith(QStringLiteral("     Protocolo: LOCAL")));
    } else {
        EXPECT_TRUE(f.InfoBde->text().startsWith(QStringLiteral("    Motor :PG  Base :qva_")))
            << f.InfoBde->text().toStdString();
        EXPECT_TRUE(f.InfoBde->text().endsWith(QStringLiteral("     Protocolo: DCOM")));
        EXPECT_EQ(f.pnlMotor->palette().color(QPalette::Window), QColor(0, 128, 0)); // green for PostgreSQL
    }
    // The company change reopened the list with a condition that yields nothing: the clerk queries.
    EXPECT_TRUE(f.QryNmEasig->isActive());
    EXPECT_EQ(f.QryNmEasig->recordCount(), 0);
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(),
              QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 AND 1=0"));
    EXPECT_EQ(frameworkContext().gStSqlMaestro, f.QryNmEasig->commandText());
    EXPECT_EQ(frameworkContext().gStFormatoFecha, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(),
              buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast, Nav::nbInsert, Nav::nbDelete,
                       Nav::nbEdit, Nav::nbPost, Nav::nbCancel}));
    EXPECT_LT(f.DBGFrm->columnOf(QStringLiteral("ACT_USUA")), 0);
    // The run-time items exist, and the calculator moved from "?" to "Herramientas".
    EXPECT_NE(f.menuItem(QStringLiteral("SumatoriaColumna1")), nullptr);
    EXPECT_FALSE(menuVisible("Calculadora2"));
    EXPECT_TRUE(menuVisible("Calculadora1"));
    // The session the report manager works on, announced on the application object.
    EXPECT_EQ(qApp->property("QuorvaConexion").value<QObject *>(), f.DCOMCnction);
    EXPECT_EQ(qApp->property("QuorvaUsuario").toString(), QStringLiteral("DEMO"));
    EXPECT_EQ(qApp->property("QuorvaPrograma").toString(), QStringLiteral("QNmEasig"));
}

TEST_P(MasterForm, AuditorIsReadOnlySeesTheAuditColumnsAndNoGroupedMenus)
{
    TestForm &f = open(QStringLiteral("AUDITOR"));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(frameworkContext().gBoAuditor);
    EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(), buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast}));
    EXPECT_TRUE(f.QryNmEasig->isReadOnly());
    EXPECT_FALSE(f.dtsFrm->autoEdit());
    EXPECT_TRUE(f.spbReporte->isEnabled());
    EXPECT_TRUE(f.SpExportaExcel->isEnabled());
    EXPECT_TRUE(f.DBQbe1->isEnabled());
    EXPECT_FALSE(menuVisible("BorradoenGrupo1"));
    EXPECT_FALSE(menuVisible("ActualizacionenGrupo1"));
    for (const char *column : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"})
        EXPECT_GE(f.DBGFrm->columnOf(QLatin1String(column)), 0) << column;
    EXPECT_EQ(frameworkContext().gStPermBorra, QStringLiteral("N"));
}

TEST_P(MasterForm, PermissionStepOnTheOtherProfiles)
{
    struct Case
    {
        const char *user;
        TQNavegador::NavigateButtons nav;
        bool qbe, print, groupedUpdate, groupedDelete;
    };
    const Case cases[] = {
        // Digitador (type D, grouped letters N): every record right, no grouped menu.
        {"DIGITA",
         buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast, Nav::nbInsert, Nav::nbDelete,
                  Nav::nbEdit, Nav::nbPost, Nav::nbCancel}),
         true, true, false, false},
        // Type C with three letters: nothing is applied at all.
        {"CORTO",
         buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast, Nav::nbInsert, Nav::nbDelete,
                  Nav::nbEdit, Nav::nbPost, Nav::nbCancel}),
         true, true, true, true},
        // E4 "N" with E1 "S": no navigation, and editing and printing go with it.
        {"SINNAV", buttons({Nav::nbInsert, Nav::nbDelete, Nav::nbPost, Nav::nbCancel}), false, false, true,
         true},
    };
    for (const Case &c : cases) {
        TestForm &f = open(QLatin1String(c.user));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << c.user << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(), c.nav) << c.user;
        EXPECT_EQ(f.DBQbe1->isEnabled(), c.qbe) << c.user;
        EXPECT_EQ(f.spbReporte->isEnabled(), c.print) << c.user;
        EXPECT_EQ(f.menuItem(QStringLiteral("Imprimir1"))->isEnabled(), c.print) << c.user;
        EXPECT_EQ(menuVisible("ActualizacionenGrupo1"), c.groupedUpdate) << c.user;
        EXPECT_EQ(menuVisible("BorradoenGrupo1"), c.groupedDelete) << c.user;
        EXPECT_FALSE(f.QryNmEasig->isReadOnly()) << c.user;
    }
    EXPECT_EQ(frameworkContext().gStPermModifica, QStringLiteral("N")); // SINNAV: E4 forced E1
}

TEST_P(MasterForm, CompanyZeroTakesInsertAwayAndAnotherCompanyColoursTheStatusLine)
{
    TestForm &f = open(QStringLiteral("TODAS"));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    ASSERT_EQ(f.cmbEmpresa->Codigos(),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(f.cmbEmpresa->codigo(), QStringLiteral("1"));
    const QColor buttonFace = Colors::toQColor(Colors::BtnFace);
    const QColor info = Colors::toQColor(Colors::InfoBk);
    EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), buttonFace);

    f.cmbEmpresa->setCurrentIndex(2); // company 2, not the initial one
    f.cmbEmpresaChange();
    EXPECT_EQ(applicationTag(), 2);
    EXPECT_EQ(moduleContext().gStCodEmpr, QStringLiteral("2"));
    EXPECT_EQ(f.dbtEmpresa->text(), QStringLiteral("AGUALTI"));
    for (QWidget *panel :
         std::initializer_list<QWidget *>{f.Panel4, f.PD, f.pnlUsuario, f.pnlPrograma, f.pnlEmpresa})
        EXPECT_EQ(panel->palette().color(QPalette::Window), info) << panel->objectName().toStdString();
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(),
              QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 2 AND 1=0"));

    f.cmbEmpresa->setCurrentIndex(0);
    f.cmbEmpresaChange();
    EXPECT_EQ(applicationTag(), 0);
    EXPECT_FALSE(f.QNvgdrFrm->VisibleButtons().contains(Nav::nbInsert));
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(), QStringLiteral("SELECT * FROM NM_EASIG WHERE 1=0"));

    f.cmbEmpresa->setCurrentIndex(1);
    f.cmbEmpresaChange();
    EXPECT_TRUE(f.QNvgdrFrm->VisibleButtons().contains(Nav::nbInsert));
    EXPECT_EQ(applicationTag(), 1);
    EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), buttonFace);
}

TEST_P(MasterForm, InitialFilterOpensTheRecordsItNamesOrBehavesAsNone)
{
    {
        TestForm &f =
            open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'A'\""));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        ASSERT_GT(f.QryNmEasig->recordCount(), 0);
        for (f.QryNmEasig->first(); !f.QryNmEasig->eof(); f.QryNmEasig->next())
            EXPECT_EQ(f.QryNmEasig->fieldByName(QStringLiteral("EST_REGI"))->asString(), QStringLiteral("A"));
        EXPECT_FALSE(frameworkContext().gBoFiltroInicial);
    }
    {
        // A filter that names no field of the dataset is no filter.
        TestForm &f =
            open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND XYZ_ABCD = 1\""));
        EXPECT_EQ(f.QryNmEasig->recordCount(), 0);
        EXPECT_EQ(f.QryNmEasig->state(), DataSetState::Browse);
    }
    {
        // Nothing found: a new record carries the filter's values.
        TestForm &f = open(QStringLiteral("DEMO"), QStringLiteral("1C"),
                           QStringLiteral("\"AND NRO_CONT = 'X-99' AND EST_REGI = 'P'\""));
        EXPECT_EQ(f.QryNmEasig->state(), DataSetState::Insert);
        EXPECT_EQ(f.QryNmEasig->fieldByName(QStringLiteral("NRO_CONT"))->asString(), QStringLiteral("X-99"));
        EXPECT_EQ(f.QryNmEasig->fieldByName(QStringLiteral("EST_REGI"))->asString(), QStringLiteral("P"));
        f.QryNmEasig->cancel();
    }
}

TEST_P(MasterForm, AnnouncesItselfToTheAdministrationWindowWhenTheHandleMatches)
{
    QLocalServer admon;
    const QString channel = QStringLiteral("quorva-admon-test-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(channel);
    ASSERT_TRUE(admon.listen(channel));
    QByteArray received;
    QObject::connect(&admon, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = admon.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&, socket] { received += socket->readAll(); });
    });
    Registry registry;
    const QString key = QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig");
    registry.writeInteger(key, QStringLiteral("HANDLE"), 0); // the profile carries no number: "0"
    registry.writeString(key, QStringLiteral("ADMON"), channel);

    TestForm &f = open(QStringLiteral("DEMO"));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(received.contains('\n'), 5000);
    EXPECT_EQ(received, QStringLiteral("1029 %1\n").arg(static_cast<quint64>(f.winId())).toUtf8());
    EXPECT_FALSE(registry.keyExists(key)); // the administration's hand-over is consumed
    EXPECT_EQ(frameworkContext().gHwndAdmon, channel);
}

TEST_P(MasterForm, RefusedLoginsShowTheServersReasonAndLeaveTheWindowWithoutData)
{
    struct Case
    {
        const char *user;
        const char *secret;
        const char *message;
    } cases[] = {
        {"DEMO", "otra-clave", "Error al iniciar sesión: Usuario o clave incorrectos"},
        {"SINPROG", "clave-demo",
         "Error al iniciar sesión: El usuario SINPROG no tiene acceso al programa QNmEasig"},
    };
    for (const Case &c : cases) {
        m_dialogs.clear();
        TestForm &f = open(QLatin1String(c.user), QStringLiteral("1C"), QString(), QLatin1String(c.secret));
        ASSERT_EQ(m_dialogs.shown().size(), 1) << c.user;
        // Without the error library its own message comes first, then what failed.
        EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(QString::fromUtf8(c.message)))
            << m_dialogs.shown().at(0).text.toStdString();
        EXPECT_TRUE(f.loginRefused());
        EXPECT_FALSE(f.QryNmEasig->isActive());
        EXPECT_EQ(f.cmbEmpresa->count(), 0);
    }
}

// ---- record operations ---------------------------------------------------------------------------------

TEST_P(MasterForm, ViewsToggleBetweenTableAndRecord)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    f.show();
    EXPECT_TRUE(f.DBGFrm->isVisible());
    EXPECT_FALSE(f.ScBFrm->isVisible());
    f.SpeedButton1->click();
    EXPECT_TRUE(f.ScBFrm->isVisible());
    EXPECT_FALSE(f.DBGFrm->isVisible());
    f.SpeedButton1->click();
    EXPECT_TRUE(f.DBGFrm->isVisible());
    f.menuItem(QStringLiteral("Tabla1"))->trigger();
    EXPECT_TRUE(f.ScBFrm->isVisible());
}

TEST_P(MasterForm, CopyAndPasteARecordWithFreshAuditFields)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'T'\""));
    SClientDataSet &ds = *f.QryNmEasig;
    ASSERT_GT(ds.recordCount(), 0);
    // Pasting without a copy: a new record with only the audit fields.
    copiedRecord().clear();
    f.SpeedButton4->click();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_USUA"))->asString(), QStringLiteral("DEMO"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("A"));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("ACT_HORA"))->isNull());
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("NRO_CONT"))->isNull());
    ds.cancel();

    ds.first();
    ASSERT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("M"));
    const Variant contract = ds.fieldByName(QStringLiteral("NRO_CONT"))->value();
    const Variant amount = ds.fieldByName(QStringLiteral("SUE_VJEF"))->value();
    f.menuItem(QStringLiteral("CopiarRegistro1"))->trigger();
    ds.last();
    f.menuItem(QStringLiteral("PegarRegistro1"))->trigger();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NRO_CONT"))->value(), contract);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("SUE_VJEF"))->value(), amount);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("A"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_USUA"))->asString(), QStringLiteral("DEMO"));
    ds.cancel();
}

TEST_P(MasterForm, DownOnTheLastRowAddsNoRowWithoutInsertPermission)
{
    for (const char *user : {"SININS", "DEMO"}) {
        TestForm &f =
            open(QLatin1String(user), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
        f.show();
        SClientDataSet &ds = *f.QryNmEasig;
        ASSERT_GT(ds.recordCount(), 1) << user;
        const int count = ds.recordCount();
        ds.last();
        f.DBGFrm->setFocus();
        QTest::keyClick(f.DBGFrm, Qt::Key_Down);
        if (QLatin1String(user) == QLatin1String("SININS")) {
            EXPECT_EQ(ds.state(), DataSetState::Browse);
            EXPECT_EQ(ds.recNo(), count);
            EXPECT_EQ(ds.recordCount(), count);
        } else {
            EXPECT_EQ(ds.state(), DataSetState::Insert); // with the right, the grid appends as usual
            ds.cancel();
        }
    }
}

TEST_P(MasterForm, ColumnJumpListIsSortedAndSelectsTheColumn)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    QStringList captions;
    for (QAction *a : f.columnJumpItems())
        if (!a->isSeparator())
            captions << a->text();
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Estado Asignación"), QStringLiteral("Nro. Contrato"),
                           QStringLiteral("Secuencial Asignación"), QStringLiteral("Valor Jefatura")}));
    f.QryNmEasig->close();
    f.Qquery(QString());
    f.SetupColumnaGrilla(QStringLiteral(" &Valor Jefatura "));
    EXPECT_EQ(f.DBGFrm->currentIndex().column(), f.DBGFrm->columnOf(QStringLiteral("SUE_VJEF")));
}

TEST_P(MasterForm, ColumnSumOfANumberColumnAndItsRefusalOnText)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'A'\""));
    f.show();
    f.DBGFrm->setFocus();
    QApplication::setActiveWindow(&f);
    f.DBGFrm->setCurrentIndex(
        f.DBGFrm->dataModel()->index(0, f.DBGFrm->columnOf(QStringLiteral("SUE_VJEF"))));
    QTRY_VERIFY(QApplication::focusWidget() == f.DBGFrm);
    double expected = 0;
    for (int row = 0; row < f.QryNmEasig->recordCount(); ++row)
        f.QryNmEasig->readRecord(
            row, [&] { expected += f.QryNmEasig->fieldByName(QStringLiteral("SUE_VJEF"))->asFloat(); });
    ASSERT_GT(expected, 1000);
    f.menuItem(QStringLiteral("SumatoriaColumna1"))->trigger();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().at(0).text,
              QStringLiteral("Valor Jefatura : ") + formatFloat(QStringLiteral("#,###.##"), expected));
    EXPECT_TRUE(m_dialogs.shown().at(0).text.contains(u'.')); // thousands, in the clerk's separators

    m_dialogs.clear();
    f.DBGFrm->setCurrentIndex(
        f.DBGFrm->dataModel()->index(0, f.DBGFrm->columnOf(QStringLiteral("NRO_CONT"))));
    f.menuItem(QStringLiteral("SumatoriaColumna1"))->trigger();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(
        QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!")));
}

TEST_P(MasterForm, GridColoursAreSavedOnCloseAndReadBack)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    f.chooseColour = [](const QColor &) { return QColor(255, 0, 0); };
    f.menuItem(QStringLiteral("ColorFilaA1"))->trigger();
    f.chooseColour = [](const QColor &) { return QColor(1, 2, 3); };
    f.menuItem(QStringLiteral("ColorFoco1"))->trigger();
    EXPECT_EQ(f.DBGFrm->FColorA, Colors::rgb(255, 0, 0));
    EXPECT_TRUE(frameworkContext().gBoColoresGrilla);
    m_dialogs.answer(DialogAnswer::Yes);
    f.close();
    EXPECT_EQ(m_dialogs.shown().at(0).text,
              QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"));
    IniFile ini(testRoot() + QStringLiteral("/home/Version/textos.ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA")),
              QStringLiteral("clRed"));
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco")),
              QStringLiteral("$00030201"));
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB")),
              QStringLiteral("clInfoBk"));

    m_dialogs.clear();
    TestForm &again = open(QStringLiteral("DEMO"));
    EXPECT_EQ(again.DBGFrm->FColorA, Colors::rgb(255, 0, 0));
    EXPECT_EQ(again.DBGFrm->FColorF, Colors::rgb(1, 2, 3));
    EXPECT_EQ(again.DBGFrm->FColorB, Colors::InfoBk);
    // "Desactivar Colores" makes the rows uniform, "Colores Default" brings the two colours back.
    again.menuItem(QStringLiteral("DesactivarColores1"))->trigger();
    EXPECT_EQ(again.DBGFrm->FColorA, again.DBGFrm->FColorB);
    again.menuItem(QStringLiteral("ColoresDefault1"))->trigger();
    EXPECT_NE(again.DBGFrm->FColorA, again.DBGFrm->FColorB);
}

TEST_P(MasterForm, DeleteAsksAndCancelKeepsTheRecord)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
    SClientDataSet &ds = *f.QryNmEasig;
    const int count = ds.recordCount();
    ASSERT_GT(count, 0);
    m_dialogs.answer(DialogAnswer::Cancel);
    f.QNvgdrFrm->BtnClick(Nav::nbDelete);
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().at(0).text, QStringLiteral("Eliminar Registro ?"));
    EXPECT_EQ(m_dialogs.shown().at(0).caption, QStringLiteral("Confirmación"));
    EXPECT_EQ(ds.recordCount(), count);
}

TEST_P(MasterForm, BeforePostStampsTheRegisteredDatasetsWithTheServerTime)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
    SClientDataSet &ds = *f.QryNmEasig;
    int calls = 0;
    f.ListaBeforePost << TfrmFormaMaestro::BeforePostEntry{&ds, [&](DataSet &) {
                                                               ++calls;
                                                               Abort(); // stop before anything is written
                                                           }};
    ds.edit();
    ds.fieldByName(QStringLiteral("ACT_HORA"))->clear();
    EXPECT_THROW(ds.post(), EAbort);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("ACT_HORA"))->isNull());
    ds.cancel();
}

} // namespace

namespace {

// The window as a clerk sees it on the two usual screens (less the desktop's panel): the whole toolbar,
// the company and a grid of many rows. The grabs stay in the test folder for a person to look at.
TEST_P(MasterForm, WholeToolbarAndAUsableGridAtTheClerksScreenSizes)
{
    for (const QSize size : {QSize(1366, 705), QSize(1920, 1017)}) {
        TestForm &f =
            open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'T'\""));
        f.resize(size);
        f.show();
        QCoreApplication::processEvents();
        const QImage shot = f.grab().toImage();
        shot.save(testRoot() + QStringLiteral("/masterform-%1x%2.png").arg(size.width()).arg(size.height()));
        const QRect logo(f.PnlQuorva->mapTo(&f, QPoint(0, 0)), f.PnlQuorva->size());
        for (QWidget *w : std::initializer_list<QWidget *>{f.SpdBttnCorreo, f.QNvgdrFrm, f.spAccessExport,
                                                           f.cmbEmpresa, f.SpFiltroFecha}) {
            const QRect r(w->mapTo(&f, QPoint(0, 0)), w->size());
            EXPECT_TRUE(f.rect().contains(r)) << w->objectName().toStdString() << " at " << size.width();
            EXPECT_FALSE(r.intersects(logo)) << w->objectName().toStdString() << " at " << size.width();
        }
        EXPECT_GE(f.DBGFrm->height(), size.height() / 2) << size.width();
        EXPECT_EQ(f.QNvgdrFrm->width(), f.QNvgdrFrm->sizeHint().width());
    }
}

} // namespace

namespace {

TEST_P(MasterForm, HintLineKeysAndCalculator)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
    f.show();
    // The hint line shows the hint of the control under the mouse and the footer otherwise.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(f.SpeedButton2, &enter);
    EXPECT_EQ(f.PD->text(), QStringLiteral("Copiar Registro"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.SpeedButton2, &leave);
    EXPECT_EQ(f.PD->text(), TfrmFormaMaestro::footerText());

    // Letters typed into a column whose field has tag 1 are upper case.
    f.QryNmEasig->fieldByName(QStringLiteral("NRO_CONT"))->setTag(1);
    f.DBGFrm->setFocus();
    f.DBGFrm->setCurrentIndex(
        f.DBGFrm->dataModel()->index(0, f.DBGFrm->columnOf(QStringLiteral("NRO_CONT"))));
    QTest::keyClick(f.DBGFrm, Qt::Key_A);
    auto *editor = f.DBGFrm->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("A"));
    f.DBGFrm->setFocus();
    f.QryNmEasig->cancel();

    // Without a calculator the clerk is told so.
    f.calculatorProgram = QStringLiteral("/nonexistent/calculator");
    f.menuItem(QStringLiteral("Calculadora1"))->trigger();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(
        QStringLiteral("No se encontró una calculadora instalada en este equipo.")));
}

} // namespace

namespace {

TEST_P(MasterForm, WorkflowWindowsAreScaledOnScreensBelow1440Pixels)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_LT(screen.height(), 1440);
    // An initial filter naming the workflow case scales the window by the screen's width over 1600.
    TestForm &scaled =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND CAS_CONT = 0\""));
    EXPECT_NEAR(scaled.font().pointSizeF(), 8.0 * screen.width() / 1600.0, 0.01);
    scaled.QryNmEasig->cancel(); // the new record the filter's case asked for
    TestForm &plain = open(QStringLiteral("DEMO"));
    EXPECT_EQ(plain.font().pointSizeF(), 8.0);
}

} // namespace

namespace {
QUORVA_ENGINES(MasterForm);
} // namespace
