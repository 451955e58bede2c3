#pragma once

#include "sqldialect.h"

namespace quorva::appserver {

// The suite's SQL as PostgreSQL writes it: "$N" placeholders, names folded to lower case (the schema's
// names are unquoted, so that is how the server keeps them), BYTEA for bytes, date-times exact to the
// millisecond. A text that is not a number has no numeric value (null, never an error), so one stray
// value in a column never makes a whole query fail.
//
// What the engine does natively needs no translation: a "yyyy-mm-dd" literal compared with a TIMESTAMP
// column is read as that day's midnight, and UPPER/LOWER follow Unicode in a UTF8 database (the
// connection makes sure they do; see PgConnection).
class PostgresDialect final : public SqlDialect
{
public:
    QString engine() const override { return QStringLiteral("postgresql"); }
    QString placeholder(int number) const override;
    // The name folded to lower case (ASCII only, as the engine folds unquoted names) and quoted, so
    // "COD_EMPR" names the column the schema created as COD_EMPR.
    QString quoteName(const QString &name) const override;
    QString numericValueOf(const QString &expression) const override;
    QString nullSafeEquals(const QString &lhs, const QString &rhs) const override;
    // CREATE TABLE / ALTER TABLE: BLOB → BYTEA, TIMESTAMP and DATETIME → TIMESTAMP(3), DOUBLE and FLOAT →
    // DOUBLE PRECISION, CLOB → TEXT. Other statements pass unchanged.
    QString translateDdl(const QString &portableStatement) const override;

    // The engine's type for a portable declared type ("BLOB" → "BYTEA", "TIMESTAMP" → "TIMESTAMP(3)").
    static QString engineType(const QString &portableType);
};

} // namespace quorva::appserver
