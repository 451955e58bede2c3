#include "connection.h"

namespace quorva::appserver {

void DbConnection::execute(const QString &sql, const VariantList &values)
{
    std::unique_ptr<DbStatement> statement = prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        statement->bind(i + 1, values[i]);
    while (statement->next()) {
    }
}

Variant DbConnection::scalar(const QString &sql, const VariantList &values)
{
    std::unique_ptr<DbStatement> statement = prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        statement->bind(i + 1, values[i]);
    if (!statement->next() || statement->columnCount() == 0)
        return {};
    Variant value = statement->value(0);
    while (statement->next()) {
    }
    return value;
}

Transaction::Transaction(DbConnection &connection, TransactionKind kind)
    : m_connection(connection)
{
    m_connection.begin(kind);
}

Transaction::Transaction(DbConnection &connection, Begun)
    : m_connection(connection)
{}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.rollback();
    } catch (...) {
        // The connection goes back to its pool, which rolls back again or discards it.
    }
}

void Transaction::commit()
{
    m_connection.commit();
    m_open = false;
}

void Transaction::rollback()
{
    m_open = false;
    m_connection.rollback();
}

} // namespace quorva::appserver
