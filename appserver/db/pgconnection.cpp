#include "database.h"
#include "pgconnection_p.h"
#include "pgvalues.h"

#include <QLoggingCategory>
#include <QSet>
#include <cerrno>
#include <libpq-fe.h>
#include <limits>
#include <poll.h>
#include <thread>
#include <utility>

namespace quorva::appserver {

// Statements are logged at debug level only (the same category and threshold as the other engine).
Q_LOGGING_CATEGORY(lcPgSql, "quorva.appserver.sql", QtInfoMsg)

using namespace pgdetail;
using pgvalues::portableType;

// ---- connection ----------------------------------------------------------------------------------------

PgConnection::PgConnection(const QString &url, const PgOptions &options)
    : m_url(url)
    , m_options(options)
{
    connect();
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

namespace {

// Where a connection goes, for messages: never the password.
QString describeTarget(PGconn *conn)
{
    return QStringLiteral("%1 en %2:%3")
        .arg(fromUtf8(PQdb(conn)), fromUtf8(PQhost(conn)), fromUtf8(PQport(conn)));
}

PGconn *open(const QByteArray &url, const QByteArray &database, int timeoutS)
{
    const QByteArray timeout = QByteArray::number(timeoutS);
    QList<const char *> keys{"dbname", "client_encoding", "connect_timeout", "application_name"};
    QList<const char *> values{url.constData(), "UTF8", timeout.constData(), "quorva-appserver"};
    if (!database.isEmpty()) {
        keys.append("dbname");
        values.append(database.constData());
    }
    keys.append(nullptr);
    values.append(nullptr);
    return PQconnectdbParams(keys.constData(), values.constData(), 1);
}

} // namespace

void PgConnection::connect()
{
    const QByteArray url = m_url.toUtf8();
    m_conn = open(url, {}, m_options.connectTimeoutS);
    if (m_conn && PQstatus(m_conn) != CONNECTION_OK && m_options.create) {
        // The database may not exist yet: create it from the server's maintenance database. Creating
        // it when two servers start together is harmless: the second one's "already exists" is ignored.
        const QByteArray name = PQdb(m_conn);
        PGconn *admin = open(url, "postgres", m_options.connectTimeoutS);
        if (admin && PQstatus(admin) == CONNECTION_OK) {
            const char *params[] = {name.constData()};
            PGresult *found = PQexecParams(admin, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr,
                                           params, nullptr, nullptr, 0);
            const bool exists = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) > 0;
            PQclear(found);
            if (!exists) {
                char *quoted = PQescapeIdentifier(admin, name.constData(), size_t(name.size()));
                if (quoted) {
                    PQclear(PQexec(admin, QByteArray("CREATE DATABASE ") + quoted + " ENCODING 'UTF8'"));
                    PQfreemem(quoted);
                }
            }
        }
        PQfinish(admin);
        PQfinish(m_conn);
        m_conn = open(url, {}, m_options.connectTimeoutS);
    }
    if (!m_conn)
        throw DbError(DbError::Kind::Failed,
                      QStringLiteral("No se pudo conectar con la base de datos: sin memoria"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QStringLiteral("No se pudo conectar con la base de datos %1: %2")
                                    .arg(describeTarget(m_conn), fromUtf8(PQerrorMessage(m_conn)).trimmed());
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(DbError::Kind::Failed, message);
    }
    setUp();
}

void PgConnection::setUp()
{
    run(QStringLiteral("SET DateStyle = 'ISO, YMD'; SET TimeZone = 'UTC'; SET IntervalStyle = 'iso_8601'; "
                       "SET extra_float_digits = 1; SET standard_conforming_strings = on; "
                       "SET client_min_messages = warning; SET lock_timeout = %1")
            .arg(m_options.busyTimeoutMs),
        "session");
    // UPPER and LOWER must know accented letters. A database created with the "C" character type
    // changes only ASCII letters; there they are given the Unicode collation of the server.
    PGresult *r = PQexec(m_conn, "SELECT upper('ñá') = 'ÑÁ', "
                                 "EXISTS (SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu')");
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        m_rewriteCase = PQgetvalue(r, 0, 0)[0] != 't' && PQgetvalue(r, 0, 1)[0] == 't';
    PQclear(r);
    if (!m_options.clientRole.isEmpty()) {
        const auto prepareOne = [this](const char *name, const char *sql, int parameters) {
            PGresult *prepared = PQprepare(m_conn, name, sql, parameters, nullptr);
            const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
            const QString message = fromUtf8(PQresultErrorMessage(prepared)).trimmed();
            PQclear(prepared);
            if (!ok)
                throw DbError(
                    DbError::Kind::Failed,
                    QStringLiteral("No se pudo preparar la sesión con la base de datos: %1").arg(message));
        };
        prepareOne("qv_client_role",
                   "SELECT set_config('role', $1::text, $2::boolean), set_config('statement_timeout', "
                   "COALESCE(NULLIF($3::text, ''), current_setting('statement_timeout')), $2::boolean)",
                   3);
        prepareOne("qv_own_role", "SELECT set_config('role', 'none', $1::boolean)", 1);
        // A read of one client statement that needs no BEGIN: the pipeline's own transaction, made read
        // only (and given the role and the time-out) before the client's statement runs.
        prepareOne("qv_client_read",
                   "SELECT set_config('role', $1::text, true), set_config('statement_timeout', "
                   "COALESCE(NULLIF($2::text, ''), current_setting('statement_timeout')), true), "
                   "set_config('transaction_read_only', 'on', true)",
                   2);
    }
}

bool PgConnection::isBroken() const
{
    return !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
}

void PgConnection::poll()
{
    // A server that shuts down ends its idle sessions with a message and closes the socket; reading
    // both marks the session broken (the message and the end of the stream come in separate reads).
    // Only between transactions: inside one, what arrives belongs to its statements.
    if (!m_conn || m_inTransaction || PQstatus(m_conn) != CONNECTION_OK ||
        PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return;
    for (int reads = 0; reads < 4 && PQstatus(m_conn) == CONNECTION_OK; ++reads) {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        if (::poll(&socket, 1, 0) <= 0 || !PQconsumeInput(m_conn))
            break;
    }
}

int PgConnection::serverProcessId() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}

void PgConnection::reopenIfBroken()
{
    if (!isBroken() || m_inTransaction)
        return;
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw DbError(DbError::Kind::Failed,
                      QStringLiteral("No se pudo conectar con la base de datos %1: %2")
                          .arg(describeTarget(m_conn), fromUtf8(PQerrorMessage(m_conn)).trimmed()));
    // Prepared statements and session settings lived in the session that is gone.
    ++m_generation;
    m_role = Role::Own;
    m_statements.clear();
    m_statementOrder.clear();
    setUp();
}

namespace {
// How long a read looks for the engine's answer before it sleeps. An engine on the same machine answers
// a fetch of a page in about a hundred microseconds, and a thread that sleeps for it pays a wake-up that
// costs a few tens more on a busy virtual machine. An engine that answers later turns the look off
// until it answers within it again, so a distant one costs no more than one look now and then.
constexpr auto replyLookTime = std::chrono::microseconds(150);
} // namespace

PgConnection::ReplyLook::ReplyLook(PgConnection &connection, bool wanted)
    : m_connection(connection)
    , m_wanted(wanted)
    , m_start(Clock::now())
{
    m_connection.m_looking = m_wanted && m_connection.m_lookPays;
}

PgConnection::ReplyLook::~ReplyLook()
{
    m_connection.m_looking = false;
    if (m_wanted)
        m_connection.m_lookPays = Clock::now() - m_start <= replyLookTime;
}

bool PgConnection::waitForInput(bool &cancelled)
{
    int timeout = -1;
    if (m_deadline != Clock::time_point{} && !cancelled) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            // The engine answers a cancelled statement with query_canceled, read as its result.
            if (PGcancel *cancel = PQgetCancel(m_conn)) {
                char error[256];
                PQcancel(cancel, error, int(sizeof error));
                PQfreeCancel(cancel);
            }
            cancelled = true;
            return true;
        }
        timeout = int(std::min<long long>(left.count() + 1, std::numeric_limits<int>::max()));
    }
    pollfd fd{PQsocket(m_conn), POLLIN, 0};
    if (fd.fd < 0)
        return false;
    if (m_looking) {
        const auto end = Clock::now() + replyLookTime;
        while (::poll(&fd, 1, 0) == 0) {
            if (Clock::now() >= end)
                break;
            std::this_thread::yield();
        }
    }
    const int rc = ::poll(&fd, 1, timeout);
    if (rc < 0 && errno != EINTR)
        return false;
    return rc <= 0 || PQconsumeInput(m_conn);
}

PgConnection::Outcome PgConnection::await(const char *what)
{
    Outcome out;
    bool cancelled = false;
    ResultPtr failure;
    for (;;) {
        if (PQisBusy(m_conn)) {
            if (!waitForInput(cancelled))
                break;
            continue;
        }
        PGresult *raw = PQgetResult(m_conn);
        if (!raw)
            break;
        ResultPtr r(raw, ResultDeleter());
        if (isFailure(PQresultStatus(raw))) {
            if (!failure)
                failure = r;
        } else if (!failure) {
            out.result = r;
        }
    }
    settle(out, failure, what);
    return out;
}

void PgConnection::settle(Outcome &out, const std::shared_ptr<PGresult> &failure, const char *what) const
{
    out.lost = PQstatus(m_conn) == CONNECTION_BAD;
    if (failure) {
        out.result = failure;
        out.sqlState = fromUtf8(PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE));
        out.message = fromUtf8(PQresultErrorField(failure.get(), PG_DIAG_MESSAGE_PRIMARY));
        out.detail = fromUtf8(PQresultErrorField(failure.get(), PG_DIAG_MESSAGE_DETAIL));
        out.table = fromUtf8(PQresultErrorField(failure.get(), PG_DIAG_TABLE_NAME));
        out.column = fromUtf8(PQresultErrorField(failure.get(), PG_DIAG_COLUMN_NAME));
        if (out.message.isEmpty())
            out.message = fromUtf8(PQresultErrorMessage(failure.get())).trimmed();
    } else if (out.lost || !out.result) {
        out.lost = out.lost || !out.result;
        out.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
    } else {
        out.ok = true;
    }
    if (!out.ok)
        qCDebug(lcPgSql) << what << "failed:" << out.sqlState << out.message;
}

// ---- transactions and the catalogue --------------------------------------------------------------------

void PgConnection::begin(TransactionKind kind)
{
    if (m_inTransaction)
        throw DbError(DbError::Kind::Failed,
                      QStringLiteral("Ya hay una transacción en curso en esta conexión"));
    m_endedEarly = false;
    m_commitFailure.reset();
    m_role = Role::Own;
    m_readOnce = kind == TransactionKind::ReadOnce;
    if (kind != TransactionKind::Write) {
        // Sent with the first statement: a read costs no round trip of its own to begin. A session
        // known to be gone is opened anew now, before anything is prepared on it.
        reopenIfBroken();
        m_pendingBegin = QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        m_commitWithNext = kind == TransactionKind::ReadOnce;
        m_inTransaction = true;
        return;
    }
    m_pendingBegin = QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED READ WRITE");
    m_pendingLock = QStringLiteral("SELECT pg_advisory_xact_lock%1(%2)")
                        .arg(m_rowLockedWrites ? QStringLiteral("_shared") : QString())
                        .arg(writerLockKey);
    m_commitWithNext = false;
    // A read handed to runWithNext (the check of the caller's session) takes the BEGIN and the lock along
    // in its own round trip when it runs, which its caller has it do before anything else; otherwise the
    // writer begins, and waits for the lock, now.
    if (m_waiting.isEmpty())
        sendBegin();
    m_inTransaction = true;
}

void PgConnection::sendBegin()
{
    const QString lock = std::exchange(m_pendingLock, QString());
    const QString sql = lock.isEmpty() ? m_pendingBegin : m_pendingBegin + QStringLiteral("; ") + lock;
    m_pendingBegin.clear();
    const bool wasIn = m_inTransaction;
    m_inTransaction = false; // a lost session may be opened anew: nothing of the transaction ran yet
    for (int attempt = 0;; ++attempt) {
        reopenIfBroken();
        try {
            run(sql, "begin");
            break;
        } catch (const DbError &) {
            // A session that went away while idle in the pool fails its first command; nothing ran, so
            // the transaction starts again on a new session.
            if (isBroken() && attempt == 0)
                continue;
            if (!isBroken() && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                PQclear(PQexec(m_conn, "ROLLBACK"));
            m_commitWithNext = false;
            throw;
        }
    }
    m_inTransaction = wasIn;
}

void PgConnection::commit()
{
    m_readOnce = false;
    if (m_endedEarly) {
        m_endedEarly = false; // its last statement ran with the COMMIT
        if (std::optional<DbError> failure = std::exchange(m_commitFailure, std::nullopt))
            throw *failure;
        return;
    }
    m_commitWithNext = false;
    if (m_inTransaction && !m_pendingBegin.isEmpty()) {
        // Nothing ran: there is nothing to commit on the server either.
        m_pendingBegin.clear();
        m_pendingLock.clear();
        m_inTransaction = false;
        return;
    }
    if (!m_inTransaction)
        throw DbError(DbError::Kind::Failed, QStringLiteral("No hay una transacción en curso"));
    if (isBroken()) {
        m_inTransaction = false;
        throw DbError(
            DbError::Kind::Failed,
            QStringLiteral("Se perdió la conexión con la base de datos; no se confirmó ningún cambio"));
    }
    if (PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        // The engine would answer COMMIT with a rollback and no error.
        rollback();
        throw abortedTransaction();
    }
    try {
        run(QStringLiteral("COMMIT"), "commit");
    } catch (...) {
        m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE && !isBroken();
        if (m_inTransaction)
            rollback();
        throw;
    }
    m_inTransaction = false;
}

void PgConnection::rollback()
{
    m_inTransaction = false;
    m_role = Role::Own;
    m_readOnce = false;
    m_endedEarly = false;
    m_commitFailure.reset();
    m_commitWithNext = false;
    m_pendingBegin.clear();
    m_pendingLock.clear();
    if (isBroken() || PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        return; // the server rolled back what the lost session had begun
    run(QStringLiteral("ROLLBACK"), "rollback");
}

bool PgConnection::inTransaction() const
{
    return m_inTransaction;
}

void PgConnection::savepoint(const QString &name)
{
    run(QStringLiteral("SAVEPOINT %1").arg(m_dialect.quoteName(name)), "savepoint");
}

void PgConnection::releaseSavepoint(const QString &name)
{
    run(QStringLiteral("RELEASE SAVEPOINT %1").arg(m_dialect.quoteName(name)), "savepoint");
}

void PgConnection::rollbackToSavepoint(const QString &name)
{
    const QString quoted = m_dialect.quoteName(name);
    // Undoes a role taken after the savepoint too: the next statement takes the one it needs anew.
    m_role = Role::Unknown;
    run(QStringLiteral("ROLLBACK TO SAVEPOINT %1; RELEASE SAVEPOINT %1").arg(quoted), "savepoint");
}

SchemaCatalog PgConnection::readCatalog()
{
    const StatementGuard *guard = m_guard;
    m_guard = nullptr;
    // Read when a guarded statement first needs it, which may be inside a read whose BEGIN has not been
    // sent: the catalogue's statements run on their own, and the read keeps its round trip.
    struct Aside
    {
        PgConnection &c;
        QString begin = std::exchange(c.m_pendingBegin, QString());
        QString lock = std::exchange(c.m_pendingLock, QString());
        bool commit = std::exchange(c.m_commitWithNext, false);
        QList<Statement *> waiting = std::exchange(c.m_waiting, {});
        bool in = std::exchange(c.m_inTransaction, c.m_inTransaction &&begin.isEmpty());
        ~Aside()
        {
            c.m_pendingBegin = begin;
            c.m_pendingLock = lock;
            c.m_commitWithNext = commit;
            c.m_waiting = waiting;
            c.m_inTransaction = in;
        }
    } aside{*this};
    SchemaCatalog catalog;
    try {
        QHash<QString, TableInfo> tables;
        QStringList order;
        {
            // The engine's own catalogue rather than information_schema: the same facts (the type named
            // as information_schema names it, the declared length, the numeric precision and scale) in
            // a few milliseconds instead of tens, which every pool start and every migration pays.
            std::unique_ptr<DbStatement> columns = prepare(QStringLiteral(
                "SELECT c.relname, a.attname, format_type(a.atttypid, NULL), "
                "CASE WHEN a.atttypid IN (1042, 1043) AND a.atttypmod > 0 THEN a.atttypmod - 4 END, "
                "CASE WHEN a.attnotnull THEN 'NO' ELSE 'YES' END, "
                "CASE WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN ((a.atttypmod - 4) >> 16) & 65535 END, "
                "CASE WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN (a.atttypmod - 4) & 65535 END "
                "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') AND a.attnum > 0 "
                "AND NOT a.attisdropped ORDER BY c.relname, a.attnum"));
            while (columns->next()) {
                const QString table = columns->value(0).toString().toUpper();
                if (!tables.contains(table)) {
                    order.append(table);
                    tables[table].name = table;
                }
                ColumnInfo c;
                c.name = columns->value(1).toString().toUpper();
                QString type = columns->value(2).toString();
                const Variant length = columns->value(3);
                if (!length.isNull())
                    type += QStringLiteral("(%1)").arg(length.toInt64());
                else if (type == QLatin1String("numeric") && !columns->value(5).isNull())
                    type += QStringLiteral("(%1,%2)")
                                .arg(columns->value(5).toInt64())
                                .arg(columns->value(6).toInt64());
                c.declaredType = portableType(type);
                c.type = fieldTypeOfDeclared(c.declaredType, &c.size);
                c.notNull = columns->value(4).toString() == QLatin1String("NO");
                tables[table].columns.append(c);
            }
        }
        {
            std::unique_ptr<DbStatement> keys = prepare(QStringLiteral(
                "SELECT c.relname, a.attname, k.position "
                "FROM pg_catalog.pg_constraint p JOIN pg_catalog.pg_class c ON c.oid = p.conrelid "
                "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                "CROSS JOIN LATERAL unnest(p.conkey) WITH ORDINALITY AS k(attnum, position) "
                "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
                "WHERE p.contype = 'p' AND n.nspname = current_schema()"));
            while (keys->next()) {
                auto it = tables.find(keys->value(0).toString().toUpper());
                if (it == tables.end())
                    continue;
                for (ColumnInfo &c : it->columns) {
                    if (c.name == keys->value(1).toString().toUpper())
                        c.keyPosition = int(keys->value(2).toInt64());
                }
            }
        }
        for (const QString &name : std::as_const(order))
            catalog.addTable(tables.take(name));
        {
            // Functions the database defines itself, and any that runs with its owner's rights: no
            // client statement calls them (the engine's own, in pg_catalog, are judged by name).
            std::unique_ptr<DbStatement> functions =
                prepare(QStringLiteral("SELECT DISTINCT lower(p.proname) FROM pg_catalog.pg_proc p "
                                       "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                       "WHERE n.nspname <> 'pg_catalog' OR p.prosecdef"));
            QSet<QString> refused;
            while (functions->next())
                refused.insert(functions->value(0).toString());
            m_refusedFunctions = refused;
        }
    } catch (...) {
        m_guard = guard;
        throw;
    }
    m_guard = guard;
    m_tables.clear();
    m_judged.clear();
    m_catalog = catalog;
    return catalog;
}

std::unique_ptr<DbConnection> connectPostgres(const QString &url, const DatabaseOptions &options)
{
    PgOptions pg;
    pg.create = options.create;
    pg.busyTimeoutMs = options.busyTimeoutMs;
    pg.clientRole = options.clientRole;
    return std::make_unique<PgConnection>(url, pg);
}

} // namespace quorva::appserver
