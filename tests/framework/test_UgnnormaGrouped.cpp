// The master form's grouped deletion and update, help, mail and about window, on the demo database
// through the in-process application server (SQLite over LOCAL, PostgreSQL over loopback), as the demo
// users and a few users of our own.

#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "export/UGnAcerc.h"
#include "export/UGnUpdate.h"
#include "framework/UGnEspera.h"
#include "framework/Ugnnorma.h"
#include "masterformdemo.h"
#include "platform/core/exception.h"
#include "platform/core/inifile.h"
#include "platform/core/registry.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace quorva;

namespace {

// Shared by the seeded demo users and our own three; open() logs in with it, and the mail test
// expects the companion library to receive this same text.
const QString credential = QStringLiteral("clave-demo");

// Scratch folder for the whole suite. SetUpTestSuite deletes it with everything below it, so
// nothing that must outlive a run belongs here.
QString testRoot()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/masterformgrouped");
}

// Becomes QUORVA_HOME for the run. The help ini, the error page and the mail library are all
// looked for below it, so the tests prepare and read those files here.
QString home()
{
    return testRoot() + QStringLiteral("/home");
}

using DemoServer = test::MasterFormDemo;

// Fills a fresh database with a small demo company set plus three users whose rights are cut in
// different places. Passed to sharedDemo as the callback that prepares the server's database.
void seed(appserver::Database &database)
{
    appserver::demo::DemoOptions demo;
    demo.employees = 100;
    demo.credential = credential;
    demo.credentialFile = testRoot() + QStringLiteral("/demo-credentials");
    // The date is pinned instead of being taken from the clock, so the demo is seeded the same way
    // on whatever day the tests run.
    demo.today = QDate(2026, 3, 16);
    demo.strength = appserver::CredentialStrength::minimum();
    appserver::demo::seedDemo(database, demo);
    // Creates a user whose code doubles as name, with companies 1 and 2 and the one program under
    // test. Each of the nine letters grants with S and withholds with N: SINEDITA lacks the first,
    // the right to edit, SINBORRA the third, the right to delete, and SOLOREG the last three,
    // which cost it the general update and both grouped deletions.
    auto user = [&](const char *code, const char *letters) {
        appserver::NewUser u;
        u.code = QLatin1String(code);
        u.name = QLatin1String(code);
        u.credential = credential;
        u.companies = {1, 2};
        u.type = QStringLiteral("C");
        u.permissions = QLatin1String(letters);
        u.programs = {QStringLiteral("QNmEasig")};
        appserver::UserAccounts::create(database, u, appserver::CredentialStrength::minimum());
    };
    user("SOLOREG", "SSSSSSNNN");  // grouped update record by record only, no grouped deletion
    user("SINBORRA", "SSNSSSSSS"); // the grouped menus, but no right to delete
    user("SINEDITA", "NSSSSSSSS"); // the grouped menus, but no right to edit
}

// Gives the server for one engine, seeded through seed(). Its database is shared between tests, so
// what one test deletes or changes is still deleted or changed for the next.
DemoServer &demoServer(const std::string &engine)
{
    return test::sharedDemo<DemoServer>(engine, testRoot(), QStringLiteral("mfgrouped"), seed);
}

// The servers stop before the program's statics go.
[[maybe_unused]] ::testing::Environment *const demoServersEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::StopSharedDemos<DemoServer>);

// A descendant with its program and its master dataset over the assignments.
class TestForm : public TfrmFormaMaestro
{
public:
    TestForm()
    {
        setWindowTitle(QStringLiteral("Quorva - Asignación de Jefaturas"));
        // The form is the parent and owns the dataset, so it must not be deleted separately.
        QryNmEasig = new SClientDataSet(this);
        QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
        QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
        QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG")); // its change log writes beside it
        QryNmEasig->setRemoteServer(DCOMCnction);
        QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
        // COD_EMPR, ACT_USUA and ACT_ESTA are declared along with the editable fields so that the
        // general update test can check that the update window leaves them out.
        QryNmEasig->addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        QryNmEasig->addField(QStringLiteral("RMT_EASI"), FieldType::Integer)
            ->setDisplayLabel(QStringLiteral("Secuencial Asignación"));
        QryNmEasig->addField(QStringLiteral("NRO_CONT"), FieldType::String, 12)
            ->setDisplayLabel(QStringLiteral("Nro. Contrato"));
        QryNmEasig->addField(QStringLiteral("SUE_VJEF"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Valor Jefatura"));
        QryNmEasig->addField(QStringLiteral("OBS_ERVA"), FieldType::String, 250)
            ->setDisplayLabel(QStringLiteral("Observaciones"));
        QryNmEasig->addField(QStringLiteral("ACT_USUA"), FieldType::String, 8);
        QryNmEasig->addField(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
        // Attaches the dataset to the inherited data source, which makes it the master dataset of
        // the form.
        dtsFrm->setDataSet(QryNmEasig);
        resize(1200, 700);
    }
    // Public so that tests can swap its SELECT and inspect its state. It dies with the form, so a
    // pointer kept across a second open() is no longer valid.
    SClientDataSet *QryNmEasig;
};

// Records which addresses the desktop was asked to open.
class DesktopCatcher : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of the calls; the help test checks the addresses by position.
    QList<QUrl> opened;
    // QDesktopServices finds the handler by its method name at run time, so it has to be invokable
    // and its name must match the "open" given to setUrlHandler.
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

// Runs fn on the modal window of type W once its loop runs.
template<class W>
void whenShown(std::function<void(W &)> fn)
{
    // Must be queued before the call that opens the window, because that call blocks until the
    // window closes. The zero timer then fires inside the window's own event loop. fn is copied
    // into the timer, but whatever it captures by reference has to live until the window is gone.
    QTimer::singleShot(0, [fn] {
        auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
        // A failed ASSERT leaves this lambda only, not the test that queued it: fn is skipped, the
        // failure is recorded and the test carries on.
        ASSERT_NE(w, nullptr);
        fn(*w);
        // A check that failed inside fn must not leave the window waiting for a click.
        if (w->isVisible())
            w->reject();
    });
}

// Enters a new value in the update window as the clerk would: column 1 holds the field name,
// column 3 the value to set. The name must match exactly, case included.
void type(TFrmGnUpdate &w, const QString &field, const QString &value)
{
    for (int row = 0; row < w.StrngGrdUpdate->rowCount(); ++row)
        if (w.StrngGrdUpdate->item(row, 1)->text() == field) {
            w.StrngGrdUpdate->item(row, 3)->setText(value);
            return;
        }
    // Recorded without stopping, so the caller still reaches its click on the button and the
    // window closes.
    ADD_FAILURE() << "no row for " << field.toStdString();
}

// Fixture run once per database engine, whose name is the test parameter. A test logs a user in
// with open(), picks its rows with slice(), scripts the dialog answers, runs a command of the form
// and then checks the outcome with rows() and logRows(), which ask the server and not the form.
class GroupedChanges : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps references to argc and argv for as long as it lives,
        // and it outlives this function.
        static int argc = 1;
        static char name[] = "test_UgnnormaGrouped";
        static char *argv[] = {name, nullptr};
        // Only one application object may exist per process, so one that is already there is
        // reused.
        if (!qApp)
            new QApplication(argc, argv);
        QDir(testRoot()).removeRecursively();
        QDir().mkpath(home());
        // Has to be set before the first form is created, since the files the tests place under
        // home() are found through it.
        qputenv("QUORVA_HOME", home().toLocal8Bit());
    }

    void TearDown() override
    {
        // The form goes before the registry key, so that settings it might still write while
        // closing are removed as well and do not reach the next test.
        m_form.reset();
        Registry().deleteKey(QStringLiteral("\\SOFTWARE\\QUORVA"));
    }

    // Logs a user in on a new form and returns it. May be called several times in one test; each
    // call replaces the form, so references from an earlier call must not be used afterwards.
    TestForm &open(const QString &user)
    {
        // Starts from an empty framework context, so that a second login in the same test inherits
        // nothing from the previous user.
        frameworkContext() = FrameworkContext{};
        m_dialogs.clear();
        DemoServer &server = demoServer(GetParam());
        // A server with a database file is reached directly through that file; one without is
        // reached over the loopback port. This decides both the connection kind and the address
        // among the load arguments.
        const bool local = !server.file.isEmpty();
        storeLoadArguments(moduleContext(),
                           {local ? QStringLiteral("LOCAL") : QStringLiteral("DCOM"),
                            QStringLiteral("prueba"),
                            local ? server.file : QStringLiteral("127.0.0.1:%1").arg(server.port), user,
                            credential, QStringLiteral("1C"), QString(), QStringLiteral("7.4.1;2026-02-15")});
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
        // The new form is built before the assignment destroys the old one, so both exist for a
        // moment. The program name has to be in the context before FormCreate runs.
        m_form = std::make_unique<TestForm>();
        m_form->FormCreate();
        // A login must succeed silently. These are EXPECT checks because ASSERT cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_FALSE(m_form->loginRefused());
        return *m_form;
    }

    // Rows read straight from the server, whatever the form's dataset shows.
    QList<VariantList> rows(const QString &sql)
    {
        // A dataset of its own leaves the cursor, the selection and the open state of the form's
        // dataset untouched. It borrows the form's connection, so open() must have been called
        // first.
        SClientDataSet reader;
        reader.setProviderName(QStringLiteral("DtsPTemporal"));
        reader.setRemoteServer(m_form->DCOMCnction);
        reader.setCommandText(sql);
        reader.open();
        QList<VariantList> result;
        // Each row is copied out in the column order of the SELECT, so callers address values by
        // position and the result stays valid after the reader is gone.
        for (reader.first(); !reader.eof(); reader.next()) {
            VariantList row;
            for (Field *f : reader.fields())
                row << f->value();
            result << row;
        }
        return result;
    }

    // Assignments of company 1 that this test owns: the tests share one database, each takes other rows.
    QString slice(int first, int count)
    {
        // Positions count the rows still present, in key order. Once the two deletion tests have
        // each removed three rows, slice(6, 3) gives the 13th to 15th seeded assignments; the
        // tests still do not collide because the later ranges shift by the same amount.
        const QList<VariantList> all = rows(QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = 1 "
                                                           "ORDER BY RMT_EASI"));
        // Too few rows is reported as a failure here, while the bound in the loop below keeps the
        // access within the list.
        EXPECT_GE(all.size(), first + count);
        QStringList ids;
        for (int i = first; i < first + count && i < all.size(); ++i)
            ids << QString::number(all.at(i).at(0).toInt());
        return ids.join(u',');
    }

    // Counts log entries of one kind: 'D' for a grouped deletion, 'E' for a grouped update. The
    // log is shared by the tests, so compare counts from before and after a command and do not
    // expect a fixed number.
    int logRows(const QString &kind)
    {
        return static_cast<int>(
            rows(QStringLiteral("SELECT TIP_OPER FROM GN_LOGBO WHERE TIP_OPER = '%1'").arg(kind)).size());
    }

    bool menuVisible(const char *name) { return m_form->menuItem(QLatin1String(name))->isVisible(); }

    ScriptedDialogs m_dialogs;
    // Holds a reference to m_dialogs and so must be declared after it. Members are destroyed in
    // reverse order: the form first, then this scope, then the dialogs.
    ScopedDialogs m_scope{m_dialogs};
    std::unique_ptr<TestForm> m_form;
};

TEST_P(GroupedChanges, MenusFollowTheGroupedLetters)
{
    struct Case
    {
        // The flags come in two groups of three: the parent menu, then its record-by-record and
        // general entries. A parent shows as soon as one of its entries does, as with SOLOREG's
        // update menu, and is hidden when both are, as with its deletion menu.
        const char *user;
        bool update, updateRecord, updateGeneral, remove, removeRecord, removeGeneral;
    } cases[] = {
        {"AUDITOR", false, false, false, false, false, false}, // an auditor changes nothing in group
        {"SOLOREG", true, true, false, false, false, false},   // record-by-record update only
        {"DEMO", true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        open(QLatin1String(c.user));
        EXPECT_EQ(menuVisible("ActualizacionenGrupo1"), c.update) << c.user;
        EXPECT_EQ(menuVisible("LogRegistro2"), c.updateRecord) << c.user;
        EXPECT_EQ(menuVisible("LogGeneral2"), c.updateGeneral) << c.user;
        EXPECT_EQ(menuVisible("BorradoenGrupo1"), c.remove) << c.user;
        EXPECT_EQ(menuVisible("LogRegistro1"), c.removeRecord) << c.user;
        EXPECT_EQ(menuVisible("LogGeneral1"), c.removeGeneral) << c.user;
    }
}

// The click methods are called directly, so it is their own permission check that is tested and
// not the visibility of the menu.
TEST_P(GroupedChanges, WithoutTheRightNothingIsAskedOrChanged)
{
    open(QStringLiteral("SINBORRA"));
    const QString ids = slice(0, 2);
    m_form->Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    m_form->LogRegistro1Click();
    m_form->LogGeneral1Click();
    // One warning per command and no question. ASSERT, because the caption of the second is read
    // by position further down.
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    for (const auto &shown : m_dialogs.shown()) {
        EXPECT_EQ(shown.kind, DialogKind::Warning);
        EXPECT_EQ(shown.text, QStringLiteral("Usuario No Tiene Permiso De Borrado"));
    }
    EXPECT_EQ(m_dialogs.shown().at(1).caption, m_form->windowTitle());
    EXPECT_EQ(m_form->QryNmEasig->recordCount(), 2);

    open(QStringLiteral("SINEDITA"));
    m_dialogs.clear();
    m_form->Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    m_form->LogRegistro2Click();
    m_form->LogGeneral2Click();
    // Two equal texts, one from the record update and one from the general update.
    EXPECT_EQ(m_dialogs.texts(),
              QStringList(2, QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo")));

    // A SELECT over two tables refuses the record-by-record update even with every right.
    open(QStringLiteral("DEMO"));
    m_dialogs.clear();
    m_form->QryNmEasig->setCommandText(
        QStringLiteral("SELECT A.* FROM NM_EASIG A, NM_CONTR C WHERE A.COD_EMPL = C.COD_EMPL AND 1=0"));
    // The condition 1=0 gives an open but empty dataset, so no rows are needed to test the
    // refusal.
    m_form->QryNmEasig->open();
    m_form->LogRegistro2Click();
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo")});
    // Asks the server after the refusals under all three users: both rows must still be there.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids))
            .size(),
        2);
}

TEST_P(GroupedChanges, GeneralDeletionRemovesTheSelectionAndLogsIt)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    const QString ids = slice(0, 3);
    // Counts the chosen numbers within one company. The count for company 2 is taken beforehand to
    // show later that a deletion for company 1 leaves the same numbers there alone.
    const auto inCompany = [&](int company) {
        return rows(QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = %1 AND RMT_EASI IN (%2)")
                        .arg(company)
                        .arg(ids))
            .size();
    };
    const qsizetype otherCompany = inCompany(2);

    // A JOIN in the master SELECT: refused before anything is asked.
    f.QryNmEasig->setCommandText(
        QStringLiteral("SELECT A.* FROM NM_EASIG A INNER JOIN NM_CONTR C ON C.COD_EMPL = "
                       "A.COD_EMPL WHERE A.COD_EMPR = 1 AND A.RMT_EASI IN (%1)")
            .arg(ids));
    f.QryNmEasig->open();
    // Caught by hand because the message is checked as well as the throw; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        f.LogGeneral1Click();
        ADD_FAILURE() << "a JOIN was deleted from";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("La consulta principal debe ser de una única tabla."));
    }
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    EXPECT_EQ(inCompany(1), 3);

    // The clerk's selection under an alias, with an ordering: only those rows of the company go.
    f.QryNmEasig->setCommandText(
        QStringLiteral("SELECT A.* FROM NM_EASIG A WHERE A.COD_EMPR = 1 AND A.RMT_EASI IN "
                       "(%1) ORDER BY A.RMT_EASI")
            .arg(ids));
    f.QryNmEasig->open();
    QStringList lines;
    // The deletion is derived from the SELECT: the alias disappears from the table and from each
    // condition, and the ORDER BY is dropped, while the WHERE still limits it to the company and
    // the chosen numbers.
    f.GenerarSqlBorrado(lines);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral(" DELETE "),
                           QStringLiteral("NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids)}));
    const int logged = logRows(QStringLiteral("D"));
    // Answering No must leave the rows in place and the dataset open.
    m_dialogs.answer(DialogAnswer::No);
    f.LogGeneral1Click();
    EXPECT_EQ(inCompany(1), 3);
    EXPECT_TRUE(f.QryNmEasig->isActive());
    // Also forgets the question just answered with No, so that the count of one below refers to
    // the second attempt alone.
    m_dialogs.clear();
    m_dialogs.answer(DialogAnswer::Yes);
    f.LogGeneral1Click();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().at(0).text, QStringLiteral("Realmente Desea Borrar Toda La Selección?"));
    EXPECT_EQ(m_dialogs.shown().at(0).caption, f.windowTitle());
    EXPECT_EQ(inCompany(1), 0);
    EXPECT_EQ(inCompany(2), otherCompany);
    // After a general deletion the dataset is closed, as the rows it showed no longer exist.
    EXPECT_FALSE(f.QryNmEasig->isActive());
    // One entry for the whole statement, although three rows went. The ASSERT also guarantees that
    // the first row of the log query below exists.
    ASSERT_EQ(logRows(QStringLiteral("D")), logged + 1);
    // Newest first, so the entry just written is at position 0.
    const QList<VariantList> log = rows(QStringLiteral(
        "SELECT TIP_OPER, COD_USUA, FEC_OPER, NOM_TABL, DES_OPER FROM GN_LOGBO WHERE TIP_OPER = "
        "'D' ORDER BY FEC_OPER DESC"));
    EXPECT_EQ(log.at(0).at(1).toString(), QStringLiteral("DEMO"));
    EXPECT_FALSE(log.at(0).at(2).isNullOrEmpty());
    EXPECT_EQ(log.at(0).at(3).toString(), QStringLiteral("NM_EASIG"));
    // The logged text is the two generated lines joined with CR LF, without the space that leads
    // the first one.
    EXPECT_EQ(log.at(0).at(4).toString(),
              QStringLiteral("DELETE \r\nNM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids));
}

TEST_P(GroupedChanges, RecordDeletionAsksForEveryRecordAndStopsOnNo)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    const QString ids = slice(3, 3);
    f.Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    ASSERT_EQ(f.QryNmEasig->recordCount(), 3);
    // The first answer confirms the whole run and the others one record each. Ok, Ok, Cancel
    // therefore deletes one of the three records and stops at the second.
    m_dialogs.answer(DialogAnswer::Ok).answer(DialogAnswer::Ok).answer(DialogAnswer::Cancel);
    f.menuItem(QStringLiteral("LogRegistro1"))->trigger();
    EXPECT_EQ(m_dialogs.texts(),
              (QStringList{QStringLiteral("Realmente Desea Borrar Toda La Selección ?"),
                           QStringLiteral("Eliminar Registro ?"), QStringLiteral("Eliminar Registro ?")}));
    // The record deleted before the Cancel stays deleted: 2 of 3 are left, in the dataset and on
    // the server.
    EXPECT_EQ(f.QryNmEasig->recordCount(), 2);
    const QString left =
        QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids);
    EXPECT_EQ(rows(left).size(), 2);

    m_dialogs.clear();
    // Two records remain, so this run takes three answers: one for the selection and two for the
    // records.
    m_dialogs.answer(DialogAnswer::Ok).answer(DialogAnswer::Ok).answer(DialogAnswer::Ok);
    f.LogRegistro1Click();
    EXPECT_EQ(m_dialogs.shown().size(), 3);
    EXPECT_EQ(rows(left).size(), 0);
    EXPECT_TRUE(f.QryNmEasig->isEmpty());
}

TEST_P(GroupedChanges, GeneralUpdateSendsTheValuesAsParametersAndLogsThem)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    const QString ids = slice(6, 3);
    // Rows outside the selection, read before and after to show that the update did not reach
    // them.
    const QString others = slice(15, 2);
    const QString read = QStringLiteral(
        "SELECT OBS_ERVA, SUE_VJEF, ACT_USUA, ACT_ESTA, ACT_HORA FROM NM_EASIG WHERE COD_EMPR = 1 AND "
        "RMT_EASI IN (%1)");
    const QList<VariantList> untouched = rows(read.arg(others));
    f.Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    const int logged = logRows(QStringLiteral("E"));
    // The quote would end a string literal if the value were pasted into the statement. Coming
    // back unchanged from the database shows that it travelled as a parameter.
    const QString note = QStringLiteral("Revisión de O'Neil'); DELETE FROM NM_EASIG; --");
    whenShown<TFrmGnUpdate>([&](TFrmGnUpdate &w) {
        // The master dataset's fields, without the company, the audit columns and the workflow case.
        QStringList listed;
        for (int row = 0; row < w.StrngGrdUpdate->rowCount(); ++row)
            listed << w.StrngGrdUpdate->item(row, 1)->text().toUpper();
        for (const char *field : {"COD_EMPR", "ACT_USUA", "ACT_HORA", "ACT_ESTA", "CAS_CONT"})
            EXPECT_FALSE(listed.contains(QLatin1String(field))) << field;
        EXPECT_TRUE(listed.contains(QStringLiteral("OBS_ERVA")));
        // Saves a picture of the window for each engine, to be looked at by a person; nothing
        // compares it.
        w.grab().save(testRoot() +
                      QStringLiteral("/TFrmGnUpdate-%1.png").arg(QString::fromStdString(GetParam())));
        type(w, QStringLiteral("OBS_ERVA"), note);
        // Typed with a decimal comma: it must be stored as the number 1234.5 and appear in the log
        // with a decimal point.
        type(w, QStringLiteral("SUE_VJEF"), QStringLiteral("1234,5"));
        w.BtnSi->click();
    });
    // Scripted before the command starts, because the confirmation comes up inside the blocking
    // call.
    m_dialogs.answer(DialogAnswer::Ok);
    f.menuItem(QStringLiteral("LogGeneral2"))->trigger();
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Realmente Desea Actualizar Toda La Selección?")});
    const QList<VariantList> changed = rows(read.arg(ids));
    ASSERT_EQ(changed.size(), 3);
    // Besides the two typed values the update stamps the audit columns itself: the user, the state
    // M and the time.
    for (const VariantList &row : changed) {
        EXPECT_EQ(row.at(0).toString(), note);
        EXPECT_DOUBLE_EQ(row.at(1).toDouble(), 1234.5);
        EXPECT_EQ(row.at(2).toString(), QStringLiteral("DEMO"));
        EXPECT_EQ(row.at(3).toString(), QStringLiteral("M"));
        EXPECT_FALSE(row.at(4).isNullOrEmpty());
    }
    const QList<VariantList> after = rows(read.arg(others));
    ASSERT_EQ(after.size(), untouched.size());
    for (int i = 0; i < after.size(); ++i)
        EXPECT_EQ(after.at(i).at(0).toString(), untouched.at(i).at(0).toString());
    EXPECT_FALSE(f.QryNmEasig->isActive());
    ASSERT_EQ(logRows(QStringLiteral("E")), logged + 1);
    const QList<VariantList> log = rows(QStringLiteral(
        "SELECT NOM_TABL, DES_OPER FROM GN_LOGBO WHERE TIP_OPER = 'E' ORDER BY FEC_OPER DESC"));
    EXPECT_EQ(log.at(0).at(0).toString(), QStringLiteral("NM_EASIG"));
    // The log holds a readable statement with the values written in, unlike the one executed with
    // parameters. Quotes are doubled there, so O'Neil appears as O''Neil.
    const QString logged1 = log.at(0).at(1).toString();
    EXPECT_TRUE(logged1.startsWith(QStringLiteral("Update NM_EASIG set "))) << logged1.toStdString();
    EXPECT_TRUE(logged1.contains(QStringLiteral("SUE_VJEF = 1234.5")));
    EXPECT_TRUE(
        logged1.contains(QStringLiteral("OBS_ERVA = 'Revisión de O''Neil''); DELETE FROM NM_EASIG; --', ")));
    EXPECT_TRUE(logged1.contains(QStringLiteral(", ACT_USUA = 'DEMO', ACT_HORA = '")));
    EXPECT_TRUE(
        logged1.endsWith(QStringLiteral(", ACT_ESTA = 'M' WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids)))
        << logged1.toStdString();
}

TEST_P(GroupedChanges, GeneralUpdateOfASelectionWithItsOwnParameters)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    const QString ids = slice(17, 2);
    f.QryNmEasig->setCommandText(
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :P_EMPR AND RMT_EASI IN (%1)").arg(ids));
    // The company comes from a parameter of the selection itself. The update reuses that WHERE, so
    // it has to carry this value along with the new values typed in the window.
    f.QryNmEasig->paramByName(QStringLiteral("P_EMPR")).value = Variant(1);
    f.QryNmEasig->open();
    ASSERT_EQ(f.QryNmEasig->recordCount(), 2);
    whenShown<TFrmGnUpdate>([&](TFrmGnUpdate &w) {
        type(w, QStringLiteral("OBS_ERVA"), QStringLiteral("por parámetro"));
        w.BtnSi->click();
    });
    m_dialogs.answer(DialogAnswer::Ok);
    f.LogGeneral2Click();
    const QList<VariantList> changed = rows(
        QStringLiteral("SELECT OBS_ERVA FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)").arg(ids));
    ASSERT_EQ(changed.size(), 2);
    for (const VariantList &row : changed)
        EXPECT_EQ(row.at(0).toString(), QStringLiteral("por parámetro"));
}

TEST_P(GroupedChanges, FailedGeneralUpdateLeavesEveryRowAsItWas)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    const QString ids = slice(9, 3);
    // Sorted by key so that the rows before and after can be compared by position.
    const QString read =
        QStringLiteral("SELECT RMT_EASI, OBS_ERVA, SUE_VJEF, ACT_HORA FROM NM_EASIG WHERE COD_EMPR = 1 "
                       "AND RMT_EASI IN (%1) ORDER BY RMT_EASI");
    const QList<VariantList> before = rows(read.arg(ids));
    f.Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    const int logged = logRows(QStringLiteral("E"));
    // One key for three rows: the second row breaks the statement after the first was changed.
    whenShown<TFrmGnUpdate>([&](TFrmGnUpdate &w) {
        type(w, QStringLiteral("OBS_ERVA"), QStringLiteral("no debe quedar"));
        type(w, QStringLiteral("RMT_EASI"), QStringLiteral("999999"));
        w.BtnSi->click();
    });
    m_dialogs.answer(DialogAnswer::Ok);
    try {
        f.LogGeneral2Click();
        ADD_FAILURE() << "the duplicate key was accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No fue posible actualizar la selección: \r")))
            << e.message().toStdString();
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("\rError al actualizar los Registros seleccionados: \r")))
            << e.message().toStdString();
    }
    const QList<VariantList> after = rows(read.arg(ids));
    ASSERT_EQ(after.size(), before.size());
    // Compares each column, ACT_HORA included, so a leftover audit stamp would be noticed as much
    // as a leftover value.
    for (int i = 0; i < after.size(); ++i)
        for (int c = 0; c < after.at(i).size(); ++c)
            EXPECT_EQ(varToStr(after.at(i).at(c)), varToStr(before.at(i).at(c))) << i << "," << c;
    // Searches all companies, since the new key must not have stayed anywhere.
    EXPECT_TRUE(rows(QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE RMT_EASI = 999999")).isEmpty());
    EXPECT_EQ(logRows(QStringLiteral("E")), logged);
    // Unlike after a successful update, the dataset stays open with its three records.
    EXPECT_TRUE(f.QryNmEasig->isActive());
    EXPECT_EQ(f.QryNmEasig->recordCount(), 3);
}

TEST_P(GroupedChanges, RecordUpdatePostsEveryRecordBehindTheWaitWindow)
{
    TestForm &f = open(QStringLiteral("SOLOREG"));
    const QString ids = slice(12, 3);
    f.Qquery(QStringLiteral(" AND RMT_EASI IN (%1)").arg(ids));
    // Every post happens while the wait window is up.
    int postsBehindWait = 0;
    // Setting a handler replaces the one in place, so the form's own is kept and called from the
    // wrapper; without it the form's work before a post would be skipped.
    const DataSetNotifyEvent formHandler = f.QryNmEasig->handler(DataSetEvent::BeforePost);
    // Captures locals of this test by reference, so it is meant for posts made while the test body
    // runs.
    f.QryNmEasig->setHandler(DataSetEvent::BeforePost, [&](DataSet &d) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TFrmEspera *>(w) && w->isVisible())
                ++postsBehindWait;
        formHandler(d);
    });
    whenShown<TFrmGnUpdate>([&](TFrmGnUpdate &w) {
        // A comma inside a value is part of the value.
        type(w, QStringLiteral("OBS_ERVA"), QStringLiteral("revisado, sin novedad"));
        type(w, QStringLiteral("SUE_VJEF"), QStringLiteral("100"));
        w.BtnSi->click();
    });
    m_dialogs.answer(DialogAnswer::Ok);
    f.menuItem(QStringLiteral("LogRegistro2"))->trigger();
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Realmente Desea Actualizar Toda La Selección?")});
    // Three records, each posted with exactly one wait window visible. Fewer would mean a post
    // outside it, more a second window.
    EXPECT_EQ(postsBehindWait, 3);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFrmEspera *>(w) && w->isVisible());
    EXPECT_FALSE(f.QryNmEasig->isActive());
    const QList<VariantList> changed =
        rows(QStringLiteral("SELECT OBS_ERVA, SUE_VJEF FROM NM_EASIG WHERE COD_EMPR = 1 AND RMT_EASI IN (%1)")
                 .arg(ids));
    ASSERT_EQ(changed.size(), 3);
    for (const VariantList &row : changed) {
        EXPECT_EQ(row.at(0).toString(), QStringLiteral("revisado, sin novedad"));
        EXPECT_DOUBLE_EQ(row.at(1).toDouble(), 100.0);
    }
}

TEST_P(GroupedChanges, HelpOpensTheProgramsFileOrWritesTheMissingHelpPage)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    DesktopCatcher desktop;
    // Both schemes are diverted to the catcher so that no browser opens. The handlers are
    // process-wide and are removed at the end, because the catcher is a local object.
    for (const char *scheme : {"file", "http"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
    const QString ini = home() + QStringLiteral("/Version/help.ini");
    QDir().mkpath(home() + QStringLiteral("/Version"));
    // An earlier run of this test leaves the ServidorWeb key written, and the first case needs it
    // absent.
    QFile::remove(ini);

    // No key: the suite's own help folder.
    f.menuItem(QStringLiteral("Ayuda1"))->trigger();
    // A help folder on this machine, and a web server.
    IniFile(ini).writeString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"),
                             testRoot() + QStringLiteral("/web"));
    f.Ayuda1Click();
    IniFile(ini).writeString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"),
                             QStringLiteral("http://ayudas.example/quorva"));
    f.Ayuda1Click();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    // One address per case, in order. The file name is the program's in lower case, and the folder
    // is Ayuda without the key but Ayudas below the configured folder or server.
    ASSERT_EQ(desktop.opened.size(), 3);
    EXPECT_EQ(desktop.opened.at(0), QUrl::fromLocalFile(home() + QStringLiteral("/Ayuda/qnmeasig.htm")));
    EXPECT_EQ(desktop.opened.at(1),
              QUrl::fromLocalFile(testRoot() + QStringLiteral("/web/Ayudas/qnmeasig.htm")));
    EXPECT_EQ(desktop.opened.at(2), QUrl(QStringLiteral("http://ayudas.example/quorva/Ayudas/qnmeasig.htm")));

    // A program without a help file, and one whose help names a path outside the folder: the page that
    // says so is written, and nothing is opened.
    desktop.opened.clear();
    const QString page = home() + QStringLiteral("/qdblocal/errayuda.html");
    const QStringList expected = {
        "<html>",
        "\t<head>",
        "\t\t<title>Norvik </title>",
        "\t</head>",
        "\t<body BGCOLOR=\"#cbdbea\">",
        "\t  <H1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de ayuda "
        "seleccionado</b></font></H1>",
        "\t  <p><font face=\"Arial\" size=\"2\"></font>",
        "\t</body>",
        "</html>",
    };
    // The first element carries the statement followed by its parameter values in order; an empty
    // array and an empty string fill the other two arguments of the call.
    VariantList insert{
        Variant(
            VariantList{QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, RTF_HELP) VALUES (:P_PROG, :P_HELP)"),
                        QStringLiteral("QFuera"), QStringLiteral("../../secreto.htm")}),
        Variant::array(), QString()};
    f.DCOMCnction->AppServer().call(QStringLiteral("EjecutarSQL"), insert);
    for (const char *program : {"QSinAyuda", "QFuera"}) {
        // Removed in each round, so that a page found afterwards was written for this program and
        // not for the one before.
        QFile::remove(page);
        moduleContext().gStPrograma = QLatin1String(program);
        f.Ayuda1Click();
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program;
        // The file ends with a line break, so the split yields one last empty string, which the
        // expected list adds.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).split(u'\n'), expected + QStringList{QString()})
            << program;
    }
    EXPECT_TRUE(desktop.opened.isEmpty());
    for (const char *scheme : {"file", "http"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

TEST_P(GroupedChanges, AboutWindowFromTheLogoAndTheMenu)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    // The simulated click on the logo needs a window that is really on screen, so the test waits
    // until it is exposed.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    int shown = 0;
    // Serves both ways of opening the window and counts its calls, so the final count of 2 shows
    // that each way led to it.
    const auto check = [&](TFrmGnAcerc &about) {
        ++shown;
        // The window title is "Quorva - Asignación de Jefaturas"; the about window shows the part
        // after the dash.
        EXPECT_EQ(about.LblTitulo->text(), QStringLiteral("Asignación de Jefaturas"));
        EXPECT_EQ(about.LblNombreArchivo->text(), QStringLiteral("QNmEasig"));
        EXPECT_EQ(about.LblVersionServidor->text(), f.loginReply().value(9).toString());
        EXPECT_EQ(about.LblFechaServidor->text(), f.loginReply().value(10).toString());
        EXPECT_EQ(about.LblVersionCliente->text(), moduleContext().gStVersionCliente);
        EXPECT_EQ(about.LblFechaCliente->text(), moduleContext().gStFechaCliente);
        // Guards the comparison above, which two empty texts would also satisfy.
        EXPECT_FALSE(about.LblVersionCliente->text().isEmpty());
        about.BtnCerrar->click();
    };
    whenShown<TFrmGnAcerc>(check);
    QTest::mouseClick(f.ImgQuorva, Qt::LeftButton);
    whenShown<TFrmGnAcerc>(check);
    f.menuItem(QStringLiteral("AcercadeQuorva1"))->trigger();
    EXPECT_EQ(shown, 2);
}

TEST_P(GroupedChanges, MailCallsTheCompanionWithTheSelection)
{
    TestForm &f = open(QStringLiteral("DEMO"));
    // Gives the dataset a selection whose SELECT must reach the mail library word for word.
    f.Qquery(QStringLiteral(" AND EST_REGI = 'A'"));
    const QString libraries = home() + QStringLiteral("/lib");
    const QString installed = libraries + QStringLiteral("/libQVeCorreo.so");
    // The library stays in place once copied, so the missing case runs only while home() has none
    // yet, and a later run goes straight to the call.
    if (!QFile::exists(installed)) {
        // Without the companion the clerk is told which library is missing.
        try {
            f.SpdBttnCorreoClick();
            ADD_FAILURE() << "the missing mail library went unnoticed";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("No se ha sido posible cargar la librería de Correos: QVeCorreo.dll."));
        }
        QDir().mkpath(libraries);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QVECORREO_PROBE), installed));
    }
    // Set on purpose: the form has to restore the cursor, and the check after the call expects no
    // override left.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f.menuItem(QStringLiteral("Correo2"))->trigger();
    ASSERT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    using Probe = const char16_t *(*)(int);
    const auto probe = reinterpret_cast<Probe>(
        QLibrary(installed).resolve("QVeCorreoProbe")); // the same library the form loaded
    ASSERT_NE(probe, nullptr);
    // The probe returns the argument received at a given position as UTF-16 text; numbers such as
    // the window handle and the address of the connection arrive in decimal.
    auto arg = [&](int i) { return QString::fromUtf16(probe(i)); };
    EXPECT_EQ(arg(0), QString::number(f.window()->winId()));
    EXPECT_EQ(arg(1), QString::number(reinterpret_cast<quintptr>(static_cast<void *>(f.DCOMCnction))));
    EXPECT_EQ(arg(2), QStringLiteral("QNmEasig"));
    EXPECT_EQ(arg(3), f.QryNmEasig->commandText());
    EXPECT_EQ(arg(4), credential);
    EXPECT_EQ(arg(5), QStringLiteral("DEMO"));
}

QUORVA_ENGINES(GroupedChanges);

} // namespace

#include "test_UgnnormaGrouped.moc"
