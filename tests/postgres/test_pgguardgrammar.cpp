// A seeded run of the statement grammar the guard's fuzzer uses (fuzz/pg_guard), so that every test run
// tries a few hundred of its statements on a real database under the client role, without clang.
#include "pg_guard/statementgrammar.h"
#include "postgres/pgtestdatabase.h"

#include <gtest/gtest.h>
#include <random>

using namespace quorva;

TEST(PgGuardGrammar, NoStatementReturnsAHashOrChangesWhoIsWho)
{
    test::PgTestDatabase db;
    fuzz::GuardDifferential differential(db.url());
    std::mt19937 random(20261225);
    constexpr int iterations = 600;
    int fetches = 0;
    for (int i = 0; i < iterations; ++i) {
        const QByteArray input = fuzz::seededInput(random);
        fuzz::StatementGrammar grammar(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                       std::size_t(input.size()));
        const QString sql = grammar.statement();
        fetches += grammar.asFetch() ? 1 : 0;
        const QString violation = differential.check(sql, grammar.asFetch());
        ASSERT_TRUE(violation.isEmpty()) << violation.toStdString();
    }
    // Not a run of refusals only: a good part of the statements got past the guard and ran.
    EXPECT_GT(differential.accepted(), iterations / 20);
    EXPECT_GT(fetches, iterations / 4);
}
