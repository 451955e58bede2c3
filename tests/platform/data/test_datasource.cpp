/*
 * Checks which signals a data source sends, in what order and how often, while its dataset
 * scrolls, edits, posts, closes or is destroyed. The fixture links a two-row in-memory dataset to
 * a source and turns four signals into words in one shared log, so a test compares a list of
 * strings with the exact sequence. Preparation steps write to the same log, which is why tests
 * clear it just before the step they measure. A table covers single dataset operations; the later
 * tests cover writing pending control text, gating edits, disabling the source and breaking the
 * link from either side.
 */
#include "platform/data/datasource.h"
#include "platform/data/datatestutil.h"
#include "platform/data/memorydataset.h"

#include <gtest/gtest.h>
#include <memory>

using namespace quorva;
using namespace quorva::test;

namespace {

// A dataset of two employees behind a data source, with every signal of the source logged.
class DataSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ds = std::make_unique<MemoryDataSet>();
        ds->setObjectName(QStringLiteral("QryPrueba"));
        // Leaves the dataset open in Browse on Ana's row, so tests can edit or scroll without
        // opening it.
        ds->setData(packet({col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                            col(QStringLiteral("NOM_EMPL"), FieldType::String, 30)},
                           {{1, "Ana"}, {2, "Luis"}}));
        source = std::make_unique<DataSource>();
        source->setDataSet(ds.get());
        // The signals are connected after setDataSet, so those of the first link are not logged
        // and a test starts with an empty log.
        QObject::connect(source.get(), &DataSource::dataChanged, [this] { log << QStringLiteral("data"); });
        QObject::connect(source.get(), &DataSource::stateChanged, [this] { log << QStringLiteral("state"); });
        QObject::connect(source.get(), &DataSource::updateData, [this] { log << QStringLiteral("update"); });
        QObject::connect(source.get(), &DataSource::recordChanged,
                         [this](Field *f) { log << QStringLiteral("record ") + (f ? f->fieldName() : "-"); });
    }
    Field *name() const { return ds->fieldByName(QStringLiteral("NOM_EMPL")); }

    // Declared before source and therefore destroyed after it, unless a test resets it earlier.
    std::unique_ptr<MemoryDataSet> ds;
    std::unique_ptr<DataSource> source;
    QStringList log;
};

struct SignalRow
{
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    std::function<void(DataSet &)> setup;
    std::function<void(DataSet &)> operation;
    QStringList signalsSent;
};

void PrintTo(const SignalRow &row, std::ostream *os)
{
    *os << row.name;
}

class DataSourceSignals : public DataSourceTest, public testing::WithParamInterface<SignalRow>
{
};

TEST_P(DataSourceSignals, TellTheControls)
{
    // A row's nullptr gives an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (GetParam().setup)
        GetParam().setup(*ds);
    log.clear();
    GetParam().operation(*ds);
    EXPECT_EQ(log, GetParam().signalsSent);
}

void editName(DataSet &ds)
{
    ds.edit();
    ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue("Rosa");
}

// Scrolling while editing is the post row with one more update in front and one more data behind:
// the edit is posted first, then the record changes. In locateNotFound the code 9 matches neither
// row, so the position stays and nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Operations, DataSourceSignals,
    testing::Values(SignalRow{"scroll", nullptr, [](DataSet &d) { d.next(); }, {"data"}},
                    SignalRow{"edit", nullptr, [](DataSet &d) { d.edit(); }, {"state"}},
                    SignalRow{"setValue",
                              [](DataSet &d) { d.edit(); },
                              [](DataSet &d) { d.fieldByName(QStringLiteral("NOM_EMPL"))->setValue("x"); },
                              {"record NOM_EMPL"}},
                    SignalRow{"post", editName, [](DataSet &d) { d.post(); }, {"update", "state", "data"}},
                    SignalRow{"cancel", editName, [](DataSet &d) { d.cancel(); }, {"state", "data"}},
                    SignalRow{"scrollWhileEditing",
                              editName,
                              [](DataSet &d) { d.next(); },
                              {"update", "update", "state", "data", "data"}},
                    SignalRow{"insert", nullptr, [](DataSet &d) { d.insert(); }, {"state", "data"}},
                    SignalRow{"close", nullptr, [](DataSet &d) { d.close(); }, {"state", "data"}},
                    SignalRow{"locateNotFound",
                              nullptr,
                              [](DataSet &d) { d.locate(QStringLiteral("COD_EMPL"), 9); },
                              {}}),
    [](const testing::TestParamInfo<SignalRow> &row) { return std::string(row.param.name); });

TEST_F(DataSourceTest, PendingControlEditIsWrittenBeforeThePost)
{
    // Given a control holding text the user typed but has not yet written to its field
    QString pending = QStringLiteral("Escrito");
    QObject::connect(source.get(), &DataSource::updateData, [&] {
        // The exchange empties pending before setText runs, so when one scroll sends updateData
        // twice the second call writes nothing.
        if (!pending.isEmpty())
            name()->setText(std::exchange(pending, QString()));
    });
    QString seenByBeforePost;
    ds->setHandler(DataSetEvent::BeforePost, [&](DataSet &) { seenByBeforePost = name()->asString(); });
    // When the record is posted
    ds->edit();
    ds->post();
    // Then BeforePost already sees the control's text and it is stored
    EXPECT_EQ(seenByBeforePost, QStringLiteral("Escrito"));
    EXPECT_EQ(name()->asString(), QStringLiteral("Escrito"));

    // A pending edit also counts when the user moves to another record: it is posted, not dropped.
    ds->edit();
    pending = QStringLiteral("Otro");
    ds->next();
    // Returns to the edited row, because after next() the field reads Luis's record.
    ds->first();
    EXPECT_EQ(name()->asString(), QStringLiteral("Otro"));
}

TEST_F(DataSourceTest, AutoEditDecidesWhetherAControlMayStartAnEdit)
{
    EXPECT_TRUE(source->autoEdit());
    EXPECT_TRUE(source->edit());
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(source->state(), DataSetState::Edit);
    ds->cancel();

    source->setAutoEdit(false);
    EXPECT_FALSE(source->edit());
    EXPECT_EQ(ds->state(), DataSetState::Browse);

    source->setAutoEdit(true);
    // An aborted edit leaves source->edit() as an exception, while autoEdit being off only makes
    // it return false.
    ds->setHandler(DataSetEvent::BeforeEdit, [](DataSet &) { Abort(); });
    EXPECT_THROW(source->edit(), EAbort);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
}

TEST_F(DataSourceTest, DisabledSourceIsSilentAndReportsInactive)
{
    source->setEnabled(false);
    log.clear();
    EXPECT_EQ(source->state(), DataSetState::Inactive);
    EXPECT_FALSE(source->edit());
    ds->next();
    ds->edit();
    ds->cancel();
    EXPECT_TRUE(log.isEmpty());
    // Enabling sends one state and one data to catch up, however much the dataset did in the
    // meantime.
    source->setEnabled(true);
    EXPECT_EQ(log, (QStringList{"state", "data"}));
    EXPECT_EQ(source->state(), DataSetState::Browse);
}

TEST_F(DataSourceTest, SwitchingAndDestroyingUnlinks)
{
    MemoryDataSet other;
    other.setData(packet({col(QStringLiteral("X"), FieldType::Integer)}, {{1}, {2}}));
    log.clear();
    source->setDataSet(&other);
    EXPECT_EQ(log, (QStringList{"state", "data"}));
    log.clear();
    ds->next(); // the old dataset no longer reaches the source
    EXPECT_TRUE(log.isEmpty());
    other.next();
    EXPECT_EQ(log, QStringList{"data"});

    // Links back to the fixture's dataset so that its destruction reaches the source; the
    // relinking signals are cleared first.
    source->setDataSet(ds.get());
    log.clear();
    ds.reset();
    EXPECT_EQ(source->dataSet(), nullptr);
    EXPECT_EQ(source->state(), DataSetState::Inactive);
    // Controls hear of it, so they let go of the fields that went with it.
    EXPECT_EQ(log, (QStringList{"state", "data"}));

    // A source destroyed before its dataset leaves the dataset working.
    auto second = std::make_unique<DataSource>();
    second->setDataSet(&other);
    second.reset();
    other.first();
    other.edit();
    other.post();
    EXPECT_EQ(other.recNo(), 1);
}

} // namespace
