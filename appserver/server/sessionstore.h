#pragma once

#include "platform/core/exception.h"
#include "platform/core/variant.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quorva::appserver {

class Database;
class DbConnection;
class DbStatement;
class SuiteQuery;

struct SessionInfo
{
    QString user;    // GN_USUAR.COD_USUA
    int company = 0; // the company of the login
    QString program; // the program that logged in
};

// Login sessions, kept in the database (QV_SESION) so that any server instance on the same database
// accepts a token another one handed out, and a restart loses nobody's session.
//
// A token is 32 random bytes in URL-safe base64. Only its BLAKE2b digest is stored: someone who can
// read the table (a backup, a support copy) still cannot pose as a logged-in user. A session is valid
// until it is closed, until it has not been used for the idle limit, or until its user stops being
// active (GN_USUAR.EST_USUA other than "A"). Deactivating a user (UserAccounts::setActive) ends the
// user's sessions; a session found open for an inactive user is ended by the check that finds it, so a
// later reactivation never brings an old token back. Thread-safe.
//
// Checking a call reads one number, the generation of the sessions (QV_SESGEN, raised by triggers on
// QV_SESION and GN_USUAR whenever a session may have ended or changed, by whoever changes them). A session
// found valid is remembered with the generation read in the same statement; while the generation stands
// still and its last use is less than a minute old, a call is accepted on what was remembered. Anything
// else (another generation, a minute gone, a token not remembered) checks the session row itself, as
// the first call of a session does.
class SessionStore
{
    // A session found valid on its row, with the generation read in the same statement.
    struct Remembered
    {
        SessionInfo info;
        std::int64_t generation = 0;
        std::int64_t lastUseMs = 0; // QV_SESION.FEC_ULTI as read, in DateTime milliseconds
        std::chrono::steady_clock::time_point seen;
    };

public:
    SessionStore(std::shared_ptr<Database> database, std::chrono::minutes idleLimit);

    // Opens a session and returns its token. Sweeps sessions that ended long ago.
    QString open(const SessionInfo &info);
    // The session of a token, when it is valid; refreshes its last-use time.
    std::optional<SessionInfo> validate(const QString &token);
    std::optional<SessionInfo> validate(const QString &token, const QString &key); // key: its digest
    // Ends the session of a token (nothing when there is none).
    void close(const QString &token);
    // Records the company the session's user switched to.
    void setCompany(const QString &token, int company);

    static QString digest(const QString &token);
    // Whether the text can be a token at all (anything else is refused without a look at the database).
    static bool possibleToken(const QString &token) { return !token.isEmpty() && token.size() <= 256; }

    // The check of one token on a connection the caller holds for its own work: where the engine can, it
    // travels in the same round trip as the caller's next statement there, so a read and the check of
    // its session cost one. result() reads it (running it first if it has not run) and refreshes the
    // last-use time when due, on a connection of its own.
    class Check
    {
    public:
        Check(SessionStore &store, DbConnection &connection, const QString &token);
        // With the token's digest made already (by the caller, for this same token).
        Check(SessionStore &store, DbConnection &connection, const QString &token, const QString &key);
        ~Check();
        Check(const Check &) = delete;
        Check &operator=(const Check &) = delete;
        std::optional<SessionInfo> result();
        // For a session this server remembered when the check began: the session, when the generation read
        // says it stands as remembered and its last use needs no writing; nullopt when the session row has
        // to decide (result() reads it then), and for a check that began without a remembered session.
        std::optional<SessionInfo> asRemembered();
        // Whether the check began with a session this server remembers (the generation read alone).
        bool remembers() const { return m_known.has_value(); }
        // Whether this instance found the token valid a short while ago. Only a hint of what to expect,
        // never a reason to accept a call: a read whose token is expected to be valid runs together with
        // its check (which still decides), while the statement of a token nobody has seen valid does not
        // run before its check has said yes, so a caller without a session never gets one of theirs run.
        bool expectedValid() const;

    private:
        std::optional<SessionInfo> readRow(SuiteQuery &query, DbConnection &connection);

        SessionStore &m_store;
        DbConnection &m_connection;
        QString m_key;
        bool m_possible = false;                   // the token can be one
        std::unique_ptr<SuiteQuery> m_query;       // the session row, with the generation
        std::unique_ptr<DbStatement> m_generation; // the generation alone, for a remembered session
        std::optional<Remembered> m_known;         // what was remembered of it when the check began
        bool m_done = false;
        std::optional<SessionInfo> m_result;
    };

    // The session of one call whose work begins with a write transaction. A token this server does not
    // remember is checked when the call begins, before anything of the call runs. The check of a remembered
    // one travels with the beginning of the call's first write transaction (beginWrite): on PostgreSQL in
    // the round trip of its BEGIN and writers' lock, on SQLite inside the transaction the write takes
    // anyway. Either way its answer is read before any statement of the call runs, and a session found
    // changed is decided on its row with no transaction held. A call that writes nothing is checked by
    // confirm(); nothing of a call is answered before its session was found valid.
    class CallSession
    {
    public:
        CallSession(SessionStore &store, QString token);
        CallSession(const CallSession &) = delete;
        CallSession &operator=(const CallSession &) = delete;

        // Begins a write transaction on `connection` (as Transaction does; adopt it with
        // Transaction::begun) and returns the session. Throws SessionRefused, with no transaction open,
        // when the session is not valid.
        const SessionInfo &beginWrite(DbConnection &connection);
        // Whether the session is valid: checked on its own when no write has checked it yet.
        bool confirm();
        // The session, once confirmed (beginWrite or confirm).
        const SessionInfo &info() const { return *m_info; }
        bool confirmed() const { return m_info.has_value(); }
        bool refused() const { return m_refused; }

    private:
        SessionStore &m_store;
        QString m_token;
        QString m_key; // its digest, made once for the call
        std::optional<SessionInfo> m_info;
        bool m_refused = false;
    };

    // What a caller without a valid session is told, whatever it asked.
    static QString refusal() { return QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo"); }

    // Raised by CallSession::beginWrite for a session that is not valid.
    class SessionRefused : public Exception
    {
    public:
        SessionRefused()
            : Exception(refusal())
        {}
    };

private:
    void remember(const QString &key, const SessionInfo &info, const Variant &generation,
                  std::int64_t lastUseMs);
    void forget(const QString &key);
    std::optional<Remembered> remembered(const QString &key) const;

    std::shared_ptr<Database> m_database;
    std::chrono::minutes m_idleLimit;
    mutable std::mutex m_recentLock;
    QHash<QString, Remembered> m_recent; // by digest
};

} // namespace quorva::appserver
