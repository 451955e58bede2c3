#pragma once

#include "platform/core/variant.h"

#include <QByteArray>
#include <QString>

namespace quorva::appserver::pgvalues {

// How values travel between the suite's variants and PostgreSQL's text forms (binary for BYTEA), for the
// statements of PgConnection.

// Type oids of the built-in types (they are fixed in every PostgreSQL installation).
enum : unsigned {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

// The portable spelling of an engine type, so the catalogue reads the same on every engine.
QString portableType(const QString &engineType);
// The type a value carries when the engine could not tell a parameter's type from the statement.
unsigned naturalOid(const Variant &v);
// A DOUBLE PRECISION in the engine's text form, "NaN" and the infinities included.
double parseDouble(const char *s, int size);
// An integer in the engine's text form; false for anything that does not read as one whole.
bool parseInteger(const char *s, int size, std::int64_t &out);
// A cell of a result by the engine's type of its column (integers Int64, NUMERIC Int64 when whole and
// Double otherwise, BOOLEAN Bool, BYTEA Bytes, dates and times DateTime, anything else String). Throws
// DbError for a date-time it cannot read; columnName is for the message.
Variant naturalValue(const char *s, int size, unsigned oid, const QString &columnName);
// A value in the text form of the parameter's type oid (binary for BYTEA): data and its format (0 text,
// 1 binary). An unassigned or null value gives nothing.
void encode(const Variant &v, unsigned oid, QByteArray &data, int &format);

} // namespace quorva::appserver::pgvalues
