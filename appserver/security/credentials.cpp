/*
 * Hashes credentials with libsodium's password hashing, checks a credential against a stored hash,
 * and stores a user's hash in GN_USUAR. Hashing and checking each start libsodium through
 * ensureSodium() first, and the other two operations reach it through them. The one thing kept
 * between calls is a decoy hash.
 */
#include "credentials.h"

#include "appserver/db/database.h"
#include "appserver/db/sqldialect.h"
#include "platform/core/exception.h"
#include "sodiuminit.h"

#include <sodium.h>

namespace quorva::appserver {

CredentialStrength CredentialStrength::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

CredentialStrength CredentialStrength::minimum()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

QString Credentials::hash(const QString &credential, CredentialStrength strength)
{
    ensureSodium();
    const QByteArray utf8 = credential.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), size_t(utf8.size()), strength.opsLimit, strength.memLimit) !=
        0)
        throw Exception(QStringLiteral("No hay memoria suficiente para calcular el resumen de la clave"));
    return QString::fromLatin1(out);
}

bool Credentials::verify(const QString &hash, const QString &credential)
{
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    // A string from crypto_pwhash_str() fits in crypto_pwhash_STRBYTES with its closing zero, so a
    // text of that size or longer, like an empty one, cannot be a hash and is answered false
    // before libsodium sees it.
    if (h.isEmpty() || h.size() >= int(crypto_pwhash_STRBYTES))
        return false;
    const QByteArray utf8 = credential.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(), size_t(utf8.size())) == 0;
}

void Credentials::verifyNothing(const QString &credential)
{
    // Made once, at the default strength of hash(), because a verification costs what the hash
    // itself records: a cheaper decoy would answer sooner than a real user's hash.
    static const QString decoy = hash(QStringLiteral("decoy"), CredentialStrength::interactive());
    verify(decoy, credential);
}

void Credentials::setUserCredential(Database &database, const QString &user, const QString &credential,
                                    CredentialStrength strength)
{
    if (credential.isEmpty())
        throw Exception(QStringLiteral("La clave no puede estar vacía"));
    // Hashed before a connection is taken, so the slow computation holds up neither a lease nor a
    // write transaction.
    const QString hashed = hash(credential, strength);
    Database::Lease connection = database.acquire();
    const SqlDialect &dialect = connection->dialect();
    Transaction transaction(*connection, TransactionKind::Write);
    connection->execute(QStringLiteral("UPDATE GN_USUAR SET HAS_CLAV = %1 WHERE COD_USUA = %2")
                            .arg(dialect.placeholder(1), dialect.placeholder(2)),
                        {hashed, user});
    // No row changed means no such user; the throw leaves the transaction uncommitted.
    if (connection->changes() != 1)
        throw Exception(QStringLiteral("El usuario %1 no existe").arg(user));
    transaction.commit();
}

} // namespace quorva::appserver
