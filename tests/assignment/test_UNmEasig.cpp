// The assignment screen on the offscreen platform, logged in through the real application server on each
// engine (the in-process server through protocol LOCAL for SQLite, HTTP on loopback for PostgreSQL): the
// record kind, the vacancy, the end-date check, the salary update, the lookups' statements and the
// typical assignment clicked through the real widgets and dialogs.

#include "assignment/DReporte.h"
#include "assignment/UNmEasig.h"
#include "assignmenttestsupport.h"
#include "context/modulecontext.h"
#include "framework/QInfoAyuda.h"
#include "framework/QPField.h"
#include "framework/QsFecha.h"
#include "framework/QsNivel.h"
#include "framework/UCaptura.h"
#include "framework/UGnArbol.h"
#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/report/reportpreview.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/ui/dbchoice.h"
#include "platform/ui/dbdisplay.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/windowscript.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace quorva;
using namespace quorva::test;

namespace {

using G = NmEasigInputGroup;

// Date as the clerk would type it into the date edits, counted from today so that periods stay
// running or ended relative to the day the tests run. A negative count gives a day in the past.
QString dateText(int days)
{
    return formatDateTime(QStringLiteral("dd/mm/yyyy"), daysFromToday(days));
}

// Runs steps on the first modal window of type W once it is shown (inside its own loop), then closes
// it if the steps left it open. The steps run from a timer, as a clerk's input would; the timer belongs to
// owner, so a window that never opened leaves no steps for the next test.
template<typename W>
void whenModal(QObject *owner, const std::function<void(W &)> &steps)
{
    // Armed before the click that opens the window, because that click does not return until the
    // modal window closes. Parenting the timer to owner removes it together with the form when the
    // window never appears.
    auto *timer = new QTimer(owner);
    timer->setInterval(10);
    // steps is copied because whenModal returns long before the timer fires. What the steps
    // themselves capture by reference must still live when the window opens, which holds for test
    // locals since the opening click blocks.
    QObject::connect(timer, &QTimer::timeout, owner, [timer, steps] {
        // A modal window of another type fails the cast, so the timer keeps polling every 10 ms
        // until a W is on top.
        auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        // Stopped before the steps run: they may process events themselves, and a second tick
        // would start them again inside the first run.
        timer->stop();
        timer->deleteLater();
        // An exception must not travel out of a slot through Qt's event loop, so it becomes a test
        // failure here and the window is still closed below.
        try {
            steps(*w);
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        // Without this the window's loop would keep the opening click waiting for ever, for
        // example when an assertion inside the steps returned early or the steps only read the
        // list.
        if (w->isVisible())
            w->reject();
    });
    timer->start();
}

// The row of the lookup dialog whose column has value, accepted with "Aceptar".
void acceptRow(TCaptura &d, const QString &column, const Variant &value)
{
    // locate moves the dialog's current row, and the button then accepts that row. A value that is
    // not found ends only this helper; whenModal then rejects the dialog, so the test goes on with
    // nothing chosen.
    ASSERT_TRUE(d.CdsTmp->locate(column, value)) << column.toStdString();
    QTest::mouseClick(d.BitBtnAceptar, Qt::LeftButton);
}

// Fixture that brings up a database with a company, the server access of the engine under test and
// the logged-in screen, and offers helpers that act as a clerk would. The base gives the database,
// the company builder, the stored records and the recorded message dialogs; all of it is built
// anew for each test.
class Screen : public ::testing::TestWithParam<std::string>, protected ModuleFixture
{
protected:
    // Qt allows one application object per process, so it is created once and kept. The platform
    // variable must be set before that, and argc and argv are static because QApplication keeps
    // referring to them after its constructor returns.
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_UNmEasig";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        // The order matters: the company rows must be in the database before the form logs in and
        // loads its company, and the environment and load arguments must be set before the
        // screen's objects are created.
        startModule(GetParam());
        CompanyBuilder c = company();
        addPostingFollowUpRows(c);
        c.reason(QStringLiteral("03"), QStringLiteral("Incapacidad del titular"));
        // The level window offers the nodes a clerk may place people in, as the demo organisation marks them.
        db->exec(QStringLiteral("UPDATE GN_ANIVE SET EST_ACTI = NULL, PER_MOVI = 'S'"));
        // The engine's name is part of the folder, so runs on different engines do not share local
        // files.
        const QString home = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) +
                             QStringLiteral("/screen-home-") + QString::fromStdString(GetParam());
        QDir().mkpath(home);
        qputenv("QUORVA_HOME", home.toLocal8Bit());
        // An empty file name marks the engine that is reached over HTTP. Port 0 lets the system
        // pick a free port, and listen gives back the one chosen, which goes into the server
        // argument; with SQLite that argument is the database file itself.
        QString server = db->sqliteFile();
        if (server.isEmpty()) {
            m_http = std::make_unique<RpcHttpServer>(db->server());
            server = QStringLiteral("127.0.0.1:%1").arg(m_http->listen(QStringLiteral("127.0.0.1"), 0));
        }
        // The framework context outlives a test, so it is replaced by a fresh one to keep settings
        // of an earlier case out of this login.
        frameworkContext() = FrameworkContext{};
        // The arguments are positional, so an unused one is passed as an empty string rather than
        // left out. The first picks the transport and the third must match it: a file for LOCAL,
        // host and port for DCOM.
        storeLoadArguments(moduleContext(),
                           {db->sqliteFile().isEmpty() ? QStringLiteral("DCOM") : QStringLiteral("LOCAL"),
                            QStringLiteral("prueba"), server, QStringLiteral("ANA"),
                            QStringLiteral("clave-ana"), QStringLiteral("1C"), QString(),
                            QStringLiteral("1.0;2026-03-16")});
        // The data module comes first because the report and the form are both handed a plain
        // pointer to it.
        m_dm = std::make_unique<TDtmNmEasig>();
        m_captura = std::make_unique<TCaptura>();
        m_report = std::make_unique<TDtmReporte>();
        m_report->setDataModule(m_dm.get());
        form = std::make_unique<TFrmNmEasig>(m_dm.get());
        form->setReport(m_report.get());
        form->show();
        form->FormCreate();
        // A fatal failure in SetUp keeps the test body from running, so no case works on a screen
        // without a session. TearDown still runs.
        ASSERT_FALSE(form->loginRefused());
        form->SpeedButton1Click(); // the record view
        qApp->processEvents();
    }

    void TearDown() override
    {
        // Taken down from the user inwards: the form goes before the report and data module it
        // points to, and the server stops only after those clients are gone. The fixture's
        // database is closed last.
        form.reset();
        m_report.reset();
        m_captura.reset();
        m_dm.reset();
        if (m_http)
            m_http->stop();
        m_http.reset();
        stopModule();
    }

    TDtmNmEasig &data() { return *m_dm; }
    // Clicks near the left edge at mid-height, where radio buttons and check boxes have their
    // indicator. The centre of a wide one can lie outside the area that reacts to the mouse.
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    // Uses the button's own click(), which does nothing on a disabled button; a navigator action
    // that is not available therefore shows up only in the checks that follow.
    void press(TQNavegador::NavigateBtn b) { form->QNvgdrFrm->button(b)->click(); }
    // Selecting all first makes the typed text replace the old value. The edit must be enabled and
    // must not be DBEdtNRO_ACTO itself, or the focus would never leave it and the value would not
    // be written.
    void type(DbEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        form->DBEdtNRO_ACTO->setFocus(); // leaving writes the value
    }
    // The date edits a clerk can type into now.
    QStringList editableDates()
    {
        // The names come out in the fixed order of this list, start before end, so callers can
        // compare the whole list at once.
        QStringList open;
        for (DbEdit *e : {form->DBEdtFEC_DESD, form->DBEdtFEC_HAST, form->DBEdtFEC_DESP, form->DBEdtFEC_HASP,
                          form->DBEdtFEC_TERM})
            if (e->isEnabled() && !e->isReadOnly())
                open << e->dataField();
        return open;
    }
    // where is a bare condition, as the AND is put in front here. When no record matches, the
    // assertion leaves only this helper and the calling test continues, already marked as failed.
    void openStored(const QString &where)
    {
        form->Qquery(QStringLiteral(" AND ") + where);
        ASSERT_FALSE(data().QryNmEasig->isEmpty());
    }

    std::unique_ptr<TFrmNmEasig> form;

private:
    // Stays null with SQLite, which needs no listening server.
    std::unique_ptr<RpcHttpServer> m_http;
    std::unique_ptr<TDtmNmEasig> m_dm;
    std::unique_ptr<TDtmReporte> m_report;
    std::unique_ptr<TCaptura> m_captura;
};

// Every case of the screen, on each engine.
class KindClicks : public Screen
{
};

// ---- company set-up ------------------------------------------------------------------------------------

// The field-help captions get the entries of the programs the user may start, in caption order, and the
// employee caption its key.
TEST_P(KindClicks, CompanyChangeLinksTheFieldCaptionsToTheirPrograms)
{
    // Three programs exist but only two are granted to the user below, which separates "unknown"
    // from "not allowed": both must end as an empty path.
    db->insert(QStringLiteral("GN_PROGR"),
               {{QStringLiteral("COD_PROG"), QStringLiteral("QNmContr")},
                {QStringLiteral("RUT_PROG"), QStringLiteral("/opt/quorva/QNmContr 1 2")}});
    db->insert(QStringLiteral("GN_PROGR"),
               {{QStringLiteral("COD_PROG"), QStringLiteral("QBiEmple")},
                {QStringLiteral("RUT_PROG"), QStringLiteral("/opt/quorva/QBiEmple 3 4")}});
    db->insert(QStringLiteral("GN_PROGR"),
               {{QStringLiteral("COD_PROG"), QStringLiteral("QNmMdeja")},
                {QStringLiteral("RUT_PROG"), QStringLiteral("/opt/quorva/QNmMdeja")}});
    db->insert(QStringLiteral("GN_UPROG"), {{QStringLiteral("COD_USUA"), QStringLiteral("ANA")},
                                            {QStringLiteral("COD_PROG"), QStringLiteral("QNmContr")}});
    db->insert(QStringLiteral("GN_UPROG"), {{QStringLiteral("COD_USUA"), QStringLiteral("ANA")},
                                            {QStringLiteral("COD_PROG"), QStringLiteral("QBiEmple")}});
    // The screen already loaded the company in SetUp, before these rows existed, so the change
    // handler is run again to read them.
    form->cmbEmpresaChange();
    // QNmMdeja exists but ANA may not start it.
    EXPECT_EQ(form->programPaths(),
              (QStringList{QStringLiteral("/opt/quorva/QNmContr 1 2"),
                           QStringLiteral("/opt/quorva/QBiEmple 3 4"), QString(), QString(), QString()}));
    QList<QLabel *> labels;
    QStringList paths;
    for (const TInfoAyudaControls &c : form->QInfoAyuda->FListaObjetosControls()) {
        labels << c.ObjetoLabel.data();
        paths << c.Path;
    }
    // Labels and paths are matched by position: the first path belongs to Label2, the second to
    // Label3, and the last three captions carry empty paths.
    EXPECT_EQ(labels,
              (QList<QLabel *>{form->Label2, form->Label3, form->Label18, form->LblRol, form->lbmovdej}));
    EXPECT_EQ(paths, form->programPaths());
    // Only the employee caption contributes a key entry, hence a list of one.
    EXPECT_EQ(form->QInfoAyuda->ListaObjetosLLaves(), QStringList{QStringLiteral("cod_empl,COD_EMPL;")});
}

// ---- record kind ------------------------------------------------------------------------------------------

struct KindCase
{
    const char *name;
    // Position of the button in the record kind group.
    int item;
    // Values expected in TIP_REGI and EST_REGI after the click.
    const char *kind, *state;
    // Whether head post, its post and its name survive the click, and whether the head post lookup
    // stays enabled.
    bool headPostKept;
    // Data fields of the date edits left open, in the order editableDates returns them.
    QStringList editable;
};

// Goes through the three record kinds on a new record each. With item 1, for instance, kind and
// state both become P, the head post is emptied and only FEC_DESP and FEC_HASP accept typing.
TEST_P(KindClicks, ClearTheHeadPostAndOpenOnlyTheirDateBlock)
{
    const KindCase cases[] = {
        {"Normal", 0, "N", "P", true, {QStringLiteral("FEC_DESD"), QStringLiteral("FEC_HAST")}},
        {"Prorroga", 1, "P", "P", false, {QStringLiteral("FEC_DESP"), QStringLiteral("FEC_HASP")}},
        {"TerminacionAnticipada", 2, "T", "T", false, {QStringLiteral("FEC_TERM")}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.name);
        press(TQNavegador::nbInsert);
        // The head post is filled in through the fields, without the lookups, so that the click
        // has something to clear.
        data().QryNmEasigCOD_ADES->setValue(1);
        data().QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
        data().QryNmEasigCOD_NIVE->setValue(QStringLiteral("05"));
        data().QryNmEasigCOD_JEDE->setValue(1);
        // The post is not set above; it follows from the head post. Checking it first matters,
        // since an already empty field would make the "cleared" checks pass for nothing.
        ASSERT_EQ(data().QryNmEasigCOD_CDES->asString(), QStringLiteral("J500"));
        click(form->DBRGTIP_REGI->button(c.item));
        EXPECT_EQ(data().QryNmEasigTIP_REGI->asString(), QLatin1String(c.kind));
        EXPECT_EQ(data().QryNmEasigEST_REGI->asString(), QLatin1String(c.state));
        EXPECT_EQ(form->DBRGEST_REGI->value(), QLatin1String(c.state)); // "Terminado" shown
        // The sides compare "has a value" with "should be kept", so one line covers both the kind
        // that keeps the head post and the two that drop it.
        EXPECT_EQ(!data().QryNmEasigCOD_JEDE->isNull(), c.headPostKept);
        EXPECT_EQ(!data().QryNmEasigCOD_CDES->isNull(), c.headPostKept);
        EXPECT_EQ(form->DBEdtDtfNmbDesig->text().isEmpty(), !c.headPostKept);
        EXPECT_EQ(editableDates(), c.editable);
        EXPECT_EQ(form->QPFldCOD_JEDE->isEnabled(), c.headPostKept);
        // Drops the unsaved record, so the next kind starts from a fresh insert and not from
        // fields this one has emptied.
        press(TQNavegador::nbCancel);
    }
}

// ---- definitive vacancy and the end-date check ---------------------------------------------------------

TEST_P(KindClicks, DefinitiveVacancyEmptiesAndLocksTheEndDate)
{
    // Record 7 of employee 1001 at node 20, running from ten days ago until fifty days ahead,
    // normal kind, pending. The end date must be filled for its clearing to be visible.
    stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("P"));
    openStored(QStringLiteral("RMT_EASI = 7"));
    // Opened by hand: the case is about what the click does, not about when the screen allows it.
    form->DBCVacDefi->setEnabled(true);
    click(form->DBCVacDefi);
    EXPECT_EQ(data().QryNmEasigVAC_DEFI->asString(), QStringLiteral("S"));
    EXPECT_TRUE(data().QryNmEasigFEC_HAST->isNull());
    EXPECT_FALSE(form->DBEdtFEC_HAST->isEnabled());
    EXPECT_FALSE(form->QFFEC_HAST->isEnabled());
    // The second click must undo the lock on the edit and on its calendar button. The end date's
    // value is not checked again, only that it can be entered.
    click(form->DBCVacDefi);
    EXPECT_EQ(data().QryNmEasigVAC_DEFI->asString(), QStringLiteral("N"));
    EXPECT_TRUE(form->DBEdtFEC_HAST->isEnabled());
    EXPECT_TRUE(form->QFFEC_HAST->isEnabled());
}

// Leaving any of the three edits compares the same pair, FEC_DESD with FEC_HAST, so the loop
// changes only these two fields whichever edit is left. Equal dates pass: 10 to 10 is accepted, 10
// to 5 is refused.
TEST_P(KindClicks, EndDateCheckOnLeavingAnyOfTheThreeEndEdits)
{
    const QString message = QStringLiteral("La Fecha Hasta debe ser Mayor o Igual que la Fecha Desde!!");
    struct Case
    {
        const char *name;
        int from, to;
        bool refused;
    } cases[] = {
        {"EndBeforeStart", 10, 5, true}, {"SameDay", 10, 10, false}, {"EndAfterStart", 10, 40, false}};
    // Focus events reach a widget only in the active window, and the check hangs on them.
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    press(TQNavegador::nbInsert);
    for (DbEdit *left : {form->DBEdtFEC_HAST, form->DBEdtFEC_HASP, form->DBEdtFEC_TERM}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(left->objectName().toStdString() + " " + c.name);
            // Parks the focus away from the edit under test. After a refused case the focus is
            // still there with the bad dates, so this move can raise the message once more; that
            // is why the dialogs are counted only further down.
            form->DBEdtNRO_ACTO->setFocus();
            data().QryNmEasigFEC_DESD->setValue(daysFromToday(c.from));
            data().QryNmEasigFEC_HAST->setValue(daysFromToday(c.to));
            // A new record starts as the normal kind, which keeps the extension and termination
            // edits closed, and a disabled edit cannot take the focus.
            left->setEnabled(true);
            left->setFocus();
            qApp->processEvents();
            // Taken after the edit has the focus, so just the messages raised by leaving it count.
            const int before = static_cast<int>(dialogs.texts().size());
            form->DBEdtNRO_ACTO->setFocus();
            qApp->processEvents();
            const QStringList shown = dialogs.texts().mid(before);
            // Exactly one message: a second one would mean that the check ran again while giving
            // the focus back.
            EXPECT_EQ(shown.size(), c.refused ? 1 : 0) << shown.join(u'|').toStdString();
            if (c.refused && !shown.isEmpty()) {
                EXPECT_TRUE(shown.first().contains(message)) << shown.first().toStdString();
            }
            EXPECT_EQ(left->hasFocus(), c.refused); // the focus stays on the edit left
        }
    }
}

// ---- salary update ---------------------------------------------------------------------------------------

TEST_P(KindClicks, SalaryUpdateSendsTheRecordOrAllPending)
{
    stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    stored(8, 1004, QStringLiteral("C-1004"), 30, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    db->exec(QStringLiteral("UPDATE NM_EASIG SET CAR_JEFA = 'J500'"));
    struct Case
    {
        const char *name;
        DialogAnswer answer;
        int considered;
    } cases[] = {{"NoTakesTheRecord", DialogAnswer::No, 1}, {"YesTakesAllPending", DialogAnswer::Yes, 2}};
    // Raised before each use, so the passes write day -2 and day -1. With distinct dates the count
    // below cannot pick up rows dated by the earlier pass.
    int day = -3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openStored(QStringLiteral("RMT_EASI = 7"));
        form->DBEdtFEC_INCR->setText(dateText(++day));
        // The answer must be queued before the click, since the question appears while the click
        // is still being handled.
        dialogs.answer(c.answer);
        const int before = static_cast<int>(dialogs.texts().size());
        click(form->BitBtnAcepta);
        const QStringList shown = dialogs.texts().mid(before);
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown.at(0), QStringLiteral("Desea procesar Todos los Registros Pendientes?"));
        // One argument fills both places of %1, giving "1 De 1" for the single record and "2 De 2"
        // for all pending.
        EXPECT_EQ(shown.at(1), QStringLiteral("Proceso Terminado Exitosamente, Registros Procesados %1 De %1")
                                   .arg(c.considered));
        // The first pass dates record 7 alone; the second overwrites that date and adds record 8,
        // hence 1 and then 2.
        EXPECT_EQ(
            db->count(QStringLiteral("NM_EASIG"), QStringLiteral("FEC_INCR = :D"), {daysFromToday(day)}),
            c.considered);
    }
    // An empty increase date stops before any server call, with the conversion's message.
    form->DBEdtFEC_INCR->setText(QString());
    dialogs.answer(DialogAnswer::Yes);
    const int before = static_cast<int>(dialogs.texts().size());
    click(form->BitBtnAcepta);
    const QStringList shown = dialogs.texts().mid(before);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("is not a valid date"))) << shown.at(1).toStdString();
    // Both rows were dated by the Yes pass, so finding none without a date shows that the failed
    // call blanked nothing.
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG"), QStringLiteral("FEC_INCR IS NULL")), 0);
}

// ---- lookups -------------------------------------------------------------------------------------------

TEST_P(KindClicks, EmployeeLookupOfAnExtensionListsRunningApprovedAssignments)
{
    // 1001: approved and running; 1004: approved but ended; 1005: running but pending.
    stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    // The end date five days ago is what keeps this one off the list; its state is the same as
    // that of record 7.
    stored(8, 1004, QStringLiteral("C-1004"), 30, -100, -5, QStringLiteral("N"), QStringLiteral("A"));
    stored(9, 1005, QStringLiteral("C-1005"), 30, -10, 50, QStringLiteral("N"), QStringLiteral("P"));
    // Only the record expected in the list gets a head post, which the choice must carry over into
    // the new one.
    db->exec(QStringLiteral("UPDATE NM_EASIG SET COD_JEDE = 1, COD_CDES = 'J500' WHERE RMT_EASI = 7"));
    // A condition that is never true leaves the screen without records, so what the new record
    // shows cannot come from a stored one.
    form->Qquery(QStringLiteral(" AND 1=0"));
    press(TQNavegador::nbInsert);
    click(form->DBRGTIP_REGI->button(1));
    QStringList listed;
    QStringList titles;
    // Reads the whole list before accepting, because accepting closes the dialog. The locals
    // captured by reference are still alive, as the click below waits for it.
    whenModal<TCaptura>(form.get(), [&](TCaptura &d) {
        for (d.CdsTmp->first(); !d.CdsTmp->eof(); d.CdsTmp->next())
            listed << d.CdsTmp->fieldByName(QStringLiteral("COD_EMPL"))->asString();
        for (Field *f : d.CdsTmp->fields())
            titles << f->displayLabel();
        acceptRow(d, QStringLiteral("COD_EMPL"), 1001);
    });
    click(form->QPFldCOD_EMPL);
    EXPECT_EQ(listed, QStringList{QStringLiteral("1001")});
    // Skips the first seven columns and requires that exactly these two follow, so an extra column
    // at the end fails as well.
    EXPECT_EQ(titles.mid(7), (QStringList{str("Jefatura a Desempeñar"), QStringLiteral("Cargo")}));
    // The fields that receive the chosen row; the last two are the head post and its post, which
    // the checks below rely on.
    EXPECT_EQ(
        form->QPFldCOD_EMPL->Destino(),
        (QStringList{QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"), QStringLiteral("COD_CARG"),
                     QStringLiteral("COD_NIVE"), QStringLiteral("COD_JEDE"), QStringLiteral("COD_CDES")}));
    // The choice brings the head post and its post, and the copy of the previous assignment.
    EXPECT_EQ(data().QryNmEasigCOD_EMPL->asFloat(), 1001.0);
    EXPECT_EQ(data().QryNmEasigCOD_JEDE->asInteger(), 1);
    EXPECT_EQ(data().QryNmEasigCOD_CDES->asString(), QStringLiteral("J500"));
    EXPECT_EQ(data().QryNmEasigRMT_ANTE->asInteger(), 7);
}

// With the flag on, the list of head posts depends on the level stored in the contract of the
// employee linked to the user. At level 2 with code 5 the user gets head posts 1 and 2, with code
// 6 only 3, the one placed in Planeación; with the flag off the same code 6 still lists all three.
TEST_P(KindClicks, HeadPostListKeepsToTheUsersOwnLevels)
{
    // A second unit under the top: Planeación (40, level 2, code 6) with head post 3.
    company()
        .node(40, 10, 2, 6, QStringLiteral("Planeación"))
        .headPost({.code = 3,
                   .name = QStringLiteral("Jefatura de Planeación"),
                   .post = QStringLiteral("J500"),
                   .level = QStringLiteral("05"),
                   .node = 40,
                   .role = QStringLiteral("J500")});
    // Repeated because the update in SetUp ran before node 40 was added.
    db->exec(QStringLiteral("UPDATE GN_ANIVE SET EST_ACTI = NULL, PER_MOVI = 'S'"));
    struct Case
    {
        const char *name;
        const char *flag; // Q0000017
        // Written to COD_NIV1 and COD_NIV2 of the contract of employee 1001.
        int level1, level2;
        QStringList listed;
    } cases[] = {
        {"FlagOffListsEveryHeadPost", "N", 2, 6, {"1", "2", "3"}},
        {"LevelOneUserSeesTheUnitOfCodeOne", "S", 1, 6, {"1", "2", "3"}},
        {"LevelTwoUserSeesItsOwnUnitOnly", "S", 2, 5, {"1", "2"}},
        {"LevelTwoUserOfTheOtherUnit", "S", 2, 6, {"3"}},
    };
    // Links the user to an employee; the cases then vary that employee's contract.
    db->exec(QStringLiteral("UPDATE GN_USUAR SET COD_EMPL = 1001 WHERE COD_USUA = 'ANA'"));
    // Inserted once and only updated in the loop, so the parameter has a single row throughout.
    db->insert(QStringLiteral("QV_PARAM"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("COD_PARA"), QStringLiteral("Q0000017")},
                                            {QStringLiteral("VAL_PARA"), QStringLiteral("N")}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("UPDATE QV_PARAM SET VAL_PARA = :V WHERE COD_PARA = 'Q0000017'"),
                 {QString::fromLatin1(c.flag)});
        db->exec(QStringLiteral("UPDATE NM_CONTR SET COD_NIV1 = :L, COD_NIV2 = :M WHERE COD_EMPL = 1001"),
                 {c.level1, c.level2});
        // Flag and levels are changed behind the screen's back, so the company change must run
        // after both updates and before the list is opened.
        form->cmbEmpresaChange();
        EXPECT_EQ(form->gBoFiltroNivel, *c.flag == 'S');
        press(TQNavegador::nbInsert);
        data().QryNmEasigCOD_ADES->setValue(1);
        data().QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
        QStringList listed;
        // Nothing is chosen here; whenModal rejects the dialog once the codes are read.
        whenModal<TCaptura>(form.get(), [&listed](TCaptura &d) {
            for (d.CdsTmp->first(); !d.CdsTmp->eof(); d.CdsTmp->next())
                listed << d.CdsTmp->fieldByName(QStringLiteral("COD_JEDE"))->asString();
        });
        click(form->QPFldCOD_JEDE);
        // The order of the list is not under test, so it is sorted before comparing. Sorting as
        // text is enough for one-digit codes.
        listed.sort();
        EXPECT_EQ(listed, c.listed);
        // The recorded texts are never cut here, so this also proves that no earlier case raised a
        // message.
        EXPECT_EQ(dialogs.texts(), QStringList{});
        press(TQNavegador::nbCancel);
    }
}

TEST_P(KindClicks, LevelButtonWithoutAFixedTreeSaysSoAndChangesNothing)
{
    // Leaves no tree marked as fixed, which the level button needs before it can open its window.
    db->exec(QStringLiteral("UPDATE GN_ARBOL SET CAP_FIJA = 'N'"));
    press(TQNavegador::nbInsert);
    click(form->QNivelRMT_NDES);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(
        dialogs.texts().first().contains(QStringLiteral("No se encontro un arbol activo en la empresa")))
        << dialogs.texts().first().toStdString();
    // The failed choice must leave the dependency's company and node as empty as the insert made
    // them.
    EXPECT_TRUE(data().QryNmEasigCOD_ADES->isNull());
    EXPECT_TRUE(data().QryNmEasigRMT_NDES->isNull());
}

// ---- the typical assignment, through the widgets ---------------------------------------------------------

TEST_P(KindClicks, TypicalAssignmentThroughTheWidgets)
{
    form->Qquery(QStringLiteral(" AND 1=0"));
    // Given the clerk presses insert
    press(TQNavegador::nbInsert);
    // Defaults of a new record, pending and normal; the clerk's later steps rely on them without
    // setting either.
    EXPECT_EQ(form->DBRGEST_REGI->value(), QStringLiteral("P"));
    EXPECT_EQ(form->DBRGTIP_REGI->value(), QStringLiteral("N"));
    // And picks the employee from the list
    whenModal<TCaptura>(form.get(), [](TCaptura &d) { acceptRow(d, QStringLiteral("COD_EMPL"), 1001); });
    click(form->QPFldCOD_EMPL);
    EXPECT_EQ(form->DBEdtNRO_CONT->text(), QStringLiteral("C-1001"));
    EXPECT_EQ(form->DBEdtDtfNmbEmple->text(), QStringLiteral("Ana"));
    // And the dependency in the tree
    whenModal<TFrmGnArbol>(form.get(), [](TFrmGnArbol &d) {
        // Gerencia General (10) opened, as the clerk double-clicks it, then Dirección Financiera (20).
        d.TreeNivelesDblClick(static_cast<TNodoItem *>(d.tree()->topLevelItem(0)));
        // Walks every item, now that the top one is open, and compares node numbers instead of
        // captions. The cast relies on the tree holding nothing but TNodoItem.
        for (QTreeWidgetItemIterator it(d.tree()); *it; ++it)
            if (static_cast<TNodoItem *>(*it)->nodo().RMT_ANIV == 20) {
                d.tree()->setCurrentItem(*it);
                (*it)->setSelected(true);
            }
        ASSERT_TRUE(d.tree()->currentItem());
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
    });
    click(form->QNivelRMT_NDES);
    // Checked as fatal, because every later step needs the node; the texts of the dialogs show
    // what stopped it.
    ASSERT_TRUE(form->QNivelRMT_NDES->BtnOK) << dialogs.texts().join(u'|').toStdString();
    EXPECT_FALSE(data().LimpiarNivel);
    EXPECT_EQ(form->DBEdtRMT_NDES->text(), QStringLiteral("20"));
    // Node 20 has code 5 at level 2, so the choice fills the level code besides the node number.
    EXPECT_EQ(data().QryNmEasigCOD_NIV2->asInteger(), 5);
    // And the head post from its list
    whenModal<TCaptura>(form.get(), [](TCaptura &d) { acceptRow(d, QStringLiteral("COD_JEDE"), 1); });
    click(form->QPFldCOD_JEDE);
    EXPECT_EQ(form->DBEdtDtfNmbDesig->text(), QStringLiteral("Jefatura Financiera"));
    EXPECT_EQ(data().QryNmEasigCAR_JEFA->asString(), QStringLiteral("J500"));
    // And types the period
    type(form->DBEdtFEC_DESD, dateText(1));
    type(form->DBEdtFEC_HAST, dateText(60));
    // When it is saved and then approved
    press(TQNavegador::nbPost);
    // A refused save leaves the record in edit, so the state tells whether it went through, and
    // the message shown gives the reason.
    ASSERT_EQ(data().QryNmEasig->state(), DataSetState::Browse) << dialogs.texts().join(u'|').toStdString();
    // Read after the first save so that the approval and the table check below are tied to the
    // same record.
    const int number = data().QryNmEasigRMT_EASI->asInteger();
    EXPECT_EQ(form->DBEdtRMT_EASI->text(), QString::number(number));
    // Approval is a change of state on the saved record, written by a second save.
    click(form->DBRGEST_REGI->button(1));
    press(TQNavegador::nbPost);
    ASSERT_EQ(data().QryNmEasig->state(), DataSetState::Browse) << dialogs.texts().join(u'|').toStdString();

    // Then every table holds the assignment's rows
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG")), 1);
    EXPECT_EQ(
        db->count(QStringLiteral("NM_EASIG"),
                  QStringLiteral("RMT_EASI = :R AND EST_REGI = 'A' AND COD_EMPL = 1001 AND "
                                 "NRO_CONT = 'C-1001' AND COD_JEDE = 1 AND RMT_NDES = 20 AND "
                                 "COD_NIV2 = 5 AND CAR_JEFA = 'J500' AND FEC_DESD = :D AND FEC_HAST = :H"),
                  {number, daysFromToday(1), daysFromToday(60)}),
        1);
    EXPECT_EQ(db->count(QStringLiteral("NM_CONTR"), QStringLiteral("COD_EMPL = 1001 AND ACT_ESTA = 'M'")), 1);
    // Saving and approving leave two history rows, and the next check finds just one of them in
    // state A.
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), 2);
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI"), QStringLiteral("EST_REGI = 'A' AND COD_JEDE = 1")), 1);
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 0); // the assignment generates no payments
    // The assigned employee is recorded as the one who reports too, from the first day of the
    // period.
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE"),
                        QStringLiteral("COD_EMPL = 1001 AND REP_EMPL = 1001 AND FEC_INIC = :D"),
                        {daysFromToday(1)}),
              1);
    EXPECT_EQ(
        db->count(QStringLiteral("AC_FUPLA"), QStringLiteral("RMT_PLAN = 900001 AND NUM_ROLE = 'J500'")), 1);
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANH"), QStringLiteral("RMT_PLAN = 900001")), 1);
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU"), QStringLiteral("COD_EMPL = 1001 AND RMT_NIVE = 20")), 1);
}

// The same assignment as a tester's window script writes it (quorva-host --script runs the same steps).
TEST_P(KindClicks, TypicalAssignmentByAWindowScript)
{
    // Starts from an empty screen, as the widget version does, so that the script's first insert
    // is the only record.
    form->Qquery(QStringLiteral(" AND 1=0"));
    WindowScript script;
    // One step per line. The wait steps surround each dialog, because the following steps name
    // widgets that exist only while it is open. Both dates are filled in before parsing, and the
    // last step proves the save went through: the post button has nothing left to save.
    ASSERT_TRUE(script.parse(QStringLiteral("click nbInsert\n"
                                            "click QPFldCOD_EMPL\n"
                                            "wait Captura visible\n"
                                            "choose CmbCampos Identificación\n"
                                            "type edtBusqueda 1001\n"
                                            "click BitBtnAceptar\n"
                                            "wait Captura hidden\n"
                                            "expect-text DBEdtNRO_CONT C-1001\n"
                                            "click QNivelRMT_NDES\n"
                                            "wait FrmGnArbol visible\n"
                                            "click ChkBuscar\n"
                                            "choose CmbCampo Nivel\n"
                                            "type EdtFiltro 20\n"
                                            "click BtnBuscar\n"
                                            "click BtnAceptar\n"
                                            "wait FrmGnArbol hidden\n"
                                            "expect-text DBEdtRMT_NDES 20\n"
                                            "click QPFldCOD_JEDE\n"
                                            "wait Captura visible\n"
                                            "choose CmbCampos Código\n"
                                            "type edtBusqueda 1\n"
                                            "click BitBtnAceptar\n"
                                            "wait Captura hidden\n"
                                            "expect-text DBEdtDtfNmbDesig Jefatura Financiera\n"
                                            "type DBEdtFEC_DESD %1\n"
                                            "type DBEdtFEC_HAST %2\n"
                                            "click nbPost\n"
                                            "click DBRGEST_REGI_1\n"
                                            "click nbPost\n"
                                            "expect-enabled nbPost false\n")
                                 .arg(dateText(1), dateText(60))))
        << script.errorString().toStdString();
    script.start();
    // The script runs on the event loop, which qWaitFor keeps turning for at most a minute.
    ASSERT_TRUE(QTest::qWaitFor([&script] { return script.isFinished(); }, 60'000));
    // Finished also covers a script that stopped at a failing step, so success is asked for
    // separately, with the step's failure as the message.
    ASSERT_TRUE(script.succeeded()) << script.failure().toStdString();
    EXPECT_EQ(
        db->count(QStringLiteral("NM_EASIG"),
                  QStringLiteral("EST_REGI = 'A' AND COD_EMPL = 1001 AND COD_JEDE = 1 AND RMT_NDES = 20 "
                                 "AND FEC_DESD = :D AND FEC_HAST = :H"),
                  {daysFromToday(1), daysFromToday(60)}),
        1);
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), 2);
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE"), QStringLiteral("COD_EMPL = 1001 AND REP_EMPL = 1001")),
              1);
}

// ---- printing --------------------------------------------------------------------------------------------

TEST_P(KindClicks, PreviewButtonShowsTheReportOfTheRecordsOnScreen)
{
    stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    stored(8, 1004, QStringLiteral("C-1004"), 30, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    form->Qquery(QString());
    // Guards the preview below: a report over an empty screen would prove little.
    ASSERT_EQ(data().QryNmEasig->recordCount(), 2);
    // Stays at -1 when the preview never opens, which fails the check on the page count.
    int pages = -1;
    whenModal<report::ReportPreview>(form.get(),
                                     [&pages](report::ReportPreview &p) { pages = p.pageCount(); });
    click(form->spbPreview);
    EXPECT_GT(pages, 0);
    EXPECT_EQ(dialogs.texts(), QStringList{});
}

// ---- the window at the clerk's screen size -----------------------------------------------------------

// A record on screen at 1366 x 768: both pages fit the record view without scrolling and no caption is
// narrower than its text. The pictures of both pages are kept with the test's files.
TEST_P(KindClicks, RecordViewFitsTheScreenOnBothPages)
{
    stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
    // Fills head post and salary fields, so that the edits are measured and pictured with real
    // content.
    db->exec(QStringLiteral("UPDATE NM_EASIG SET COD_JEDE = 1, COD_CDES = 'J500', CAR_JEFA = 'J500', "
                            "SUE_EJEF = 2000000, SUE_RJEF = 3500000, SUE_VJEF = 1500000"));
    openStored(QStringLiteral("RMT_EASI = 7"));
    form->resize(1366, 768);
    // The layout follows the new size only once the events are handled; measuring earlier would
    // use the old geometry.
    qApp->processEvents();
    const QString dir = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/shots");
    QDir().mkpath(dir);
    // Each page is brought to the front in turn, since labels on the hidden page are not visible
    // and would be skipped by the width check.
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        form->PgcDatos->setCurrentIndex(page);
        qApp->processEvents();
        // The panel's least height must fit into the visible part of the scroll area; anything
        // taller would bring up the vertical scroll bar.
        EXPECT_LE(form->PnlRegistro->minimumSizeHint().height(), form->ScBFrm->viewport()->height());
        // Labels that wrap are left out, because they may be narrower than their text on one line.
        for (QLabel *l : form->PnlRegistro->findChildren<QLabel *>())
            if (l->isVisible() && !l->wordWrap()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
            }
        // Engine and page number are both in the name, so no picture overwrites another.
        form->grab().save(dir + QStringLiteral("/asignacion-%1-pagina%2.png")
                                    .arg(QString::fromStdString(GetParam()))
                                    .arg(page + 1));
    }
    // The stored 1500000 must show with dots between the thousands and a comma before two
    // decimals.
    EXPECT_EQ(form->DBEdtSUE_VJEF->text(), QStringLiteral("1.500.000,00")); // the Spanish separators
}

// Value-parameterised cases run only through an instantiation; this one supplies the engine names
// that GetParam returns.
QUORVA_ASSIGNMENT_ENGINES(KindClicks);

} // namespace
