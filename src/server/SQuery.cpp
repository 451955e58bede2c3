/*
 * Runs one SQL statement against SQLite and turns its rows into field definitions and cached
 * values. A change in the SQL lines closes the dataset and rebuilds the parameters; openData() and
 * execSQL() then obtain the handle from connection(), wrap it in a Statement that prepares and
 * binds, and step it to the end. The Statement lives only inside that one call, so no prepared
 * statement stays on the connection between calls. Both ways of setting the database close the
 * dataset before they let go of the old handle.
 */
#include "SQuery.h"

#include "platform/core/exception.h"
#include "platform/core/timestamptext.h"
#include "platform/data/params.h"
#include "platform/sqlite/sqlitevalue.h"

#include <sqlite3.h>

namespace quorva {

namespace {

// Integers map to LargeInt because SQLite stores them in up to 64 bits. NULL would fall into the
// default, so the caller leaves it out.
FieldType typeOfValue(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return FieldType::LargeInt;
    case SQLITE_FLOAT:
        return FieldType::Float;
    case SQLITE_BLOB:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

// The length is passed explicitly, so text with an embedded zero character is not cut short there.
QString fromUtf8(const unsigned char *text, int bytes)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(text), bytes);
}

} // namespace

// One prepared statement with its parameters bound; finalised however the scope is left.
class SQuery::Statement
{
public:
    Statement(SQuery &query, sqlite3 *db)
        : m_query(query)
        , m_db(db)
    {
        const QByteArray text = query.m_sql.text().toUtf8();
        const char *tail = nullptr;
        // On an error SQLite leaves the statement null, so raising before the try block leaks
        // nothing.
        if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, &tail) !=
            SQLITE_OK)
            fail();
        // Blank text, or text with only comments, compiles without an error but yields no
        // statement.
        if (!m_stmt)
            query.databaseError(QStringLiteral("La consulta no tiene ninguna sentencia"));
        // A constructor that throws runs no destructor: the prepared statement is finalised here, or the
        // connection could never really close (SQLite keeps a connection with live statements open).
        try {
            // Only blanks and semicolons may follow: a second statement would run in part or not at all.
            for (const char *p = tail; p && *p; ++p) {
                // "SELECT 1; " passes, while "SELECT 1; SELECT 2" stops at the second S. A comment
                // after the semicolon is refused as well.
                if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                    query.databaseError(QStringLiteral("La consulta tiene más de una sentencia"));
            }
            bindParams();
        } catch (...) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *handle() const { return m_stmt; }
    // True means a row is ready to read, false that the statement has finished. Any other result,
    // a busy database included, raises, so a loop over step() cannot take a failure for the end of
    // the data.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    [[noreturn]] void fail() const { m_query.databaseError(QString::fromUtf8(sqlite3_errmsg(m_db))); }

private:
    void bindParams()
    {
        // SQLite numbers parameters from 1 and gives a name used twice a single index, so ":ID"
        // written in two places is bound once.
        const int count = sqlite3_bind_parameter_count(m_stmt);
        for (int i = 1; i <= count; ++i) {
            const char *raw = sqlite3_bind_parameter_name(m_stmt, i);
            // SQLite reports the name with its prefix: ":ID" is looked up as "ID". The match is by
            // name, so the order of m_params does not matter.
            const QString name = raw ? QString::fromUtf8(raw).mid(1) : QString();
            const Param &p = params::byName(m_query.m_params, name);
            const Variant value = params::convertToType(p.dataType, p.value);
            bind(i, value);
        }
    }
    void bind(int i, const Variant &v)
    {
        if (v.type() == VarType::Array)
            m_query.databaseError(QStringLiteral("Un parámetro no puede tener una lista de valores"));
        if (bindSqliteValue(m_stmt, i, v) != SQLITE_OK)
            fail();
    }

    SQuery &m_query;
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

SQuery::SQuery(QObject *parent)
    : DataSet(parent)
{
    // Closed first, so rows read with the old statement never stand beside the new parameters. The
    // old list is passed in so that values already assigned survive the edit.
    m_sql.setOnChange([this] {
        close();
        m_params = params::fromCommandText(m_sql.text(), m_params);
    });
}

SQuery::~SQuery()
{
    // The callback captures this and uses m_params, so it is detached before the members start to
    // be destroyed.
    m_sql.setOnChange({});
    releaseConnection();
}

// Closes only a handle opened by connection(); one received through setConnection() is merely
// forgotten. Both fields are reset, so calling it twice is harmless.
void SQuery::releaseConnection()
{
    if (m_ownsDb)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_ownsDb = false;
}

void SQuery::setConnection(sqlite3 *db)
{
    close();
    releaseConnection();
    // With the path cleared, a null handle leaves the query with no database instead of reopening
    // the earlier file.
    m_path.clear();
    m_db = db;
}

void SQuery::setDatabasePath(const QString &path)
{
    close();
    releaseConnection();
    m_path = path;
}

// The file is opened at the first use and the handle kept for later calls; setting another path or
// handle drops it.
sqlite3 *SQuery::connection()
{
    if (m_db)
        return m_db;
    if (m_path.isEmpty())
        databaseError(QStringLiteral("La consulta no tiene asignada una base de datos"));
    sqlite3 *db = nullptr;
    // Without the create flag, a mistyped path is an error and not a new empty database.
    const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message is copied out of it
        // before it is closed, and only a null handle falls back to the text of the result code.
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        databaseError(QStringLiteral("No se puede abrir la base de datos %1: %2").arg(m_path, message));
    }
    m_db = db;
    m_ownsDb = true;
    return m_db;
}

void SQuery::setSql(const QStringList &lines)
{
    // Assigning the same text again changes nothing, so an open dataset stays open with its rows.
    if (StringList::joinLines(lines) == m_sql.text())
        return;
    m_sql.beginUpdate();
    m_sql.assign(lines);
    m_sql.endUpdate();
}

Param &SQuery::paramByName(const QString &name)
{
    return params::byName(m_params, name);
}

void SQuery::openData(QList<FieldDef> &defs, QList<VariantList> &rows)
{
    sqlite3 *db = connection();
    Statement statement(*this, db);
    sqlite3_stmt *stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    // Checked before the first step, so an UPDATE given to open() is refused without having
    // changed any row.
    if (columns == 0)
        databaseError(QStringLiteral("La sentencia no devuelve filas"));
    QList<bool> inferred(columns, false);
    for (int c = 0; c < columns; ++c) {
        FieldDef def;
        def.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        def.type = fieldTypeOfDeclared(QString::fromUtf8(sqlite3_column_decltype(stmt, c)), &def.size);
        // An expression such as COUNT(*) has no declared type; its column is marked here and typed
        // from the data.
        inferred[c] = def.type == FieldType::Unknown;
        defs.append(def);
    }
    while (statement.step()) {
        VariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(stmt, c);
            // Only the first non-null value decides: NULL, 3, 'x' gives LargeInt. Inference never
            // yields DateTime, so a computed date such as MAX(FECHA) stays text.
            if (inferred.at(c) && type != SQLITE_NULL && defs[c].type == FieldType::Unknown)
                defs[c].type = typeOfValue(type);
            // Each value is kept as SQLite stored it, whatever the type of its column; only text
            // in a DateTime column is converted.
            switch (type) {
            case SQLITE_NULL:
                row.append(Variant::null());
                break;
            case SQLITE_INTEGER:
                row.append(Variant(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_BLOB: {
                const void *data = sqlite3_column_blob(stmt, c);
                // The bytes are copied because SQLite's pointer is good only until the next step.
                // An empty blob comes as a null pointer with length 0, which QByteArray accepts.
                row.append(QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt, c)));
                break;
            }
            default: {
                const QString text = fromUtf8(sqlite3_column_text(stmt, c), sqlite3_column_bytes(stmt, c));
                if (defs.at(c).type == FieldType::DateTime) {
                    // Stored in one canonical text form; read it here rather than through the regional
                    // number and date settings the generic conversion would use.
                    DateTime value;
                    if (!timestampFromText(text, value))
                        databaseError(QStringLiteral("'%1' no es una fecha válida").arg(text));
                    row.append(value);
                } else {
                    row.append(text);
                }
            }
            }
        }
        rows.append(row);
    }
    // Columns without a single non-null value, as in an empty result, still need a definite type.
    for (FieldDef &def : defs) {
        if (def.type == FieldType::Unknown)
            def.type = FieldType::String;
    }
}

int SQuery::execSQL()
{
    sqlite3 *db = connection();
    Statement statement(*this, db);
    // Stepped until done, since a statement that returns rows is not finished at the first one;
    // such rows are discarded.
    while (statement.step()) {
    }
    return sqlite3_changes(db);
}

// canModify() already answers false; raising here makes a write that still arrives fail visibly.
void SQuery::writeRecord(int, bool, const VariantList &)
{
    databaseError(QStringLiteral("No se puede modificar un conjunto de datos de sólo lectura"));
}

void SQuery::removeRecord(int)
{
    databaseError(QStringLiteral("No se puede modificar un conjunto de datos de sólo lectura"));
}

} // namespace quorva
