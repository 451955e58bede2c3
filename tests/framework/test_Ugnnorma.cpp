// The master form on the demo database, logged in through the in-process application server (protocol
// LOCAL) as the demo users and a few users of our own: creation, permissions, company, initial filter,
// record operations, colours and closing.

#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "framework/QPField.h"
#include "framework/QsLsCod.h"
#include "framework/UGNDLG.h"
#include "framework/UGNDLGForm.h"
#include "framework/UGnExcex.h"
#include "framework/Ugnnorma.h"
#include "masterformdemo.h"
#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/formatsettings.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/core/registry.h"
#include "platform/data/memorydataset.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/ui/dialogs.h"
#include "soaptestsupport.h"
#include "workflow/UWfPanelInfo.h"
#include "workflow/wfservice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace quorva;

namespace {

// Shared by the demo users and the users added in seed, and the default in open(). The refused
// login case spells the same text out for SINPROG and must change with it.
const QString credential = QStringLiteral("clave-demo");

// Root of what the tests write: databases, the home folder, screenshots and query files.
// SetUpTestSuite deletes it whole, so nothing that must last belongs here.
QString testRoot()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/masterform");
}

// One demo database per engine for the whole program: the demo users, and users of our own for the cases
// the demo users do not cover. SQLite is reached as the host reaches it (protocol LOCAL, the server in
// this process on the file), PostgreSQL directly ("DCOM") through a server on loopback.
struct DemoServer : test::MasterFormDemo
{
    // Null until a workflow test asks for it, so the other tests run without the service.
    std::unique_ptr<soaptest::ReferenceService> workflow;

    // The reference workflow service over this database, started once; the panel finds it through
    // GN_WEBSE.
    void startWorkflow()
    {
        // The server is shared by the tests of an engine, so a second call keeps the running
        // service and its address.
        if (workflow)
            return;
        // The service opens the same database as the application server: the file for SQLite, the
        // server's URL otherwise. A case changed through one is therefore seen by the other.
        workflow = std::make_unique<soaptest::ReferenceService>(
            testRoot(), nullptr, sqlite ? QStringLiteral("sqlite:") + file : url);
        // The address is known only once the service runs, hence the update after the start. A
        // form reads it later, so startWorkflow has to come before open().
        execute(QStringLiteral("UPDATE GN_WEBSE SET WES_URLU = '%1' WHERE TIP_SERV = 'W'")
                    .arg(workflow->workflowUrl()));
    }

    void stop() override
    {
        // The service works on the database the base class is about to shut down, so it has to end
        // first.
        workflow.reset();
        MasterFormDemo::stop();
    }
};

// Fills a new database with the demo data and then adds users whose rights the demo users lack.
// The tests share the result, so a test that changes a record or adds rows has to put things back
// or clear them first.
void seed(appserver::Database &database)
{
    appserver::demo::DemoOptions demo;
    demo.employees = 100;
    demo.credential = credential;
    demo.credentialFile = testRoot() + QStringLiteral("/demo-credentials");
    // A fixed day keeps the generated dates the same on each run. The audit filter test looks for
    // records stamped on 17 February 2026, and open() passes this same day in its last argument.
    demo.today = QDate(2026, 3, 16);
    demo.strength = appserver::CredentialStrength::minimum();
    appserver::demo::seedDemo(database, demo);
    // Creates a user whose name equals its code. Companies default to 1 and 2; only TODAS asks for
    // company 0 as well.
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
    // Three letters are too few for type C, so the permission step leaves this user's form as it
    // was built.
    user("CORTO", "C", "SSS", program);
    // The fourth letter is N, which takes the navigation away and pulls the editing right with it.
    user("SINNAV", "C", "SSSNSSSSS", program);
    // The second letter is N, the right to insert; the test of the Down key uses it.
    user("SININS", "C", "SNSSSSSSS", program);
    // The program list is empty, so the login is refused in spite of full letters and a right
    // credential.
    user("SINPROG", "C", "SSSSSSSSS", {});
    user("TODAS", "C", "SSSSSSSSS", program, {0, 1, 2});
}

// The first call for an engine creates and seeds the database and starts its server; later calls
// get the same object. Callers hold a reference and must not free it.
DemoServer &demoServer(const std::string &engine)
{
    return test::sharedDemo<DemoServer>(engine, testRoot(), QStringLiteral("masterform"), seed);
}

// The servers stop before the program's statics go.
[[maybe_unused]] ::testing::Environment *const demoServersEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::StopSharedDemos<DemoServer>);

// A descendant as a screen makes one: its program and its master dataset over the assignments.
class TestForm : public TfrmFormaMaestro
{
public:
    TestForm()
    {
        setWindowTitle(QStringLiteral("Prueba Forma Maestra"));
        // The dataset and its columns have to be in place before FormCreate, which logs in, opens
        // the list and works on the grid. That is why they are made in the constructor.
        QryNmEasig = new SClientDataSet(this);
        QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
        QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
        QryNmEasig->setRemoteServer(DCOMCnction);
        // No WHERE of its own: the form appends the company's condition. For company 1 the text
        // becomes SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 AND 1=0.
        QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
        QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG"));
        // The display labels are part of what the tests expect: they return in the column jump
        // list, in the message of the column sum and as labels of the exported fields.
        QryNmEasig->addField(QStringLiteral("RMT_EASI"), FieldType::Integer)
            ->setDisplayLabel(QStringLiteral("Secuencial Asignación"));
        QryNmEasig->addField(QStringLiteral("NRO_CONT"), FieldType::String, 12)
            ->setDisplayLabel(QStringLiteral("Nro. Contrato"));
        QryNmEasig->addField(QStringLiteral("SUE_VJEF"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Valor Jefatura"));
        QryNmEasig->addField(QStringLiteral("EST_REGI"), FieldType::String, 1)
            ->setDisplayLabel(QStringLiteral("Estado Asignación"));
        // Declared but given no grid column, so a column for it in the auditor's grid can only
        // come from the form.
        QryNmEasig->addField(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
        QryNmEasig->addField(QStringLiteral("CAS_CONT"), FieldType::Integer);
        dtsFrm->setDataSet(QryNmEasig);
        DBGFrm->setColumns(
            {DbGridColumn{QStringLiteral("RMT_EASI")}, DbGridColumn{QStringLiteral("NRO_CONT")},
             DbGridColumn{QStringLiteral("SUE_VJEF")}, DbGridColumn{QStringLiteral("EST_REGI")}});
        // Record controls named as a screen names them: the workflow's field locks find them by name.
        auto *record = new QVBoxLayout(ScBFrm->widget());
        // The order of creation is the order the Tab test walks through. EdtCODEMPL lacks the
        // underscore on purpose: a lock on COD_EMPL has to find it as well as DBEdtCOD_EMPL.
        for (const char *name :
             {"DBEdtNRO_CONT", "DBEdtCOD_EMPL", "EdtCODEMPL", "DBEdtCOD_JEDE", "DBEdtOBS_ERVA"}) {
            auto *edit = new QLineEdit(ScBFrm->widget());
            edit->setObjectName(QLatin1String(name));
            record->addWidget(edit);
            controls[QLatin1String(name)] = edit;
        }
        // One left out of the tab order, as a screen leaves a read-only field.
        controls[QStringLiteral("EdtCODEMPL")]->setFocusPolicy(Qt::ClickFocus);
        record->addStretch(1);
        // The case of the current record, as the assignment data module tells it.
        QryNmEasig->setHandler(DataSetEvent::AfterScroll, [this](DataSet &ds) {
            // Runs on each scroll, so the case follows the current record. A SELECT without
            // CAS_CONT leaves the case as it was.
            if (Field *caseField = ds.findField(QStringLiteral("CAS_CONT")))
                SetCasCont(caseField->value());
        });
        // A lookup button of the window, which the creation hands the window's connection.
        auto *lookup = new TQPField(this);
        // The creation test looks the button up by this name and checks that it received the
        // form's connection.
        lookup->setObjectName(QStringLiteral("QPFldCOD_EMPL"));
        resize(1200, 700);
    }
    SClientDataSet *QryNmEasig;
    // Keyed by object name; the widgets belong to the scroll area's content and die with the form.
    std::map<QString, QLineEdit *> controls;
};

class MasterForm : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        // The platform plugin is chosen when QApplication is built, so the variable has to be set
        // before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        // Locals that are not static would dangle after this function.
        static int argc = 1;
        static char name[] = "test_Ugnnorma";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        // Runs before the first form is opened. The databases lie below this folder, so deleting
        // it later would take them away from running servers.
        QDir(testRoot()).removeRecursively();
        QDir().mkpath(testRoot() + QStringLiteral("/home"));
        // Points the framework at a private home, where the tests expect Version/textos.ini and
        // lib. The user's own settings stay out of the results.
        qputenv("QUORVA_HOME", (testRoot() + QStringLiteral("/home")).toLocal8Bit());
    }

    void TearDown() override
    {
        // The form goes while the scripted dialogs still stand in for real ones, and before its
        // traces are removed.
        m_form.reset();
        // A handle left over from the administration test would make the next form announce itself
        // to a channel that is gone.
        Registry().deleteKey(QStringLiteral("\\SOFTWARE\\QUORVA"));
        // Holds the saved grid colours; left in place it would give later forms other colours than
        // the defaults.
        QFile::remove(testRoot() + QStringLiteral("/home/Version/textos.ini"));
    }

    // Loads the module's context as the host does and creates the form of `user` (not shown).
    TestForm &open(const QString &user, const QString &profile = QStringLiteral("1C"),
                   const QString &filter = QString(), const QString &secret = credential)
    {
        // Clears what the previous form left, such as the auditor flag or the permission letters.
        // Without it a case could pass on the values of the one before.
        frameworkContext() = FrameworkContext{};
        DemoServer &server = demoServer(GetParam());
        // An empty file name marks the PostgreSQL server, which is reached by host and port
        // instead.
        const bool local = !server.file.isEmpty();
        // The arguments go by position: protocol, a fixed text, file or address, user, credential,
        // profile, filter, and version with date. Swapping two of them would still compile.
        storeLoadArguments(moduleContext(),
                           {local ? QStringLiteral("LOCAL") : QStringLiteral("DCOM"),
                            QStringLiteral("prueba"),
                            local ? server.file : QStringLiteral("127.0.0.1:%1").arg(server.port), user,
                            secret, profile, filter, QStringLiteral("1.0;2026-03-16")});
        // The login checks the user against this program, so it must be set before FormCreate.
        // SINPROG is refused for exactly this name.
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
        // The new form is constructed before the old one is destroyed by the assignment.
        // References from an earlier open() are dead from here on.
        m_form = std::make_unique<TestForm>();
        // Called by hand after the constructor, so that the descendant's dataset and controls
        // already exist when the creation steps look for them.
        m_form->FormCreate();
        return *m_form;
    }

    static TQNavegador::NavigateButtons buttons(std::initializer_list<TQNavegador::NavigateBtn> list)
    {
        return TQNavegador::NavigateButtons(list);
    }

    bool menuVisible(const char *name) { return m_form->menuItem(QLatin1String(name))->isVisible(); }

    // The order of these three members matters. They are destroyed from the bottom up: the form
    // first, then the scope that redirects the dialogs, then the script itself.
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
        // Position just after the type letter. indexOf gives -1 for a missing letter, so the
        // largest of the three is the one present: in "12CSNSNSSNSN" C is at 2 and pos becomes 3,
        // past a profile number of two digits.
        const int pos =
            std::max(profile.indexOf(u'C'), std::max(profile.indexOf(u'D'), profile.indexOf(u'A'))) + 1;
        const Permisos p = permisosDelPerfil(profile, pos);
        QString letters;
        // Joins the rights into one text, so a wrong letter shows its place in the failure
        // message. For "1DNNNNNSNSN" the first five become S and the last four stay SNSN, which
        // gives SSSSSSNSN.
        for (const QString &e : p.E)
            letters += e;
        EXPECT_EQ(p.apply, c.apply) << c.profile;
        EXPECT_EQ(letters, QLatin1String(c.letters)) << c.profile;
        EXPECT_EQ(p.auditor, c.auditor) << c.profile;
    }
    // What follows the nine letters is the number, and "0" stands in when nothing follows. The
    // administration test relies on that zero.
    EXPECT_EQ(numeroDelPerfil(QStringLiteral("1CSSSSSSSSS4711"), 2), QStringLiteral("4711"));
    EXPECT_EQ(numeroDelPerfil(QStringLiteral("1CSSSSSSSSS"), 2), QStringLiteral("0"));
}

TEST(MasterFormRules, HallarVariyValorTakesOnePairAtATime)
{
    QString text = QStringLiteral("AND UPPER(NRO_CONT) = 'C-1' and RMT_EASI=12 AND EST_REGI = 'A'");
    bool more = true;
    QStringList pairs;
    // Each call cuts one pair off the front of the text and says whether more remain. The third
    // call delivers EST_REGI and clears the flag at once, so the loop yields three pairs and no
    // empty fourth.
    while (more) {
        QString name, value;
        HallarVariyValor(text, more, name, value);
        pairs << name + u'=' + value;
    }
    // UPPER( ), the quotes, a lower case "and" and missing blanks around the equals sign all
    // disappear from the result.
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("NRO_CONT=C-1"), QStringLiteral("RMT_EASI=12"),
                                  QStringLiteral("EST_REGI=A")}));
    // A text that does not begin with AND gives no pair. The flag still has to drop, or a loop
    // like the one above would not end.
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
    // For ORA the base stays empty and its name moves to the server's place; the third argument,
    // here "x", does not appear.
    EXPECT_EQ(connectionCaption(QStringLiteral("ORA"), QStringLiteral("orasrv"), QStringLiteral("x"),
                                QStringLiteral("DCOM")),
              QStringLiteral("    Motor :ORA  Base :  Servidor : orasrv     Protocolo: DCOM"));
    // The numbers hold red in the lowest byte: 255 is red, 16711680 is 255 * 65536 and so blue,
    // 32768 is 128 * 256 and so a mid green. An engine without a mark gives no value instead of
    // black.
    EXPECT_EQ(engineColour(QStringLiteral("ORA")), 255);
    EXPECT_EQ(engineColour(QStringLiteral("MSSQL")), 16711680);
    EXPECT_EQ(engineColour(QStringLiteral("PG")), 32768);
    EXPECT_EQ(engineColour(QStringLiteral("SQLITE")), std::nullopt);
    // One letter stands for each kind of exception. A plain Exception gets X although the database
    // and conversion errors have their own letters, and a null pointer gives G instead of being
    // rethrown.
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
    // A failed creation step reports through a dialog. Asserting an empty list first puts the
    // dialog's text into the failure, where the later checks would only show its effects.
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_FALSE(f.loginRefused());
    EXPECT_EQ(f.cmbEmpresa->count(), 2);
    EXPECT_EQ(f.cmbEmpresa->Codigos(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(f.cmbEmpresa->codigo(), QStringLiteral("1"));
    // The application tag carries the number of the working company; the tests read it after each
    // company change.
    EXPECT_EQ(applicationTag(), 1);
    EXPECT_EQ(f.dbtEmpresa->text(), QStringLiteral("ISPV"));
    EXPECT_EQ(f.pnlPrograma->text(), QStringLiteral("QNmEasig"));
    EXPECT_EQ(f.findChild<TQPField *>(QStringLiteral("QPFldCOD_EMPL"))->Servidor(), f.DCOMCnction);
    EXPECT_TRUE(f.pnlUsuario->text().endsWith(QStringLiteral(":DEMO")));
    // The two engines are reached by different protocols, so the start and end of the caption
    // differ. The middle holds a path or port that changes between machines and is not compared.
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
    // The condition 1=0 opens the dataset with its fields but without rows, so the list is active
    // and empty at the same time.
    EXPECT_EQ(f.QryNmEasig->recordCount(), 0);
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(),
              QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 AND 1=0"));
    // The framework context keeps the statement, and the audit filter test later needs it in the
    // state the company change left.
    EXPECT_EQ(frameworkContext().gStSqlMaestro, f.QryNmEasig->commandText());
    EXPECT_EQ(frameworkContext().gStFormatoFecha, QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(),
              buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast, Nav::nbInsert, Nav::nbDelete,
                       Nav::nbEdit, Nav::nbPost, Nav::nbCancel}));
    // A negative column means that the grid has none for this field. Only the auditor gets the
    // audit columns.
    EXPECT_LT(f.DBGFrm->columnOf(QStringLiteral("ACT_USUA")), 0);
    // The run-time items exist, and the calculator moved from "?" to "Herramientas".
    EXPECT_NE(f.menuItem(QStringLiteral("SumatoriaColumna1")), nullptr);
    // Both items exist in the menus and only their visibility differs, so the check reads the flag
    // of each.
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
    // The auditor's letters come out as NNNSSNNNN whatever the profile says. The two S leave
    // navigation and printing, so the four moving buttons remain and those for changing records
    // are gone.
    EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(), buttons({Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast}));
    EXPECT_TRUE(f.QryNmEasig->isReadOnly());
    // With autoEdit on, typing into a bound control would try to start an edit on a dataset that
    // refuses it.
    EXPECT_FALSE(f.dtsFrm->autoEdit());
    EXPECT_TRUE(f.spbReporte->isEnabled());
    EXPECT_TRUE(f.SpExportaExcel->isEnabled());
    EXPECT_TRUE(f.DBQbe1->isEnabled());
    EXPECT_FALSE(menuVisible("BorradoenGrupo1"));
    EXPECT_FALSE(menuVisible("ActualizacionenGrupo1"));
    // TestForm defines four grid columns and none of these, so finding them proves that the form
    // added them.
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
    // The order counts: SINNAV has to stay last, because the check after the loop reads the
    // context left by the last form.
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
    // Each round replaces the form and resets the context, but the dialog list goes on growing;
    // the assertion therefore also stops at a message left by an earlier user.
    for (const Case &c : cases) {
        TestForm &f = open(QLatin1String(c.user));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << c.user << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(f.QNvgdrFrm->VisibleButtons(), c.nav) << c.user;
        EXPECT_EQ(f.DBQbe1->isEnabled(), c.qbe) << c.user;
        EXPECT_EQ(f.spbReporte->isEnabled(), c.print) << c.user;
        EXPECT_EQ(f.menuItem(QStringLiteral("Imprimir1"))->isEnabled(), c.print) << c.user;
        EXPECT_EQ(menuVisible("ActualizacionenGrupo1"), c.groupedUpdate) << c.user;
        EXPECT_EQ(menuVisible("BorradoenGrupo1"), c.groupedDelete) << c.user;
        // Missing rights take buttons and menu items away but do not lock the dataset; only the
        // auditor's dataset is read-only.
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
    // Company 0 comes first in the list, yet the form starts on company 1. The indexes used below
    // are places in this list: 2 is company 2, 0 is company 0, 1 is company 1.
    EXPECT_EQ(f.cmbEmpresa->codigo(), QStringLiteral("1"));
    const QColor buttonFace = Colors::toQColor(Colors::BtnFace);
    const QColor info = Colors::toQColor(Colors::InfoBk);
    EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), buttonFace);

    f.cmbEmpresa->setCurrentIndex(2); // company 2, not the initial one
    // The handler is called directly after the index is set, so the test does not depend on the
    // combo box reporting a change made by code.
    f.cmbEmpresaChange();
    EXPECT_EQ(applicationTag(), 2);
    EXPECT_EQ(moduleContext().gStCodEmpr, QStringLiteral("2"));
    EXPECT_EQ(f.dbtEmpresa->text(), QStringLiteral("AGUALTI"));
    // The status line changes colour as soon as the company differs from the one the form started
    // with, to warn the clerk.
    for (QWidget *panel :
         std::initializer_list<QWidget *>{f.Panel4, f.PD, f.pnlUsuario, f.pnlPrograma, f.pnlEmpresa})
        EXPECT_EQ(panel->palette().color(QPalette::Window), info) << panel->objectName().toStdString();
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(),
              QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 2 AND 1=0"));

    f.cmbEmpresa->setCurrentIndex(0);
    f.cmbEmpresaChange();
    EXPECT_EQ(applicationTag(), 0);
    EXPECT_FALSE(f.QNvgdrFrm->VisibleButtons().contains(Nav::nbInsert));
    // Company 0 drops the COD_EMPR condition altogether but keeps 1=0, so the list of all
    // companies does not load by itself.
    EXPECT_EQ(f.QryNmEasig->commandText().trimmed(), QStringLiteral("SELECT * FROM NM_EASIG WHERE 1=0"));

    f.cmbEmpresa->setCurrentIndex(1);
    f.cmbEmpresaChange();
    // Going back to the first company restores both the insert button and the plain colour. A
    // change that only ever removed the button would fail here.
    EXPECT_TRUE(f.QNvgdrFrm->VisibleButtons().contains(Nav::nbInsert));
    EXPECT_EQ(applicationTag(), 1);
    EXPECT_EQ(f.Panel4->palette().color(QPalette::Window), buttonFace);
}

TEST_P(MasterForm, InitialFilterOpensTheRecordsItNamesOrBehavesAsNone)
{
    {
        // The filter arrives wrapped in double quotes, as an argument of the host, and begins with
        // AND because it continues the company's condition.
        TestForm &f =
            open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'A'\""));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        ASSERT_GT(f.QryNmEasig->recordCount(), 0);
        for (f.QryNmEasig->first(); !f.QryNmEasig->eof(); f.QryNmEasig->next())
            EXPECT_EQ(f.QryNmEasig->fieldByName(QStringLiteral("EST_REGI"))->asString(), QStringLiteral("A"));
        // The flag is off again once creation has ended, so later queries of the same form are not
        // taken for the initial one.
        EXPECT_FALSE(frameworkContext().gBoFiltroInicial);
    }
    {
        // A filter that names no field of the dataset is no filter.
        TestForm &f =
            open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND XYZ_ABCD = 1\""));
        // The unknown column must reach neither the database, which would raise an error, nor the
        // branch that inserts a record.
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
        // Drops the new record, so the form is not destroyed in the middle of an insert.
        f.QryNmEasig->cancel();
    }
}

TEST_P(MasterForm, AnnouncesItselfToTheAdministrationWindowWhenTheHandleMatches)
{
    QLocalServer admon;
    // The process number keeps two test programs running at once from sharing a channel.
    const QString channel = QStringLiteral("quorva-admon-test-%1").arg(QCoreApplication::applicationPid());
    // A run that crashed can leave its socket file behind, and listen would then fail.
    QLocalServer::removeServer(channel);
    ASSERT_TRUE(admon.listen(channel));
    QByteArray received;
    // Appends whatever arrives, since a message may come in more than one piece. The captured
    // buffer lives in the test body, which outlasts the server's signals.
    QObject::connect(&admon, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = admon.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&, socket] { received += socket->readAll(); });
    });
    Registry registry;
    const QString key = QStringLiteral("\\SOFTWARE\\QUORVA\\QNmEasig");
    // The form compares this handle with the number in its profile. The profile "1C" carries none,
    // which counts as "0", so 0 is a match.
    registry.writeInteger(key, QStringLiteral("HANDLE"), 0); // the profile carries no number: "0"
    registry.writeString(key, QStringLiteral("ADMON"), channel);

    TestForm &f = open(QStringLiteral("DEMO"));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    // The socket needs the event loop to deliver, hence the wait. The line feed marks the end of
    // the message, so the comparison below sees it complete.
    QTRY_VERIFY_WITH_TIMEOUT(received.contains('\n'), 5000);
    EXPECT_EQ(received, QStringLiteral("1029 %1\n").arg(static_cast<quint64>(f.winId())).toUtf8());
    EXPECT_FALSE(registry.keyExists(key)); // the administration's hand-over is consumed
    // The channel name moves into the context before its registry key disappears, so the form can
    // still reach the administration window later.
    EXPECT_EQ(frameworkContext().gHwndAdmon, channel);
}

TEST_P(MasterForm, RefusedLoginsShowTheServersReasonAndLeaveTheWindowWithoutData)
{
    // Two ways to fail: a known user with a wrong credential, and a right credential without
    // access to the program. Both have to end in the same state.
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
        // The dialogs collect over the whole test, so without this the second case would count two
        // messages.
        m_dialogs.clear();
        TestForm &f = open(QLatin1String(c.user), QStringLiteral("1C"), QString(), QLatin1String(c.secret));
        ASSERT_EQ(m_dialogs.shown().size(), 1) << c.user;
        // Without the error library its own message comes first, then what failed.
        EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(QString::fromUtf8(c.message)))
            << m_dialogs.shown().at(0).text.toStdString();
        // The form object still exists after a refusal, but its dataset stays closed and the
        // company list empty. Code that uses such a form has to ask loginRefused first.
        EXPECT_TRUE(f.loginRefused());
        EXPECT_FALSE(f.QryNmEasig->isActive());
        EXPECT_EQ(f.cmbEmpresa->count(), 0);
    }
}

// ---- record operations ---------------------------------------------------------------------------------

TEST_P(MasterForm, ViewsToggleBetweenTableAndRecord)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    // The children of a window that is not shown report isVisible as false, so the toggles could
    // not be told apart without this.
    f.show();
    EXPECT_TRUE(f.DBGFrm->isVisible());
    EXPECT_FALSE(f.ScBFrm->isVisible());
    f.SpeedButton1->click();
    EXPECT_TRUE(f.ScBFrm->isVisible());
    EXPECT_FALSE(f.DBGFrm->isVisible());
    f.SpeedButton1->click();
    EXPECT_TRUE(f.DBGFrm->isVisible());
    // The menu item does the same as the button: it switches from the table back to the record.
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
    // The copied record is shared by the whole program, so it was emptied above; an earlier test
    // may have copied something.
    f.SpeedButton4->click();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_USUA"))->asString(), QStringLiteral("DEMO"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("A"));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("ACT_HORA"))->isNull());
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("NRO_CONT"))->isNull());
    ds.cancel();

    ds.first();
    // The source has to be marked M. Only then does the A in the pasted record show that the audit
    // fields were written anew and not copied.
    ASSERT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("M"));
    const Variant contract = ds.fieldByName(QStringLiteral("NRO_CONT"))->value();
    const Variant amount = ds.fieldByName(QStringLiteral("SUE_VJEF"))->value();
    f.menuItem(QStringLiteral("CopiarRegistro1"))->trigger();
    // Moves away from the copied record, so that the values can only come from the saved copy and
    // not from the row that happens to be current.
    ds.last();
    f.menuItem(QStringLiteral("PegarRegistro1"))->trigger();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NRO_CONT"))->value(), contract);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("SUE_VJEF"))->value(), amount);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("A"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_USUA"))->asString(), QStringLiteral("DEMO"));
    // The pasted record is dropped unposted, which leaves the shared database as it was.
    ds.cancel();
}

TEST_P(MasterForm, DownOnTheLastRowAddsNoRowWithoutInsertPermission)
{
    // The same key press runs for both users. Without the second one the test would also pass on a
    // grid that ignores the Down key for everybody.
    for (const char *user : {"SININS", "DEMO"}) {
        TestForm &f =
            open(QLatin1String(user), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
        f.show();
        SClientDataSet &ds = *f.QryNmEasig;
        // With two records or more, last() really moves and the key is pressed at the end of the
        // list.
        ASSERT_GT(ds.recordCount(), 1) << user;
        const int count = ds.recordCount();
        ds.last();
        f.DBGFrm->setFocus();
        QTest::keyClick(f.DBGFrm, Qt::Key_Down);
        if (QLatin1String(user) == QLatin1String("SININS")) {
            EXPECT_EQ(ds.state(), DataSetState::Browse);
            // Neither an extra row nor a jump to another record may result; the position still
            // equals the count.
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
    // Separators have no caption of interest and would add empty texts to the list.
    for (QAction *a : f.columnJumpItems())
        if (!a->isSeparator())
            captions << a->text();
    // The order is alphabetical by label and not that of the grid, where "Secuencial Asignación"
    // comes first.
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Estado Asignación"), QStringLiteral("Nro. Contrato"),
                           QStringLiteral("Secuencial Asignación"), QStringLiteral("Valor Jefatura")}));
    f.QryNmEasig->close();
    // An empty condition loads the company's records and takes the place of the empty start list.
    f.Qquery(QString());
    // The caption comes as a menu gives it, with blanks and an accelerator mark; both have to be
    // ignored when the column is looked up.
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
    // The sum works on the grid's current column, so the cell has to be chosen before the menu
    // item is triggered.
    f.DBGFrm->setCurrentIndex(
        f.DBGFrm->dataModel()->index(0, f.DBGFrm->columnOf(QStringLiteral("SUE_VJEF"))));
    QTRY_VERIFY(QApplication::focusWidget() == f.DBGFrm);
    // The expected total is added up here from the dataset's own rows, independently of the form's
    // sum.
    double expected = 0;
    for (int row = 0; row < f.QryNmEasig->recordCount(); ++row)
        f.QryNmEasig->readRecord(
            row, [&] { expected += f.QryNmEasig->fieldByName(QStringLiteral("SUE_VJEF"))->asFloat(); });
    // The total must pass 1000, or the formatted text would hold no thousands separator for the
    // check below to find.
    ASSERT_GT(expected, 1000);
    f.menuItem(QStringLiteral("SumatoriaColumna1"))->trigger();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().at(0).text,
              QStringLiteral("Valor Jefatura : ") + formatFloat(QStringLiteral("#,###.##"), expected));
    EXPECT_TRUE(m_dialogs.shown().at(0).text.contains(u'.')); // thousands, in the clerk's separators

    m_dialogs.clear();
    // NRO_CONT holds text. The form has to refuse it with a message and not show a sum of 0.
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
    // Replaces the colour dialog by a fixed answer, because a modal dialog would hold the test up.
    f.chooseColour = [](const QColor &) { return QColor(255, 0, 0); };
    f.menuItem(QStringLiteral("ColorFilaA1"))->trigger();
    f.chooseColour = [](const QColor &) { return QColor(1, 2, 3); };
    f.menuItem(QStringLiteral("ColorFoco1"))->trigger();
    EXPECT_EQ(f.DBGFrm->FColorA, Colors::rgb(255, 0, 0));
    EXPECT_TRUE(frameworkContext().gBoColoresGrilla);
    // The answer has to wait in the script before close(), which asks its question while it runs.
    m_dialogs.answer(DialogAnswer::Yes);
    f.close();
    EXPECT_EQ(m_dialogs.shown().at(0).text,
              QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"));
    IniFile ini(testRoot() + QStringLiteral("/home/Version/textos.ini"));
    // A colour with a known name is stored by that name. Others are stored as a number with blue
    // first: QColor(1, 2, 3) becomes $00030201.
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA")),
              QStringLiteral("clRed"));
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco")),
              QStringLiteral("$00030201"));
    // Colour B was not touched and is saved all the same, so the file describes the whole grid.
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB")),
              QStringLiteral("clInfoBk"));

    m_dialogs.clear();
    TestForm &again = open(QStringLiteral("DEMO"));
    // The second form reads the file on creation, from the home folder both forms share.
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
    // The scripted answer is queued before the button is pressed, since the confirmation opens
    // inside BtnClick.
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
    // An entry pairs a dataset with a callback that runs before that dataset is posted. This one
    // counts its calls and aborts, so the database is left alone.
    f.ListaBeforePost << TfrmFormaMaestro::BeforePostEntry{&ds, [&](DataSet &) {
                                                               ++calls;
                                                               Abort(); // stop before anything is written
                                                           }};
    ds.edit();
    // Emptied first, so that a value found after the failed post can only be the new stamp.
    ds.fieldByName(QStringLiteral("ACT_HORA"))->clear();
    // The abort has to reach the caller. Swallowed inside the form, it would make the post look
    // successful.
    EXPECT_THROW(ds.post(), EAbort);
    EXPECT_EQ(calls, 1);
    // The callback stopped the post, yet the time is set: the stamp is written before the
    // registered callback runs.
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
        // Lets the pending layout work run, or the positions measured below would still be those
        // of the old size.
        QCoreApplication::processEvents();
        const QImage shot = f.grab().toImage();
        shot.save(testRoot() + QStringLiteral("/masterform-%1x%2.png").arg(size.width()).arg(size.height()));
        // Both rectangles are mapped into the form's coordinates. The widgets have different
        // parents, so their own positions could not be compared.
        const QRect logo(f.PnlQuorva->mapTo(&f, QPoint(0, 0)), f.PnlQuorva->size());
        for (QWidget *w : std::initializer_list<QWidget *>{f.SpdBttnCorreo, f.QNvgdrFrm, f.spAccessExport,
                                                           f.cmbEmpresa, f.SpFiltroFecha}) {
            const QRect r(w->mapTo(&f, QPoint(0, 0)), w->size());
            // Each control must lie wholly inside the form and clear of the logo, which shares the
            // top of the window with the toolbar.
            EXPECT_TRUE(f.rect().contains(r)) << w->objectName().toStdString() << " at " << size.width();
            EXPECT_FALSE(r.intersects(logo)) << w->objectName().toStdString() << " at " << size.width();
        }
        // Half of the window height is the least the grid may get: 352 pixels on the smaller
        // screen.
        EXPECT_GE(f.DBGFrm->height(), size.height() / 2) << size.width();
        // A width equal to the size hint means that the navigator is neither squeezed nor
        // stretched by the toolbar.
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
    // The event is sent straight to the button, so the test does not depend on a real mouse
    // pointer.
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
    // The key goes in without Shift and would type a small "a". The capital found in the editor is
    // therefore the form's work.
    QTest::keyClick(f.DBGFrm, Qt::Key_A);
    auto *editor = f.DBGFrm->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("A"));
    // Takes the focus out of the cell editor, and the cancel after it discards the edit that
    // typing began.
    f.DBGFrm->setFocus();
    f.QryNmEasig->cancel();

    // Without a calculator the clerk is told so.
    f.calculatorProgram = QStringLiteral("/nonexistent/calculator");
    // The program path set above does not exist, so starting it fails and the form has to tell the
    // clerk.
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
    // The scaling applies below this height only. The assertion stops the test on a larger screen,
    // where its expectations would not hold.
    ASSERT_LT(screen.height(), 1440);
    // An initial filter naming the workflow case scales the window by the screen's width over 1600.
    // The font never goes below 8 points (nor grows to reach them), where a clerk could not read it.
    TestForm &scaled =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND CAS_CONT = 0\""));
    const double factor = screen.width() / 1600.0;
    // Below 0.6 a font of 12 points shrinks to less than 8, which is needed to see the lower limit
    // at work.
    ASSERT_LT(factor, 0.6);
    EXPECT_EQ(scaled.font().pointSizeF(), 8.0);
    for (const double points : {20.0, 12.0, 6.0}) {
        QWidget window;
        QFont font = window.font();
        font.setPointSizeF(points);
        window.setFont(font);
        scaled.AjustarResolucion(&window);
        // On a screen 800 pixels wide the factor is 0.5. Then 20 points become 10, 12 would become
        // 6 and stop at 8, and 6 stays 6, because a font already below the limit is neither shrunk
        // nor raised.
        EXPECT_NEAR(window.font().pointSizeF(), std::max(points * factor, std::min(points, 8.0)), 0.01)
            << points;
    }
    scaled.QryNmEasig->cancel(); // the new record the filter's case asked for
    TestForm &plain = open(QStringLiteral("DEMO"));
    EXPECT_EQ(plain.font().pointSizeF(), 8.0);
}

} // namespace

namespace {

// ---- the quick filters' rules ----------------------------------------------------------------------------

TEST(MasterFormFilters, MainTableAliasAndTheBaseSelect)
{
    // Table names match in either case, and the alias comes back in capitals.
    EXPECT_EQ(aliasTablaPrincipal(QStringLiteral("select a.* from nm_easig a, bi_emple b where a.x = b.x"),
                                  QStringLiteral("NM_EASIG")),
              QStringLiteral("A"));
    // The word after the table is WHERE, which must not be taken for an alias.
    EXPECT_EQ(aliasTablaPrincipal(QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1"),
                                  QStringLiteral("NM_EASIG")),
              QString());
    // The main table is found behind a comma too, so its place in the FROM list does not matter.
    EXPECT_EQ(aliasTablaPrincipal(QStringLiteral("SELECT * FROM BI_EMPLE B, NM_EASIG E"),
                                  QStringLiteral("NM_EASIG")),
              QStringLiteral("E"));
    // Without a main table there is nothing to look for, and the result is empty in spite of the
    // alias in the text.
    EXPECT_EQ(aliasTablaPrincipal(QStringLiteral("SELECT * FROM NM_EASIG A"), QString()), QString());

    struct Case
    {
        const char *name, *sql, *alias, *condition, *expected;
    } cases[] = {
        // The company WHERE goes on with the filter's condition; the rest of the old WHERE is dropped.
        {"company where", "SELECT * FROM NM_EASIG WHERE COD_EMPR =1 AND 1=0", "",
         "Where COD_EMPR = 1 and EST_REGI='A'",
         "SELECT * FROM NM_EASIG WHERE   COD_EMPR = 1 and EST_REGI='A' X"},
        {"alias", "SELECT A.* FROM NM_EASIG A WHERE A.COD_EMPR = 1 AND 1=0", "A",
         "WHERE A.COD_EMPR = :P AND A.ACT_HORA >= :F",
         "SELECT A.* FROM NM_EASIG A WHERE   A.COD_EMPR = :P AND A.ACT_HORA >= :F X"},
        // Another WHERE: the base is the text before it, the condition keeps its own WHERE.
        {"other where", "SELECT * FROM NM_EASIG WHERE EST_REGI = 'A' AND COD_EMPR = 1", "",
         "Where COD_EMPR = 1", "SELECT * FROM NM_EASIG  Where COD_EMPR = 1 X"},
        {"no where", "SELECT * FROM NM_EASIG", "", "Where COD_EMPR = 1",
         "SELECT * FROM NM_EASIG Where COD_EMPR = 1 X"},
    };
    // The order text "X" has to close the statement in each case. The blanks are compared exactly,
    // so three of them after WHERE are part of the expected result.
    for (const Case &c : cases)
        EXPECT_EQ(sqlFiltroMaestro(QLatin1String(c.sql), QLatin1String(c.alias), 1,
                                   QLatin1String(c.condition), QStringLiteral("X")),
                  QLatin1String(c.expected))
            << c.name;
}

TEST(MasterFormFilters, SavedQueryConditionAndOrder)
{
    // The field types here decide how a value of the saved query is written: as a number, a quoted
    // text, a date or an expression.
    MemoryDataSet master;
    master.addField(QStringLiteral("RMT_EASI"), FieldType::Integer);
    master.addField(QStringLiteral("NRO_CONT"), FieldType::String, 12);
    master.addField(QStringLiteral("FEC_DESD"), FieldType::DateTime);
    master.addField(QStringLiteral("SUE_VJEF"), FieldType::Float);
    master.addField(QStringLiteral("OBS_ERVA"), FieldType::String, 250);
    const QString folder = testRoot() + QStringLiteral("/rules");
    QDir().mkpath(folder);
    // Writes a query file with its two sections and reads it back for company 3. The file is cut
    // to zero length on each call, so no line of an earlier case remains.
    auto run = [&](const QString &sql, const QString &order, bool upper = true) {
        const QString file = folder + QStringLiteral("/q.qqb");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((QStringLiteral("[SQL]\n") + sql + QStringLiteral("\n[ORDER]\n") + order + u'\n').toUtf8());
        f.close();
        return filtroConsultaGuardada(file, master, 3, upper);
    };
    // What stands before the first equals sign is the column, the rest is operator and value.
    // "RMT_EASI=<100" thus gives RMT_EASI<100, and a value without an operator is compared for
    // equality.
    struct Case
    {
        const char *name, *line, *term;
    } cases[] = {
        {"operator without blanks", "RMT_EASI=<100", " and RMT_EASI<100"},
        {"text with %: like", "NRO_CONT=2013-%", " and NRO_CONT like '2013-%'"},
        {"text without %: equality", "NRO_CONT=2013-000052", " and NRO_CONT='2013-000052'"},
        {"a quote stays inside its literal", "OBS_ERVA=O'BRIEN' OR '1'='1",
         " and OBS_ERVA='O''BRIEN'' OR ''1''=''1'"},
        {"date equality", "FEC_DESD=2026-03-01", " and FEC_DESD='2026-03-01'"},
        {"date range", "FEC_DESD=BETWEEN '2026-01-01' AND '2026-02-01'",
         " and FEC_DESD BETWEEN '2026-01-01' AND '2026-02-01'"},
        {"date placeholder skipped", "FEC_DESD=yyyy-mm-dd", ""},
        {"expression", "SUE_VJEF=EXPR(SUE_VJEF > 10)", " and (SUE_VJEF > 10)"},
        {"number", "SUE_VJEF=1500.5", " and SUE_VJEF=1500.5"},
        {"a number field's text is no SQL", "SUE_VJEF=1 OR 1=1", " and SUE_VJEF='1 OR 1=1'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(QLatin1String(c.line), QString()).condicion,
                  QStringLiteral("Where COD_EMPR = 3") + QLatin1String(c.term))
            << c.name;
    // The last argument only picks the case of the company column in the condition; the filter
    // itself is unchanged.
    EXPECT_EQ(run(QStringLiteral("RMT_EASI=5"), QString(), false).condicion,
              QStringLiteral("Where cod_empr = 3 and RMT_EASI=5"));
    // Order: the column is cut to 8 characters, the direction read from the 12th; nothing else gets in.
    EXPECT_EQ(run(QStringLiteral("RMT_EASI=5"),
                  QStringLiteral("0=NRO_CONT - DESC\n1=SUE_VJEFXX - ASC\n2=RMT_EASI - ASC; DROP"))
                  .orden,
              QStringLiteral("ORDER BY NRO_CONT DESC,SUE_VJEF ASC"));
    // EXPECT_THROW would not show the message, and the clerk has to read there which column is
    // wrong. Reaching the line after the call is itself a failure.
    try {
        run(QStringLiteral("XYZ_ABCD=1"), QString());
        ADD_FAILURE() << "a column the window lacks";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("XYZ_ABCD"))) << e.message().toStdString();
    }
}

TEST(MasterFormRules, GroupedUpdateOffersTheDataFieldsButTheAuditAndCaseOnes)
{
    MemoryDataSet ds;
    ds.addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
    ds.addField(QStringLiteral("NRO_CONT"), FieldType::String, 12)
        ->setDisplayLabel(QStringLiteral("Contrato"));
    ds.addField(QStringLiteral("SUE_VJEF"), FieldType::Float);
    ds.addField(QStringLiteral("FEC_DESD"), FieldType::DateTime);
    ds.addField(QStringLiteral("ACT_USUA"), FieldType::String, 8);
    ds.addField(QStringLiteral("cas_cont"), FieldType::Integer);
    ds.addField(QStringLiteral("BMP_FOTO"), FieldType::Blob);
    ds.addField(QStringLiteral("DtfNombre"), FieldType::String, 40, FieldKind::Calculated);
    QStringList rows;
    TListaCampos structure;
    // Fills the list from the dataset's fields alone, so the rule can be tested without a window.
    TFrmGnUpdate::estructura(ds, structure);
    for (const TArregloCampos &c : structure)
        rows << c.Campo + u'|' + c.Descripcion + u'|' + c.Tipo + u'|' + c.Valor;
    // Left out are the company, the audit field, the case in spite of its small letters, and the
    // calculated field. The type letter is S, N or D and empty for a blob; a field without a label
    // shows its name.
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("NRO_CONT|Contrato|S|"), QStringLiteral("SUE_VJEF|SUE_VJEF|N|"),
                           QStringLiteral("FEC_DESD|FEC_DESD|D|"), QStringLiteral("BMP_FOTO|BMP_FOTO||")}));
}

// ---- the form's components -----------------------------------------------------------------------------

TEST_P(MasterForm, ChangeLogNotesGroupedListAndHelpCursorAreReadyAfterCreation)
{
    DemoServer &server = demoServer(GetParam());
    // The glyph depends on the notes stored for the window, so old ones have to go before the form
    // opens.
    server.execute(QStringLiteral("DELETE FROM GN_NOTAS WHERE FOR_NOTA = 'frmFormaMaestro'"));
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(f.NotasQuorva->glyphName(), QStringLiteral("NOTAS"));
    EXPECT_EQ(f.NotasQuorva->Servidor(), f.DCOMCnction);
    EXPECT_EQ(f.NotasQuorva->Usuario(), QStringLiteral("DEMO"));
    // This name is the key under which the notes are stored; the statements in this test use the
    // same one.
    EXPECT_EQ(f.NotasQuorva->Forma(), QStringLiteral("frmFormaMaestro"));
    EXPECT_EQ(f.NotasQuorva->TituloForma(), QStringLiteral("Prueba Forma Maestra"));
    ASSERT_NE(screenCursor(5), nullptr);
    EXPECT_EQ(screenCursor(5)->shape(), Qt::WhatsThisCursor);
    QStringList offered;
    for (const TArregloCampos &c : f.ListaCampos())
        offered << c.Campo;
    EXPECT_TRUE(offered.contains(QStringLiteral("NRO_CONT")));
    // TestForm does not declare FEC_DESD, so the list is built from the fields of the opened table
    // and not only from those set up by hand.
    EXPECT_TRUE(offered.contains(QStringLiteral("FEC_DESD")));
    for (const char *left : {"COD_EMPR", "ACT_USUA", "ACT_HORA", "ACT_ESTA", "CAS_CONT"})
        EXPECT_FALSE(offered.contains(QLatin1String(left))) << left;

    // An edited record leaves its audit row, by the user working.
    EXPECT_EQ(f.QDtstLgFrm->dataSet(), f.QryNmEasig);
    EXPECT_EQ(f.QDtstLgFrm->usuario(), QStringLiteral("DEMO"));
    SClientDataSet &ds = *f.QryNmEasig;
    ASSERT_GT(ds.recordCount(), 0);
    // The key and the old text are kept to find the record in the database and to put it back at
    // the end.
    const int number = ds.fieldByName(QStringLiteral("RMT_EASI"))->asInteger();
    const QString before = ds.fieldByName(QStringLiteral("OBS_ERVA"))->asString();
    // Other edits may have been logged before, so the test compares the count before and after and
    // not a fixed number.
    const int logged = server
                           .value(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE TIP_OPER = 'E' AND "
                                                 "COD_USUA = 'DEMO' AND NOM_TABL = 'NM_EASIG'"))
                           .toInt();
    ds.edit();
    ds.fieldByName(QStringLiteral("OBS_ERVA"))->setAsString(QStringLiteral("Revisado en la prueba"));
    ds.post();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(server
                  .value(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE TIP_OPER = 'E' AND COD_USUA = "
                                        "'DEMO' AND NOM_TABL = 'NM_EASIG'"))
                  .toInt(),
              logged + 1);
    // Reads the table through the server and not through the form, which proves that the change
    // was written and does not just sit in the dataset.
    EXPECT_EQ(server
                  .value(QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI = %1")
                             .arg(number))
                  .toString(),
              QStringLiteral("Revisado en la prueba"));
    // The other tests of this engine use the same records, so the old text is written back. This
    // adds a second audit row, after the count was compared.
    ds.edit();
    ds.fieldByName(QStringLiteral("OBS_ERVA"))->setAsString(before);
    ds.post();

    // With a note of the window the glyph says so when the window opens.
    server.execute(QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, TEM_NOTA, USU_NOTA) VALUES "
                                  "('frmFormaMaestro', 1, 'Pendientes', 'DEMO')"));
    TestForm &again = open(QStringLiteral("DEMO"));
    EXPECT_EQ(again.NotasQuorva->glyphName(), QStringLiteral("NOTASB"));
    server.execute(QStringLiteral("DELETE FROM GN_NOTAS WHERE FOR_NOTA = 'frmFormaMaestro'"));
}

TEST_P(MasterForm, TabMovesThroughTheRecordControlsBothWays)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'C'\""));
    f.show();
    // Without an active window Qt reports no focus widget, and the comparisons below would all
    // fail.
    QApplication::setActiveWindow(&f);
    f.SpeedButton1Click(); // the record view
    QLineEdit *first = f.controls[QStringLiteral("DBEdtNRO_CONT")];
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    // EdtCODEMPL takes the focus by click only, and Qt's own Tab handling would skip it. Finding
    // it in this walk shows that the form moves the focus itself.
    const char *order[] = {"DBEdtCOD_EMPL", "EdtCODEMPL", "DBEdtCOD_JEDE"};
    for (const char *name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), f.controls[QLatin1String(name)]) << name;
    }
    // Going back from DBEdtCOD_JEDE has to stop at the same click-only field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.controls[QStringLiteral("EdtCODEMPL")]);
    // In the grid Tab stays the grid's own: it moves between cells.
    f.SpeedButton1Click();
    f.DBGFrm->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.DBGFrm));
    f.DBGFrm->setCurrentIndex(f.DBGFrm->dataModel()->index(0, 0));
    QTest::keyClick(f.DBGFrm, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(f.DBGFrm));
    // Starting at column 0, one Tab leads to column 1, while the focus stays on the grid.
    EXPECT_EQ(f.DBGFrm->currentIndex().column(), 1);
}

// Runs `act` in the query-by-example window as soon as it is shown (it opens modally).
void whenQbeShown(const std::function<void(TQQBE &)> &act)
{
    // Lives on the heap because this function returns before the dialog opens. The action is
    // copied into the timer's handler, but what it captures must last until the dialog closes.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto *dialog = qobject_cast<TQQBE *>(QApplication::activeModalWidget());
        // The dialog may not exist yet or may not be on screen. The timer then tries again after 5
        // ms.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the action runs: the action may spin the event loop, and a timer still
        // running would start it a second time.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
        // Closes the dialog if the action left it open, for instance after a failed assertion.
        // Otherwise its modal loop would hold the test.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

TEST_P(MasterForm, QueryButtonOpensTheDialogAndRequeriesTheMasterDataset)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    f.show();
    QApplication::setActiveWindow(&f);
    f.SpeedButton1Click(); // in the record view: the query shows its result in the table
    bool shown = false;
    whenQbeShown([&](TQQBE &dialog) {
        shown = true;
        // The row is searched by the end of its reference, so a table name or alias in front of
        // EST_REGI does no harm.
        const QList<QbeCriteriaRow> rows = dialog.criteriaRows();
        int row = -1;
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).reference.endsWith(QLatin1String("EST_REGI")))
                row = r;
        ASSERT_GE(row, 0);
        auto *grid = dialog.findChild<QbeStringGrid *>(QStringLiteral("StringGrid1"));
        grid->setFocus();
        grid->setCurrentCell(row, 1);
        // The editor appears only after the cell becomes current, hence the wait before the keys
        // are sent.
        QTRY_VERIFY(grid->editor());
        QTest::keyClicks(grid->editor(), QStringLiteral("A"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
    });
    // The click returns when the dialog has closed, so the whole action above has run by the next
    // line.
    QTest::mouseClick(f.DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    SClientDataSet &ds = *f.QryNmEasig;
    ASSERT_TRUE(ds.isActive());
    EXPECT_TRUE(ds.commandText().contains(QStringLiteral("EST_REGI"))) << ds.commandText().toStdString();
    // The clerk's criterion must not push the company's condition out, or records of other
    // companies would show.
    EXPECT_TRUE(ds.commandText().contains(QStringLiteral("COD_EMPR = 1"))) << ds.commandText().toStdString();
    ASSERT_GT(ds.recordCount(), 0);
    for (ds.first(); !ds.eof(); ds.next())
        EXPECT_EQ(ds.fieldByName(QStringLiteral("EST_REGI"))->asString(), QStringLiteral("A"));
    EXPECT_TRUE(f.DBGFrm->isVisible());
    EXPECT_FALSE(f.ScBFrm->isVisible());
    // The status panel shows the number of records found by the query.
    EXPECT_EQ(f.Panel4->text(), QString::number(ds.recordCount()));
}

// ---- the quick filters on the window ---------------------------------------------------------------------

TEST_P(MasterForm, SavedQueriesOfTheDropDownRerunWithTheCompanyAndTheirOrder)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    // Removes the folder, not just its files, to cover a user who has not saved a query yet.
    QDir(f.carpetaConsultas()).removeRecursively();
    f.PpFiltro->popup(QPoint(0, 0)); // no folder: the list says there is nothing
    f.PpFiltro->hide();
    // One disabled entry stands in for an empty menu, so the clerk sees a reason and cannot
    // trigger it.
    ASSERT_EQ(f.PpFiltro->actions().size(), 1);
    EXPECT_FALSE(f.PpFiltro->actions().at(0)->isEnabled());

    QDir().mkpath(f.carpetaConsultas());
    auto write = [&](const char *name, const char *text) {
        QFile file(QDir(f.carpetaConsultas()).filePath(QLatin1String(name) + QStringLiteral(".qqb")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The date line still holds its placeholder and must vanish from the condition, while ">1000"
    // brings its own operator. The order asks for falling numbers.
    write("SQL001", "[SQL]\nEST_REGI=A\nFEC_DESD=yyyy-mm-dd\nSUE_VJEF=>1000\n[ORDER]\n0=RMT_EASI - DESC\n");
    write("SQL002", "[SQL]\nXYZ_ABCD=1\n");
    // The menu reads the folder when it pops up, so files written after the first opening appear
    // without a new form.
    f.PpFiltro->popup(QPoint(0, 0));
    f.PpFiltro->hide();
    EXPECT_EQ(frameworkContext().gStCarpetaConsultas, f.carpetaConsultas());
    QStringList captions;
    for (QAction *a : f.PpFiltro->actions())
        captions << a->text();
    ASSERT_EQ(captions, (QStringList{QStringLiteral("SQL001"), QStringLiteral("SQL002")}));

    f.PpFiltro->actions().at(0)->trigger();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    SClientDataSet &ds = *f.QryNmEasig;
    EXPECT_EQ(
        ds.commandText().simplified(),
        QStringLiteral("SELECT * FROM NM_EASIG WHERE cod_empr = 1 and EST_REGI='A' and SUE_VJEF>1000 ORDER "
                       "BY RMT_EASI DESC"));
    ASSERT_GT(ds.recordCount(), 1);
    // Starts at the largest int, so the first record passes. After that each number has to be
    // smaller than the one before, which proves the falling order.
    int previous = std::numeric_limits<int>::max();
    for (ds.first(); !ds.eof(); ds.next()) {
        EXPECT_EQ(ds.fieldByName(QStringLiteral("EST_REGI"))->asString(), QStringLiteral("A"));
        EXPECT_GT(ds.fieldByName(QStringLiteral("SUE_VJEF"))->asFloat(), 1000);
        EXPECT_LT(ds.fieldByName(QStringLiteral("RMT_EASI"))->asInteger(), previous);
        previous = ds.fieldByName(QStringLiteral("RMT_EASI"))->asInteger();
    }

    // A query naming a column the window lacks: the error, and the list as it was.
    const QString shownText = ds.commandText();
    const int shownRows = ds.recordCount();
    // This query fails while its condition is being built. The dataset must still have its old
    // text and rows, so the check has to come before the list is closed.
    f.PpFiltro->actions().at(1)->trigger();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_TRUE(m_dialogs.shown().at(0).text.contains(QStringLiteral("XYZ_ABCD")))
        << m_dialogs.shown().at(0).text.toStdString();
    EXPECT_TRUE(ds.isActive());
    EXPECT_EQ(ds.commandText(), shownText);
    EXPECT_EQ(ds.recordCount(), shownRows);
}

TEST_P(MasterForm, AuditDateFilterSelectsWholeDaysAndRefusesBadDates)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    f.show();
    QApplication::setActiveWindow(&f);
    SClientDataSet &ds = *f.QryNmEasig;
    // The day to look for, and how many of the company's records were stamped on it.
    f.Qquery(QString());
    // The number of records of this day is counted by hand from the full list and later compared
    // with what the filter finds.
    const DateTime day = DateTime::encodeDate(2026, 2, 17);
    int expected = 0;
    for (ds.first(); !ds.eof(); ds.next())
        expected += ds.fieldByName(QStringLiteral("ACT_HORA"))->asDateTime().datePart() == day;
    // With no record on that day the final comparison would be 0 with 0 and prove nothing.
    ASSERT_GT(expected, 0);
    f.cmbEmpresaChange(); // back to the empty list, gStSqlMaestro as the company left it

    f.SpFiltroFecha->click();
    ASSERT_TRUE(f.PnlFecFilt->isVisible());
    // Both edits start with today's date, in the same format in which the form later reads them.
    const QString today = dateToStr(DateTime::currentDateTime().datePart());
    EXPECT_EQ(f.EdtFecIfil->text(), today);
    EXPECT_EQ(f.EdtFecFfil->text(), today);
    EXPECT_TRUE(f.EdtFecIfil->isEnabled());

    // Letters are not taken; digits and the separator are.
    f.EdtFecIfil->clear();
    f.EdtFecIfil->setFocus();
    // The x is swallowed and the rest is kept, so "1x7" and the separator leave "17" and the
    // separator. The separator is read from the settings, as it differs between locales.
    QTest::keyClicks(f.EdtFecIfil, QStringLiteral("1x7") + FormatSettings::global().dateSeparator);
    EXPECT_EQ(f.EdtFecIfil->text(), QStringLiteral("17") + FormatSettings::global().dateSeparator);

    // Two unreadable dates and one reversed pair. In the first two the other edit holds a good
    // date, so the message must come from the bad one.
    struct Case
    {
        const char *name;
        QString start, end, message;
    } refused[] = {
        {"start", QStringLiteral("32/13/20x"), dateToStr(day), QStringLiteral("Formato de Fecha no válido")},
        {"end", dateToStr(day), QStringLiteral("nada"), QStringLiteral("Formato de Fecha no válido")},
        {"inverted", dateToStr(day.addDays(1)), dateToStr(day),
         QStringLiteral(
             "Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final")},
    };
    // The statement before the refusals; a refused filter may not change it.
    const QString before = ds.commandText();
    for (const Case &c : refused) {
        m_dialogs.clear();
        f.EdtFecIfil->setText(c.start);
        f.EdtFecFfil->setText(c.end);
        f.SpFecFiltr->click();
        ASSERT_EQ(m_dialogs.shown().size(), 1) << c.name << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(c.message)) << c.name;
        EXPECT_EQ(ds.commandText(), before) << c.name;
        // The panel stays open after a refusal, so the clerk can correct the dates without typing
        // both again.
        EXPECT_TRUE(f.PnlFecFilt->isVisible()) << c.name;
    }

    // Leaving an edit with a text that is no date says so and comes back to it.
    m_dialogs.clear();
    f.EdtFecIfil->setText(QStringLiteral("99"));
    f.EdtFecIfil->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.EdtFecIfil));
    // Moving on sends the focus away for a moment, and the form brings it back; the wait covers
    // both steps.
    f.EdtFecFfil->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.EdtFecIfil));
    // Exactly one message: putting the focus back must not trigger the check again. This text has
    // a capital V in "Válido", unlike that of the filter button.
    ASSERT_EQ(m_dialogs.shown().size(), 1) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(m_dialogs.shown().at(0).text.endsWith(QStringLiteral("Formato de Fecha no Válido")));

    // One and the same day: the whole day, up to the next one excluded.
    m_dialogs.clear();
    f.EdtFecIfil->setText(dateToStr(day));
    f.EdtFecFfil->setText(dateToStr(day));
    f.SpFecFiltr->click();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(
        ds.commandText().simplified(),
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :P_FEC_INIC AND "
                       "ACT_HORA < :P_FEC_FINA ORDER BY ACT_HORA"));
    // The end is the day after, excluded. For 17 February the range runs from its midnight to just
    // before that of the 18th, so records stamped late in the day count as well.
    EXPECT_EQ(ds.recordCount(), expected);
    for (ds.first(); !ds.eof(); ds.next())
        EXPECT_EQ(ds.fieldByName(QStringLiteral("ACT_HORA"))->asDateTime().datePart(), day);
    EXPECT_FALSE(f.PnlFecFilt->isVisible());
}

// ---- the workflow case binding --------------------------------------------------------------------------
//
// The demo flow 1 "Asignación de Jefaturas": 1 Solicitud (initial) -> 2 Revisión -> 3 Aprobación -> 4
// Registro; case 1 is the assignment 13 of company 1 (employee 107404023), at process 2, where COD_EMPL and
// EST_REGI are locked and COD_JEDE editable. Flow 9 of the test continues earlier records (REG_EXIS "S").

void addContinuingFlow(DemoServer &server)
{
    // The deletes come first because the database is shared and the flow may already be there. The
    // start rule offers EST_REGI A or T and TIP_REGI N; the NRO_ACTO line has another type and
    // gives no condition. Case 905 is tied to case 1.
    for (const char *sql : {
             "DELETE FROM WF_NTREG WHERE COD_FLUJ = 9",
             "DELETE FROM WF_NTRAN WHERE COD_FLUJ = 9",
             "DELETE FROM WF_NPROC WHERE COD_FLUJ = 9",
             "DELETE FROM WF_NFLUJ WHERE COD_FLUJ = 9",
             "DELETE FROM WF_NTARX WHERE CAS_DEPE = 905",
             "INSERT INTO WF_NFLUJ (COD_FLUJ, NOM_FLUJ, REG_EXIS) VALUES (9, 'Prórroga', 'S')",
             "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC) VALUES (9, 1, 'Solicitud de Prórroga')",
             "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC) VALUES (9, 2, 'Revisión de Prórroga')",
             "INSERT INTO WF_NTRAN (COD_FLUJ, COD_PROO, COD_PROD, TIP_TRAN, COD_ESTA) VALUES (9, 1, 2, 'I', "
             "1)",
             "INSERT INTO WF_NTREG (COD_FLUJ, COD_PROO, COD_PROD, COD_CAMP, TIP_VALO, VAL_VALO) VALUES "
             "(9, 1, 2, 'EST_REGI', 'E', 'A,T')",
             "INSERT INTO WF_NTREG (COD_FLUJ, COD_PROO, COD_PROD, COD_CAMP, TIP_VALO, VAL_VALO) VALUES "
             "(9, 1, 2, 'TIP_REGI', 'E', 'N')",
             "INSERT INTO WF_NTREG (COD_FLUJ, COD_PROO, COD_PROD, COD_CAMP, TIP_VALO, VAL_VALO) VALUES "
             "(9, 1, 2, 'NRO_ACTO', 'V', 'x')",
             "INSERT INTO WF_NTARX (CAS_CONT, CAS_DEPE) VALUES (1, 905)",
         })
        server.execute(QLatin1String(sql));
}

TEST_P(MasterForm, WorkflowFilterShowsThePanelLocksTheProcessFieldsAndKeepsACaseWithATask)
{
    // The service must run before the form opens, as the panel looks up its address during
    // creation.
    demoServer(GetParam()).startWorkflow();
    // A workflow host separates the parts of its filter with bars instead of blanks. Case, flow
    // and employee are read out of it.
    TestForm &f = open(QStringLiteral("DEMO"), QStringLiteral("1C"),
                       QStringLiteral("\"AND|CAS_CONT=1|AND|COD_FLUJ=1|AND|COD_EMPL=107404023\""));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    SClientDataSet &ds = *f.QryNmEasig;
    EXPECT_EQ(f.CodFluj().toInt(), 1);
    EXPECT_EQ(f.workflowEmployee().toDouble(), 107404023.0);
    EXPECT_TRUE(f.workflowFilter());
    EXPECT_FALSE(f.workflowContinuesRecord());
    // The filter leads to exactly one record, number 13, so no new one is started for a case that
    // has its own.
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.state(), DataSetState::Browse); // the case's record was found: no new one
    EXPECT_EQ(ds.fieldByName(QStringLiteral("RMT_EASI"))->asInteger(), 13);
    EXPECT_EQ(f.CasCont().toInt(), 1);
    EXPECT_EQ(f.CodProc().toInt(), 2);

    TFrameWorkFlow *panel = f.workflowPanel();
    ASSERT_NE(panel, nullptr);
    // Needed before the isVisible check: a panel in a window that is not shown counts as
    // invisible.
    f.show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->WEdtCodFluj->text(), QStringLiteral("1"));
    EXPECT_EQ(panel->WEdtNomFluj->text(), QStringLiteral("Asignación de Jefaturas"));
    EXPECT_EQ(panel->WEdtCodProc->text(), QStringLiteral("2"));
    EXPECT_EQ(panel->WEdtNomProc->text(), QStringLiteral("Revisión de Talento Humano"));
    EXPECT_EQ(panel->CasCont.toInt(), 1);
    // The panel works on the form's own data source and temporary dataset, so it sees the same
    // current record.
    EXPECT_EQ(panel->Datasource, f.dtsFrm);
    EXPECT_EQ(panel->Temporal, f.CdsTemporal);
    EXPECT_GT(panel->WCBProNext->count(), 0); // the next steps, from the service
    // The list of states runs parallel to the entries of the combo box. A different size would
    // attach a step to the wrong state.
    EXPECT_EQ(panel->FWFProcEsta().size(), panel->WCBProNext->count());
    // Process 2 lets the clerk see the attachments and has no document.
    EXPECT_TRUE(f.FWFVerFile());
    EXPECT_FALSE(f.FWFEliFile());
    // isHidden tells whether the button itself was hidden, whatever its parents do.
    EXPECT_FALSE(panel->WBtnAdjuntos->isHidden());
    EXPECT_TRUE(panel->WBtnVerDocu->isHidden());
    // The panel counts in the window's maximum height.
    f.CambiarAltura(700);
    const int h = panel->height();
    // The limit grows by one and a half times the panel's height, in whole numbers: a panel 101
    // pixels high adds 101 + 50.
    EXPECT_EQ(f.maximumHeight(), 700 + h + h / 2);

    // Field locks of process 2, by name with and without "_"; a control off for another reason stays off.
    EXPECT_FALSE(f.controls[QStringLiteral("DBEdtCOD_EMPL")]->isEnabled());
    EXPECT_FALSE(f.controls[QStringLiteral("EdtCODEMPL")]->isEnabled());
    EXPECT_TRUE(f.controls[QStringLiteral("DBEdtCOD_JEDE")]->isEnabled());
    EXPECT_TRUE(f.controls[QStringLiteral("DBEdtNRO_CONT")]->isEnabled());
    f.AplicarBloqueosFlujo(1, 3); // process 3 locks COD_JEDE and frees nothing it did not lock
    EXPECT_FALSE(f.controls[QStringLiteral("DBEdtCOD_JEDE")]->isEnabled());
    EXPECT_FALSE(f.controls[QStringLiteral("DBEdtCOD_EMPL")]->isEnabled());
    // Switched off by someone other than the workflow; it serves as the control that must survive
    // the release of the locks.
    f.controls[QStringLiteral("DBEdtOBS_ERVA")]->setEnabled(false);
    f.AplicarBloqueosFlujo(0, 0);
    // Flow 0 and process 0 stand for no lock at all. The form has to remember which controls it
    // switched off itself, so that it frees just those.
    EXPECT_TRUE(f.controls[QStringLiteral("DBEdtCOD_JEDE")]->isEnabled());
    EXPECT_TRUE(f.controls[QStringLiteral("DBEdtCOD_EMPL")]->isEnabled());
    EXPECT_FALSE(f.controls[QStringLiteral("DBEdtOBS_ERVA")]->isEnabled());
    EXPECT_TRUE(f.DBGFrm->isEnabled());

    // The case still has its task: the record stays, even after the clerk confirmed.
    m_dialogs.answer(DialogAnswer::Ok);
    f.QNvgdrFrm->BtnClick(TQNavegador::nbDelete);
    // The first dialog is the usual confirmation, the second the refusal. The task is thus checked
    // after the clerk agreed and before the delete.
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_EQ(m_dialogs.shown().at(1).text,
              QStringLiteral(
                  "El Registro a Borrorar posee una Tarea de Flujos en WF_NTARE.  \r No se Puede Borrar "));
    EXPECT_EQ(ds.recordCount(), 1);
    // Asks the database as well, since the dataset alone could still show a record that is already
    // gone.
    EXPECT_EQ(demoServer(GetParam())
                  .value(QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI = 13"))
                  .toInt(),
              1);

    const QString shot =
        testRoot() + QStringLiteral("/masterform-workflow-%1.png").arg(QString::fromStdString(GetParam()));
    f.resize(1366, 705);
    QCoreApplication::processEvents();
    f.grab().save(shot);
}

TEST_P(MasterForm, NewCaseOfAFlowGetsTheFlowsValuesAndTheInitialStep)
{
    demoServer(GetParam()).startWorkflow();
    TestForm &f = open(QStringLiteral("DEMO"), QStringLiteral("1C"),
                       QStringLiteral("\"AND|CAS_CONT=0|AND|COD_FLUJ=1|AND|COD_EMPL=107404023\""));
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    SClientDataSet &ds = *f.QryNmEasig;
    // Case 0 means that there is no case yet, so the form starts a record at once and does not
    // show an empty list.
    ASSERT_EQ(ds.state(), DataSetState::Insert);
    auto text = [&ds](const char *name) { return ds.fieldByName(QLatin1String(name))->asString(); };
    EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_EMPL"))->asFloat(), 107404023.0);
    EXPECT_EQ(text("ACT_USUA"), QStringLiteral("DEMO"));
    // These values come from the flow's first process and not from the filter, which names only
    // case, flow and employee.
    EXPECT_EQ(text("TIP_REGI"), QStringLiteral("N")); // the values process 1 prescribes
    EXPECT_EQ(text("EST_REGI"), QStringLiteral("P"));
    EXPECT_EQ(text("GEN_PAGO"), QStringLiteral("N"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("CAS_CONT"))->asInteger(), 0);
    ASSERT_NE(f.workflowPanel(), nullptr);
    EXPECT_EQ(f.workflowPanel()->WEdtCodProc->text(), QStringLiteral("1"));
    EXPECT_EQ(f.workflowPanel()->WEdtNomProc->text(), QStringLiteral("Solicitud de Asignación"));
    // With no task to read a process from, the form takes the first step of the flow.
    EXPECT_EQ(f.CodProc().toInt(), 1);
    EXPECT_TRUE(f.controls[QStringLiteral("DBEdtCOD_EMPL")]->isEnabled()); // editable in process 1
    // The record exists only in the dataset; cancelling keeps the shared database unchanged.
    ds.cancel();
}

TEST_P(MasterForm, FlowContinuingRecordsNeverInsertsAndFindsTheDependentCase)
{
    DemoServer &server = demoServer(GetParam());
    server.startWorkflow();
    addContinuingFlow(server);
    {
        // CAS_CONT=0: the start registry picks the employee's records; none is inserted.
        TestForm &f = open(QStringLiteral("DEMO"), QStringLiteral("1C"),
                           QStringLiteral("\"AND|CAS_CONT=0|AND|COD_FLUJ=9|AND|COD_EMPL=107404023\""));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_TRUE(f.workflowContinuesRecord());
        // The employee comes from the filter, the rest from the start rules. A list such as 'A,T'
        // turns into IN ('A','T') and a single value into an equality. The NRO_ACTO rule leaves no
        // trace.
        EXPECT_EQ(f.condicionRegistroInicial(
                      QStringLiteral("AND|CAS_CONT=0|AND|COD_FLUJ=9|AND|COD_EMPL=107404023")),
                  QStringLiteral(" AND COD_EMPL = 107404023 AND EST_REGI IN ('A','T') AND TIP_REGI = 'N'"));
        // The host's text never becomes a condition of its own.
        EXPECT_EQ(
            f.condicionRegistroInicial(QStringLiteral("AND|CAS_CONT=0|AND|COD_FLUJ=9|AND|COD_EMPL=1 OR 1=1")),
            QStringLiteral(" AND COD_EMPL = '1 OR 1=1' AND EST_REGI IN ('A','T') AND TIP_REGI = 'N'"));
        // A flow that continues earlier records must not open a new one even when the case is 0,
        // unlike flow 1 in the test above.
        EXPECT_NE(f.QryNmEasig->state(), DataSetState::Insert);
        SClientDataSet &ds = *f.QryNmEasig;
        for (ds.first(); !ds.eof(); ds.next()) {
            EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_EMPL"))->asFloat(), 107404023.0);
            EXPECT_TRUE(QStringList({QStringLiteral("A"), QStringLiteral("T")})
                            .contains(ds.fieldByName(QStringLiteral("EST_REGI"))->asString()));
        }
    }
    {
        // The filter names case 905, which depends on case 1: the window shows case 1's record.
        TestForm &f = open(QStringLiteral("DEMO"), QStringLiteral("1C"),
                           QStringLiteral("\"AND|CAS_CONT=905|AND|COD_FLUJ=9|AND|COD_EMPL=107404023\""));
        ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        // Looks up the case another one depends on: 905 leads to 1. An unknown number gives a null
        // value and not 0, which would mean a new case.
        EXPECT_EQ(f.casoDependiente(905).toInt(), 1);
        EXPECT_TRUE(f.casoDependiente(777).isNull());
        ASSERT_EQ(f.QryNmEasig->recordCount(), 1);
        EXPECT_EQ(f.QryNmEasig->fieldByName(QStringLiteral("RMT_EASI"))->asInteger(), 13);
        EXPECT_NE(f.QryNmEasig->state(), DataSetState::Insert);
    }
}

TEST_P(MasterForm, FilterPanelAsAClerkSeesIt)
{
    TestForm &f =
        open(QStringLiteral("DEMO"), QStringLiteral("1C"), QStringLiteral("\"AND EST_REGI = 'T'\""));
    f.resize(1366, 705);
    f.show();
    f.SpFiltroFecha->click();
    QCoreApplication::processEvents();
    // Positions are mapped to the form first, because panel, logo and grid lie in different
    // parents.
    const QRect panel(f.PnlFecFilt->mapTo(&f, QPoint(0, 0)), f.PnlFecFilt->size());
    const QRect logo(f.PnlQuorva->mapTo(&f, QPoint(0, 0)), f.PnlQuorva->size());
    EXPECT_TRUE(f.rect().contains(panel));
    EXPECT_FALSE(panel.intersects(logo));
    // The panel has to push the grid down and not cover it, or the first rows would be hidden
    // while the clerk filters.
    EXPECT_FALSE(panel.intersects(QRect(f.DBGFrm->mapTo(&f, QPoint(0, 0)), f.DBGFrm->size())));
    f.grab().save(testRoot() +
                  QStringLiteral("/masterform-filter-%1.png").arg(QString::fromStdString(GetParam())));
}

// ---- exports, reports and document merge -----------------------------------------------------------

TEST_P(MasterForm, OutputListsAndTheSpreadsheetOfADescendantsOwnSelect)
{
    DemoServer &server = demoServer(GetParam());
    {
        // Opens the SQLite file a second time, beside the form's server. For PostgreSQL the
        // pointer stays null and the server's own database is used.
        std::shared_ptr<appserver::Database> local;
        if (!server.file.isEmpty())
            local = appserver::Database::open(QStringLiteral("sqlite:") + server.file);
        appserver::Database &database = local ? *local : server.server->database();
        // The lease ends with this block, so the connection is given back before the form reads
        // the definitions.
        appserver::Database::Lease db = database.acquire();
        db->execute(QStringLiteral("DELETE FROM GN_DREPO WHERE FOR_DREP = 'QNmEasig'"));
        db->execute(QStringLiteral("INSERT INTO GN_DREPO (FOR_DREP, RMT_DREP, NOM_DREP) VALUES "
                                   "('QNmEasig', 12, 'Nómina mensual')"));
    }
    TestForm &f = open(QStringLiteral("DEMO"));
    // The lists are built on the first click of the query button: the fixed items, then the definitions.
    f.DBQbe1Click();
    // Turns a menu into a list of texts, with "-" for a separator, so that order and grouping are
    // compared in one step.
    auto captions = [&](const char *menu) {
        QStringList texts;
        for (QAction *a : f.findChild<QMenu *>(QLatin1String(menu))->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    EXPECT_EQ(captions("Reportes1Menu"),
              (QStringList{"&Insertar", "&Eliminar", "E&ditar", "-", QStringLiteral("&12 Nómina mensual")}));
    // Without chart definitions the separator is missing too; it belongs to the definitions and
    // not to the fixed items.
    EXPECT_EQ(captions("Graficas1Menu"), (QStringList{"&Insertar", "&Eliminar", "E&ditar"}));
    // The number stands at the start of the caption behind the accelerator mark: "&12 Nómina
    // mensual" gives 12.
    EXPECT_EQ(TfrmFormaMaestro::numeroDelItem(captions("Reportes1Menu").last()), 12);

    // A descendant's own SELECT, with the master's condition and records.
    f.Qquery(QString());
    ASSERT_GT(f.QryNmEasig->recordCount(), 0);
    QStringList offered;
    auto chooseNothing = [&] {
        // The chooser blocks its caller, so this shot must be set before the click. It fires
        // inside the chooser's event loop, notes the columns offered and closes the window.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *chooser = qobject_cast<TFrmExcelex *>(w); chooser && chooser->isVisible()) {
                    offered = chooser->LstCdgDatos->Codigos();
                    chooser->reject();
                }
        });
    };
    f.setSqlExcel(QStringLiteral("SELECT RMT_EASI, NRO_CONT, SUE_VJEF FROM NM_EASIG"));
    chooseNothing();
    f.SpBExcelClick();
    EXPECT_EQ(offered, (QStringList{"RMT_EASI", "NRO_CONT", "SUE_VJEF"}));
    EXPECT_EQ(f.excelExportDataSet()->objectName(), QStringLiteral("QNmEasig"));
    // The descendant's SELECT has no condition of its own. Equal counts show that the master's
    // condition was added to it.
    EXPECT_EQ(f.excelExportDataSet()->recordCount(), f.QryNmEasig->recordCount());
    EXPECT_EQ(f.excelExportDataSet()->fieldByName(QStringLiteral("NRO_CONT"))->displayLabel(),
              QStringLiteral("Nro. Contrato"));

    struct Case
    {
        const char *select;
        const char *message;
    };
    // The first SELECT returns a column the master dataset lacks. The second asks for the levels
    // COD_NIV1 to COD_NIV7, which need a data module that this form was not given.
    const Case cases[] = {
        {"SELECT RMT_EASI, 1 AS OTRA_COLU FROM NM_EASIG",
         "Error al Exportar a Excel: La estructura de Dataset de exportación no es igual al Dataset "
         "principal. "
         "Valide por favor."},
        {"SELECT RMT_EASI, COD_NIV1, COD_NIV2, COD_NIV3, COD_NIV4, COD_NIV5, COD_NIV6, COD_NIV7 "
         "FROM NM_EASIG",
         "Error al Exportar a Excel: El DataModule del Árbol de Nómina no ha sido asignado. Valide por "
         "favor."},
    };
    for (const Case &c : cases) {
        // No chooser is expected here, so none is closed by a timer: the error has to come before
        // the window opens.
        f.setSqlExcel(QString::fromUtf8(c.select));
        try {
            f.SpBExcelClick();
            ADD_FAILURE() << c.select;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // The wait cursor must be taken back even when the export leaves through an exception.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_P(MasterForm, MailButtonAndMenuOpenTheMailWindowOfTheInstalledLibrary)
{
    const QString installed = testRoot() + QStringLiteral("/home/lib/libQVeCorreo.so");
    QDir().mkpath(testRoot() + QStringLiteral("/home/lib"));
    // QFile::link does not replace an existing file, so a link from a broken run has to go first.
    QFile::remove(installed);
    ASSERT_TRUE(QFile::link(QStringLiteral(QVECORREO_LIBRARY), installed));
    TestForm &f = open(QStringLiteral("DEMO"));
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.Qquery(QStringLiteral(" AND EST_REGI = 'A'"));
    const int records = f.QryNmEasig->recordCount();
    ASSERT_GT(records, 1);
    // The menu item and the toolbar button have to open the same window with the same contents.
    const std::function<void()> actions[] = {
        [&] { f.menuItem(QStringLiteral("Correo2"))->trigger(); },
        [&] { QTest::mouseClick(f.SpdBttnCorreo, Qt::LeftButton); },
    };
    int action = 0;
    for (const auto &act : actions) {
        ++action;
        QString subject, body, sender;
        QWidget *owner = nullptr;
        // The mail window blocks its caller, so a timer reads it from inside. What the handler
        // captures by reference are locals of this round, which stay alive until act() returns.
        auto *timer = new QTimer(&f);
        int tries = 0;
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            QWidget *mail = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QLatin1String("FrmCorreo"))
                    mail = w;
            // Waits up to 1000 rounds of 10 ms, about ten seconds, and then goes on without the
            // window so that the test can end.
            if (!mail && ++tries < 1000)
                return;
            timer->stop();
            // Another dialog in place of the mail window, such as an error, would keep the call
            // blocked. It is reported and closed.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d != mail) {
                    ADD_FAILURE() << "shown instead: " << d->objectName().toStdString();
                    d->reject();
                }
            if (!mail)
                return;
            subject = mail->findChild<QLineEdit *>(QStringLiteral("EdtAsunto"))->text();
            body = mail->findChild<QPlainTextEdit *>(QStringLiteral("MemTexto"))->toPlainText();
            sender = mail->findChild<QLabel *>(QStringLiteral("LblRemitente"))->text();
            owner = mail->parentWidget();
            if (action == 1)
                mail->grab().save(
                    testRoot() + QStringLiteral("/FrmCorreo-%1.png").arg(QString::fromStdString(GetParam())));
            // Cancel sends nothing and lets the blocked call return.
            mail->findChild<QPushButton *>(QStringLiteral("BtnCancelar"))->click();
        });
        timer->start(10);
        act();
        // Deleted in each round, because the captured variables end with it and a timer still
        // running would write into dead ones.
        delete timer;
        EXPECT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        // The statement and the user crossed: the selection counted again by the server, the user's
        // mailbox as the sender, the form's window as the owner.
        EXPECT_EQ(subject, QStringLiteral("Quorva - QNmEasig: selección de %1 registros").arg(records));
        EXPECT_TRUE(body.contains(QStringLiteral("(Prueba Forma Maestra)"))) << body.toStdString();
        EXPECT_EQ(sender, QStringLiteral("Usuario de Demostración <demo@ispv.example>"));
        EXPECT_EQ(owner, f.window());
        // Opening the window must give the wait cursor back, whichever way it was opened.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    QFile::remove(installed);
}

TEST_P(MasterForm, OutputCompanionsGetTheFormsArgumentsAndListsFollowTheirChanges)
{
    // The four libraries, by their file names, are the recorder.
    QDir().mkpath(testRoot() + QStringLiteral("/home/lib"));
    // The four names link to one library that writes down the calls it gets. The form's side is
    // thus tested without the real companions.
    for (const char *name :
         {"libQVeDReport.so", "libQVerGrafica.so", "libQVeGnFunci.so", "libQVeManRepo.so"}) {
        QFile::remove(testRoot() + QStringLiteral("/home/lib/") + QLatin1String(name));
        ASSERT_TRUE(QFile::link(QStringLiteral(QUORVA_OUTPUTS_RECORDER),
                                testRoot() + QStringLiteral("/home/lib/") + QLatin1String(name)));
    }
    // The code asks for the Windows name, and the loader finds the .so of the same base name under
    // the home folder. The links have to exist before this call.
    auto reset = LibraryLoader::function<void (*)(bool)>(QStringLiteral("QVeDReport.dll"), "RecorderReset");
    auto log = LibraryLoader::function<const char *(*)()>(QStringLiteral("QVeDReport.dll"), "RecorderLog");
    ASSERT_TRUE(reset && log);

    DemoServer &server = demoServer(GetParam());
    std::shared_ptr<appserver::Database> local;
    if (!server.file.isEmpty())
        local = appserver::Database::open(QStringLiteral("sqlite:") + server.file);
    appserver::Database &database = local ? *local : server.server->database();
    // Takes a connection for a single statement and returns it at once, so none is held while the
    // form works.
    auto sql = [&](const QString &statement) { database.acquire()->execute(statement); };
    sql(QStringLiteral("DELETE FROM GN_DREPO WHERE FOR_DREP = 'QNmEasig'"));
    sql(QStringLiteral(
        "INSERT INTO GN_DREPO (FOR_DREP, RMT_DREP, NOM_DREP) VALUES ('QNmEasig', 12, 'Mensual')"));

    TestForm &f = open(QStringLiteral("DEMO"));
    f.DBQbe1Click();
    auto reports = [&] { return f.findChild<QMenu *>(QStringLiteral("Reportes1Menu"))->actions().size(); };
    // Three fixed items, a separator and one definition.
    ASSERT_EQ(reports(), 5);
    // Added behind the form's back. The count can reach 6 only when the form reads the definitions
    // again.
    sql(QStringLiteral(
        "INSERT INTO GN_DREPO (FOR_DREP, RMT_DREP, NOM_DREP) VALUES ('QNmEasig', 13, 'Anual')"));

    // The recorder writes pointers as text, so the expected values are printed in the same format.
    const QString form = QString::asprintf("%p", static_cast<void *>(&f));
    const QString connection = QString::asprintf("%p", static_cast<void *>(f.DCOMCnction));
    // The dataset's remote server goes over as the connection object itself, the type the companions read.
    const QString remote = connection;
    const QString ds = QString::asprintf("%p", static_cast<void *>(f.QryNmEasig));
    const QString company = QString::number(applicationTag());
    // Credential, user and program go together in most of the calls, so they are joined once.
    const QString who = moduleContext().gStCredencial + QStringLiteral(",DEMO,QNmEasig");
    const QString title = f.windowTitle() + QLatin1Char(',') + f.objectName();
    const QString select = f.QryNmEasig->commandText();
    // Pairs a handler with the answer the recorder is to give, the call expected and the size of
    // the report list afterwards.
    struct Case
    {
        void (TfrmFormaMaestro::*action)();
        bool changed;
        QString call;
        int reportsAfter;
    };
    // The order counts. The first call reports no change and leaves 5 entries, the second reports
    // one and brings in the new definition, and from then on the list stays at 6.
    const Case cases[] = {
        // Without a change the list stays as it was; with one it is read again.
        {&TfrmFormaMaestro::EliminarReportesDinamicos1Click, false,
         "EliminarReporteDinamico(H," + form + "," + connection + "," + title + "," + who + "," + company +
             ")",
         5},
        {&TfrmFormaMaestro::SpdBttnReportesClick, true,
         "CrearReporteDinamico(H," + form + "," + connection + "," + select + "," + ds + ",0," + title + "," +
             who + "," + company + ")",
         6},
        {&TfrmFormaMaestro::SpdBttnGraphClick, false,
         "FGenerarGrafica(H," + remote + "," + ds + ",DEMO,QNmEasig)", 6},
        {&TfrmFormaMaestro::Eliminar2Click, false, "FEliminarGraficaDinamica(H," + remote + ",QNmEasig)", 6},
        {&TfrmFormaMaestro::SpBAyudaClick, false,
         "CrearCombinacionWord(H," + remote + "," + company + "," + ds + ",0,0," + title + "," + who + ")",
         6},
        {&TfrmFormaMaestro::EditarCombinacionWord1Click, false,
         "EditarCombinacionWord(H," + remote + "," + company + ",0," + title + "," + who + ")", 6},
        {&TfrmFormaMaestro::GenerarReportes1Click, false, "MostrarPantalla()", 6},
    };
    for (const Case &c : cases) {
        // Empties the log and sets whether the next call reports a change, so each comparison sees
        // one call only.
        reset(c.changed);
        (f.*c.action)();
        EXPECT_EQ(QString::fromUtf8(log()), c.call);
        EXPECT_EQ(reports(), c.reportsAfter) << c.call.toStdString();
    }
    // A chosen definition is opened by the number its caption starts with.
    QAction *annual = f.findChild<QMenu *>(QStringLiteral("Reportes1Menu"))->actions().last();
    // The new definition has joined at the end, with its number as the accelerator.
    ASSERT_EQ(annual->text(), QStringLiteral("&13 Anual"));
    reset(false);
    annual->trigger();
    // The 13 was read from the caption. Opening passes the window title alone, while creating a
    // report passes title and object name.
    EXPECT_EQ(QString::fromUtf8(log()), "AbrirReporteDinamico(H," + form + "," + connection + "," + select +
                                            "," + ds + ",13," + f.windowTitle() + "," + who + "," + company +
                                            ")");
    // Later tests must not find the recorder in place of the libraries.
    for (const char *name : {"libQVeDReport.so", "libQVerGrafica.so", "libQVeGnFunci.so", "libQVeManRepo.so"})
        QFile::remove(testRoot() + QStringLiteral("/home/lib/") + QLatin1String(name));
}
} // namespace

namespace {
// Gives the TEST_P cases above their engine names. Without it they would not run; the plain TEST
// cases need no engine and run once.
QUORVA_ENGINES(MasterForm);
} // namespace
