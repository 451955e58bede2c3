/*
 * Checks that data packets, parameters, deltas and apply results survive encoding and decoding,
 * and that wrongly shaped input is refused with an exception naming the fault. PacketCodec turns a
 * structure into a Variant, CborCodec turns that into bytes, and the way back runs in reverse.
 * Data packets also have a direct road between rows and bytes, which must agree with the one
 * through Variant. The packet tests share one field list and one row builder, whose orders must
 * match.
 */
#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/packetcodec.h"

#include <gtest/gtest.h>

using namespace quorva;

namespace {

// Every packet crosses the wire as CBOR, so the round trips go through the bytes too.
Variant overTheWire(const Variant &value)
{
    Variant decoded;
    QString error;
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    // After a failed decode the test goes on with whatever decoded holds and may report further
    // failures.
    EXPECT_TRUE(CborCodec::decodeVariant(CborCodec::encodeVariant(value), decoded, &error))
        << error.toStdString();
    return decoded;
}

// The order matters: row() supplies its values by position, and the delta test picks fields 0 and
// 2 by index.
const QList<FieldDef> assignmentFields{
    {QStringLiteral("NUM_SECU"), FieldType::Integer, 0, true, true, false},
    {QStringLiteral("COD_EMPL"), FieldType::Float, 0, true, false, false},
    {QStringLiteral("NOM_EMPL"), FieldType::WideString, 60, false, false, true},
    {QStringLiteral("FEC_DESD"), FieldType::DateTime, 0, false, false, false},
    {QStringLiteral("VAL_DIFE"), FieldType::Currency, 0, false, false, false},
    {QStringLiteral("NUM_NIVE"), FieldType::SmallInt, 0, false, false, false},
    {QStringLiteral("IMG_FOTO"), FieldType::Graphic, 0, false, false, false},
};

// Gives one value per entry of assignmentFields, in the same order and with a matching type, so a
// new field needs a new value here. The name is a Variant so that a test can pass text, null or
// unassigned.
VariantList row(int secu, const Variant &name)
{
    return {secu,
            79123456.0,
            name,
            DateTime::encode(2024, 3, 1, 8),
            Currency{1500000000},
            std::int16_t(3),
            QByteArray("\x89PNG", 4)};
}

TEST(PacketCodec, dataPacketRoundTripsWithTypesAndFlags)
{
    DataPacket packet;
    packet.fields = assignmentFields;
    // The three names are text, null and unassigned. The last two both mean "no value" but must
    // come back as different values.
    packet.rows = {row(1, QStringLiteral("Peña")), row(2, Variant::null()), row(3, Variant())};

    const DataPacket back = PacketCodec::decodePacket(overTheWire(PacketCodec::encodePacket(packet)));
    EXPECT_EQ(back.fields, packet.fields);
    // Fatal, since the loop below indexes back.rows by the size of the original.
    ASSERT_EQ(back.rows.size(), packet.rows.size());
    for (int i = 0; i < packet.rows.size(); ++i)
        EXPECT_TRUE(Variant(back.rows.at(i)).isIdentical(Variant(packet.rows.at(i)))) << "row " << i;
}

// The roads of a reply that goes onto the wire: rows written one value at a time give the bytes of the
// packet's value, and those bytes read straight into a packet give its rows back, a text repeated down a
// column included.
TEST(PacketCodec, wireRoadsGiveTheSameBytesAndRows)
{
    DataPacket packet;
    packet.fields = assignmentFields;
    // The names come in equal neighbours, accented, plain and empty, so a reader that reuses the
    // previous text of a column is tested on both a repeat and a change. The null after the two
    // empty texts must not be taken for another repeat.
    packet.rows = {row(1, QStringLiteral("Peña")),
                   row(2, QStringLiteral("Peña")),
                   row(3, QStringLiteral("Paz")),
                   row(4, QStringLiteral("Paz")),
                   row(5, QString()),
                   row(6, QString()),
                   row(7, Variant::null())};
    // The reference for both directions: the row writer must produce these bytes, and the direct
    // reader must accept them.
    const QByteArray bytes = CborCodec::encodeVariant(PacketCodec::encodePacket(packet));

    // Holds just the rows; encodedPacket puts the field list in front of them to complete the
    // packet.
    EncodedRows written;
    writeRows(packet.rows, written);
    EXPECT_EQ(PacketCodec::encodedPacket(packet.fields, written).toHex(), bytes.toHex());
    EncodedRows asText;
    // Announces a row of two values, which the two text calls below then supply.
    asText.beginRow(2);
    const QByteArray accented = QStringLiteral("Peña").toUtf8();
    // Takes UTF-8 bytes with an explicit length, which is the byte count and not the number of
    // characters: "Peña" has 4 characters but 5 bytes.
    asText.text(accented.constData(), accented.size());
    asText.text("\xff", 1); // not UTF-8: what the conversion makes of it
    // The expected packet has no fields and one row of two texts. The byte 0xff is never valid
    // UTF-8, so QString::fromUtf8 replaces it, and the direct writer must give the bytes of that
    // replacement instead of passing 0xff through.
    EXPECT_EQ(PacketCodec::encodedPacket({}, asText),
              CborCodec::encodeVariant(Variant{
                  Variant::array(0), Variant{Variant{QStringLiteral("Peña"), QString::fromUtf8("\xff")}}}));

    // Without its last 3 bytes the packet ends early. That must raise an exception rather than
    // return the rows read so far.
    EXPECT_THROW(PacketCodec::decodeEncodedPacket(bytes.left(bytes.size() - 3)), Exception);
    const DataPacket back = PacketCodec::decodeEncodedPacket(bytes);
    EXPECT_EQ(back.fields, packet.fields);
    ASSERT_EQ(back.rows.size(), packet.rows.size());
    for (int i = 0; i < packet.rows.size(); ++i)
        EXPECT_TRUE(Variant(back.rows.at(i)).isIdentical(Variant(packet.rows.at(i)))) << "row " << i;
}

// A packet without fields or rows is valid and must not be confused with a malformed one.
TEST(PacketCodec, emptyPacketRoundTrips)
{
    const DataPacket back = PacketCodec::decodePacket(overTheWire(PacketCodec::encodePacket(DataPacket{})));
    EXPECT_TRUE(back.fields.isEmpty());
    EXPECT_TRUE(back.rows.isEmpty());
}

TEST(PacketCodec, fieldNamesTravelOncePerPacketNotPerRow)
{
    DataPacket packet;
    packet.fields = assignmentFields;
    for (int i = 0; i < 50; ++i)
        packet.rows.append(row(i, QStringLiteral("x")));
    const QByteArray bytes = CborCodec::encodeVariant(PacketCodec::encodePacket(packet));
    // With 50 rows, a name repeated in each row would be counted 50 times or more. The type name
    // can be counted the same way because only one entry of assignmentFields is a WideString; a
    // second one would change the expected number.
    EXPECT_EQ(bytes.count("NOM_EMPL"), 1);
    EXPECT_EQ(bytes.count("WideString"), 1);
}

TEST(PacketCodec, paramsRoundTripEveryKindAndValue)
{
    // The values include the cases that are easily lost: a zero date, an unassigned output and a
    // null result. The parameters are compared as whole lists, so their order counts too.
    const ParamList params{
        {QStringLiteral("COD_EMPR"), FieldType::Integer, ParamType::Input, Variant(1)},
        {QStringLiteral("FEC_CORT"), FieldType::DateTime, ParamType::InputOutput, Variant(DateTime())},
        {QStringLiteral("TOTAL"), FieldType::LargeInt, ParamType::Output, Variant()},
        {QStringLiteral("RESULT"), FieldType::Unknown, ParamType::Result, Variant::null()},
        {QStringLiteral("X"), FieldType::Memo, ParamType::Unknown, Variant(QStringLiteral("o'brien"))},
    };
    EXPECT_EQ(PacketCodec::decodeParams(overTheWire(PacketCodec::encodeParams(params))), params);
}

TEST(PacketCodec, deltaRoundTripsEveryKindOfChange)
{
    Delta delta;
    // Takes the integer key and the name, so every filled value list below has two entries, in
    // that order.
    delta.fields = {assignmentFields.at(0), assignmentFields.at(2)};
    // A field left out of the optimistic comparison must stay out on the server's side.
    delta.fields[1].inWhere = false;
    // Each row holds the kind, the old values, the new values and the changed flags. A Modify has
    // both value lists, an Insert only new values and a Delete only old ones. In the Modify,
    // {false, true} says that just the second field, "a" to "b", was changed. The two Inserts
    // differ in their flags, none against {true, true}, and each form must come back as it was.
    delta.rows = {
        {UpdateKind::Modify, {1, QStringLiteral("a")}, {1, QStringLiteral("b")}, {false, true}},
        {UpdateKind::Insert, {}, {2, Variant::null()}, {}},
        {UpdateKind::Delete, {3, QStringLiteral("c")}, {}, {}},
        {UpdateKind::Insert, {}, {4, QStringLiteral("d")}, {true, true}},
    };
    const Delta back = PacketCodec::decodeDelta(overTheWire(PacketCodec::encodeDelta(delta)));
    EXPECT_EQ(back.fields, delta.fields);
    ASSERT_EQ(back.rows.size(), delta.rows.size());
    for (int i = 0; i < delta.rows.size(); ++i) {
        EXPECT_EQ(back.rows.at(i).kind, delta.rows.at(i).kind) << "row " << i;
        // Wrapping the lists in a Variant allows isIdentical, which also tells an absent list from
        // one with values.
        EXPECT_TRUE(Variant(back.rows.at(i).oldValues).isIdentical(Variant(delta.rows.at(i).oldValues))) << i;
        EXPECT_TRUE(Variant(back.rows.at(i).newValues).isIdentical(Variant(delta.rows.at(i).newValues))) << i;
        EXPECT_EQ(back.rows.at(i).changed, delta.rows.at(i).changed) << "row " << i;
    }
}

TEST(PacketCodec, applyResultRoundTripsWithReconcileErrors)
{
    ApplyResult result;
    result.errorCount = 2;
    result.rolledBack = true;
    // The two errors name rows 0 and 3, so the row number has to travel with the error and cannot
    // be taken from its position in the list. The second one has a negative code and no server
    // values, and both must survive.
    result.errors = {{0,
                      UpdateKind::Modify,
                      QStringLiteral("El registro fue cambiado por otro usuario"),
                      1,
                      {1, QStringLiteral("z")}},
                     {3, UpdateKind::Delete, QStringLiteral("Registro inexistente"), -2, {}}};
    const ApplyResult back =
        PacketCodec::decodeApplyResult(overTheWire(PacketCodec::encodeApplyResult(result)));
    EXPECT_EQ(back.errorCount, 2);
    EXPECT_TRUE(back.rolledBack);
    ASSERT_EQ(back.errors.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back.errors.at(i).row, result.errors.at(i).row);
        EXPECT_EQ(back.errors.at(i).kind, result.errors.at(i).kind);
        EXPECT_EQ(back.errors.at(i).message, result.errors.at(i).message);
        EXPECT_EQ(back.errors.at(i).errorCode, result.errors.at(i).errorCode);
        EXPECT_TRUE(
            Variant(back.errors.at(i).serverValues).isIdentical(Variant(result.errors.at(i).serverValues)));
    }
}

// The table below does not use EncodedPacket itself; the test adds it for each Packet row.
enum class Decoder { Packet, EncodedPacket, Params, Delta, ApplyResult };

struct ShapeCase
{
    const char *name;
    Decoder decoder;
    Variant value;
    // Text expected somewhere in the message, so a row does not depend on the full wording.
    const char *messagePart;
};

class MalformedShape : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(MalformedShape, raisesNamingTheFault)
{
    const ShapeCase &c = GetParam();
    // The decoded results are dropped, as only the exception matters here. For EncodedPacket the
    // value is first encoded properly, so the bytes are well-formed CBOR and the fault lies in the
    // shape alone.
    const auto decode = [&](Decoder decoder) {
        switch (decoder) {
        case Decoder::Packet:
            PacketCodec::decodePacket(c.value);
            break;
        case Decoder::EncodedPacket:
            PacketCodec::decodeEncodedPacket(CborCodec::encodeVariant(c.value));
            break;
        case Decoder::Params:
            PacketCodec::decodeParams(c.value);
            break;
        case Decoder::Delta:
            PacketCodec::decodeDelta(c.value);
            break;
        case Decoder::ApplyResult:
            PacketCodec::decodeApplyResult(c.value);
            break;
        }
    };
    // A packet is refused alike whether it is read from its value or from its bytes.
    QList<Decoder> decoders{c.decoder};
    if (c.decoder == Decoder::Packet)
        decoders.append(Decoder::EncodedPacket);
    for (const Decoder decoder : decoders) {
        // The try block is inside the loop so that a failure of one decoder does not keep the
        // other from being tested.
        try {
            decode(decoder);
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            // The fixed prefix shows that the codec's own check refused the input, and the second
            // test that it did so for the expected reason.
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Invalid provider data: "))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.what();
        }
    }
}

// A field list of one entry. The outer braces make the list, and the inner ones hold name, type
// name, size and flags, in that order.
const Variant oneField{Variant{QStringLiteral("A"), QStringLiteral("Integer"), 0, 0}};
const Variant twoFields{Variant{QStringLiteral("A"), QStringLiteral("Integer"), 0, 0},
                        Variant{QStringLiteral("B"), QStringLiteral("String"), 10, 0}};

// The rows are meant to differ from a valid shape at the point their message names, and positions
// in messages count from 0. With twoFields, a row holding only 1 is too narrow, hence "row 0 must
// have 2 elements". A change is written as kind, old values, new values and flags: "M" with an
// empty old list fails because oneField requires one old value, while "I" may leave the old list
// empty but not the new one. The number 1 is not accepted as a changed flag, nor the text "1" as
// an error count.
INSTANTIATE_TEST_SUITE_P(
    Refused, MalformedShape,
    testing::Values(
        ShapeCase{"PacketNotAnArray", Decoder::Packet, Variant(1), "the data packet must be an array"},
        ShapeCase{"PacketWithoutRows", Decoder::Packet, Variant{oneField}, "must have 2 elements"},
        ShapeCase{"RowNarrowerThanFields", Decoder::Packet, Variant{twoFields, Variant{Variant{1}}},
                  "row 0 must have 2 elements"},
        ShapeCase{"RowNotAnArray", Decoder::Packet, Variant{oneField, Variant{1}}, "row 0 must be an array"},
        ShapeCase{
            "UnknownFieldType", Decoder::Packet,
            Variant{Variant{Variant{QStringLiteral("A"), QStringLiteral("Text"), 0, 0}}, Variant::array(0)},
            "unknown field type 'Text'"},
        ShapeCase{"NegativeFieldSize", Decoder::Packet,
                  Variant{Variant{Variant{QStringLiteral("A"), QStringLiteral("String"), -1, 0}},
                          Variant::array(0)},
                  "field 0 size out of range"},
        ShapeCase{"UnknownFieldFlags", Decoder::Packet,
                  Variant{Variant{Variant{QStringLiteral("A"), QStringLiteral("String"), 1, 16}},
                          Variant::array(0)},
                  "unknown bits"},
        ShapeCase{"FieldNameNotText", Decoder::Packet,
                  Variant{Variant{Variant{1, QStringLiteral("String"), 1, 0}}, Variant::array(0)},
                  "field 0 name must be text"},
        ShapeCase{"ParamWithoutValue", Decoder::Params,
                  Variant{Variant{QStringLiteral("P"), QStringLiteral("Integer"), QStringLiteral("Input")}},
                  "parameter 0 must have 4 elements"},
        ShapeCase{"UnknownParamKind", Decoder::Params,
                  Variant{Variant{QStringLiteral("P"), QStringLiteral("Integer"), QStringLiteral("In"), 1}},
                  "unknown parameter type 'In'"},
        ShapeCase{"ModifyWithoutOldValues", Decoder::Delta,
                  Variant{oneField, Variant{Variant{QStringLiteral("M"), Variant::array(0), Variant{1},
                                                    Variant{true}}}},
                  "change 0 old values must have 1 values"},
        ShapeCase{"InsertWithoutNewValues", Decoder::Delta,
                  Variant{oneField, Variant{Variant{QStringLiteral("I"), Variant::array(0), Variant::array(0),
                                                    Variant::array(0)}}},
                  "change 0 new values"},
        ShapeCase{
            "UnknownChangeKind", Decoder::Delta,
            Variant{oneField, Variant{Variant{QStringLiteral("U"), Variant{1}, Variant{1}, Variant{true}}}},
            "unknown change kind 'U'"},
        ShapeCase{
            "ChangedFlagNotBoolean", Decoder::Delta,
            Variant{oneField, Variant{Variant{QStringLiteral("M"), Variant{1}, Variant{2}, Variant{1}}}},
            "changed flag 0 must be a Boolean"},
        ShapeCase{"NegativeErrorCount", Decoder::ApplyResult, Variant{-1, false, Variant::array(0)},
                  "the error count out of range"},
        ShapeCase{"ErrorCountAsText", Decoder::ApplyResult,
                  Variant{QStringLiteral("1"), false, Variant::array(0)},
                  "the error count must be an integer"},
        ShapeCase{"ReconcileErrorTooShort", Decoder::ApplyResult,
                  Variant{1, false, Variant{Variant{0, QStringLiteral("M"), QStringLiteral("x")}}},
                  "reconcile error 0 must have 5 elements"}),
    [](const testing::TestParamInfo<ShapeCase> &row) { return std::string(row.param.name); });

} // namespace
