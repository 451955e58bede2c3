/*
 * Checks the CBOR codec on single values and on whole request and reply messages. Tables of values
 * are sent through it and back, compared with exact bytes, read in forms that other encoders
 * choose, and refused when damaged. Messages are then read twice, through CborCodec and through
 * the general reader in cbordetail, and the two answers must agree down to the error text. At the
 * end Python's cbor2 stands in as an independent reader and writer. Values are compared with
 * isIdentical(), because a number that comes back in another width counts as a failure here.
 */
#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/cborcodec_p.h"
#include "rpctestsupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <limits>

using namespace quorva;
using quorva::test::fromHex;

namespace {

// Wraps `innermost` in `levels` arrays: nested(2) is [[1]]. The number inside takes no level of
// its own, so nested(CborCodec::maxDepth) is the deepest value the codec accepts.
Variant nested(int levels, const Variant &innermost = Variant(1))
{
    Variant v = innermost;
    for (int i = 0; i < levels; ++i)
        v = Variant{v};
    return v;
}

struct RoundTripCase
{
    // Becomes the end of the test's name, for which GoogleTest takes letters, digits and
    // underscores, and each name once per table.
    const char *name;
    Variant value;
};

class VariantRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(VariantRoundTrip, comesBackAsTheSameTypeAndValue)
{
    const Variant &value = GetParam().value;
    // Starts as a text that no row contains. A decoder that reported success without writing its
    // result would otherwise pass the unassigned row.
    Variant decoded = Variant("sentinel");
    QString error;
    ASSERT_TRUE(CborCodec::decodeVariant(CborCodec::encodeVariant(value), decoded, &error))
        << error.toStdString();
    EXPECT_TRUE(decoded.isIdentical(value))
        << decoded.debugText().toStdString() << " instead of " << value.debugText().toStdString();
}

// A leap day with every part of the time other than zero, so a lost month, hour or millisecond
// would show. The reply test further down uses it too.
const DateTime someTime = DateTime::encode(2024, 2, 29, 23, 59, 58, 999);

// The number 5 appears as 16, 32 and 64 bits wide because the width has to survive even where a
// smaller one would do. In the same way 3.0 must not turn into an integer. 1 << 31 is 2147483648,
// one more than an Int32 can hold. The dates reach both ends of the years 1 to 9999 and go one
// millisecond below the zero date, where the stored count turns negative.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, VariantRoundTrip,
    testing::Values(
        RoundTripCase{"Unassigned", Variant()}, RoundTripCase{"Null", Variant::null()},
        RoundTripCase{"True", Variant(true)}, RoundTripCase{"False", Variant(false)},
        RoundTripCase{"Int16Small", Variant(std::int16_t(5))},
        RoundTripCase{"Int16Min", Variant(std::numeric_limits<std::int16_t>::min())},
        RoundTripCase{"Int16Max", Variant(std::numeric_limits<std::int16_t>::max())},
        RoundTripCase{"Int32Small", Variant(5)}, RoundTripCase{"Int32Zero", Variant(0)},
        RoundTripCase{"Int32Min", Variant(std::numeric_limits<int>::min())},
        RoundTripCase{"Int32Max", Variant(std::numeric_limits<int>::max())},
        RoundTripCase{"Int64Small", Variant(std::int64_t(5))},
        RoundTripCase{"Int64Min", Variant(std::numeric_limits<std::int64_t>::min())},
        RoundTripCase{"Int64Max", Variant(std::numeric_limits<std::int64_t>::max())},
        RoundTripCase{"Int64JustPast32Bits", Variant(std::int64_t(1) << 31)},
        RoundTripCase{"DoubleFraction", Variant(1234567.891)}, RoundTripCase{"DoubleIntegral", Variant(3.0)},
        RoundTripCase{"DoubleHuge", Variant(1.7976931348623157e308)},
        RoundTripCase{"DoubleSubnormal", Variant(4.9e-324)},
        RoundTripCase{"CurrencyFraction", Variant(Currency{-12345})},
        RoundTripCase{"CurrencyMin", Variant(Currency{std::numeric_limits<std::int64_t>::min()})},
        RoundTripCase{"CurrencyMax", Variant(Currency{std::numeric_limits<std::int64_t>::max()})},
        RoundTripCase{"ZeroDate", Variant(DateTime())},
        RoundTripCase{"NegativeDateWithTime", Variant(DateTime::encode(1850, 6, 15, 6, 30, 0, 1))},
        RoundTripCase{"DayBeforeZeroDate", Variant(DateTime::fromMsecs(-1))},
        RoundTripCase{"LeapDayToTheMillisecond", Variant(someTime)},
        RoundTripCase{"FirstDayOfYearOne", Variant(DateTime::encode(1, 1, 1))},
        RoundTripCase{"LastMillisecondOf9999", Variant(DateTime::encode(9999, 12, 31, 23, 59, 59, 999))},
        RoundTripCase{"EmptyText", Variant(QString())},
        RoundTripCase{"NonAsciiText", Variant(QStringLiteral("Asignación de Jefaturas: ÑÜ € 😀"))},
        RoundTripCase{"EmptyBytes", Variant(QByteArray())},
        RoundTripCase{"BinaryBytes", Variant(QByteArray("\x00\xff\x7f\x80", 4))},
        RoundTripCase{"EmptyArray", Variant::array(0)}, RoundTripCase{"ArrayOfUnassigned", Variant::array(3)},
        RoundTripCase{"NestedArrays",
                      Variant{1, Variant{QStringLiteral("a"), Variant{Variant::null(), Variant()}},
                              Variant::array(0), Variant(std::int16_t(2))}},
        RoundTripCase{"MixedArray", Variant{Variant(std::int64_t(1)), Variant(1), Variant(1.0), Variant(true),
                                            Variant(Currency{10000}), Variant(DateTime()),
                                            Variant(QByteArray("x")), Variant(QStringLiteral("x"))}},
        RoundTripCase{"DeepestAllowed", nested(CborCodec::maxDepth)}),
    [](const testing::TestParamInfo<RoundTripCase> &row) { return std::string(row.param.name); });

// The exact bytes pin the wire format that other programs (and older builds) read.
struct WireCase
{
    const char *name;
    Variant value;
    // Blanks are dropped by fromHex() and only set a head apart from what follows it.
    const char *hex;
};

// `byte` is hex text, not a byte: "61" taken 300 times gives 600 digits.
std::string repeatedHex(const char *byte, int times)
{
    std::string hex;
    for (int i = 0; i < times; ++i)
        hex += byte;
    return hex;
}

// 79 announces text with a two-byte length, and 012c is 300. The string has to stay alive at
// namespace scope because WireCase keeps just the pointer from c_str().
const std::string longTextHex = "79 012c" + repeatedHex("61", 300);

// In CBOR the upper three bits of the first byte give the type and the lower five a small number
// or the width of the argument behind it. A negative number n is stored as -1 - n: -5 becomes 4
// and is written 24, while -25 becomes 24, which no longer fits the five bits and is written 38
// 18.
class VariantWireForm : public testing::TestWithParam<WireCase>
{
};

TEST_P(VariantWireForm, isTheDocumentedEncoding)
{
    // Both sides are turned into plain hex without blanks, so a failure prints two strings that
    // can be compared by eye.
    EXPECT_EQ(CborCodec::encodeVariant(GetParam().value).toHex().toStdString(),
              fromHex(GetParam().hex).toHex().toStdString());
}

// Plain integers are Int32; the other kinds stored as integers carry a two-byte tag, d9 and then
// b7fd (47101) for Int16, b7fe (47102) for Int64, b7ff (47103) for Currency and b800 (47104) for
// dates. Currency{15000} is thus the tag and 19 3a98, since 3a98 is 15000. A day before the zero
// date is -86400000 ms, stored as 86399999, which is 05265bff. Changing a row means that messages
// from programs using the present form are read differently.
INSTANTIATE_TEST_SUITE_P(
    Documented, VariantWireForm,
    testing::Values(
        WireCase{"UnassignedIsUndefined", Variant(), "f7"}, WireCase{"NullIsNull", Variant::null(), "f6"},
        WireCase{"Int32IsAPlainInteger", Variant(-5), "24"},
        WireCase{"Int16IsTagged", Variant(std::int16_t(5)), "d9 b7fd 05"},
        WireCase{"Int64IsAlwaysTagged", Variant(std::int64_t(5)), "d9 b7fe 05"},
        WireCase{"CurrencyIsTaggedUnits", Variant(Currency{15000}), "d9 b7ff 19 3a98"},
        WireCase{"ZeroDateIsTaggedZero", Variant(DateTime()), "d9 b800 00"},
        WireCase{"DateBeforeZeroIsNegative", Variant(DateTime::fromMsecs(-86'400'000)),
                 "d9 b800 3a 0526 5bff"},
        WireCase{"DoubleIsDoublePrecision", Variant(1.5), "fb 3ff8 0000 0000 0000"},
        WireCase{"TextIsUtf8", Variant(QStringLiteral("ñ")), "62 c3b1"},
        WireCase{"ArrayIsDefinite", Variant{true, Variant::array(0)}, "82 f5 80"},
        // Integer heads take the fewest bytes that hold the value.
        WireCase{"LargestOneByteHead", Variant(23), "17"}, WireCase{"OneByteArgument", Variant(255), "18 ff"},
        WireCase{"TwoByteArgument", Variant(256), "19 0100"},
        WireCase{"FourByteArgument", Variant(65536), "1a 00010000"},
        WireCase{"NegativeOneByteArgument", Variant(-25), "38 18"},
        WireCase{"Int32Minimum", Variant(std::numeric_limits<std::int32_t>::min()), "3a 7fffffff"},
        WireCase{"Int64Maximum", Variant(std::numeric_limits<std::int64_t>::max()),
                 "d9 b7fe 1b 7fffffffffffffff"},
        WireCase{"Int64Minimum", Variant(std::numeric_limits<std::int64_t>::min()),
                 "d9 b7fe 3b 7fffffffffffffff"},
        WireCase{"LongTextHasATwoByteLength", Variant(QString(300, QLatin1Char('a'))), longTextHex.c_str()}),
    [](const testing::TestParamInfo<WireCase> &row) { return std::string(row.param.name); });

// What other encoders may send for the same values.
struct ForeignCase
{
    const char *name;
    const char *hex;
    // The type counts as well: an integer without a tag has no declared width, so the decoder must
    // choose it from the value.
    Variant expected;
};

class ForeignEncoding : public testing::TestWithParam<ForeignCase>
{
};

TEST_P(ForeignEncoding, isRead)
{
    // No sentinel is needed here, because none of the expected values is unassigned.
    Variant decoded;
    QString error;
    ASSERT_TRUE(CborCodec::decodeVariant(fromHex(GetParam().hex), decoded, &error)) << error.toStdString();
    EXPECT_TRUE(decoded.isIdentical(GetParam().expected)) << decoded.debugText().toStdString();
}

// Half and single floats widen to the same double, 1.5. Untagged integers become Int32 when they
// fit and Int64 otherwise: 3a 7fffffff is -2147483648 and still fits, 3a 80000000 is one lower and
// does not. 1a 00000005 spends four bytes on a 5 and is read all the same. Text, bytes and arrays
// of indefinite length run until the break byte ff, with the chunks joined, so "a" and "b" give
// "ab".
INSTANTIATE_TEST_SUITE_P(
    Standard, ForeignEncoding,
    testing::Values(ForeignCase{"HalfFloat", "f9 3e00", Variant(1.5)},
                    ForeignCase{"SingleFloat", "fa 3fc00000", Variant(1.5)},
                    ForeignCase{"WideIntegerWithoutTag", "1b 0000010000000000",
                                Variant(std::int64_t(1) << 40)},
                    ForeignCase{"LowestInt32", "3a 7fffffff", Variant(std::numeric_limits<int>::min())},
                    ForeignCase{"JustBelowInt32", "3a 80000000", Variant(std::int64_t(-2147483649LL))},
                    ForeignCase{"OverlongInteger", "1a 00000005", Variant(5)},
                    ForeignCase{"IndefiniteText", "7f 6161 6162 ff", Variant(QStringLiteral("ab"))},
                    ForeignCase{"IndefiniteBytes", "5f 4101 4102 ff", Variant(QByteArray("\x01\x02", 2))},
                    ForeignCase{"IndefiniteArray", "9f 01 9f ff ff", Variant{1, Variant::array(0)}}),
    [](const testing::TestParamInfo<ForeignCase> &row) { return std::string(row.param.name); });

struct MalformedCase
{
    const char *name;
    // Held as bytes rather than hex, so that a row can also be built from the encoder's own
    // output.
    QByteArray data;
    const char *messagePart;
};

class MalformedValue : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedValue, isAnErrorNamingTheFault)
{
    // A refusal must leave the caller's variable alone, which is checked below with this text.
    Variant decoded = Variant("untouched");
    QString error;
    EXPECT_FALSE(CborCodec::decodeVariant(GetParam().data, decoded, &error));
    EXPECT_TRUE(decoded.isIdentical(Variant("untouched")));
    // The byte position is part of each message; the fault itself is looked for without regard to
    // case.
    EXPECT_TRUE(error.startsWith(QLatin1String("Invalid CBOR at byte "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().messagePart), Qt::CaseInsensitive))
        << error.toStdString();
}

// The truncated rows promise more than they hold: 83 announces three elements and two follow. The
// huge ones do so on a large scale, such as 7a 40000000, a text of 1 GiB with a single byte behind
// it. 19 8000 is 32768, one above the Int16 range its tag demands. TooDeep puts one more array
// head, 81, in front of the deepest value allowed, which makes 65 levels; it is joined by hand
// because the encoder would throw.
INSTANTIATE_TEST_SUITE_P(
    Refused, MalformedValue,
    testing::Values(
        MalformedCase{"Nothing", QByteArray(), "end of"},
        MalformedCase{"TruncatedInteger", fromHex("19 01"), "end of"},
        MalformedCase{"TruncatedText", fromHex("63 6162"), "end of"},
        MalformedCase{"TruncatedArray", fromHex("83 01 02"), "end of"},
        MalformedCase{"TruncatedIndefiniteArray", fromHex("9f 01"), "end of"},
        MalformedCase{"InvalidUtf8", fromHex("62 fffe"), "UTF-8"},
        MalformedCase{"ReservedAdditionalInfo", fromHex("1c"), ""},
        MalformedCase{"LoneBreak", fromHex("ff"), ""},
        MalformedCase{"MapAsValue", fromHex("a1 6161 01"), "map is not a value"},
        MalformedCase{"ForeignTag", fromHex("c1 00"), "unsupported tag 1"},
        MalformedCase{"DateTagAroundText", fromHex("d9 b800 6161"), "must hold an integer"},
        MalformedCase{"Int16TagOutOfRange", fromHex("d9 b7fd 19 8000"), "16-bit"},
        MalformedCase{"DateOutOfRange", fromHex("d9 b800 1b 7fffffffffffffff"), "years 1 to 9999"},
        MalformedCase{"IntegerBeyond64Bits", fromHex("1b ffffffffffffffff"), "64-bit"},
        MalformedCase{"NegativeBeyond64Bits", fromHex("3b ffffffffffffffff"), "64-bit"},
        MalformedCase{"UnknownSimpleValue", fromHex("f8 20"), "simple value"},
        MalformedCase{"TrailingGarbage", fromHex("01 02"), "left over"},
        MalformedCase{"HugeDeclaredBytes", fromHex("5b 7fffffffffffffff 00"), ""},
        MalformedCase{"HugeDeclaredText", fromHex("7a 40000000 61"), ""},
        MalformedCase{"HugeDeclaredArray", fromHex("9b 7fffffffffffffff 01"), ""},
        MalformedCase{"WrongChunkInIndefiniteBytes", fromHex("5f 6161 ff"), ""},
        MalformedCase{"TooDeep", CborCodec::encodeVariant(nested(CborCodec::maxDepth)).prepend('\x81'),
                      "nested deeper than 64"}),
    [](const testing::TestParamInfo<MalformedCase> &row) { return std::string(row.param.name); });

TEST(CborEncoder, refusesNestingTheDecoderWouldRefuse)
{
    // The encoder throws instead of writing something that the other side could not read back.
    EXPECT_THROW(CborCodec::encodeVariant(nested(CborCodec::maxDepth + 1)), Exception);

    // In a request the map and the argument array take two levels.
    RpcRequest request{
        QStringLiteral("X"), QStringLiteral("Echo"), QString(), {nested(CborCodec::maxDepth - 2)}};
    RpcRequest decoded;
    ASSERT_TRUE(CborCodec::decodeRequest(CborCodec::encodeRequest(request), decoded));
    EXPECT_TRUE(decoded.args.at(0).isIdentical(request.args.at(0)));
    // One level more than above: 63 arrays plus the two levels of the message make 65, past the
    // limit of 64. The nesting allowed for an argument is therefore smaller than for a value
    // encoded on its own.
    request.args = {nested(CborCodec::maxDepth - 1)};
    EXPECT_THROW(CborCodec::encodeRequest(request), Exception);
}

TEST(CborMessages, requestAndReplyRoundTripEveryField)
{
    // The arguments mix a nested array, an unassigned value and a text, so positions and types can
    // be told apart. The ñ in the session makes its UTF-8 length differ from its number of
    // characters.
    const RpcRequest request{
        QStringLiteral("QNmEasig.QNmEasigDmr"),
        QStringLiteral("EjecutarSQL"),
        QStringLiteral("tok-ñ"),
        {Variant{QStringLiteral("DELETE NM_HJEFE WHERE COD_EMPR = :E"), 1}, Variant(), QString()}};
    RpcRequest r;
    QString error;
    ASSERT_TRUE(CborCodec::decodeRequest(CborCodec::encodeRequest(request), r, &error))
        << error.toStdString();
    EXPECT_EQ(r.progId, request.progId);
    EXPECT_EQ(r.method, request.method);
    EXPECT_EQ(r.session, request.session);
    ASSERT_EQ(r.args.size(), 3);
    // Wrapping both lists as arrays lets one isIdentical() compare their length, order and types.
    EXPECT_TRUE(Variant(r.args).isIdentical(Variant(request.args)));

    RpcReply reply;
    // A refusal that also carries a result and arguments: the codec has to transport every field
    // whatever `ok` says.
    reply.ok = false;
    reply.result = Variant(std::int16_t(1));
    reply.args = {Variant::array(0), Variant(someTime)};
    reply.error = QStringLiteral("Error al iniciar sesión");
    reply.session = QStringLiteral("abc");
    RpcReply p;
    ASSERT_TRUE(CborCodec::decodeReply(CborCodec::encodeReply(reply), p, &error)) << error.toStdString();
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.result.isIdentical(reply.result));
    EXPECT_TRUE(Variant(p.args).isIdentical(Variant(reply.args)));
    EXPECT_EQ(p.error, reply.error);
    EXPECT_EQ(p.session, reply.session);
}

TEST(CborMessages, optionalKeysDefaultAndUnknownKeysAreSkipped)
{
    RpcRequest r;
    // The map reads {"obj": "x", "m": "y", "zz": [1]}. The unknown key holds an array, so the
    // decoder has to step over a whole nested value and not just one byte. The session and
    // arguments are absent.
    ASSERT_TRUE(CborCodec::decodeRequest(fromHex("a3 636f626a 6178 616d 6179 627a7a 8101"), r));
    EXPECT_EQ(r.progId, QStringLiteral("x"));
    EXPECT_EQ(r.method, QStringLiteral("y"));
    EXPECT_TRUE(r.session.isEmpty());
    EXPECT_TRUE(r.args.isEmpty());

    RpcReply p;
    // {"ok": true} is the smallest reply accepted.
    ASSERT_TRUE(CborCodec::decodeReply(fromHex("a1 626f6b f5"), p));
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.result.isEmpty());
}

class MalformedRequest : public testing::TestWithParam<MalformedCase>
{
};

// Looser than the test for single values: the message only has to contain the fault, and what is
// left in the request after a refusal is not checked.
TEST_P(MalformedRequest, isAnErrorNamingTheFault)
{
    RpcRequest r;
    QString error;
    EXPECT_FALSE(CborCodec::decodeRequest(GetParam().data, r, &error));
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().messagePart), Qt::CaseInsensitive))
        << error.toStdString();
}

// The keys are spelled out in hex: 63 6f626a is "obj", 61 6d is "m" and 61 61 is "a". DuplicateKey
// repeats "obj" with a different value, so neither the first nor the last may silently win.
// TrailingAfterMap is a complete request with one byte too many. In KeyWithoutValue the map
// announces two pairs and ends after the second key.
INSTANTIATE_TEST_SUITE_P(
    Refused, MalformedRequest,
    testing::Values(MalformedCase{"NotAMap", fromHex("80"), "must be a map"},
                    MalformedCase{"NoObject", fromHex("a1 616d 6178"), "'obj'"},
                    MalformedCase{"NoMethod", fromHex("a1 636f626a 6178"), "'m'"},
                    MalformedCase{"EmptyMethod", fromHex("a2 636f626a 6178 616d 60"), "'m'"},
                    MalformedCase{"ObjectNotText", fromHex("a2 636f626a 01 616d 6178"), "'obj' must be text"},
                    MalformedCase{"ArgsNotArray", fromHex("a3 636f626a 6178 616d 6179 6161 01"),
                                  "'a' must be"},
                    MalformedCase{"MapInsideArgs", fromHex("a3 636f626a 6178 616d 6179 6161 81a0"), "map"},
                    MalformedCase{"DuplicateKey", fromHex("a2 636f626a 6178 636f626a 6179"), "duplicate key"},
                    MalformedCase{"KeyNotText", fromHex("a1 01 02"), "keys must be text"},
                    MalformedCase{"KeyWithoutValue", fromHex("a2 636f626a 6178 616d"), "end of"},
                    MalformedCase{"TrailingAfterMap", fromHex("a2 636f626a 6178 616d 6179 00"), "left over"},
                    MalformedCase{"Truncated", fromHex("a2 636f626a 61"), "end of"}),
    [](const testing::TestParamInfo<MalformedCase> &row) { return std::string(row.param.name); });

TEST(CborMessages, replyNeedsABooleanOk)
{
    RpcReply p;
    QString error;
    // {"r": 1} has no "ok", so success can't be taken for granted from the presence of a result.
    EXPECT_FALSE(CborCodec::decodeReply(fromHex("a1 6172 01"), p, &error));
    EXPECT_TRUE(error.contains(QLatin1String("'ok'"))) << error.toStdString();
    // {"ok": 1} is refused as well: an integer is not converted to a Boolean.
    EXPECT_FALSE(CborCodec::decodeReply(fromHex("a1 626f6b 01"), p, &error));
    EXPECT_TRUE(error.contains(QLatin1String("'ok' must be a Boolean"))) << error.toStdString();
}

TEST(CborDiagnostic, showsOurTagsAndValues)
{
    RpcReply reply;
    reply.result = Variant{Variant(DateTime()), Variant(), Variant(std::int16_t(7))};
    // In this notation a tagged value is the tag's number with the content in brackets, so the
    // zero date reads 47104(0) and the Int16 seven 47101(7).
    const QString diag = CborCodec::diagnosticNotation(CborCodec::encodeReply(reply));
    EXPECT_TRUE(diag.contains(QLatin1String("47104(0)"))) << diag.toStdString();
    EXPECT_TRUE(diag.contains(QLatin1String("undefined"))) << diag.toStdString();
    EXPECT_TRUE(diag.contains(QLatin1String("47101(7)"))) << diag.toStdString();
    // An array of three with one element present. Broken input is reported inside the returned
    // text, not by an exception, so a damaged message can still be printed.
    EXPECT_TRUE(CborCodec::diagnosticNotation(fromHex("83 01")).contains(QLatin1String("error at byte")));
}

// Messages in the forms our encoder writes are read by a fast road, everything else by the general
// reader, which also names the faults. Whatever the bytes, the answer must be the one the general reader
// alone gives: the same values of the same types, or the same refusal.
class CborReadingRoads : public testing::Test
{
protected:
    // The same bytes go through the request and the reply decoders, whichever they were meant for,
    // because a message of the wrong kind must also be refused in the same words.
    static void expectSameAnswer(const QByteArray &data)
    {
        RpcRequest fast, general;
        QString fastError, generalError;
        const bool fastOk = CborCodec::decodeRequest(data, fast, &fastError);
        const bool generalOk = cbordetail::decodeRequestGeneral(data, general, &generalError);
        // An ASSERT leaves only this helper, not the test that called it, so a caller in a loop
        // has to ask HasFatalFailure() itself.
        ASSERT_EQ(fastOk, generalOk) << data.toHex(' ').toStdString() << ": " << generalError.toStdString();
        if (fastOk) {
            EXPECT_EQ(fast.progId, general.progId);
            EXPECT_EQ(fast.method, general.method);
            EXPECT_EQ(fast.session, general.session);
            EXPECT_TRUE(Variant(fast.args).isIdentical(Variant(general.args)))
                << data.toHex(' ').toStdString();
        } else {
            // The texts must be equal in full, the byte position included.
            EXPECT_EQ(fastError, generalError);
        }

        RpcReply fastReply, generalReply;
        const bool fastReplyOk = CborCodec::decodeReply(data, fastReply, &fastError);
        const bool generalReplyOk = cbordetail::decodeReplyGeneral(data, generalReply, &generalError);
        ASSERT_EQ(fastReplyOk, generalReplyOk)
            << data.toHex(' ').toStdString() << ": " << generalError.toStdString();
        if (fastReplyOk) {
            EXPECT_EQ(fastReply.ok, generalReply.ok);
            EXPECT_TRUE(fastReply.result.isIdentical(generalReply.result)) << data.toHex(' ').toStdString();
            EXPECT_TRUE(Variant(fastReply.args).isIdentical(Variant(generalReply.args)));
            EXPECT_EQ(fastReply.error, generalReply.error);
            EXPECT_EQ(fastReply.session, generalReply.session);
        } else {
            EXPECT_EQ(fastError, generalError);
        }
    }

    // The message, every beginning of it, and every byte of it replaced by a handful of others that turn
    // a head into another type, length or width.
    static void expectSameAnswerAround(const QByteArray &message)
    {
        expectSameAnswer(message);
        // Starts at length 0, the empty message, and stops one byte short of the whole, which was
        // checked above.
        for (qsizetype n = 0; n < message.size(); ++n)
            expectSameAnswer(message.left(n));
        const unsigned char others[] = {0x00, 0x17, 0x18, 0x1b, 0x1f, 0x3b, 0x5f, 0x7f, 0x9f, 0xa0,
                                        0xbf, 0xc1, 0xd9, 0xf8, 0xf9, 0xfa, 0xfb, 0xff, 0xc3, 0xed};
        for (qsizetype at = 0; at < message.size(); ++at) {
            for (const unsigned char other : others) {
                QByteArray changed = message;
                changed[at] = char(other);
                expectSameAnswer(changed);
                // Without this, one disagreement could be repeated for each later position.
                // Differences found by an EXPECT do not stop the loop.
                if (HasFatalFailure())
                    return;
            }
        }
    }
};

TEST_F(CborReadingRoads, giveTheSameAnswerForEveryMessageAndEveryDamageToIt)
{
    // Values of each kind, many at the edge of their range, so that the damage falls on many
    // different heads. The text has UTF-8 sequences of one to four bytes (A, ñ, €, 😀), so broken
    // sequences of each length are tried too. -0.0 differs from 0.0 only in its sign bit.
    const VariantList values{
        Variant(),
        Variant::null(),
        true,
        Variant(std::int16_t(-32768)),
        Variant(std::numeric_limits<std::int32_t>::min()),
        Variant(std::numeric_limits<std::int64_t>::max()),
        Variant(std::int64_t(-5)),
        Variant(-0.0),
        Variant(Currency{std::numeric_limits<std::int64_t>::min()}),
        Variant(DateTime::encode(9999, 12, 31, 23, 59, 59, 999)),
        Variant(DateTime::encode(1, 1, 1)),
        QStringLiteral("Asignación ñ € 😀"),
        Variant(QByteArray("\x00\xff", 2)),
        Variant{Variant{1, QStringLiteral("x")}, Variant::array(0)},
    };
    RpcRequest request{QStringLiteral("QNmEasig.QNmEasigDmr"), QStringLiteral("ProviderFetch"),
                       QStringLiteral("tok-ñ"), values};
    expectSameAnswerAround(CborCodec::encodeRequest(request));

    RpcReply reply;
    // The list that was the arguments of the request is now one array inside the result, which
    // puts the same values one level deeper into another part of the message.
    reply.result = Variant(values);
    reply.args = {Variant(std::int64_t(1) << 40), QString()};
    reply.error = QStringLiteral("sin error");
    reply.session = QStringLiteral("abc");
    expectSameAnswerAround(CborCodec::encodeReply(reply));
}

TEST_F(CborReadingRoads, giveTheSameAnswerForFormsOnlyOtherEncodersWrite)
{
    const char *const messages[] = {
        "a2 636f626a 6178 616d 6179",                             // minimal request
        "a3 636f626a 6178 616d 6179 627a7a 8101",                 // unknown key
        "bf 636f626a 6178 616d 6179 ff",                          // indefinite map
        "a3 636f626a 6178 616d 6179 6161 9f 01 f9 3c00 ff",       // indefinite arguments, half float
        "a3 636f626a 6178 616d 6179 6161 81 fa 3fc00000",         // single float
        "a3 636f626a 7f 6178 ff 616d 6179 6161 80",               // indefinite text
        "a3 636f626a 6178 616d 6179 6161 81 63 efbbbf",           // byte order mark
        "a3 636f626a 6178 616d 6179 6161 81 63 efbfbe",           // noncharacter
        "a3 636f626a 6178 616d 6179 6161 81 63 eda080",           // an encoded surrogate
        "a3 636f626a 6178 616d 6179 6161 81 62 c0af",             // overlong form
        "a3 636f626a 6178 616d 6179 6161 81 3b 7fffffffffffffff", // the smallest 64-bit integer
        "a3 636f626a 6178 616d 6179 6161 81 3b 8000000000000000", // one beyond it
        "a3 636f626a 6178 616d 6179 6161 81 1b 8000000000000000", // beyond the signed range
        "a3 636f626a 6178 616d 6179 6161 81 d9 b7fd 3a 00007fff", // 16-bit tag below its range
        "a3 636f626a 6178 616d 6179 6161 81 d9 b800 c1 00",       // tag inside a tag
        "a3 636f626a 6178 616d 6179 6161 81 f8 17",               // a simple value in two bytes
        "a2 626f6b f5 6172 f0",                                   // reply with an unassigned simple value
        "a2 626f6b f5 626f6b f4",                                 // duplicate ok
        "a3 626f6b f4 6161 80 6165 60",                           // refusal, empty error
    };
    // Only agreement is asked for: the table does not say which of these forms are accepted.
    for (const char *hex : messages)
        expectSameAnswer(fromHex(hex));
    // The deepest nesting allowed, and one level more (which our encoder would not write).
    const QByteArray deepest = CborCodec::encodeRequest(
        {QStringLiteral("x"), QStringLiteral("y"), {}, {nested(CborCodec::maxDepth - 2)}});
    // Two levels for the message and 62 for the argument reach the limit of 64 exactly.
    expectSameAnswer(deepest);
    expectSameAnswer(QByteArray(deepest).replace(QByteArray("\x81\x81"), QByteArray("\x81\x81\x81")));
}

// Debian's python3-cbor2, an independent implementation, reads what we write and writes what we read.
class StandardCbor : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed path comes first because Debian installs the module for the system's
        // interpreter; another python3 found through PATH may lack it.
        m_python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3");
        QProcess probe;
        probe.start(m_python, {QStringLiteral("-c"), QStringLiteral("import cbor2")});
        // Covers an interpreter that does not start, one that hangs for 20 seconds and one without
        // the module. A fatal failure in SetUp() keeps the test body from running, so a missing
        // module shows up as a failed test and not as a skipped one.
        if (!probe.waitForFinished(20'000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            FAIL() << "python3 with the cbor2 module is needed (Debian python3-cbor2, see scripts/setup)";
    }

    // Returns what the script printed. The checks are EXPECTs because an ASSERT can't be used in a
    // function that returns a value.
    QByteArray runPython(const char *script, const QByteArray &input)
    {
        QProcess python;
        python.start(m_python, {QStringLiteral("-c"), QString::fromUtf8(script)});
        python.write(input);
        // The script reads its input to the end, so without closing the channel it would wait
        // until the time-out.
        python.closeWriteChannel();
        EXPECT_TRUE(python.waitForFinished(20'000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Removes the line end that print() adds. Binary output passes here too, so it must not
        // begin or end with a byte that counts as white space; the request built below starts with
        // a map head and ends in 00.
        return python.readAllStandardOutput().trimmed();
    }

    QString m_python;
};

// Prints a decoded message as one line of plain text. The test for bool has to come before the one
// for int, since in Python True is also an int. Texts are shown as the hex of their UTF-8 bytes,
// which keeps the output independent of the console's encoding, and keys are sorted so that their
// order in the message doesn't matter.
const char *describeScript = R"py(
import sys, cbor2
def d(v):
    if v is cbor2.undefined: return "undefined"
    if v is None: return "null"
    if isinstance(v, bool): return "true" if v else "false"
    if isinstance(v, int): return "int(%d)" % v
    if isinstance(v, float): return "float(%r)" % v
    if isinstance(v, str): return "str(%s)" % v.encode("utf-8").hex()
    if isinstance(v, bytes): return "bytes(%s)" % v.hex()
    if isinstance(v, list): return "[" + ",".join(d(x) for x in v) + "]"
    if isinstance(v, dict): return "{" + ",".join("%s:%s" % (k, d(v[k])) for k in sorted(v)) + "}"
    if isinstance(v, cbor2.CBORTag): return "tag%d(%s)" % (v.tag, d(v.value))
    return "?" + type(v).__name__
print(d(cbor2.loads(sys.stdin.buffer.read())))
)py";

TEST_F(StandardCbor, independentDecoderReadsOurReply)
{
    RpcReply reply;
    reply.result = Variant{Variant(),
                           Variant::null(),
                           Variant(true),
                           Variant(-7),
                           Variant(std::int16_t(3)),
                           Variant(std::numeric_limits<std::int64_t>::min()),
                           Variant(0.5),
                           Variant(Currency{25000}),
                           Variant(DateTime::fromMsecs(-1)),
                           Variant(QStringLiteral("ñ")),
                           Variant(QByteArray("\x00\x01", 2)),
                           Variant::array(0)};
    reply.args = {Variant(1)};
    reply.error = QStringLiteral("e");
    // The session was left empty and no "s" key is expected for it. Texts appear as hex, so "e" is
    // str(65) and "ñ" is str(c3b1). Int32 values come without a tag, while the Int16, Int64,
    // Currency and date values show tags 47101 to 47104 around a bare integer.
    EXPECT_EQ(
        runPython(describeScript, CborCodec::encodeReply(reply)).toStdString(),
        "{a:[int(1)],e:str(65),ok:true,"
        "r:[undefined,null,true,int(-7),tag47101(int(3)),tag47102(int(-9223372036854775808)),float(0.5),"
        "tag47103(int(25000)),tag47104(int(-1)),str(c3b1),bytes(0001),[]]}");
}

TEST_F(StandardCbor, ourDecoderReadsAnIndependentRequest)
{
    // The raw literal leaves the \x00 escapes for Python to interpret, and the script writes to
    // the binary buffer of stdout so that no text encoding alters the bytes. It reads nothing,
    // hence the empty input.
    const QByteArray bytes = runPython(R"py(
import sys, cbor2
sys.stdout.buffer.write(cbor2.dumps({"obj": "QNmEasig.QNmEasigDmr", "m": "Echo", "s": "tok", "a": [
    7, -2**40, 1.25, "año", b"\x00\x01", None, cbor2.undefined, True, [1, [2]],
    cbor2.CBORTag(47104, 86400000)]}))
)py",
                                       QByteArray());
    RpcRequest r;
    QString error;
    ASSERT_TRUE(CborCodec::decodeRequest(bytes, r, &error)) << error.toStdString();
    EXPECT_EQ(r.progId, QStringLiteral("QNmEasig.QNmEasigDmr"));
    EXPECT_EQ(r.session, QStringLiteral("tok"));
    // cbor2 adds no tags to its integers, so 7 must arrive as Int32 and -2**40 as Int64 by size
    // alone. None becomes null and undefined becomes unassigned, which stay distinct. The tagged
    // 86400000 ms are exactly one day after the zero date, 30 December 1899.
    const Variant expected{7,
                           Variant(-(std::int64_t(1) << 40)),
                           1.25,
                           QStringLiteral("año"),
                           QByteArray("\x00\x01", 2),
                           Variant::null(),
                           Variant(),
                           true,
                           Variant{1, Variant{2}},
                           Variant(DateTime::encodeDate(1899, 12, 31))};
    EXPECT_TRUE(Variant(r.args).isIdentical(expected)) << Variant(r.args).debugText().toStdString();
}

} // namespace
