#pragma once

// What the two halves of the PostgreSQL connection share: the connection and its session
// (pgconnection.cpp) and the statements, their preparation and their round trips (pgstatement.cpp).
// Private to them.
#include "pgconnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <libpq-fe.h>
#include <memory>

namespace quorva::appserver {

Q_DECLARE_LOGGING_CATEGORY(lcPgSql)

namespace pgdetail {

using Clock = std::chrono::steady_clock;

inline QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::shared_ptr<PGresult>;

// What commit() says of a transaction a failed statement ended.
inline DbError abortedTransaction()
{
    return DbError(
        DbError::Kind::Failed,
        QStringLiteral("La transacción fue anulada por un error anterior; no se confirmó ningún cambio"));
}

inline bool isFailure(ExecStatusType status)
{
    return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR;
}

} // namespace pgdetail

struct PgConnection::TableColumns
{
    QString table; // upper case
    struct Column
    {
        QString name; // upper case
        QString declaredType;
    };
    QHash<int, Column> columns; // by attribute number
};

struct PgConnection::Prepared
{
    QString sql;
    QByteArray name;
    int generation = 0;
    bool needsTypes = false; // the engine could not tell a parameter's type: prepare per kinds of values
    int parameterCount = 0;
    QList<unsigned> parameterTypes;
    QList<ResultColumn> columns;
    QList<unsigned> columnTypes;
    bool readOnly = false;
};

struct PgConnection::Outcome
{
    pgdetail::ResultPtr result;
    bool ok = false;
    bool lost = false;
    QString sqlState;
    QString message;
    QString detail;
    QString table;        // the constraint's table, for constraint failures
    QString column;       // the column, for a missing required value
    bool aborted = false; // not run: an earlier statement of the same round trip failed
};

} // namespace quorva::appserver
