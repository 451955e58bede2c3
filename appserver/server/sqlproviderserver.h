#pragma once

#include "platform/data/provider.h"
#include "providerregistry.h"
#include "serversettings.h"
#include "sessionstore.h"

namespace quorva::appserver {

class Database;

// The dataset providers of the application server, answering for one logged-in session.
//
// - fetch runs exactly one statement, which must only read, in a read-only transaction: a second
//   statement or any write is refused before anything runs. Columns carry the types, sizes, required and
//   key flags of the table they come from; only columns of the statement's main table are writable and
//   key. Expression columns take their type from their values.
// - applyUpdates applies a delta to the statement's main table in one write transaction, each row in a
//   savepoint of its own. An update compares the key and the fetched values of the changed fields, a
//   delete the key and every fetched value: a row someone else changed or deleted in between is a
//   reconcile error naming the record, with the row as the database holds it now, and is never
//   overwritten. Rows that fail the engine's checks are reconcile errors too. With maxErrors >= 0, more
//   errors than that roll the whole delta back (rolledBack); -1 applies every row that can be applied.
// - execute runs exactly one statement in its own write transaction; getParams lists the parameters by
//   first appearance with the type of the column each is compared with or stored into.
//
// Every statement runs under the client rules (ClientGuard): the credential hash reads as null
// everywhere and cannot be written, the server's own tables are out of reach, the rights tables and the
// identity, state, type and permission columns of the users are not written, no transaction control
// or schema change. A delta row that would change what the rules keep from clients (a field marked
// read-only included) is a reconcile error naming the column; the rest of the delta goes on as with any
// reconcile error. The mailbox password is sealed by the server when a delta writes it and opened only
// for the session's own user; everybody else reads null. Failures raise quorva::Exception with the
// message for the clerk.
class SqlProviderServer final : public IProviderServer
{
public:
    SqlProviderServer(Database &database, const ProviderRegistry &registry, const ServerSettings &settings,
                      SessionInfo session);

    DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) override;
    DataPacket fetchInto(const QString &provider, const QString &commandText, ParamList &params,
                         RowWriter &rows) override;
    ApplyResult applyUpdates(const QString &provider, const QString &commandText, const ParamList &params,
                             const Delta &delta, int maxErrors) override;
    void execute(const QString &provider, const QString &commandText, ParamList &params) override;
    ParamList getParams(const QString &provider, const QString &commandText) override;

    // fetch() checks the session of `token` itself, in the round trip of its read, and works for the
    // session's user; the session given to the constructor is not used for it then.
    void checkSession(SessionStore &store, const QString &token)
    {
        m_store = &store;
        m_token = token;
    }
    // applyUpdates() and execute() check the session of `call` with the beginning of their write
    // transaction (CallSession::beginWrite) and work for its user.
    void writeFor(SessionStore::CallSession &call) { m_call = &call; }
    bool sessionConfirmed() const { return m_confirmed; }
    bool sessionRefused() const { return m_refused; }

private:
    const ProviderDef &providerNamed(const QString &name) const;
    void confirm(SessionStore::Check &check); // raises for a session that is not valid
    QString statementText(const ProviderDef &provider, const QString &commandText) const;
    void beginWrite(DbConnection &connection); // with the check of the call's session, when there is one
    // fetch() and fetchInto(): the rows go to `writer` when there is one, into the packet otherwise.
    DataPacket read(const QString &providerName, const QString &commandText, ParamList &params,
                    RowWriter *writer);

    Database &m_database;
    const ProviderRegistry &m_registry;
    const ServerSettings &m_settings;
    SessionInfo m_session;
    SessionStore *m_store = nullptr;
    SessionStore::CallSession *m_call = nullptr;
    QString m_token;
    bool m_confirmed = false;
    bool m_refused = false;
};

} // namespace quorva::appserver
