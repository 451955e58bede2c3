#pragma once

#include <QList>
#include <QString>

namespace quorva::appserver::demo {

struct DemoCredential
{
    QString user;
    QString credential; // in the clear: held in memory only, hashed before it reaches the database
};

// Where the demo users' credentials come from. Nothing is built in: an explicit credential (from the
// caller) or the environment variable QUORVA_DEMO_CREDENTIAL gives every demo user that credential;
// otherwise each user gets a random one, which only the credentials file written by writeFile() tells.
class DemoCredentials
{
public:
    static constexpr const char *environmentVariable = "QUORVA_DEMO_CREDENTIAL";

    // explicitCredential wins over the environment; both empty means generated.
    static DemoCredentials resolve(const QString &explicitCredential, const QStringList &users);

    const QList<DemoCredential> &entries() const { return m_entries; }
    bool generated() const { return m_generated; }
    QString credentialOf(const QString &user) const;

    // 20 characters drawn by libsodium from letters and digits that cannot be mistaken for one another.
    static QString generate();

    // $QUORVA_HOME/demo-credentials.
    static QString defaultFilePath();
    // Writes "USER credential" lines to path, readable and writable by the owner only (mode 0600) from
    // the first byte on, replacing an earlier file in one step. Throws quorva::Exception on failure.
    void writeFile(const QString &path) const;

private:
    QList<DemoCredential> m_entries;
    bool m_generated = false;
};

} // namespace quorva::appserver::demo
