// Statements from a grammar of the tricks that once fooled the statement guard on PostgreSQL, chosen by the
// input's bytes, judged by the guard and, where it lets them through, run on a real PostgreSQL under the
// client role. Stops (abort) on a statement that returned a credential hash, changed an authorisation
// row or left the session in the client role. QUORVA_FUZZ_PG_URL names the database to run them on
// (scripts/run-fuzzers starts a throwaway cluster for it); without it the statements are only judged.

#include "appserver/db/pgstatementguard.h"
#include "appserver/db/schemacatalog.h"
#include "appserver/security/clientguard.h"
#include "statementgrammar.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

using namespace quorva;

namespace {

fuzz::GuardDifferential *differential()
{
    static fuzz::GuardDifferential *instance = []() -> fuzz::GuardDifferential * {
        const QByteArray url = qgetenv("QUORVA_FUZZ_PG_URL");
        if (url.isEmpty()) {
            std::fprintf(stderr, "QUORVA_FUZZ_PG_URL is not set: statements are judged, not run\n");
            return nullptr;
        }
        return new fuzz::GuardDifferential(QString::fromUtf8(url));
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::StatementGrammar grammar(data, size);
    const QString sql = grammar.statement();
    if (fuzz::GuardDifferential *d = differential()) {
        const QString violation = d->check(sql, grammar.asFetch());
        if (!violation.isEmpty()) {
            std::fprintf(stderr, "violation: %s\n", violation.toUtf8().constData());
            std::abort();
        }
        return 0;
    }
    // Without a database: the analysis alone, which must never fail but by refusing.
    appserver::SchemaCatalog catalog;
    try {
        appserver::PgStatementGuard::judge(sql, appserver::ClientGuard({}), catalog, {});
    } catch (const appserver::DbError &) {
    }
    return 0;
}
