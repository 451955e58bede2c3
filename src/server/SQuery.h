#pragma once

#include "platform/data/dataset.h"
#include "platform/data/stringlist.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace quorva {

// A dataset that reads a SQLite database directly, with no application server in between. The
// statement is the text of sql(); its ":NAME" parameters are bound by name from params() (rebuilt
// whenever the lines change, a parameter of the same name keeping its type and value; unassigned and
// null bind as NULL). open() runs the statement and reads every row into the cache; execSQL() runs a
// statement that returns no rows and answers the number of rows it changed. A text holding more than
// one statement is refused rather than run in part.
//
// The connection is either a handle the caller owns (setConnection, which must outlive the query) or a
// database file the query opens itself on first use (setDatabasePath; the file must exist).
//
// Column types come from the declared types (CHAR/VARCHAR(n) text of n, SMALLINT, INT/INTEGER, BIGINT,
// REAL/FLOAT/DOUBLE/NUMERIC, DATE/DATETIME/TIMESTAMP as date-times stored as "YYYY-MM-DD HH:MM:SS.mmm",
// TEXT as memo, BLOB); a computed column takes the type of its first non-null value.
//
// The records are read-only: a direct query has no table to write a posted record back to, and
// keeping an edit only in the cache would report a change as saved that never was.
//
// sMainTable names the table the query stands for; it is stored only.
class SQuery : public DataSet
{
    Q_OBJECT

public:
    explicit SQuery(QObject *parent = nullptr);
    ~SQuery() override;

    void setConnection(sqlite3 *db); // closes the query and any file it opened itself
    void setDatabasePath(const QString &path);
    const QString &databasePath() const { return m_path; }

    StringList &sql() { return m_sql; }
    const StringList &sql() const { return m_sql; }
    void setSql(const QStringList &lines);
    ParamList &params() { return m_params; }
    const ParamList &params() const { return m_params; }
    Param &paramByName(const QString &name);

    int execSQL();

    const QString &sMainTable() const { return m_sMainTable; }
    void setSMainTable(const QString &table) { m_sMainTable = table; }

    bool canModify() const override { return false; }

protected:
    void openData(QList<FieldDef> &defs, QList<VariantList> &rows) override;
    void writeRecord(int storeIndex, bool inserting, const VariantList &values) override;
    void removeRecord(int storeIndex) override;

private:
    class Statement;

    sqlite3 *connection();
    void releaseConnection();

    StringList m_sql;
    ParamList m_params;
    QString m_sMainTable;
    QString m_path;
    sqlite3 *m_db = nullptr;
    bool m_ownsDb = false;
};

} // namespace quorva
