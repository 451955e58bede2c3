/*
 * Pins down how a DataSet behaves, using MemoryDataSet: which events an operation fires and in
 * what order, the state and cursor it leaves, and what stays untouched when a handler or the store
 * raises. Many tests start from the same three employees with the cursor on the middle one, so
 * that a move in either direction shows. Table-driven suites pair a setup with an operation and
 * attach the event log between the two. The later tests cover navigation, locate, filters,
 * bookmarks, held-back notifications, calculated and lookup fields, and the binding of fields to
 * columns when a dataset is reopened.
 */
#include "platform/data/datasource.h"
#include "platform/data/datatestutil.h"
#include "platform/data/memorydataset.h"

#include <gtest/gtest.h>
#include <memory>

using namespace quorva;
using namespace quorva::test;

namespace {

const QList<FieldDef> employeeColumns = {col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                                         col(QStringLiteral("NOM_EMPL"), FieldType::String, 30)};

// Without an argument it gives the three standard rows. An explicit empty list gives a packet with
// columns and no rows, which opens as an empty dataset.
DataPacket employeePacket(const QList<VariantList> &rows = {{1, "Ana"}, {2, "Luis"}, {3, "Marta"}})
{
    return packet(employeeColumns, rows);
}

// A dataset of three employees, named as the module names its datasets, its cursor on the second record.
std::unique_ptr<MemoryDataSet> employees()
{
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setObjectName(QStringLiteral("QryPrueba"));
    ds->setData(employeePacket());
    // Record numbers start at 1, so 2 is "Luis". Tests that expect "nothing moved" check for this
    // number.
    ds->setRecNo(2);
    return ds;
}

// Lists the names the cursor can see, so a filter shortens the result. readRecord makes each
// record current for the length of the callback and fires no scroll events, so the caller's
// position is kept. Its index starts at 0, unlike recNo.
QStringList names(DataSet &ds)
{
    QStringList result;
    for (int i = 0; i < ds.recordCount(); ++i)
        ds.readRecord(i, [&] { result << ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(); });
    return result;
}

// Needs a dataset in edit or insert state, or a handler that runs while one is; in Browse the
// assignment raises.
void setName(DataSet &ds, const char *name)
{
    ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(name);
}

// Leaves the edit open and modified. A following scroll posts it, whereas an edit without an
// assignment would be cancelled.
void editName(DataSet &ds)
{
    ds.edit();
    setName(ds, "Luisa");
}

// Leaves the insert open as well, in front of the record that was current. Code 9 is not among the
// standard rows.
void insertPedro(DataSet &ds)
{
    ds.insert();
    ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(9);
    setName(ds, "Pedro");
}

// --- which events an operation fires, in which order, and where it leaves the dataset

struct EventRow
{
    const char *name;
    std::function<void(MemoryDataSet &)> setup; // runs before the log starts
    std::function<void(MemoryDataSet &)> operation;
    // The complete list in firing order; an event too many fails the test just as a missing one
    // does.
    QStringList events;
    DataSetState state;
    // 1-based. It is -1 while a record is being inserted, and 0 when the dataset is closed or
    // empty.
    int recNo;
};

// GoogleTest finds this by its name and argument types. Without it a failing case would print the
// row as raw bytes, since the struct holds std::function members.
void PrintTo(const EventRow &row, std::ostream *os)
{
    *os << row.name;
}

class DataSetEvents : public testing::TestWithParam<EventRow>
{
};

TEST_P(DataSetEvents, FireInOrder)
{
    const EventRow &row = GetParam();
    auto ds = employees();
    // Many rows have no setup, and calling an empty std::function would throw.
    if (row.setup)
        row.setup(*ds);
    EventLog log;
    // Attached after the setup, so that the events of closing, editing or inserting beforehand
    // don't appear in the expected list.
    log.attach(*ds);
    row.operation(*ds);
    EXPECT_EQ(log.events, row.events);
    EXPECT_EQ(ds->state(), row.state);
    EXPECT_EQ(ds->recNo(), row.recNo);
}

// Shared by insert, append and an edit on an empty dataset. The scroll is announced before the new
// record exists and confirmed at the very end, so OnNewRecord runs between the two.
const QStringList insertEvents = {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                  "AfterScroll"};
// A move that cannot go further fires both of them too, as the rows for next at the end and prior
// at the start show.
const QStringList scrollEvents = {"BeforeScroll", "AfterScroll"};
const QStringList postEvents = {"BeforePost", "AfterPost"};
const QStringList cancelEvents = {"BeforeCancel", "AfterCancel"};

// Delete keeps record number 2 because "Marta" moves up into the place of "Luis". A scroll out of
// a modified edit first posts, which gives the post events followed by the scroll events and ends
// on 3; an untouched edit is cancelled in the same place. Opening with rows adds AfterScroll,
// opening without rows doesn't. Closing with a pending insert drops it without cancel or post
// events. The names become test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Operations, DataSetEvents,
    testing::Values(
        EventRow{"open",
                 [](MemoryDataSet &ds) { ds.close(); },
                 [](MemoryDataSet &ds) { ds.setData(employeePacket()); },
                 {"BeforeOpen", "AfterOpen", "AfterScroll"},
                 DataSetState::Browse,
                 1},
        EventRow{"openEmpty",
                 [](MemoryDataSet &ds) { ds.close(); },
                 [](MemoryDataSet &ds) { ds.setData(employeePacket({})); },
                 {"BeforeOpen", "AfterOpen"},
                 DataSetState::Browse,
                 0},
        EventRow{"close",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.close(); },
                 {"BeforeClose", "AfterClose"},
                 DataSetState::Inactive,
                 0},
        EventRow{"closeDropsPendingInsert",
                 [](MemoryDataSet &ds) { insertPedro(ds); },
                 [](MemoryDataSet &ds) { ds.close(); },
                 {"BeforeClose", "AfterClose"},
                 DataSetState::Inactive,
                 0},
        EventRow{"insert", nullptr, [](MemoryDataSet &ds) { ds.insert(); }, insertEvents,
                 DataSetState::Insert, -1},
        EventRow{"append", nullptr, [](MemoryDataSet &ds) { ds.append(); }, insertEvents,
                 DataSetState::Insert, -1},
        EventRow{"edit",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.edit(); },
                 {"BeforeEdit", "AfterEdit"},
                 DataSetState::Edit,
                 2},
        EventRow{"editWhileEditingDoesNothing",
                 [](MemoryDataSet &ds) { ds.edit(); },
                 [](MemoryDataSet &ds) { ds.edit(); },
                 {},
                 DataSetState::Edit,
                 2},
        EventRow{"editOnEmptyInserts", [](MemoryDataSet &ds) { ds.emptyDataSet(); },
                 [](MemoryDataSet &ds) { ds.edit(); }, insertEvents, DataSetState::Insert, -1},
        EventRow{"postEdit", editName, [](MemoryDataSet &ds) { ds.post(); }, postEvents, DataSetState::Browse,
                 2},
        EventRow{"postInsertLandsWhereInserted", insertPedro, [](MemoryDataSet &ds) { ds.post(); },
                 postEvents, DataSetState::Browse, 2},
        EventRow{"postAppendLandsAtTheEnd",
                 [](MemoryDataSet &ds) {
                     // Appended behind the three records, so the post lands on number 4, whereas
                     // an insert made on record 2 lands on 2.
                     ds.append();
                     setName(ds, "Pedro");
                 },
                 [](MemoryDataSet &ds) { ds.post(); }, postEvents, DataSetState::Browse, 4},
        EventRow{"postInBrowseDoesNothing",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.post(); },
                 {},
                 DataSetState::Browse,
                 2},
        EventRow{"cancelEdit", editName, [](MemoryDataSet &ds) { ds.cancel(); }, cancelEvents,
                 DataSetState::Browse, 2},
        EventRow{"cancelInsertReturnsToTheRecord", insertPedro, [](MemoryDataSet &ds) { ds.cancel(); },
                 cancelEvents, DataSetState::Browse, 2},
        EventRow{"delete",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.deleteRecord(); },
                 {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"},
                 DataSetState::Browse,
                 2},
        EventRow{"deleteWhileInsertingCancels", insertPedro, [](MemoryDataSet &ds) { ds.deleteRecord(); },
                 cancelEvents, DataSetState::Browse, 2},
        EventRow{"next", nullptr, [](MemoryDataSet &ds) { ds.next(); }, scrollEvents, DataSetState::Browse,
                 3},
        EventRow{"nextAtTheEndStillScrolls", [](MemoryDataSet &ds) { ds.last(); },
                 [](MemoryDataSet &ds) { ds.next(); }, scrollEvents, DataSetState::Browse, 3},
        EventRow{"priorAtTheStartStillScrolls", [](MemoryDataSet &ds) { ds.first(); },
                 [](MemoryDataSet &ds) { ds.prior(); }, scrollEvents, DataSetState::Browse, 1},
        EventRow{"first", nullptr, [](MemoryDataSet &ds) { ds.first(); }, scrollEvents, DataSetState::Browse,
                 1},
        EventRow{"last", nullptr, [](MemoryDataSet &ds) { ds.last(); }, scrollEvents, DataSetState::Browse,
                 3},
        EventRow{"setRecNo", nullptr, [](MemoryDataSet &ds) { ds.setRecNo(1); }, scrollEvents,
                 DataSetState::Browse, 1},
        EventRow{"scrollPostsAModifiedRecord", editName, [](MemoryDataSet &ds) { ds.next(); },
                 postEvents + scrollEvents, DataSetState::Browse, 3},
        EventRow{"scrollCancelsAnUntouchedEdit", [](MemoryDataSet &ds) { ds.edit(); },
                 [](MemoryDataSet &ds) { ds.next(); }, cancelEvents + scrollEvents, DataSetState::Browse, 3},
        EventRow{"scrollDropsAnInsertWithOnlyDefaults",
                 [](MemoryDataSet &ds) {
                     // Values assigned in OnNewRecord are defaults and don't mark the record as
                     // modified. The later scroll therefore cancels the insert instead of posting
                     // it.
                     ds.setHandler(DataSetEvent::OnNewRecord, [](DataSet &d) { setName(d, "Por omisión"); });
                     // Runs within the setup, so the events of this insert are not in the log;
                     // what remains to be seen is the cancel and the scroll.
                     ds.insert();
                 },
                 [](MemoryDataSet &ds) { ds.first(); }, cancelEvents + scrollEvents, DataSetState::Browse, 1},
        EventRow{"insertWhileEditingPostsFirst", editName, [](MemoryDataSet &ds) { ds.insert(); },
                 postEvents + insertEvents, DataSetState::Insert, -1},
        EventRow{"locateFound", nullptr,
                 [](MemoryDataSet &ds) { EXPECT_TRUE(ds.locate(QStringLiteral("NOM_EMPL"), "Marta")); },
                 scrollEvents, DataSetState::Browse, 3},
        EventRow{"locateNotFoundStays",
                 nullptr,
                 [](MemoryDataSet &ds) { EXPECT_FALSE(ds.locate(QStringLiteral("NOM_EMPL"), "Nadie")); },
                 {},
                 DataSetState::Browse,
                 2},
        EventRow{"gotoBookmark", nullptr, [](MemoryDataSet &ds) { ds.gotoBookmark(ds.bookmark()); },
                 scrollEvents, DataSetState::Browse, 2},
        EventRow{"readRecordDoesNotScroll",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.readRecord(0, [] {}); },
                 {},
                 DataSetState::Browse,
                 2},
        EventRow{"refresh",
                 nullptr,
                 [](MemoryDataSet &ds) { ds.refresh(); },
                 {"BeforeRefresh", "AfterRefresh"},
                 DataSetState::Browse,
                 2}),
    [](const testing::TestParamInfo<EventRow> &row) { return std::string(row.param.name); });

// --- an exception from a before-event (or OnNewRecord) leaves the dataset as it was

struct FailRow
{
    const char *name;
    std::function<void(MemoryDataSet &)> setup;
    // The event whose handler raises. The last entry of the expected events is this one, since
    // nothing may fire after it.
    DataSetEvent failing;
    std::function<void(MemoryDataSet &)> operation;
    QStringList events;
    // The state from before the operation, which is Edit and not Browse when the setup left an
    // edit open.
    DataSetState state;
    int recNo;
    QString nameAfter; // NOM_EMPL of the active record afterwards
};

// Prints the row's name in failure output in place of its bytes, as for EventRow.
void PrintTo(const FailRow &row, std::ostream *os)
{
    *os << row.name;
}

// Runs each row twice: the bool decides whether the handler calls Abort, which raises EAbort, or
// throws an EDatabaseError. Both must leave the dataset in the same condition.
class DataSetFailures : public testing::TestWithParam<std::tuple<FailRow, bool>>
{
};

TEST_P(DataSetFailures, LeaveTheDataSetAsItWas)
{
    const auto &[row, abort] = GetParam();
    auto ds = employees();
    if (row.setup)
        row.setup(*ds);
    EventLog log;
    log.attach(*ds);
    // Installed through the log, so that the event is still recorded when its handler raises. The
    // flag is copied into the handler under its own name.
    log.on(row.failing, [abort = abort](DataSet &) {
        if (abort)
            Abort();
        throw EDatabaseError(QStringLiteral("Falla del manejador"));
    });
    if (abort) {
        EXPECT_THROW(row.operation(*ds), EAbort);
    } else {
        // An EDatabaseError must arrive with its message unchanged, so the text is compared here;
        // for an abort the type is enough.
        EXPECT_EQ(messageOf([&] { row.operation(*ds); }), QStringLiteral("Falla del manejador"));
    }
    EXPECT_EQ(log.events, row.events);
    EXPECT_EQ(ds->state(), row.state);
    EXPECT_EQ(ds->recNo(), row.recNo);
    // The row that fails in BeforeOpen ends closed and has no current record to read.
    if (ds->isActive()) {
        EXPECT_EQ(ds->recordCount(), 3);
        EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), row.nameAfter);
    }
}

// Ten rows, each with and without Abort, make twenty tests. OnNewRecord is the awkward case: the
// insert has already begun and BeforeScroll has fired, so the dataset must undo the insert and
// return to record 2. When BeforePost raises, the edit stays open with "Luisa" in it, whether post
// was called directly or by a scroll, and in the second case the cursor doesn't move.
INSTANTIATE_TEST_SUITE_P(
    BeforeEvents, DataSetFailures,
    testing::Combine(testing::Values(FailRow{"beforeOpen",
                                             [](MemoryDataSet &ds) { ds.close(); },
                                             DataSetEvent::BeforeOpen,
                                             [](MemoryDataSet &ds) { ds.setData(employeePacket()); },
                                             {"BeforeOpen"},
                                             DataSetState::Inactive,
                                             0,
                                             {}},
                                     FailRow{"beforeClose",
                                             nullptr,
                                             DataSetEvent::BeforeClose,
                                             [](MemoryDataSet &ds) { ds.close(); },
                                             {"BeforeClose"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"},
                                     FailRow{"beforeInsert",
                                             nullptr,
                                             DataSetEvent::BeforeInsert,
                                             [](MemoryDataSet &ds) { ds.insert(); },
                                             {"BeforeInsert"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"},
                                     FailRow{"onNewRecordUndoesTheInsert",
                                             nullptr,
                                             DataSetEvent::OnNewRecord,
                                             [](MemoryDataSet &ds) { ds.append(); },
                                             {"BeforeInsert", "BeforeScroll", "OnNewRecord"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"},
                                     FailRow{"beforeEdit",
                                             nullptr,
                                             DataSetEvent::BeforeEdit,
                                             [](MemoryDataSet &ds) { ds.edit(); },
                                             {"BeforeEdit"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"},
                                     FailRow{"beforePostKeepsTheEdit",
                                             editName,
                                             DataSetEvent::BeforePost,
                                             [](MemoryDataSet &ds) { ds.post(); },
                                             {"BeforePost"},
                                             DataSetState::Edit,
                                             2,
                                             "Luisa"},
                                     FailRow{"beforePostStopsTheScroll",
                                             editName,
                                             DataSetEvent::BeforePost,
                                             [](MemoryDataSet &ds) { ds.next(); },
                                             {"BeforePost"},
                                             DataSetState::Edit,
                                             2,
                                             "Luisa"},
                                     FailRow{"beforeCancel",
                                             editName,
                                             DataSetEvent::BeforeCancel,
                                             [](MemoryDataSet &ds) { ds.cancel(); },
                                             {"BeforeCancel"},
                                             DataSetState::Edit,
                                             2,
                                             "Luisa"},
                                     FailRow{"beforeDelete",
                                             nullptr,
                                             DataSetEvent::BeforeDelete,
                                             [](MemoryDataSet &ds) { ds.deleteRecord(); },
                                             {"BeforeDelete"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"},
                                     FailRow{"beforeScroll",
                                             nullptr,
                                             DataSetEvent::BeforeScroll,
                                             [](MemoryDataSet &ds) { ds.next(); },
                                             {"BeforeScroll"},
                                             DataSetState::Browse,
                                             2,
                                             "Luis"}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<FailRow, bool>> &row) {
        // Joins the row's name and the kind of exception, as in "beforeEdit_abort"; without the
        // suffix the two runs of a row would share a name.
        return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) ? "_abort" : "_error");
    });

// By the time AfterPost fires the record is written and the state is Browse. The exception reaches
// the caller but takes nothing back, so "Luisa" is in the store.
TEST(DataSetFailure, ExceptionFromAnAfterEventComesAfterTheOperation)
{
    auto ds = employees();
    editName(*ds);
    ds->setHandler(DataSetEvent::AfterPost,
                   [](DataSet &) { throw EDatabaseError(QStringLiteral("Falla después de grabar")); });
    EXPECT_EQ(messageOf([&] { ds->post(); }), QStringLiteral("Falla después de grabar"));
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(names(*ds), (QStringList{"Ana", "Luisa", "Marta"}));
}

TEST(DataSetFailure, OperationsInTheWrongStateNameTheDataSet)
{
    auto ds = employees();
    // The dataset is open in Browse here. The same dataset is then taken through further states,
    // and the order of the steps matters because each message depends on the state left by the one
    // before.
    EXPECT_EQ(messageOf([&] { setName(*ds, "X"); }),
              QStringLiteral("QryPrueba: El conjunto de datos no está en modo de edición o inserción"));
    // Fields have to be declared before opening, because opening is what binds them to columns.
    EXPECT_EQ(
        messageOf([&] { ds->addField(QStringLiteral("X"), FieldType::Integer); }),
        QStringLiteral("QryPrueba: No se puede realizar esta operación en un conjunto de datos abierto"));
    EXPECT_EQ(messageOf([&] { ds->fieldByName(QStringLiteral("NOPE")); }),
              QStringLiteral("QryPrueba: No se encontró el campo 'NOPE'"));
    ds->setReadOnly(true);
    EXPECT_EQ(messageOf([&] { ds->edit(); }),
              QStringLiteral("QryPrueba: No se puede modificar un conjunto de datos de sólo lectura"));
    EXPECT_EQ(messageOf([&] { ds->append(); }),
              QStringLiteral("QryPrueba: No se puede modificar un conjunto de datos de sólo lectura"));
    // Cleared so that being empty is the one reason left for the delete to be refused.
    ds->setReadOnly(false);
    ds->emptyDataSet();
    EXPECT_EQ(messageOf([&] { ds->deleteRecord(); }),
              QStringLiteral("QryPrueba: No se puede realizar esta operación en un conjunto de datos vacío"));
    ds->close();
    EXPECT_EQ(
        messageOf([&] { ds->next(); }),
        QStringLiteral("QryPrueba: No se puede realizar esta operación en un conjunto de datos cerrado"));
}

// A dataset whose store refuses writes, as a dataset backed by a server does when the server refuses.
class RefusingDataSet : public MemoryDataSet
{
public:
    // Starts as true, yet setData still loads the rows: opening doesn't go through writeRecord.
    bool refuse = true;

protected:
    // Raises before the base class is reached, so a refused write leaves the stored rows exactly
    // as they were.
    void writeRecord(int storeIndex, bool inserting, const VariantList &values) override
    {
        if (refuse)
            throw EDatabaseError(QStringLiteral("Escritura rechazada"));
        MemoryDataSet::writeRecord(storeIndex, inserting, values);
    }
    // The same arrangement for deletes, with another message so that a test can tell which of the
    // two refused.
    void removeRecord(int storeIndex) override
    {
        if (refuse)
            throw EDatabaseError(QStringLiteral("Borrado rechazado"));
        MemoryDataSet::removeRecord(storeIndex);
    }
};

// Walks one dataset through a refused edit, a refused insert and a refused delete, cancelling in
// between, and then lets a delete through to show that the refusals left it usable.
TEST(DataSetFailure, RefusedWriteKeepsTheEditAndTheStore)
{
    RefusingDataSet ds;
    ds.setData(employeePacket());
    ds.setRecNo(2);
    EventLog log;
    log.attach(ds);
    editName(ds);
    EXPECT_EQ(messageOf([&] { ds.post(); }), QStringLiteral("Escritura rechazada"));
    // The user's input must survive a refused post, so that it can be corrected and posted again;
    // the state stays Edit and the field still reads "Luisa".
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Luisa"));
    // Index 1 is the record being edited. Reading it this way shows the pending value and not the
    // stored "Luis".
    ds.readRecord(1, [&] { EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), "Luisa"); });
    ds.cancel();
    // After the cancel the names come from the store, which proves that the refused write never
    // reached it.
    EXPECT_EQ(names(ds), (QStringList{"Ana", "Luis", "Marta"}));

    insertPedro(ds);
    EXPECT_THROW(ds.post(), EDatabaseError);
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    // A record that is still being inserted isn't counted, and the refused post didn't add it.
    EXPECT_EQ(ds.recordCount(), 3);
    ds.cancel();

    EXPECT_EQ(messageOf([&] { ds.deleteRecord(); }), QStringLiteral("Borrado rechazado"));
    EXPECT_EQ(names(ds), (QStringList{"Ana", "Luis", "Marta"}));
    EXPECT_EQ(ds.recNo(), 2);
    // Checked after three refusals and before the successful delete: neither after-event may fire
    // for an operation that didn't happen.
    EXPECT_FALSE(log.events.contains(QStringLiteral("AfterPost")));
    EXPECT_FALSE(log.events.contains(QStringLiteral("AfterDelete")));

    // The cursor is still on record 2, so the delete that is now allowed removes "Luis".
    ds.refuse = false;
    ds.deleteRecord();
    EXPECT_EQ(names(ds), (QStringList{"Ana", "Marta"}));
}

// --- field validation inside the dataset

TEST(DataSetValidation, ValidateSeesTheNewValueThenStoreCalcChangeNotify)
{
    // Shows the order of one assignment: validate, store, recalculate, change handler, data
    // source. Each step writes a line that also records what it could see at that moment.
    auto ds = std::make_unique<MemoryDataSet>();
    Field *name = ds->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30);
    Field *upper = ds->addField(QStringLiteral("DtfMayus"), FieldType::String, 30, FieldKind::Calculated);
    ds->setData(employeePacket());
    DataSource source;
    // The data source stands for the controls; it is told last, when the stored and the calculated
    // values already agree.
    source.setDataSet(ds.get());

    QStringList log;
    // The field already reads as the new value here although it isn't stored yet, which is why
    // modified is still 0.
    name->setOnValidate([&](Field &f) {
        log << QStringLiteral("validate %1 modified=%2").arg(f.asString()).arg(ds->isModified());
    });
    // Set after the dataset was opened, and therefore not part of that opening. It runs again
    // whenever a value it may depend on changes.
    ds->setHandler(DataSetEvent::OnCalcFields, [&](DataSet &d) {
        upper->setValue(d.fieldByName(QStringLiteral("NOM_EMPL"))->asString().toUpper());
        log << QStringLiteral("calc");
    });
    // Records the calculated value too, to prove that the calculation ran before this handler:
    // "ROSA" belongs to the new name.
    name->setOnChange([&](Field &f) {
        log << QStringLiteral("change %1 modified=%2 calc=%3")
                   .arg(f.asString())
                   .arg(ds->isModified())
                   .arg(upper->asString());
    });
    QObject::connect(&source, &DataSource::recordChanged, [&](Field *f) { log << "told " + f->fieldName(); });

    ds->edit();
    // Starting the edit may write lines of its own; from here on the log holds the assignment
    // alone.
    log.clear();
    name->setValue("Rosa");
    EXPECT_EQ(log, (QStringList{"validate Rosa modified=0", "calc", "change Rosa modified=1 calc=ROSA",
                                "told NOM_EMPL"}));
}

TEST(DataSetValidation, AnExceptionInValidateKeepsTheOldValue)
{
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setObjectName(QStringLiteral("QryPrueba"));
    Field *name = ds->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30);
    ds->setData(employeePacket());
    bool changed = false;
    // Refuses one particular text. The handler sees the proposed value through the field, so
    // throwing from here is how an assignment is turned down.
    name->setOnValidate([](Field &f) {
        if (f.asString() == QLatin1String("Nadie"))
            throw EDatabaseError(QStringLiteral("El empleado no existe"));
    });
    name->setOnChange([&](Field &) { changed = true; });
    ds->edit();
    EXPECT_EQ(messageOf([&] { name->setValue("Nadie"); }), QStringLiteral("El empleado no existe"));
    // The proposed value was visible during validation and must be gone again. The dataset opened
    // on the first record, hence "Ana".
    EXPECT_EQ(name->asString(), QStringLiteral("Ana"));
    EXPECT_FALSE(ds->isModified());
    // A refused assignment stops before the change handler, and the edit stays open for another
    // attempt.
    EXPECT_FALSE(changed);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
}

struct RequiredRow
{
    const char *name;
    // A user can't fill a read-only field, so its being required must not block the post.
    bool readOnly;
    // Runs as the BeforePost handler. It may be empty, in which case no handler is set.
    std::function<void(DataSet &)> beforePost;
    QString message; // empty: the post succeeds
};

class RequiredFields : public testing::TestWithParam<RequiredRow>
{
};

TEST_P(RequiredFields, AreCheckedAfterBeforePost)
{
    const RequiredRow &row = GetParam();
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setObjectName(QStringLiteral("QryPrueba"));
    // Declared by the test, so that the required flag, the read-only flag and the label are in
    // place before the data arrives.
    Field *name = ds->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30);
    name->setRequired(true);
    name->setReadOnly(row.readOnly);
    name->setDisplayLabel(QStringLiteral("Nombre del empleado"));
    ds->setData(employeePacket());
    if (row.beforePost)
        ds->setHandler(DataSetEvent::BeforePost, row.beforePost);
    ds->append();
    // Gives the new record a code and leaves the required name empty; only the BeforePost handler
    // can still fill it.
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setValue(4);
    if (row.message.isEmpty()) {
        ds->post();
        EXPECT_EQ(ds->recordCount(), 4);
    } else {
        // Names the exception type as well, since here it matters that the check raises a database
        // error.
        EXPECT_EQ(messageOf<EDatabaseError>([&] { ds->post(); }), row.message);
        // The refused record stays in the insert state and isn't counted among the three.
        EXPECT_EQ(ds->state(), DataSetState::Insert);
        EXPECT_EQ(ds->recordCount(), 3);
    }
}

// Because the check comes after BeforePost, a handler that assigns "Rellenado" makes the post
// succeed. One that assigns an empty text doesn't, as empty text counts as no value. The message
// uses the field's label, not its column name.
INSTANTIATE_TEST_SUITE_P(
    Post, RequiredFields,
    testing::Values(RequiredRow{"emptyRaisesWithTheLabel", false, nullptr,
                                QStringLiteral("El campo 'Nombre del empleado' debe tener un valor")},
                    RequiredRow{"emptyTextCountsAsEmpty", false, [](DataSet &d) { setName(d, ""); },
                                QStringLiteral("El campo 'Nombre del empleado' debe tener un valor")},
                    RequiredRow{
                        "beforePostMayFillIt", false, [](DataSet &d) { setName(d, "Rellenado"); }, {}},
                    RequiredRow{"readOnlyIsNotChecked", true, nullptr, {}}),
    [](const testing::TestParamInfo<RequiredRow> &row) { return std::string(row.param.name); });

// --- navigation

struct MoveRow
{
    const char *name;
    // Puts the cursor in place for the move. Rows with an empty body start on record 2, where
    // employees() leaves it.
    std::function<void(DataSet &)> start;
    int distance;
    // Signed and possibly shorter than the distance: -5 from record 2 gives -1.
    int moved;
    int recNo;
    // Not the same as standing on the first record. The flag says that the cursor was sent to the
    // start or tried to go past it.
    bool bof;
    bool eof;
};

class MoveBy : public testing::TestWithParam<MoveRow>
{
};

// moveBy stops at the first or last record instead of raising, and returns how far it came.
TEST_P(MoveBy, StopsAtTheEndsAndSetsTheFlags)
{
    const MoveRow &row = GetParam();
    auto ds = employees();
    row.start(*ds);
    EXPECT_EQ(ds->moveBy(row.distance), row.moved);
    EXPECT_EQ(ds->recNo(), row.recNo);
    EXPECT_EQ(ds->bof(), row.bof);
    EXPECT_EQ(ds->eof(), row.eof);
}

// From record 1, a distance of 2 lands on record 3 without eof, because the move didn't try to
// pass the end. From record 2, a distance of 5 moves 1, also ends on 3, and does set eof. last()
// sets eof by itself, so the next move forward gives 0, and a move back by one clears it again.
INSTANTIATE_TEST_SUITE_P(
    Cursor, MoveBy,
    testing::Values(MoveRow{"forward", [](DataSet &d) { d.first(); }, 1, 1, 2, false, false},
                    MoveRow{"forwardToTheLastIsNotEof", [](DataSet &d) { d.first(); }, 2, 2, 3, false, false},
                    MoveRow{"forwardPastTheEnd", [](DataSet &) {}, 5, 1, 3, false, true},
                    MoveRow{"backwardPastTheStart", [](DataSet &) {}, -5, -1, 1, true, false},
                    MoveRow{"zero", [](DataSet &) {}, 0, 0, 2, false, false},
                    MoveRow{"forwardAtEof", [](DataSet &d) { d.last(); }, 1, 0, 3, false, true},
                    MoveRow{"backwardFromEof", [](DataSet &d) { d.last(); }, -1, -1, 2, false, false},
                    MoveRow{"backwardAtBof", [](DataSet &d) { d.first(); }, -1, 0, 1, true, false}),
    [](const testing::TestParamInfo<MoveRow> &row) { return std::string(row.param.name); });

// With no records both flags are true, so a loop on eof doesn't start. Moving and reading a field
// are still allowed: next changes nothing and the field is null.
TEST(DataSetNavigation, EmptyDataSetIsAtBothEnds)
{
    auto ds = employees();
    ds->emptyDataSet();
    EXPECT_TRUE(ds->bof());
    EXPECT_TRUE(ds->eof());
    EXPECT_EQ(ds->recNo(), 0);
    ds->next();
    EXPECT_TRUE(ds->eof());
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("NOM_EMPL"))->isNull());
}

// Deletes the even codes and 5 while walking. A delete brings the following record under the
// cursor, so next is called just for records that are kept; calling it after a delete would skip
// one. Removing 4 shows 5, removing 5 shows 6, and removing 6, the last one, has to set eof, or
// the loop would not end there.
TEST(DataSetNavigation, DeletingWhileWalkingVisitsEveryRecordOnce)
{
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setData(employeePacket({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}}));
    Field *code = ds->fieldByName(QStringLiteral("COD_EMPL"));
    QList<int> seen;
    ds->first();
    while (!ds->eof()) {
        seen << code->asInteger();
        if (code->asInteger() % 2 == 0 || code->asInteger() == 5)
            ds->deleteRecord();
        else
            ds->next();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(names(*ds), (QStringList{"a", "c"}));
}

// --- locate and lookup

struct LocateRow
{
    const char *name;
    // Field names separated by semicolons; case is ignored, as the row with "nom_empl" shows.
    const char *keys;
    // A single value for one field, or a list with one value per field, in the order of the names.
    Variant values;
    int options;
    int recNo; // 0: not found
};

class Locate : public testing::TestWithParam<LocateRow>
{
};

TEST_P(Locate, FindsTheFirstMatch)
{
    const LocateRow &row = GetParam();
    auto ds = std::make_unique<MemoryDataSet>();
    // "Ana María" comes before "Ana" on purpose: a partial search stops at record 1 and an exact
    // one at record 5. Record 4 has no name, for the search for null.
    ds->setData(
        employeePacket({{1, "Ana María"}, {2, "ANABEL"}, {3, "Pedro"}, {4, Variant::null()}, {5, "Ana"}}));
    // Starts in the middle, so that a match on record 1 proves that the search begins at the first
    // record and not at the cursor.
    ds->setRecNo(2);
    const bool found = ds->locate(QString::fromLatin1(row.keys), row.values, row.options);
    EXPECT_EQ(found, row.recNo != 0);
    // When nothing matches, the cursor must still be on record 2.
    EXPECT_EQ(ds->recNo(), row.recNo != 0 ? row.recNo : 2);
}

// "ANA" as a case-sensitive partial key passes over "Ana María" and finds "ANABEL". The text "3"
// is converted to the integer column's type and matches code 3, while "tres" can't be converted
// and simply matches nothing. With two fields both must match in the same record: code 5 with
// "Ana" exists, code 1 with "Ana" doesn't, because record 1 is "Ana María".
INSTANTIATE_TEST_SUITE_P(
    Options, Locate,
    testing::Values(LocateRow{"exact", "NOM_EMPL", "Pedro", 0, 3},
                    LocateRow{"exactIsWholeValue", "NOM_EMPL", "Ana", 0, 5},
                    LocateRow{"caseMattersByDefault", "NOM_EMPL", "pedro", 0, 0},
                    LocateRow{"caseInsensitive", "nom_empl", "pedro", LocateCaseInsensitive, 3},
                    LocateRow{"partial", "NOM_EMPL", "Ana", LocatePartialKey, 1},
                    LocateRow{"partialIsCaseSensitive", "NOM_EMPL", "ANA", LocatePartialKey, 2},
                    LocateRow{"partialCaseInsensitive", "NOM_EMPL", "anab",
                              LocateCaseInsensitive | LocatePartialKey, 2},
                    LocateRow{"integerFromText", "COD_EMPL", "3", 0, 3},
                    LocateRow{"notAnIntegerMatchesNothing", "COD_EMPL", "tres", 0, 0},
                    LocateRow{"twoFields", "COD_EMPL;NOM_EMPL", Variant{5, "Ana"}, 0, 5},
                    LocateRow{"twoFieldsBothMustMatch", "COD_EMPL;NOM_EMPL", Variant{1, "Ana"}, 0, 0},
                    LocateRow{"null", "NOM_EMPL", Variant::null(), 0, 4}),
    [](const testing::TestParamInfo<LocateRow> &row) { return std::string(row.param.name); });

// One result field gives a plain value, several give a list in the order asked for, and no match
// gives null. Neither the cursor nor the event log may show that a search took place.
TEST(DataSetLookup, AnswersWithoutMoving)
{
    auto ds = employees();
    EventLog log;
    log.attach(*ds);
    EXPECT_EQ(ds->lookup(QStringLiteral("COD_EMPL"), 3, QStringLiteral("NOM_EMPL")), Variant("Marta"));
    EXPECT_EQ(ds->lookup(QStringLiteral("NOM_EMPL"), "Ana", QStringLiteral("COD_EMPL;NOM_EMPL")),
              (Variant{1, "Ana"}));
    EXPECT_TRUE(ds->lookup(QStringLiteral("COD_EMPL"), 7, QStringLiteral("NOM_EMPL")).isNull());
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_TRUE(log.events.isEmpty());
}

// --- filters

TEST(DataSetFilter, ExpressionLimitsTheRecordsTheCursorSees)
{
    auto ds = employees();
    // Setting the expression alone changes nothing; it takes effect through setFiltered.
    ds->setFilter(QStringLiteral("COD_EMPL >= 2"));
    EXPECT_EQ(ds->recordCount(), 3) << "not filtered yet";
    ds->setFiltered(true);
    // Numbers count the visible records: "Luis" is the second in the store and the first in the
    // view.
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(names(*ds), (QStringList{"Luis", "Marta"}));
    ds->last();
    EXPECT_EQ(ds->recNo(), 2);
    // The asterisk stands for the rest of the text, and case matters by default. None of the names
    // starts with a small "a", so the view is empty.
    ds->setFilter(QStringLiteral("NOM_EMPL = 'a*'"));
    EXPECT_EQ(ds->recordCount(), 0);
    ds->setFilterOptions(FilterCaseInsensitive);
    EXPECT_EQ(names(*ds), (QStringList{"Ana"}));
    // Without partial comparison the asterisk is an ordinary character, and no name is "a*".
    ds->setFilterOptions(FilterCaseInsensitive | FilterNoPartialCompare);
    EXPECT_EQ(ds->recordCount(), 0);
    // Turning the filter off brings back the whole store; the filter hid records and removed none.
    ds->setFiltered(false);
    EXPECT_EQ(ds->recordCount(), 3);
}

TEST(DataSetFilter, OnFilterRecordAndExpressionMustBothAccept)
{
    auto ds = employees();
    // Collects the state seen by each call of the handler, to check that it runs in the Filter
    // state, where the fields read the record under test and not the current one.
    QList<DataSetState> statesSeen;
    ds->setOnFilterRecord([&](DataSet &d, bool &accept) {
        statesSeen << d.state();
        accept = d.fieldByName(QStringLiteral("NOM_EMPL"))->asString() != QLatin1String("Marta");
    });
    ds->setFilter(QStringLiteral("COD_EMPL > 1"));
    ds->setFiltered(true);
    // The expression rejects "Ana" (code 1), the handler rejects "Marta", and what passes both is
    // left.
    EXPECT_EQ(names(*ds), (QStringList{"Luis"}));
    // Sets a lower bound only; how often a view is evaluated is not laid down here.
    EXPECT_TRUE(statesSeen.size() >= 2);
    EXPECT_EQ(statesSeen.count(DataSetState::Filter), statesSeen.size());
    EXPECT_EQ(ds->state(), DataSetState::Browse);
}

TEST(DataSetFilter, PostedRecordThatNoLongerPassesLeavesTheView)
{
    auto ds = employees();
    ds->setFilter(QStringLiteral("NOM_EMPL <> 'Fuera'"));
    ds->setFiltered(true);
    ds->setRecNo(2);
    ds->edit();
    setName(*ds, "Fuera");
    ds->post();
    EXPECT_EQ(names(*ds), (QStringList{"Ana", "Marta"}));
    // The post itself succeeds, but the record no longer fits the filter. The cursor goes on to
    // the record that takes its place in the view.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Marta"));
    ds->setFiltered(false);
    // "Fuera" is still in the store, between its old neighbours.
    EXPECT_EQ(names(*ds), (QStringList{"Ana", "Fuera", "Marta"}));
}

// The names in an expression are checked when it is set on an open dataset, before the old one is
// replaced. A mistyped field therefore leaves both the filter text and the visible records as they
// were.
TEST(DataSetFilter, UnknownFieldIsRefusedAndTheOldFilterStays)
{
    auto ds = employees();
    ds->setFilter(QStringLiteral("COD_EMPL = 1"));
    ds->setFiltered(true);
    EXPECT_EQ(messageOf([&] { ds->setFilter(QStringLiteral("NOPE = 1")); }),
              QStringLiteral("QryPrueba: No se encontró el campo 'NOPE'"));
    EXPECT_EQ(ds->filter(), QStringLiteral("COD_EMPL = 1"));
    EXPECT_EQ(names(*ds), (QStringList{"Ana"}));
}

// --- bookmarks

TEST(DataSetBookmark, FollowsItsRecordUntilTheRecordGoes)
{
    auto ds = employees();
    ds->last();
    // Taken on record 3. The steps below take "Marta" to position 2 and back to 3, while other
    // records come and go around it.
    const Bookmark marta = ds->bookmark();
    ds->first();
    ds->deleteRecord(); // Ana
    // After the delete the cursor is on "Luis", so the new record goes in front of it and the
    // order becomes "Nuevo", "Luis", "Marta".
    ds->insert();
    setName(*ds, "Nuevo");
    ds->post(); // before Luis
    EXPECT_TRUE(ds->bookmarkValid(marta));
    ds->gotoBookmark(marta);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Marta"));
    EXPECT_EQ(ds->recNo(), 3);

    ds->deleteRecord();
    EXPECT_FALSE(ds->bookmarkValid(marta));
    // Going to a bookmark whose record was deleted raises; it doesn't fall back to a neighbouring
    // record.
    EXPECT_EQ(messageOf([&] { ds->gotoBookmark(marta); }),
              QStringLiteral("QryPrueba: Registro no encontrado"));
    // A default bookmark refers to no record and can be tested for validity without raising.
    EXPECT_FALSE(ds->bookmarkValid(Bookmark{}));
}

// Valid means that the record still exists in the store, reachable means that the filter shows it.
// A caller with a filter on therefore can't rely on bookmarkValid alone before gotoBookmark.
TEST(DataSetBookmark, RecordHiddenByTheFilterCannotBeReached)
{
    auto ds = employees();
    const Bookmark luis = ds->bookmark();
    ds->setFilter(QStringLiteral("COD_EMPL <> 2"));
    ds->setFiltered(true);
    EXPECT_TRUE(ds->bookmarkValid(luis));
    EXPECT_EQ(messageOf([&] { ds->gotoBookmark(luis); }),
              QStringLiteral("QryPrueba: Registro no encontrado"));
    // The refused jump leaves the cursor where it was.
    EXPECT_EQ(ds->recNo(), 1);
}

// --- controls

TEST(DataSetControls, NotificationsWhileDisabledAreSentOnceOnEnable)
{
    auto ds = employees();
    DataSource source;
    source.setDataSet(ds.get());
    int data = 0;
    int state = 0;
    QObject::connect(&source, &DataSource::dataChanged, [&] { ++data; });
    QObject::connect(&source, &DataSource::stateChanged, [&] { ++state; });

    // The calls nest: two disables need two enables before the controls are told anything.
    ds->disableControls();
    ds->disableControls();
    ds->first();
    ds->next();
    // The edit and the post change the state and the data several times, yet a single notification
    // of each kind is due at the end.
    editName(*ds);
    ds->post();
    ds->enableControls();
    EXPECT_EQ(data + state, 0) << "still disabled once";
    ds->enableControls();
    // One data and one state notification stand for two moves, an edit, an assignment and a post.
    EXPECT_EQ(data, 1);
    EXPECT_EQ(state, 1);

    data = state = 0;
    ds->disableControls();
    ds->enableControls();
    EXPECT_EQ(data + state, 0) << "nothing happened, nothing to tell";
    ds->enableControls(); // one too many is harmless
    // Proves that the surplus enable didn't push the count below zero: the next move is reported
    // at once and exactly one time.
    ds->next();
    EXPECT_EQ(data, 1);
}

// --- records read without moving, calculated values kept per record

TEST(DataSetCalc, ComputedOncePerRecordUntilItChanges)
{
    auto ds = std::make_unique<MemoryDataSet>();
    Field *upper = ds->addField(QStringLiteral("DtfMayus"), FieldType::String, 30, FieldKind::Calculated);
    QStringList computed;
    ds->setHandler(DataSetEvent::OnCalcFields, [&](DataSet &d) {
        // The handler runs in a state of its own, in which calculated fields may be assigned and
        // data fields may not.
        EXPECT_EQ(d.state(), DataSetState::CalcFields);
        const QString name = d.fieldByName(QStringLiteral("NOM_EMPL"))->asString();
        computed << name;
        upper->setValue(name.toUpper());
    });
    ds->setData(employeePacket());
    // Opening calculates the current record alone; the others wait until they are read.
    EXPECT_EQ(computed, QStringList{"Ana"});
    ds->next();
    ds->prior();
    ds->next();
    // The cursor reached "Luis" twice and went back over "Ana", but each was calculated once: the
    // results are kept per record.
    EXPECT_EQ(computed, (QStringList{"Ana", "Luis"}));

    QStringList shown;
    for (int i = 0; i < ds->recordCount(); ++i)
        ds->readRecord(i, [&] { shown << upper->asString(); });
    EXPECT_EQ(shown, (QStringList{"ANA", "LUIS", "MARTA"}));
    // Reading the three records adds just "Marta", the one not yet calculated.
    EXPECT_EQ(computed, (QStringList{"Ana", "Luis", "Marta"}));
    EXPECT_EQ(ds->recNo(), 2);

    computed.clear();
    ds->edit();
    setName(*ds, "Rosa");
    // The kept result is replaced as soon as a data field of the record changes, without waiting
    // for the post.
    EXPECT_EQ(upper->asString(), QStringLiteral("ROSA"));
    ds->post();
    EXPECT_EQ(computed, (QStringList{"Rosa", "Rosa"})) << "after the change and after the post";
    ds->first();
    ds->next();
    // After the post the result is kept again, so moving away and back calculates nothing.
    EXPECT_EQ(computed.size(), 2);
    EXPECT_EQ(upper->asString(), QStringLiteral("ROSA"));
    // Replaces the handler with one that assigns a data field. The assignment in setName starts
    // the calculation, the handler's own assignment is refused, and the exception comes out
    // through setName.
    EXPECT_EQ(messageOf([&] {
                  ds->edit();
                  ds->setHandler(DataSetEvent::OnCalcFields, [](DataSet &d) {
                      d.fieldByName(QStringLiteral("NOM_EMPL"))->setValue("x");
                  });
                  setName(*ds, "Eva");
              }),
              QStringLiteral("El campo 'NOM_EMPL' no se puede modificar"));
}

// A cached dataset that changes its rows behind the cursor, as undoing a pending change does.
class RowChangingDataSet : public MemoryDataSet
{
public:
    // Writes straight into the cached rows, with no edit, post or events. The resync afterwards is
    // what lets the dataset notice: without it the cursor's record and the kept calculations would
    // still show the old name.
    void setStoredName(int storeIndex, const char *name)
    {
        // Position 1 is NOM_EMPL, after the order of employeeColumns.
        rows()[storeIndex].values[1] = Variant(name);
        resync();
    }
};

TEST(DataSetCalc, RowsChangedBySubclassAreCalculatedAgain)
{
    RowChangingDataSet ds;
    Field *upper = ds.addField(QStringLiteral("DtfMayus"), FieldType::String, 30, FieldKind::Calculated);
    ds.setHandler(DataSetEvent::OnCalcFields, [upper](DataSet &d) {
        upper->setValue(d.fieldByName(QStringLiteral("NOM_EMPL"))->asString().toUpper());
    });
    ds.setData(employeePacket());
    // Makes the dataset calculate and keep "MARTA" first. Otherwise the check for "SOL" would pass
    // even if old results were never thrown away.
    ds.readRecord(2, [] {});
    ds.setStoredName(0, "Eva");
    ds.setStoredName(2, "Sol");
    // The current record shows its new result without a move.
    EXPECT_EQ(upper->asString(), QStringLiteral("EVA"));
    ds.last();
    EXPECT_EQ(upper->asString(), QStringLiteral("SOL"));
}

TEST(DataSetCalc, LookupFieldShowsAndChoosesTheOtherRecord)
{
    // Declared before the dataset that looks things up in it, so it is destroyed later and the
    // pointer in the lookup definition stays good.
    MemoryDataSet posts;
    posts.setData(packet({col(QStringLiteral("COD_CARG"), FieldType::String, 4),
                          col(QStringLiteral("NOM_CARG"), FieldType::String, 30)},
                         {{"J1", "Jefe de área"}, {"J2", "Jefe de sección"}}));
    MemoryDataSet ds;
    Field *post = ds.addField(QStringLiteral("DtfCargo"), FieldType::String, 30, FieldKind::Lookup);
    post->setLookupDefinition(&posts, QStringLiteral("COD_CARG"), QStringLiteral("COD_CARG"),
                              QStringLiteral("NOM_CARG"));
    // Three cases: a code that exists in the other dataset, one that doesn't, and no code at all.
    // The last two show an empty text and don't raise.
    ds.setData(packet({col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                       col(QStringLiteral("COD_CARG"), FieldType::String, 4)},
                      {{1, "J2"}, {2, "XX"}, {3, Variant::null()}}));
    QStringList shown;
    for (int i = 0; i < ds.recordCount(); ++i)
        ds.readRecord(i, [&] { shown << post->displayText(); });
    EXPECT_EQ(shown, (QStringList{"Jefe de sección", "", ""}));
    EXPECT_TRUE(post->canModify());

    ds.edit();
    // Assigning works backwards: the text is searched in the other dataset and the code found
    // there is written to this record, so "Jefe de área" turns "J2" into "J1".
    post->setValue("Jefe de área");
    EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_CARG"))->asString(), QStringLiteral("J1"));
    EXPECT_EQ(post->asString(), QStringLiteral("Jefe de área"));
}

// --- persistent and dynamic fields

TEST(DataSetFields, DeclaredFieldsFirstThenTheColumnsTheDataBrings)
{
    MemoryDataSet ds;
    ds.setObjectName(QStringLiteral("QryPrueba"));
    // Written in lower case on purpose, as a declared field must find its column whatever the
    // case.
    Field *name = ds.addField(QStringLiteral("nom_empl"), FieldType::String, 30);
    name->setDisplayLabel(QStringLiteral("Nombre"));
    ds.addField(QStringLiteral("DtfCalc"), FieldType::Integer, 0, FieldKind::Calculated);
    const DataPacket p = packet({col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                                 col(QStringLiteral("NOM_EMPL"), FieldType::String, 30),
                                 col(QStringLiteral("FEC_INGR"), FieldType::Date)},
                                {{1, "Ana", DateTime::encodeDate(2020, 1, 2)}});
    ds.setData(p);
    // Declared fields come first, in the order and spelling of their declaration. Columns without
    // a declared field follow in the order of the data, and NOM_EMPL isn't listed twice.
    EXPECT_EQ(ds.fieldNames(), (QStringList{"nom_empl", "DtfCalc", "COD_EMPL", "FEC_INGR"}));
    EXPECT_TRUE(name->isPersistent());
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("COD_EMPL"))->isPersistent());
    EXPECT_EQ(name->asString(), QStringLiteral("Ana"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FEC_INGR"))->asString(), QStringLiteral("02/01/2020"));

    Field *code = ds.fieldByName(QStringLiteral("COD_EMPL"));
    code->setDisplayLabel(QStringLiteral("Código"));
    ds.close();
    // While the dataset is closed it lists the declared fields alone; those brought by the data
    // are put aside.
    EXPECT_EQ(ds.fieldNames(), (QStringList{"nom_empl", "DtfCalc"}));
    ds.setData(p);
    // The put-aside field is used again when name and type match. Its label survives, and so do
    // pointers to it held elsewhere.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_EMPL")), code) << "same column, same field";
    EXPECT_EQ(code->displayLabel(), QStringLiteral("Código"));
    EXPECT_EQ(name->displayLabel(), QStringLiteral("Nombre"));

    ds.close();
    // The same name with another type. The code pointer must not be used from here on, because a
    // new field now stands for the column.
    ds.setData(packet({col(QStringLiteral("COD_EMPL"), FieldType::String, 5),
                       col(QStringLiteral("NOM_EMPL"), FieldType::String, 30)},
                      {{"A1", "Ana"}}));
    Field *textCode = ds.fieldByName(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(textCode->dataType(), FieldType::String);
    EXPECT_EQ(textCode->displayLabel(), QStringLiteral("COD_EMPL")) << "another type is another field";

    ds.close();
    // The packet has no column for the declared "nom_empl", so opening is refused. The dataset
    // must end closed with its declared fields intact, ready for the next attempt.
    EXPECT_EQ(
        messageOf([&] { ds.setData(packet({col(QStringLiteral("COD_EMPL"), FieldType::Integer)}, {{1}})); }),
        QStringLiteral("QryPrueba: No se encontró el campo 'nom_empl'"));
    EXPECT_FALSE(ds.isActive());
    EXPECT_EQ(ds.fieldNames(), (QStringList{"nom_empl", "DtfCalc"}));
}

// Reopening with the columns of the last opening takes a shorter way to the same binding; whatever differs
// (a type, a size, a flag, the order, a field declared in between) must come out as a fresh dataset binds it,
// and the fields the data brings are the same objects exactly when their name and type did not change.
struct RebindRow
{
    const char *name;
    // The columns of the last opening; the first one uses rebindColumns. The rows are made to fit
    // by rowFor.
    QList<FieldDef> second;
    std::function<void(MemoryDataSet &)> between; // after the first opening, before closing
    QStringList sameFields;                       // the fields that must be the objects of the first opening
};

void PrintTo(const RebindRow &row, std::ostream *os)
{
    *os << row.name;
}

class DataSetRebind : public testing::TestWithParam<RebindRow>
{
};

// Works on its own copy of the column, so rebindColumns keeps its flags for the other rows.
FieldDef flagged(FieldDef def, bool required, bool inKey, bool readOnly, bool inWhere)
{
    def.required = required;
    def.inKey = inKey;
    def.readOnly = readOnly;
    def.inWhere = inWhere;
    return def;
}

const QList<FieldDef> rebindColumns = {col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                                       col(QStringLiteral("NOM_EMPL"), FieldType::String, 30),
                                       col(QStringLiteral("FEC_INGR"), FieldType::Date)};

// Every field as a binding leaves it, and the first record as the fields read it.
QStringList bindingOf(DataSet &ds)
{
    // Two datasets are bound alike when these lists are equal, so whatever a binding sets belongs
    // in here. Names are put in upper case because a reused field may keep an earlier spelling
    // that the fresh dataset never saw.
    QStringList out;
    for (const Field *f : ds.fields())
        out << QStringLiteral("%1 %2/%3 req=%4 key=%5 ro=%6 where=%7 upd=%8 persistent=%9 value=%10")
                   .arg(f->fieldName().toUpper())
                   .arg(int(f->dataType()))
                   .arg(f->size())
                   .arg(f->isRequired())
                   .arg(f->providerFlags().inKey)
                   .arg(f->isReadOnly())
                   .arg(f->providerFlags().inWhere)
                   .arg(f->providerFlags().inUpdate)
                   .arg(f->isPersistent())
                   .arg(f->value().debugText());
    // The column definitions are compared too, as they must describe the latest data and not the
    // first opening.
    for (const FieldDef &d : ds.fieldDefs())
        out << QStringLiteral("column %1 %2/%3").arg(d.name.toUpper()).arg(int(d.type)).arg(d.size);
    return out;
}

// Builds a row by column name, so that the same values follow their columns when a case reorders,
// drops or retypes them.
VariantList rowFor(const QList<FieldDef> &columns)
{
    VariantList row;
    for (const FieldDef &d : columns) {
        // The code is 7 for an integer column and "E7" for a text one, so that the value fits the
        // type under test.
        if (d.name.compare(QStringLiteral("COD_EMPL"), Qt::CaseInsensitive) == 0)
            row << (d.type == FieldType::Integer ? Variant(7) : Variant("E7"));
        else if (d.name.compare(QStringLiteral("NOM_EMPL"), Qt::CaseInsensitive) == 0)
            row << Variant("Ana");
        else if (d.name.compare(QStringLiteral("FEC_INGR"), Qt::CaseInsensitive) == 0)
            row << Variant(DateTime::encodeDate(2020, 1, 2));
        else
            row << Variant(1);
    }
    return row;
}

// Opens, optionally disturbs, closes and reopens one dataset, then binds a new one to the same
// columns and compares the two. The list of reused fields is checked apart from that, since equal
// bindings say nothing about the identity of the objects.
TEST_P(DataSetRebind, ReopenBindsAsAFreshDatasetDoes)
{
    const RebindRow &row = GetParam();
    MemoryDataSet ds;
    ds.addField(QStringLiteral("DtfCalc"), FieldType::Integer, 0, FieldKind::Calculated);
    ds.setData(packet(rebindColumns, {rowFor(rebindColumns)}));
    // Tagged rather than remembered by address: a field freed and a new one may share an address.
    int tag = 0;
    // Tags start at 1, so 0 marks a field created after the first opening.
    for (Field *f : ds.fields())
        f->setTag(++tag);
    if (row.between)
        row.between(ds);
    ds.close();
    ds.setData(packet(row.second, {rowFor(row.second)}));

    // The fresh dataset declares what the reopened one has declared by now.
    MemoryDataSet fresh;
    // Calculated and declared fields don't come with the data, so the fresh dataset has to be
    // given them before it opens, with the same kind and in the same order.
    for (const Field *f : ds.fields()) {
        if (f->isPersistent())
            fresh.addField(f->fieldName(), f->dataType(), f->size(), f->fieldKind());
    }
    fresh.setData(packet(row.second, {rowFor(row.second)}));
    EXPECT_EQ(bindingOf(ds), bindingOf(fresh));

    // Collected in field order, so the expected lists also show where the fields stand: after a
    // change of order FEC_INGR comes before COD_EMPL.
    QStringList same;
    for (const Field *f : ds.fields()) {
        if (f->tag() != 0)
            same << f->fieldName().toUpper();
    }
    EXPECT_EQ(same, row.sameFields);
}

// A new size, other flags or another case of the name keep the field object and update it. A new
// type or another name gives a new object, so COD_EMPL is missing from the list when it turns into
// text, and NOM_EMPL when it becomes NOM_EMPX or is dropped. DTFCALC is in every list because it
// was declared before the first opening.
INSTANTIATE_TEST_SUITE_P(
    Reopen, DataSetRebind,
    testing::Values(
        RebindRow{"sameColumns", rebindColumns, {}, {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{"sameColumnsAfterTheFieldsWereChanged",
                  rebindColumns,
                  [](MemoryDataSet &ds) {
                      // Changes made by hand to a field that the data brought must not outlast the
                      // reopening: the binding has to equal that of a fresh dataset, which has
                      // none of them.
                      Field *f = ds.fieldByName(QStringLiteral("NOM_EMPL"));
                      f->setRequired(true);
                      f->setReadOnly(true);
                      f->setProviderFlags({true, false, true});
                  },
                  {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{"sameColumnsAfterDeclaringOne",
                  rebindColumns,
                  [](MemoryDataSet &ds) {
                      // Closed first, since fields can't be declared on an open dataset. The
                      // declared NOM_EMPL then replaces the one the data had brought, and so it
                      // has no tag.
                      ds.close();
                      ds.addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30);
                  },
                  {"DTFCALC", "COD_EMPL", "FEC_INGR"}},
        RebindRow{
            "typeChanged",
            {col(QStringLiteral("COD_EMPL"), FieldType::String, 4), rebindColumns.at(1), rebindColumns.at(2)},
            {},
            {"DTFCALC", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{
            "sizeChanged",
            {rebindColumns.at(0), col(QStringLiteral("NOM_EMPL"), FieldType::String, 2), rebindColumns.at(2)},
            {},
            {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{"flagsChanged",
                  {flagged(rebindColumns.at(0), true, true, false, true),
                   flagged(rebindColumns.at(1), false, false, true, false), rebindColumns.at(2)},
                  {},
                  {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{"orderChanged",
                  {rebindColumns.at(2), rebindColumns.at(0), rebindColumns.at(1)},
                  {},
                  {"DTFCALC", "FEC_INGR", "COD_EMPL", "NOM_EMPL"}},
        RebindRow{
            "nameCaseChanged",
            {col(QStringLiteral("cod_empl"), FieldType::Integer), rebindColumns.at(1), rebindColumns.at(2)},
            {},
            {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}},
        RebindRow{"columnRenamed",
                  {rebindColumns.at(0), col(QStringLiteral("NOM_EMPX"), FieldType::String, 30),
                   rebindColumns.at(2)},
                  {},
                  {"DTFCALC", "COD_EMPL", "FEC_INGR"}},
        RebindRow{"columnDropped",
                  {rebindColumns.at(0), rebindColumns.at(2)},
                  {},
                  {"DTFCALC", "COD_EMPL", "FEC_INGR"}},
        RebindRow{"sameColumnsTwice",
                  rebindColumns,
                  [](MemoryDataSet &ds) {
                      // A reopen with the same columns, then the fields changed again before the next.
                      ds.close();
                      ds.setData(packet(rebindColumns, {rowFor(rebindColumns)}));
                      // Made after the second opening, to check that the third one puts the flags
                      // back as well and doesn't assume that they are as it left them.
                      ds.fieldByName(QStringLiteral("COD_EMPL"))->setReadOnly(true);
                  },
                  {"DTFCALC", "COD_EMPL", "NOM_EMPL", "FEC_INGR"}}),
    [](const testing::TestParamInfo<RebindRow> &row) { return std::string(row.param.name); });

TEST(DataSetFields, ValuesAreKeptInTheDeclaredType)
{
    MemoryDataSet ds;
    Field *amount = ds.addField(QStringLiteral("VAL_DIFE"), FieldType::Float);
    // The columns and values differ from the field types on purpose: an integer for a field
    // declared as Float, a text for a date, and a date with a time of day.
    ds.setData(packet({col(QStringLiteral("VAL_DIFE"), FieldType::Integer),
                       col(QStringLiteral("FEC_DESD"), FieldType::Date)},
                      {{5, "15/03/2021"}, {Variant::null(), DateTime::encode(2021, 3, 15, 10, 30)}}));
    // The declared type wins over the column's type, so the integer 5 is held as a double.
    EXPECT_EQ(amount->value().type(), VarType::Double);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FEC_DESD"))->value().type(), VarType::DateTime);
    // The text "15/03/2021" is turned into a real date when the data is loaded, day first.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FEC_DESD"))->asDateTime(), DateTime::encodeDate(2021, 3, 15));
    ds.next();
    // Null stays null and is not converted to 0.
    EXPECT_TRUE(amount->value().isNull());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FEC_DESD"))->asDateTime(), DateTime::encodeDate(2021, 3, 15))
        << "a date column drops the time";
}

// During an edit oldValue gives what the store holds and newValue what is about to be written. A
// record being inserted has nothing in the store, so its old value is null, and its status is
// Inserted even before the post.
TEST(DataSetFields, OldValueIsTheStoredValue)
{
    auto ds = employees();
    Field *name = ds->fieldByName(QStringLiteral("NOM_EMPL"));
    editName(*ds);
    EXPECT_EQ(name->oldValue(), Variant("Luis"));
    EXPECT_EQ(name->newValue(), Variant("Luisa"));
    ds->cancel();
    insertPedro(*ds);
    EXPECT_TRUE(name->oldValue().isNull());
    EXPECT_EQ(ds->updateStatus(), UpdateStatus::Inserted);
}

// Covers a Before event and two On events: the name is the enumerator's own spelling with its
// prefix, the form the expected event lists above are written in.
TEST(DataSetFields, EventNamesAreTheHandlerNames)
{
    EXPECT_EQ(dataSetEventName(DataSetEvent::BeforeOpen), QStringLiteral("BeforeOpen"));
    EXPECT_EQ(dataSetEventName(DataSetEvent::OnNewRecord), QStringLiteral("OnNewRecord"));
    EXPECT_EQ(dataSetEventName(DataSetEvent::OnCalcFields), QStringLiteral("OnCalcFields"));
}

} // namespace

// --- where a record being inserted shows

TEST(DataSetInsertPosition, IsWhereGridsDrawTheNewRecord)
{
    // insertPosition counts from 0 where recNo counts from 1, and gives -1 when no record is being
    // inserted, during an edit included.
    auto ds = employees(); // on record 2
    EXPECT_EQ(ds->insertPosition(), -1);
    ds->insert();
    // Record 2 has index 1, and the new record is drawn in its place.
    EXPECT_EQ(ds->insertPosition(), 1); // before the record that was current
    ds->cancel();
    ds->append();
    // Equal to the record count, that is, one place behind the last index.
    EXPECT_EQ(ds->insertPosition(), 3); // after the last record
    ds->cancel();
    ds->edit();
    EXPECT_EQ(ds->insertPosition(), -1);
    ds->cancel();

    MemoryDataSet empty;
    empty.setData(employeePacket({}));
    empty.insert();
    // With no record to stand in front of, the new one goes in the first place.
    EXPECT_EQ(empty.insertPosition(), 0);
}
