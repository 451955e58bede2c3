#include "sessionstore.h"

#include "appserver/db/connection.h"
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/security/clientguard.h"
#include "appserver/security/sodiuminit.h"
#include "platform/core/datetime.h"

#include <functional>
#include <sodium.h>
#include <string>

namespace quorva::appserver {

namespace {

// Writing the last-use time on every call would turn each read into a write; a minute's precision is
// all the idle limit needs.
constexpr std::int64_t touchIntervalMs = 60'000;

// How long a token found valid counts as recently valid (a hint of what to expect, see expectedValid), and
// how many are remembered.
constexpr auto recentFor = std::chrono::seconds(60);
constexpr qsizetype recentBound = 4096;

QString newToken()
{
    ensureSodium();
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    const QString token =
        QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return token;
}

} // namespace

SessionStore::SessionStore(std::shared_ptr<Database> database, std::chrono::minutes idleLimit)
    : m_database(std::move(database))
    , m_idleLimit(idleLimit)
{}

QString SessionStore::digest(const QString &token)
{
    ensureSodium();
    const QByteArray utf8 = token.toUtf8();
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(utf8.constData()),
                       size_t(utf8.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString SessionStore::open(const SessionInfo &info)
{
    const QString token = newToken();
    const DateTime now = DateTime::currentDateTime();
    const std::int64_t idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_idleLimit).count();
    Database::Lease connection = m_database->acquire();
    const auto catalog = m_database->catalog();
    // Two statements on their own rather than one transaction: neither depends on the other (the token
    // is new; a purged session is of no use to anybody either way), so a login waits for no writer.
    // Sessions idle for twice the limit are of no use to anybody; closed ones neither.
    SuiteQuery(*connection, *catalog,
               QStringLiteral("DELETE FROM QV_SESION WHERE FEC_ULTI < :LIMITE OR FEC_CIER IS NOT NULL"),
               {now.addMsecs(-2 * idleMs)})
        .run();
    SuiteQuery(
        *connection, *catalog,
        QStringLiteral("INSERT INTO QV_SESION (HAS_TOKE, COD_USUA, COD_EMPR, COD_PROG, FEC_CREA, FEC_ULTI) "
                       "VALUES (:TOKEN, :USUARIO, :EMPRESA, :PROGRAMA, :AHORA, :AHORA)"),
        {digest(token), info.user, info.company, info.program, now})
        .run();
    return token;
}

bool SessionStore::Check::expectedValid() const
{
    if (!m_possible)
        return false;
    std::lock_guard lock(m_store.m_recentLock);
    const auto it = m_store.m_recent.constFind(m_key);
    return it != m_store.m_recent.constEnd() && std::chrono::steady_clock::now() - it->seen < recentFor;
}

void SessionStore::remember(const QString &key, const SessionInfo &info, const Variant &generation,
                            std::int64_t lastUseMs)
{
    std::lock_guard lock(m_recentLock);
    if (generation.isNullOrEmpty()) {
        // Without the generation (its row gone) nothing can say the session is unchanged later.
        m_recent.remove(key);
        return;
    }
    if (m_recent.size() >= recentBound)
        m_recent.clear();
    m_recent.insert(key, Remembered{info, generation.toInt64(), lastUseMs, std::chrono::steady_clock::now()});
}

void SessionStore::forget(const QString &key)
{
    std::lock_guard lock(m_recentLock);
    m_recent.remove(key);
}

std::optional<SessionStore::Remembered> SessionStore::remembered(const QString &key) const
{
    std::lock_guard lock(m_recentLock);
    const auto it = m_recent.constFind(key);
    if (it == m_recent.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<SessionInfo> SessionStore::validate(const QString &token)
{
    Database::Lease connection = m_database->acquire();
    return Check(*this, *connection, token).result();
}

std::optional<SessionInfo> SessionStore::validate(const QString &token, const QString &key)
{
    Database::Lease connection = m_database->acquire();
    return Check(*this, *connection, token, key).result();
}

namespace {

const QString sessionRowStatement =
    QStringLiteral("SELECT S.COD_USUA, S.COD_EMPR, S.COD_PROG, S.FEC_ULTI, U.EST_USUA, "
                   "(SELECT G.NUM_GENE FROM QV_SESGEN G WHERE G.COD_GENE = 1) FROM QV_SESION S, GN_USUAR U "
                   "WHERE S.HAS_TOKE = :TOKEN AND S.FEC_CIER IS NULL AND U.COD_USUA = S.COD_USUA");

// Portable as it stands (no parameters), so it goes to the engine without the dialect's translation; its
// UTF-8 text and hash are made once, as every call prepares it.
const QString generationStatement = QStringLiteral("SELECT NUM_GENE FROM QV_SESGEN WHERE COD_GENE = 1");
const std::string generationUtf8 = generationStatement.toStdString();
const std::size_t generationHash = std::hash<std::string>{}(generationUtf8);

} // namespace

SessionStore::Check::Check(SessionStore &store, DbConnection &connection, const QString &token)
    : Check(store, connection, token, possibleToken(token) ? SessionStore::digest(token) : QString())
{}

SessionStore::Check::Check(SessionStore &store, DbConnection &connection, const QString &token,
                           const QString &key)
    : m_store(store)
    , m_connection(connection)
{
    if (!possibleToken(token))
        return;
    m_possible = true;
    m_key = key;
    m_known = store.remembered(m_key);
    // The server's own statements, prepared under no rules whatever the caller has set already.
    GuardScope noRules(connection, nullptr);
    if (m_known) {
        m_generation = connection.prepareUtf8(generationStatement, generationUtf8, generationHash);
        connection.runWithNext(*m_generation);
        return;
    }
    m_query = std::make_unique<SuiteQuery>(connection, *store.m_database->catalog(), sessionRowStatement,
                                           VariantList{m_key});
    m_query->runWithNext();
}

SessionStore::Check::~Check() = default;

std::optional<SessionInfo> SessionStore::Check::asRemembered()
{
    if (!m_generation)
        return std::nullopt;
    Variant generation;
    {
        // The server's own statement: whatever rules the caller's statements are under, it is not.
        GuardScope noRules(m_connection, nullptr);
        if (m_generation->next())
            generation = m_generation->value(0);
    }
    m_generation.reset();
    const std::int64_t sinceUse = DateTime::currentDateTime().msecs() - m_known->lastUseMs;
    if (generation.isNullOrEmpty() || generation.toInt64() != m_known->generation || sinceUse < 0 ||
        sinceUse > touchIntervalMs)
        return std::nullopt;
    m_done = true;
    m_result = m_known->info;
    return m_result;
}

std::optional<SessionInfo> SessionStore::Check::result()
{
    if (m_done)
        return m_result;
    if (!m_possible) {
        m_done = true;
        return std::nullopt;
    }
    if (m_known) {
        if (std::optional<SessionInfo> same = asRemembered())
            return same;
        m_done = true;
        // Something changed, or the last use is due to be written: the session row decides. On a
        // connection of its own, since the caller's may be inside a read that admits no second statement.
        Database::Lease reader = m_store.m_database->acquire();
        SuiteQuery query(*reader, *m_store.m_database->catalog(), sessionRowStatement, VariantList{m_key});
        m_result = readRow(query, *reader);
        return m_result;
    }
    m_done = true;
    m_result = readRow(*m_query, m_connection);
    // A token is the key of one session: nothing follows the row, so the statement is put away as it is.
    m_query.reset();
    return m_result;
}

std::optional<SessionInfo> SessionStore::Check::readRow(SuiteQuery &query, DbConnection &connection)
{
    bool found = false;
    {
        // The server's own statement: whatever rules the caller's statements are under, it is not (an
        // engine that compiles it again when the schema changed judges it again).
        GuardScope noRules(connection, nullptr);
        found = query.next();
    }
    if (!found) {
        m_store.forget(m_key);
        return std::nullopt;
    }
    SessionInfo info;
    info.user = query.value(0).toString();
    info.company = query.value(1).isNull() ? 0 : query.value(1).toInt();
    info.program = query.value(2).isNull() ? QString() : query.value(2).toString();
    const DateTime lastUse = query.value(3).toDateTime();
    const bool userActive = varToStr(query.value(4)).trimmed() == QLatin1String("A");
    const Variant generation = query.value(5);

    const DateTime now = DateTime::currentDateTime();
    if (!userActive) {
        // The user was deactivated without its sessions being ended (by hand in the database, say):
        // this one ends now, so that reactivating the user does not bring the token back. On a
        // connection of its own: the caller's may be inside a read.
        m_store.forget(m_key);
        Database::Lease writer = m_store.m_database->acquire();
        SuiteQuery(*writer, *m_store.m_database->catalog(),
                   QStringLiteral("UPDATE QV_SESION SET FEC_CIER = :AHORA WHERE HAS_TOKE = :TOKEN "
                                  "AND FEC_CIER IS NULL"),
                   {now, m_key})
            .run();
        return std::nullopt;
    }
    const std::int64_t idleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_store.m_idleLimit).count();
    const std::int64_t sinceUse = now.msecs() - lastUse.msecs();
    if (sinceUse > idleMs) {
        m_store.forget(m_key);
        return std::nullopt;
    }
    std::int64_t lastUseMs = lastUse.msecs();
    if (sinceUse > touchIntervalMs || sinceUse < 0) {
        // On a connection of its own: the caller's may be inside a read.
        Database::Lease writer = m_store.m_database->acquire();
        SuiteQuery(*writer, *m_store.m_database->catalog(),
                   QStringLiteral("UPDATE QV_SESION SET FEC_ULTI = :AHORA WHERE HAS_TOKE = :TOKEN"),
                   {now, m_key})
            .run();
        lastUseMs = now.msecs();
    }
    m_store.remember(m_key, info, generation, lastUseMs);
    return info;
}

SessionStore::CallSession::CallSession(SessionStore &store, QString token)
    : m_store(store)
    , m_token(std::move(token))
{
    if (!possibleToken(m_token)) {
        m_refused = true;
        return;
    }
    m_key = digest(m_token);
    if (!store.remembered(m_key))
        confirm(); // nobody of this server has seen it valid: nothing of the call runs before it is
}

const SessionInfo &SessionStore::CallSession::beginWrite(DbConnection &connection)
{
    if (m_refused)
        throw SessionRefused();
    if (m_info) {
        connection.begin(TransactionKind::Write);
        return *m_info;
    }
    Check check(m_store, connection, m_token, m_key);
    if (check.remembers()) {
        connection.begin(TransactionKind::Write); // the generation read travels with it
        try {
            m_info = check.asRemembered();
        } catch (...) {
            connection.rollback();
            throw;
        }
        if (m_info)
            return *m_info;
        // Nothing of the call has run: the row decides with no transaction held (a session found ended
        // is closed on a connection of its own, which must not wait for this one's lock), and the
        // transaction begins again.
        connection.rollback();
    }
    m_info = check.result();
    if (!m_info) {
        m_refused = true;
        throw SessionRefused();
    }
    connection.begin(TransactionKind::Write);
    return *m_info;
}

bool SessionStore::CallSession::confirm()
{
    if (m_info)
        return true;
    if (m_refused)
        return false;
    m_info = m_store.validate(m_token, m_key);
    m_refused = !m_info;
    return !m_refused;
}

void SessionStore::close(const QString &token)
{
    if (token.isEmpty())
        return;
    forget(digest(token));
    Database::Lease connection = m_database->acquire();
    const auto catalog = m_database->catalog();
    SuiteQuery(
        *connection, *catalog,
        QStringLiteral("UPDATE QV_SESION SET FEC_CIER = :AHORA WHERE HAS_TOKE = :TOKEN AND FEC_CIER IS NULL"),
        {DateTime::currentDateTime(), digest(token)})
        .run();
}

void SessionStore::setCompany(const QString &token, int company)
{
    forget(digest(token)); // the trigger tells the other servers; this one need not read it back
    Database::Lease connection = m_database->acquire();
    const auto catalog = m_database->catalog();
    SuiteQuery(*connection, *catalog,
               QStringLiteral("UPDATE QV_SESION SET COD_EMPR = :EMPRESA WHERE HAS_TOKE = :TOKEN"),
               {company, digest(token)})
        .run();
}

} // namespace quorva::appserver
