/*
 * Drives a ClientDataSet against an in-memory MemoryProvider and compares what the dataset shows,
 * what its change log counts and what the server's table holds afterwards. Edits made through the
 * dataset gather in the log, applyUpdates sends them as one delta, accepted rows become the new
 * originals, and refused ones go to the reconcile handler, whose answer decides what becomes of
 * them. A conflict is staged by changing the server's table after open has fetched it and before
 * the apply. The shared fixture leaves the dataset closed, so a test can still declare fields or
 * set a statement before it opens.
 */
#include "memoryprovider.h"
#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace quorva;
using quorva::test::MemoryProvider;

namespace {

const QString table = QStringLiteral("GN_EMPLE");

// The flags not taken as parameters keep the values FieldDef gives them. The name is read as
// Latin-1, which is enough for the plain ASCII column names used here.
FieldDef column(const char *name, FieldType type, int size = 0, bool key = false, bool required = false)
{
    FieldDef def;
    def.name = QString::fromLatin1(name);
    def.type = type;
    def.size = size;
    def.inKey = key;
    def.required = required;
    return def;
}

// The values are positional and must follow the column order given to addTable in SetUp: code,
// name, salary. The salary is a double so that expected rows hold the same kind of value as the
// rows added to the server. A row without a salary can't be written with this helper and is
// spelled out with Variant::null().
VariantList emple(int code, const char *name, double salary)
{
    return {code, name, salary};
}

// Members are public because the table-driven rows hold lambdas defined outside the class, which
// reach the helpers through a ClientDataSetTest reference.
class ClientDataSetTest : public testing::Test
{
public:
    void SetUp() override
    {
        // COD_EMPL is the key, so the server finds rows by it. SAL_BASI is neither key nor
        // required, which lets insertEmple post a record without a salary.
        server.addTable(table, {column("COD_EMPL", FieldType::Integer, 0, true, true),
                                column("NOM_EMPL", FieldType::String, 20, false, true),
                                column("SAL_BASI", FieldType::Float)});
        // The dataset knows the provider's name and not the table's; this line ties the two
        // together.
        server.addProvider(QStringLiteral("PrvEmple"), table);
        server.addRow(table, emple(1, "Ana", 100));
        server.addRow(table, emple(2, "Beto", 200));
        server.addRow(table, emple(3, "Carla", 300));
        // The name is the prefix of the dataset's error messages, as in "CdsEmple: Ya se están
        // aplicando los cambios".
        ds.setObjectName(QStringLiteral("CdsEmple"));
        ds.setProviderName(QStringLiteral("PrvEmple"));
        ds.setRemoteServer(&server);
    }

    Field *f(const char *name) { return ds.fieldByName(QString::fromLatin1(name)); }
    // Goes the way a user's edit goes (edit, assign, post), so the change lands in the log. The
    // cursor stays on the edited record, and tests that read a field or call revertRecord right
    // afterwards rely on that.
    void setName(int code, const char *name)
    {
        // A failed ASSERT in a helper leaves the helper and not the calling test; the test goes on
        // with the failure recorded.
        ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), code));
        ds.edit();
        f("NOM_EMPL")->setValue(name);
        ds.post();
    }
    // SAL_BASI is left unset, so the server ends up with a null salary for such a row. The dataset
    // doesn't check the key against its other records at post; a duplicate comes back as a refusal
    // from the server.
    void insertEmple(int code, const char *name)
    {
        ds.append();
        f("COD_EMPL")->setValue(code);
        f("NOM_EMPL")->setValue(name);
        ds.post();
    }
    void deleteEmple(int code)
    {
        ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), code));
        ds.deleteRecord();
    }
    // Reads the provider's table directly, so it shows what was really applied and not what the
    // dataset believes.
    QString serverName(int code)
    {
        return server.value(table, {code}, QStringLiteral("NOM_EMPL")).toString();
    }
    // Another user changes a row on the server after this dataset fetched it.
    void otherUserSets(int code, const char *column, const Variant &value)
    {
        // The dataset's fetched copy keeps the old value. That difference makes the server refuse
        // a later modify of the same field, or a delete of the row.
        server.setValue(table, {code}, QString::fromLatin1(column), value);
    }

    // The server is declared before the dataset, so it is destroyed after it and the pointer given
    // to setRemoteServer stays valid for the dataset's whole life.
    MemoryProvider server;
    ClientDataSet ds;
};

TEST_F(ClientDataSetTest, OpenTakesColumnsAndFlagsFromTheProviderAndMergesDeclaredFields)
{
    // Declared before open, so that opening has an existing field to merge with the provider's
    // column.
    Field *code = ds.addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
    code->setDisplayLabel(QStringLiteral("Código"));
    ds.open();

    EXPECT_EQ(server.fetchCount(), 1);
    EXPECT_EQ(ds.recordCount(), 3);
    ASSERT_EQ(ds.fieldCount(), 3);
    // The same object must survive the opening: code that keeps a Field pointer depends on it, and
    // so does the label set above.
    EXPECT_EQ(ds.field(0), code);
    EXPECT_EQ(code->displayLabel(), QStringLiteral("Código"));
    EXPECT_TRUE(code->isRequired()); // the declared field takes over what only the provider knows
    EXPECT_TRUE(code->providerFlags().inKey);
    EXPECT_EQ(f("NOM_EMPL")->size(), 20);
    EXPECT_TRUE(f("NOM_EMPL")->isRequired());
    EXPECT_FALSE(f("SAL_BASI")->isRequired());
    // The dataset derives its key from the inKey flags the provider sends; nothing here sets it by
    // hand.
    EXPECT_EQ(ds.keyFields(), QStringList{QStringLiteral("COD_EMPL")});
    EXPECT_EQ(f("NOM_EMPL")->asString(), QStringLiteral("Ana"));
}

// The dataset has neither a provider name nor a server. Opening must raise a message that names
// the dataset, and must leave it inactive rather than open with no columns.
TEST_F(ClientDataSetTest, OpenWithoutProviderOrServerFails)
{
    ClientDataSet bare;
    bare.setObjectName(QStringLiteral("CdsSinProveedor"));
    try {
        bare.open();
        FAIL() << "opened without a provider";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("CdsSinProveedor: Falta el proveedor de datos o el paquete de datos"));
    }
    EXPECT_FALSE(bare.isActive());
}

// ---- the change log and what the server ends up holding ------------------------------------------

struct LogRow
{
    const char *name;
    // Takes the fixture so that a row can combine setName, insertEmple and deleteEmple. The cursor
    // position between calls doesn't matter, since setName and deleteEmple locate their record by
    // code.
    std::function<void(ClientDataSetTest &)> edits;
    // Counts changed records and not edits: two edits of record 2 make 1.
    int changeCount;
    QList<UpdateKind> kinds; // of the delta, in the order sent
    // The whole table in the server's own order. A row deleted and inserted again moves to the
    // end; it does not return to its old place.
    QList<VariantList> serverRows;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ChangeLog : public ClientDataSetTest, public testing::WithParamInterface<LogRow>
{
};

TEST_P(ChangeLog, CountsOneEntryPerRecordAndAppliesIt)
{
    const LogRow &row = GetParam();
    ds.open();
    row.edits(*this);
    EXPECT_EQ(ds.changeCount(), row.changeCount);

    // -1 sets no limit on errors, and the result is the number of refused rows. 0 therefore means
    // that the server accepted the whole delta.
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    QList<UpdateKind> kinds;
    for (const DeltaRow &d : server.lastDelta().rows)
        kinds.append(d.kind);
    // With an empty log there is no delta to send, so there is no order to compare.
    if (row.changeCount > 0) {
        EXPECT_EQ(kinds, row.kinds);
    }
    const auto &held = server.table(table).rows;
    // ASSERT and not EXPECT: the loop below indexes both lists with the same i and would run past
    // the shorter one.
    ASSERT_EQ(held.size(), row.serverRows.size());
    for (int i = 0; i < held.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(held.at(i).at(c) == row.serverRows.at(i).at(c)) << "row " << i << " column " << c;
    }
    // What was applied is the new starting point: nothing is sent again.
    const int applies = server.applyCount();
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(server.applyCount(), applies);
}

// Each row gives the edits, the pending count, the kinds in the delta and the final table. The
// row's name becomes part of the test name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    ClientDataSet, ChangeLog,
    testing::Values(LogRow{"NothingChanged",
                           [](ClientDataSetTest &) {},
                           0,
                           {},
                           {emple(1, "Ana", 100), emple(2, "Beto", 200), emple(3, "Carla", 300)}},
                    LogRow{"EditTwiceIsOneModify",
                           [](ClientDataSetTest &fx) {
                               // The second edit finds record 2 already in the log and updates
                               // that entry. The original stays "Beto" and the new value becomes
                               // "Beatriz", so "Bea" is never sent.
                               fx.setName(2, "Bea");
                               fx.setName(2, "Beatriz");
                           },
                           1,
                           {UpdateKind::Modify},
                           {emple(1, "Ana", 100), emple(2, "Beatriz", 200), emple(3, "Carla", 300)}},
                    LogRow{"EditedBackToTheOriginalLeavesTheLog",
                           [](ClientDataSetTest &fx) {
                               // After the second edit the values equal the originals again, so
                               // the entry is taken out and the count returns from 1 to 0.
                               fx.setName(2, "Bea");
                               fx.setName(2, "Beto");
                           },
                           0,
                           {},
                           {emple(1, "Ana", 100), emple(2, "Beto", 200), emple(3, "Carla", 300)}},
                    LogRow{"EditedInsertStaysAnInsert",
                           [](ClientDataSetTest &fx) {
                               // The server doesn't know record 4 yet, so the edit has to change
                               // the pending insert. A separate modify would look for an original
                               // row that the server has never held.
                               fx.insertEmple(4, "Dora");
                               fx.setName(4, "Dorotea");
                           },
                           1,
                           {UpdateKind::Insert},
                           {emple(1, "Ana", 100),
                            emple(2, "Beto", 200),
                            emple(3, "Carla", 300),
                            {4, "Dorotea", Variant::null()}}},
                    LogRow{"DeletedInsertIsDropped",
                           [](ClientDataSetTest &fx) {
                               // Insert and delete cancel out on the client: the record never
                               // reached the server, and a delete sent for it would be refused as
                               // missing.
                               fx.insertEmple(4, "Dora");
                               fx.deleteEmple(4);
                           },
                           0,
                           {},
                           {emple(1, "Ana", 100), emple(2, "Beto", 200), emple(3, "Carla", 300)}},
                    LogRow{"ModifiedThenDeletedIsOneDelete",
                           [](ClientDataSetTest &fx) {
                               // The delete replaces the modify. It has to go out with the
                               // original "Ana", which the server still holds, and not with
                               // "Anita".
                               fx.setName(1, "Anita");
                               fx.deleteEmple(1);
                           },
                           1,
                           {UpdateKind::Delete},
                           {emple(2, "Beto", 200), emple(3, "Carla", 300)}},
                    LogRow{"DeleteAndInsertAgainWithTheSameKeyGoInThatOrder",
                           [](ClientDataSetTest &fx) {
                               // The delete must reach the server before the insert; the other way
                               // round, key 3 would still exist and the insert would be refused as
                               // a duplicate.
                               fx.deleteEmple(3);
                               fx.insertEmple(3, "Ciro");
                               // Record 1 comes first in the dataset but its modify goes last: the
                               // delta follows the order of the changes, not that of the records.
                               fx.setName(1, "Anita");
                           },
                           3,
                           {UpdateKind::Delete, UpdateKind::Insert, UpdateKind::Modify},
                           {emple(1, "Anita", 100), emple(2, "Beto", 200), {3, "Ciro", Variant::null()}}}),
    [](const testing::TestParamInfo<LogRow> &row) { return std::string(row.param.name); });

TEST_F(ClientDataSetTest, ModifySendsOriginalValuesAndChangedFlags)
{
    ds.open();
    // Two edits in a row, so that the checks below can tell the fetched original from the value in
    // between: the old value must be "Beto", not "Bea".
    setName(2, "Bea");
    setName(2, "Beatriz");
    EXPECT_EQ(ds.updateStatus(), UpdateStatus::Modified);
    EXPECT_EQ(f("NOM_EMPL")->oldValue().toString(), QStringLiteral("Beto"));
    ds.applyUpdates(-1);

    const Delta &delta = server.lastDelta();
    ASSERT_EQ(delta.fields.size(), 3);
    // The delta carries the column definitions too; without the inKey flag the server couldn't
    // tell which original values identify the row.
    EXPECT_TRUE(delta.fields.at(0).inKey);
    ASSERT_EQ(delta.rows.size(), 1);
    const DeltaRow &row = delta.rows.at(0);
    EXPECT_EQ(row.oldValues.at(1).toString(), QStringLiteral("Beto"));
    EXPECT_EQ(row.newValues.at(1).toString(), QStringLiteral("Beatriz"));
    // One flag per column in the order code, name, salary. Only the name changed, so the server
    // neither compares nor writes the salary.
    EXPECT_EQ(row.changed, (QList<bool>{false, true, false}));
    EXPECT_EQ(server.lastMaxErrors(), -1);
    // Applied: the record is unmodified and its old value is what the server holds.
    EXPECT_EQ(ds.updateStatus(), UpdateStatus::Unmodified);
    EXPECT_EQ(f("NOM_EMPL")->oldValue().toString(), QStringLiteral("Beatriz"));
}

// A raised call differs from refused rows: no reconcile takes place and nothing is known to be
// applied. The log must therefore stay complete, so that the same apply can be repeated.
TEST_F(ClientDataSetTest, FailedCallKeepsEveryChangePendingAndTheDataAsItWas)
{
    ds.open();
    setName(1, "Anita");
    deleteEmple(2);
    insertEmple(4, "Dora");
    // Armed after open, because the next provider call of whatever kind uses the failure up; set
    // earlier, it would break the fetch.
    server.failNextCall(QStringLiteral("Se perdió la conexión con el servidor"));

    try {
        ds.applyUpdates(-1);
        FAIL() << "the failed call was reported as success";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Se perdió la conexión con el servidor"));
    }
    // One modify, one delete and one insert are pending. The record count is 3 as well: three
    // fetched, less record 2, plus record 4.
    EXPECT_EQ(ds.changeCount(), 3);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(server.table(table).rows.size(), 3);
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 1));
    EXPECT_EQ(f("NOM_EMPL")->asString(), QStringLiteral("Anita"));

    // The same changes go through once the server answers again.
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(serverName(1), QStringLiteral("Anita"));
    EXPECT_EQ(server.findRow(table, {2}), nullptr);
    EXPECT_EQ(serverName(4), QStringLiteral("Dora"));
}

// The edit is left unposted on purpose. The apply has to post it first, or "Anabel" would stay in
// the edit buffer and nothing would be sent.
TEST_F(ClientDataSetTest, ApplyPostsAPendingEditFirst)
{
    ds.open();
    ds.edit();
    f("NOM_EMPL")->setValue("Anabel");
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(serverName(1), QStringLiteral("Anabel"));
}

// ---- refused changes ------------------------------------------------------------------------------

struct ReconcileRow
{
    const char *name;
    ReconcileAction action;
    // Concerns record 1 alone. Record 2 is accepted in the first apply and has left the log by the
    // time this is checked.
    int changeCountAfter;
    const char *localName; // of record 1 after the apply
    double localSalary;
    // The second apply runs without a handler. 1 means that the change still carries the fetched
    // originals and is refused again; 0 means that it was accepted or that nothing was left to
    // send.
    int errorsOfSecondApply;
    const char *serverNameAfterSecondApply;
};

class Reconcile : public ClientDataSetTest, public testing::WithParamInterface<ReconcileRow>
{
};

// Given record 1 changed by another user (name and salary) after it was fetched and by us (name),
// when the dataset applies and the handler answers the row's action,
// then the pending change, the record and a second apply are as the action says.
TEST_P(Reconcile, ActionDecidesWhatBecomesOfTheRefusedChange)
{
    const ReconcileRow &row = GetParam();
    ds.open();
    // The server now holds "Ana María" and 150 while the dataset still has "Ana" and 100 as
    // originals, so the modify of the name below is refused.
    otherUserSets(1, "NOM_EMPL", "Ana María");
    otherUserSets(1, "SAL_BASI", 150.0);
    setName(1, "Anita");
    setName(2, "Bea"); // not in conflict: applied whatever happens to the other

    int calls = 0;
    ds.setOnReconcileError(
        [&](ClientDataSet &d, const ReconcileError &e, UpdateKind kind, ReconcileAction &a) {
            ++calls;
            EXPECT_EQ(&d, &ds);
            EXPECT_EQ(kind, UpdateKind::Modify);
            EXPECT_EQ(e.message, MemoryProvider::changedMessage);
            // The action arrives preset to Skip, so a handler that doesn't touch it keeps the
            // change pending.
            EXPECT_EQ(a, ReconcileAction::Skip);
            // The cursor is on the refused record.
            EXPECT_EQ(d.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 1);
            // The handler leaves its edit open. The dataset has to post it by itself, as the check
            // for Browse after the apply shows.
            if (row.action == ReconcileAction::Correct) {
                d.edit();
                d.fieldByName(QStringLiteral("SAL_BASI"))->setValue(175.0);
            }
            a = row.action;
        });
    // Counts what the server refused, whatever the handler then decides: Cancel, Merge and Refresh
    // give 1 here too.
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(serverName(2), QStringLiteral("Bea"));
    EXPECT_EQ(ds.changeCount(), row.changeCountAfter);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 1));
    EXPECT_EQ(f("NOM_EMPL")->asString(), QString::fromUtf8(row.localName));
    EXPECT_DOUBLE_EQ(f("SAL_BASI")->asFloat(), row.localSalary);

    calls = 0;
    // Clears the handler, so that the second apply shows the state the action left behind without
    // another decision.
    ds.setOnReconcileError({});
    EXPECT_EQ(ds.applyUpdates(-1), row.errorsOfSecondApply);
    EXPECT_EQ(serverName(1), QString::fromUtf8(row.serverNameAfterSecondApply));
}

// Skip, Abort and Correct keep the originals "Ana" and 100, so the second apply meets "Ana María"
// and is refused again; Correct merely adds the handler's 175 to the local record. Merge makes the
// server's row the new original and lays "Anita" over it, which gives 150 locally and an accepted
// second apply. Cancel returns to "Ana" and 100, and Refresh takes "Ana María" and 150; neither
// leaves anything to send.
INSTANTIATE_TEST_SUITE_P(
    ClientDataSet, Reconcile,
    testing::Values(
        ReconcileRow{"SkipKeepsTheChange", ReconcileAction::Skip, 1, "Anita", 100, 1, "Ana María"},
        ReconcileRow{"AbortKeepsTheChange", ReconcileAction::Abort, 1, "Anita", 100, 1, "Ana María"},
        ReconcileRow{"CorrectKeepsTheHandlersValues", ReconcileAction::Correct, 1, "Anita", 175, 1,
                     "Ana María"},
        // The user's name over the server's row: the next apply goes through and keeps the other salary.
        ReconcileRow{"MergeLaysTheChangeOverTheServerRow", ReconcileAction::Merge, 1, "Anita", 150, 0,
                     "Anita"},
        ReconcileRow{"CancelGoesBackToTheFetchedRecord", ReconcileAction::Cancel, 0, "Ana", 100, 0,
                     "Ana María"},
        ReconcileRow{"RefreshTakesTheServerRow", ReconcileAction::Refresh, 0, "Ana María", 150, 0,
                     "Ana María"}),
    [](const testing::TestParamInfo<ReconcileRow> &row) { return std::string(row.param.name); });

// The first apply is refused and merged, the second sends the merged change. The salary must still
// be 150 on the server: had the merge kept the fetched 100 as a change of ours, it would overwrite
// the other user's value.
TEST_F(ClientDataSetTest, MergedChangeWritesOnlyTheUsersFields)
{
    ds.open();
    otherUserSets(1, "NOM_EMPL", "Ana María");
    otherUserSets(1, "SAL_BASI", 150.0);
    setName(1, "Anita");
    ds.setOnReconcileError([](ClientDataSet &, const ReconcileError &, UpdateKind, ReconcileAction &a) {
        a = ReconcileAction::Merge;
    });
    ds.applyUpdates(-1);
    ds.applyUpdates(-1);
    EXPECT_DOUBLE_EQ(server.value(table, {1}, QStringLiteral("SAL_BASI")).toDouble(), 150.0);
    EXPECT_EQ(ds.changeCount(), 0);
}

TEST_F(ClientDataSetTest, AbortStopsAskingAndLeavesTheRestPending)
{
    ds.open();
    otherUserSets(1, "NOM_EMPL", "Ana María");
    otherUserSets(3, "NOM_EMPL", "Carlota");
    setName(1, "Anita");
    setName(3, "Carla Sofía");
    int calls = 0;
    ds.setOnReconcileError([&](ClientDataSet &, const ReconcileError &, UpdateKind, ReconcileAction &a) {
        ++calls;
        a = ReconcileAction::Abort;
    });
    // Both modifies are refused, so the result is 2, but Abort ends the questions after the first
    // one. The second refusal is left as if skipped, and both changes stay pending.
    EXPECT_EQ(ds.applyUpdates(-1), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.changeCount(), 2);
}

TEST_F(ClientDataSetTest, MoreErrorsThanAllowedAppliesNothing)
{
    ds.open();
    otherUserSets(1, "NOM_EMPL", "Ana María");
    setName(1, "Anita");
    setName(2, "Bea");
    QList<ReconcileAction> asked;
    ds.setOnReconcileError(
        [&](ClientDataSet &, const ReconcileError &, UpdateKind, ReconcileAction &a) { asked.append(a); });

    // One error is more than the 0 allowed, so the server discards its working copy. Record 2 was
    // not in conflict, yet it isn't written either and has to remain in the log.
    EXPECT_EQ(ds.applyUpdates(0), 1);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_EQ(serverName(2), QStringLiteral("Beto"));

    // The same delta with a limit of 1: the single error is within it, so record 2 is kept and
    // leaves the log while record 1 stays.
    EXPECT_EQ(ds.applyUpdates(1), 1);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(serverName(2), QStringLiteral("Bea"));
}

struct DeleteReconcileRow
{
    const char *name;
    bool serverStillHasRow; // changed by another user, or removed
    ReconcileAction action;
    int changeCountAfter;
    // 3 when the action brings the deleted record back, 2 when it stays away.
    int recordCountAfter;
};

class DeleteReconcile : public ClientDataSetTest, public testing::WithParamInterface<DeleteReconcileRow>
{
};

TEST_P(DeleteReconcile, ActionOnARefusedDelete)
{
    const DeleteReconcileRow &row = GetParam();
    ds.open();
    // The server refuses for one of two reasons: the salary is now 250 where the delete expects
    // 200, or the row is gone. Index 1 holds code 2, because SetUp adds the rows in code order.
    if (row.serverStillHasRow)
        otherUserSets(2, "SAL_BASI", 250.0);
    else
        server.table(table).rows.removeAt(1);
    deleteEmple(2);
    ds.setOnReconcileError(
        [&](ClientDataSet &, const ReconcileError &e, UpdateKind kind, ReconcileAction &a) {
            EXPECT_EQ(kind, UpdateKind::Delete);
            EXPECT_EQ(e.message, row.serverStillHasRow ? MemoryProvider::changedMessage
                                                       : MemoryProvider::missingMessage);
            a = row.action;
        });
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(ds.changeCount(), row.changeCountAfter);
    EXPECT_EQ(ds.recordCount(), row.recordCountAfter);
    if (row.recordCountAfter == 3) {
        ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 2));
        // Refresh shows the server's 250, Cancel the 200 that was fetched.
        EXPECT_DOUBLE_EQ(f("SAL_BASI")->asFloat(), row.action == ReconcileAction::Refresh ? 250.0 : 200.0);
        EXPECT_EQ(ds.recNo(), 2); // back where it was
    }
}

// Refresh normally brings the server's row back. When the server has no row there is nothing to
// show, so the delete is simply dropped: 0 changes and 2 records.
INSTANTIATE_TEST_SUITE_P(
    ClientDataSet, DeleteReconcile,
    testing::Values(DeleteReconcileRow{"CancelBringsTheRecordBack", true, ReconcileAction::Cancel, 0, 3},
                    DeleteReconcileRow{"RefreshBringsTheServerRowBack", true, ReconcileAction::Refresh, 0, 3},
                    DeleteReconcileRow{"RefreshOfARowTheServerLostDropsTheDelete", false,
                                       ReconcileAction::Refresh, 0, 2},
                    DeleteReconcileRow{"SkipKeepsTheDelete", true, ReconcileAction::Skip, 1, 2}),
    [](const testing::TestParamInfo<DeleteReconcileRow> &row) { return std::string(row.param.name); });

// Merge doesn't resend within the same apply. It replaces the delete's originals with the server's
// current row (salary 250), so the change is still counted after the first apply and goes through
// in the second.
TEST_F(ClientDataSetTest, MergedDeleteRemovesWhatTheServerHoldsNow)
{
    ds.open();
    otherUserSets(2, "SAL_BASI", 250.0);
    deleteEmple(2);
    ds.setOnReconcileError([](ClientDataSet &, const ReconcileError &, UpdateKind, ReconcileAction &a) {
        a = ReconcileAction::Merge;
    });
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(server.findRow(table, {2}), nullptr);
}

TEST_F(ClientDataSetTest, RefusedInsertIsDescribedFieldByField)
{
    ds.open();
    otherUserSets(2, "NOM_EMPL", "Bea"); // the row the insert collides with
    insertEmple(2, "Bruno");
    // Filled inside the handler and checked after the apply, because reconcileRecord describes the
    // record that is being reconciled at that moment.
    ReconcileRecord seen;
    ds.setOnReconcileError(
        [&](ClientDataSet &d, const ReconcileError &e, UpdateKind kind, ReconcileAction &a) {
            EXPECT_EQ(kind, UpdateKind::Insert);
            seen = d.reconcileRecord(e);
            a = ReconcileAction::Cancel;
        });
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(seen.dataSetName, QStringLiteral("CdsEmple"));
    EXPECT_EQ(seen.message, MemoryProvider::duplicateMessage);
    EXPECT_TRUE(seen.hasServerValues);
    ASSERT_EQ(seen.fields.size(), 3);
    EXPECT_EQ(seen.fields.at(1).fieldName, QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(seen.fields.at(1).modifiedValue.toString(), QStringLiteral("Bruno"));
    // An insert has no original row, so this side is empty, while the server side shows the row
    // that already owns key 2.
    EXPECT_TRUE(seen.fields.at(1).originalValue.isEmpty());
    EXPECT_EQ(seen.fields.at(1).serverValue.toString(), QStringLiteral("Bea"));
    EXPECT_TRUE(seen.fields.at(1).changed);
    // The salary was never assigned in the insert, so it doesn't count as changed.
    EXPECT_FALSE(seen.fields.at(2).changed);
    // Cancel of a refused insert: the record is gone.
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.recordCount(), 3);
    // Once the apply is over no refused record is at hand, and asking for one raises instead of
    // returning an empty description.
    EXPECT_THROW(ds.reconcileRecord(ReconcileError{}), EDatabaseError);
}

// A conflict means that the server's value differs from the fetched one, whether or not the user
// touched the field: the salary (100 against 150) is marked although only the name was edited
// here.
TEST_F(ClientDataSetTest, ReconcileRecordMarksConflictingFields)
{
    ds.open();
    otherUserSets(1, "SAL_BASI", 150.0);
    otherUserSets(1, "NOM_EMPL", "Ana María");
    setName(1, "Anita");
    ReconcileRecord seen;
    ds.setOnReconcileError([&](ClientDataSet &d, const ReconcileError &e, UpdateKind, ReconcileAction &) {
        seen = d.reconcileRecord(e);
    });
    ds.applyUpdates(-1);
    ASSERT_EQ(seen.fields.size(), 3);
    EXPECT_FALSE(seen.fields.at(0).conflict);
    EXPECT_TRUE(seen.fields.at(1).conflict);
    EXPECT_TRUE(seen.fields.at(2).conflict);
    EXPECT_EQ(seen.fields.at(1).originalValue.toString(), QStringLiteral("Ana"));
    EXPECT_EQ(seen.fields.at(1).modifiedValue.toString(), QStringLiteral("Anita"));
    EXPECT_EQ(seen.fields.at(1).serverValue.toString(), QStringLiteral("Ana María"));
}

TEST_F(ClientDataSetTest, NestedApplyFromAHandlerIsRefused)
{
    ds.open();
    otherUserSets(1, "NOM_EMPL", "Ana María");
    setName(1, "Anita");
    QString nested;
    ds.setOnReconcileError([&](ClientDataSet &d, const ReconcileError &, UpdateKind, ReconcileAction &) {
        // Caught inside the handler, so the outer apply carries on and the message can be checked
        // afterwards.
        try {
            d.applyUpdates(-1);
        } catch (const EDatabaseError &e) {
            nested = e.message();
        }
    });
    ds.applyUpdates(-1);
    EXPECT_EQ(nested, QStringLiteral("CdsEmple: Ya se están aplicando los cambios"));
    // The flag that blocks nesting must be cleared at the end, or a later apply would be refused
    // as well.
    EXPECT_FALSE(ds.isApplying());
}

// The accepted rows have to be merged before the handler is asked. Otherwise the exception would
// leave record 2 in the log, and the next apply would send its old original to a server that
// already holds "Bea".
TEST_F(ClientDataSetTest, HandlerExceptionPropagatesAfterTheAcceptedChangesWereMerged)
{
    ds.open();
    otherUserSets(1, "NOM_EMPL", "Ana María");
    setName(1, "Anita");
    setName(2, "Bea");
    ds.setOnReconcileError([](ClientDataSet &, const ReconcileError &e, UpdateKind, ReconcileAction &) {
        throw EDatabaseError(e.message);
    });
    EXPECT_THROW(ds.applyUpdates(-1), EDatabaseError);
    EXPECT_FALSE(ds.isApplying());
    EXPECT_EQ(ds.changeCount(), 1); // record 2 was applied and is not sent again
    ds.setOnReconcileError({});
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    // The second delta holds record 1 alone.
    EXPECT_EQ(server.lastDelta().rows.size(), 1);
}

// ---- undoing and reading again --------------------------------------------------------------------

TEST_F(ClientDataSetTest, CancelUpdatesRestoresEveryRecordWhereItWas)
{
    ds.open();
    setName(1, "Anita");
    deleteEmple(2);
    insertEmple(4, "Dora");
    // Deletes the other fetched neighbour as well, so that record 3 has to come back behind record
    // 2, which is itself restored by the same call.
    deleteEmple(3);
    ds.cancelUpdates();

    EXPECT_EQ(ds.changeCount(), 0);
    ASSERT_EQ(ds.recordCount(), 3);
    const QStringList expected{QStringLiteral("Ana"), QStringLiteral("Beto"), QStringLiteral("Carla")};
    ds.first();
    for (const QString &name : expected) {
        EXPECT_EQ(f("NOM_EMPL")->asString(), name);
        ds.next();
    }
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    // With an empty log applyUpdates answers 0 without calling the provider.
    EXPECT_EQ(server.applyCount(), 0);
}

TEST_F(ClientDataSetTest, RevertRecordUndoesOnlyTheCurrentRecord)
{
    ds.open();
    setName(1, "Anita");
    setName(2, "Bea");
    // The cursor is on record 2, the last one edited, so the change to record 1 stays pending.
    ds.revertRecord();
    EXPECT_EQ(f("NOM_EMPL")->asString(), QStringLiteral("Beto"));
    EXPECT_EQ(ds.changeCount(), 1);
    insertEmple(4, "Dora");
    // Reverting an inserted record removes it, since there is no original to go back to.
    ds.revertRecord();
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST_F(ClientDataSetTest, RefreshRefusesPendingChangesAndReadsAgainOtherwise)
{
    ds.open();
    setName(1, "Anita");
    try {
        ds.refresh();
        FAIL() << "refresh threw pending changes away";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("CdsEmple: Debe aplicar o cancelar los cambios antes de refrescar los datos"));
    }
    EXPECT_EQ(ds.changeCount(), 1);
    ds.applyUpdates(-1);
    otherUserSets(2, "NOM_EMPL", "Bea");
    ds.refresh();
    // One fetch for open and one for this refresh: the refused refresh raised before it reached
    // the server.
    EXPECT_EQ(server.fetchCount(), 2);
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 2));
    EXPECT_EQ(f("NOM_EMPL")->asString(), QStringLiteral("Bea"));
}

TEST_F(ClientDataSetTest, CloseDropsPendingChanges)
{
    ds.open();
    setName(1, "Anita");
    deleteEmple(2);
    ds.close();
    // The server was never told of the changes, so the new fetch brings the three original rows.
    ds.open();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.recordCount(), 3);
}

// ---- statement and parameters ---------------------------------------------------------------------

TEST_F(ClientDataSetTest, CommandTextNamesTheParametersAndTheyTravelWithTheFetch)
{
    ds.open();
    ds.setCommandText(QStringLiteral("SELECT * FROM GN_EMPLE WHERE COD_EMPL = :COD_EMPL"));
    // A new statement makes the open rows meaningless, so setting it closes the dataset.
    EXPECT_FALSE(ds.isActive());
    ASSERT_EQ(ds.params().size(), 1);
    // The lookup ignores case and returns a reference, so assigning through it changes the
    // dataset's own parameter.
    ds.paramByName(QStringLiteral("cod_empl")).value = 2;
    ds.open();
    EXPECT_EQ(server.lastCommandText(), QStringLiteral("SELECT * FROM GN_EMPLE WHERE COD_EMPL = :COD_EMPL"));
    // The provider narrows by parameters named like a column; it doesn't read the WHERE text.
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(f("NOM_EMPL")->asString(), QStringLiteral("Beto"));

    // A new text keeps the value of a parameter of the same name.
    ds.setCommandText(QStringLiteral("SELECT * FROM GN_EMPLE WHERE COD_EMPL = :COD_EMPL AND 1 = :UNO"));
    ASSERT_EQ(ds.params().size(), 2);
    EXPECT_EQ(ds.params().at(0).value.toInt(), 2);
    EXPECT_THROW(ds.paramByName(QStringLiteral("OTRO")), EDatabaseError);
}

TEST_F(ClientDataSetTest, FetchParamsTakesTheServersTypesAndKeepsValues)
{
    ds.setCommandText(
        QStringLiteral("SELECT * FROM GN_EMPLE WHERE NOM_EMPL = :NOM_EMPL AND COD_EMPL = :COD_EMPL"));
    ds.paramByName(QStringLiteral("NOM_EMPL")).value = "Ana";
    // Values given before the call must survive it. The server supplies the types, and the list
    // keeps the order in which the names stand in the text.
    ds.fetchParams();
    ASSERT_EQ(ds.params().size(), 2);
    EXPECT_EQ(ds.params().at(0).dataType, FieldType::String);
    EXPECT_EQ(ds.params().at(0).value.toString(), QStringLiteral("Ana"));
    EXPECT_EQ(ds.params().at(1).dataType, FieldType::Integer);
    EXPECT_TRUE(ds.params().at(1).value.isEmpty());
}

// The dataset is never opened. The check is on the recorded call and not on the table's rows.
TEST_F(ClientDataSetTest, ExecuteSendsTheStatementWithItsParameters)
{
    ds.setCommandText(QStringLiteral("DELETE GN_EMPLE WHERE COD_EMPL = :COD_EMPL"));
    ds.paramByName(QStringLiteral("COD_EMPL")).value = 3;
    ds.execute();
    ASSERT_EQ(server.executed().size(), 1);
    EXPECT_EQ(server.executed().at(0).first, QStringLiteral("DELETE GN_EMPLE WHERE COD_EMPL = :COD_EMPL"));
    EXPECT_EQ(server.executed().at(0).second.at(0).value.toInt(), 3);
}

} // namespace
