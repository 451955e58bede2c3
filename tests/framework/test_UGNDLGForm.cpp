/*
 * Drives the query window through its real widgets, either from the button on a small owner window
 * or by calling FboGn_LlamarQBE on a hand-built QbeDialogCall, and checks the SQL, filters and
 * entries that come back. The window is modal and blocks its caller, so a test first registers a
 * closure with whenShown; a timer runs it inside the window's own event loop, and the test resumes
 * when the window closes. Before each test init rebuilds the data, dataset and owner window and
 * empties the saved-query home. The process-wide date format, which the button's window changes,
 * is put back after each test.
 */
#include "framework/QDBQBE.h"
#include "framework/QsCmCod.h"
#include "framework/UDateInfo.h"
#include "framework/UGNDLGForm.h"
#include "framework/UQuorvaDBgrid.h"
#include "platform/core/format.h"
#include "platform/core/inifile.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/windowscript.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace quorva;
using namespace quorva::test;

// The window that owns the query button; its class names the folder of the saved queries.
class TFrmPruebaQbe : public QWidget
{
    Q_OBJECT

public:
    // Button and grid work on the same dataset, so a query accepted through the button shows at
    // once as a new row count in the grid. The dataset is not owned: it must outlive this window,
    // which is why cleanup destroys the window first.
    explicit TFrmPruebaQbe(SClientDataSet *dataSet)
    {
        setObjectName(QStringLiteral("FrmPruebaQbe"));
        auto *layout = new QVBoxLayout(this);
        qbe = new TQSDBQbe(this);
        // The window script test finds the button by this object name ("click QSDBQbe1"), so the
        // two must change together.
        qbe->setObjectName(QStringLiteral("QSDBQbe1"));
        qbe->Dataset = dataSet;
        source.setDataSet(dataSet);
        grid = new TQuorvaDBgrid(this);
        grid->setObjectName(QStringLiteral("DBGrid1"));
        grid->setDataSource(&source);
        layout->addWidget(qbe);
        layout->addWidget(grid);
        resize(500, 300);
    }

    DataSource source;
    TQSDBQbe *qbe = nullptr;
    TQuorvaDBgrid *grid = nullptr;
};

namespace {

// Searches by type and object name at any depth. A missing child aborts the run, so callers may
// use the result without a null check; QVERIFY could not be used here because it returns without a
// value.
template<class T>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Runs `act` inside the modal window of class T once it is shown, then closes the window if `act` left it
// open (a failed check must not leave a modal loop running).
template<class T>
void whenModal(const std::function<void(T &)> &act, bool closeAfter = true)
{
    // Allocated without a parent because this function returns long before the modal window opens.
    // The lambda holds its own copies of act and closeAfter for the same reason.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, closeAfter] {
        // The cast gives null while no modal window is up or while the active one is of another
        // class, so the timer just tries again 5 ms later. This lets a closure for the calendar
        // wait while the query window is still the active one.
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before act runs: act may enter another event loop (a calendar, a QTRY wait),
        // where a running timer would fire again and start act a second time. Deletion is deferred
        // because the lambda being executed belongs to the timer.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
        // A failed QVERIFY inside act returns from act alone, so control still gets here. Tests
        // whose closure leaves the window open count on this reject and expect FboGn_LlamarQBE to
        // return false.
        if (closeAfter && dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

// Must be called before the statement that opens the window, since that statement does not return
// until the window has closed.
void whenShown(const std::function<void(TQQBE &)> &act, bool closeAfter = true)
{
    whenModal<TQQBE>(act, closeAfter);
}

// The grid row of a column reference.
int rowOf(TQQBE &dialog, const char *reference)
{
    // The index found here is used directly as a row of StringGrid1, so criteriaRows must keep the
    // grid's order. References are compared exactly and without the table: the row is COD_EMPL
    // even when the SQL ends up saying NM_EASIG.COD_EMPL.
    const QList<QbeCriteriaRow> rows = dialog.criteriaRows();
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).reference == QLatin1String(reference))
            return r;
    }
    qFatal("no row %s", reference);
}

// Types `text` into the criterion cell of `reference`, as a clerk does: select the cell, type.
void typeCriterion(TQQBE &dialog, const char *reference, const QString &text)
{
    auto *grid = child<QbeStringGrid>(&dialog, "StringGrid1");
    grid->setFocus();
    grid->setCurrentCell(rowOf(dialog, reference), 1);
    // The keys must go to the cell's editor, not to the grid, so this waits until the editor
    // exists. On a timeout the macro returns from this helper only and the calling closure carries
    // on.
    QTRY_VERIFY(grid->editor());
    QTest::keyClicks(grid->editor(), text);
}

// Entries for the window without a dataset: employee, name, a date and a memo.
QList<TArCampos> employeeEntries(bool withDate)
{
    // The order counts: tests address these rows as 0, 1 and 2. The letter decides how a criterion
    // is treated: 1001 on the "I" row is compared as a bare number, A% on the "S" row becomes a
    // like with UPPER on both sides, and the "D" row starts with the date placeholder.
    QList<TArCampos> entries = {
        {QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("I"), {}},
        {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombres"), QStringLiteral("S"), {}}};
    if (withDate)
        entries.append({QStringLiteral("FEC_DESD"), QStringLiteral("Desde"), QStringLiteral("D"), {}});
    return entries;
}

// The call carries data both ways: after FboGn_LlamarQBE the tests read sql, campos and filtros
// back from it. The table name is put before a bare column in the SQL (NM_EASIG.COD_EMPL), while a
// reference that already has a prefix, such as N.COD_EMPL, is left as it is.
QbeDialogCall callFor(QList<TArCampos> entries)
{
    QbeDialogCall call;
    call.campos = std::move(entries);
    call.tabla = QStringLiteral("NM_EASIG");
    call.formatoFecha = QStringLiteral("yyyy-mm-dd");
    call.permiteFiltros = true;
    return call;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each test, so
// a test can rely on nothing an earlier one left in the dataset, the window or the saved queries.
// The fixture and the home path are the parts shared by the whole run on one engine.
class TestQbeDialog : public QObject
{
    Q_OBJECT

public:
    explicit TestQbeDialog(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void clerkTypesCriteriaOrdersAndTheDatasetReopensFiltered();
    void cancelChangesNothing();
    void rejectedCriterionKeepsTheRecordsShown();
    void questionsBeforeAccepting_data();
    void questionsBeforeAccepting();
    void mandatoryCriteria();
    void consultasPageAndExtraFilters();
    void editingAids();
    void datePickedFollowsTheChosenFormat();
    void orderList();
    void savedQueries();
    void windowScriptFiltersTheGrid();
    void screenshots();

private:
    std::string m_engine;
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_home;
    // Declared before m_window, so that even without cleanup the window, which holds plain
    // pointers to this dataset, would be destroyed first.
    std::unique_ptr<SClientDataSet> m_notes;
    std::unique_ptr<TFrmPruebaQbe> m_window;
    QString m_savedFormat;
};

void TestQbeDialog::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("framework_qbe_dialog"));
    m_home = std::make_unique<QTemporaryDir>();
    // Saved queries are kept under this folder, so the tests neither see nor alter those of the
    // user running them.
    qputenv("QUORVA_HOME", m_home->path().toLocal8Bit());
    // Read before a query window has opened, because opening it from the button replaces this
    // process-wide value.
    m_savedFormat = FormatSettings::global().shortDateFormat;
}

void TestQbeDialog::cleanupTestCase()
{
    FormatSettings::global().shortDateFormat = m_savedFormat;
    m_fixture.reset();
}

void TestQbeDialog::init()
{
    m_fixture->reset();
    // Several tests count the message boxes or expect none, so those recorded earlier must not
    // carry over.
    m_fixture->dialogs().clear();
    // The statement selects three records, the count that the cancelled and the rejected query
    // must leave untouched.
    m_notes = m_fixture->open(QStringLiteral("QryNotas"), QStringLiteral("DtsPGnNotas"),
                              QStringLiteral("SELECT * FROM GN_NOTAS WHERE FOR_NOTA = 'FrmPrueba'"));
    // The search box matches labels, and the window script types "Tema" to reach this row; the
    // column name TEM_NOTA does not contain that text.
    m_notes->fieldByName(QStringLiteral("TEM_NOTA"))->setDisplayLabel(QStringLiteral("Tema Nota"));
    m_window = std::make_unique<TFrmPruebaQbe>(m_notes.get());
    // With this value the fragment is joined by "and" to the existing condition, whereas the calls
    // built by callFor get a fragment starting with " where ". Setting it by name goes through
    // Qt's property system, and a name the class does not declare would merely create a dynamic
    // property; the check on Tag below proves the member itself was written.
    m_window->qbe->setProperty("Tag", 1); // the statement has its WHERE
    m_window->qbe->setProperty("FormatoFecha", QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(m_window->qbe->Tag, 1);
    QCOMPARE(m_window->qbe->size(), QSize(28, 28));
    QCOMPARE(m_window->qbe->toolTip(), QStringLiteral("Query By Example"));
    m_window->qbe->Inicializar(false);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Removes the folder itself along with its files, so queries saved by one test do not appear
    // in the list of the next. GuardarExpresion therefore starts without any folder in place.
    QDir(m_home->path()).removeRecursively();
}

void TestQbeDialog::cleanup()
{
    // The window goes first because its button, data source and grid all point at the dataset.
    m_window.reset();
    m_notes.reset();
    FormatSettings::global().shortDateFormat = m_savedFormat;
}

void TestQbeDialog::clerkTypesCriteriaOrdersAndTheDatasetReopensFiltered()
{
    int ownerClicks = 0;
    connect(m_window->qbe, &TQSDBQbe::OnClick, this, [&] {
        // The owner's handler runs before the window opens.
        QVERIFY(!QApplication::activeModalWidget());
        ++ownerClicks;
    });
    QString fragmentSeen;
    whenShown([&](TQQBE &dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("QUORVA QBE - Query by Example Ver 20.0.7.3"));
        QCOMPARE(dialog.FNameOwner, QStringLiteral("TFrmPruebaQbe"));
        // The process now writes dates the way the button asked.
        QCOMPARE(FormatSettings::global().shortDateFormat, QStringLiteral("yyyy-mm-dd"));
        // Date rows show the placeholder; the Consultas page is hidden (no employee in these rows).
        QCOMPARE(dialog.criteriaRows().at(rowOf(dialog, "FEC_ALER")).criterion, QStringLiteral("yyyy-mm-dd"));
        auto *pages = child<QTabWidget>(&dialog, "PageControl1");
        QVERIFY(!pages->isTabVisible(1));
        typeCriterion(dialog, "TEM_NOTA", QStringLiteral("%ci%"));
        // Ordered by number, descending.
        auto *grid = child<QbeStringGrid>(&dialog, "StringGrid1");
        // "Ordenar" takes the current row whatever the column: column 3 here, column 1 in
        // orderList, with the same kind of entry. The direction is chosen before the click because
        // a new entry takes it from the radio buttons.
        grid->setCurrentCell(rowOf(dialog, "RMT_NOTA"), 3);
        child<QRadioButton>(&dialog, "RdGrpOrdenDesc")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(&dialog, "BtnOrdenar"), Qt::LeftButton);
        QCOMPARE(dialog.orderEntries(), QStringList{QStringLiteral("RMT_NOTA - DESC")});
        QTest::mouseClick(child<QPushButton>(&dialog, "BtnAceptar"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    });
    // Returns only after the window has closed, since the window runs inside the click. The checks
    // that follow therefore see the dataset already reopened.
    QTest::mouseClick(m_window->qbe, Qt::LeftButton);
    QCOMPARE(ownerClicks, 1);
    QVERIFY(m_fixture->dialogs().shown().isEmpty()); // a criterion: no question
    QVERIFY(m_notes->isActive());
    // The criterion %ci% on a text column turns into a like with UPPER on both sides, so case does
    // not matter. The order entry "RMT_NOTA - DESC" loses its dash and becomes "order by RMT_NOTA
    // DESC".
    QCOMPARE(m_notes->commandText().trimmed(),
             QStringLiteral("SELECT * FROM GN_NOTAS WHERE FOR_NOTA = 'FrmPrueba' and (UPPER(TEM_NOTA) like "
                            "UPPER('%ci%')) order by RMT_NOTA DESC"));
    QCOMPARE(m_notes->recordCount(), 2);
    // Two of the three records match, and since the order is descending the first one is number 2.
    m_notes->first();
    QCOMPARE(m_notes->fieldByName(QStringLiteral("RMT_NOTA"))->asInteger(), 2);
    QCOMPARE(m_window->grid->model()->rowCount(), 2);

    // Opened again, the window shows the criterion accepted last.
    whenShown([&](TQQBE &dialog) {
        QCOMPARE(dialog.criteriaRows().at(rowOf(dialog, "TEM_NOTA")).criterion, QStringLiteral("%ci%"));
        // Copied out so that the check after the click proves this closure ran; had the window not
        // opened, the comparison above would have been skipped without failing.
        fragmentSeen = dialog.criteriaRows().at(rowOf(dialog, "TEM_NOTA")).criterion;
    });
    m_window->qbe->click();
    QCOMPARE(fragmentSeen, QStringLiteral("%ci%"));
}

void TestQbeDialog::cancelChangesNothing()
{
    const QString before = m_notes->commandText();
    whenShown([&](TQQBE &dialog) {
        typeCriterion(dialog, "TEM_NOTA", QStringLiteral("Vac%"));
        // The Consultas page is hidden for this dataset, but setChecked works on a widget that is
        // not showing, so the box still puts a change in the window for "Cancelar" to discard.
        child<QCheckBox>(&dialog, "CBIndActiA")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(&dialog, "BtnCancelar"), Qt::LeftButton);
    });
    m_window->qbe->click();
    QCOMPARE(m_notes->commandText(), before);
    QCOMPARE(m_notes->recordCount(), 3);
    QVERIFY(m_window->qbe->filtros.gStValorIndicador.isEmpty());
    // These are the button's own entries, from which the window is filled the next time. They stay
    // empty for the date rows too, so the placeholder shown there is not stored as a criterion.
    for (const TArCampos &e : m_window->qbe->gArCampos)
        QVERIFY2(e.lStValoCampo.isEmpty(), qPrintable(e.lStNombCampo));
}

void TestQbeDialog::rejectedCriterionKeepsTheRecordsShown()
{
    // An expression naming a column that does not exist: the server refuses, the clerk is told which
    // criterion, and the window behind keeps its records.
    whenShown([&](TQQBE &dialog) {
        typeCriterion(dialog, "RMT_NOTA", QStringLiteral("EXPR( NO_EXISTE = 1 )"));
        // Enter in the grid's editor accepts the window without a question because a criterion is
        // present. The single message counted below is therefore the server's refusal.
        QTest::keyClick(child<QbeStringGrid>(&dialog, "StringGrid1")->editor(), Qt::Key_Return);
    });
    m_window->qbe->click();
    QCOMPARE(m_fixture->dialogs().shown().size(), 1);
    QCOMPARE(m_fixture->dialogs().shown().at(0).kind, DialogKind::Error);
    QVERIFY(m_fixture->dialogs().shown().at(0).text.contains(QLatin1String("Criterio de Busqueda :")));
    QVERIFY(m_notes->isActive());
    QCOMPARE(m_notes->recordCount(), 3);
}

void TestQbeDialog::questionsBeforeAccepting_data()
{
    QTest::addColumn<bool>("indicator");
    QTest::addColumn<bool>("withEnter");
    QTest::addColumn<bool>("asked");
    // The two ways of accepting look at different things. "Aceptar" counts a checked indicator as
    // a filter and does not ask, while Enter in the search box asks whenever the rows hold no
    // criterion, so the last line still expects the question.
    QTest::newRow("no criterion, Aceptar") << false << false << true;
    QTest::newRow("no criterion, Enter") << false << true << true;
    QTest::newRow("indicator, Aceptar") << true << false << false;
    QTest::newRow("indicator, Enter") << true << true << true;
}

void TestQbeDialog::questionsBeforeAccepting()
{
    QFETCH(bool, indicator);
    QFETCH(bool, withEnter);
    QFETCH(bool, asked);
    // Answers are used up in order: "No" for the first press, which leaves the window open, and
    // "Yes" for the second, which lets it close. Where no question is expected none is queued, and
    // pendingAnswers must end at zero in every case.
    ScriptedDialogs &answers = m_fixture->dialogs();
    if (asked)
        answers.answer(DialogAnswer::No).answer(DialogAnswer::Yes);
    QbeDialogCall call = callFor(employeeEntries(true));
    TQQBE dialog(m_window.get());
    whenShown(
        [&](TQQBE &d) {
            if (indicator) {
                d.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
                child<QCheckBox>(&d, "CBIndActiP")->setChecked(true);
                child<QCheckBox>(&d, "CBIndActiA")->setChecked(true);
            }
            auto press = [&] {
                if (withEnter)
                    QTest::keyClick(child<QLineEdit>(&d, "Edit1"), Qt::Key_Return);
                else
                    child<QPushButton>(&d, "BtnAceptar")->click();
            };
            press();
            if (asked) {
                QVERIFY(d.isVisible()); // "No" keeps the window open
                press();
            }
        },
        true);
    const bool accepted = dialog.FboGn_LlamarQBE(call);
    QVERIFY(accepted);
    const QStringList questions =
        asked ? QStringList(2, QStringLiteral("Consulta Todos los Registros ?")) : QStringList();
    QCOMPARE(answers.texts(), questions);
    QCOMPARE(answers.pendingAnswers(), 0);
    // The letters come back in the window's own order, not in the order of checking: P was checked
    // before A, yet the result is AP.
    QCOMPARE(call.filtros.gStValorIndicador, indicator ? QStringLiteral("AP") : QString());
    // Indicators travel in filtros, not in the SQL, and the placeholder in the date row adds no
    // condition, so the fragment is empty even though the window was accepted.
    QCOMPARE(call.sql, QString());
}

void TestQbeDialog::mandatoryCriteria()
{
    // Without a date field the message keeps the window open; with one the placeholder counts as text.
    for (bool withDate : {false, true}) {
        m_fixture->dialogs().clear();
        // The placeholder is enough to satisfy the mandatory rule, so this case goes on to the
        // usual question and needs an answer. Without the date row the window stops at the
        // warning, and no answer is queued.
        if (withDate)
            m_fixture->dialogs().answer(DialogAnswer::Yes);
        QbeDialogCall call = callFor(employeeEntries(withDate));
        call.restringir = true;
        TQQBE dialog(m_window.get());
        bool stayedOpen = false;
        whenShown([&](TQQBE &d) {
            child<QPushButton>(&d, "BtnAceptar")->click();
            // Noted here because whenModal rejects a window left open as soon as this closure
            // ends; that reject is also why the call returns false in the case without a date.
            stayedOpen = d.isVisible();
        });
        const bool accepted = dialog.FboGn_LlamarQBE(call);
        QCOMPARE(accepted, withDate);
        QCOMPARE(stayedOpen, !withDate);
        QCOMPARE(m_fixture->dialogs().texts(),
                 QStringList{withDate ? QStringLiteral("Consulta Todos los Registros ?")
                                      : QStringLiteral("Query Restringido a Filtrar Siempre")});
        if (!withDate)
            QCOMPARE(m_fixture->dialogs().shown().at(0).kind, DialogKind::Warning);
    }
}

void TestQbeDialog::consultasPageAndExtraFilters()
{
    // Stored filters show on the page; the clerk clears the contract texts and fills the employee ones.
    QbeDialogCall call = callFor(employeeEntries(false));
    // The blanks around the letter are dropped: the J box is found checked, and the value comes
    // back as "J".
    call.filtros.gStValorIndicador = QStringLiteral(" J ");
    call.filtros.gBoFiltroAdicionalContr = true;
    call.filtros.contr[0] = QStringLiteral("C1%");
    // The flag for the employee texts is not set, so this text is neither shown in its cell nor
    // returned after accepting.
    call.filtros.emple[4] = QStringLiteral("kept only with its flag");
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        auto *pages = child<QTabWidget>(&d, "PageControl1");
        QVERIFY(pages->isTabVisible(1));
        QCOMPARE(pages->currentIndex(), 0);
        pages->setCurrentIndex(1);
        QVERIFY(child<QCheckBox>(&d, "CBIndActiJ")->isChecked());
        QVERIFY(!child<QCheckBox>(&d, "CBIndActiA")->isChecked());
        // In both grids column 0 holds the label and column 1 the text, and the row is the index
        // in the filter array: contr[0] appears in cell (0, 1), and the text set in employee row 1
        // returns as emple[1].
        auto *contracts = child<QbeStringGrid>(&d, "SGAdicContr");
        auto *employees = child<QbeStringGrid>(&d, "SGAdicEmple");
        QCOMPARE(contracts->cell(0, 0), QStringLiteral("Cargo"));
        QCOMPARE(contracts->cell(19, 0), QStringLiteral("Fecha de Contrato"));
        QCOMPARE(employees->cell(7, 0), QStringLiteral("Estado Civil"));
        QCOMPARE(contracts->cell(0, 1), QStringLiteral("C1%"));
        QVERIFY(contracts->isEnabled());
        QVERIFY(!employees->isEnabled());
        QCOMPARE(employees->cell(4, 1), QString());
        QVERIFY(d.findChild<QTabWidget *>(QStringLiteral("PCFiltros"))->isTabVisible(1)); // no BI_EMPLE
        // A page whose texts are all empty filters nothing, checked or not.
        contracts->setCell(0, 1, QString());
        child<QCheckBox>(&d, "CBAdicEmple")->setChecked(true);
        QVERIFY(employees->isEnabled());
        // The apostrophe checks that the text returns exactly as typed, with no quoting added for
        // SQL at this stage.
        employees->setCell(1, 1, QStringLiteral("O'Brien"));
        child<QPushButton>(&d, "BtnAceptarConsulta")->click();
    });
    QVERIFY(dialog.FboGn_LlamarQBE(call));
    QVERIFY(m_fixture->dialogs().shown().isEmpty()); // filters chosen, "Aceptar": no question
    QCOMPARE(call.filtros.gStValorIndicador, QStringLiteral("J"));
    QVERIFY(!call.filtros.gBoFiltroAdicionalContr);
    QVERIFY(call.filtros.gBoFiltroAdicionalEmple);
    QCOMPARE(call.filtros.emple[1], QStringLiteral("O'Brien"));
    QCOMPARE(call.filtros.emple[4], QString());
    QCOMPARE(call.filtros.contr[0], QString());

    // A dataset of contracts: no Contratos tab and no indicators; a dataset already joined with the
    // employees offers no Biodata.
    for (bool nmContr : {true, false}) {
        QbeDialogCall again = callFor(employeeEntries(false));
        again.nmContr = nmContr;
        again.biEmple = !nmContr;
        TQQBE d2(m_window.get());
        whenShown([&](TQQBE &d) {
            auto *filterPages = child<QTabWidget>(&d, "PCFiltros");
            QCOMPARE(filterPages->isTabVisible(0), !nmContr);
            QCOMPARE(filterPages->isTabVisible(1), nmContr);
            // isHidden tells whether the group itself was hidden. isVisible would be false in both
            // cases, because the Consultas page is not the current one when the window opens.
            QCOMPARE(child<QGroupBox>(&d, "GBIndi")->isHidden(), nmContr);
            QCOMPARE(filterPages->maximumWidth(), nmContr ? 578 : 416);
        });
        QVERIFY(!d2.FboGn_LlamarQBE(again));
    }
}

void TestQbeDialog::editingAids()
{
    QbeDialogCall call = callFor(employeeEntries(true));
    call.campos[1].lStValoCampo = QStringLiteral("PEREZ%");
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        auto *grid = child<QbeStringGrid>(&d, "StringGrid1");
        // Only the criterion column edits.
        for (int column = 0; column < 4; ++column)
            QCOMPARE(bool(grid->item(0, column)->flags() & Qt::ItemIsEditable), column == 1);
        // The search box finds the row by its label and leaves the focus where the clerk types.
        auto *search = child<QLineEdit>(&d, "Edit1");
        // The window opens with the focus in the search box, so a clerk can type a label straight
        // away. Below, "desd" finds "Desde" in row 2 without regard to case and moves the current
        // cell to its criterion.
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("desd"));
        QCOMPARE(grid->currentRow(), 2);
        QCOMPARE(grid->currentColumn(), 1);
        QVERIFY(search->hasFocus());
        // The combo replaces the criterion; the menu appends, into the open editor too.
        auto *combo = child<TQsCmbCodigo>(&d, "QsCmbCodigo1");
        QCOMPARE(combo->count(), 14);
        grid->setCurrentCell(0, 1);
        combo->setCurrentIndex(3);
        // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal
        // is raised by hand to stand for that choice.
        emit combo->activated(3);
        QCOMPARE(grid->cell(0, 1), QStringLiteral(">= "));
        grid->setFocus();
        QTRY_VERIFY(grid->editor());
        auto *menu = child<QMenu>(&d, "PppMnExpresiones");
        menu->findChild<QAction *>(QStringLiteral("xyANDxz1"))->trigger();
        // The cell held ">= " with its trailing blank and the menu adds " and ", which gives two
        // blanks in the middle and eight characters in all. The cursor check at 8 therefore means
        // the end of the text, where the clerk goes on typing.
        QCOMPARE(grid->cell(0, 1), QStringLiteral(">=  and "));
        QCOMPARE(grid->editor()->text(), QStringLiteral(">=  and "));
        QCOMPARE(grid->editor()->cursorPosition(), 8);
        // A double click on the criterion adds the column reference.
        grid->setCurrentCell(1, 1);
        emit grid->cellDoubleClicked2(1, 1);
        QCOMPARE(grid->cell(1, 1), QStringLiteral("PEREZ%NOM_EMPL"));
        // The date format menu changes what picked dates look like, not the placeholder.
        menu->findChild<QMenu *>(QStringLiteral("FormatoFecha1"))->actions().at(1)->trigger();
        QCOMPARE(d.FormatoFechaQBE(), QStringLiteral("dd/mm/yyyy"));
        QCOMPARE(d.FStFormatoSesion, QStringLiteral("yyyy-mm-dd"));
        // "Limpiar": date rows get the placeholder back, the others empty; the order list stays.
        d.findChild<QListWidget *>(QStringLiteral("ListBoxO"))->addItem(QStringLiteral("COD_EMPL - ASC"));
        child<QCheckBox>(&d, "CBIndActiB")->setChecked(true);
        child<QPushButton>(&d, "BtnLimpiar")->click();
        QCOMPARE(d.criteriaRows().at(0).criterion, QString());
        QCOMPARE(d.criteriaRows().at(2).criterion, QStringLiteral("yyyy-mm-dd"));
        QVERIFY(!child<QCheckBox>(&d, "CBIndActiB")->isChecked());
        QCOMPARE(d.orderEntries().size(), 1);
        // A typed criterion, then Enter from the grid's editor accepts the window.
        typeCriterion(d, "COD_EMPL", QStringLiteral("1001"));
        QTest::keyClick(grid->editor(), Qt::Key_Return);
    });
    QVERIFY(dialog.FboGn_LlamarQBE(call));
    // One condition only: PEREZ% was removed by "Limpiar", and the placeholder it restored in the
    // date row does not count. Both the condition and the order entry take the table name.
    QCOMPARE(call.sql, QStringLiteral(" where  (NM_EASIG.COD_EMPL=1001) order by NM_EASIG.COD_EMPL ASC"));
    QCOMPARE(call.campos.at(0).lStValoCampo, QStringLiteral("1001"));
    QCOMPARE(call.campos.at(1).lStValoCampo, QString());
}

void TestQbeDialog::datePickedFollowsTheChosenFormat()
{
    QbeDialogCall call = callFor(employeeEntries(true));
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        auto *grid = child<QbeStringGrid>(&d, "StringGrid1");
        auto *menu = child<QMenu>(&d, "PppMnExpresiones");
        menu->findChild<QMenu *>(QStringLiteral("FormatoFecha1"))->actions().at(1)->trigger(); // dd/mm/yyyy
        // The calendar is a second modal window inside the first, so its closure has to be
        // registered before the double click, which blocks until the calendar closes. Column 2
        // opens the calendar; the same signal on column 1 appends the column reference instead.
        auto pick = [&](bool choose) {
            whenModal<TQuorvaDate>([choose](TQuorvaDate &calendar) {
                calendar.calendar()->setSelectedDate(QDate(2026, 3, 15));
                child<QPushButton>(&calendar, choose ? "BtnAceptar" : "BtnCerrar")->click();
            });
            grid->setCurrentCell(2, 2);
            emit grid->cellDoubleClicked2(2, 2);
        };
        // Over the placeholder: the bare date, in the format chosen, not the process's.
        pick(true);
        QCOMPARE(grid->cell(2, 1), QStringLiteral("15/03/2026"));
        // After an operator: quoted.
        grid->setCell(2, 1, QStringLiteral(" >= "), true);
        pick(true);
        QCOMPARE(grid->cell(2, 1), QStringLiteral(">= '15/03/2026'"));
        // Cancelled: nothing changes.
        pick(false);
        QCOMPARE(grid->cell(2, 1), QStringLiteral(">= '15/03/2026'"));
        // Only date rows open the calendar.
        grid->setCurrentCell(0, 2);
        emit grid->cellDoubleClicked2(0, 2);
        QCOMPARE(QApplication::activeModalWidget(), &d);
    });
    QVERIFY(!dialog.FboGn_LlamarQBE(call));
}

void TestQbeDialog::orderList()
{
    QList<TArCampos> entries = employeeEntries(false);
    entries.append(
        {QStringLiteral("N.COD_EMPL"), QStringLiteral("Empleado del nodo"), QStringLiteral("I"), {}});
    QbeDialogCall call = callFor(entries);
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        auto *grid = child<QbeStringGrid>(&d, "StringGrid1");
        auto *order = child<QPushButton>(&d, "BtnOrdenar");
        auto *list = child<QListWidget>(&d, "ListBoxO");
        // Eight characters: the second "Ordenar" finds the entry; any other length does not.
        grid->setCurrentCell(0, 1);
        order->click();
        order->click();
        // Choosing the direction changes the selected entry.
        list->setCurrentRow(0);
        child<QRadioButton>(&d, "RdGrpOrdenDesc")->setChecked(true);
        grid->setCurrentCell(2, 1);
        order->click();
        order->click();
        QCOMPARE(d.orderEntries(),
                 (QStringList{QStringLiteral("COD_EMPL - DESC"), QStringLiteral("N.COD_EMPL - DESC"),
                              QStringLiteral("N.COD_EMPL - DESC")}));
        list->setCurrentRow(0);
        child<QRadioButton>(&d, "RdGrpOrdenAsc")->setChecked(true);
        QCOMPARE(list->item(0)->text(), QStringLiteral("COD_EMPL - ASC"));
        // COD_EMPL starts at row 0, where "up" does nothing. The first "down" takes it to row 1,
        // the second to row 2, and the third leaves it there. The selection moves with the entry,
        // so the delete button removes COD_EMPL and leaves the other two.
        child<QToolButton>(&d, "SpbArriba")->click(); // the first stays first
        child<QToolButton>(&d, "SpbAbajo")->click();
        QCOMPARE(d.orderEntries().at(1), QStringLiteral("COD_EMPL - ASC"));
        QCOMPARE(list->currentRow(), 1);
        child<QToolButton>(&d, "SpbAbajo")->click();
        child<QToolButton>(&d, "SpbAbajo")->click(); // the last stays last
        child<QToolButton>(&d, "SpdBttnBorrado")->click();
        QCOMPARE(d.orderEntries(),
                 (QStringList{QStringLiteral("N.COD_EMPL - DESC"), QStringLiteral("N.COD_EMPL - DESC")}));
        // Gives the window a criterion, so "Aceptar" closes it without a question for which no
        // answer is queued.
        typeCriterion(d, "NOM_EMPL", QStringLiteral("A%"));
        child<QPushButton>(&d, "BtnAceptar")->click();
    });
    QVERIFY(dialog.FboGn_LlamarQBE(call));
    // The condition takes the table name because NOM_EMPL is bare, while N.COD_EMPL keeps its own
    // prefix. Repeated order entries are written as often as they stand in the list.
    QCOMPARE(call.sql, QStringLiteral(" where  (UPPER(NM_EASIG.NOM_EMPL) like UPPER('A%')) order by "
                                      "N.COD_EMPL DESC,N.COD_EMPL DESC"));
}

void TestQbeDialog::savedQueries()
{
    const QString folder = qbeQueriesFolder(QStringLiteral("TFrmPruebaQbe"));
    QCOMPARE(folder, QDir(m_home->path()).filePath(QStringLiteral("Consultas/TFrmPruebaQbe")));
    // There is no SQL002 on purpose. The next number comes from the count, 2 + 1 = 3, and so falls
    // on the existing SQL003.
    GuardarExpresion(folder, QStringLiteral("SQL001"),
                     {{QStringLiteral("ANA%"), {}, QStringLiteral("NOM_EMPL")}});
    // An old placeholder (another format) and an order entry.
    GuardarExpresion(folder, QStringLiteral("SQL003"),
                     {{QStringLiteral("dd/mm/yyyy"), {}, QStringLiteral("FEC_DESD")},
                      {QStringLiteral("1003"), {}, QStringLiteral("COD_EMPL")}});
    GuardarOrdenamiento(folder, QStringLiteral("SQL003"), {QStringLiteral("COD_EMPL - DESC")});

    QbeDialogCall call = callFor(employeeEntries(true));
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        auto *list = child<QListWidget>(&d, "LstVwConsulta");
        QCOMPARE(d.FConsultas, quint16(2));
        QCOMPARE(list->count(), 2);
        // The next one: the first query when none is focused.
        child<QToolButton>(&d, "SpdBttnSiguiente")->click();
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(d.criteriaRows().at(1).criterion, QStringLiteral("ANA%"));
        // Loading a query replaces all the rows: one without a key in the file is emptied, even a
        // date row that was showing its placeholder.
        QCOMPARE(d.criteriaRows().at(2).criterion, QString()); // no key: empty
        child<QToolButton>(&d, "SpdBttnSiguiente")->click();
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(d.criteriaRows().at(0).criterion, QStringLiteral("1003"));
        // The file holds dd/mm/yyyy, a placeholder written under another format. It is recognised
        // as such and shown in the present format instead of being taken for a criterion.
        QCOMPARE(d.criteriaRows().at(2).criterion, QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(d.orderEntries(), QStringList{QStringLiteral("COD_EMPL - DESC")});
        QVERIFY(list->item(0)->icon().cacheKey() != list->item(1)->icon().cacheKey()); // the current one
        child<QToolButton>(&d, "SpdBttnSiguiente")->click();                           // not past the last
        QCOMPARE(list->currentRow(), 1);
        // "Nueva Consulta" numbers from the count: SQL003 is written over, its other keys stay.
        auto *grid = child<QbeStringGrid>(&d, "StringGrid1");
        grid->setCell(1, 1, QStringLiteral("BRUNO%"), true);
        child<QToolButton>(&d, "SpdBttnNueva")->click();
        // The counter rises to 3 although the list keeps two items, because the file was written
        // over and no new one was added.
        QCOMPARE(d.FConsultas, quint16(3));
        QCOMPARE(list->count(), 2);
        IniFile ini(QDir(folder).filePath(QStringLiteral("SQL003.qqb")));
        QCOMPARE(ini.readString(QStringLiteral("SQL"), QStringLiteral("NOM_EMPL")), QStringLiteral("BRUNO%"));
        QCOMPARE(ini.readString(QStringLiteral("SQL"), QStringLiteral("FEC_DESD")),
                 QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(ini.readString(QStringLiteral("ORDER"), QStringLiteral("0")),
                 QStringLiteral("COD_EMPL - DESC"));
        // Rename the first, then delete it.
        list->setCurrentRow(0);
        d.findChild<QAction *>(QStringLiteral("Renombrar1"))->trigger();
        // The name is edited in place by a line edit that the list creates as its child, so the
        // test waits for it to appear. Its Enter key must end the renaming without reaching the
        // window, where it would accept the query.
        QTRY_VERIFY(list->findChild<QLineEdit *>());
        QLineEdit *editor = list->findChild<QLineEdit *>();
        editor->setText(QStringLiteral("  Ana  "));
        QTest::keyClick(editor, Qt::Key_Return); // ends the renaming, not the window
        QVERIFY(d.isVisible());
        QTRY_COMPARE(list->item(0)->text(), QStringLiteral("Ana"));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("Ana.qqb"))));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("SQL001.qqb"))));
        // A name in use is refused and the file stays.
        list->setCurrentRow(0);
        d.findChild<QAction *>(QStringLiteral("Renombrar1"))->trigger();
        QTRY_VERIFY(list->findChild<QLineEdit *>());
        editor = list->findChild<QLineEdit *>();
        editor->setText(QStringLiteral("SQL003"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_fixture->dialogs().shown().size(), 1);
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("Ana.qqb"))));
        // The refused name left the first item as Ana, so this deletes Ana.qqb and takes the
        // counter from 3 to 2. The delete button then removes the one query left.
        list->setCurrentRow(0);
        d.findChild<QAction *>(QStringLiteral("Borrar1"))->trigger();
        QCOMPARE(list->count(), 1);
        QCOMPARE(d.FConsultas, quint16(2));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("Ana.qqb"))));
        child<QToolButton>(&d, "SpdBttnBorraConsulta")->click();
        QCOMPARE(list->count(), 0);
    });
    // Saving, renaming and deleting act on the files at once; rejecting the window afterwards does
    // not undo them.
    QVERIFY(!dialog.FboGn_LlamarQBE(call));
}

void TestQbeDialog::windowScriptFiltersTheGrid()
{
    WindowScript script;
    // Each step depends on the one before: the search for "Tema" moves the current cell to that
    // row's criterion, and that is where the text typed into StringGrid1 lands. Waiting for the
    // grid to hide makes the script end after the window has closed.
    QVERIFY2(script.parse(QStringLiteral("click QSDBQbe1\n"
                                         "wait StringGrid1 visible\n"
                                         "type Edit1 Tema\n"
                                         "type StringGrid1 Vac%\n"
                                         "click Aceptar\n"
                                         "wait StringGrid1 hidden\n")),
             qPrintable(script.errorString()));
    // Created before the script starts so that its end cannot be missed. The wait also runs the
    // event loop in which the script and the modal window do their work, for at most 20 seconds.
    QSignalSpy finished(&script, &WindowScript::finished);
    script.start();
    QVERIFY(finished.wait(20'000));
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    // Vac% matches only texts that begin with it, hence one record here against the two found by
    // %ci%.
    QCOMPARE(m_window->grid->model()->rowCount(), 1);
    QCOMPARE(m_notes->fieldByName(QStringLiteral("TEM_NOTA"))->asString(), QStringLiteral("Vacaciones"));
}

void TestQbeDialog::screenshots()
{
    QbeDialogCall call = callFor(employeeEntries(true));
    call.campos.append(
        {QStringLiteral("LIT_NOTA"), QStringLiteral("Texto de la nota"), QStringLiteral("M"), {}});
    call.campos[1].lStValoCampo = QStringLiteral("PEREZ%");
    call.filtros.gBoFiltroAdicionalContr = true;
    call.filtros.contr[0] = QStringLiteral("C1%");
    call.filtros.gStValorIndicador = QStringLiteral("A");
    // Saved before the window opens so that the list of queries has something to show in the
    // pictures.
    GuardarExpresion(qbeQueriesFolder(QStringLiteral("TFrmPruebaQbe")), QStringLiteral("SQL001"),
                     {{QStringLiteral("ANA%"), {}, QStringLiteral("NOM_EMPL")}});
    TQQBE dialog(m_window.get());
    whenShown([&](TQQBE &d) {
        child<QListWidget>(&d, "ListBoxO")->addItem(QStringLiteral("COD_EMPL - DESC"));
        // The first mark takes the page and the second the engine, so runs on different engines do
        // not overwrite each other's pictures.
        const QString base = QDir::tempPath() + QStringLiteral("/quorva-qbe-%1-%2.png");
        const QString engine = QString::fromStdString(m_engine);
        QVERIFY(d.grab().save(base.arg(QStringLiteral("general"), engine)));
        child<QTabWidget>(&d, "PageControl1")->setCurrentIndex(1);
        QVERIFY(d.grab().save(base.arg(QStringLiteral("consultas"), engine)));
        qInfo("screenshots: %s", qPrintable(base.arg(QStringLiteral("*"), engine)));
        // Nothing a clerk reads is cut off.
        for (QWidget *w : d.findChildren<QWidget *>()) {
            // Widgets on a page that is not showing are skipped. A button or label narrower than
            // its minimum size hint would have its text cut, and the message gives its object
            // name.
            if (w->isVisible() && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w)))
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
        }
    });
    QVERIFY(!dialog.FboGn_LlamarQBE(call));

    // A dataset of contracts: only the Biodata filters, on the wide page.
    QbeDialogCall contracts = callFor(employeeEntries(false));
    // For contracts the Contratos tab is hidden and the filter pages may grow to 578 pixels
    // instead of 416, a layout the first two pictures do not cover.
    contracts.nmContr = true;
    contracts.filtros.gBoFiltroAdicionalEmple = true;
    contracts.filtros.emple[0] = QStringLiteral("ANA%");
    TQQBE wide(m_window.get());
    whenShown([&](TQQBE &d) {
        child<QTabWidget>(&d, "PageControl1")->setCurrentIndex(1);
        const QString path =
            QDir::tempPath() +
            QStringLiteral("/quorva-qbe-consultas-contratos-%1.png").arg(QString::fromStdString(m_engine));
        QVERIFY(d.grab().save(path));
    });
    QVERIFY(!wide.FboGn_LlamarQBE(contracts));
}

// The application object has to exist before the widgets the tests create. Each TestQbeDialog is
// built with the name of the engine it runs against, which also goes to the fixture and into the
// picture names.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runOnEveryEngine<TestQbeDialog>(argc, argv);
}

#include "test_UGNDLGForm.moc"
