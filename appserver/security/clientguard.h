#pragma once

#include "appserver/db/connection.h"

#include <QStringList>

namespace quorva::appserver {

// What client statements may touch, whatever their text says. The rules hold for every statement a
// client sends or makes the server build (fetch, execute, apply, EjecutarSQL), on both engines: each
// engine's analysis asks check() about every table and column a statement reads or writes.
//
// - the credential hash GN_USUAR.HAS_CLAV reads as null everywhere (select lists, "*", conditions:
//   no statement can return or probe it) and can never be written;
// - the mailbox password GN_USUAR.PAS_MBOX is written only by the server (sealed) and never through
//   client SQL, where it would be stored in the clear;
// - who a user is and what it may do is administration, not client work: users are never created or
//   deleted, and their code, employee, state, type and permission letters (COD_USUA, COD_EMPL, EST_USUA,
//   TIP_USUA, PER_USUA) never changed, by client SQL; nor are rows of the rights tables GN_UPROG
//   (programs), GN_UEMPR (companies) and QV_PARAM (installation and company settings) written. Clients
//   still read all of them;
// - the server's session and schema-version tables (QV_SESION, QV_MIGRA) are out of reach: a client
//   that could insert a session row could pose as anybody;
// - no transaction control, schema change, PRAGMA or ATTACH: transactions and the schema belong to the
//   server, and a statement must not leave the database in a state the next request does not expect;
// - in read-only mode nothing may be written at all; with writable tables only those may be.
//
// An Update asked with an empty column stands for a change of columns the analysis could not name; the
// rules take it as a change of any column of the table.
class ClientGuard final : public StatementGuard
{
public:
    struct Options
    {
        bool readOnly = true;
        QStringList writableTables;      // empty: every table the rules above allow
        bool serverWritesSealed = false; // the statement is the server's own apply with sealed values
    };
    explicit ClientGuard(Options options);
    // The rules of a client's read (readOnly) and of a client's write to any table it may write: a guard
    // keeps nothing of a call, so one of each serves every request and thread.
    static const ClientGuard &reads();
    static const ClientGuard &writes();

    Verdict check(Action action, const QString &table, const QString &column, QString *reason) const override;
    // Every option, as given: the answers depend on nothing else.
    QString rulesKey() const override { return m_key; }

    static bool isHiddenColumn(const QString &table, const QString &column);
    static bool isSealedColumn(const QString &table, const QString &column);
    static bool isServerTable(const QString &table);

private:
    Options m_options;
    QString m_key;
};

// Sets a guard on a connection for the lifetime of this object; the one in force before comes back after.
class GuardScope
{
public:
    // guard null: no rules within the scope (the server's own statements).
    GuardScope(DbConnection &connection, const StatementGuard *guard)
        : m_connection(connection)
        , m_before(connection.guard())
    {
        m_connection.setGuard(guard);
    }
    GuardScope(DbConnection &connection, const StatementGuard &guard)
        : GuardScope(connection, &guard)
    {}
    ~GuardScope() { m_connection.setGuard(m_before); }
    GuardScope(const GuardScope &) = delete;
    GuardScope &operator=(const GuardScope &) = delete;

private:
    DbConnection &m_connection;
    const StatementGuard *m_before; // in force again after the scope
};

} // namespace quorva::appserver
