#include "appservertestsupport.h"
#include "companybuilder.h"
#include "framework/QDatasetLog.h"
#include "moduleconnection.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "server/SQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSysInfo>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace quorva;
using namespace quorva::test;

namespace {

const QString employees =
    QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 "
                   "ORDER BY COD_EMPL");

QString raised(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<sin error>");
}

QString lines(const QStringList &texts)
{
    QString text;
    for (const QString &line : texts)
        text += line + QStringLiteral("\r\n");
    return text;
}

// One GN_LOGBO row as the database holds it.
struct LogRow
{
    QString kind, user, table, description, addresses, machine;
    DateTime when;
    double employee = 0;
};

// A real application server on a fresh database of one engine, the module's connection to it, and a
// server-backed dataset on BI_EMPLE of company 1 (1001 Ana Ruiz, 1004 Darío Paz) with its change log.
class DatasetLogTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // The idle timer needs an event loop, as it has in the application.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_framework_QDatasetLog";
            static char *argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        db = std::make_unique<TestDatabase>(TestDatabase::freshUrl(GetParam()));
        db->company(1)
            .employee(1001, QStringLiteral("Ana"), QStringLiteral("Ruiz"))
            .employee(1004, QStringLiteral("Darío"), QStringLiteral("Paz"))
            .level(QStringLiteral("03"), QStringLiteral("Técnico"))
            .level(QStringLiteral("05"), QStringLiteral("Profesional"));
        module = std::make_unique<ModuleConnection>(*db);
        ds = std::make_unique<SClientDataSet>();
        ds->setObjectName(QStringLiteral("QryBiEmple"));
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        ds->setRemoteServer(*module);
        ds->setCommandText(employees);
        ds->setSMainTable(QStringLiteral("BI_EMPLE"));
        ds->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
        log = std::make_unique<TQDatasetLog>();
        log->setObjectName(QStringLiteral("QDtstLgFrm"));
        log->setDataSet(ds.get());
        log->setUsuario(QStringLiteral("ANA"));
    }
    void TearDown() override
    {
        log.reset();
        ds.reset();
        module.reset();
        db.reset();
    }

    int logCount() { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).toInt(); }
    // The only row of GN_LOGBO; fails the test when there is not exactly one.
    LogRow onlyRow()
    {
        EXPECT_EQ(logCount(), 1);
        const auto column = [&](const char *name) {
            return db->scalar(QStringLiteral("SELECT %1 FROM GN_LOGBO").arg(QLatin1String(name)));
        };
        LogRow row;
        row.kind = column("TIP_OPER").toString();
        row.user = column("COD_USUA").toString();
        row.when = column("FEC_OPER").toDateTime();
        row.table = column("NOM_TABL").toString();
        row.description = varToStr(column("DES_OPER"));
        row.addresses = varToStr(column("DIR_IPMA"));
        row.machine = varToStr(column("NOM_MAQU"));
        row.employee = column("COD_EMPL").toDouble();
        return row;
    }
    DateTime serverNow()
    {
        VariantList none;
        return module->connection()
            .AppServer()
            .call(QStringLiteral("BuscarFechaServidor"), none)
            .toDateTime();
    }
    QString storedName(int employee)
    {
        return varToStr(db->scalar(QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND "
                                                  "COD_EMPL = :E"),
                                   {employee}));
    }
    void editAna(const QString &name)
    {
        ds->open();
        ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), 1001));
        ds->edit();
        ds->fieldByName(QStringLiteral("NOM_EMPL"))->setValue(name);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ModuleConnection> module;
    std::unique_ptr<SClientDataSet> ds;
    std::unique_ptr<TQDatasetLog> log;
};

// ---- what an edit writes
// ------------------------------------------------------------------------------------

struct EditCase
{
    const char *name;
    QString reported;                      // FieldsToReportOnEdit
    std::function<void(DataSet &)> change; // what the user does between edit and post
    QStringList description;               // the lines of DES_OPER
};

} // namespace

namespace {

const std::vector<EditCase> editCases = {
    {"ChangedFieldBesideTheKey",
     {},
     [](DataSet &d) { d.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Anabel")); },
     {"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001",
      "NOM_EMPL: Anterior = Ana, Actual = Anabel"}},
    {"NothingChangedStillWritesTheKey",
     {},
     [](DataSet &) {},
     {"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001"}},
    {"ReportedFieldUnchanged",
     QStringLiteral("ape_empl"),
     [](DataSet &) {},
     {"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001",
      "APE_EMPL: Anterior = Ruiz, Actual = Ruiz"}},
    {"ClearedFieldAndDisplayLabel",
     QStringLiteral("otro, campos"),
     [](DataSet &d) {
         d.fieldByName(QStringLiteral("APE_EMPL"))->setDisplayLabel(QStringLiteral("Apellidos"));
         d.fieldByName(QStringLiteral("APE_EMPL"))->clear();
     },
     {"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001",
      "Apellidos: Anterior = Ruiz, Actual = "}},
};

} // namespace

TEST_P(DatasetLogTest, EditedRecordLeavesOneRowWithEveryColumn)
{
    const DateTime before = serverNow();
    editAna(QStringLiteral("Anabel"));
    ds->post();
    const DateTime after = serverNow();

    EXPECT_EQ(storedName(1001), QStringLiteral("Anabel"));
    const LogRow row = onlyRow();
    EXPECT_EQ(row.kind, QStringLiteral("E"));
    EXPECT_EQ(row.user, QStringLiteral("ANA"));
    EXPECT_GE(row.when.toDays(), before.toDays() - 1.0 / 86400);
    EXPECT_LE(row.when.toDays(), after.toDays() + 1.0 / 86400);
    EXPECT_EQ(row.table, QStringLiteral("BI_EMPLE"));
    EXPECT_EQ(row.description,
              lines({"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001",
                     "NOM_EMPL: Anterior = Ana, Actual = Anabel"}));
    EXPECT_EQ(row.machine, QSysInfo::machineHostName());
    EXPECT_EQ(row.employee, 1001);
    // One IPv4 address of this computer per line, nothing else.
    if (!row.addresses.isEmpty()) {
        for (const QString &line : row.addresses.split(QStringLiteral("\r\n"))) {
            QHostAddress address;
            EXPECT_TRUE(address.setAddress(line) && address.protocol() == QAbstractSocket::IPv4Protocol &&
                        !address.isLoopback())
                << qPrintable(line);
        }
    }
    EXPECT_EQ(row.addresses, TQDatasetLog::workstationAddresses());
}

TEST_P(DatasetLogTest, EditTableOfCases)
{
    for (const EditCase &c : editCases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("DELETE FROM GN_LOGBO"));
        ds->close();
        log->setFieldsToReportOnEdit(c.reported);
        ds->open();
        ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), 1001));
        ds->edit();
        c.change(*ds);
        ds->post();
        const LogRow row = onlyRow();
        EXPECT_EQ(row.kind, QStringLiteral("E"));
        EXPECT_EQ(row.description, lines(c.description));
        EXPECT_EQ(row.employee, 1001);
        // Put Ana back as she was for the next case.
        db->exec(
            QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'Ana', APE_EMPL = 'Ruiz' WHERE COD_EMPL = 1001"));
    }
}

TEST_P(DatasetLogTest, EditWithoutKeyOrChangeWritesAnEmptyDescription)
{
    // No key column among the statement's: an unchanged post reports no field at all.
    ds->setCommandText(QStringLiteral("SELECT NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND "
                                      "COD_EMPL = 1001"));
    ds->open();
    ds->edit();
    ds->post();
    const LogRow row = onlyRow();
    EXPECT_EQ(row.kind, QStringLiteral("E"));
    EXPECT_EQ(row.description, QString());
    EXPECT_EQ(row.employee, 0);
}

TEST_P(DatasetLogTest, LoggingSwitchedOnDuringAnEditComparesWithTheStoredValues)
{
    // Given an earlier edit whose texts were kept, and logging off when the next edit starts,
    editAna(QStringLiteral("Anabel"));
    ds->post();
    log->setEnabled(false);
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Ana María"));
    // when logging comes on before the post, "Anterior" is what the database held, not the earlier texts.
    log->setEnabled(true);
    db->exec(QStringLiteral("DELETE FROM GN_LOGBO"));
    ds->post();
    EXPECT_EQ(onlyRow().description,
              lines({"COD_EMPR: Anterior = 1, Actual = 1", "COD_EMPL: Anterior = 1001, Actual = 1001",
                     "NOM_EMPL: Anterior = Anabel, Actual = Ana María"}));
}

TEST_P(DatasetLogTest, InsertWritesNothingDeleteWritesEveryDataField)
{
    // A calculated field is no data of the record: the delete text leaves it out.
    ds->addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
    ds->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
    ds->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 100)
        ->setDisplayLabel(QStringLiteral("Nombre"));
    ds->addField(QStringLiteral("APE_EMPL"), FieldType::String, 100);
    ds->addField(QStringLiteral("DtfNombre"), FieldType::String, 200, FieldKind::Calculated);
    ds->setHandler(DataSetEvent::OnCalcFields, [](DataSet &d) {
        d.fieldByName(QStringLiteral("DtfNombre"))
            ->setValue(d.fieldByName(QStringLiteral("NOM_EMPL"))->asString() + QLatin1Char(' ') +
                       d.fieldByName(QStringLiteral("APE_EMPL"))->asString());
    });
    ds->open();
    ds->append();
    ds->fieldByName(QStringLiteral("COD_EMPR"))->setValue(1);
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setValue(1009);
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Nora"));
    ds->post();
    EXPECT_EQ(storedName(1009), QStringLiteral("Nora"));
    EXPECT_EQ(logCount(), 0);

    ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), 1004));
    ds->deleteRecord();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL = 1004")).toInt(), 0);
    const LogRow row = onlyRow();
    EXPECT_EQ(row.kind, QStringLiteral("D"));
    EXPECT_EQ(row.table, QStringLiteral("BI_EMPLE"));
    EXPECT_EQ(row.description,
              lines({"COD_EMPR = 1", "COD_EMPL = 1004", "Nombre = Darío", "APE_EMPL = Paz"}));
    EXPECT_EQ(row.employee, 1004);
}

TEST_P(DatasetLogTest, PreviousHandlersRunFirstAndAloneWhenDisabled)
{
    QStringList calls;
    int rowsSeenByPreviousPost = -1;
    SClientDataSet other;
    other.setHandler(DataSetEvent::BeforeEdit, [&](DataSet &) { calls << "edit"; });
    other.setHandler(DataSetEvent::BeforePost, [&](DataSet &) {
        calls << "post";
        rowsSeenByPreviousPost = logCount();
    });
    other.setHandler(DataSetEvent::BeforeDelete, [&](DataSet &) { calls << "delete"; });
    other.setProviderName(QStringLiteral("DtsPTemporal"));
    other.setRemoteServer(*module);
    other.setCommandText(employees);
    other.setSMainTable(QStringLiteral("BI_EMPLE"));
    log->setDataSet(&other);
    // Binding twice installs the log once: one row per post, each previous handler once.
    log->setDataSet(&other);

    // Given the window's own handlers, when an edit is posted, they run before the audit row is prepared.
    other.open();
    ASSERT_TRUE(other.locate(QStringLiteral("COD_EMPL"), 1001));
    other.edit();
    other.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Anabel"));
    other.post();
    EXPECT_EQ(calls, (QStringList{"edit", "post"}));
    EXPECT_EQ(rowsSeenByPreviousPost, 0);
    EXPECT_EQ(logCount(), 1);

    // When logging is off, they still run and nothing is written.
    log->setEnabled(false);
    calls.clear();
    other.edit();
    other.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Ana"));
    other.post();
    other.deleteRecord();
    EXPECT_EQ(calls, (QStringList{"edit", "post", "delete"}));
    EXPECT_EQ(storedName(1001), QString());
    EXPECT_EQ(logCount(), 1);

    // Unbound, the dataset has its own handlers back and nothing else.
    log->setEnabled(true);
    log->setDataSet(nullptr);
    calls.clear();
    other.handler(DataSetEvent::BeforeDelete)(other);
    other.handler(DataSetEvent::BeforePost)(other);
    EXPECT_EQ(calls, (QStringList{"delete", "post"}));
    EXPECT_EQ(logCount(), 1);
}

TEST_P(DatasetLogTest, PreviousHandlerThatRefusesStopsTheRow)
{
    ds->setHandler(DataSetEvent::BeforePost,
                   [](DataSet &) { throw EDatabaseError(QStringLiteral("Falta el cargo")); });
    log->setDataSet(ds.get());
    editAna(QStringLiteral("Anabel"));
    EXPECT_EQ(raised([&] { ds->post(); }), QStringLiteral("Falta el cargo"));
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(logCount(), 0);
}

TEST_P(DatasetLogTest, DestroyedLogGivesTheDatasetItsHandlersBack)
{
    int posts = 0;
    ds->setHandler(DataSetEvent::BeforePost, [&](DataSet &) { ++posts; });
    log->setDataSet(ds.get());
    log.reset();
    editAna(QStringLiteral("Anabel"));
    ds->post();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(logCount(), 0);
    EXPECT_EQ(storedName(1001), QStringLiteral("Anabel"));
}

TEST_P(DatasetLogTest, EmptyUserRefusesEveryPostAndDeleteOfARecord)
{
    log->setUsuario(QString());
    const QString message = QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria");
    editAna(QStringLiteral("Anabel"));
    EXPECT_EQ(raised([&] { ds->post(); }), message);
    // The user's edit is kept and nothing reached the database.
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Anabel"));
    EXPECT_EQ(storedName(1001), QStringLiteral("Ana"));
    ds->cancel();
    EXPECT_EQ(raised([&] { ds->deleteRecord(); }), message);
    EXPECT_EQ(ds->recordCount(), 2);
    EXPECT_EQ(logCount(), 0);

    // Inserts are not logged, so they do not need the user.
    ds->append();
    ds->fieldByName(QStringLiteral("COD_EMPR"))->setValue(1);
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setValue(1009);
    ds->post();
    EXPECT_EQ(storedName(1009), QString());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL = 1009")).toInt(), 1);
}

TEST_P(DatasetLogTest, ConfigurationErrorsEndTheOperation)
{
    // A server-backed dataset without its main table.
    ds->setSMainTable(QStringLiteral("  "));
    editAna(QStringLiteral("Anabel"));
    EXPECT_EQ(raised([&] { ds->post(); }),
              QStringLiteral("La consulta no tiene asignada la tabla principal"));
    ds->cancel();

    // A dataset of a class the log cannot write for.
    MemoryDataSet memory;
    memory.addField(QStringLiteral("COD_EMPL"), FieldType::Float);
    memory.createDataSet();
    memory.append();
    memory.fieldByName(QStringLiteral("COD_EMPL"))->setValue(1);
    memory.post();
    log->setDataSet(&memory);
    memory.edit();
    EXPECT_EQ(raised([&] { memory.post(); }),
              QStringLiteral("El componente MemoryDataSet no tiene programación"));
    EXPECT_EQ(memory.state(), DataSetState::Edit);

    // A direct query cannot be edited, so the log refuses it as not modifiable.
    SQuery query;
    log->setDataSet(&query);
    ASSERT_NE(log->writer(), nullptr);
    EXPECT_EQ(
        raised([&] { query.handler(DataSetEvent::BeforeDelete)(query); }),
        QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla"));
    EXPECT_EQ(logCount(), 0);
}

TEST_P(DatasetLogTest, PlainClientDatasetTakesTheTableFromItsStatement)
{
    ClientDataSet levels;
    levels.setObjectName(QStringLiteral("CdsAcNivel"));
    levels.setProviderName(QStringLiteral("DtsPTemporal"));
    levels.setRemoteServer(*module);
    // The table is the name after FROM, however long and whatever follows it.
    levels.setCommandText(
        QStringLiteral("select ac_nivel.cod_empr, cod_nive, nom_nive\r\nfrom ac_nivel,gn_empre where "
                       "ac_nivel.cod_empr = 1 and gn_empre.cod_empr = ac_nivel.cod_empr order by cod_nive"));
    levels.setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
    log->setDataSet(&levels);
    ASSERT_EQ(qobject_cast<SClientDataSet *>(log->writer()), nullptr);
    ASSERT_NE(qobject_cast<ClientDataSet *>(log->writer()), nullptr);
    levels.open();
    levels.deleteRecord(); // "03" Técnico: the record stays in the cache's log, the audit row is applied
    const LogRow row = onlyRow();
    EXPECT_EQ(row.kind, QStringLiteral("D"));
    EXPECT_EQ(row.table, QStringLiteral("ac_nivel"));
    EXPECT_EQ(row.description, lines({"COD_EMPR = 1", "COD_NIVE = 03", "NOM_NIVE = Técnico"}));
    EXPECT_EQ(row.employee, 0); // no COD_EMPL field
    EXPECT_EQ(row.user, QStringLiteral("ANA"));
}

TEST_P(DatasetLogTest, FailedAuditWriteFailsThePostAndKeepsTheEdit)
{
    // A table made anew has none of the client role's rights on PostgreSQL; the server's migration gives
    // them to the tables it made.
    auto allowClients = [&] {
        if (GetParam() == "postgresql")
            db->exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON GN_LOGBO TO quorva_cliente"));
    };
    // Given a log table that refuses every row (a constraint no audit row meets),
    db->exec(QStringLiteral("DROP TABLE GN_LOGBO"));
    db->exec(QStringLiteral("CREATE TABLE GN_LOGBO (TIP_OPER VARCHAR(1) CHECK (TIP_OPER = 'X'), "
                            "COD_USUA VARCHAR(8), FEC_OPER TIMESTAMP, NOM_TABL VARCHAR(30), DES_OPER TEXT, "
                            "DIR_IPMA VARCHAR(255), NOM_MAQU VARCHAR(100), COD_EMPL DOUBLE PRECISION)"));
    allowClients();
    // when the user posts an edit or deletes, the operation fails with the reason and loses nothing.
    editAna(QStringLiteral("Anabel"));
    const QString postError = raised([&] { ds->post(); });
    EXPECT_TRUE(postError.startsWith(QStringLiteral("No se pudo grabar la pista de Auditoría: ")))
        << qPrintable(postError);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Anabel"));
    EXPECT_EQ(storedName(1001), QStringLiteral("Ana"));
    ds->cancel();
    const QString deleteError = raised([&] { ds->deleteRecord(); });
    EXPECT_TRUE(deleteError.startsWith(QStringLiteral("No se pudo grabar la pista de Auditoría: ")))
        << qPrintable(deleteError);
    EXPECT_EQ(ds->recordCount(), 2);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).toInt(), 2);
    EXPECT_EQ(logCount(), 0);

    // Once the table takes rows again, the same edit is saved with its row.
    db->exec(QStringLiteral("DROP TABLE GN_LOGBO"));
    db->exec(
        QStringLiteral("CREATE TABLE GN_LOGBO (TIP_OPER VARCHAR(1), COD_USUA VARCHAR(8), FEC_OPER TIMESTAMP, "
                       "NOM_TABL VARCHAR(30), DES_OPER TEXT, DIR_IPMA VARCHAR(255), NOM_MAQU VARCHAR(100), "
                       "COD_EMPL DOUBLE PRECISION)"));
    allowClients();
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("Anabel"));
    ds->post();
    EXPECT_EQ(storedName(1001), QStringLiteral("Anabel"));
    EXPECT_EQ(onlyRow().kind, QStringLiteral("E"));
}

TEST_P(DatasetLogTest, IdleTimerStopsItselfAfterCloseTime)
{
    EXPECT_EQ(log->closeTime(), 60000);
    EXPECT_TRUE(log->enabled());
    EXPECT_FALSE(log->idleTimerActive());
    editAna(QStringLiteral("Anabel"));
    ds->post();
    EXPECT_TRUE(log->idleTimerActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->idleTimerActive()); // a minute is far off

    log->setCloseTime(40);
    QElapsedTimer waited; // started before the row, so it never runs short of the idle time
    waited.start();
    ds->edit();
    ds->post();
    EXPECT_TRUE(log->idleTimerActive());
    while (log->idleTimerActive() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_FALSE(log->idleTimerActive());
    EXPECT_GE(waited.elapsed(), 40);
    EXPECT_EQ(logCount(), 2); // the timer writes nothing
}

QUORVA_ENGINES(DatasetLogTest);
