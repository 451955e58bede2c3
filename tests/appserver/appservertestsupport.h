#pragma once

#include "appserver/server/applicationserver.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpchttpserver.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorva::test {

// The database engines every database test runs on; a test suite is instantiated once per entry.
std::vector<std::string> testEngines();

// A fresh database URL of `engine` for one test: for SQLite a file named after `name` (any earlier file of
// that name is removed), for PostgreSQL a new database on the tests' cluster (the CTest fixture "postgres";
// without it this throws, so the test fails rather than passing on SQLite alone). Empty, or with Migrated
// possibly with the built-in migrations applied already (PostgreSQL copies a migrated database, which is
// faster than migrating each one); either way opening it and migrating gives the current schema, no rows.
enum class Schema { Empty, Migrated };
QString freshDatabaseUrl(const std::string &engine, const QString &name, Schema schema = Schema::Empty);
// Drops what freshDatabaseUrl made when it is a PostgreSQL database; nothing may use it any more.
void releaseDatabaseUrl(const QString &url);

// The sealing key tests use: random per process, never a constant.
appserver::SecretCipher testCipher();

// A migrated database with two users, served over HTTP on loopback:
//   ANA (credential "clave-ana", companies 1 and 2), LUIS ("clave-luis", company 1),
//   INACT (inactive, "clave-inact").
// Companies 1 "Empresa Uno" and 2 "Empresa Dos".
class AppServerBase : public ::testing::Test
{
protected:
    void start(const std::string &engine);
    void TearDown() override;

    // A second server on the same database, as another instance behind a load balancer would be.
    std::unique_ptr<appserver::ApplicationServer> secondInstance() const;

    RpcReply call(const QString &method, VariantList args, const QString &session = {},
                  const QString &progId = QString::fromLatin1(appserver::ApplicationServer::serverProgId));
    // Logs in and returns the token; fails the test when the login is refused.
    QString login(const QString &user, const QString &credential, int company = 1);
    // Runs one statement through EjecutarSQL as ANA; fails the test when it is refused.
    void exec(const QString &statement, VariantList values = {});
    Variant scalar(const QString &statement, VariantList values = {});
    // The first column of every row, as text, read directly from the database.
    QStringList column(const QString &statement, VariantList values = {});

    QString m_url;
    std::unique_ptr<appserver::ApplicationServer> m_server;
    std::unique_ptr<RpcHttpServer> m_http;
    std::unique_ptr<HttpRpcTransport> m_transport;
    QString m_ana; // ANA's session
};

// A test that runs once per engine.
class AppServerFixture : public AppServerBase, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { start(GetParam()); }
};

// A table of cases that runs once per engine: the parameter is (engine, case).
template<typename Case>
class AppServerTable : public AppServerBase,
                       public ::testing::WithParamInterface<std::tuple<std::string, Case>>
{
protected:
    void SetUp() override { start(std::get<0>(this->GetParam())); }
    const Case &row() const { return std::get<1>(this->GetParam()); }
};

// Row names: the engine, and the case's `name` for tables.
std::string engineName(const ::testing::TestParamInfo<std::string> &row);
template<typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<std::string, Case>> &row)
{
    return std::get<0>(row.param) + "_" + std::get<1>(row.param).name;
}

#define QUORVA_ENGINE_TABLE(suite, cases)                                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Engines, suite,                                                                                      \
        ::testing::Combine(::testing::ValuesIn(::quorva::test::testEngines()), ::testing::ValuesIn(cases)),  \
        ::quorva::test::caseName<typename decltype(cases)::value_type>)
#define QUORVA_ENGINES(suite)                                                                                \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::ValuesIn(::quorva::test::testEngines()),             \
                             ::quorva::test::engineName)

} // namespace quorva::test
