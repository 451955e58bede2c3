// The lookup button: its parameter checks, connecting validation (and the limit of 30), and validating
// typed values against the demo organisation through the real application server, on each engine.

#include "demoorganisation.h"
#include "framework/QPField.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

namespace {

// Checks TQPField at three depths: the SQL condition it builds from a typed value, its own
// parameter checks, and the validation it hooks onto dataset fields. In the last case
// Conectar_Eventos wires the validating buttons to their fields, after which writing to a field
// queries the server and either runs the window's own handlers or aborts the write. One demo
// organisation serves the tests of an engine, and those that edit a record cancel it. Messages are
// caught by scripted dialogs set up anew for each row. A configuration fault goes to a replaceable
// handler that closes the window.
const QString kReasons =
    QStringLiteral("select COD_MDEJ, NOM_MDEJ from NM_MDEJA where COD_EMPR = 1 and TIP_MDEJ = 'I'");

// The window's record: a reason code and an employee.
std::unique_ptr<MemoryDataSet> record()
{
    // The names given here come back in the messages under test: QryRegistro when a destination
    // field is missing, and the display labels Motivo and Empleado when a value is refused.
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setObjectName(QStringLiteral("QryRegistro"));
    ds->addField(QStringLiteral("COD_MDEJ"), FieldType::String, 5)->setDisplayLabel(QStringLiteral("Motivo"));
    ds->addField(QStringLiteral("COD_EMPL"), FieldType::Float)->setDisplayLabel(QStringLiteral("Empleado"));
    ds->createDataSet();
    return ds;
}

} // namespace

// The constructor takes the engine's name, so the usual QTEST_MAIN does not fit; main hands the
// class to runOnEveryEngine instead.
class TestQPField : public QObject
{
    Q_OBJECT

public:
    explicit TestQPField(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void inicializarEmptiesTheLists();
    void condition_data();
    void condition();
    void parameterChecks_data();
    void parameterChecks();
    void thirtyFirstValidatingButtonClosesTheWindow_data();
    void thirtyFirstValidatingButtonClosesTheWindow();
    void configurationErrorClosesTheModuleWindowAndTellsTheHost();
    void typedValueIsCheckedOnTheServer_data();
    void typedValueIsCheckedOnTheServer();
    void emptyAndListedValuesAreNeverChecked();
    void abortOnError_data();
    void abortOnError();

private:
    // A window carrying one validating button for the reason code (or the employee) of rec.
    TQPField *validatingButton(QWidget &window, DataSet &rec, bool employee = false)
    {
        // The window owns the button, but rec is only pointed to, so the caller must keep the
        // record alive while the button is in use.
        auto *b = new TQPField(&window);
        b->setObjectName(employee ? QStringLiteral("QPFldCOD_EMPL") : QStringLiteral("QpfMovDeja"));
        b->setServidor(&m_demo->connection());
        b->setDataBaseName(QStringLiteral("QUORVA"));
        b->setDataSet(&rec);
        b->setValidate(true);
        if (employee) {
            // The statement is given in two lines with the table alias E, and the alias is set on
            // the button as well, so the added condition can name the column as the statement
            // does.
            b->SQL().add(QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE E"));
            b->SQL().add(QStringLiteral("WHERE E.COD_EMPR = 1"));
            b->setAliasField(QStringLiteral("E"));
            b->setVariables({QStringLiteral("COD_EMPL")});
            b->setDestino({QStringLiteral("COD_EMPL")});
        } else {
            b->SQL().add(kReasons);
            // The spaces here and the lower case of the destination below are deliberate: the
            // names must be matched to COD_MDEJ after trimming and without regard to case.
            b->setVariables({QStringLiteral(" COD_MDEJ ")});
            b->setDestino({QStringLiteral("cod_mdej")});
            // The column whose value LookUpValue holds after an accepted code. The employee button
            // has none, so its test skips that comparison.
            b->setLookUpField(QStringLiteral("NOM_MDEJ"));
        }
        return b;
    }

    std::string m_engine;
    // Built once in initTestCase and released in cleanupTestCase. Buttons hold a pointer to its
    // connection, so it must outlast them.
    std::unique_ptr<DemoOrganisation> m_demo;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<ScopedDialogs> m_scope;
};

void TestQPField::initTestCase()
{
    // The same tests run for several engines, so the log has to say which one a failure belongs
    // to.
    qInfo("engine: %s", m_engine.c_str());
    m_demo = std::make_unique<DemoOrganisation>(m_engine, QStringLiteral("framework_qpfield"));
}

void TestQPField::cleanupTestCase()
{
    m_demo.reset();
}

void TestQPField::init()
{
    m_dialogs.clear();
    // The scope is renewed for each row, after the messages of the row before have been cleared.
    m_scope = std::make_unique<ScopedDialogs>(m_dialogs);
}

void TestQPField::cleanup()
{
    m_scope.reset();
}

void TestQPField::inicializarEmptiesTheLists()
{
    TQPField b;
    QCOMPARE(b.Titulo(), QStringLiteral(" Lista de Valores "));
    QCOMPARE(b.size(), QSize(24, 21));
    // Each of the five lists gets one item first, so finding them empty afterwards proves that
    // Inicializar did it.
    b.SQL().add(QStringLiteral("SELECT 1"));
    b.setTitulos({QStringLiteral("a")});
    b.setVariables({QStringLiteral("b")});
    b.setDestino({QStringLiteral("c")});
    b.setValores({QStringLiteral("d")});
    b.Inicializar();
    QVERIFY(b.SQL().isEmpty() && b.Titulos().isEmpty() && b.Variables().isEmpty() && b.Destino().isEmpty() &&
            b.Valores().isEmpty());
}

void TestQPField::condition_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("result"); // empty: the value is refused
    // Text and dates are not written into the statement. The condition carries the parameter
    // :QPF_VALOR, so quotes in the typed value cannot change the SQL.
    const QString param = QStringLiteral(" C.COD = :QPF_VALOR ");
    // The condition goes right after the word "where", in whichever line and case it stands, and
    // the old condition follows behind "and". The line "select *" comes back untouched, and "C.X =
    // 1" ends up last.
    QTest::newRow("lower-case where, second line")
        << QStringList{QStringLiteral("select *"), QStringLiteral("from T C where C.X = 1")}
        << int(FieldType::String) << QStringLiteral("A\"B")
        << QStringList{QStringLiteral("select *"),
                       QStringLiteral("from T C where") + param + QStringLiteral(" and  C.X = 1")};
    // Without a "where" the statement gets a new last line that begins with one. Existing lines
    // are not altered.
    QTest::newRow("no where") << QStringList{QStringLiteral("SELECT * FROM T C")} << int(FieldType::DateTime)
                              << QStringLiteral("01/02/2026")
                              << QStringList{QStringLiteral("SELECT * FROM T C"),
                                             QStringLiteral("WHERE ") + param};
    // A number is written into the statement itself: "WHERE", then " C.COD = 1234.5 ", then " and
    // " and the rest " 1 = 1", which accounts for the double spaces.
    QTest::newRow("number") << QStringList{QStringLiteral("SELECT * FROM T C WHERE 1 = 1")}
                            << int(FieldType::Float) << QStringLiteral("1234.5")
                            << QStringList{
                                   QStringLiteral("SELECT * FROM T C WHERE C.COD = 1234.5  and  1 = 1")};
    // As numbers go into the statement literally, the value must be a number as a whole. "1 OR
    // 1=1" begins with one but is refused.
    QTest::newRow("not a number") << QStringList{QStringLiteral("SELECT * FROM T C")}
                                  << int(FieldType::Integer) << QStringLiteral("1 OR 1=1") << QStringList();
}

void TestQPField::condition()
{
    QFETCH(QStringList, sql);
    QFETCH(int, type);
    QFETCH(QString, value);
    QFETCH(QStringList, result);
    QString condition;
    const bool ok = TQPField::CondicionValidacion(QStringLiteral("C.COD"), FieldType(type), value, condition);
    QCOMPARE(ok, !result.isEmpty());
    // A refused value leaves no condition to insert, so the comparison is made only for accepted
    // rows.
    if (ok)
        QCOMPARE(TQPField::InsertarCondicion(sql, condition), result);
}

void TestQPField::parameterChecks_data()
{
    QTest::addColumn<QString>("dataBaseName");
    QTest::addColumn<bool>("withDataSet");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("destino");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("message"); // empty: the check passes
    const QString prefix = QStringLiteral(" Error en parametrización de componente [QPFldPrueba] ");
    const QStringList one{QStringLiteral("COD_MDEJ")};
    QTest::newRow("valid") << QStringLiteral("QUORVA") << true << one << one << QStringLiteral("A")
                           << QString();
    // Two spaces count as no name: the value is judged after trimming.
    QTest::newRow("blank database name")
        << QStringLiteral("  ") << true << one << one << QString()
        << QStringLiteral(" Error pendiente definir nombre de base de datos en [QPFldPrueba]");
    QTest::newRow("no dataset") << QStringLiteral("QUORVA") << false << one << one << QString()
                                << QStringLiteral(" Error pendiente definir query destino en [QPFldPrueba]");
    // Variables and destinations go together by position, so three against two cannot be paired.
    QTest::newRow("three variables, two destinations")
        << QStringLiteral("QUORVA") << true
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
        << QStringList{QStringLiteral("COD_MDEJ"), QStringLiteral("COD_EMPL")} << QString()
        << prefix + QStringLiteral("número de campos en variables y destino deben ser iguales ");
    // Both counts are zero and so equal, yet this is still an error, with a message of its own.
    QTest::newRow("none") << QStringLiteral("QUORVA") << true << QStringList() << QStringList() << QString()
                          << prefix + QStringLiteral("campos en variables y destino no definidos ");
    // The first destination exists, so the check has to go on to the second. The message shows the
    // name trimmed, [NOM_XXXX], though it was given with spaces around it.
    QTest::newRow("destination not in the dataset")
        << QStringLiteral("QUORVA") << true << QStringList{QStringLiteral("A"), QStringLiteral("B")}
        << QStringList{QStringLiteral("COD_MDEJ"), QStringLiteral(" NOM_XXXX ")} << QString()
        << prefix + QStringLiteral("\r el campo [NOM_XXXX] no fue encontrado en query [QryRegistro]");
    QTest::newRow("alias with a dot")
        << QStringLiteral("QUORVA") << true << one << one << QStringLiteral("A.B")
        << prefix + QStringLiteral("\r caracter [.] no valido en propiedad [AliasName] ");
}

void TestQPField::parameterChecks()
{
    QFETCH(QString, dataBaseName);
    QFETCH(bool, withDataSet);
    QFETCH(QStringList, variables);
    QFETCH(QStringList, destino);
    QFETCH(QString, alias);
    QFETCH(QString, message);
    auto rec = record();
    TQPField b;
    b.setObjectName(QStringLiteral("QPFldPrueba"));
    b.setDataBaseName(dataBaseName);
    b.setDataSet(withDataSet ? rec.get() : nullptr);
    b.setVariables(variables);
    b.setDestino(destino);
    b.setAliasField(alias);
    QCOMPARE(b.VerificarParametros(), message.isEmpty());
    // A wrong row gives exactly one message, so the clerk is not shown a series of them for one
    // button.
    QCOMPARE(m_dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(m_dialogs.shown().at(0).kind, DialogKind::Error);
}

void TestQPField::thirtyFirstValidatingButtonClosesTheWindow_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("badParameters");
    // The two counts stand on either side of the limit: 30 must still connect and 31 must not. The
    // third row stays far below it, so its failure can only come from the parameters.
    QTest::newRow("30 buttons") << 30 << false;
    QTest::newRow("31 buttons") << 31 << false;
    QTest::newRow("wrong parameters") << 2 << true;
}

void TestQPField::thirtyFirstValidatingButtonClosesTheWindow()
{
    QFETCH(int, buttons);
    QFETCH(bool, badParameters);
    // One record with a field per button, as a large window would have.
    MemoryDataSet rec;
    rec.setObjectName(QStringLiteral("QryGrande"));
    // Field and button numbers both start at 1, so button i writes to CAM_i and the tags can be
    // compared with i directly.
    for (int i = 1; i <= buttons; ++i)
        rec.addField(QStringLiteral("CAM_%1").arg(i), FieldType::String, 5);
    rec.createDataSet();
    QWidget window;
    window.setObjectName(QStringLiteral("FrmGrande"));
    for (int i = 1; i <= buttons; ++i) {
        auto *b = new TQPField(&window);
        // No server or SQL is set on these buttons. Connecting checks parameters and hooks
        // handlers, and a statement is needed only once a value is typed.
        b->setObjectName(QStringLiteral("QPFld%1").arg(i));
        b->setDataBaseName(QStringLiteral("QUORVA"));
        b->setDataSet(&rec);
        b->setValidate(true);
        b->setVariables({QStringLiteral("COD")});
        b->setDestino({QStringLiteral("CAM_%1").arg(i)});
    }
    // A button that does not validate is not counted, whatever its parameters.
    (new TQPField(&window))->setValidate(false);
    // Leaves one variable against no destination in the second button, so a valid first button
    // does not hide the fault.
    if (badParameters)
        window.findChild<TQPField *>(QStringLiteral("QPFld2"))->setDestino({});
    // The window must really be visible here, or the later check that it was closed would pass
    // without anything having closed it.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList told;
    // Setting a handler returns the one before it. Passing null first is a way to get hold of the
    // standard one, so the handler below can note the call and still let the window be closed.
    TQPField::ConfigurationFailureHandler closeAndTell = TQPField::setConfigurationFailureHandler(nullptr);
    TQPField::setConfigurationFailureHandler([&](QWidget *w, const QString &message) {
        told << w->objectName() + QLatin1Char(':') + message;
        closeAndTell(w, message);
    });
    const bool connected = TQPField::Conectar_Eventos();
    // The handler refers to local variables of this test, so it must not stay. Null brings back
    // the standard behaviour, which the next test depends on.
    TQPField::setConfigurationFailureHandler(nullptr);

    const QString limit =
        QStringLiteral(" Error se ha superado el máximo número \r de componentes lupa por aplicación [30]");
    if (buttons <= 30 && !badParameters) {
        QVERIFY(connected);
        QVERIFY(m_dialogs.texts().isEmpty());
        QVERIFY(window.isVisible());
        // Connecting gives each field the number of its button as tag: CAM_1 gets 1 and CAM_30
        // gets 30. The lookup mark used further down adds 1000 to this number.
        for (int i = 1; i <= buttons; ++i)
            QCOMPARE(rec.fieldByName(QStringLiteral("CAM_%1").arg(i))->tag(), i);
    } else {
        QVERIFY(!connected);
        // One message for the whole window, even when it holds many buttons.
        QCOMPARE(m_dialogs.texts().size(), 1);
        if (!badParameters) {
            QCOMPARE(m_dialogs.texts().at(0), limit);
            QCOMPARE(told, QStringList{QStringLiteral("FrmGrande:") + limit});
        } else {
            QVERIFY(m_dialogs.texts().at(0).contains(QLatin1String("[QPFld2]")));
            QCOMPARE(told.size(), 1);
        }
        // The window is closed; the process goes on.
        QVERIFY(!window.isVisible());
    }
}

void TestQPField::configurationErrorClosesTheModuleWindowAndTellsTheHost()
{
    // The host's administration channel.
    QLocalServer host;
    // The process number keeps test runs at the same time from sharing a channel.
    const QString channel = QStringLiteral("quorva-test-admon-%1").arg(QCoreApplication::applicationPid());
    // A socket file left by a run that ended badly would make listen fail.
    QLocalServer::removeServer(channel);
    QVERIFY(host.listen(channel));
    // This context is global to the process. It is cleared at the end of the test, as the server
    // behind the name goes away with the test.
    frameworkContext().gHwndAdmon = channel;
    QStringList lines;
    connect(&host, &QLocalServer::newConnection, this, [&] {
        QLocalSocket *socket = host.nextPendingConnection();
        // A message may arrive in pieces. Only complete lines are taken, and an unfinished one
        // waits in the socket for the next signal.
        connect(socket, &QLocalSocket::readyRead, this, [socket, &lines] {
            while (socket->canReadLine())
                lines << QString::fromUtf8(socket->readLine()).trimmed();
        });
    });

    // The module's window inside a window of the host's.
    QWidget hostWindow;
    auto *layout = new QVBoxLayout(&hostWindow);
    auto *form = new TfrmFormaMaestro(&hostWindow);
    layout->addWidget(form);
    // No database name is set, so the button fails at that check and the rest of its parameters do
    // not matter.
    auto *b = new TQPField(form);
    b->setObjectName(QStringLiteral("QPFldMal"));
    b->setValidate(true);
    hostWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hostWindow));
    // The form's window number is taken before the failure, while the form is still open. Asking
    // for winId also gives a child widget a native handle if it had none.
    const QString expected = QStringLiteral("1031 %1").arg(quint64(form->winId()));

    m_dialogs.clear(); // what the form's own creation said without a server
    QVERIFY(!TQPField::Conectar_Eventos());
    // value(0) gives an empty text when there is no message, so a missing one shows up as a failed
    // comparison instead of a bad index.
    QCOMPARE(m_dialogs.texts().value(0),
             QStringLiteral(" Error pendiente definir nombre de base de datos en [QPFldMal]"));
    // The notice comes through a local socket, so the event loop has to run before it can be read.
    // Comparing the whole list also shows that it was sent once.
    QTRY_COMPARE(lines, QStringList{expected});
    QVERIFY(!form->isVisible());
    QVERIFY(hostWindow.isVisible()); // the host decides what becomes of its own window
    frameworkContext().gHwndAdmon.clear();
}

void TestQPField::typedValueIsCheckedOnTheServer_data()
{
    QTest::addColumn<bool>("employee");
    QTest::addColumn<QString>("typed"); // "@": a code the server has
    QTest::addColumn<bool>("accepted");
    QTest::newRow("known reason") << false << QStringLiteral("@") << true;
    QTest::newRow("unknown reason") << false << QStringLiteral("ZZZZZ") << false;
    // Holds both kinds of quote, so neither way of quoting the value by hand would carry it to the
    // server unharmed.
    QTest::newRow("quotes stay in the value") << false << QStringLiteral("A\"B'C") << false;
    // Placed unquoted in the statement, this would compare the column with itself and match rows.
    // As a value it matches no code and is refused.
    QTest::newRow("a column name is a value") << false << QStringLiteral("COD_MDEJ") << false;
    QTest::newRow("known employee") << true << QStringLiteral("@") << true;
    QTest::newRow("unknown employee") << true << QStringLiteral("1") << false;
}

void TestQPField::typedValueIsCheckedOnTheServer()
{
    QFETCH(bool, employee);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    const QString column = employee ? QStringLiteral("COD_EMPL") : QStringLiteral("COD_MDEJ");
    // The "@" is replaced by the highest code that meets the same company and kind conditions as
    // the button's statement, so the value is sure to be in its list.
    if (typed == QLatin1String("@"))
        typed = employee
                    ? QString::number(m_demo->db()
                                          .value(QStringLiteral("BI_EMPLE"), QStringLiteral("MAX(COD_EMPL)"),
                                                 QStringLiteral("COD_EMPR = 1"))
                                          .toDouble(),
                                      'f', 0)
                    : m_demo->db()
                          .value(QStringLiteral("NM_MDEJA"), QStringLiteral("MAX(COD_MDEJ)"),
                                 QStringLiteral("COD_EMPR = 1 AND TIP_MDEJ = 'I'"))
                          .toString();
    auto rec = record();
    QWidget window;
    TQPField *b = validatingButton(window, *rec, employee);
    Field *field = rec->fieldByName(column);
    QStringList ownHandlers;
    // These stand for the window's own rules. They are set before connecting, because connecting
    // puts the button's validation in front of them.
    field->setOnValidate([&](Field &f) { ownHandlers << QStringLiteral("validate ") + f.asString(); });
    field->setOnChange([&](Field &f) { ownHandlers << QStringLiteral("change ") + f.asString(); });
    int assigned = 0;
    b->AssignSQL = [&assigned](TQPField *) { ++assigned; };
    window.show();
    QVERIFY(TQPField::Conectar_Eventos());
    QVERIFY(TQPField::Conectar_Eventos()); // connecting again keeps the window's handlers once
    QVERIFY(!field->onChange());           // the change handler now runs from the validation

    // The record must be in edit state before a field can be written.
    rec->append();
    bool aborted = false;
    try {
        // The check runs inside this assignment, and a refusal leaves it as an EAbort. That is why
        // the message has been shown by the time the test goes on.
        field->setAsString(typed);
    } catch (const EAbort &) {
        aborted = true;
    }
    // AssignSQL lets the window adjust the statement before a check. One call shows that
    // connecting twice did not hook the validation twice.
    QCOMPARE(assigned, 1);
    QCOMPARE(aborted, !accepted);
    if (accepted) {
        QCOMPARE(field->asString(), typed);
        // The window's rules run after the server has accepted the value, validation first and
        // change second, each once.
        QCOMPARE(ownHandlers,
                 (QStringList{QStringLiteral("validate ") + typed, QStringLiteral("change ") + typed}));
        QVERIFY(m_dialogs.texts().isEmpty());
        if (!employee)
            QCOMPARE(b->LookUpValue(),
                     m_demo->db()
                         .value(QStringLiteral("NM_MDEJA"), QStringLiteral("NOM_MDEJ"),
                                QStringLiteral("COD_EMPR = 1 AND TIP_MDEJ = 'I' AND COD_MDEJ = :C"), {typed})
                         .toString());
    } else {
        // On a refusal neither handler runs, so the window's code does not see a value that is not
        // in the list.
        QVERIFY(ownHandlers.isEmpty());
        QCOMPARE(m_dialogs.texts(),
                 QStringList{QStringLiteral(" Valor para campo [%1] no valido ")
                                 .arg(employee ? QStringLiteral("Empleado") : QStringLiteral("Motivo"))});
        QVERIFY(rec->isEditing()); // the record stays being edited
    }
    // Drops the record, so nothing is written by the test.
    rec->cancel();
}

void TestQPField::emptyAndListedValuesAreNeverChecked()
{
    auto rec = record();
    QWidget window;
    TQPField *b = validatingButton(window, *rec);
    // A statement the server would refuse: any check would be an error.
    b->SQL().clear();
    b->SQL().add(QStringLiteral("SELECT NOTHING FROM NO_TABLE"));
    // An old description that must not survive once its code has been emptied.
    b->setLookUpValue(QStringLiteral("anterior"));
    int assigned = 0;
    b->AssignSQL = [&assigned](TQPField *) { ++assigned; };
    QStringList ownHandlers;
    Field *field = rec->fieldByName(QStringLiteral("COD_MDEJ"));
    field->setOnValidate([&](Field &) { ownHandlers << QStringLiteral("validate"); });
    window.show();
    QVERIFY(TQPField::Conectar_Eventos());
    rec->append();
    field->setAsString(QString());
    // The counter shows that the check was not even begun for an empty value, while the own
    // handler below still ran.
    QCOMPARE(assigned, 0);
    QCOMPARE(b->LookUpValue(), QString());
    QCOMPARE(ownHandlers, QStringList{QStringLiteral("validate")});

    // A value a lookup writes (its tag raised by 1000) came from the list: only the field's rules run.
    field->setTag(field->tag() + 1000);
    field->setAsString(QStringLiteral("ZZZZZ"));
    // The mark is taken off again, so a value typed afterwards would be checked as usual.
    field->setTag(field->tag() - 1000);
    QCOMPARE(assigned, 0);
    QCOMPARE(field->asString(), QStringLiteral("ZZZZZ"));
    // One call for the empty value and one for the listed value.
    QCOMPARE(ownHandlers.size(), 2);
    QVERIFY(m_dialogs.texts().isEmpty());
    rec->cancel();
}

void TestQPField::abortOnError_data()
{
    QTest::addColumn<bool>("abortOnError");
    QTest::newRow("on: the value stays") << true;
    QTest::newRow("off: the field is emptied") << false;
}

void TestQPField::abortOnError()
{
    QFETCH(bool, abortOnError);
    auto rec = record();
    DataSource source;
    source.setDataSet(rec.get());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The other tests write to the field directly. Here the value goes through an edit, because
    // what AbortOnError changes is what the clerk sees after a refusal.
    auto *edit = new DbEdit(&window);
    edit->setObjectName(QStringLiteral("DBEdtCOD_MDEJ"));
    edit->setDataSource(&source);
    edit->setDataField(QStringLiteral("COD_MDEJ"));
    // A second edit is needed so that the focus has somewhere to go.
    auto *other = new DbEdit(&window);
    other->setDataSource(&source);
    other->setDataField(QStringLiteral("COD_EMPL"));
    layout->addWidget(edit);
    layout->addWidget(other);
    TQPField *b = validatingButton(window, *rec);
    layout->addWidget(b);
    b->setAbortOnError(abortOnError);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(TQPField::Conectar_Eventos());

    rec->append();
    // Typed keys go to a window that is on screen and has the focus, hence the wait for exposure
    // above.
    focus(edit);
    QTest::keyClicks(edit, QStringLiteral("ZZZZZ"));
    focus(other); // leaving the edit writes the text
    QTRY_COMPARE(m_dialogs.texts().size(), 1);
    // Gives queued work time to run, so the first row also proves that nothing empties the edit a
    // moment later.
    QTest::qWait(50); // what the refusal queued
    QCOMPARE(rec->isEditing(), true);
    if (abortOnError) {
        // The refused text stays in the edit, so the clerk can correct it instead of typing it
        // again.
        QCOMPARE(edit->text(), QStringLiteral("ZZZZZ"));
    } else {
        // The refused value leaves both places: the field becomes null, and the edit follows it to
        // an empty text.
        QVERIFY(rec->fieldByName(QStringLiteral("COD_MDEJ"))->isNull());
        QTRY_COMPARE(edit->text(), QString());
    }
    rec->cancel();
}

// The application object is created once, before any widget, and serves the runs on the different
// engines. The exit code is the one runOnEveryEngine returns.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runOnEveryEngine<TestQPField>(argc, argv);
}

#include "test_QPField.moc"
