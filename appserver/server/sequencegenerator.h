#pragma once

#include "sessionstore.h"

#include <QString>
#include <memory>

namespace quorva::appserver {

class Database;

// The suite's sequence numbers (GenerarRMT): GN_CORMT keeps, per company, table and column, the last
// number handed out. next() takes the following one in a write transaction that increments the row
// before reading it, so two sessions, or two server instances on one database, never get the same
// number. A sequence that has no row yet starts after the highest number already in the column.
//
// When the number it would hand out is already in the column (someone wrote that number without the
// sequence), next() returns -1 and leaves the sequence as it was: the caller reports the collision and
// the sequence is set right by hand. The column is searched within the company when the table has a
// COD_EMPR column and the company is not 0 (the workflow's company-less sequences).
class SequenceGenerator
{
public:
    explicit SequenceGenerator(std::shared_ptr<Database> database)
        : m_database(std::move(database))
    {}

    // The number for the session of `call` (its user is the counter's audit user), checked with the
    // beginning of the write transaction. Throws quorva::Exception for a table or column that does not
    // exist or a column that does not hold numbers, DbError when the database fails, and
    // SessionStore::SessionRefused.
    int next(int company, const QString &table, const QString &column, SessionStore::CallSession &call);

private:
    std::shared_ptr<Database> m_database;
};

} // namespace quorva::appserver
