/*
 * Exports a dataset by asking for a file name, creating one SQLite table from the chosen fields
 * and copying the records through a single prepared INSERT. ExportarDataSet settles the name and
 * checks the dataset, then writeDatabase does the work on a temporary path and commits the target
 * last. A shared Database object owns the connection and the statement, so an exception at any
 * step releases both. The column list built for CREATE TABLE also drives the INSERT and the
 * binding, which keeps the three in the same order.
 */
#include "UQAccessExport.h"

#include "framework/UGnEspera.h"
#include "framework/exporttarget.h"
#include "framework/scExcelExport.h"
#include "platform/core/exception.h"
#include "platform/core/timestamptext.h"
#include "platform/sqlite/sqlitevalue.h"
#include "platform/ui/dialogs.h"

#include <QFile>
#include <QLabel>
#include <QWidget>
#include <sqlite3.h>

namespace quorva {

namespace {

// Owns the connection and its one prepared statement. Both pointers may be null, since SQLite
// accepts null in finalize and close; writeDatabase relies on this by nulling them once it has
// released them itself.
struct Database
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    ~Database()
    {
        // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while a statement is
        // still open on the connection.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // Copies the connection's last error text into the exception before unwinding closes the
    // connection, so call it directly after the failed SQLite call.
    [[noreturn]] void fail() const { throw Exception(QString::fromUtf8(sqlite3_errmsg(db))); }
    void exec(const QString &sql) const
    {
        char *message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The text is copied before sqlite3_free because SQLite allocated the buffer; without
            // a message the connection's own error text is used.
            const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            throw Exception(text);
        }
    }
};

bool isDateColumn(FieldType type)
{
    return type == FieldType::Date || type == FieldType::DateTime;
}

} // namespace

TQAccessExport::TQAccessExport(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("QAccessExport1"));
}

QString TQAccessExport::saveFilter()
{
    return QStringLiteral("Base de Datos SQLite (*.sqlite)|*.sqlite");
}

// An empty result is also the filter of the export: writeDatabase leaves out a field without a
// definition. A String field NOMBRE of size 40 gives "NOMBRE VARCHAR (40)".
QString TQAccessExport::columnDefinition(const Field &field)
{
    if (field.fieldKind() != FieldKind::Data)
        return {};
    const QString &name = field.fieldName();
    switch (field.dataType()) {
    case FieldType::String:
        return name + QStringLiteral(" VARCHAR (") + QString::number(field.size()) + QLatin1Char(')');
    case FieldType::SmallInt:
        return name + QStringLiteral(" SMALLINT");
    case FieldType::Integer:
        return name + QStringLiteral(" INTEGER");
    case FieldType::Float:
        return name + QStringLiteral(" DOUBLE");
    case FieldType::Date:
    case FieldType::DateTime:
        return name + QStringLiteral(" DATETIME");
    case FieldType::Blob:
        return name + QStringLiteral(" BLOB");
    case FieldType::Memo:
        return name + QStringLiteral(" TEXT");
    default:
        return {};
    }
}

void TQAccessExport::ExportarDataSet()
{
    // Cleared before anything can fail or be cancelled, so writtenFile() never reports the file of
    // an earlier run.
    m_written.clear();
    QString file = dialogs().saveFileName(QString(), {}, fileDialogFilter(saveFilter()));
    if (file.isEmpty())
        return;
    file = ExportTarget::withDefaultExtension(file, defaultExtension());
    if (!m_dataset)
        throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    writeDatabase(file);
    m_written = file;
}

void TQAccessExport::writeDatabase(const QString &file)
{
    // Declared before the database so that it is destroyed after it: on a failure the connection
    // is already closed when the target is given up.
    ExportTarget target(file);
    Database database;
    const QByteArray path = QFile::encodeName(target.workPath());
    if (sqlite3_open_v2(path.constData(), &database.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        database.fail();

    TFrmEspera wait(qobject_cast<QWidget *>(parent()));
    if (auto *label = wait.findChild<QLabel *>(QStringLiteral("LblMensaje")))
        label->setText(QStringLiteral("Exportando MS Access, espere por favor."));
    wait.show();

    DataSet &ds = *m_dataset;
    // Holds for the rest of the function, since the loop below moves the dataset's cursor through
    // every record.
    DataSetPause pause(ds,
                       {DataSetEvent::OnCalcFields, DataSetEvent::AfterScroll, DataSetEvent::BeforeScroll});

    QStringList definitions;
    QList<Field *> columns;
    // Columns follow the order of Campos, not that of the dataset. Names the dataset does not know
    // are skipped silently, and both lists grow together so that they stay aligned.
    for (const QString &name : std::as_const(m_campos)) {
        Field *f = ds.findField(name);
        if (!f)
            continue;
        const QString definition = columnDefinition(*f);
        if (definition.isEmpty())
            continue;
        definitions << definition;
        columns << f;
    }
    const QString table = ds.objectName();
    database.exec(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") +
                  definitions.join(QLatin1Char(',')).remove(QLatin1Char('"')) + QLatin1Char(')'));

    // For columns COD and NOMBRE this gives "(COD,NOMBRE) VALUES (?,?)", one mark per entry of
    // columns.
    QStringList names;
    QStringList marks;
    for (Field *f : std::as_const(columns)) {
        names << f->fieldName();
        marks << QStringLiteral("?");
    }
    const QByteArray insert =
        (QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
         QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
            .toUtf8();
    if (sqlite3_prepare_v2(database.db, insert.constData(), -1, &database.insert, nullptr) != SQLITE_OK)
        database.fail();

    // One transaction around all rows spares SQLite a commit per record; if an exception leaves
    // the loop, closing the connection rolls it back.
    database.exec(QStringLiteral("BEGIN"));
    // A closed dataset still yields a valid file with its table, only without rows.
    if (ds.isActive()) {
        for (ds.first(); !ds.eof(); ds.next()) {
            for (int i = 0; i < columns.size(); ++i) {
                const Field *f = columns.at(i);
                const Variant value = f->value();
                Variant bound = value;
                if (isDateColumn(f->dataType())) {
                    // Dates are bound as text. A value whose day number is 0 or less, like a null
                    // or empty one, becomes NULL instead of a date.
                    bound = !value.isNullOrEmpty() && value.toDateTime().toDays() > 0
                                ? Variant(timestampToText(value.toDateTime()))
                                : Variant::null();
                } else if (f->dataType() == FieldType::Float && !value.isNullOrEmpty()) {
                    // Binds a plain double whatever representation the variant holds; null and
                    // empty values pass through unconverted.
                    bound = value.toDouble();
                }
                // SQLite numbers parameters from 1, so column 0 binds to parameter 1.
                if (bindSqliteValue(database.insert, i + 1, bound) != SQLITE_OK)
                    database.fail();
            }
            if (sqlite3_step(database.insert) != SQLITE_DONE)
                database.fail();
            // A stepped statement must be reset before it takes new bindings; clearing them as
            // well keeps no value from the previous record.
            sqlite3_reset(database.insert);
            sqlite3_clear_bindings(database.insert);
            TFrmEspera::keepPainting();
        }
    }
    database.exec(QStringLiteral("COMMIT"));
    // Finalized and closed by hand, because the close result has to be checked and the file
    // released before commit() puts it in place. Each pointer is nulled afterwards so the
    // destructor does not release it twice.
    sqlite3_finalize(database.insert);
    database.insert = nullptr;
    if (sqlite3_close(database.db) != SQLITE_OK)
        database.fail();
    database.db = nullptr;
    target.commit();
}

} // namespace quorva
