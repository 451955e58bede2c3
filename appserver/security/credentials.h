#pragma once

#include <QString>
#include <cstddef>

namespace quorva::appserver {

class Database;

// How costly a credential hash is to compute. interactive() is what users get; minimum() exists for
// tests and fixtures, where the cost buys nothing.
struct CredentialStrength
{
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0;
    static CredentialStrength interactive();
    static CredentialStrength minimum();
};

// Credentials are kept only as argon2id hashes (libsodium's string form, which carries its own salt and
// cost, so stronger settings later still verify older hashes).
class Credentials
{
public:
    static QString hash(const QString &credential,
                        CredentialStrength strength = CredentialStrength::interactive());
    // Constant-time with respect to the credential; false for a malformed hash.
    static bool verify(const QString &hash, const QString &credential);
    // Spends the time of one verification, for a login whose user does not exist, so the answer's timing
    // does not tell which user names exist.
    static void verifyNothing(const QString &credential);

    // Stores the hash of `credential` as the user's (GN_USUAR.HAS_CLAV). Throws quorva::Exception when
    // the user does not exist or the credential is empty.
    static void setUserCredential(Database &database, const QString &user, const QString &credential,
                                  CredentialStrength strength = CredentialStrength::interactive());
};

} // namespace quorva::appserver
