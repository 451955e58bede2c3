// The lookup capture dialog on the demo organisation, through the real application server, on each engine:
// the first opening, titles, the searches, accepting into the destination and the button's errors.

#include "demoorganisation.h"
#include "framework/QPField.h"
#include "framework/QsCmCod.h"
#include "framework/UCaptura.h"
#include "framework/UGNDLGForm.h"
#include "framework/UQuorvaDBgrid.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/windowscript.h"
#include "server/SClientDataSet.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

namespace {

// Both base queries stop before any WHERE, so that each test can append its own condition and
// order.
const QString kEmployees = QStringLiteral("SELECT COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE FROM BI_EMPLE");
const QString kReasons = QStringLiteral("SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA");

QString screenshotDir()
{
    // The environment variable wins over the system's temporary folder; mkpath() creates missing
    // parents and accepts a folder that already exists.
    const QString dir = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir;
}

// The window's dataset that receives the values: the columns the tests copy into.
std::unique_ptr<MemoryDataSet> destination()
{
    // The columns have to be added before createDataSet(), which builds the empty dataset from
    // them. The caller owns the result and must keep it alive while a button points to it.
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setObjectName(QStringLiteral("QryDestino"));
    ds->addField(QStringLiteral("COD_MDEJ"), FieldType::String, 5);
    ds->addField(QStringLiteral("NOM_MDEJ"), FieldType::String, 40);
    ds->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
    ds->createDataSet();
    return ds;
}

} // namespace

// One TCaptura serves all the tests that go through run(), so each of them also meets a dialog
// that has been used before. The button is new for each use, and the script test builds its own
// window and button instead.
class TestCaptura : public QObject
{
    Q_OBJECT

public:
    explicit TestCaptura(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstOpeningHasNoRows_data();
    void firstOpeningHasNoRows();
    void titles_data();
    void titles();
    void incrementalAndValueSearch();
    void doubleClickOnAnEmptyGridDoesNothing();
    void acceptWritesDestinationsWithTheTagRaised_data();
    void acceptWritesDestinationsWithTheTagRaised();
    void configurationErrorsEndTheCopy_data();
    void configurationErrorsEndTheCopy();
    void refusedValueKeepsTheDialogOpen();
    void buttonWithTagAsksForACondition();
    void windowScriptSearchesAndAccepts();

private:
    // Runs one use of the dialog for the button; steps run inside the dialog's loop, after which the
    // dialog is cancelled when it is still open.
    int run(TQPField &button, const std::function<void(TCaptura &)> &steps)
    {
        // Server calls may turn the event loop before the dialog shows: the steps wait for it.
        QTimer poll;
        // EjecutarCaptura() below blocks until the dialog closes, so the steps have to come from a
        // timer that fires inside its event loop. Every 10 ms it looks whether the dialog is
        // visible and is the active modal window; while another modal window is in front, it just
        // waits for the next tick.
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, m_dialog.get(), [this, steps, &poll] {
            if (!m_dialog->isVisible() || QApplication::activeModalWidget() != m_dialog.get())
                return;
            // Stopped before the steps run, because a step that turns the event loop would
            // otherwise let the timer start them a second time.
            poll.stop();
            try {
                steps(*m_dialog);
            } catch (const std::exception &e) {
                // Nothing may unwind through the dialog's event loop.
                m_stepFailure = QString::fromUtf8(e.what());
            }
            // Without this the dialog would stay open after steps that do not accept, and
            // EjecutarCaptura() would never return. Steps that need to know whether the dialog
            // stayed open must therefore read it themselves, before they end.
            if (m_dialog->isVisible())
                m_dialog->reject();
        });
        poll.start();
        m_stepFailure.clear();
        // Gives 1 when the values were accepted and 0 when the dialog was cancelled, including by
        // the timer above.
        const int result = m_dialog->EjecutarCaptura(&button);
        if (!m_stepFailure.isEmpty())
            qWarning("a step failed: %s", qPrintable(m_stepFailure));
        return result;
    }
    TQPField &button(const QString &sql, const QStringList &variables = {}, const QStringList &destino = {})
    {
        m_button = std::make_unique<TQPField>();
        // This name is part of the message expected for a wrong LookUpField.
        m_button->setObjectName(QStringLiteral("QPFldPrueba"));
        m_button->setServidor(&m_demo->connection());
        m_button->SQL().add(sql);
        m_button->setVariables(variables);
        m_button->setDestino(destino);
        return *m_button;
    }

    std::string m_engine;
    std::unique_ptr<DemoOrganisation> m_demo;
    std::unique_ptr<TCaptura> m_dialog;
    std::unique_ptr<TQPField> m_button;
    ScriptedDialogs m_dialogs;
    // Exists from init() to cleanup(), so that the messages shown during a test are collected in
    // m_dialogs.
    std::unique_ptr<ScopedDialogs> m_scope;
    QStringList m_opened; // the statement of every opening of CdsTmp
    // Text of an exception thrown by a step; run() clears it before each use and cleanup() turns
    // it into a failure.
    QString m_stepFailure;
};

void TestCaptura::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_demo = std::make_unique<DemoOrganisation>(m_engine, QStringLiteral("framework_captura"));
    m_dialog = std::make_unique<TCaptura>();
    // Set once, as the dialog lives through all the tests. It notes the statement just before each
    // opening, which lets a test count the openings and compare their conditions.
    m_dialog->CdsTmp->setHandler(DataSetEvent::BeforeOpen,
                                 [this](DataSet &) { m_opened << m_dialog->CdsTmp->commandText(); });
}

void TestCaptura::cleanupTestCase()
{
    // The button and the dialog go before the demo organisation, whose connection the button
    // refers to.
    m_button.reset();
    m_dialog.reset();
    m_demo.reset();
}

void TestCaptura::init()
{
    m_dialogs.clear();
    m_scope = std::make_unique<ScopedDialogs>(m_dialogs);
    m_opened.clear();
}

void TestCaptura::cleanup()
{
    // run() only keeps the text of a step's exception, so without this check a test could pass
    // although its steps broke off.
    QVERIFY2(m_stepFailure.isEmpty(), qPrintable(m_stepFailure));
    m_scope.reset();
}

void TestCaptura::firstOpeningHasNoRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("where");
    // The suffix is how the first statement must end, and the last column is the condition used to
    // count the expected rows directly in the database. A query that has a WHERE gets AND 1=0
    // added to it.
    QTest::newRow("WHERE") << kReasons + QStringLiteral(" WHERE COD_EMPR = 1") << QStringLiteral(" AND 1=0")
                           << QStringLiteral("COD_EMPR = 1");
    QTest::newRow("lower-case where") << kReasons + QStringLiteral(" where COD_EMPR = 1")
                                      << QStringLiteral(" AND 1=0") << QStringLiteral("COD_EMPR = 1");
    // With no condition to extend, a whole WHERE 1=0 is added. All rows are then expected, which
    // the count expresses as 1 = 1.
    QTest::newRow("no condition") << kReasons << QStringLiteral(" WHERE 1=0") << QStringLiteral("1 = 1");
    // The false condition has to go in front of ORDER BY, as SQL accepts no condition after it.
    QTest::newRow("ordered") << kReasons + QStringLiteral(" WHERE COD_EMPR = 1 ORDER BY NOM_MDEJ")
                             << QStringLiteral(" AND 1=0 ORDER BY NOM_MDEJ")
                             << QStringLiteral("COD_EMPR = 1");
}

void TestCaptura::firstOpeningHasNoRows()
{
    QFETCH(QString, sql);
    QFETCH(QString, suffix);
    QFETCH(QString, where);
    TQPField &b = button(sql);
    b.setTitulo(QStringLiteral(" Lista de Motivos"));
    int rowsShown = -1;
    QString caption, version, firstEntry;
    run(b, [&](TCaptura &d) {
        rowsShown = d.CdsTmp->recordCount();
        caption = d.windowTitle();
        version = d.LblVersion->text();
        firstEntry = d.CmbCampos->codigo();
    });
    // The dialog opens its dataset twice: first with a condition that is never true, which yields
    // the columns but no rows, then with the button's own statement. init() empties the list
    // before each data row, so the count covers this use alone.
    QCOMPARE(m_opened.size(), 2);
    QVERIFY2(m_opened.at(0).trimmed().endsWith(suffix), qPrintable(m_opened.at(0)));
    QVERIFY2(!m_opened.at(1).contains(QLatin1String("1=0")), qPrintable(m_opened.at(1)));
    QCOMPARE(rowsShown, m_demo->db().count(QStringLiteral("NM_MDEJA"), where));
    QVERIFY(rowsShown > 0);
    QCOMPARE(caption, QStringLiteral(" Lista de Motivos"));
    // The version label is made from the current year in two and four digits: in 2031 it would
    // read "Versión 31.0 2031".
    const QDate today = QDate::currentDate();
    QCOMPARE(version, QStringLiteral("Versión %1.0 %2")
                          .arg(today.toString(QStringLiteral("yy")), today.toString(QStringLiteral("yyyy"))));
    QCOMPARE(firstEntry, QStringLiteral("COD_MDEJ"));
    // The dataset is closed once the dialog ends, so tests must copy what they need from it inside
    // the steps.
    QVERIFY(!m_dialog->CdsTmp->isActive());
}

void TestCaptura::titles_data()
{
    QTest::addColumn<QStringList>("titulos");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("labels");
    const QStringList four{QStringLiteral("Identificación"), QStringLiteral("Nombres"),
                           QStringLiteral("Apellidos"), QStringLiteral("Cod. Interno")};
    const QStringList names{QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"),
                            QStringLiteral("APE_EMPL"), QStringLiteral("COD_INTE")};
    QTest::newRow("one per column") << four << QStringList() << four;
    // Three titles for four columns give one message, and every column label falls back to its
    // field name, also for the three that had a title.
    QTest::newRow("three for four columns")
        << four.mid(0, 3) << QStringList{QStringLiteral("[Error en TITULOS][Falta definicion de titulos]")}
        << names;
    // An empty list is no error: the field names are used without a message.
    QTest::newRow("none") << QStringList() << QStringList() << names;
}

void TestCaptura::titles()
{
    QFETCH(QStringList, titulos);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, labels);
    TQPField &b = button(kEmployees + QStringLiteral(" WHERE COD_EMPR = 1"));
    b.setTitulos(titulos);
    QStringList shownLabels, comboTexts;
    run(b, [&](TCaptura &d) {
        for (Field *f : d.CdsTmp->fields())
            shownLabels << f->displayLabel();
        for (int i = 0; i < d.CmbCampos->count(); ++i)
            comboTexts << d.CmbCampos->itemText(i);
    });
    QCOMPARE(m_dialogs.texts(), messages);
    QCOMPARE(shownLabels, labels);
    QCOMPARE(comboTexts.size(), 4);
    // The combo differs from the column labels when titles are short: it takes those given and
    // fills up with field names. With three titles it shows Identificación, Nombres, Apellidos and
    // COD_INTE.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(comboTexts.at(i), i < titulos.size() ? titulos.at(i) : labels.at(i));
}

void TestCaptura::incrementalAndValueSearch()
{
    TQPField &b = button(kEmployees + QStringLiteral(" WHERE COD_EMPR = 1 ORDER BY COD_EMPL"));
    // A name of the middle of the list, typed in lower case: the search ignores case.
    const int rows = m_demo->db().count(QStringLiteral("BI_EMPLE"), QStringLiteral("COD_EMPR = 1"));
    // Makes sure that the row at rows / 2 lies well away from the first one; with 11 rows it is
    // row 5. A search that did not move the cursor could otherwise go unnoticed.
    QVERIFY(rows > 10);
    // A failed QCOMPARE in a step normally returns from the lambda only: the failure is recorded,
    // run() closes the dialog and the test goes on after it.
    run(b, [&](TCaptura &d) {
        DataSet &cds = *d.CdsTmp;
        cds.setRecNo(rows / 2);
        const QString name = cds.fieldByName(QStringLiteral("NOM_EMPL"))->asString();
        const double code = cds.fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
        // The name and code were read from the middle row; going back to the top means that only
        // the search can find them again.
        cds.first();
        d.CmbCampos->setCodigo(QStringLiteral("NOM_EMPL"));
        // Setting the code from a program does not emit activated(), which Qt keeps for a choice
        // by the user, so the test sends it to make the dialog change its search column.
        emit d.CmbCampos->activated(d.CmbCampos->currentIndex());
        QTest::keyClicks(d.edtBusqueda, name.left(4).toLower());
        // Only the typed letters are compared, since another employee with the same beginning may
        // come earlier in the list.
        QCOMPARE(cds.fieldByName(QStringLiteral("NOM_EMPL"))->asString().left(4), name.left(4));

        // Over the numeric column a letter is taken back and the cursor stays.
        d.CmbCampos->setCodigo(QStringLiteral("COD_EMPL"));
        emit d.CmbCampos->activated(d.CmbCampos->currentIndex());
        QCOMPARE(d.edtBusqueda->text(), QString());
        // The cast to an integer keeps all the digits. As a double, 12345678 would become
        // "1.23457e+07", which cannot be typed as a search.
        const QString digits = QString::number(qint64(code));
        QTest::keyClicks(d.edtBusqueda, digits.left(2));
        const int at = cds.recNo();
        QVERIFY(cds.fieldByName(QStringLiteral("COD_EMPL"))->asString().startsWith(digits.left(2)));
        // A marker that shows whether typing in the search box empties the value box, even when
        // the typed letter is refused.
        d.edtValor->setText(QStringLiteral("x"));
        QTest::keyClicks(d.edtBusqueda, QStringLiteral("a"));
        QCOMPARE(d.edtBusqueda->text(), digits.left(2));
        QCOMPARE(d.edtValor->text(), QString());
        QCOMPARE(cds.recNo(), at);

        // The value search runs the same search with the typed value.
        cds.first();
        d.edtValor->setText(digits);
        // The button copies the value into the search box and searches from there. The whole code
        // is given this time, so the exact row is expected and not just one with the same
        // beginning.
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        QCOMPARE(d.edtBusqueda->text(), digits);
        QCOMPARE(cds.fieldByName(QStringLiteral("COD_EMPL"))->asFloat(), code);
    });
}

void TestCaptura::doubleClickOnAnEmptyGridDoesNothing()
{
    auto dest = destination();
    // Puts the destination in insert state, so that a wrongly accepted value would really be
    // written and noticed.
    dest->append();
    TQPField &b = button(kReasons + QStringLiteral(" WHERE COD_EMPR = 99"), {QStringLiteral("COD_MDEJ")},
                         {QStringLiteral("COD_MDEJ")});
    b.setDataSet(dest.get());
    // Both start with the value that fails the checks below, so the test cannot pass if the steps
    // never run.
    bool stillOpen = false, aceptar = true;
    const int result = run(b, [&](TCaptura &d) {
        QCOMPARE(d.CdsTmp->recordCount(), 0);
        aceptar = d.BitBtnAceptar->isEnabled();
        QTest::mouseDClick(d.DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        // The mouse click may hit no cell at all, so the signal is also sent by hand with an
        // invalid index to reach the handler for certain.
        emit d.DBGrid1->doubleClicked(QModelIndex());
        stillOpen = d.isVisible();
    });
    QVERIFY(stillOpen);
    QVERIFY(!aceptar);
    QCOMPARE(result, 0);
    QVERIFY(b.Valores().isEmpty());
    QVERIFY(dest->fieldByName(QStringLiteral("COD_MDEJ"))->isNull());
}

void TestCaptura::acceptWritesDestinationsWithTheTagRaised_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Aceptar, inserting") << true << false;
    QTest::newRow("double click, inserting") << true << true;
    // In browse state accepting still succeeds and keeps the chosen values in the button, but the
    // destination is not touched.
    QTest::newRow("browse state") << false << false;
}

void TestCaptura::acceptWritesDestinationsWithTheTagRaised()
{
    QFETCH(bool, editing);
    QFETCH(bool, doubleClick);
    auto dest = destination();
    dest->append();
    dest->fieldByName(QStringLiteral("COD_MDEJ"))->setAsString(QStringLiteral("ANT"));
    dest->post();
    // Without this the posted row stays in browse state, still holding ANT as the value that must
    // survive.
    if (editing)
        dest->edit();
    Field *code = dest->fieldByName(QStringLiteral("COD_MDEJ"));
    code->setTag(7);
    QList<int> tagsSeen;
    // Attached after ANT was stored, so it sees only the dialog's own write. The tag is noted at
    // that moment because it is raised just while the value is being set.
    code->setOnValidate([&tagsSeen](Field &f) { tagsSeen << f.tag(); });

    // Blanks around the names and lower case are deliberate: variables and destinations have to be
    // found all the same.
    TQPField &b =
        button(kReasons + QStringLiteral(" WHERE COD_EMPR = 1 AND TIP_MDEJ = 'I' ORDER BY COD_MDEJ"),
               {QStringLiteral(" cod_mdej "), QStringLiteral("NOM_MDEJ")},
               {QStringLiteral("cod_mdej"), QStringLiteral(" NOM_MDEJ ")});
    b.setDataSet(dest.get());
    b.setLookUpField(QStringLiteral("NOM_MDEJ"));
    QString chosenCode, chosenName;
    const int result = run(b, [&](TCaptura &d) {
        // Row 2 is chosen so that taking the first row by mistake shows up. Record numbers start
        // at 1 and model rows at 0, so the double click below names the same row with index 1.
        d.CdsTmp->setRecNo(2);
        chosenCode = d.CdsTmp->fieldByName(QStringLiteral("COD_MDEJ"))->asString();
        chosenName = d.CdsTmp->fieldByName(QStringLiteral("NOM_MDEJ"))->asString();
        if (doubleClick)
            emit d.DBGrid1->doubleClicked(d.DBGrid1->model()->index(1, 0));
        else
            QTest::mouseClick(d.BitBtnAceptar, Qt::LeftButton);
    });
    QCOMPARE(result, 1);
    QCOMPARE(b.Valores(), (QStringList{chosenCode, chosenName}));
    QCOMPARE(code->tag(), 7);
    if (editing) {
        QCOMPARE(code->asString(), chosenCode);
        QCOMPARE(dest->fieldByName(QStringLiteral("NOM_MDEJ"))->asString(), chosenName);
        // The tag goes from 7 to 7 + 1000 = 1007 during the write and is 7 again afterwards. The
        // single entry also shows that the field was written once.
        QCOMPARE(tagsSeen, QList<int>{1007});
        QCOMPARE(b.LookUpValue(), chosenName);
    } else {
        QCOMPARE(code->asString(), QStringLiteral("ANT"));
        QVERIFY(dest->fieldByName(QStringLiteral("NOM_MDEJ"))->isNull());
        QVERIFY(tagsSeen.isEmpty());
    }
    QVERIFY(m_dialogs.texts().isEmpty());
}

void TestCaptura::configurationErrorsEndTheCopy_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("destino");
    QTest::addColumn<QString>("lookUpField");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("firstWritten");
    const QString code = QStringLiteral("COD_MDEJ");
    QTest::newRow("empty variable") << QStringList{code, QStringLiteral("  ")} << QStringList{code, code}
                                    << QString() << QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]")
                                    << true;
    // The unknown name was given in lower case, but the message shows it in upper case.
    QTest::newRow("variable not in the query")
        << QStringList{code, QStringLiteral("nom_xxxx")} << QStringList{code, QStringLiteral("NOM_MDEJ")}
        << QString() << QStringLiteral("[Error en VARIABLES][no existe variable <NOM_XXXX> en Query ]")
        << true;
    QTest::newRow("empty destination")
        << QStringList{code, QStringLiteral("NOM_MDEJ")} << QStringList{code, QString()} << QString()
        << QStringLiteral("[Error en DESTINO][Linea (2) vacia ]") << true;
    // Nothing is copied here although the single variable is valid: a wrong LookUpField ends the
    // work before the first line.
    QTest::newRow("LookUpField not in the query")
        << QStringList{code} << QStringList{code} << QStringLiteral("COD_XXXX")
        << QStringLiteral(
               " Error de parametrización de componente [QPFldPrueba] campo LookUpField [COD_XXXX] no "
               "encontrado en query de consulta ")
        << false;
}

void TestCaptura::configurationErrorsEndTheCopy()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, destino);
    QFETCH(QString, lookUpField);
    QFETCH(QString, message);
    QFETCH(bool, firstWritten);
    auto dest = destination();
    dest->append();
    TQPField &b = button(kReasons + QStringLiteral(" WHERE COD_EMPR = 1"), variables, destino);
    b.setDataSet(dest.get());
    b.setLookUpField(lookUpField);
    QString chosen;
    const int result = run(b, [&](TCaptura &d) {
        // Taken before the click, while the dataset is still open on the row to be copied.
        chosen = d.CdsTmp->fieldByName(QStringLiteral("COD_MDEJ"))->asString();
        QTest::mouseClick(d.BitBtnAceptar, Qt::LeftButton);
    });
    QCOMPARE(m_dialogs.texts(), QStringList{message});
    // Accepting was clicked, yet a faulty setup must not be reported to the caller as a success.
    QCOMPARE(result, 0);
    // What was copied before the faulty line stays.
    QCOMPARE(dest->fieldByName(QStringLiteral("COD_MDEJ"))->asString(), firstWritten ? chosen : QString());
}

void TestCaptura::refusedValueKeepsTheDialogOpen()
{
    auto dest = destination();
    dest->append();
    // The refusal comes from the second destination, so it strikes when the copy is already under
    // way.
    dest->fieldByName(QStringLiteral("NOM_MDEJ"))->setOnValidate([](Field &) {
        throw Exception(QStringLiteral("Motivo no permitido"));
    });
    TQPField &b = button(kReasons + QStringLiteral(" WHERE COD_EMPR = 1"),
                         {QStringLiteral("COD_MDEJ"), QStringLiteral("NOM_MDEJ")},
                         {QStringLiteral("COD_MDEJ"), QStringLiteral("NOM_MDEJ")});
    b.setDataSet(dest.get());
    bool stillOpen = false;
    const int result = run(b, [&](TCaptura &d) {
        QTest::mouseClick(d.BitBtnAceptar, Qt::LeftButton);
        // Read before run() cancels the dialog; the result 0 below comes from that cancelling and
        // not from the refused value.
        stillOpen = d.isVisible();
    });
    QVERIFY(stillOpen);
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("Motivo no permitido")});
    QCOMPARE(result, 0);
}

void TestCaptura::buttonWithTagAsksForACondition()
{
    TQPField &b = button(kReasons + QStringLiteral(" WHERE COD_EMPR = 1"));
    b.setTag(1);
    QString asked;
    // The query-by-example window comes first; cancelled, the list stays empty.
    QTimer poll;
    // This second timer deals with the window that appears before the list is filled. It does not
    // disturb the one in run(), which does nothing as long as the dialog is not the active modal
    // window.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, m_dialog.get(), [&asked, &poll] {
        // The cast gives null for any other window and when there is none, so the timer goes on
        // until the right one is in front.
        if (auto *qbe = qobject_cast<TQQBE *>(QApplication::activeModalWidget())) {
            poll.stop();
            asked = qbe->objectName();
            qbe->reject();
        }
    });
    poll.start();
    int rows = -1;
    run(b, [&](TCaptura &d) { rows = d.CdsTmp->recordCount(); });
    QVERIFY(!asked.isEmpty());
    QCOMPARE(rows, 0);
    // Only the opening with no rows took place; after the cancelled condition the button's own
    // statement is not run.
    QCOMPARE(m_opened.size(), 1);
}

void TestCaptura::windowScriptSearchesAndAccepts()
{
    // A window as a screen builds it: an edit of the employee code and of the name, and the lookup
    // button beside them whose click handler fills the list and opens the dialog.
    SClientDataSet employees;
    employees.setObjectName(QStringLiteral("QryEmpleado"));
    employees.setProviderName(QStringLiteral("DtsPTemporal"));
    employees.setRemoteServer(&m_demo->connection());
    // The false condition brings the columns without any rows, and the appended record is then the
    // only one the edits can show.
    employees.setCommandText(
        QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE 1=0"));
    employees.open();
    employees.setAutoApply(false);
    employees.append();
    DataSource source;
    source.setDataSet(&employees);

    // Declared after the dataset and the source, so it is destroyed before them, together with the
    // controls that refer to them.
    QWidget window;
    window.setObjectName(QStringLiteral("FrmPrueba"));
    auto *layout = new QVBoxLayout(&window);
    auto *codeEdit = new DbEdit(&window);
    // The script finds its controls by object name, so these names must agree with the ones in its
    // text.
    codeEdit->setObjectName(QStringLiteral("DBEdtCOD_EMPL"));
    codeEdit->setDataSource(&source);
    codeEdit->setDataField(QStringLiteral("COD_EMPL"));
    auto *nameEdit = new DbEdit(&window);
    nameEdit->setObjectName(QStringLiteral("DBEdtNOM_EMPL"));
    nameEdit->setDataSource(&source);
    nameEdit->setDataField(QStringLiteral("NOM_EMPL"));
    auto *lookup = new TQPField(&window);
    lookup->setObjectName(QStringLiteral("QPFldCOD_EMPL"));
    lookup->setServidor(&m_demo->connection());
    lookup->setDataSet(&employees);
    layout->addWidget(codeEdit);
    layout->addWidget(nameEdit);
    layout->addWidget(lookup);
    // The handler stays inside EjecutarCaptura() until the dialog is closed, so the script has to
    // go on from within the dialog's event loop.
    QObject::connect(lookup, &QToolButton::clicked, &window, [lookup] {
        lookup->Inicializar();
        lookup->setTitulo(QStringLiteral(" Lista de Empleados"));
        lookup->SQL().add(QStringLiteral("SELECT COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE"));
        lookup->SQL().add(QStringLiteral("FROM BI_EMPLE WHERE COD_EMPR = 1 ORDER BY COD_EMPL"));
        lookup->setTitulos({QStringLiteral("Identificación"), QStringLiteral("Nombres"),
                            QStringLiteral("Apellidos"), QStringLiteral("Cod. Interno")});
        // COD_INTE is shown in the list but not copied: there are four titles for the four
        // columns, and only three variables with their destinations.
        lookup->setVariables(
            {QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
        lookup->setDestino(
            {QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
        lookup->EjecutarCaptura();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The employee the clerk looks for: the last one whose name starts as the first one's does.
    const Variant firstName = m_demo->db().value(
        QStringLiteral("BI_EMPLE"), QStringLiteral("NOM_EMPL"),
        QStringLiteral("COD_EMPR = 1 AND COD_EMPL = (SELECT MAX(COD_EMPL) FROM BI_EMPLE WHERE "
                       "COD_EMPR = 1)"));
    // The letters to type come from the employee with the highest code, so at least one row is
    // certain to match.
    const QString prefix = firstName.toString().left(3);
    // The list is ordered by code and the search stops at the first match, so the lowest code with
    // this beginning is expected. UPPER and toUpper() ignore case as the dialog's search does.
    const Variant expected = m_demo->db().value(QStringLiteral("BI_EMPLE"), QStringLiteral("MIN(COD_EMPL)"),
                                                QStringLiteral("COD_EMPR = 1 AND UPPER(NOM_EMPL) LIKE :P"),
                                                {prefix.toUpper() + QStringLiteral("%")});
    // Looked up by the expected code, because that employee may share only the first three letters
    // with the one above.
    const QString expectedName = m_demo->db()
                                     .value(QStringLiteral("BI_EMPLE"), QStringLiteral("NOM_EMPL"),
                                            QStringLiteral("COD_EMPR = 1 AND COD_EMPL = :C"), {expected})
                                     .toString();
    const QString shot = screenshotDir() + QStringLiteral("/Captura.png");
    WindowScript script;
    // Waiting for the dialog to show and to hide keeps the script in step with it: nothing is
    // typed too early, and the edits are read only after the values were copied. The code is
    // printed with no decimals or exponent, as the edit is expected to show it.
    QVERIFY2(script.parse(QStringLiteral("click QPFldCOD_EMPL\n"
                                         "wait Captura visible\n"
                                         "choose CmbCampos Nombres\n"
                                         "type edtBusqueda %1\n"
                                         "shot %2\n"
                                         "click BitBtnAceptar\n"
                                         "wait Captura hidden\n"
                                         "expect-text DBEdtCOD_EMPL %3\n"
                                         "expect-text DBEdtNOM_EMPL %4\n")
                              .arg(prefix.toLower(), shot, QString::number(expected.toDouble(), 'f', 0),
                                   expectedName)),
             qPrintable(script.errorString()));
    script.start();
    // Keeps the event loop turning while the script works, for at most 60 seconds.
    QVERIFY(QTest::qWaitFor([&script] { return script.isFinished(); }, 60'000));
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QCOMPARE(employees.fieldByName(QStringLiteral("COD_EMPL"))->asFloat(), expected.toDouble());
    // Values are kept in the order of the variables, so position 1 is NOM_EMPL.
    QCOMPARE(lookup->Valores().value(1), expectedName);
    qInfo("screenshot: %s", qPrintable(shot));
    // Drops the appended record, which was needed only to receive the values.
    employees.cancel();
}

int main(int argc, char **argv)
{
    // Widgets need the application object, so it is created before the tests and serves the runs
    // on all engines.
    QApplication app(argc, argv);
    return runOnEveryEngine<TestCaptura>(argc, argv);
}

#include "test_UCaptura.moc"
