/*
 * Checks both directions of the JSON text form of a Variant. One table of cases is parsed and
 * compared with the expected variant, and that expected variant is then written and compared with
 * the expected text. A second table holds texts the parser must refuse, each with the full message
 * it must give. Both tables run as parameterised tests, so a new case is a new row and its name
 * becomes part of the test name.
 */
#include "platform/core/exception.h"
#include "platform/rpc/variantjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace quorva;

namespace {

QString written(const Variant &value)
{
    // QJsonArray can hold a scalar such as null or 5 as its one element, so the value is wrapped
    // in an array to be written. Compact format adds no spaces or line ends, which leaves exactly
    // one bracket on each side to cut off: "[5]" has size 3, and mid(1, 1) gives "5".
    const QByteArray text =
        QJsonDocument(QJsonArray{VariantJson::toJson(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// What people type as arguments and read in the output: the text, the variant, and the text it is
// written back as (the same unless noted).
struct JsonCase
{
    const char *name;
    const char *text;
    Variant value;
    // Needed where writing drops the type or changes the spelling. The double 1000.0 is written as
    // 1000, which has no point or exponent and would read back as an integer. Null means the
    // written text must equal the text that was read.
    const char *writtenAs = nullptr;
};

class JsonValue : public testing::TestWithParam<JsonCase>
{
};

TEST_P(JsonValue, readsAsTheVariantAndIsWrittenBack)
{
    const JsonCase &c = GetParam();
    const Variant read = VariantJson::parse(QString::fromUtf8(c.text));
    // isIdentical is used because the type matters as well as the value: 79123456.0 has to arrive
    // as a double, not as an equal integer. The debug text shows what was really read when this
    // fails.
    EXPECT_TRUE(read.isIdentical(c.value)) << read.debugText().toStdString();
    // Writes the expected variant, not the one just read, so a parsing mistake cannot hide a
    // writing mistake or cause a second failure here.
    EXPECT_EQ(written(c.value).toStdString(), c.writtenAs ? c.writtenAs : c.text);
}

// The number rows sit on the edges where the type changes: -2147483648 is still an Int32, while
// 2147483648 becomes an Int64. A Currency holds ten-thousandths, so "7.5" is 75000 and is written
// back as "7.5000". In the row with mixed numbers, the digits inside the string must not be
// counted as numbers, {"$int64":3.0} stays an Int64 in spite of its point, 4 is an Int32 and 5.0 a
// double.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonValue,
    testing::Values(
        JsonCase{"Null", "null", Variant::null()}, JsonCase{"Unassigned", R"({"$empty":true})", Variant()},
        JsonCase{"Boolean", "false", Variant(false)},
        JsonCase{"Int32", "-2147483648", Variant(-2147483647 - 1)},
        JsonCase{"JustPastInt32IsInt64", "2147483648", Variant(std::int64_t(2147483648LL))},
        JsonCase{"Int64Max", "9223372036854775807", Variant(std::numeric_limits<std::int64_t>::max())},
        JsonCase{"Int64Min", "-9223372036854775808", Variant(std::numeric_limits<std::int64_t>::min())},
        JsonCase{"Fraction", "0.1", Variant(0.1)},
        JsonCase{"PointMakesADouble", "79123456.0", Variant(79123456.0), "79123456"},
        JsonCase{"ExponentMakesADouble", "1e3", Variant(1000.0), "1000"},
        JsonCase{"ExplicitInt16", R"({"$int16":-7})", Variant(std::int16_t(-7)), "-7"},
        JsonCase{"ExplicitInt64", R"({"$int64":5})", Variant(std::int64_t(5)), "5"},
        JsonCase{"ExplicitDouble", R"({"$double":5})", Variant(5.0), "5"},
        JsonCase{"NumbersInsideTextAndTagsKeepTheirPlaces", R"(["1.5 y 2",{"$int64":3.0},4,5.0])",
                 Variant{QStringLiteral("1.5 y 2"), std::int64_t(3), 4, 5.0}, R"(["1.5 y 2",3,4,5])"},
        JsonCase{"Text", R"("Peña \"jefe\"")", Variant(QStringLiteral("Peña \"jefe\""))},
        JsonCase{"Currency", R"({"$currency":"-1234.5600"})", Variant(Currency{-12345600})},
        JsonCase{"CurrencyShortFraction", R"({"$currency":"7.5"})", Variant(Currency{75000}),
                 R"({"$currency":"7.5000"})"},
        JsonCase{"CurrencyMin", R"({"$currency":"-922337203685477.5808"})",
                 Variant(Currency{std::numeric_limits<std::int64_t>::min()})},
        JsonCase{"ZeroDate", R"({"$date":"1899-12-30T00:00:00.000"})", Variant(DateTime())},
        JsonCase{"DateAlone", R"({"$date":"2024-02-29"})", Variant(DateTime::encodeDate(2024, 2, 29)),
                 R"({"$date":"2024-02-29T00:00:00.000"})"},
        JsonCase{"DateWithMilliseconds", R"({"$date":"2024-03-01T08:15:30.125"})",
                 Variant(DateTime::encode(2024, 3, 1, 8, 15, 30, 125))},
        JsonCase{"Bytes", R"({"$bytes":"AP8K"})", Variant(QByteArray("\x00\xff\n", 3))},
        JsonCase{"EmptyArray", "[]", Variant::array(0)},
        JsonCase{"NestedArray", R"([1,[null,{"$empty":true}],[]])",
                 Variant{1, Variant{Variant::null(), Variant()}, Variant::array(0)}}),
    [](const testing::TestParamInfo<JsonCase> &row) { return std::string(row.param.name); });

struct BadJsonCase
{
    const char *name;
    const char *text;
    const char *message;
};

class BadJson : public testing::TestWithParam<BadJsonCase>
{
};

TEST_P(BadJson, isRefusedWithAMessage)
{
    try {
        // The result is dropped because only the exception counts. If nothing is thrown, the next
        // line records the failure; an exception of another type leaves the test body and is
        // reported by the test framework.
        VariantJson::parse(QString::fromUtf8(GetParam().text));
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        // Compares the whole message, so a change of wording, or of the order in which the
        // accepted keys are listed, needs a change in the table too.
        EXPECT_EQ(e.message().toStdString(), GetParam().message);
    }
}

// Some rows are the near neighbours of accepted values. 2023-02-29 fails because 2023 is no leap
// year, while 2024-02-29 is read. The amount 922337203685477.5808 is one ten-thousandth above the
// largest 64-bit count, although the same digits with a minus sign are the smallest valid
// Currency.
INSTANTIATE_TEST_SUITE_P(
    Refused, BadJson,
    testing::Values(
        BadJsonCase{"BareWord", "hola", "Valor JSON no válido: illegal number en la posición 0 de 'hola'"},
        BadJsonCase{"TwoValues", "1,2", "Valor JSON no válido: '1,2' debe ser un solo valor"},
        BadJsonCase{"PlainObject", R"({"$int64":1,"b":2})",
                    "Valor JSON no válido: objeto {\"$int64\":1,\"b\":2}: se espera una sola clave $date, "
                    "$empty, $bytes, "
                    "$currency, $int16, $int64 o $double"},
        BadJsonCase{"UnknownKey", R"({"$time":1})", "Valor JSON no válido: clave desconocida '$time'"},
        BadJsonCase{"EmptyNotTrue", R"({"$empty":1})", "Valor JSON no válido: $empty debe ser true"},
        BadJsonCase{"ImpossibleDate", R"({"$date":"2023-02-29"})",
                    "Valor JSON no válido: \"2023-02-29\" no es una fecha \"YYYY-MM-DDTHH:MM:SS.mmm\""},
        BadJsonCase{"BadBase64", R"({"$bytes":"A*"})",
                    "Valor JSON no válido: $bytes debe ser texto en base64"},
        BadJsonCase{"CurrencyTooPrecise", R"({"$currency":"1.23456"})",
                    "Valor JSON no válido: '1.23456' no es un importe (se espera por ejemplo \"1234.5600\")"},
        BadJsonCase{"CurrencyOutOfRange", R"({"$currency":"922337203685477.5808"})",
                    "Valor JSON no válido: el importe '922337203685477.5808' excede el rango de la moneda"},
        BadJsonCase{"Int16OutOfRange", R"({"$int16":40000})",
                    "Valor JSON no válido: $int16 debe ser un entero entre -32768 y 32767"},
        BadJsonCase{"Int64WithFraction", R"({"$int64":1.5})",
                    "Valor JSON no válido: $int64 debe ser un entero"}),
    [](const testing::TestParamInfo<BadJsonCase> &row) { return std::string(row.param.name); });

} // namespace
