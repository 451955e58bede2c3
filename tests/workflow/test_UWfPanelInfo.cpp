/*
 * Drives the workflow panel through its buttons and checks what it stores, sends, shows or
 * refuses. The database fixture and the workflow service live for the whole run, while the case
 * rows, the datasets and the window with its panel are made anew before each test. A test
 * typically puts the panel on a record, chooses a destination, presses a button and then reads the
 * tables, the recorded messages and the new list of destinations. A click that opens a modal
 * window does not return until that window closes, so the object that answers it has to be created
 * before the click.
 */
#include "appservertestsupport.h"
#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "soaptestsupport.h"
#include "uitestsupport.h"
#include "workflow/UWfPanelInfo.h"
#include "workflow/wfservice.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

using namespace quorva;
using namespace quorva::test;

namespace {

// Answers the next modal window of type Dialog as soon as it is shown: the panel opens its observation
// and file windows with exec(), as the suite does, so the answer has to come from the event loop.
template<class Dialog>
class ModalAnswer
{
public:
    // The action is given the window by reference and has to close it, since the code that opened
    // it is still waiting inside exec().
    explicit ModalAnswer(std::function<void(Dialog &)> act)
        : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast gives null when no modal window is up or when it is of another type. The
            // timer then tries again 10 ms later, so a window of an unexpected type is left
            // unanswered.
            if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
                // Stopped before acting, so that a later tick cannot run the action a second time
                // on the same window.
                m_timer.stop();
                m_seen = true;
                m_act(*d);
            }
        });
        m_timer.start(10);
    }
    // Stays false when the expected window did not appear. Tests check it after the click, because
    // a click that opened nothing could otherwise go unnoticed.
    bool seen() const { return m_seen; }

private:
    std::function<void(Dialog &)> m_act;
    QTimer m_timer;
    bool m_seen = false;
};

using Observation = ModalAnswer<TFrmWfObservaciones>;

// The result is constructed directly in the caller's variable. That matters because the timer's
// handler holds the object's address, and the QTimer member rules out copying or moving it.
Observation accept(const QString &text)
{
    // The text is captured by value, because this function runs after accept() has returned.
    return Observation([text](TFrmWfObservaciones &d) {
        // Typed as a clerk's keyboard would put it (keyClicks sends Latin-1 only).
        d.MemObservacion->setFocus();
        d.MemObservacion->insertPlainText(text);
        QTest::mouseClick(d.BtnAceptar, Qt::LeftButton);
    });
}

Observation cancel()
{
    return Observation([](TFrmWfObservaciones &d) { QTest::mouseClick(d.BtnCancelar, Qt::LeftButton); });
}

// Returns the message of the exception the action throws, or a marker that differs from the
// messages the tests expect, so a comparison also fails when nothing was thrown. It suits direct
// calls of a button's handler; after a mouse click the tests find the message in the recorded
// dialogs instead.
QString raised(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<sin error>");
}

} // namespace

// The panel on a record of NM_EASIG, against the reference workflow service serving the same database
// as the application server the module talks to:
//
//   flow 7 "Asignaciones": 1 Solicitud (initial) -> 2 Revisión (state 1; document kind 5) -> 3 Aprobación
//   (state 2); validations of process 2: 11 "B" required COD_EMPL,NRO_CONT ("Faltan datos"),
//   12 "A" positive :COD_EMPL.
//   record 1: no case; record 2: case 500 at process 2, asked for by employee 1001.
//   user ANA is employee 1001.
class TestWfPanel : public QObject
{
    Q_OBJECT

public:
    explicit TestWfPanel(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    // Qt Test recognises these four by name: the first pair runs once around the whole class, the
    // second around each test function and each of its data rows. Slots ending in _data supply
    // rows and are not tests themselves.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void destinationsComeFromTheService();
    void parsingKeepsPairsOfWholeEntriesOnly_data();
    void parsingKeepsPairsOfWholeEntriesOnly();
    void caseNumberAndAplicarSendsATransition();
    void destinationAClosesTheCaseWithProcessAndStateZero();
    void cancelledObservationOfATransitionSendsNothing();
    void newCaseTakesANumberStoresItPostsAndSendsNewTarea();
    void newCaseContinuingAnEarlierRecordLinksTheCases();
    void earlierRecordWithoutCaseIsRefused();
    void noDestinationIsRefused();
    void failingValidationStopsBeforeAnything_data();
    void failingValidationStopsBeforeAnything();
    void verDocumentoGeneratesAndOpensTheAddress();
    void adjuntosListsTheFilesOfTheCase();
    void verObservacionShowsItReadOnly();

private:
    void openRecord(int number);
    TestDatabase &db() { return m_fixture->db(); }
    int count(const QString &table, const QString &where) { return db().count(table, where); }
    Variant stored(const QString &table, const QString &column, const QString &where)
    {
        return db().value(table, column, where);
    }
    // Ends in a slash because a file name is appended straight to it.
    QString actsUrl() const { return m_service->baseUrl() + QStringLiteral("/Documentos/Actos/"); }
    // Gives -1 for a caption that is not listed. Setting that index leaves no destination
    // selected, and "Aplicar" then refuses the step.
    int indexOf(const QString &caption) const { return m_panel->WCBProNext->findText(caption); }
    void shot(QWidget *w, const QString &name)
    {
        // The engine's name is part of the file name, so runs on different engines do not
        // overwrite each other's pictures.
        const QString path =
            QDir::tempPath() +
            QStringLiteral("/quorva-wfpanel-%1-%2.png").arg(name, QString::fromStdString(m_engine));
        // A failed QVERIFY leaves just this helper: the test is marked as failed but its remaining
        // lines still run.
        QVERIFY(w->grab().save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }

    std::string m_engine;
    // Has to outlive the service, which works on its database, and the datasets opened through it.
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<soaptest::ReferenceService> m_service;
    std::unique_ptr<SClientDataSet> m_records;
    std::unique_ptr<SClientDataSet> m_temporal;
    DataSource *m_source = nullptr; // the window's, as a form owns its data sources
    std::unique_ptr<QWidget> m_window;
    // Owned by the window through Qt's parent link, so it is not deleted here and its pointer is
    // cleared once the window is gone.
    TFrameWorkFlow *m_panel = nullptr;
    // Addresses the panel asked to open, collected in place of starting a browser.
    QList<QUrl> m_opened;
};

void TestWfPanel::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    workflow::registerWfService();
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("workflow_panel"));
    // The service is pointed at the fixture's own database, so whatever the panel makes it write
    // can be read back through db().
    m_service = std::make_unique<soaptest::ReferenceService>(soaptest::scratchFolder(), nullptr, db().url());
    // Validation 14 is defined here but attached to no process.
    // failingValidationStopsBeforeAnything attaches it to process 1, and init() removes that link
    // again so it cannot stop the steps of other tests.
    for (const QString &sql : {
             QStringLiteral(
                 "INSERT INTO WF_NFLUJ (COD_FLUJ, NOM_FLUJ, REG_EXIS) VALUES (7, 'Asignaciones', 'N')"),
             QStringLiteral(
                 "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 1, 'Solicitud', "
                 "NULL)"),
             QStringLiteral("INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 2, "
                            "'Revisión', 5)"),
             QStringLiteral(
                 "INSERT INTO WF_NPROC (COD_FLUJ, COD_PROC, NOM_PROC, COD_TDOC) VALUES (7, 3, 'Aprobación', "
                 "NULL)"),
             QStringLiteral(
                 "INSERT INTO WF_NTRAN (COD_FLUJ, COD_PROO, COD_PROD, TIP_TRAN, COD_ESTA) VALUES (7, 1, 2, "
                 "'I', 1)"),
             QStringLiteral(
                 "INSERT INTO WF_NTRAN (COD_FLUJ, COD_PROO, COD_PROD, TIP_TRAN, COD_ESTA) VALUES (7, 2, 3, "
                 "'N', 2)"),
             QStringLiteral(
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (11, 'Requeridos', 'R')"),
             QStringLiteral(
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (12, 'Positivos', 'P')"),
             QStringLiteral(
                 "INSERT INTO WF_NVALI (COD_VALI, NOM_VALI, TIP_VALI) VALUES (14, 'Requeridos', 'R')"),
             QStringLiteral(
                 "INSERT INTO WF_NPPVA (COD_FLUJ, COD_PROC, COD_VALI, MEN_VALI, EVE_VALI, PAR_VALI) "
                 "VALUES (7, 2, 11, 'Faltan datos', 'B', 'COD_EMPL,NRO_CONT')"),
             QStringLiteral(
                 "INSERT INTO WF_NPPVA (COD_FLUJ, COD_PROC, COD_VALI, MEN_VALI, EVE_VALI, PAR_VALI) "
                 "VALUES (7, 2, 12, NULL, 'A', ':COD_EMPL')"),
             QStringLiteral("UPDATE GN_USUAR SET COD_EMPL = 1001 WHERE COD_USUA = 'ANA'"),
         })
        m_service->execute(sql);
    // The service's address is the company's setting; the documents' base address another kind's.
    m_service->execute(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU, WUE_URLU) VALUES "
                                      "(1, 'W', '%1', NULL)")
                           .arg(m_service->workflowUrl()));
    // Service kind A keeps its address in WUE_URLU, while kind W above uses WES_URLU. init() does
    // not refill this table, so a test that changes the row has to put it back.
    m_service->execute(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU, WUE_URLU) VALUES "
                                      "(1, 'A', NULL, '%1')")
                           .arg(actsUrl()));
}

void TestWfPanel::cleanupTestCase()
{
    // The service goes first because it works on the database that the fixture provides.
    m_service.reset();
    m_fixture.reset();
}

void TestWfPanel::init()
{
    m_opened.clear();
    m_fixture->dialogs().clear();
    // Clears what an earlier test may have left. Removing the GN_CORMT row makes numbering start
    // again from the highest case in WF_NTARE, and lets a test show that no number was taken by
    // finding no row there.
    for (const QString &sql : {
             QStringLiteral("DELETE FROM WF_NTARE"),
             QStringLiteral("DELETE FROM WF_NTARX"),
             QStringLiteral("DELETE FROM WF_NHTAR"),
             QStringLiteral("DELETE FROM WF_NDOCU"),
             QStringLiteral("DELETE FROM GN_CORMT WHERE NOM_TABL = 'WF_NTARE'"),
             QStringLiteral("DELETE FROM GN_ARCHI"),
             QStringLiteral("DELETE FROM NM_EASIG"),
             QStringLiteral("DELETE FROM WF_NPPVA WHERE COD_VALI = 14"),
         })
        m_service->execute(sql);
    const DateTime start = DateTime::encodeDate(2026, 3, 1);
    // The two records differ just in their number and case. Employee 1001 and contract C-1 satisfy
    // validations 11 and 12 of process 2. FEC_HAST is left out, and the failing validation test
    // relies on that.
    auto record = [&](int number, const Variant &caseNumber) {
        db().insert(QStringLiteral("NM_EASIG"), {{QStringLiteral("COD_EMPR"), 1},
                                                 {QStringLiteral("RMT_EASI"), number},
                                                 {QStringLiteral("CAS_CONT"), caseNumber},
                                                 {QStringLiteral("COD_EMPL"), 1001.0},
                                                 {QStringLiteral("NRO_CONT"), QStringLiteral("C-1")},
                                                 {QStringLiteral("COD_CARG"), QStringLiteral("J1")},
                                                 {QStringLiteral("COD_NIVE"), QStringLiteral("05")},
                                                 {QStringLiteral("TIP_REGI"), QStringLiteral("N")},
                                                 {QStringLiteral("FEC_DESD"), start},
                                                 {QStringLiteral("EST_REGI"), QStringLiteral("P")},
                                                 {QStringLiteral("RMT_NDES"), 1}});
    };
    record(1, Variant::null());
    record(2, 500);
    // The open task of case 500. It is the highest number in the table, so the next new case
    // becomes 501.
    m_service->execute(
        QStringLiteral("INSERT INTO WF_NTARE (CAS_CONT, COD_FLUJ, COD_PROC, COD_EMPL, OBS_ERVA, "
                       "COD_ESTA, COD_EMPR, EMP_REGI) VALUES (500, 7, 2, 1001, 'Pedido', 1, 1, 1001)"));

    // Opened after the inserts, so that both records are in the dataset when the panel gets it.
    m_records =
        m_fixture->open(QStringLiteral("QryNmEasig"), QStringLiteral("DtsPNmEasig"),
                        QStringLiteral("SELECT COD_EMPR, RMT_EASI, CAS_CONT, COD_EMPL, NRO_CONT, FEC_DESD, "
                                       "FEC_HAST FROM NM_EASIG WHERE COD_EMPR = 1 ORDER BY RMT_EASI"));
    m_temporal = m_fixture->open(QStringLiteral("CdsTemporal"), QStringLiteral("DtsPTemporal"),
                                 QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"));
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("FrmNmEasig"));
    // The panel uses this title as the caption of its "task registered" message, which the new
    // case test checks.
    m_window->setWindowTitle(QStringLiteral("Asignación de Jefaturas"));
    m_source = new DataSource(m_window.get());
    m_source->setDataSet(m_records.get());
    auto *layout = new QVBoxLayout(m_window.get());
    m_panel = new TFrameWorkFlow(m_window.get());
    layout->addWidget(m_panel);
    layout->addStretch();
    // The host supplies these members before the panel is used. What depends on the current record
    // is set later, in openRecord().
    m_panel->Datasource = m_source;
    m_panel->Connection = &m_fixture->connection();
    m_panel->Temporal = m_temporal.get();
    m_panel->Usuario = QStringLiteral("ANA");
    m_panel->Empresa = 1;
    // Replaces the opening of an address with a note in m_opened, so tests can check what would
    // have been shown.
    m_panel->setUrlOpener([this](const QUrl &url) { m_opened.append(url); });
    m_window->resize(900, 120);
    m_window->show();
    // Later steps click on widgets and measure them, so the window has to be on screen first. If
    // this fails, Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWfPanel::cleanup()
{
    // The window goes before the datasets, because it owns the panel and the data source that
    // point at them. The two raw pointers are cleared next, as their objects were deleted with it.
    m_window.reset();
    m_panel = nullptr;
    m_source = nullptr;
    m_records.reset();
    m_temporal.reset();
}

// What the host does for the current record: properties, edits, destinations.
void TestWfPanel::openRecord(int number)
{
    QVERIFY(m_records->locate(QStringLiteral("RMT_EASI"), number));
    const Variant caseNumber = m_records->fieldByName(QStringLiteral("CAS_CONT"))->value();
    // Whether the record has a case decides the values below: record 2 gives case 500 at process
    // 2, record 1 gives a null case at process 1.
    const bool existing = !caseNumber.isNullOrEmpty();
    m_panel->CasCont = existing ? caseNumber : Variant::null();
    m_panel->CodFluj = 7;
    m_panel->CodProc = existing ? 2 : 1;
    m_panel->Empleado = 1001.0;
    m_panel->Observaciones = existing ? QStringLiteral("Pedido") : QString();
    m_panel->WEdtCodFluj->setText(QStringLiteral("7"));
    m_panel->WEdtNomFluj->setText(QStringLiteral("Asignaciones"));
    m_panel->WEdtCodProc->setText(existing ? QStringLiteral("2") : QStringLiteral("1"));
    m_panel->WEdtNomProc->setText(existing ? QStringLiteral("Revisión") : QStringLiteral("Solicitud"));
    // Comes last, once case, flow and process are set, because the list depends on them: record 2
    // gets the pairs 3_2 and A_0, record 1 gets 1_1 and 2_1.
    m_panel->WFCargarProcesos(7);
}

void TestWfPanel::destinationsComeFromTheService()
{
    openRecord(2);
    QCOMPARE(m_panel->WCBProNext->count(), 2);
    QCOMPARE(m_panel->WCBProNext->itemText(0), QStringLiteral("Aprobación"));
    QCOMPARE(m_panel->WCBProNext->itemText(1), QStringLiteral("Anular el caso"));
    // Each pair is the destination process and the state it leads to, at the same index as its
    // caption: "Aprobación" goes with 3_2, "Anular el caso" with A_0.
    QCOMPARE(m_panel->FWFProcEsta(), (QStringList{QStringLiteral("3_2"), QStringLiteral("A_0")}));
    // The address came from GN_WEBSE, once.
    QCOMPARE(m_panel->UrlWebService, m_service->workflowUrl());

    openRecord(1); // no case: the initial process and its next step
    QCOMPARE(m_panel->FWFProcEsta(), (QStringList{QStringLiteral("1_1"), QStringLiteral("2_1")}));
    QCOMPARE(m_panel->WCBProNext->itemText(1), QStringLiteral("Revisión"));
    m_panel->WCBProNext->setCurrentIndex(1);
    shot(m_window.get(), QStringLiteral("panel"));
    // On a narrow form no caption or button is cut.
    m_window->resize(780, 120);
    // Polls, because the window system may apply the new size only after some events have been
    // handled.
    QTRY_COMPARE(m_window->width(), 780);
    // The size hint is the width a caption needs, so a smaller actual width means cut text. Hidden
    // widgets are skipped, as the layout gives them no room.
    for (QWidget *w : m_panel->findChildren<QWidget *>()) {
        if ((qobject_cast<QPushButton *>(w) || qobject_cast<QLabel *>(w)) && w->isVisible())
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
    }
    shot(m_window.get(), QStringLiteral("panel-narrow"));
}

// A reply is a list of entries separated by commas, each with four fields separated by bars:
// process, flow, state and caption. The entry 2|7|1|Revisión gives the caption "Revisión" and the
// pair 2_1.
void TestWfPanel::parsingKeepsPairsOfWholeEntriesOnly_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("pairs");
    QTest::newRow("empty") << QString() << QStringList() << QStringList();
    // The entry "9|7|Corto" has three fields and is dropped from both lists, as is the one with
    // five fields in the next row. The lists keep the same length, so an index in one still fits
    // the other.
    QTest::newRow("three parts between two")
        << QStringLiteral("2|7|1|Revisión,9|7|Corto,3|7|2|Aprobación")
        << QStringList{QStringLiteral("Revisión"), QStringLiteral("Aprobación")}
        << QStringList{QStringLiteral("2_1"), QStringLiteral("3_2")};
    QTest::newRow("five parts") << QStringLiteral("2|7|1|Revisión|x,A|7|0|Anular")
                                << QStringList{QStringLiteral("Anular")}
                                << QStringList{QStringLiteral("A_0")};
}

void TestWfPanel::parsingKeepsPairsOfWholeEntriesOnly()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, items);
    QFETCH(QStringList, pairs);
    QStringList gotItems;
    QStringList gotPairs;
    TFrameWorkFlow::ParseDestinos(reply, gotItems, gotPairs);
    QCOMPARE(gotItems, items);
    QCOMPARE(gotPairs, pairs);
}

void TestWfPanel::caseNumberAndAplicarSendsATransition()
{
    openRecord(2);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Aprobación")));
    auto answer = accept(QStringLiteral("Revisado"));
    QTest::mouseClick(m_panel->WBtnAplica, Qt::LeftButton);
    QVERIFY(answer.seen());
    // A step of an existing case succeeds without a message, whereas registering a new case
    // reports it.
    QCOMPARE(m_fixture->dialogs().texts(), QStringList());
    // The chosen pair 3_2 is stored as process 3 and state 2.
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_PROC"), QStringLiteral("CAS_CONT = 500")),
             Variant(3));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_ESTA"), QStringLiteral("CAS_CONT = 500")),
             Variant(2));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("OBS_ERVA"), QStringLiteral("CAS_CONT = 500")),
             Variant(QStringLiteral("Revisado")));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("EMP_TRAN"), QStringLiteral("CAS_CONT = 500")),
             Variant(1001.0));
    // No new number was taken and the record keeps its case.
    QCOMPARE(count(QStringLiteral("GN_CORMT"), QStringLiteral("NOM_TABL = 'WF_NTARE'")), 0);
    QCOMPARE(count(QStringLiteral("WF_NTARE"), QStringLiteral("1 = 1")), 1);
    // Stays null because the record already had a case; a new case would leave its number here.
    QCOMPARE(m_panel->FWFNewCasCont(), Variant::null());
    // Process 2 asks for a document: it was created for the case.
    QCOMPARE(stored(QStringLiteral("WF_NDOCU"), QStringLiteral("COD_EMPL"), QStringLiteral("CAS_CONT = 500")),
             Variant(1001.0));
    // The list now shows what follows process 3: nothing but closing the case.
    QCOMPARE(m_panel->FWFProcEsta(), QStringList{QStringLiteral("A_0")});
    // After a step of an existing case the button can be used again at once, unlike after a new
    // case.
    QVERIFY(m_panel->WBtnAplica->isEnabled());
}

void TestWfPanel::destinationAClosesTheCaseWithProcessAndStateZero()
{
    openRecord(2);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Anular el caso")));
    auto answer = accept(QStringLiteral("No procede"));
    m_panel->WBtnAplicaClick();
    QVERIFY(answer.seen());
    // The letter of the pair A_0 is not what gets stored: process and state both become 0.
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_PROC"), QStringLiteral("CAS_CONT = 500")),
             Variant(0));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_ESTA"), QStringLiteral("CAS_CONT = 500")),
             Variant(0));
    // For a closed case the observation is looked up in WF_NHTAR, while an ordinary step leaves it
    // in WF_NTARE.
    QCOMPARE(stored(QStringLiteral("WF_NHTAR"), QStringLiteral("OBS_ERVA"), QStringLiteral("CAS_CONT = 500")),
             Variant(QStringLiteral("No procede")));
    // "A" is no process: no validations after, no document.
    QCOMPARE(count(QStringLiteral("WF_NDOCU"), QStringLiteral("1 = 1")), 0);
    QCOMPARE(m_panel->WCBProNext->count(), 0); // a closed case goes nowhere
}

// With an existing case, cancelling the observation gives up the whole step: the task stays at
// process 2, no history or document row appears and the list is unchanged. For a new case the same
// button merely leaves the observation empty.
void TestWfPanel::cancelledObservationOfATransitionSendsNothing()
{
    openRecord(2);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Aprobación")));
    auto answer = cancel();
    QTest::mouseClick(m_panel->WBtnAplica, Qt::LeftButton);
    QVERIFY(answer.seen());
    QCOMPARE(m_fixture->dialogs().texts(), QStringList());
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_PROC"), QStringLiteral("CAS_CONT = 500")),
             Variant(2));
    QCOMPARE(count(QStringLiteral("WF_NHTAR"), QStringLiteral("1 = 1")), 0);
    QCOMPARE(count(QStringLiteral("WF_NDOCU"), QStringLiteral("1 = 1")), 0);
    QCOMPARE(m_panel->WCBProNext->count(), 2);
}

void TestWfPanel::newCaseTakesANumberStoresItPostsAndSendsNewTarea()
{
    openRecord(1);
    QVERIFY(!m_panel->ExisteFlujo);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Revisión")));
    // Given a cancelled observation, the task is still registered (without one).
    auto answer = cancel();
    QTest::mouseClick(m_panel->WBtnAplica, Qt::LeftButton);
    QVERIFY(answer.seen());
    QCOMPARE(m_fixture->dialogs().texts(), QStringList{QStringLiteral("Su tarea ha sido registrada")});
    QCOMPARE(m_fixture->dialogs().shown().at(0).kind, DialogKind::Information);
    QCOMPARE(m_fixture->dialogs().shown().at(0).caption, QStringLiteral("Asignación de Jefaturas"));

    // The number follows the highest case of WF_NTARE, is in the record and on the server.
    QCOMPARE(m_panel->FWFNewCasCont(), Variant(501));
    // Browse state shows that the edit was posted. A record still being edited would hold the
    // number just on the client side.
    QCOMPARE(m_records->state(), DataSetState::Browse);
    QCOMPARE(m_records->fieldByName(QStringLiteral("CAS_CONT"))->value(), Variant(501));
    QCOMPARE(stored(QStringLiteral("NM_EASIG"), QStringLiteral("CAS_CONT"), QStringLiteral("RMT_EASI = 1")),
             Variant(501));
    // newTarea: destination process and state, the user's employee, the record's employee and contract.
    const QString task = QStringLiteral("CAS_CONT = 501");
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_FLUJ"), task), Variant(7));
    // The pair chosen for "Revisión" is 2_1, hence process 2 and state 1.
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_PROC"), task), Variant(2));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_ESTA"), task), Variant(1));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_EMPL"), task), Variant(1001.0));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("EMP_REGI"), task), Variant(1001.0));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("NRO_CONT"), task),
             Variant(QStringLiteral("C-1")));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("COD_EMPR"), task), Variant(1));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("OBS_ERVA"), task), Variant(QString()));
    // The panel now shows the new case; "Aplicar" stays off until the host shows the record again.
    QCOMPARE(m_panel->CasCont, Variant(501));
    // Case 501 now stands at process 2, so the destinations are the same as those of record 2.
    QCOMPARE(m_panel->FWFProcEsta(), (QStringList{QStringLiteral("3_2"), QStringLiteral("A_0")}));
    QVERIFY(!m_panel->WBtnAplica->isEnabled());
    // ExisteFlujo is false here, so no earlier case is linked to the new one.
    QCOMPARE(count(QStringLiteral("WF_NTARX"), QStringLiteral("1 = 1")), 0);
}

void TestWfPanel::newCaseContinuingAnEarlierRecordLinksTheCases()
{
    openRecord(2);
    // A flow that continues the record: the record's case 500 is the earlier one.
    m_panel->CasCont = Variant::null();
    // With this flag the record's own number counts as the earlier case. WF_NTARX then links the
    // two: CAS_CONT holds the earlier 500 and CAS_DEPE the new 501.
    m_panel->ExisteFlujo = true;
    m_panel->WEdtCodProc->setText(QStringLiteral("1"));
    // The first list was fetched for case 500. It is read again without a case, which brings in
    // "Solicitud", the flow's initial process.
    m_panel->WFCargarProcesos(7);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Solicitud")));
    auto answer = accept(QStringLiteral("Prórroga"));
    m_panel->WBtnAplicaClick();
    QVERIFY(answer.seen());
    QCOMPARE(m_panel->FWFNewCasCont(), Variant(501));
    QCOMPARE(stored(QStringLiteral("WF_NTARX"), QStringLiteral("CAS_CONT"), QStringLiteral("CAS_DEPE = 501")),
             Variant(500));
    QCOMPARE(stored(QStringLiteral("WF_NTARX"), QStringLiteral("ACT_USUA"), QStringLiteral("CAS_DEPE = 501")),
             Variant(QStringLiteral("ANA")));
    QCOMPARE(stored(QStringLiteral("WF_NTARX"), QStringLiteral("ACT_ESTA"), QStringLiteral("CAS_DEPE = 501")),
             Variant(QStringLiteral("A")));
    // The record keeps the earlier case; the new one has its task.
    QCOMPARE(stored(QStringLiteral("NM_EASIG"), QStringLiteral("CAS_CONT"), QStringLiteral("RMT_EASI = 2")),
             Variant(500));
    QCOMPARE(stored(QStringLiteral("WF_NTARE"), QStringLiteral("OBS_ERVA"), QStringLiteral("CAS_CONT = 501")),
             Variant(QStringLiteral("Prórroga")));
}

void TestWfPanel::earlierRecordWithoutCaseIsRefused()
{
    openRecord(1);
    m_panel->ExisteFlujo = true;
    m_panel->WCBProNext->setCurrentIndex(0);
    // No answer to an observation window is prepared, because the refusal has to come before one
    // opens. Record 1 has no case number, so there is nothing for a new case to be linked to.
    QCOMPARE(
        raised([this] { m_panel->WBtnAplicaClick(); }),
        QStringLiteral("El Flujo Seleccionado es de Registro Anterior, pero el Registro Anterior No Posee "
                       "Secuencial de WorkFlow"));
    // The single row is case 500 from init(); a count of two would mean that a task had been sent.
    QCOMPARE(count(QStringLiteral("WF_NTARE"), QStringLiteral("1 = 1")), 1);
    QCOMPARE(count(QStringLiteral("WF_NTARX"), QStringLiteral("1 = 1")), 0);
}

void TestWfPanel::noDestinationIsRefused()
{
    openRecord(2);
    // Filling the list selects nothing, so the user has to choose a destination explicitly.
    QCOMPARE(m_panel->WCBProNext->currentIndex(), -1);
    QTest::mouseClick(m_panel->WBtnAplica, Qt::LeftButton);
    QCOMPARE(m_fixture->dialogs().texts(),
             QStringList{QStringLiteral("No Ha Seleccionado Un Destino Para La Tarea")});
    QCOMPARE(m_fixture->dialogs().shown().at(0).kind, DialogKind::Error);
    QCOMPARE(count(QStringLiteral("WF_NHTAR"), QStringLiteral("1 = 1")), 0);
}

// A row gives the text stored in MEN_VALI and the message expected on screen. A null QString is
// stored as SQL NULL and the blanks as real text; both lead to the general message that names
// validation 14.
void TestWfPanel::failingValidationStopsBeforeAnything_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stored message") << QStringLiteral("Falta la fecha de término")
                                    << QStringLiteral("Falta la fecha de término");
    const QString noMessage =
        QStringLiteral("Validaciones de WorkFlow: No hay mensaje para la validación [14]");
    QTest::newRow("no message") << QString() << noMessage;
    QTest::newRow("blank message") << QStringLiteral("   ") << noMessage;
}

void TestWfPanel::failingValidationStopsBeforeAnything()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // Process 1 requires FEC_HAST before a step; record 1 has none.
    m_service->execute(
        QStringLiteral("INSERT INTO WF_NPPVA (COD_FLUJ, COD_PROC, COD_VALI, MEN_VALI, EVE_VALI, "
                       "PAR_VALI) VALUES (7, 1, 14, %1, 'B', 'FEC_HAST,COD_EMPL')")
            .arg(message.isNull() ? QStringLiteral("NULL")
                                  : QLatin1Char('\'') + message + QLatin1Char('\'')));
    openRecord(1);
    m_panel->WCBProNext->setCurrentIndex(indexOf(QStringLiteral("Revisión")));
    QTest::mouseClick(m_panel->WBtnAplica, Qt::LeftButton);
    // COD_EMPL is filled in, so the empty FEC_HAST is what makes the validation fail.
    QCOMPARE(m_fixture->dialogs().texts(), QStringList{shown});
    // Nothing was numbered, stored or sent.
    QCOMPARE(count(QStringLiteral("GN_CORMT"), QStringLiteral("NOM_TABL = 'WF_NTARE'")), 0);
    QCOMPARE(stored(QStringLiteral("NM_EASIG"), QStringLiteral("CAS_CONT"), QStringLiteral("RMT_EASI = 1")),
             Variant::null());
    QCOMPARE(count(QStringLiteral("WF_NTARE"), QStringLiteral("1 = 1")), 1);

    // With the date the same step goes through.
    m_fixture->dialogs().clear();
    // The date is entered through the dataset the panel is attached to, so the second attempt
    // works on the changed record.
    m_records->edit();
    m_records->fieldByName(QStringLiteral("FEC_HAST"))->setValue(DateTime::encodeDate(2026, 6, 30));
    m_records->post();
    auto answer = accept(QString());
    m_panel->WBtnAplicaClick();
    QVERIFY(answer.seen());
    // The number is 501, not 502, because the refused attempt did not take one.
    QCOMPARE(count(QStringLiteral("WF_NTARE"), QStringLiteral("CAS_CONT = 501")), 1);
}

void TestWfPanel::verDocumentoGeneratesAndOpensTheAddress()
{
    openRecord(2);
    QTest::mouseClick(m_panel->WBtnVerDocu, Qt::LeftButton);
    QCOMPARE(m_fixture->dialogs().texts(), QStringList());
    QCOMPARE(stored(QStringLiteral("WF_NDOCU"), QStringLiteral("GEN_DOCU"), QStringLiteral("CAS_CONT = 500")),
             Variant(QStringLiteral("S")));
    QCOMPARE(stored(QStringLiteral("WF_NDOCU"), QStringLiteral("EMP_SOLI"), QStringLiteral("CAS_CONT = 500")),
             Variant(1001.0));
    // The file name carries the employee's number 1001 and not the case number 500, in line with a
    // document that covers the employee's acts.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(actsUrl() + QStringLiteral("Acto_N_1001.pdf"))});
    // What a browser gets there: a PDF of the employee's acts, the one of case 500 among them.
    QNetworkAccessManager network;
    // Declared after the network manager, so the reply is destroyed before the manager that
    // created it.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_opened.at(0))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/pdf"));
    const QByteArray pdf = reply->readAll();
    QVERIFY(pdf.startsWith("%PDF-1.4\n"));
    // The line is searched for in the raw bytes, so this works while the page text is stored
    // uncompressed.
    QVERIFY(pdf.contains("(Caso 500  documento -  generado S  firmado N)"));
    // Near its end a PDF has the word startxref and, on the next line, the byte offset of its
    // cross-reference table. The 10 skips the nine letters and the line break, the following line
    // is read as the offset, and the four bytes found there have to be "xref". An offset that is
    // out of step with the content fails here.
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    QVERIFY(start > 0);
    QVERIFY(pdf.mid(pdf.mid(start + 10).split('\n').first().toLongLong(), 4) == "xref");

    // Without a document address nothing is generated and nothing opened.
    m_opened.clear();
    m_service->execute(QStringLiteral("DELETE FROM WF_NDOCU"));
    // A single space is stored, not NULL, so a blank address has to count as none.
    m_service->execute(QStringLiteral("UPDATE GN_WEBSE SET WUE_URLU = ' ' WHERE TIP_SERV = 'A'"));
    QTest::mouseClick(m_panel->WBtnVerDocu, Qt::LeftButton);
    // Restored before the checks, since a failed QCOMPARE leaves the function at once and later
    // tests would then find no document address.
    m_service->execute(
        QStringLiteral("UPDATE GN_WEBSE SET WUE_URLU = '%1' WHERE TIP_SERV = 'A'").arg(actsUrl()));
    QCOMPARE(m_fixture->dialogs().texts(),
             QStringList{QStringLiteral(
                 "No hay dirección de documentos del flujo de trabajo (GN_WEBSE, servicio A)")});
    QCOMPARE(count(QStringLiteral("WF_NDOCU"), QStringLiteral("1 = 1")), 0);
    QVERIFY(m_opened.isEmpty());

    // Without an employee the button does nothing.
    m_panel->Empleado = Variant::null();
    QTest::mouseClick(m_panel->WBtnVerDocu, Qt::LeftButton);
    QVERIFY(m_opened.isEmpty());
}

void TestWfPanel::adjuntosListsTheFilesOfTheCase()
{
    for (
        const QString &sql : {
            QStringLiteral(
                "INSERT INTO GN_ARCHI (COD_EMPR, RMT_ARCH, COD_EMPL, COD_PROG, NOM_PRAR, NOM_ARCH, RMT_REGI, "
                "COD_MODU) VALUES (1, 1, 1001, 'QNMEASIG', 'Resolución de encargo', 'res_500.pdf', 500, "
                "'WF')"),
            QStringLiteral(
                "INSERT INTO GN_ARCHI (COD_EMPR, RMT_ARCH, COD_EMPL, COD_PROG, NOM_PRAR, NOM_ARCH, RMT_REGI, "
                "COD_MODU) VALUES (1, 2, 1001, 'QNMEASIG', 'Hoja de vida', 'hv.pdf', 500, 'WF')"),
            // Another module's file of the same number, and a file of another case.
            QStringLiteral(
                "INSERT INTO GN_ARCHI (COD_EMPR, RMT_ARCH, COD_EMPL, COD_PROG, NOM_PRAR, NOM_ARCH, RMT_REGI, "
                "COD_MODU) VALUES (1, 3, 1001, 'QNMEASIG', 'Nota', 'n.txt', 500, 'NT')"),
            QStringLiteral(
                "INSERT INTO GN_ARCHI (COD_EMPR, RMT_ARCH, COD_EMPL, COD_PROG, NOM_PRAR, NOM_ARCH, RMT_REGI, "
                "COD_MODU) VALUES (1, 4, 1001, 'QNMEASIG', 'Otro caso', 'o.pdf', 501, 'WF')"),
        })
        m_service->execute(sql);
    openRecord(2);
    // Filled in while the attachments window is open and compared after the click returns, when
    // the window has been closed.
    QStringList captions;
    QStringList hidden;
    bool columnsHidden = false;
    ModalAnswer<TFrmWfAdjuntos> look([&](TFrmWfAdjuntos &d) {
        for (int i = 0; i < d.LsvArchivos->topLevelItemCount(); ++i) {
            captions.append(d.LsvArchivos->topLevelItem(i)->text(0));
            // The hidden columns keep the file's name and its number, joined here as in
            // "res_500.pdf/1".
            hidden.append(d.LsvArchivos->topLevelItem(i)->text(1) + QLatin1Char('/') +
                          d.LsvArchivos->topLevelItem(i)->text(2));
        }
        columnsHidden = d.LsvArchivos->isColumnHidden(1) && d.LsvArchivos->isColumnHidden(2);
        QVERIFY(d.windowTitle() == QStringLiteral("Archivos Adjuntos del Flujo de Trabajo"));
        shot(&d, QStringLiteral("adjuntos"));
        QTest::mouseClick(d.BtnCerrar, Qt::LeftButton);
    });
    QTest::mouseClick(m_panel->WBtnAdjuntos, Qt::LeftButton);
    QVERIFY(look.seen());
    // Comparing whole lists also fixes the order, file 1 before file 2, and shows that the other
    // two rows stayed out.
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Resolución de encargo"), QStringLiteral("Hoja de vida")}));
    QCOMPARE(hidden, (QStringList{QStringLiteral("res_500.pdf/1"), QStringLiteral("hv.pdf/2")}));
    QVERIFY(columnsHidden);
}

void TestWfPanel::verObservacionShowsItReadOnly()
{
    openRecord(2);
    QString text;
    bool readOnly = false;
    // Starts with the opposite of the expected value, as readOnly does, so the final checks cannot
    // pass unless the action really looked at the window.
    bool cancelShown = true;
    ModalAnswer<TFrmWfObservaciones> look([&](TFrmWfObservaciones &d) {
        text = d.MemObservacion->toPlainText();
        readOnly = d.MemObservacion->isReadOnly();
        cancelShown = d.BtnCancelar->isVisible();
        shot(&d, QStringLiteral("observacion"));
        QTest::mouseClick(d.BtnAceptar, Qt::LeftButton);
    });
    QTest::mouseClick(m_panel->WBtnVerObs, Qt::LeftButton);
    QVERIFY(look.seen());
    // This is the text openRecord() put into the panel's Observaciones for a record that has a
    // case.
    QCOMPARE(text, QStringLiteral("Pedido"));
    QVERIFY(readOnly);
    QVERIFY(!cancelShown);
}

int main(int argc, char **argv)
{
    // Has to exist before the first widget is created and to outlive the widgets, so it is made
    // here and not inside the test class.
    QApplication app(argc, argv);
    return runOnEveryEngine<TestWfPanel>(argc, argv);
}

#include "test_UWfPanelInfo.moc"
