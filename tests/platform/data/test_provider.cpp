#include "platform/data/provider.h"

#include <gtest/gtest.h>

using namespace quorva;

// The one mapping SQuery and the application server's catalogue both type columns with: a column read
// through either must come out the same.
TEST(DeclaredType, MapsThePortableTypesAndTheirSizes)
{
    struct Case
    {
        const char *declared;
        FieldType type;
        int size;
    };
    const Case cases[] = {
        {"VARCHAR(8)", FieldType::String, 8},
        {"character varying ( 12 )", FieldType::String, 12},
        {"CHAR(1)", FieldType::String, 1},
        {"SMALLINT", FieldType::SmallInt, 0},
        {"int", FieldType::Integer, 0},
        {"BIGINT", FieldType::LargeInt, 0},
        {"NUMERIC(12,2)", FieldType::Float, 0},
        {"double precision", FieldType::Float, 0},
        {"DATE", FieldType::DateTime, 0}, // the suite's dates carry a time of day
        {"TIMESTAMP", FieldType::DateTime, 0},
        {"TEXT", FieldType::Memo, 0},
        {"BLOB", FieldType::Blob, 0},
        {"BYTEA", FieldType::Blob, 0},
        {"", FieldType::Unknown, 0},
        {"VARCHAR(8", FieldType::Unknown, 0},
        {"JSONB", FieldType::Unknown, 0},
    };
    for (const Case &c : cases) {
        int size = -1;
        EXPECT_EQ(fieldTypeOfDeclared(QString::fromLatin1(c.declared), &size), c.type) << c.declared;
        EXPECT_EQ(size, c.size) << c.declared;
    }
    EXPECT_EQ(fieldTypeOfDeclared(QStringLiteral("VARCHAR(3)")), FieldType::String); // size optional
}
