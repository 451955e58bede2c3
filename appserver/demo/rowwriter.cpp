/*
 * Prepares one INSERT in the constructor and runs it again for each row. Both insert() overloads
 * end in run(), which checks the row's width, binds by position, executes and resets. The column
 * order is fixed at construction, so run() has to bind in that same order.
 */
#include "rowwriter.h"

#include "appserver/db/sqldialect.h"
#include "platform/core/exception.h"

namespace quorva::appserver::demo {

// Only the pointer to the stamp is kept, so the stamp must outlive the writer.
RowWriter::RowWriter(DbConnection &connection, const QString &table, const QStringList &columns,
                     const AuditStamp *audit)
    : m_table(table)
    , m_columns(int(columns.size()))
    , m_audit(audit)
{
    QStringList names = columns;
    // With columns A and B and a stamp the list becomes ACT_USUA, ACT_HORA, ACT_ESTA, A, B, with
    // placeholders 1 to 5.
    if (audit)
        names =
            QStringList{QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA")} +
            names;
    QStringList placeholders;
    for (int i = 1; i <= names.size(); ++i)
        placeholders.append(connection.dialect().placeholder(i));
    m_statement = connection.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, names.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))));
}

void RowWriter::insert(const VariantList &values)
{
    run(m_audit, values);
}

void RowWriter::insert(const AuditStamp &audit, const VariantList &values)
{
    // Without a stamp at construction the statement has no audit placeholders, so the three extra
    // values would have nowhere to go.
    if (!m_audit)
        throw Exception(QStringLiteral("La tabla %1 se escribe sin columnas de auditoría").arg(m_table));
    run(&audit, values);
}

void RowWriter::run(const AuditStamp *audit, const VariantList &values)
{
    // A row of the wrong width would silently keep the previous row's values in the unbound columns.
    if (values.size() != m_columns)
        throw Exception(QStringLiteral("Fila de %1 con %2 valores para %3 columnas")
                            .arg(m_table)
                            .arg(values.size())
                            .arg(m_columns));
    int index = 1;
    if (audit) {
        m_statement->bind(index++, audit->user);
        m_statement->bind(index++, audit->time);
        m_statement->bind(index++, audit->state);
    }
    for (const Variant &value : values)
        m_statement->bind(index++, value);
    m_statement->next();
    m_statement->reset();
    ++m_count;
}

} // namespace quorva::appserver::demo
