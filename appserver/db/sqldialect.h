#pragma once

#include "platform/core/variant.h"
#include "platform/data/provider.h"

#include <QString>

namespace quorva::appserver {

class SchemaCatalog;
class SuiteStatement;

// How one engine writes what the suite's SQL dialect says. translate() does the part every engine shares
// and asks the engine's hooks for the rest:
//
// - "DELETE table WHERE …" (no FROM, as the suite writes it) gets its FROM;
// - each ":NAME" becomes the engine's placeholder for the parameter's number by first appearance, so a
//   name used twice is one parameter with one value;
// - a column that holds text compared with a number (a numeric literal, or a parameter whose value is a
//   number) is compared by its numeric value, as the suite's databases convert it: "COD_CARG > 50000"
//   must not be a comparison of texts, where "6" would be above "50000".
//
// What the engine does by its own functions (Unicode-aware UPPER and LOWER, date-times compared with
// date literals) is the connection's business, not the text's.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;

    virtual QString engine() const = 0;                // "sqlite"
    virtual QString placeholder(int number) const = 0; // 1-based
    virtual QString quoteName(const QString &name) const = 0;
    // An expression giving the numeric value of `expression` (text that is not a number gives null).
    virtual QString numericValueOf(const QString &expression) const = 0;
    // A comparison that is true when both sides are equal or both are null.
    virtual QString nullSafeEquals(const QString &lhs, const QString &rhs) const = 0;
    // One statement of a portable migration (CREATE TABLE / CREATE INDEX with the portable types) in the
    // engine's DDL.
    virtual QString translateDdl(const QString &portableStatement) const = 0;

    // values holds the parameters' values by number - 1 (as many as the statement has parameters; fewer
    // are treated as unknown kinds). The result has the same parameters, in the same order.
    QString translate(const SuiteStatement &statement, const VariantList &values,
                      const SchemaCatalog &catalog) const;

    // The type a parameter takes from its context: the column it is compared with, assigned to or
    // inserted into. Unknown when nothing tells.
    static QList<FieldType> parameterTypes(const SuiteStatement &statement, const SchemaCatalog &catalog);

protected:
    // `sign` and the number ("?3", "$3"); the first ones are made once, since the server writes one for
    // every value of every delta row.
    static QString numberedPlaceholder(char sign, int number);
};

class SqliteDialect final : public SqlDialect
{
public:
    // The collation every date-time column gets in SQLite: compares the texts as the date-times they
    // stand for, so '2024-03-01' equals a stored midnight value and orders before any later time.
    static constexpr const char *timestampCollation = "QV_DATETIME";
    // The function numericValueOf() writes.
    static constexpr const char *numberFunction = "QV_NUMBER";

    QString engine() const override { return QStringLiteral("sqlite"); }
    QString placeholder(int number) const override;
    QString quoteName(const QString &name) const override;
    QString numericValueOf(const QString &expression) const override;
    QString nullSafeEquals(const QString &lhs, const QString &rhs) const override;
    QString translateDdl(const QString &portableStatement) const override;
};

} // namespace quorva::appserver
