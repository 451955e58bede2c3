#include "sqliteconnection.h"

#include "platform/core/strings.h"
#include "platform/core/timestamptext.h"
#include "platform/sqlite/sqlitevalue.h"
#include "schemacatalog.h"
#include "sqltext.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quorva::appserver {

// Statement texts only at debug level, which is off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcSql, "quorva.appserver.sql", QtInfoMsg)

namespace {

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// ---- functions and collation registered on every connection ------------------------------------------

void caseFunction(sqlite3_context *context, sqlite3_value *value, bool upper)
{
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    const QString in = QString::fromUtf8(text, size);
    const QByteArray out = (upper ? upperCase(in) : lowerCase(in)).toUtf8();
    sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void upperFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    caseFunction(context, argv[0], true);
}

void lowerFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    caseFunction(context, argv[0], false);
}

// The numeric value of a text, as the suite's databases convert a text compared with a number. Text
// that is not a number has none (null), so such a row never satisfies the comparison.
void numberFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_value *value = argv[0];
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        sqlite3_result_int64(context, sqlite3_value_int64(value));
        return;
    case SQLITE_FLOAT:
        sqlite3_result_double(context, sqlite3_value_double(value));
        return;
    case SQLITE_TEXT: {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                               sqlite3_value_bytes(value))
                                 .trimmed();
        bool ok = false;
        const qlonglong integer = text.toLongLong(&ok);
        if (ok) {
            sqlite3_result_int64(context, integer);
            return;
        }
        const double real = text.toDouble(&ok);
        if (ok && std::isfinite(real)) {
            sqlite3_result_double(context, real);
            return;
        }
        sqlite3_result_null(context);
        return;
    }
    default:
        sqlite3_result_null(context);
    }
}

// Date-times as text compare as the instants they stand for; texts that are no date-time sort after
// every date-time, among themselves byte by byte. That is a total order, as an index needs.
int timestampCompare(void *, int sizeA, const void *a, int sizeB, const void *b)
{
    DateTime da, db;
    const bool okA = timestampFromText(static_cast<const char *>(a), sizeA, da);
    const bool okB = timestampFromText(static_cast<const char *>(b), sizeB, db);
    if (okA && okB)
        return da < db ? -1 : (db < da ? 1 : 0);
    if (okA != okB)
        return okA ? -1 : 1;
    const int common = std::min(sizeA, sizeB);
    const int c = common > 0 ? std::memcmp(a, b, size_t(common)) : 0;
    if (c != 0)
        return c;
    return sizeA < sizeB ? -1 : (sizeA > sizeB ? 1 : 0);
}

// The clerk's words for a broken constraint. The engine names the columns after a colon
// ("UNIQUE constraint failed: GN_EMPRE.COD_EMPR"); its own text stays at the end for support.
QString constraintMessage(int code, const QString &engineText)
{
    const int colon = int(engineText.indexOf(QLatin1String(": ")));
    const QString columns = colon >= 0 ? engineText.mid(colon + 2) : QString();
    switch (code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return QStringLiteral("Registro duplicado: ya existe un registro con los mismos valores de %1")
            .arg(columns);
    case SQLITE_CONSTRAINT_NOTNULL:
        return QStringLiteral("Falta el valor obligatorio de %1").arg(columns);
    default:
        return QStringLiteral("El registro no cumple una regla de la base de datos: %1").arg(engineText);
    }
}

int progress(void *self)
{
    return static_cast<SqliteConnection *>(self)->deadlinePassed() ? 1 : 0;
}

// Creates an empty database file readable and writable by its owner only, whatever the umask says. The
// engine gives the write-ahead log, its index and any journal the mode of the database file, so they
// are private too. An existing file keeps the mode its owner gave it.
void createPrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw DbError(DbError::Kind::Failed, QStringLiteral("No se pudo crear la base de datos %1: %2")
                                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The mode given to open() passes through the umask, which could take the owner's rights away.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        throw DbError(DbError::Kind::Failed, QStringLiteral("No se pudo crear la base de datos %1: %2")
                                                 .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

DbError::Kind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
        return DbError::Kind::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Kind::Busy;
    case SQLITE_AUTH:
        return DbError::Kind::Refused;
    case SQLITE_INTERRUPT:
        return DbError::Kind::TimedOut;
    default:
        return DbError::Kind::Failed;
    }
}

} // namespace

struct SqliteConnection::GuardCheck
{
    StatementGuard::Action action;
    QString table;
    QString column;
    StatementGuard::Verdict verdict;
};

struct SqliteConnection::Compiled
{
    explicit Compiled(sqlite3_stmt *s)
        : statement(s)
    {
        describe();
    }
    ~Compiled() { sqlite3_finalize(statement); }
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;

    // The result columns as the statement is compiled now. The engine compiles a statement again by
    // itself when the schema changed under it (a column added to a table read with "*"); the count of
    // those recompilations tells when the description is out of date.
    void describe()
    {
        compilations = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
        columns.clear();
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            ResultColumn c;
            c.name = fromUtf8(sqlite3_column_name(statement, i));
            c.declaredType = fromUtf8(sqlite3_column_decltype(statement, i));
            c.type =
                c.declaredType.isEmpty() ? FieldType::Unknown : fieldTypeOfDeclared(c.declaredType, &c.size);
            c.table = fromUtf8(sqlite3_column_table_name(statement, i)).toUpper();
            c.origin = fromUtf8(sqlite3_column_origin_name(statement, i)).toUpper();
            columns.append(c);
        }
    }
    void describeIfRecompiled()
    {
        if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0) != compilations) {
            describe();
            // The guard in force was asked anew while compiling again, but not recorded: the questions
            // kept are the first compilation's, and no other use may rely on them.
            recompiled = true;
        }
    }

    sqlite3_stmt *statement;
    std::string sql;
    std::size_t sqlHash = 0; // std::hash of sql
    QList<ResultColumn> columns;
    int compilations = 0;
    bool recompiled = false;     // by the engine, after a change of the schema
    std::uint64_t givenBack = 0; // when it last went idle, in the connection's count
    // What the guard was asked while the statement was compiled, and what it answered. A later use is
    // allowed to reuse the compiled form only when its own guard answers every question the same way:
    // a hidden column is compiled into the statement, a denial keeps it from compiling at all.
    std::vector<GuardCheck> checks;
    // The rules key (StatementGuard::rulesKey) of a guard known to answer all of them as recorded; empty
    // when none is.
    QString checkedUnder;
};

namespace {

// ---- statements ----------------------------------------------------------------------------------------

// timestampToText() written into `out` (which holds 32 characters); the length of the text.
int timestampText(const DateTime &value, char *out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    value.decodeDate(y, mo, d);
    value.decodeTime(h, mi, s, ms);
    const auto inRange = [](int v, int high) { return v >= 0 && v <= high; };
    if (!inRange(y, 9999) || !inRange(mo, 99) || !inRange(d, 99) || !inRange(h, 99) || !inRange(mi, 99) ||
        !inRange(s, 99) || !inRange(ms, 999))
        return std::clamp(
            std::snprintf(out, 32, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms), 0, 31);
    const auto digits = [&out](int at, int v, int count) {
        for (int i = count - 1; i >= 0; --i, v /= 10)
            out[at + i] = char('0' + v % 10);
    };
    digits(0, y, 4);
    out[4] = '-';
    digits(5, mo, 2);
    out[7] = '-';
    digits(8, d, 2);
    out[10] = ' ';
    digits(11, h, 2);
    out[13] = ':';
    digits(14, mi, 2);
    out[16] = ':';
    digits(17, s, 2);
    out[19] = '.';
    digits(20, ms, 3);
    out[23] = '\0';
    return 23;
}

class SqliteStatement final : public DbStatement
{
public:
    SqliteStatement(SqliteConnection &connection, std::unique_ptr<SqliteConnection::Compiled> compiled)
        : m_connection(connection)
        , m_compiled(std::move(compiled))
        , m_statement(m_compiled->statement)
    {}
    ~SqliteStatement() override { m_connection.giveBack(std::move(m_compiled)); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_statement); }

    void bind(int index, const Variant &v) override
    {
        if (v.type() == VarType::Array)
            throw DbError(
                DbError::Kind::Refused,
                QStringLiteral("El valor del parámetro %1 es un arreglo; se esperaba un valor simple")
                    .arg(index));
        int rc = SQLITE_OK;
        switch (v.type()) {
        case VarType::String: {
            // The engine reads the text where it is instead of copying it: it stays here until the
            // parameter is bound anew or the statement goes back to the connection (bindings cleared).
            QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_STATIC, SQLITE_UTF8);
            if (index > 0) {
                if (m_texts.size() < std::size_t(index))
                    m_texts.resize(std::max(std::size_t(index), std::size_t(parameterCount())));
                m_texts[std::size_t(index - 1)] = std::move(utf8);
            }
            break;
        }
        case VarType::DateTime: {
            // The text bindSqliteValue() binds, without the two strings on the way.
            char text[32];
            const int size = timestampText(v.toDateTime(), text);
            rc = sqlite3_bind_text(m_statement, index, text, size, SQLITE_TRANSIENT);
            break;
        }
        default:
            rc = bindSqliteValue(m_statement, index, v);
            break;
        }
        if (rc != SQLITE_OK)
            m_connection.raise(rc, QStringLiteral("parámetro %1").arg(index));
    }

    bool next() override
    {
        if (m_done)
            return false;
        if (m_connection.inReadTransaction() && !sqlite3_stmt_readonly(m_statement))
            throw DbError(
                DbError::Kind::Refused,
                QStringLiteral("Sentencia no permitida: una lectura no puede modificar la base de datos"));
        const int rc = sqlite3_step(m_statement);
        m_compiled->describeIfRecompiled();
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        if (rc == SQLITE_DONE)
            return false;
        sqlite3_reset(m_statement);
        m_connection.raise(rc, {});
    }

    void reset() override
    {
        sqlite3_reset(m_statement); // its answer repeats the last step's error, which next() already raised
        m_done = false;
    }

    int columnCount() const override { return int(m_compiled->columns.size()); }
    ResultColumn column(int index) const override { return m_compiled->columns.at(index); }

    Variant value(int index) const override
    {
        const int storage = sqlite3_column_type(m_statement, index);
        if (storage == SQLITE_NULL)
            return Variant::null();
        const ResultColumn &c = m_compiled->columns.at(index);
        switch (c.type) {
        case FieldType::SmallInt:
            if (storage == SQLITE_INTEGER) {
                const sqlite3_int64 i = sqlite3_column_int64(m_statement, index);
                if (i >= std::numeric_limits<std::int16_t>::min() &&
                    i <= std::numeric_limits<std::int16_t>::max())
                    return Variant(std::int16_t(i));
                return Variant(std::int64_t(i));
            }
            break;
        case FieldType::Integer:
            if (storage == SQLITE_INTEGER) {
                const sqlite3_int64 i = sqlite3_column_int64(m_statement, index);
                if (i >= std::numeric_limits<std::int32_t>::min() &&
                    i <= std::numeric_limits<std::int32_t>::max())
                    return Variant(int(i));
                return Variant(std::int64_t(i));
            }
            break;
        case FieldType::LargeInt:
            if (storage == SQLITE_INTEGER)
                return Variant(std::int64_t(sqlite3_column_int64(m_statement, index)));
            break;
        case FieldType::Float:
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
                return Variant(sqlite3_column_double(m_statement, index));
            break;
        case FieldType::String:
        case FieldType::WideString:
        case FieldType::Memo:
            if (storage != SQLITE_BLOB)
                return Variant(text(index));
            break;
        case FieldType::DateTime: {
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
                return Variant(DateTime::fromDays(sqlite3_column_double(m_statement, index)));
            DateTime d;
            const QString t = text(index);
            if (storage == SQLITE_TEXT && timestampFromText(t, d))
                return Variant(d);
            throw DbError(DbError::Kind::Failed,
                          QStringLiteral("El valor '%1' de la columna %2 no es una fecha y hora válida")
                              .arg(t.left(40), c.name));
        }
        case FieldType::Blob:
        case FieldType::Graphic:
            return Variant(bytes(index));
        default:
            break;
        }
        return natural(index, storage);
    }

    void writeRow(RowWriter &out) const override
    {
        const int count = columnCount();
        out.beginRow(count);
        for (int i = 0; i < count; ++i) {
            const FieldType type = m_compiled->columns.at(i).type;
            const int storage = sqlite3_column_type(m_statement, i);
            // A text goes on in the engine's UTF-8, without a string made of it in between.
            if ((type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo) &&
                storage != SQLITE_NULL && storage != SQLITE_BLOB) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
                out.text(t, sqlite3_column_bytes(m_statement, i));
            } else {
                out.value(value(i));
            }
        }
    }

    bool isReadOnly() const override { return sqlite3_stmt_readonly(m_statement) != 0; }

private:
    QString text(int index) const
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, index));
        return QString::fromUtf8(t, sqlite3_column_bytes(m_statement, index));
    }
    QByteArray bytes(int index) const
    {
        const void *b = sqlite3_column_blob(m_statement, index);
        return QByteArray(static_cast<const char *>(b), sqlite3_column_bytes(m_statement, index));
    }
    Variant natural(int index, int storage) const
    {
        switch (storage) {
        case SQLITE_INTEGER:
            return Variant(std::int64_t(sqlite3_column_int64(m_statement, index)));
        case SQLITE_FLOAT:
            return Variant(sqlite3_column_double(m_statement, index));
        case SQLITE_TEXT:
            return Variant(text(index));
        case SQLITE_BLOB:
            return Variant(bytes(index));
        default:
            return Variant::null();
        }
    }

    SqliteConnection &m_connection;
    std::unique_ptr<SqliteConnection::Compiled> m_compiled;
    sqlite3_stmt *m_statement;
    bool m_done = false;
    std::vector<QByteArray> m_texts; // the text bound to each parameter, by number - 1
};

// Nothing but blanks, comments and semicolons.
bool isEmptyTail(const char *tail)
{
    if (!tail || !*tail)
        return true;
    try {
        for (const SqlToken &t : tokenizeSql(QString::fromUtf8(tail))) {
            if (t.isSignificant() && !t.isPunct(';'))
                return false;
        }
    } catch (const Exception &) {
        return false;
    }
    return true;
}

} // namespace

// ---- connection ----------------------------------------------------------------------------------------

SqliteConnection::SqliteConnection(const QString &path, const SqliteOptions &options)
    : m_busyTimeout(std::max(0, options.busyTimeoutMs))
{
    if (!options.create && !QFileInfo::exists(path))
        throw DbError(DbError::Kind::Failed, QStringLiteral("La base de datos no existe: %1").arg(path));
    if (options.create)
        createPrivateFile(path);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (options.create)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("sin memoria");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DbError(DbError::Kind::Failed,
                      QStringLiteral("No se pudo abrir la base de datos %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &SqliteConnection::busy, this);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    const int textFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(m_db, "upper", 1, textFlags, nullptr, upperFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(m_db, "lower", 1, textFlags, nullptr, lowerFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(m_db, SqliteDialect::numberFunction, 1, textFlags, nullptr, numberFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(m_db, SqliteDialect::timestampCollation, SQLITE_UTF8, nullptr,
                                timestampCompare, nullptr);
    sqlite3_set_authorizer(m_db, &SqliteConnection::authorize, this);
    sqlite3_progress_handler(m_db, 4000, progress, this);

    try {
        run("PRAGMA journal_mode = WAL");
        run("PRAGMA synchronous = FULL");
        run("PRAGMA case_sensitive_like = ON");
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

SqliteConnection::~SqliteConnection()
{
    dropIdle();
    for (sqlite3_stmt *statement : std::as_const(m_control))
        sqlite3_finalize(statement);
    for (sqlite3_stmt *statement : std::as_const(m_savepoints))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

void SqliteConnection::dropIdle()
{
    m_idle.clear();
    m_idleCount = 0;
}

void SqliteConnection::dropLeastRecent()
{
    // The half given back longest ago: the statements a server runs over and over stay compiled while
    // texts that never repeat come and go.
    std::vector<std::uint64_t> ages;
    ages.reserve(std::size_t(m_idleCount));
    for (const auto &[sql, same] : m_idle)
        for (const std::unique_ptr<Compiled> &c : same)
            ages.push_back(c->givenBack);
    if (ages.empty())
        return;
    const auto middle = ages.begin() + std::ptrdiff_t(ages.size() / 2);
    std::nth_element(ages.begin(), middle, ages.end());
    const std::uint64_t cut = *middle;
    m_idleCount = 0;
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        std::vector<std::unique_ptr<Compiled>> &same = it->second;
        same.erase(std::remove_if(same.begin(), same.end(),
                                  [cut](const std::unique_ptr<Compiled> &c) { return c->givenBack < cut; }),
                   same.end());
        m_idleCount += int(same.size());
        it = same.empty() ? m_idle.erase(it) : std::next(it);
    }
}

std::unique_ptr<SqliteConnection::Compiled> SqliteConnection::takeIdle(const std::string &sql,
                                                                       std::size_t hash)
{
    auto it = m_idle.find(HashedText{&sql, hash});
    if (it == m_idle.end() || it->second.empty())
        return nullptr;
    std::unique_ptr<Compiled> compiled = std::move(it->second.back());
    it->second.pop_back();
    --m_idleCount;
    // A guard that names its rules answers as any guard of the same rules did; others are asked again.
    const QString rules = m_guard ? m_guard->rulesKey() : QString();
    if (!rules.isEmpty() && rules == compiled->checkedUnder)
        return compiled;
    for (const GuardCheck &c : compiled->checks) {
        QString reason;
        const auto verdict =
            m_guard ? m_guard->check(c.action, c.table, c.column, &reason) : StatementGuard::Verdict::Allow;
        if (verdict != c.verdict)
            return nullptr; // compiled under other rules: compiled anew under these
    }
    compiled->checkedUnder = rules;
    return compiled;
}

void SqliteConnection::giveBack(std::unique_ptr<Compiled> compiled)
{
    // Enough for the statements a server runs over and over; composed texts that never repeat would
    // otherwise pile up.
    constexpr int idleBound = 96;
    sqlite3_reset(compiled->statement);
    sqlite3_clear_bindings(compiled->statement);
    if (compiled->recompiled)
        return; // compiled anew at its next use, with the questions recorded
    if (m_idleCount >= idleBound)
        dropLeastRecent();
    compiled->givenBack = ++m_givenBack;
    auto it = m_idle.find(HashedText{&compiled->sql, compiled->sqlHash});
    if (it == m_idle.end())
        it = m_idle.emplace(compiled->sql, std::vector<std::unique_ptr<Compiled>>{}).first;
    std::vector<std::unique_ptr<Compiled>> &same = it->second;
    same.push_back(std::move(compiled));
    ++m_idleCount;
}

bool SqliteConnection::deadlinePassed() const
{
    return m_deadline != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() > m_deadline;
}

int SqliteConnection::busy(void *selfPtr, int attempt)
{
    // As PostgreSQL's lock time-out: a writer waits for another one up to the busy time-out, and no
    // longer than the request's deadline (there a cancel ends the wait as it ends any statement).
    auto *self = static_cast<SqliteConnection *>(selfPtr);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        self->m_busySince = now;
    if (self->deadlinePassed())
        return 0;
    const auto waited = now - self->m_busySince;
    if (waited >= self->m_busyTimeout)
        return 0;
    // Short sleeps first: most writers hold the lock for a few milliseconds.
    static constexpr int delaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int lastDelay = int(std::size(delaysMs)) - 1;
    auto delay = std::chrono::milliseconds(delaysMs[std::min(attempt, lastDelay)]);
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(self->m_busyTimeout - waited);
    if (self->m_deadline != std::chrono::steady_clock::time_point{})
        limit =
            std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(self->m_deadline - now));
    std::this_thread::sleep_for(std::max(std::chrono::milliseconds(1), std::min(delay, limit)));
    return 1;
}

DbError SqliteConnection::errorOf(int code, const QString &engineText) const
{
    DbError::Kind kind = kindOf(code);
    if (kind == DbError::Kind::Busy && deadlinePassed())
        kind = DbError::Kind::TimedOut; // the wait ran into the request's deadline
    QString message;
    switch (kind) {
    case DbError::Kind::Refused:
        message = QStringLiteral("Sentencia no permitida: %1")
                      .arg(m_refusal.isEmpty() ? QStringLiteral("acceso denegado") : m_refusal);
        break;
    case DbError::Kind::TimedOut:
        message = QStringLiteral("La sentencia excedió el tiempo máximo de ejecución y fue cancelada");
        break;
    case DbError::Kind::Busy:
        // The same words as PostgreSQL's lock time-out, after the same wait.
        message = QStringLiteral("La base de datos está ocupada por otra transacción; intente de nuevo (%1)")
                      .arg(engineText);
        break;
    case DbError::Kind::Constraint:
        message = constraintMessage(code, engineText);
        break;
    default:
        message = engineText;
        break;
    }
    return DbError(kind, message);
}

void SqliteConnection::raise(int code, const QString &context) const
{
    DbError error = errorOf(code, fromUtf8(sqlite3_errmsg(m_db)));
    if (!context.isEmpty())
        throw DbError(error.kind(), context + QStringLiteral(": ") + error.message());
    throw error;
}

int SqliteConnection::authorize(void *selfPtr, int action, const char *a, const char *b, const char *,
                                const char *)
{
    auto *self = static_cast<SqliteConnection *>(selfPtr);
    if ((!self->m_guard && !self->m_recording) || action == SQLITE_SELECT || action == SQLITE_RECURSIVE)
        return SQLITE_OK;
    using Action = StatementGuard::Action;
    Action kind = Action::Other;
    QString table = fromUtf8(a);
    QString column = fromUtf8(b);
    switch (action) {
    case SQLITE_READ:
        kind = Action::Read;
        break;
    case SQLITE_INSERT:
        kind = Action::Insert;
        break;
    case SQLITE_UPDATE:
        kind = Action::Update;
        break;
    case SQLITE_DELETE:
        kind = Action::Delete;
        break;
    case SQLITE_FUNCTION:
        kind = Action::Function;
        table.clear();
        break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        kind = Action::Transaction;
        break;
    case SQLITE_PRAGMA:
        kind = Action::Pragma;
        break;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        kind = Action::Attach;
        break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        kind = Action::Schema;
        break;
    default:
        break;
    }
    QString reason;
    const StatementGuard::Verdict verdict =
        self->m_guard ? self->m_guard->check(kind, table, column, &reason) : StatementGuard::Verdict::Allow;
    if (self->m_recording)
        self->m_recording->push_back({kind, table, column, verdict});
    switch (verdict) {
    case StatementGuard::Verdict::Allow:
        return SQLITE_OK;
    case StatementGuard::Verdict::Hide:
        return SQLITE_IGNORE;
    case StatementGuard::Verdict::Deny:
        break;
    }
    if (self->m_refusal.isEmpty())
        self->m_refusal = reason;
    return SQLITE_DENY;
}

std::unique_ptr<DbStatement> SqliteConnection::prepare(const QString &sql)
{
    const std::string utf8 = sql.toStdString();
    return prepareUtf8(sql, utf8, std::hash<std::string>{}(utf8));
}

std::unique_ptr<DbStatement> SqliteConnection::prepareUtf8(const QString &sql, const std::string &utf8,
                                                           std::size_t utf8Hash)
{
    qCDebug(lcSql).noquote() << sql; // statement text only: values travel as parameters and are never logged
    if (std::unique_ptr<Compiled> idle = takeIdle(utf8, utf8Hash))
        return std::make_unique<SqliteStatement>(*this, std::move(idle));
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    m_refusal.clear();
    std::vector<GuardCheck> checks;
    m_recording = &checks;
    const int rc = sqlite3_prepare_v3(m_db, utf8.c_str(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, &tail);
    m_recording = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        if ((rc & 0xff) == SQLITE_AUTH)
            raise(rc, {});
        throw DbError(DbError::Kind::Malformed,
                      QStringLiteral("Error en la sentencia SQL: %1").arg(fromUtf8(sqlite3_errmsg(m_db))));
    }
    if (!statement)
        throw DbError(DbError::Kind::Refused, QStringLiteral("La sentencia SQL está vacía"));
    if (!isEmptyTail(tail)) {
        sqlite3_finalize(statement);
        throw DbError(DbError::Kind::Refused, QStringLiteral("Se admite una sola sentencia SQL por llamada"));
    }
    auto compiled = std::make_unique<Compiled>(statement);
    compiled->sql = utf8;
    compiled->sqlHash = utf8Hash;
    compiled->checks = std::move(checks);
    if (m_guard)
        compiled->checkedUnder = m_guard->rulesKey();
    return std::make_unique<SqliteStatement>(*this, std::move(compiled));
}

std::int64_t SqliteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

void SqliteConnection::run(const char *sql)
{
    const StatementGuard *guard = m_guard;
    m_guard = nullptr;
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    m_guard = guard;
    if (rc != SQLITE_OK) {
        const QString message = fromUtf8(error);
        sqlite3_free(error);
        throw errorOf(rc, message);
    }
}

std::int64_t SqliteConnection::control(const char *sql)
{
    return runKept(m_control[sql], sql);
}

void SqliteConnection::savepointControl(const QString &statementText)
{
    // A request that applies a delta sets and releases a savepoint per row, of a few fixed names.
    constexpr int bound = 16;
    const QByteArray sql = statementText.toUtf8();
    if (m_savepoints.size() >= bound && !m_savepoints.contains(sql)) {
        for (sqlite3_stmt *statement : std::as_const(m_savepoints))
            sqlite3_finalize(statement);
        m_savepoints.clear();
    }
    runKept(m_savepoints[sql], sql.constData());
}

std::int64_t SqliteConnection::runKept(sqlite3_stmt *&statement, const char *sql)
{
    const StatementGuard *guard = m_guard;
    m_guard = nullptr;
    int rc = SQLITE_OK;
    if (!statement)
        rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    std::int64_t value = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
    }
    m_guard = guard;
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw errorOf(rc, fromUtf8(sqlite3_errmsg(m_db)));
    return value;
}

void SqliteConnection::begin(TransactionKind kind)
{
    switch (kind) {
    case TransactionKind::ReadOnce:
        // One statement is a transaction of its own to the engine, reading one snapshot from its first
        // step to its reset: a BEGIN and a COMMIT around it would only cost two more steps. Writes are
        // refused all the same.
        m_readOnly = true;
        m_readOnce = true;
        return;
    case TransactionKind::Read:
        control("BEGIN DEFERRED");
        m_readOnly = true;
        return;
    case TransactionKind::Write:
        control("BEGIN IMMEDIATE");
        return;
    }
}

void SqliteConnection::commit()
{
    if (!std::exchange(m_readOnce, false))
        control("COMMIT");
    m_readOnly = false;
}

void SqliteConnection::rollback()
{
    m_readOnce = false;
    if (!sqlite3_get_autocommit(m_db))
        control("ROLLBACK");
    m_readOnly = false;
}

bool SqliteConnection::inTransaction() const
{
    return m_readOnce || sqlite3_get_autocommit(m_db) == 0;
}

void SqliteConnection::savepoint(const QString &name)
{
    savepointControl(QStringLiteral("SAVEPOINT ") + m_dialect.quoteName(name));
}

void SqliteConnection::releaseSavepoint(const QString &name)
{
    savepointControl(QStringLiteral("RELEASE ") + m_dialect.quoteName(name));
}

void SqliteConnection::rollbackToSavepoint(const QString &name)
{
    const QByteArray quoted = m_dialect.quoteName(name).toUtf8();
    run(QByteArray("ROLLBACK TO " + quoted + "; RELEASE " + quoted).constData());
}

SchemaCatalog SqliteConnection::readCatalog()
{
    SchemaCatalog catalog;
    const StatementGuard *guard = m_guard;
    m_guard = nullptr;
    try {
        QStringList tables;
        {
            std::unique_ptr<DbStatement> list =
                prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                                       "LIKE 'sqlite!_%' ESCAPE '!'"));
            while (list->next())
                tables.append(list->value(0).toString());
        }
        for (const QString &name : tables) {
            TableInfo table;
            table.name = name;
            std::unique_ptr<DbStatement> info =
                prepare(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)"));
            info->bind(1, name);
            while (info->next()) {
                ColumnInfo c;
                c.name = info->value(0).toString();
                c.declaredType = info->value(1).toString();
                c.type = fieldTypeOfDeclared(c.declaredType, &c.size);
                c.notNull = info->value(2).toInt64() != 0;
                c.keyPosition = int(info->value(3).toInt64());
                table.columns.append(c);
            }
            catalog.addTable(std::move(table));
        }
    } catch (...) {
        m_guard = guard;
        throw;
    }
    m_guard = guard;
    return catalog;
}

} // namespace quorva::appserver
