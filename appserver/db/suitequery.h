#pragma once

#include "connection.h"
#include "sqltext.h"

#include <QString>
#include <memory>

namespace quorva::appserver {

class SchemaCatalog;

// A statement written in the suite's dialect, translated for the connection's engine and bound: values
// are given per named parameter in order of first appearance (a name used twice takes one value).
// The server writes its own statements this way too, so every statement it runs goes through one
// translation, whatever the engine.
//
// Throws DbError (Refused) when the number of values differs from the number of parameters, when the
// text holds more than one statement, and whatever the engine raises while preparing.
class SuiteQuery
{
public:
    SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog, const SuiteStatement &statement,
               const VariantList &values);
    SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog, const QString &text,
               const VariantList &values = {});

    bool next() { return m_statement->next(); }
    Variant value(int index) const { return m_statement->value(index); }
    void appendRow(VariantList &row) const { m_statement->appendRow(row); }
    void writeRow(RowWriter &out) const { m_statement->writeRow(out); }
    int columnCount() const { return m_statement->columnCount(); }
    ResultColumn column(int index) const { return m_statement->column(index); }
    bool isReadOnly() const { return m_statement->isReadOnly(); }
    // See DbConnection::runWithNext.
    void runWithNext() { m_connection->runWithNext(*m_statement); }
    void run(); // steps through every row
    // The first column of the first row, unassigned when there is none.
    Variant scalar();

private:
    void prepare(DbConnection &connection, const SchemaCatalog &catalog, const QString &text,
                 const SuiteStatement *statement, const VariantList &values);

    DbConnection *m_connection = nullptr;
    std::unique_ptr<DbStatement> m_statement;
};

} // namespace quorva::appserver
