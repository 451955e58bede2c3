#include "suitequery.h"

#include "schemacatalog.h"
#include "sqldialect.h"

namespace quorva::appserver {

SuiteQuery::SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog,
                       const SuiteStatement &statement, const VariantList &values)
{
    prepare(connection, catalog, statement, values);
}

SuiteQuery::SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog, const QString &text,
                       const VariantList &values)
{
    prepare(connection, catalog, SuiteStatement(text), values);
}

void SuiteQuery::prepare(DbConnection &connection, const SchemaCatalog &catalog,
                         const SuiteStatement &statement, const VariantList &values)
{
    if (statement.statementCount() > 1)
        throw DbError(DbError::Kind::Refused, QStringLiteral("Se admite una sola sentencia SQL por llamada"));
    const qsizetype expected = statement.parameterNames().size();
    if (values.size() != expected) {
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("La sentencia tiene %1 parámetros y se recibieron %2 valores")
                          .arg(expected)
                          .arg(values.size()));
    }
    const QString translated = connection.dialect().translate(statement, values, catalog);
    m_statement = connection.prepare(translated);
    // Placeholders the client wrote in the engine's own syntax stay unbound and read as null; only the
    // named parameters carry values.
    for (int i = 0; i < values.size(); ++i)
        m_statement->bind(i + 1, values[i]);
}

void SuiteQuery::run()
{
    while (m_statement->next()) {
    }
}

Variant SuiteQuery::scalar()
{
    if (!m_statement->next() || m_statement->columnCount() == 0)
        return {};
    Variant v = m_statement->value(0);
    run();
    return v;
}

} // namespace quorva::appserver
