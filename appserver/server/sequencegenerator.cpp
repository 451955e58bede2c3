#include "sequencegenerator.h"

#include "appserver/db/database.h"
#include "appserver/db/pgconnection.h"
#include "appserver/db/schemacatalog.h"
#include "appserver/db/sqldialect.h"
#include "appserver/db/suitequery.h"
#include "appserver/security/clientguard.h"
#include "platform/core/datetime.h"
#include "platform/core/exception.h"

#include <limits>

namespace quorva::appserver {

int SequenceGenerator::next(int company, const QString &tableName, const QString &columnName,
                            SessionStore::CallSession &call)
{
    const auto catalog = m_database->catalog();
    const TableInfo *table = catalog->table(tableName.trimmed());
    if (!table || ClientGuard::isServerTable(table->name))
        throw Exception(QStringLiteral("La tabla %1 no existe").arg(tableName));
    const ColumnInfo *column = table->column(columnName.trimmed());
    if (!column)
        throw Exception(
            QStringLiteral("La columna %1 no existe en la tabla %2").arg(columnName, table->name));
    if (column->type != FieldType::SmallInt && column->type != FieldType::Integer &&
        column->type != FieldType::LargeInt && column->type != FieldType::Float)
        throw Exception(QStringLiteral("La columna %1.%2 no es numérica").arg(table->name, column->name));

    Database::Lease connection = m_database->acquire();
    const SqlDialect &dialect = connection->dialect();
    // Names come from the catalogue, never from the request, and are quoted: nothing the caller sends
    // becomes statement text.
    const QString quotedTable = dialect.quoteName(table->name);
    const QString quotedColumn = dialect.quoteName(column->name);
    const bool byCompany = company != 0 && table->column(QStringLiteral("COD_EMPR"));
    const QString companyFilter = byCompany ? QStringLiteral(" AND COD_EMPR = :EMPRESA") : QString();
    const VariantList key{company, table->name, column->name};
    const QString incrementText = QStringLiteral(
        "UPDATE GN_CORMT SET NUM_ULTI = NUM_ULTI + 1, ACT_USUA = :USUARIO, ACT_HORA = :AHORA, ACT_ESTA = 'M' "
        "WHERE COD_EMPR = :EMPRESA AND NOM_TABL = :TABLA AND NOM_CAMP = :CAMPO");
    const QString numberText = QStringLiteral("SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = :EMPRESA AND "
                                              "NOM_TABL = :TABLA AND NOM_CAMP = :CAMPO");

    // Every statement below either changes the counter's one row under its own row lock or inserts it
    // under its key, so writers of other sequences (and of other tables) need not wait for this one.
    RowLockedWrites rowLocked(*connection);
    const QString user = call.beginWrite(*connection).user;
    Transaction transaction(*connection, Transaction::begun);
    const QString taken =
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :NUMERO").arg(quotedTable, quotedColumn);
    if (m_database->engine() == QLatin1String("postgresql")) {
        // Where every statement is a round trip held under the writers' lock: incrementing, reading the
        // number and looking for it in the column are one statement (the same three steps, in the same
        // order, under the same row lock), in the engine's own text; the sequence's table and column are
        // quoted from the catalogue as above.
        const QString once =
            QStringLiteral(
                "WITH u AS (UPDATE gn_cormt SET num_ulti = num_ulti + 1, act_usua = $1, act_hora = $2, "
                "act_esta = 'M' WHERE cod_empr = $3 AND nom_tabl = $4 AND nom_camp = $5 "
                "RETURNING num_ulti) SELECT u.num_ulti, EXISTS (SELECT 1 FROM %1 WHERE %2 = "
                "u.num_ulti%3) FROM u")
                .arg(quotedTable, quotedColumn, byCompany ? QStringLiteral(" AND cod_empr = $3") : QString());
        std::unique_ptr<DbStatement> statement = connection->prepare(once);
        const VariantList values{user.left(8), DateTime::currentDateTime(), company, table->name,
                                 column->name};
        for (int i = 0; i < values.size(); ++i)
            statement->bind(i + 1, values[i]);
        if (statement->next()) {
            const int value = statement->value(0).toInt();
            const bool exists = statement->value(1).toBool();
            while (statement->next()) {
            }
            statement.reset();
            if (exists) {
                transaction.rollback();
                return -1;
            }
            transaction.commit();
            return value;
        }
        // No counter yet: it is created below, as on any engine.
    }
    auto increment = [&] {
        // Incrementing first takes the row's lock before anybody can read the old value: a concurrent
        // taker waits for it and then increments what this one left.
        SuiteQuery(*connection, *catalog, incrementText,
                   {user.left(8), DateTime::currentDateTime(), company, table->name, column->name})
            .run();
        return connection->changes() != 0;
    };
    if (!increment()) {
        const QString highest =
            QStringLiteral("SELECT MAX(%1) FROM %2 WHERE 1 = 1").arg(quotedColumn, quotedTable);
        const Variant max =
            byCompany ? SuiteQuery(*connection, *catalog, highest + companyFilter, {company}).scalar()
                      : SuiteQuery(*connection, *catalog, highest).scalar();
        const std::int64_t first = (max.isNullOrEmpty() ? 0 : std::int64_t(max.toDouble())) + 1;
        if (first > std::numeric_limits<int>::max())
            throw Exception(QStringLiteral("La secuencia de %1.%2 se agotó").arg(table->name, column->name));
        // Two first uses of a sequence at once both find no row; the second insert waits for the first
        // and then breaks the key. That one then takes the next number from the row the first created.
        const QString savepoint = QStringLiteral("QV_SECUENCIA");
        connection->savepoint(savepoint);
        try {
            SuiteQuery(
                *connection, *catalog,
                QStringLiteral(
                    "INSERT INTO GN_CORMT (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, NOM_TABL, NOM_CAMP, "
                    "NUM_ULTI) VALUES (:USUARIO, :AHORA, 'A', :EMPRESA, :TABLA, :CAMPO, :NUMERO)"),
                {user.left(8), DateTime::currentDateTime(), company, table->name, column->name, int(first)})
                .run();
            connection->releaseSavepoint(savepoint);
        } catch (const DbError &e) {
            if (e.kind() != DbError::Kind::Constraint)
                throw;
            connection->rollbackToSavepoint(savepoint);
            if (!increment())
                throw;
        }
    }
    const Variant number = SuiteQuery(*connection, *catalog, numberText, key).scalar();
    const int value = number.toInt();
    const Variant exists =
        byCompany ? SuiteQuery(*connection, *catalog, taken + companyFilter, {value, company}).scalar()
                  : SuiteQuery(*connection, *catalog, taken, {value}).scalar();
    if (!exists.isNullOrEmpty()) {
        transaction.rollback();
        return -1;
    }
    transaction.commit();
    return value;
}

} // namespace quorva::appserver
