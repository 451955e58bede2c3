/*
 * Exercises an in-memory dataset filled in two ways: from declared fields followed by append and
 * post, or from a packet of columns and rows handed over whole. The tests read the records back
 * through the fields or as a packet, and check conversion, sharing of row storage, and what
 * survives a refused packet, a replacement, a refresh or an emptying. Most of them use the same
 * two columns, a code and a name.
 */
#include "platform/data/datatestutil.h"
#include "platform/data/memorydataset.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

const QList<FieldDef> columns = {col(QStringLiteral("COD_EMPL"), FieldType::Integer),
                                 col(QStringLiteral("NOM_EMPL"), FieldType::String, 30)};

// Reads through readRecord instead of moving the cursor, so a test can call it between edits and
// still be on the same record.
QList<int> codes(DataSet &ds)
{
    QList<int> result;
    for (int i = 0; i < ds.recordCount(); ++i)
        ds.readRecord(i, [&] { result << ds.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(); });
    return result;
}

TEST(MemoryDataSet, DeclaredFieldsBecomeTheColumns)
{
    MemoryDataSet ds;
    // The field belongs to the dataset and stays valid when the dataset opens, which is why the
    // loop below can write through this pointer.
    Field *code = ds.addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
    ds.addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30)->setRequired(true);
    ds.addField(QStringLiteral("DtfCalc"), FieldType::String, 10, FieldKind::Calculated);
    // The columns are taken from the fields declared so far, so the declarations have to come
    // first. The dataset is then open, with no records.
    ds.createDataSet();
    EXPECT_TRUE(ds.isActive());
    EXPECT_TRUE(ds.isEmpty());
    ASSERT_EQ(ds.fieldDefs().size(), 2) << "calculated fields are no column";
    EXPECT_EQ(ds.fieldDefs().at(1).name, QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(ds.fieldDefs().at(1).size, 30);
    EXPECT_TRUE(ds.fieldDefs().at(1).required);

    for (int i = 1; i <= 3; ++i) {
        ds.append();
        code->setValue(i);
        ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(QStringLiteral("E%1").arg(i));
        ds.post();
    }
    EXPECT_EQ(codes(ds), (QList<int>{1, 2, 3}));
    const DataPacket out = ds.data();
    EXPECT_EQ(out.fields, ds.fieldDefs());
    ASSERT_EQ(out.rows.size(), 3);
    // The row has two values although three fields were declared: the calculated one has no place
    // in the packet.
    EXPECT_EQ(out.rows.at(2), (VariantList{3, "E3"}));

    // Closing discards the records; opening again gives the declared columns and nothing else.
    ds.close();
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
    // Fields and columns are counted apart: the calculated field makes three here, against two
    // column definitions.
    EXPECT_EQ(ds.fieldCount(), 3);
}

TEST(MemoryDataSet, PacketRowsAreSharedNotCopied)
{
    const DataPacket p = packet(columns, {{1, "Ana"}, {2, "Luis"}});
    MemoryDataSet ds;
    ds.setData(p);
    EXPECT_EQ(codes(ds), (QList<int>{1, 2}));
    const DataPacket held = ds.data();
    // Equal values would not prove the point; this asks whether both lists still use the same
    // storage.
    EXPECT_TRUE(held.rows.at(0).isSharedWith(p.rows.at(0)));
    EXPECT_TRUE(held.rows.at(1).isSharedWith(p.rows.at(1)));

    // Editing a record copies that record only; the packet keeps its values.
    ds.edit();
    // The cursor is on the first record, so the first row gets its own copy here while the second
    // remains shared with the packet.
    ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue("Rosa");
    ds.post();
    EXPECT_EQ(p.rows.at(0), (VariantList{1, "Ana"}));
    EXPECT_EQ(ds.data().rows.at(0), (VariantList{1, "Rosa"}));
    EXPECT_TRUE(ds.data().rows.at(1).isSharedWith(p.rows.at(1)));
}

TEST(MemoryDataSet, ValuesOfOtherTypesAreConvertedToTheColumns)
{
    MemoryDataSet ds;
    // Each row mixes types on purpose. The integer column takes a 64-bit 7, the text 8 and the
    // fraction 2.5, which becomes 2; the text column turns the number 12 into text.
    ds.setData(packet(columns, {{std::int64_t(7), 12}, {"8", ""}, {2.5, Variant()}}));
    const DataPacket held = ds.data();
    EXPECT_TRUE(held.rows.at(0).at(0).isIdentical(Variant(7)));
    EXPECT_TRUE(held.rows.at(0).at(1).isIdentical(Variant("12")));
    EXPECT_TRUE(held.rows.at(1).at(0).isIdentical(Variant(8)));
    EXPECT_TRUE(held.rows.at(1).at(1).isNull()) << "empty text is null";
    EXPECT_TRUE(held.rows.at(2).at(0).isIdentical(Variant(2)));
    EXPECT_TRUE(held.rows.at(2).at(1).isNull()) << "unassigned is null";
}

TEST(MemoryDataSet, MalformedRowsAreRefusedAndTheDataSetStaysClosed)
{
    MemoryDataSet ds;
    ds.setObjectName(QStringLiteral("CdsPrueba"));
    EXPECT_EQ(messageOf<EDatabaseError>([&] {
                  // The second row lacks its name. The message counts rows from one, so the row at
                  // index 1 is reported as row 2.
                  ds.setData(packet(columns, {{1, "Ana"}, {2}}));
              }),
              QStringLiteral("CdsPrueba: La fila 2 tiene 1 valores y el conjunto de datos 2 columnas"));
    EXPECT_FALSE(ds.isActive());
    EXPECT_EQ(messageOf<EConvertError>([&] {
                  ds.setData(packet(columns, {{"uno", "Ana"}}));
              }),
              QStringLiteral("'uno' is not a valid integer value"));
    EXPECT_FALSE(ds.isActive());
    ds.setData(packet(columns, {{1, "Ana"}}));
    EXPECT_EQ(ds.recordCount(), 1);
    // An open dataset keeps what it holds.
    EXPECT_THROW(ds.setData(packet(columns, {{2, "Luis"}, {"dos", "Eva"}})), EConvertError);
    EXPECT_EQ(codes(ds), QList<int>{1});
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Ana"));
}

TEST(MemoryDataSet, SetDataOnAnOpenDataSetReplacesEverything)
{
    MemoryDataSet ds;
    ds.setData(packet(columns, {{1, "Ana"}, {2, "Luis"}}));
    ds.last();
    ds.edit();
    ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue("Pendiente");
    // The dataset is on its second record with an unposted change. The new packet drops that
    // change, ends the edit and puts the cursor on record 1.
    ds.setData(packet(columns, {{5, "Eva"}, {6, "Juan"}, {7, "Sol"}}));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(codes(ds), (QList<int>{5, 6, 7}));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Eva"));
}

TEST(MemoryDataSet, EmptyDataSetKeepsTheColumnsAndRefreshKeepsTheRecords)
{
    MemoryDataSet ds;
    ds.setData(packet(columns, {{1, "Ana"}, {2, "Luis"}, {3, "Marta"}}));
    // Record numbers start at one, so this is the last of the three records, and refresh has to
    // come back to it.
    ds.setRecNo(3);
    ds.refresh();
    EXPECT_EQ(codes(ds), (QList<int>{1, 2, 3}));
    EXPECT_EQ(ds.recNo(), 3);
    ds.emptyDataSet();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.fieldNames(), (QStringList{"COD_EMPL", "NOM_EMPL"}));
    // Emptying leaves the dataset open, so a record can be added without opening or defining
    // anything again.
    ds.append();
    ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(9);
    ds.post();
    EXPECT_EQ(codes(ds), QList<int>{9});
}

} // namespace
