/*
 * Pins down how a field converts values and text to its own type, shows them, guards them against
 * changes and describes itself. Most tests use a small host that builds a one-field in-memory
 * dataset and inserts a record, then write through setValue or setText and read the result back.
 * Two tables drive the bulk of the cases, one for conversion and one for edit text against display
 * text. The expected texts depend on process-wide format settings, which the host resets each time
 * it is built. Tests that need several fields build their dataset directly and do not reset those
 * settings.
 */
#include "platform/core/format.h"
#include "platform/data/datatestutil.h"
#include "platform/data/memorydataset.h"

#include <gtest/gtest.h>
#include <memory>

using namespace quorva;
using namespace quorva::test;

namespace {

// One declared field in a dataset with one record being inserted, so values can be set and read back.
// Conversions read text through the process-wide settings; the rows assume the default Spanish ones.
class FieldHost
{
public:
    FieldHost(FieldType type, int size = 0)
    {
        // Replaces whatever settings an earlier test may have left, since the decimal comma and
        // the day-first dates in the tables depend on them.
        FormatSettings::global() = FormatSettings();
        ds.setObjectName(QStringLiteral("QryPrueba"));
        // The field has to be declared before createDataSet, which builds the dataset from the
        // declared fields; append then gives the record that receives the values.
        field = ds.addField(QStringLiteral("CAMPO"), type, size);
        ds.createDataSet();
        ds.append();
    }
    MemoryDataSet ds;
    Field *field = nullptr;
};

// --- conversion of a value to the field's type

struct ConvertRow
{
    const char *name;
    FieldType type;
    // Limits String values only: the memo row passes 3 and still keeps all six characters. Rows of
    // types without a length pass 0.
    int size;
    Variant input;
    Variant stored;      // compared with isIdentical: type and value
    // A null pointer selects the success branch. When it is set, the test returns before it looks
    // at stored, so those rows leave stored as {}.
    const char *message; // the conversion error instead, when set
};

void PrintTo(const ConvertRow &row, std::ostream *os)
{
    *os << row.name;
}

class FieldConversion : public testing::TestWithParam<ConvertRow>
{
};

TEST_P(FieldConversion, StoresTheFieldsTypeOrRefuses)
{
    const ConvertRow &row = GetParam();
    FieldHost host(row.type, row.size);
    // Taken before the write so that a refused conversion can be shown to leave the field
    // untouched.
    const Variant before = host.field->value();
    if (row.message) {
        EXPECT_EQ(messageOf<EConvertError>([&] { host.field->setValue(row.input); }),
                  QString::fromUtf8(row.message));
        EXPECT_TRUE(host.field->value().isIdentical(before)) << "a refused value keeps the old one";
        return;
    }
    host.field->setValue(row.input);
    EXPECT_TRUE(host.field->value().isIdentical(row.stored))
        << host.field->value().debugText().toStdString() << " instead of "
        << row.stored.debugText().toStdString();
    // convert gets the original input again, not the stored value, so calling it directly must
    // give the same result as going through setValue.
    EXPECT_TRUE(host.field->convert(row.input).isIdentical(row.stored));
}

// The same day with and without a time, so rows that drop the time from one can expect the other.
const DateTime march15 = DateTime::encodeDate(2021, 3, 15);
const DateTime march15At1030 = DateTime::encode(2021, 3, 15, 10, 30);

// Integers round halves to the even neighbour, so 2.5 gives 2. Currency counts ten-thousandths:
// 12.34567 becomes 123456.7 and is stored as 123457, and "1234,5" as 12345000. Range errors are
// refused rather than wrapped: 40000 exceeds the 16-bit maximum of 32767, and 3,000,000,000
// exceeds the 32-bit one of 2,147,483,647. Text that is too long is cut instead of refused. Empty
// text becomes null for String and Integer alike. Text numbers need the decimal comma, so "1.5" is
// an error and not 15.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldConversion,
    testing::Values(
        ConvertRow{"textFromInteger", FieldType::String, 10, 42, "42", nullptr},
        ConvertRow{"textCutToItsSize", FieldType::String, 3, "abcdef", "abc", nullptr},
        ConvertRow{"emptyTextIsNull", FieldType::String, 10, "", Variant::null(), nullptr},
        ConvertRow{"unassignedIsNull", FieldType::String, 10, Variant(), Variant::null(), nullptr},
        ConvertRow{"memoIsNotCut", FieldType::Memo, 3, "abcdef", "abcdef", nullptr},
        ConvertRow{"integerFromText", FieldType::Integer, 0, " 12 ", 12, nullptr},
        ConvertRow{"integerFromDoubleRoundsHalfToEven", FieldType::Integer, 0, 2.5, 2, nullptr},
        ConvertRow{"integerFromEmptyTextIsNull", FieldType::Integer, 0, "", Variant::null(), nullptr},
        ConvertRow{
            "integerFromBadText", FieldType::Integer, 0, "12a", {}, "'12a' is not a valid integer value"},
        ConvertRow{
            "integerOverflow", FieldType::Integer, 0, std::int64_t(3'000'000'000), {}, "Arithmetic overflow"},
        ConvertRow{"smallIntFromInteger", FieldType::SmallInt, 0, 300, std::int16_t(300), nullptr},
        ConvertRow{"smallIntOverflow", FieldType::SmallInt, 0, 40000, {}, "Arithmetic overflow"},
        ConvertRow{"largeIntFromInteger", FieldType::LargeInt, 0, 7, std::int64_t(7), nullptr},
        ConvertRow{"floatFromDecimalComma", FieldType::Float, 0, "1,5", 1.5, nullptr},
        ConvertRow{"floatFromDecimalPointIsRefused",
                   FieldType::Float,
                   0,
                   "1.5",
                   {},
                   "'1.5' is not a valid floating point value"},
        ConvertRow{"floatFromInteger", FieldType::Float, 0, 3, 3.0, nullptr},
        ConvertRow{"currencyFromDouble", FieldType::Currency, 0, 12.34567, Currency{123457}, nullptr},
        ConvertRow{"currencyFromText", FieldType::Currency, 0, "1234,5", Currency{12345000}, nullptr},
        ConvertRow{"booleanFromText", FieldType::Boolean, 0, "TRUE", true, nullptr},
        ConvertRow{"booleanFromZero", FieldType::Boolean, 0, 0, false, nullptr},
        ConvertRow{"dateDropsTheTime", FieldType::Date, 0, march15At1030, march15, nullptr},
        ConvertRow{"dateFromText", FieldType::Date, 0, "15/03/2021", march15, nullptr},
        ConvertRow{"dateFromTextWithTime", FieldType::Date, 0, "15/03/2021 10:30", march15, nullptr},
        ConvertRow{
            "dateFromBadText", FieldType::Date, 0, "31/02/2021", {}, "'31/02/2021' is not a valid date"},
        ConvertRow{"timeDropsTheDate", FieldType::Time, 0, march15At1030, DateTime::encodeTime(10, 30),
                   nullptr},
        ConvertRow{"dateTimeFromText", FieldType::DateTime, 0, "15/03/2021 10:30", march15At1030, nullptr},
        ConvertRow{
            "dateTimeFromBadText", FieldType::DateTime, 0, "ayer", {}, "'ayer' is not a valid date and time"},
        ConvertRow{"blobFromText", FieldType::Blob, 0, "ab", QByteArray("ab"), nullptr},
        ConvertRow{"arrayIsRefused",
                   FieldType::Integer,
                   0,
                   Variant{1, 2},
                   {},
                   "Could not convert variant of type (Array) into type (Integer)"}),
    [](const testing::TestParamInfo<ConvertRow> &row) { return std::string(row.param.name); });

// --- text and display text

struct TextRow
{
    const char *name;
    FieldType type;
    Variant value;
    // Affects displayText() only. An empty format falls back to the type's plain text.
    const char *displayFormat;
    // Affects text() only: with "0.000" the value 1234.5 is edited as 1234,500 but still displayed
    // as 1234,5.
    const char *editFormat;
    const char *text;
    const char *displayText;
};

void PrintTo(const TextRow &row, std::ostream *os)
{
    *os << row.name;
}

class FieldText : public testing::TestWithParam<TextRow>
{
};

TEST_P(FieldText, UsesTheFormats)
{
    const TextRow &row = GetParam();
    FieldHost host(row.type, 40);
    host.field->setDisplayFormat(QString::fromUtf8(row.displayFormat));
    host.field->setEditFormat(QString::fromUtf8(row.editFormat));
    host.field->setValue(row.value);
    EXPECT_EQ(host.field->text(), QString::fromUtf8(row.text));
    EXPECT_EQ(host.field->displayText(), QString::fromUtf8(row.displayText));
}

// Formats are written with a point for decimals and a comma for thousands, while the output
// follows the settings: "#,###.00" shows 1234.5 as 1.234,50. A format of hashes alone shows zero
// as nothing. Currency{123450} is 12.345 and is displayed as 12,35, so this half is rounded up,
// unlike the half-to-even conversion to Integer. Null ignores the format. Memo, blob and graphic
// fields show a type marker instead of their content, in capitals when there is a value and in
// lower case when null.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldText,
    testing::Values(
        TextRow{"floatPlain", FieldType::Float, 1234.5, "", "", "1234,5", "1234,5"},
        TextRow{"floatDisplayFormat", FieldType::Float, 1234.5, "#,###.00", "", "1234,5", "1.234,50"},
        TextRow{"floatEditFormat", FieldType::Float, 1234.5, "", "0.000", "1234,500", "1234,5"},
        TextRow{"floatZeroWithHashes", FieldType::Float, 0.0, "#,###", "", "0", ""},
        TextRow{"integerGrouped", FieldType::Integer, 1234567, "#,#", "", "1234567", "1.234.567"},
        TextRow{"currencyExact", FieldType::Currency, Currency{123450}, "#,##0.00", "", "12,345", "12,35"},
        TextRow{"datePlain", FieldType::Date, march15, "", "", "15/03/2021", "15/03/2021"},
        TextRow{"dateDisplayFormat", FieldType::Date, march15, "yyyy-mmm-dd", "", "15/03/2021",
                "2021-mar-15"},
        TextRow{"dateTimePlain", FieldType::DateTime, march15At1030, "", "", "15/03/2021 10:30:00",
                "15/03/2021 10:30:00"},
        TextRow{"timePlain", FieldType::Time, DateTime::encodeTime(8, 5, 9), "", "", "08:05:09", "08:05:09"},
        TextRow{"nullIsEmpty", FieldType::Float, Variant::null(), "#,##0.00", "", "", ""},
        TextRow{"booleanDefaultTexts", FieldType::Boolean, true, "", "", "True", "True"},
        TextRow{"text", FieldType::String, "Jefe", "", "", "Jefe", "Jefe"},
        TextRow{"memo", FieldType::Memo, "largo", "", "", "(MEMO)", "(MEMO)"},
        TextRow{"memoNull", FieldType::Memo, Variant::null(), "", "", "(memo)", "(memo)"},
        TextRow{"blob", FieldType::Blob, QByteArray("x"), "", "", "(BLOB)", "(BLOB)"},
        TextRow{"graphicNull", FieldType::Graphic, Variant::null(), "", "", "(graphic)", "(graphic)"}),
    [](const testing::TestParamInfo<TextRow> &row) { return std::string(row.param.name); });

TEST(FieldBoolean, DisplayValuesAreShownAndRead)
{
    FieldHost host(FieldType::Boolean);
    Field *f = host.field;
    // The first word stands for true and the second for false. Reading ignores case, so "n" below
    // is taken as false.
    f->setDisplayValues(QStringLiteral("S;N"));
    EXPECT_EQ(f->displayValues(), QStringLiteral("S;N"));
    f->setText(QStringLiteral("n"));
    EXPECT_TRUE(f->value().isIdentical(Variant(false)));
    EXPECT_EQ(f->displayText(), QStringLiteral("N"));
    EXPECT_EQ(f->asString(), QStringLiteral("N"));
    // The word TRUE is still understood when display values are set, but the field reads back with
    // its own word, S.
    f->setText(QStringLiteral("TRUE"));
    EXPECT_EQ(f->text(), QStringLiteral("S"));
    EXPECT_EQ(messageOf<EConvertError>([&] { f->setText(QStringLiteral("quizá")); }),
              QStringLiteral("'quizá' is not a valid boolean value"));
    // Still true from the last accepted text, because the refused one changed nothing.
    EXPECT_TRUE(f->asBoolean());
    // Empty text clears the field to null; it does not mean false.
    f->setText(QString());
    EXPECT_TRUE(f->isNull());

    f->setDisplayValues(QStringLiteral("Activo"));
    f->setValue(false);
    EXPECT_EQ(f->displayText(), QString()) << "without a separator false shows nothing";
    f->setValue(true);
    EXPECT_EQ(f->displayText(), QStringLiteral("Activo"));
}

TEST(FieldText, GetAndSetTextHandlersReplaceTheConversion)
{
    // One character of storage is enough, since the handlers translate between the stored letter
    // and the full word.
    FieldHost host(FieldType::String, 1);
    Field *f = host.field;
    QList<bool> asked;
    f->setOnGetText([&](Field &field, QString &text, bool display) {
        // Records which reader asked: text() passes false and displayText() passes true. The
        // handler reads through asString(), which does not call it back; otherwise the list would
        // hold more than two entries.
        asked << display;
        text = field.asString() == QLatin1String("A") ? QStringLiteral("Activo") : QStringLiteral("Retirado");
    });
    // Must store with setValue, because setText would lead straight back into this handler. Here
    // "activo" is cut to "a" and stored as "A".
    f->setOnSetText([](Field &field, const QString &text) { field.setValue(text.left(1).toUpper()); });
    f->setText(QStringLiteral("activo"));
    EXPECT_EQ(f->value(), Variant("A"));
    EXPECT_EQ(f->text(), QStringLiteral("Activo"));
    EXPECT_EQ(f->displayText(), QStringLiteral("Activo"));
    EXPECT_EQ(asked, (QList<bool>{false, true}));
}

TEST(FieldReaders, NullReadsAsTheNeutralValue)
{
    FieldHost host(FieldType::Integer);
    Field *f = host.field;
    EXPECT_TRUE(f->value().isNull());
    EXPECT_TRUE(f->isNull());
    // The readers give the same result for null and for a real zero, so only isNull() can tell the
    // two apart.
    EXPECT_EQ(f->asInteger(), 0);
    EXPECT_EQ(f->asLargeInt(), 0);
    EXPECT_EQ(f->asFloat(), 0.0);
    EXPECT_EQ(f->asCurrency(), Currency{});
    EXPECT_FALSE(f->asBoolean());
    EXPECT_EQ(f->asDateTime(), DateTime());
    EXPECT_EQ(f->asString(), QString());
    EXPECT_TRUE(f->asBytes().isEmpty());
    f->setAsInteger(7);
    EXPECT_EQ(f->asString(), QStringLiteral("7"));
    EXPECT_EQ(f->asFloat(), 7.0);
    f->clear();
    EXPECT_TRUE(f->isNull());
}

TEST(FieldWrites, ReadOnlyAndCalculatedFieldsRefuseControls)
{
    MemoryDataSet ds;
    ds.setObjectName(QStringLiteral("QryPrueba"));
    Field *code = ds.addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
    // Calculated fields refuse changes from the start, without setReadOnly, whereas the lookup
    // field below accepts them.
    Field *calc = ds.addField(QStringLiteral("DtfNombre"), FieldType::String, 20, FieldKind::Calculated);
    Field *lookup = ds.addField(QStringLiteral("DtfCargo"), FieldType::String, 20, FieldKind::Lookup);
    ds.createDataSet();
    code->setDisplayLabel(QStringLiteral("Código"));
    code->setReadOnly(true);
    ds.append();
    // The write is refused with a database error rather than a conversion error, and the message
    // names the field by its display label, not by COD_EMPL.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { code->setValue(1); }),
              QStringLiteral("El campo 'Código' no se puede modificar"));
    EXPECT_FALSE(code->canModify());
    EXPECT_FALSE(calc->canModify());
    EXPECT_TRUE(lookup->canModify());
    code->setReadOnly(false);
    EXPECT_TRUE(code->canModify());
    ds.cancel();
    // The field's own read-only flag is off again by now, so the refusal that follows does not
    // come from it.
    ds.setReadOnly(true);
    EXPECT_FALSE(code->canModify());
}

TEST(FieldMetadata, DescribesItself)
{
    MemoryDataSet ds;
    Field *name = ds.addField(QStringLiteral("NOM_EMPL"), FieldType::String, 30);
    Field *code = ds.addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
    Field *when = ds.addField(QStringLiteral("FEC_DESD"), FieldType::DateTime);
    // These flags make COD_EMPL the key: toFieldDef() reports it as inKey, and keyFields() lists
    // it once the dataset is created.
    code->setProviderFlags(ProviderFlags{true, true, false});
    code->setRequired(true);
    EXPECT_EQ(name->index(), 0);
    EXPECT_EQ(code->index(), 1);
    // Without an explicit width, a String field takes its size, here 30, while Integer and
    // DateTime use fixed widths of 11 and 18. setDisplayWidth then replaces the 11 with 4.
    EXPECT_EQ(name->displayWidth(), 30);
    EXPECT_EQ(code->displayWidth(), 11);
    EXPECT_EQ(when->displayWidth(), 18);
    code->setDisplayWidth(4);
    EXPECT_EQ(code->displayWidth(), 4);
    EXPECT_EQ(code->displayLabel(), QStringLiteral("COD_EMPL")) << "the name until a label is given";

    const FieldDef def = code->toFieldDef();
    EXPECT_EQ(def.name, QStringLiteral("COD_EMPL"));
    EXPECT_EQ(def.type, FieldType::Integer);
    EXPECT_TRUE(def.required);
    EXPECT_TRUE(def.inKey);
    EXPECT_EQ(name->toFieldDef().size, 30);

    // Everything above works on fields of a dataset that is not yet created; the key and the three
    // definitions are checked only after this call.
    ds.createDataSet();
    EXPECT_EQ(ds.keyFields(), QStringList{"COD_EMPL"});
    EXPECT_EQ(ds.fieldDefs().size(), 3);
    // Storage types are coarser than field types: a Date is kept as a DateTime, so the conversion
    // itself has to drop the time.
    EXPECT_EQ(Field::storageType(FieldType::Date), VarType::DateTime);
    EXPECT_EQ(Field::storageType(FieldType::Memo), VarType::String);
    EXPECT_EQ(Field::storageType(FieldType::SmallInt), VarType::Int16);
}

} // namespace
