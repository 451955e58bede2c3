/*
 * Exercises SClientDataSet against an in-memory server: the statement text and its list of lines
 * staying in step, and changes being sent as soon as a record is posted or deleted. The fixture
 * seeds two rows, connects the dataset to them and counts sqlChanged signals. Tests look at both
 * the dataset and the server's own rows, since the two differ while a change is pending. A refusal
 * is provoked by altering a row on the server after the dataset has fetched it, and dialog answers
 * are queued before the post that will ask for them. Two parameterized suites repeat the same
 * steps over kinds of failure and over dialog answers.
 */
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/memoryprovider.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"

#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <utility>

using namespace quorva;
using quorva::test::MemoryProvider;

namespace {

const QString table = QStringLiteral("GN_EMPLE");
const QString select = QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM GN_EMPLE");

// Size stays 0 for types without a length. The key flag marks the column whose value the tests
// pass when they look up a server row, as in {1} for COD_EMPL.
FieldDef column(const char *name, FieldType type, int size = 0, bool key = false)
{
    FieldDef def;
    def.name = QString::fromLatin1(name);
    def.type = type;
    def.size = size;
    def.inKey = key;
    return def;
}

// The memory server, able to fail its next apply with an error that is not the suite's own, as a
// socket closed under the transport raises it.
class TransportProvider : public MemoryProvider
{
public:
    // Arms a single failure; the apply that meets it also disarms it.
    void closeSocketOnNextApply() { m_closed = true; }

    ApplyResult applyUpdates(const QString &provider, const QString &commandText, const ParamList &params,
                             const Delta &delta, int maxErrors) override
    {
        // The flag is cleared before the throw, so a retry of the same change gets through. The
        // base class is not reached, which leaves the server's rows as they were.
        if (std::exchange(m_closed, false))
            throw std::system_error(std::make_error_code(std::errc::connection_reset), "send");
        return MemoryProvider::applyUpdates(provider, commandText, params, delta, maxErrors);
    }

private:
    bool m_closed = false;
};

class SClientDataSetTest : public testing::Test
{
protected:
    SClientDataSetTest()
        : scope(scripted)
    {}

    // The dataset gets a provider name but no statement, so a test that calls open() without
    // setting a text works on what PrvEmple serves.
    void SetUp() override
    {
        server.addTable(table, {column("COD_EMPL", FieldType::Integer, 0, true),
                                column("NOM_EMPL", FieldType::String, 20)});
        server.addProvider(QStringLiteral("PrvEmple"), table);
        server.addRow(table, {1, "Ana"});
        server.addRow(table, {2, "Beto"});
        ds.setObjectName(QStringLiteral("QryEmple"));
        ds.setProviderName(QStringLiteral("PrvEmple"));
        ds.setRemoteServer(&server);
        QObject::connect(&ds, &SClientDataSet::sqlChanged, [this] { ++sqlChanges; });
    }

    Field *f(const char *name) { return ds.fieldByName(QString::fromLatin1(name)); }
    // Leaves the dataset in edit state with the new name unposted, so the caller decides when the
    // apply happens. It returns void because ASSERT_TRUE needs that.
    void editName(int code, const char *name)
    {
        ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), code));
        ds.edit();
        f("NOM_EMPL")->setValue(name);
    }
    // Reads the server's row rather than the dataset's, which tells a stored change from one that
    // is still local.
    QString serverName(int code)
    {
        return server.value(table, {code}, QStringLiteral("NOM_EMPL")).toString();
    }

    // Declaration order matters here: scope is constructed from scripted, and ds holds a pointer
    // to server. Members are destroyed in reverse, so the dataset goes while its server still
    // exists.
    ScriptedDialogs scripted;
    ScopedDialogs scope;
    TransportProvider server;
    SClientDataSet ds;
    int sqlChanges = 0;
};

// ---- statement text in two forms ------------------------------------------------------------------

TEST_F(SClientDataSetTest, CommandTextGivesTheLinesAndComesBackWithAFinalLineBreak)
{
    // Opened first to show that storing a new text closes the dataset. The single \n splits the
    // text into two lines, and reading it back joins them with \r\n after each, the last one
    // included. Replacing both lines counts as one change.
    ds.open();
    ds.setCommandText(QStringLiteral("SELECT *\nFROM GN_EMPLE"));
    EXPECT_FALSE(ds.isActive());
    EXPECT_EQ(ds.sql().lines(), (QStringList{QStringLiteral("SELECT *"), QStringLiteral("FROM GN_EMPLE")}));
    EXPECT_EQ(ds.commandText(), QStringLiteral("SELECT *\r\nFROM GN_EMPLE\r\n"));
    EXPECT_EQ(sqlChanges, 1);
}

TEST_F(SClientDataSetTest, CommandTextEqualToTheLinesDoesNotTouchThem)
{
    ds.setCommandText(select);
    // The first assignment already raised the signal, so the count starts again from zero.
    sqlChanges = 0;
    ds.open();
    // This is exactly what the one stored line joins to, so the lines are left alone and no signal
    // is raised.
    ds.setCommandText(select + QStringLiteral("\r\n"));
    EXPECT_EQ(sqlChanges, 0);
    EXPECT_EQ(ds.sql().lines(), QStringList{select});
    EXPECT_FALSE(ds.isActive()); // the text is still stored, which closes the dataset
}

TEST_F(SClientDataSetTest, EditingTheLinesSetsCommandTextAndParameters)
{
    ds.sql().add(select);
    ds.sql().add(QStringLiteral("WHERE COD_EMPL = :COD_EMPL"));
    // Each add() notifies by itself, unlike a whole text or list, which notifies once.
    EXPECT_EQ(sqlChanges, 2);
    EXPECT_EQ(ds.commandText(), select + QStringLiteral("\r\nWHERE COD_EMPL = :COD_EMPL\r\n"));
    // The parameter comes from the :COD_EMPL marker in the second line. It needs its value before
    // open(), where 2 narrows the two seeded rows to one.
    ASSERT_EQ(ds.params().size(), 1);
    ds.paramByName(QStringLiteral("COD_EMPL")).value = 2;
    ds.open();
    EXPECT_EQ(server.lastCommandText(), ds.commandText());
    EXPECT_EQ(ds.recordCount(), 1);

    // An empty list gives an empty text, not a lone line break, and closes the dataset like any
    // other change of statement.
    ds.sql().clear();
    EXPECT_EQ(ds.commandText(), QString());
    EXPECT_FALSE(ds.isActive());
}

TEST_F(SClientDataSetTest, AssigningAWholeListNotifiesOnceAndOnlyWhenItDiffers)
{
    const QStringList lines{QStringLiteral("SELECT *"), QStringLiteral("FROM GN_EMPLE"),
                            QStringLiteral("WHERE COD_EMPL = :COD_EMPL")};
    // Three lines arrive in one assignment and raise one signal.
    ds.setSql(lines);
    EXPECT_EQ(sqlChanges, 1);
    EXPECT_EQ(ds.commandText(), StringList::joinLines(lines));
    ds.paramByName(QStringLiteral("COD_EMPL")).value = 1;
    ds.open();

    ds.setSql(lines);
    EXPECT_EQ(sqlChanges, 1);
    EXPECT_TRUE(ds.isActive()); // the same text: nothing happens

    // A list that differs goes the full way: one more signal, and the open dataset is closed.
    ds.setSql({select});
    EXPECT_EQ(sqlChanges, 2);
    EXPECT_FALSE(ds.isActive());
    EXPECT_EQ(ds.commandText(), select + QStringLiteral("\r\n"));
}

TEST_F(SClientDataSetTest, LoadedGivesTheLinesACommandTextStoredAlone)
{
    // A description stores the property without the synchronisation of the setter.
    ds.ClientDataSet::setCommandText(select);
    EXPECT_TRUE(ds.sql().isEmpty());
    // The qualified call above bypassed the setter of SClientDataSet, so the lines are still
    // empty. loaded() fills them from the text, and from then on the text ends in a line break
    // too.
    ds.loaded();
    EXPECT_EQ(ds.sql().lines(), QStringList{select});
    EXPECT_EQ(ds.commandText(), select + QStringLiteral("\r\n"));
}

TEST_F(SClientDataSetTest, CompanyCriteriaAndSortCriteriaAreNotKeptAndChangeNothing)
{
    ds.setCommandText(select);
    ds.open();
    const int before = ds.recordCount();
    ds.setCompany(7);
    ds.setCriteria(QStringLiteral("COD_EMPL = 1"));
    ds.setSortCriteria(QStringLiteral("NOM_EMPL DESC"));
    EXPECT_EQ(ds.company(), 0);
    EXPECT_EQ(ds.criteria(), QString());
    EXPECT_EQ(ds.sortCriteria(), QString());
    EXPECT_EQ(ds.commandText(), select + QStringLiteral("\r\n"));
    EXPECT_TRUE(ds.isActive());
    // Closing and opening again forces a new fetch. A criterion that had merely been held back
    // would show up here, in the statement sent or in the number of records.
    ds.close();
    ds.open();
    EXPECT_EQ(server.lastCommandText(), select + QStringLiteral("\r\n"));
    EXPECT_EQ(ds.recordCount(), before);
}

TEST_F(SClientDataSetTest, StoredPropertiesAndDefaults)
{
    // Applying at once is the default, which is why the tests of post and delete below don't
    // switch it on.
    EXPECT_TRUE(ds.autoApply());
    EXPECT_FALSE(ds.debugMode());
    EXPECT_FALSE(ds.sAuditFields());
    EXPECT_TRUE(ds.sMainTable().isEmpty());
    ds.setSMainTable(QStringLiteral("NM_EASIG"));
    ds.setSAuditFields(true);
    ds.setDebugMode(true);
    EXPECT_EQ(ds.sMainTable(), QStringLiteral("NM_EASIG"));
    EXPECT_TRUE(ds.sAuditFields());
    EXPECT_TRUE(ds.debugMode());
    EXPECT_TRUE(ds.commandText().isEmpty()); // the main table never composes the statement
}

// ---- apply after post and delete ------------------------------------------------------------------

TEST_F(SClientDataSetTest, PostAndDeleteApplyAtOnce)
{
    ds.open();
    editName(1, "Anita");
    ds.post();
    EXPECT_EQ(server.applyCount(), 1);
    // The automatic apply passes -1 as its error limit, the same value ApplyFailure uses when it
    // applies by hand.
    EXPECT_EQ(server.lastMaxErrors(), -1);
    EXPECT_EQ(serverName(1), QStringLiteral("Anita"));
    EXPECT_EQ(ds.changeCount(), 0);

    // No locate() is needed: the cursor is still on record 1 after the post.
    ds.deleteRecord();
    EXPECT_EQ(server.applyCount(), 2);
    EXPECT_EQ(server.findRow(table, {1}), nullptr);
    EXPECT_EQ(ds.changeCount(), 0);
}

TEST_F(SClientDataSetTest, AutoApplyOffLeavesTheChangeForALaterPost)
{
    ds.open();
    ds.setAutoApply(false);
    editName(1, "Anita");
    ds.post();
    EXPECT_EQ(server.applyCount(), 0);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(serverName(1), QStringLiteral("Ana"));

    // Switching it back on sends nothing by itself. The next post sends the whole pending log, so
    // the two edits travel in one apply with a delta of two rows.
    ds.setAutoApply(true);
    editName(2, "Bea");
    ds.post();
    EXPECT_EQ(server.applyCount(), 1);
    EXPECT_EQ(server.lastDelta().rows.size(), 2);
    EXPECT_EQ(serverName(1), QStringLiteral("Anita"));
    EXPECT_EQ(serverName(2), QStringLiteral("Bea"));
    EXPECT_EQ(ds.changeCount(), 0);
}

struct FailureRow
{
    // Becomes the suffix of the test's name, so it must be unique within the suite and free of
    // spaces and punctuation.
    const char *name;
    bool remove;  // delete instead of post
    bool foreign; // the failure is not one of the suite's errors (a closed socket)
};

class ApplyFailure : public SClientDataSetTest, public testing::WithParamInterface<FailureRow>
{
};

TEST_P(ApplyFailure, RaisesWithTheComponentNameAndKeepsTheChange)
{
    ds.open();
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 2));
    // A delete needs just the current record, while a post needs an edit to send.
    if (!GetParam().remove) {
        ds.edit();
        f("NOM_EMPL")->setValue("Bea");
    }
    // The foreign text is built from the same error code and prefix the provider throws with. Its
    // wording depends on the platform, so it is computed rather than spelled out.
    const QString reason =
        GetParam().foreign
            ? QString::fromLocal8Bit(
                  std::system_error(std::make_error_code(std::errc::connection_reset), "send").what())
            : QStringLiteral("Se perdió la conexión con el servidor");
    // Armed after open() and locate(), right before the call that is meant to fail.
    if (GetParam().foreign)
        server.closeSocketOnNextApply();
    else
        server.failNextCall(reason);
    try {
        GetParam().remove ? ds.deleteRecord() : ds.post();
        FAIL() << "the failed apply was not reported";
    } catch (const EDatabaseError &e) {
        // Both kinds of failure must arrive as EDatabaseError with the component's name in front,
        // for example "QryEmple: Se perdió la conexión con el servidor". A std::system_error
        // passing through unconverted would miss this handler and fail the test.
        EXPECT_EQ(e.message(), QStringLiteral("QryEmple: ") + reason);
    }
    // The failed change stays in the log although the record has left edit state, and the server
    // still holds the old name.
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(serverName(2), QStringLiteral("Beto"));

    // The change is still there for the next apply.
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    if (GetParam().remove)
        EXPECT_EQ(server.findRow(table, {2}), nullptr);
    else
        EXPECT_EQ(serverName(2), QStringLiteral("Bea"));
}

// The four rows combine post or delete with a suite error or a foreign one.
INSTANTIATE_TEST_SUITE_P(SClientDataSet, ApplyFailure,
                         testing::Values(FailureRow{"Post", false, false}, FailureRow{"Delete", true, false},
                                         FailureRow{"PostOnAClosedSocket", false, true},
                                         FailureRow{"DeleteOnAClosedSocket", true, true}),
                         [](const testing::TestParamInfo<FailureRow> &row) {
                             return std::string(row.param.name);
                         });

// ---- refused changes ------------------------------------------------------------------------------

struct DialogRow
{
    const char *name;
    ReconcileAction answer;
    DataSetState stateAfter;
    const char *nameShown; // record 1's name after the post
};

class SevenReconcile : public SClientDataSetTest, public testing::WithParamInterface<DialogRow>
{
};

// Given another user renamed record 1 after it was fetched, when the user posts a new name and answers
// the reconcile dialog, then only "cancel" leaves the dataset browsing; any other answer puts the
// refused record back into edit state.
TEST_P(SevenReconcile, DialogAnswerDecidesTheState)
{
    const DialogRow &row = GetParam();
    ds.open();
    // The dataset still holds "Ana" as the value it read, so the coming change from "Ana" to
    // "Anita" no longer matches the server's row and is refused.
    server.setValue(table, {1}, QStringLiteral("NOM_EMPL"), "Ana María");
    editName(1, "Anita");
    // Queued beforehand because the dialog is asked for inside post(), which returns with the
    // answer already carried out.
    scripted.answer(row.answer);

    ds.post();

    ASSERT_EQ(scripted.shown().size(), 1);
    const ScriptedDialogs::Shown &asked = scripted.shown().at(0);
    EXPECT_EQ(asked.kind, DialogKind::ReconcileError);
    EXPECT_EQ(asked.record.message, MemoryProvider::changedMessage);
    EXPECT_EQ(asked.record.dataSetName, QStringLiteral("QryEmple"));
    EXPECT_EQ(asked.record.kind, UpdateKind::Modify);
    ASSERT_EQ(asked.record.fields.size(), 2);
    // Index 1 is NOM_EMPL, the second column of the table. The dialog is given both sides of the
    // conflict: the user's value and the one now on the server.
    EXPECT_EQ(asked.record.fields.at(1).modifiedValue.toString(), QStringLiteral("Anita"));
    EXPECT_EQ(asked.record.fields.at(1).serverValue.toString(), QStringLiteral("Ana María"));

    EXPECT_EQ(ds.state(), row.stateAfter);
    EXPECT_EQ(f("COD_EMPL")->asInteger(), 1);
    EXPECT_EQ(f("NOM_EMPL")->asString(), QString::fromUtf8(row.nameShown));
}

// Cancel drops the edit and shows the name as fetched, "Ana", not the server's newer one. Refresh
// takes the server's "Ana María", and the other four answers keep the typed "Anita".
INSTANTIATE_TEST_SUITE_P(
    SClientDataSet, SevenReconcile,
    testing::Values(DialogRow{"Cancel", ReconcileAction::Cancel, DataSetState::Browse, "Ana"},
                    DialogRow{"Skip", ReconcileAction::Skip, DataSetState::Edit, "Anita"},
                    DialogRow{"Abort", ReconcileAction::Abort, DataSetState::Edit, "Anita"},
                    DialogRow{"Merge", ReconcileAction::Merge, DataSetState::Edit, "Anita"},
                    DialogRow{"Correct", ReconcileAction::Correct, DataSetState::Edit, "Anita"},
                    DialogRow{"Refresh", ReconcileAction::Refresh, DataSetState::Edit, "Ana María"}),
    [](const testing::TestParamInfo<DialogRow> &row) { return std::string(row.param.name); });

TEST_F(SClientDataSetTest, CorrectedRecordGoesThroughOnTheNextPostAfterMerge)
{
    ds.open();
    server.setValue(table, {1}, QStringLiteral("NOM_EMPL"), "Ana María");
    editName(1, "Anita");
    scripted.answer(ReconcileAction::Merge);
    ds.post();
    ASSERT_EQ(ds.state(), DataSetState::Edit);
    // After the merge the edit no longer rests on the outdated "Ana": the second post is accepted
    // while the server holds "Ana María", and no second dialog appears.
    f("NOM_EMPL")->setValue("Anita Sofía");
    ds.post();
    EXPECT_EQ(serverName(1), QStringLiteral("Anita Sofía"));
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(scripted.shown().size(), 1);
}

TEST_F(SClientDataSetTest, RefusedDeleteAsksAndLeavesNoRecordInEditState)
{
    ds.open();
    server.setValue(table, {2}, QStringLiteral("NOM_EMPL"), "Bea");
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 2));
    // Skip puts a refused post back into edit state, but a refused delete has no edit to return
    // to. The dataset stays browsing and the delete remains pending, hence one change in the log.
    scripted.answer(ReconcileAction::Skip);
    ds.deleteRecord();
    ASSERT_EQ(scripted.shown().size(), 1);
    EXPECT_EQ(scripted.shown().at(0).record.kind, UpdateKind::Delete);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST_F(SClientDataSetTest, QuorvaReconcileErrorRaisesTheServersMessageWithoutADialog)
{
    // This handler takes the dialog's place, so no answer is queued. The refusal leaves post() as
    // an exception, and the change is kept as after a failed apply.
    ds.setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
    ds.open();
    server.setValue(table, {1}, QStringLiteral("NOM_EMPL"), "Ana María");
    editName(1, "Anita");
    try {
        ds.post();
        FAIL() << "the refusal was not raised";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("QryEmple: El registro fue modificado por otro usuario"));
    }
    EXPECT_TRUE(scripted.shown().isEmpty());
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
}

} // namespace
