#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

namespace quorva::appserver {
class PgConnection;
}

namespace quorva::fuzz {

// Statements made of the tricks that once got past the statement guard on PostgreSQL: alias column lists,
// parenthesised joins, Unicode-escaped and quoted names, strings with escaped quotes (E'\''), comments
// that the suite's own reading takes for strings, sub-statements in every clause, data-changing CTEs,
// server functions, role changes and commands. Each choice takes one byte of the input; past its end every
// choice is the first, so any input makes a statement and a short one a simple statement.
class StatementGrammar
{
public:
    StatementGrammar(const std::uint8_t *data, std::size_t size);
    // The statement, and whether it is to be judged as a fetch (read-only rules) or as EjecutarSQL.
    QString statement();
    bool asFetch() const { return m_asFetch; }

private:
    int choose(int count);
    QString pick(const QStringList &options) { return options[choose(int(options.size()))]; }
    QString select(int depth);
    QString target(int depth);
    QString column();
    QString fromItem(int depth);
    QString table();
    QString condition(int depth);
    QString value(int depth);
    QString change(int depth);
    QString command();

    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_asFetch = true;
};

// Runs statements of the grammar on a real PostgreSQL database the way the server runs a client's: guarded
// by the client rules, under the client role. A violation is a statement the guard let through that
// returned a credential hash, changed an authorisation row or left the session in another role; check()
// then gives its description (empty otherwise).
class GuardDifferential
{
public:
    // url: a database the differential may migrate and fill (its rows are its own).
    explicit GuardDifferential(const QString &url);
    ~GuardDifferential();
    QString check(const QString &sql, bool asFetch);
    int accepted() const { return m_accepted; }
    const QString &lastRefusal() const { return m_lastRefusal; } // why the last statement did not run

private:
    QStringList authorisation();

    std::unique_ptr<appserver::PgConnection> m_connection;
    QStringList m_hashes;
    QStringList m_before;
    int m_accepted = 0;
    QString m_lastRefusal;
};

// The bytes of one seeded input, for runs without a fuzzer.
QByteArray seededInput(std::mt19937 &random);

} // namespace quorva::fuzz
