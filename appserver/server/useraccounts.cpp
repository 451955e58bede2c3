/*
 * Creates users, switches them on or off and stores their sealed mailbox password, with SQL run on
 * a connection leased from the database. The functions share no state: they have what can be
 * prepared without a connection ready first, then take the lease, open a write transaction on it
 * and commit as their last database step. An exception on the way leaves before the commit.
 * Switching the state also closes the user's open session rows, which ties the two tables together
 * in one transaction.
 */
#include "useraccounts.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/security/secretcipher.h"
#include "platform/core/datetime.h"
#include "platform/core/exception.h"

namespace quorva::appserver {

void UserAccounts::create(Database &database, const NewUser &user, CredentialStrength strength)
{
    // The length is measured after trimming, and the trimmed code goes into every row: " ANA " is
    // stored as "ANA", in the user row as in its company and program rows.
    const QString code = user.code.trimmed();
    if (code.isEmpty() || code.size() > 8)
        throw Exception(QStringLiteral("El código de usuario debe tener entre 1 y 8 caracteres"));
    if (user.credential.isEmpty())
        throw Exception(QStringLiteral("La clave no puede estar vacía"));
    // Hashing comes before the lease and the transaction, so neither is held while it runs.
    const QString hashed = Credentials::hash(user.credential, strength);
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    Transaction transaction(*connection, TransactionKind::Write);
    // Asked inside the write transaction that also does the insert, so that check and insert
    // belong together.
    const Variant existing =
        SuiteQuery(*connection, *catalog, QStringLiteral("SELECT 1 FROM GN_USUAR WHERE COD_USUA = :USUARIO"),
                   {code})
            .scalar();
    if (!existing.isNullOrEmpty())
        throw Exception(QStringLiteral("El usuario %1 ya existe").arg(code));
    const DateTime now = DateTime::currentDateTime();
    // Values are bound in the order the parameters first appear in the text, so a change to one
    // list must be made in the other. Employee 0 and empty permissions are stored as null.
    SuiteQuery(
        *connection, *catalog,
        QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, COD_EMPL, "
                       "EST_USUA, TIP_USUA, PER_USUA, HAS_CLAV) VALUES ('QUORVA', :AHORA, 'A', :USUARIO, "
                       ":NOMBRE, :EMPLEADO, 'A', :TIPO, :PERMISOS, :RESUMEN)"),
        {now, code, user.name, user.employee == 0 ? Variant::null() : Variant(user.employee), user.type,
         user.permissions.isEmpty() ? Variant::null() : Variant(user.permissions), hashed})
        .run();
    // An empty list adds no rows here, and the user is still created.
    for (int company : user.companies) {
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("INSERT INTO GN_UEMPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR) "
                                  "VALUES ('QUORVA', :AHORA, 'A', :USUARIO, :EMPRESA)"),
                   {now, code, company})
            .run();
    }
    for (const QString &program : user.programs) {
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("INSERT INTO GN_UPROG (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_PROG) "
                                  "VALUES ('QUORVA', :AHORA, 'A', :USUARIO, :PROGRAMA)"),
                   {now, code, program})
            .run();
    }
    transaction.commit();
}

int UserAccounts::setActive(Database &database, const QString &user, bool active)
{
    const QString code = user.trimmed();
    const QString state = active ? QStringLiteral("A") : QStringLiteral("I");
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    Transaction transaction(*connection, TransactionKind::Write);
    const Variant current =
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("SELECT EST_USUA FROM GN_USUAR WHERE COD_USUA = :USUARIO"), {code})
            .scalar();
    if (current.isEmpty())
        throw Exception(QStringLiteral("El usuario %1 no existe").arg(code));
    // Nothing to change: the row's change stamp and the sessions stay as they are.
    if (varToStr(current).trimmed() == state)
        return 0;
    const DateTime now = DateTime::currentDateTime();
    SuiteQuery(
        *connection, *catalog,
        QStringLiteral("UPDATE GN_USUAR SET EST_USUA = :ESTADO, ACT_USUA = 'QUORVA', ACT_HORA = :AHORA, "
                       "ACT_ESTA = 'M' WHERE COD_USUA = :USUARIO"),
        {state, now, code})
        .run();
    // On reactivation too: a session still open then was opened before the deactivation (or raced
    // with it), and an old token must not come back to life with its user.
    SuiteQuery(*connection, *catalog,
               QStringLiteral("UPDATE QV_SESION SET FEC_CIER = :AHORA WHERE COD_USUA = :USUARIO "
                              "AND FEC_CIER IS NULL"),
               {now, code})
        .run();
    // Must be read right after the session update, since it counts the rows of the latest
    // statement; after the user update it would count that row instead.
    const int ended = int(connection->changes());
    transaction.commit();
    return ended;
}

void UserAccounts::setMailboxPassword(Database &database, const SecretCipher &cipher, const QString &user,
                                      const QString &secret)
{
    // The user code is taken exactly as given, untrimmed, both for sealing and for finding the
    // row.
    const QString sealed = cipher.seal(user, secret);
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    Transaction transaction(*connection, TransactionKind::Write);
    SuiteQuery(*connection, *catalog,
               QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = :CLAVE WHERE COD_USUA = :USUARIO"),
               {sealed, user})
        .run();
    // An unknown user shows up only here, as an update that touched no row.
    if (connection->changes() != 1)
        throw Exception(QStringLiteral("El usuario %1 no existe").arg(user));
    transaction.commit();
}

} // namespace quorva::appserver
