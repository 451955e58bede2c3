#pragma once

#include "appserver/security/credentials.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorva::appserver {

class Database;
class SecretCipher;

struct NewUser
{
    QString code; // GN_USUAR.COD_USUA, up to 8 characters
    QString name;
    QString credential;                 // kept only as its hash
    QList<int> companies;               // GN_UEMPR rows: the companies the user may work in
    double employee = 0;                // GN_USUAR.COD_EMPL, 0 for none
    QString type = QStringLiteral("C"); // GN_USUAR.TIP_USUA: "C", "D" or "A"
    QString permissions;                // GN_USUAR.PER_USUA: up to nine letters "S"/"N"
    // GN_UPROG rows: the programs the user may log in to; by default the module this server serves.
    QStringList programs{QStringLiteral("QNmEasig")};
};

// Administration of users, for the database tool, the demo data and tests. Clients can never create
// users or set credentials through SQL; this is the only way in.
class UserAccounts
{
public:
    // Creates an active user with the hash of its credential, its company and its program rows, in one
    // transaction.
    // Throws quorva::Exception for an empty code or credential, a code longer than 8 characters or a user
    // that already exists.
    static void create(Database &database, const NewUser &user,
                       CredentialStrength strength = CredentialStrength::interactive());
    // Activates or deactivates a user (GN_USUAR.EST_USUA "A" or "I") and ends every open session of the
    // user whose state changed, in one transaction: a deactivated user's tokens stop working at once,
    // and a later reactivation does not bring them back (sessions a deactivation by other means left
    // open end with the reactivation). Returns the number of sessions ended. Throws for a user that does
    // not exist.
    static int setActive(Database &database, const QString &user, bool active);
    // Stores the user's mailbox password sealed with the server's key. Throws without a key or for a
    // user that does not exist.
    static void setMailboxPassword(Database &database, const SecretCipher &cipher, const QString &user,
                                   const QString &secret);
};

} // namespace quorva::appserver
