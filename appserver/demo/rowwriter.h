#pragma once

#include "appserver/db/connection.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quorva::appserver::demo {

// The audit triple that every suite table carries: who changed the row last, when, and how ("A" added,
// "M" modified).
struct AuditStamp
{
    QString user;
    DateTime time;
    QString state = QStringLiteral("A");
};

// Inserts rows into one table through a single prepared statement that is bound and run again for every
// row, so bulk loads pay for parsing and planning once. With an audit stamp the three audit columns come
// first and take the stamp's values unless a row brings its own. Counts the rows written.
class RowWriter
{
public:
    // Throws DbError when the statement cannot be prepared (a table or column the schema lacks).
    RowWriter(DbConnection &connection, const QString &table, const QStringList &columns,
              const AuditStamp *audit = nullptr);

    void insert(const VariantList &values);
    void insert(const AuditStamp &audit, const VariantList &values);

    QString table() const { return m_table; }
    qint64 count() const { return m_count; }

private:
    void run(const AuditStamp *audit, const VariantList &values);

    QString m_table;
    int m_columns = 0;
    const AuditStamp *m_audit = nullptr;
    std::unique_ptr<DbStatement> m_statement;
    qint64 m_count = 0;
};

} // namespace quorva::appserver::demo
