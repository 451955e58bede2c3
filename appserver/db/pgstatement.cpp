// The statements of a PostgreSQL connection: preparing them on the server (and judging them first),
// running them alone or together in one round trip, reading their rows and reporting their failures.
#include "pgconnection_p.h"
#include "pgstatementguard.h"
#include "pgvalues.h"
#include "sqltext.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <libpq-fe.h>
#include <limits>
#include <utility>

namespace quorva::appserver {

using namespace pgdetail;
using namespace pgvalues;

namespace {

// Unicode-aware ("C"), where the engine would change only ASCII letters.
QString withUnicodeCase(const QString &sql)
{
    const QList<SqlToken> tokens = tokenizeSql(sql);
    QStringList out;
    for (const SqlToken &t : tokens)
        out.append(t.text);
    QList<int> sig;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens[i].isSignificant())
            sig.append(i);
    }
    for (int k = 0; k + 1 < sig.size(); ++k) {
        const SqlToken &t = tokens[sig[k]];
        if (!(t.isWord("UPPER") || t.isWord("LOWER")) || !tokens[sig[k + 1]].isPunct('('))
            continue;
        int depth = 0;
        for (int j = k + 1; j < sig.size(); ++j) {
            const SqlToken &u = tokens[sig[j]];
            if (u.isPunct('('))
                ++depth;
            else if (u.isPunct(')') && --depth == 0) {
                out[sig[j]] = QStringLiteral(" COLLATE \"und-x-icu\")");
                break;
            }
        }
    }
    return out.join(QString());
}

// The highest "$N" of a statement: its number of parameters.
int placeholderCount(const QString &sql)
{
    const QList<SqlToken> tokens = tokenizeSql(sql);
    int count = 0;
    for (int i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].isOperator("$") && tokens[i + 1].kind == SqlTokenKind::Number)
            count = std::max(count, tokens[i + 1].text.toInt());
    }
    return count;
}

} // namespace

// ---- prepared statements and results -------------------------------------------------------------------

class PgConnection::Statement final : public DbStatement
{
public:
    Statement(PgConnection &connection, std::shared_ptr<const PgConnection::Prepared> prepared, bool asClient)
        : m_connection(connection)
        , m_prepared(std::move(prepared))
        , m_asClient(asClient)
        , m_bound(m_prepared->parameterCount)
        , m_typedByValues(m_prepared->needsTypes)
    {}
    ~Statement() override { m_connection.m_waiting.removeAll(this); }

    int parameterCount() const override { return m_prepared->parameterCount; }

    void bind(int index, const Variant &value) override
    {
        if (index < 1 || index > m_bound.size())
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("La sentencia no tiene el parámetro %1").arg(index));
        if (value.isArray())
            throw DbError(
                DbError::Kind::Refused,
                QStringLiteral("El valor del parámetro %1 es un arreglo; se esperaba un valor simple")
                    .arg(index));
        m_bound[index - 1] = value;
    }

    bool next() override
    {
        if (!m_result) {
            if (m_ranTogether) {
                // It ran in another statement's round trip; what it got is read now.
                PgConnection::Outcome outcome = std::move(*m_ranTogether);
                m_ranTogether.reset();
                accept(std::move(outcome));
            } else {
                execute();
            }
        }
        if (m_row + 1 >= PQntuples(m_result.get()))
            return false;
        ++m_row;
        return true;
    }

    void reset() override
    {
        m_result.reset();
        m_ranTogether.reset();
        m_row = -1;
    }

    int columnCount() const override { return int(m_prepared->columns.size()); }
    ResultColumn column(int index) const override { return m_prepared->columns.at(index); }

    Variant value(int index) const override
    {
        if (!m_result || m_row < 0 || index < 0 || index >= PQnfields(m_result.get()))
            return Variant::null();
        return cell(m_result.get(), index);
    }

    void appendRow(VariantList &row) const override
    {
        const int count = columnCount();
        if (!rowWith(count)) {
            DbStatement::appendRow(row);
            return;
        }
        PGresult *r = m_result.get();
        for (int i = 0; i < count; ++i)
            row.append(cell(r, i));
    }

    void writeRow(RowWriter &out) const override
    {
        const int count = columnCount();
        if (!rowWith(count)) {
            DbStatement::writeRow(out);
            return;
        }
        PGresult *r = m_result.get();
        out.beginRow(count);
        for (int i = 0; i < count; ++i) {
            // A text goes on in the engine's UTF-8, without a string made of it in between.
            if (isText(m_prepared->columns.at(i).type) && !PQgetisnull(r, m_row, i))
                out.text(PQgetvalue(r, m_row, i), PQgetlength(r, m_row, i));
            else
                out.value(cell(r, i));
        }
    }

    bool isReadOnly() const override { return m_prepared->readOnly; }

private:
    // A current row with `count` columns at least: the checks value() makes for each column, made once for
    // a whole row.
    bool rowWith(int count) const { return m_result && m_row >= 0 && PQnfields(m_result.get()) >= count; }

    // The types cell() reads as text.
    static bool isText(FieldType type)
    {
        return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
    }

    // The value of column `index` of the current row, which exists.
    Variant cell(PGresult *r, int index) const
    {
        if (PQgetisnull(r, m_row, index))
            return Variant::null();
        const char *s = PQgetvalue(r, m_row, index);
        const int size = PQgetlength(r, m_row, index);
        const ResultColumn &c = m_prepared->columns.at(index);
        switch (c.type) {
        case FieldType::SmallInt:
        case FieldType::Integer: {
            std::int64_t i = 0;
            if (!parseInteger(s, size, i))
                break;
            if (c.type == FieldType::SmallInt && i >= std::numeric_limits<std::int16_t>::min() &&
                i <= std::numeric_limits<std::int16_t>::max())
                return Variant(std::int16_t(i));
            if (c.type == FieldType::Integer && i >= std::numeric_limits<std::int32_t>::min() &&
                i <= std::numeric_limits<std::int32_t>::max())
                return Variant(int(i));
            return Variant(std::int64_t(i));
        }
        case FieldType::LargeInt: {
            std::int64_t i = 0;
            if (parseInteger(s, size, i))
                return Variant(i);
            break;
        }
        case FieldType::Float:
            return Variant(parseDouble(s, size));
        case FieldType::String:
        case FieldType::WideString:
        case FieldType::Memo:
            return Variant(QString::fromUtf8(s, size));
        default:
            break;
        }
        return naturalValue(s, size, PQftype(r, index), c.name);
    }

    // The prepared form for the values bound now, on the session open now.
    void refresh()
    {
        if (m_typedByValues) {
            QList<unsigned> types;
            for (const Variant &v : m_bound)
                types.append(naturalOid(v));
            m_prepared = m_connection.prepared(m_prepared->sql, types);
        } else if (m_prepared->generation != m_connection.generation()) {
            // The session was opened anew since: the statement is prepared again (that has no effects).
            m_prepared = m_connection.prepared(m_prepared->sql, {});
        }
    }

    // Queues the statement with its values (the connection sends it).
    bool send()
    {
        const int count = int(m_bound.size());
        QList<QByteArray> data(count);
        QList<const char *> values(count, nullptr);
        QList<int> lengths(count, 0);
        QList<int> formats(count, 0);
        for (int i = 0; i < count; ++i) {
            if (m_bound[i].isNullOrEmpty())
                continue;
            const unsigned oid = i < m_prepared->parameterTypes.size() ? m_prepared->parameterTypes[i] : 0;
            encode(m_bound[i], oid, data[i], formats[i]);
            values[i] = data[i].constData();
            lengths[i] = int(data[i].size());
        }
        return PQsendQueryPrepared(m_connection.handle(), m_prepared->name.constData(), count,
                                   values.constData(), lengths.constData(), formats.constData(), 0) != 0;
    }

    void accept(PgConnection::Outcome outcome)
    {
        if (!outcome.ok)
            m_connection.raiseFrom(outcome, {});
        m_result = outcome.result;
        m_row = -1;
        m_connection.noteChanges(PQcmdStatus(m_result.get()), PQcmdTuples(m_result.get()));
    }

    // What it got in another statement's round trip, read at its next().
    void ranTogether(PgConnection::Outcome outcome)
    {
        m_result.reset();
        m_ranTogether = std::move(outcome);
    }

    void execute()
    {
        if (m_connection.m_endedEarly)
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("La transacción de una sola lectura ya terminó; la sentencia no se "
                                         "ejecutó"));
        m_connection.m_waiting.removeAll(this); // it runs now, with whatever else waits
        if (!m_connection.m_pendingBegin.isEmpty() || m_connection.m_commitWithNext ||
            !m_connection.m_waiting.isEmpty() || m_connection.needsRoleChange(m_asClient)) {
            m_connection.runTogether(*this);
            return;
        }
        m_connection.reopenIfBroken();
        refresh();
        if (!send()) {
            PgConnection::Outcome failed;
            failed.lost = PQstatus(m_connection.handle()) == CONNECTION_BAD;
            failed.message = fromUtf8(PQerrorMessage(m_connection.handle())).trimmed();
            m_connection.raiseFrom(failed, {});
        }
        accept(m_connection.await("statement"));
    }

    PgConnection &m_connection;
    std::shared_ptr<const PgConnection::Prepared> m_prepared;
    bool m_asClient; // prepared with a guard set: runs under the client role
    VariantList m_bound;
    bool m_typedByValues;
    ResultPtr m_result;
    std::optional<PgConnection::Outcome> m_ranTogether;
    int m_row = -1;

    friend class PgConnection;
};

using PgStatement = PgConnection::Statement;

// ---- running statements --------------------------------------------------------------------------------

void PgConnection::commitWithNext()
{
    if (m_inTransaction)
        m_commitWithNext = true;
}

void PgConnection::runWithNext(DbStatement &statement)
{
    auto *own = dynamic_cast<Statement *>(&statement);
    if (own && !m_waiting.contains(own))
        m_waiting.append(own);
}

bool PgConnection::needsRoleChange(bool asClient) const
{
    if (m_options.clientRole.isEmpty())
        return false;
    if (!m_inTransaction)
        return asClient; // outside a transaction the session has its own role between statements
    return m_role != (asClient ? Role::Client : Role::Own);
}

void PgConnection::runTogether(Statement &self)
{
    const QList<Statement *> others = std::exchange(m_waiting, {});
    const bool begin = !m_pendingBegin.isEmpty();
    const bool commit = m_commitWithNext;
    const bool inTransaction = m_inTransaction;
    const bool roles = !m_options.clientRole.isEmpty();
    // A read of one client statement needs neither BEGIN nor COMMIT: what travels up to the pipeline's
    // sync is one transaction of its own, which the sync commits (or rolls back after a failure). The
    // statement that takes the client role also makes it read only, before the client's statement
    // runs; the server's own statements before it only read. Two statements fewer for the engine.
    const bool implicitRead = begin && commit && m_readOnce && roles && self.m_asClient;

    // What travels, in order: the BEGIN, each statement with the role it needs taken just before it,
    // the COMMIT, and for a client's statement outside a transaction the session's own role given back.
    struct Entry
    {
        enum Kind { Begin, Lock, TakeRole, OwnRole, Run, Commit } kind;
        Statement *statement = nullptr;
    };
    QList<Entry> entries;
    Role role = begin ? Role::Own : (inTransaction ? m_role : Role::Own);
    if (begin && !implicitRead)
        entries.append(Entry{Entry::Begin});
    if (begin && !m_pendingLock.isEmpty())
        entries.append(Entry{Entry::Lock}); // a writer's: its statements run once it holds the lock
    QList<Statement *> all = others;
    all.append(&self);
    for (Statement *s : std::as_const(all)) {
        const Role wanted = roles && s->m_asClient ? Role::Client : Role::Own;
        if (roles && wanted != role)
            entries.append(Entry{wanted == Role::Client ? Entry::TakeRole : Entry::OwnRole});
        role = wanted;
        entries.append(Entry{Entry::Run, s});
    }
    if (commit && !implicitRead)
        entries.append(Entry{Entry::Commit});
    else if (!inTransaction && role == Role::Client)
        entries.append(Entry{Entry::OwnRole});
    const int count = int(entries.size());

    const QByteArray roleName = m_options.clientRole.toUtf8();
    const auto sendRole = [&](bool take) {
        // A role taken inside a transaction ends with it (or with a rollback to a savepoint before it);
        // outside one, a failure of the statement rolls back the implicit transaction of the pipeline,
        // the role taken with it included, and success runs the entry that gives it back. All are
        // prepared with the session (setUp), so a change of role costs the engine no parsing.
        const char *local = inTransaction || begin ? "true" : "false";
        if (!take) {
            const char *values[] = {local};
            return PQsendQueryPrepared(m_conn, "qv_own_role", 1, values, nullptr, nullptr, 0) == 1;
        }
        QByteArray timeout; // empty: the time-out in force stays
        if (m_deadline != Clock::time_point{} && (inTransaction || begin)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            timeout = QByteArray::number(qlonglong(std::max<long long>(1, left.count() + 1000)));
        }
        if (implicitRead) {
            const char *values[] = {roleName.constData(), timeout.constData()};
            return PQsendQueryPrepared(m_conn, "qv_client_read", 2, values, nullptr, nullptr, 0) == 1;
        }
        const char *values[] = {roleName.constData(), local, timeout.constData()};
        return PQsendQueryPrepared(m_conn, "qv_client_role", 3, values, nullptr, nullptr, 0) == 1;
    };

    QList<Outcome> outcomes;
    ResultPtr syncFailure;
    for (int attempt = 0;; ++attempt) {
        syncFailure.reset();
        if (begin && isBroken()) {
            // Nothing of the transaction has run yet: it begins on a new session.
            m_inTransaction = false;
            reopenIfBroken();
            m_inTransaction = true;
        }
        for (Statement *s : std::as_const(all))
            s->refresh();

        outcomes = QList<Outcome>(count);
        bool sent = PQenterPipelineMode(m_conn) == 1;
        for (const Entry &e : std::as_const(entries)) {
            if (!sent)
                break;
            switch (e.kind) {
            case Entry::Begin:
                sent = PQsendQueryParams(m_conn, m_pendingBegin.toUtf8().constData(), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0) == 1;
                break;
            case Entry::Lock:
                sent = PQsendQueryParams(m_conn, m_pendingLock.toUtf8().constData(), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0) == 1;
                break;
            case Entry::TakeRole:
            case Entry::OwnRole:
                sent = sendRole(e.kind == Entry::TakeRole);
                break;
            case Entry::Run:
                sent = e.statement->send();
                break;
            case Entry::Commit:
                sent = PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
                break;
            }
        }
        sent = sent && PQpipelineSync(m_conn) == 1;
        if (!sent) {
            Outcome failed;
            failed.lost = isBroken();
            failed.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
            PQexitPipelineMode(m_conn);
            if (failed.lost && begin && attempt == 0)
                continue;
            for (Statement *s : std::as_const(others))
                s->ranTogether(failed);
            m_role = Role::Unknown;
            raiseFrom(failed, {});
        }

        // One result (or failure) per entry, each ended by a null; then the point of the sync.
        bool cancelled = false;
        ReplyLook look(*this, implicitRead);
        int index = 0;
        ResultPtr first, failure;
        bool gone = false;
        while (index <= count) {
            if (PQisBusy(m_conn)) {
                if (!waitForInput(cancelled)) {
                    gone = true;
                    break;
                }
                continue;
            }
            PGresult *raw = PQgetResult(m_conn);
            if (index == count) { // the sync
                if (!raw || PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
                    if (raw)
                        PQclear(raw);
                    break;
                }
                // The engine ended the pipeline's own transaction there and that failed (a serialisation
                // failure at commit): kept, and read on up to the sync itself.
                ResultPtr r(raw, ResultDeleter());
                if (isFailure(PQresultStatus(raw)) && !syncFailure)
                    syncFailure = r;
                continue;
            }
            if (!raw) {
                Outcome &out = outcomes[index];
                out.result = first;
                settle(out, failure, "pipeline");
                if (!failure && first && PQresultStatus(first.get()) == PGRES_PIPELINE_ABORTED) {
                    out.ok = false;
                    out.aborted = true;
                    out.message = QStringLiteral("La sentencia no se ejecutó por un error anterior");
                }
                first.reset();
                failure.reset();
                ++index;
                continue;
            }
            ResultPtr r(raw, ResultDeleter());
            if (isFailure(PQresultStatus(raw))) {
                if (!failure)
                    failure = r;
            } else if (!first) {
                first = r;
            }
        }
        if (gone || isBroken()) {
            for (int i = index; i < count; ++i) {
                outcomes[i] = Outcome{};
                outcomes[i].lost = true;
                outcomes[i].message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
            }
        } else {
            PQexitPipelineMode(m_conn);
        }
        if (begin && attempt == 0 && outcomes[0].lost)
            continue; // the session was gone before the transaction began: it begins on a new one
        break;
    }

    m_pendingBegin.clear();
    m_pendingLock.clear();
    const Outcome *beginOutcome = nullptr;
    const Outcome *firstFailure = nullptr;
    bool allRan = true;
    std::optional<Outcome> own;
    for (int i = 0; i < count; ++i) {
        const Entry &e = entries[i];
        const Outcome &out = outcomes[i];
        if (!out.ok)
            allRan = false;
        if (!out.ok && !out.aborted && !firstFailure)
            firstFailure = &out;
        switch (e.kind) {
        case Entry::Begin:
        case Entry::Lock:
            if (!beginOutcome || beginOutcome->ok)
                beginOutcome = &out; // the first of the two that failed, else the BEGIN
            break;
        case Entry::Run:
            if (e.statement == &self)
                own = out;
            else
                e.statement->ranTogether(out);
            break;
        case Entry::Commit:
            if (out.ok) {
                m_commitWithNext = false;
                m_inTransaction = false;
                m_endedEarly = true;
            } else if (!out.aborted) {
                // The statements ran and the COMMIT itself failed (a deferred check, a serialisation
                // failure): nothing was committed, and commit() says so.
                m_commitWithNext = false;
                m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE && !isBroken();
                m_endedEarly = !m_inTransaction;
                m_commitFailure = errorFrom(out, {});
            }
            break;
        case Entry::TakeRole:
        case Entry::OwnRole:
            break;
        }
    }
    // Where the role stands now: as the entries left it when all ran; after a failure the transaction
    // only rolls back, and outside one the failure undid the role taken.
    m_role = allRan ? role : Role::Unknown;
    if (implicitRead) {
        // The sync ended the transaction, whatever ran: the role and the read-only setting with it.
        m_commitWithNext = false;
        m_readOnce = false;
        m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE && !isBroken();
        m_endedEarly = !m_inTransaction;
        m_role = Role::Own;
        if (!allRan) {
            // As a BEGIN's transaction would: a commit after a failed read says nothing was confirmed.
            m_commitFailure = abortedTransaction();
        } else if (syncFailure) {
            Outcome failed;
            settle(failed, syncFailure, "commit");
            m_commitFailure = errorFrom(failed, {});
        }
    }
    if (own->aborted && firstFailure)
        own = *firstFailure; // the statement did not run because of that one: that is the error to tell
    if (beginOutcome && !beginOutcome->ok) {
        m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE && !isBroken();
        raiseFrom(*beginOutcome, {});
    }
    self.accept(*own);
}

namespace {

// The clerk's words for a broken constraint, the same as on the other engine: the columns named as
// TABLE.COLUMN in the catalogue's spelling. The engine's text stays for what has no words of its own.
QString constraintMessage(const QString &state, const QString &message, const QString &detail,
                          const QString &table, const QString &column)
{
    const QString upperTable = table.toUpper();
    if (state == QLatin1String("23505")) {
        // The detail reads "Key (cod_empr, rmt_easi)=(1, 7) already exists."
        static const QRegularExpression key(QStringLiteral(R"(^Key \((.*?)\)=\()"));
        const QRegularExpressionMatch m = key.match(detail);
        if (m.hasMatch() && !upperTable.isEmpty()) {
            QStringList columns;
            for (const QString &name : m.captured(1).split(QStringLiteral(", ")))
                columns.append(upperTable + QLatin1Char('.') + name.trimmed().toUpper());
            return QStringLiteral("Registro duplicado: ya existe un registro con los mismos valores de %1")
                .arg(columns.join(QStringLiteral(", ")));
        }
        return QStringLiteral("Registro duplicado: %1").arg(message);
    }
    if (state == QLatin1String("23502") && !column.isEmpty())
        return QStringLiteral("Falta el valor obligatorio de %1")
            .arg(upperTable.isEmpty() ? column.toUpper() : upperTable + QLatin1Char('.') + column.toUpper());
    return QStringLiteral("El registro no cumple una regla de la base de datos: %1").arg(message);
}

} // namespace

void PgConnection::raiseFrom(const Outcome &outcome, const QString &context) const
{
    throw errorFrom(outcome, context);
}

DbError PgConnection::errorFrom(const Outcome &outcome, const QString &context) const
{
    const QString state = outcome.sqlState;
    DbError::Kind kind = DbError::Kind::Failed;
    QString message = outcome.message;
    if (outcome.lost) {
        message = QStringLiteral("Se perdió la conexión con la base de datos: %1").arg(outcome.message);
    } else if (state.startsWith(QLatin1String("23"))) {
        kind = DbError::Kind::Constraint;
        message = constraintMessage(outcome.sqlState, outcome.message, outcome.detail, outcome.table,
                                    outcome.column);
    } else if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
               state == QLatin1String("40001")) {
        kind = DbError::Kind::Busy;
        message = QStringLiteral("La base de datos está ocupada por otra transacción; intente de nuevo (%1)")
                      .arg(outcome.message);
    } else if (state == QLatin1String("57014")) {
        kind = DbError::Kind::TimedOut;
        message = QStringLiteral("La sentencia excedió el tiempo máximo de ejecución y fue cancelada");
    } else if (state == QLatin1String("25006") || state == QLatin1String("42501")) {
        kind = DbError::Kind::Refused;
        message = QStringLiteral("Sentencia no permitida: %1").arg(outcome.message);
    } else if (state.startsWith(QLatin1String("42"))) {
        kind = DbError::Kind::Malformed;
        message = QStringLiteral("Error en la sentencia SQL: %1").arg(outcome.message);
    } else if (state == QLatin1String("25P02")) {
        message = QStringLiteral("La transacción fue anulada por un error anterior; solo puede deshacerse");
    }
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    return DbError(kind, message);
}

void PgConnection::run(const QString &sql, const char *what)
{
    if (!m_pendingBegin.isEmpty())
        sendBegin(); // whatever runs inside the transaction runs after its BEGIN
    if (!PQsendQuery(m_conn, sql.toUtf8().constData())) {
        Outcome failed;
        failed.lost = isBroken();
        failed.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
        raiseFrom(failed, {});
    }
    const auto deadline = m_deadline;
    m_deadline = {}; // the connection's own statements are not the client's to time out
    const Outcome outcome = await(what);
    m_deadline = deadline;
    if (!outcome.ok)
        raiseFrom(outcome, {});
}

void PgConnection::noteChanges(const char *commandStatus, const char *tuples)
{
    const QByteArray status(commandStatus ? commandStatus : "");
    if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE") ||
        status.startsWith("MERGE"))
        m_changes = QByteArray(tuples ? tuples : "0").toLongLong();
}

const PgConnection::TableColumns &PgConnection::tableColumns(unsigned oid)
{
    auto it = m_tables.constFind(oid);
    if (it != m_tables.cend())
        return **it;
    auto info = std::make_shared<TableColumns>();
    const QByteArray id = QByteArray::number(oid);
    const char *params[] = {id.constData()};
    if (!PQsendQueryParams(m_conn,
                           "SELECT c.relname, a.attnum, a.attname, format_type(a.atttypid, a.atttypmod) "
                           "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
                           "WHERE c.oid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
                           1, nullptr, params, nullptr, nullptr, 0)) {
        Outcome failed;
        failed.lost = isBroken();
        failed.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
        raiseFrom(failed, {});
    }
    const Outcome outcome = await("catalogue");
    if (!outcome.ok)
        raiseFrom(outcome, {});
    PGresult *r = outcome.result.get();
    for (int row = 0; row < PQntuples(r); ++row) {
        info->table = fromUtf8(PQgetvalue(r, row, 0)).toUpper();
        info->columns.insert(
            QByteArray(PQgetvalue(r, row, 1)).toInt(),
            {fromUtf8(PQgetvalue(r, row, 2)).toUpper(), portableType(fromUtf8(PQgetvalue(r, row, 3)))});
    }
    m_tables.insert(oid, info);
    return *info;
}

void PgConnection::describe(Prepared &p)
{
    if (!PQsendDescribePrepared(m_conn, p.name.constData())) {
        Outcome failed;
        failed.lost = isBroken();
        failed.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
        raiseFrom(failed, {});
    }
    const Outcome outcome = await("describe");
    if (!outcome.ok)
        raiseFrom(outcome, {});
    const ResultPtr r = outcome.result;
    p.parameterCount = PQnparams(r.get());
    p.parameterTypes.clear();
    for (int i = 0; i < p.parameterCount; ++i)
        p.parameterTypes.append(PQparamtype(r.get(), i));
    p.columns.clear();
    for (int i = 0; i < PQnfields(r.get()); ++i) {
        ResultColumn c;
        c.name = fromUtf8(PQfname(r.get(), i));
        // The engine folds an unquoted alias to lower case where the suite's databases fold it to upper.
        static const QRegularExpression folded(QStringLiteral("^[a-z_][a-z0-9_$]*$"));
        if (folded.match(c.name).hasMatch())
            c.name = c.name.toUpper();
        const unsigned table = PQftable(r.get(), i);
        const int attribute = PQftablecol(r.get(), i);
        if (table != InvalidOid && attribute > 0) {
            const TableColumns &info = tableColumns(table);
            const auto column = info.columns.constFind(attribute);
            if (column != info.columns.cend()) {
                c.table = info.table;
                c.origin = column->name;
                c.declaredType = column->declaredType;
                c.type = fieldTypeOfDeclared(c.declaredType, &c.size);
                // The engine folds unquoted names to lower case; the catalogue spells them in upper.
                if (c.name.compare(c.origin, Qt::CaseInsensitive) == 0)
                    c.name = c.origin;
            }
        }
        p.columns.append(c);
        p.columnTypes.append(PQftype(r.get(), i));
    }
}

std::shared_ptr<PgConnection::Prepared> PgConnection::prepareOnServer(const QString &sql,
                                                                      const QList<unsigned> &types)
{
    auto p = std::make_shared<Prepared>();
    p->sql = sql;
    p->generation = m_generation;
    p->name = "qv" + QByteArray::number(++m_nextName);
    p->readOnly = PgStatementGuard::isReadOnly(sql);
    // Inside a transaction a statement that does not prepare would abort the whole transaction; the
    // savepoint keeps it usable, as a failed prepare leaves it in SQLite. A transaction whose BEGIN has
    // not been sent yet is not open on the server: the statement is prepared outside it.
    const bool wrap = m_inTransaction && m_pendingBegin.isEmpty();
    if (wrap)
        run(QStringLiteral("SAVEPOINT qv_prepare"), "savepoint");
    const QByteArray text = sql.toUtf8();
    Outcome outcome;
    if (!PQsendPrepare(m_conn, p->name.constData(), text.constData(), int(types.size()),
                       types.isEmpty() ? nullptr : types.constData())) {
        outcome.lost = isBroken();
        outcome.message = fromUtf8(PQerrorMessage(m_conn)).trimmed();
    } else {
        outcome = await("prepare");
    }
    if (!outcome.ok) {
        if (wrap && !outcome.lost) {
            run(QStringLiteral("ROLLBACK TO SAVEPOINT qv_prepare; RELEASE SAVEPOINT qv_prepare"),
                "savepoint");
            m_role = Role::Unknown;
        }
        if (outcome.sqlState == QLatin1String("42P18") && types.isEmpty()) {
            // "could not determine data type of parameter": prepared per kinds of values when it runs.
            p->needsTypes = true;
            p->parameterCount = placeholderCount(sql);
            return p;
        }
        raiseFrom(outcome, {});
    }
    try {
        describe(*p);
    } catch (...) {
        if (wrap && !isBroken()) {
            run(QStringLiteral("ROLLBACK TO SAVEPOINT qv_prepare; RELEASE SAVEPOINT qv_prepare"),
                "savepoint");
            m_role = Role::Unknown;
        }
        throw;
    }
    if (wrap)
        run(QStringLiteral("RELEASE SAVEPOINT qv_prepare"), "savepoint");
    return p;
}

std::shared_ptr<const PgConnection::Prepared> PgConnection::prepared(const QString &sql,
                                                                     const QList<unsigned> &types)
{
    QString key = sql;
    for (unsigned t : types)
        key += QLatin1Char('\x1f') + QString::number(t);
    auto it = m_statements.constFind(key);
    if (it != m_statements.cend() && (*it)->generation == m_generation) {
        m_statementOrder.removeOne(key);
        m_statementOrder.append(key);
        return *it;
    }
    reopenIfBroken();
    std::shared_ptr<Prepared> p = prepareOnServer(sql, types);
    if (p->needsTypes)
        return p;
    constexpr int cacheSize = 200;
    if (m_statements.size() >= cacheSize && !m_statementOrder.isEmpty()) {
        const QString oldest = m_statementOrder.takeFirst();
        const auto old = m_statements.take(oldest);
        // Deallocating costs a round trip; it waits for the next time one is spent anyway.
        if (old && old->generation == m_generation)
            m_deallocate.append(old->name);
    }
    m_statements.insert(key, p);
    m_statementOrder.append(key);
    return p;
}

namespace {

// Passes the analysis' questions on to the guard and notes them with the answers, so that a later
// judgement of the same text can tell whether the guard would answer the same.
class RecordingGuard final : public StatementGuard
{
public:
    RecordingGuard(const StatementGuard &guard, QList<PgConnection::GuardQuestion> &asked)
        : m_guard(guard)
        , m_asked(asked)
    {}
    Verdict check(Action action, const QString &table, const QString &column, QString *reason) const override
    {
        const Verdict verdict = m_guard.check(action, table, column, reason);
        m_asked.append({action, table, column, verdict});
        return verdict;
    }

private:
    const StatementGuard &m_guard;
    QList<PgConnection::GuardQuestion> &m_asked;
};

} // namespace

QString PgConnection::guarded(const QString &sql)
{
    bool fresh = !m_catalog;
    if (!m_catalog)
        m_catalog = readCatalog();
    // The text that runs is the one judged: the case rewriting comes first.
    QString text = sql;
    if (m_rewriteCase) {
        try {
            text = withUnicodeCase(sql);
        } catch (const Exception &e) {
            throw DbError(DbError::Kind::Malformed,
                          QStringLiteral("Error en la sentencia SQL: %1").arg(e.message()));
        }
    }
    for (;;) {
        QList<GuardQuestion> asked;
        bool unknownTable = false;
        try {
            const PgStatementGuard::Result judged = PgStatementGuard::judge(
                text, RecordingGuard(*m_guard, asked), *m_catalog, m_refusedFunctions, &unknownTable);
            noteJudgement(sql, true, judged.text, std::move(asked));
            return judged.text;
        } catch (const DbError &) {
            // A table made since the catalogue was read is known once it is read again.
            if (!unknownTable || fresh)
                throw;
            fresh = true;
            readCatalog();
        }
    }
}

std::optional<QString> PgConnection::judgedBefore(const QString &sql)
{
    const auto it = m_judged.find(sql);
    if (it == m_judged.end() || it->guarded != (m_guard != nullptr))
        return std::nullopt;
    // A guard that names its rules answers as any guard of the same rules did (StatementGuard::rulesKey).
    const QString rules = m_guard ? m_guard->rulesKey() : QString();
    if (!rules.isEmpty() && rules == it->rulesKey)
        return it->text;
    // The analysis depends on nothing but the text, the catalogue (the cache goes when that is read
    // again) and the guard's answers: asked the same questions, the guard in force now must answer
    // them all as before for the earlier result to stand. Guards differ from call to call (each
    // request has its own), so the answers of a guard that does not name its rules are asked again.
    for (const GuardQuestion &q : it->asked) {
        QString reason;
        if (m_guard->check(q.action, q.table, q.column, &reason) != q.verdict)
            return std::nullopt;
    }
    it->rulesKey = rules;
    return it->text;
}

void PgConnection::noteJudgement(const QString &sql, bool isGuarded, const QString &text,
                                 QList<GuardQuestion> asked)
{
    constexpr int cacheSize = 400;
    if (m_judged.size() >= cacheSize)
        m_judged.clear(); // statements come from a small set of screens; a full cache is a rare reset
    m_judged.insert(sql, Judgement{isGuarded, text, std::move(asked),
                                   isGuarded && m_guard ? m_guard->rulesKey() : QString()});
}

std::unique_ptr<DbStatement> PgConnection::prepare(const QString &sql)
{
    qCDebug(lcPgSql).noquote()
        << sql; // statement text only: values travel as parameters and are never logged
    const bool asClient = m_guard != nullptr;
    if (std::optional<QString> text = judgedBefore(sql)) {
        flushDeallocations();
        return std::make_unique<PgStatement>(*this, prepared(*text, {}), asClient);
    }
    QString text;
    if (m_guard) {
        // The engine's parser decides what a client's statement is, how many there are included.
        text = guarded(sql);
    } else {
        std::optional<SuiteStatement> statement;
        try {
            statement.emplace(sql);
        } catch (const Exception &e) {
            throw DbError(DbError::Kind::Malformed,
                          QStringLiteral("Error en la sentencia SQL: %1").arg(e.message()));
        }
        if (statement->statementCount() == 0)
            throw DbError(DbError::Kind::Refused, QStringLiteral("La sentencia SQL está vacía"));
        if (statement->statementCount() > 1)
            throw DbError(DbError::Kind::Refused,
                          QStringLiteral("Se admite una sola sentencia SQL por llamada"));
        text = m_rewriteCase ? withUnicodeCase(sql) : sql;
        noteJudgement(sql, false, text, {});
    }
    flushDeallocations();
    return std::make_unique<PgStatement>(*this, prepared(text, {}), asClient);
}

void PgConnection::flushDeallocations()
{
    if (m_deallocate.isEmpty() || isBroken() || PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        return;
    QString sql;
    for (const QByteArray &name : std::as_const(m_deallocate))
        sql += QStringLiteral("DEALLOCATE %1; ").arg(QString::fromLatin1(name));
    m_deallocate.clear();
    run(sql, "deallocate");
}

} // namespace quorva::appserver
