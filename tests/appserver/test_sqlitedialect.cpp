/*
 * Runs the suite's SQL on real databases and checks that it gives the answers the suite expects
 * for mixed text and number comparisons, upper case, dates and named parameters. A fixture opens a
 * new database per test and engine and fills two small tables whose rows the expected results
 * refer to. Later tests hold on to one connection and run the same text repeatedly while the
 * guard, the transaction kind or the schema changes. They show that a statement kept compiled
 * gives what the current conditions call for, not what held when it was compiled.
 */
#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/clientguard.h"
#include "appservertestsupport.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::test;

namespace {

// The suite's statements as they run on a real database of the engine, without the RPC around them.
class DialectTest : public ::testing::Test
{
protected:
    // Called from SetUp of the derived fixtures, because just they know the engine: one takes it
    // from a tuple, the other is given it directly.
    void open(const std::string &engine)
    {
        // The name of a parameterised test contains a slash before its parameter, as in Test/name.
        // Replacing it gives each test a database name without a path separator.
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QStringLiteral("dialect_%1").arg(QString::fromLatin1(info->name()));
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        DatabaseOptions options;
        options.create = true;
        m_url = freshDatabaseUrl(engine, name, Schema::Migrated);
        m_db = Database::open(m_url, options);
        Migrator::migrate(*m_db);
        // The codes are text, chosen around the limit 50000, with one of letters and one with
        // leading zeros. Sorted by name they run 007, 50001, 123456, ABC, 50000, 6, so an ORDER BY
        // on the name differs from one on the code.
        const char *const posts[][2] = {{"6", "Seis"},        {"50000", "Límite"}, {"50001", "Encima"},
                                        {"123456", "Grande"}, {"ABC", "Letras"},   {"007", "Ceros"}};
        for (const auto &post : posts)
            run(QStringLiteral("INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, NOM_CARG) VALUES (1, :C, :N)"),
                {post[0], post[1]});
        // These become records 1 to 5: midnight of 1 March, 10:30 that day, the last millisecond
        // of 29 February, the zero date, and 2 March. The expected lists use these numbers.
        const DateTime dates[] = {DateTime::encode(2024, 3, 1), DateTime::encode(2024, 3, 1, 10, 30),
                                  DateTime::encode(2024, 2, 29, 23, 59, 59, 999), DateTime(),
                                  DateTime::encode(2024, 3, 2)};
        int record = 0;
        for (const DateTime &d : dates)
            run(QStringLiteral("INSERT INTO BI_RTEMP (COD_EMPR, RMT_RTEM, FEC_DESD) VALUES (1, :R, :F)"),
                {++record, d});
    }

    void run(const QString &statement, const VariantList &values = {})
    {
        // The connection is leased for this one statement and goes back to the pool on return.
        Database::Lease connection = m_db->acquire();
        SuiteQuery(*connection, *m_db->catalog(), statement, values).run();
    }

    // The first column of every row, as text.
    QStringList column(const QString &statement, const VariantList &values = {})
    {
        Database::Lease connection = m_db->acquire();
        // Declared after the lease so that it is destroyed first, while the connection is still
        // held.
        SuiteQuery query(*connection, *m_db->catalog(), statement, values);
        QStringList out;
        // Turned into text so that numbers and strings can share one kind of expected list.
        while (query.next())
            out.append(varToStr(query.value(0)));
        return out;
    }

    void TearDown() override
    {
        // The database must let go of its connections before the place it lives in is released.
        m_db.reset();
        releaseDatabaseUrl(m_url);
    }

    QString m_url;
    std::shared_ptr<Database> m_db;
};

// One query with its answer. The values are bound in the order in which parameter names first
// appear, and the expected rows are compared in order, so a case with more than one row needs an
// ORDER BY.
struct QueryCase
{
    const char *name;
    const char *statement;
    VariantList values;
    QStringList expected;
};

// The parameter pairs an engine with a case; each pair gets a freshly filled database.
class SqliteDialectQueries : public DialectTest,
                             public ::testing::WithParamInterface<std::tuple<std::string, QueryCase>>
{
protected:
    void SetUp() override { open(std::get<0>(GetParam())); }
};

TEST_P(SqliteDialectQueries, AnswerAsTheSuitesDatabasesDo)
{
    const QueryCase &c = std::get<1>(GetParam());
    EXPECT_EQ(column(QString::fromUtf8(c.statement), c.values), c.expected);
}

// A text parameter keeps the comparison textual: above "50000" come 50001, 6 and ABC, but not
// 123456 or 007. A date literal means midnight, so BETWEEN up to 2024-03-01 takes record 1 and
// leaves out record 2 at 10:30. The condition above 2000-01-01 keeps out the zero date,
// 1899-12-30. In the last case :r is :R again, whatever its case: with 3 and 5 bound, record 2
// matches through 2 + 1 = 3.
const std::vector<QueryCase> queryCases{
    // Text compared with a number compares as numbers.
    {"TextColumnAboveNumberLiteral",
     "SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG > 50000 ORDER BY NOM_CARG",
     {},
     {"50001", "123456"}},
    {"TextColumnAboveNumberParameter",
     "SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG > :N ORDER BY NOM_CARG",
     {50000},
     {"50001", "123456"}},
    {"NumberLiteralOnTheLeft",
     "SELECT COD_CARG FROM BI_CARGO WHERE 10 >= COD_CARG ORDER BY NOM_CARG",
     {},
     {"007", "6"}},
    {"LeadingZerosEqualAsNumbers", "SELECT NOM_CARG FROM BI_CARGO WHERE COD_CARG = 7", {}, {"Ceros"}},
    {"TextParameterComparesAsText",
     "SELECT COD_CARG FROM BI_CARGO WHERE COD_CARG > :N ORDER BY COD_CARG",
     {"50000"},
     {"50001", "6", "ABC"}},
    // Unicode-aware upper case.
    {"UpperOfAccentedLetters",
     "SELECT UPPER(NOM_CARG) FROM BI_CARGO WHERE COD_CARG = '50000'",
     {},
     {"LÍMITE"}},
    {"UpperInACondition", "SELECT COD_CARG FROM BI_CARGO WHERE UPPER(NOM_CARG) = 'LÍMITE'", {}, {"50000"}},
    {"UpperOfAParameter",
     "SELECT UPPER(:T) FROM GN_EMPRE WHERE 1 = 0 UNION ALL SELECT UPPER(:T)",
     {"ñandú señor"},
     {"ÑANDÚ SEÑOR"}},
    // Date literals of the query date format against stored date-times.
    {"DateLiteralEqualsMidnight", "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD = '2024-03-01'", {}, {"1"}},
    {"DateLiteralOrdersBeforeLaterTimes",
     "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD >= '2024-03-01' ORDER BY RMT_RTEM",
     {},
     {"1", "2", "5"}},
    {"DayBeforeIncludesItsLastMillisecond",
     "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD < '2024-03-01' AND FEC_DESD > '2000-01-01'",
     {},
     {"3"}},
    {"BetweenDates",
     "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD BETWEEN '2024-02-29' AND '2024-03-01' ORDER BY RMT_RTEM",
     {},
     {"1", "3"}},
    {"DateParameter",
     "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD > :F ORDER BY RMT_RTEM",
     {DateTime::encode(2024, 3, 1, 10, 29)},
     {"2", "5"}},
    {"OrderByDateTime",
     "SELECT RMT_RTEM FROM BI_RTEMP ORDER BY FEC_DESD DESC",
     {},
     {"5", "2", "1", "3", "4"}},
    {"ZeroDateLiteral", "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD = '1899-12-30'", {}, {"4"}},
    {"ZeroDateParameter", "SELECT RMT_RTEM FROM BI_RTEMP WHERE FEC_DESD = :F", {DateTime()}, {"4"}},
    // Named parameters by first appearance.
    {"RepeatedParameterBindsOnce",
     "SELECT RMT_RTEM FROM BI_RTEMP WHERE RMT_RTEM = :R OR RMT_RTEM = :S OR RMT_RTEM + 1 = :r ORDER BY "
     "RMT_RTEM",
     {3, 5},
     {"2", "3", "5"}},
};

// Combine runs each query on each engine.
INSTANTIATE_TEST_SUITE_P(Engines, SqliteDialectQueries,
                         ::testing::Combine(::testing::ValuesIn(testEngines()),
                                            ::testing::ValuesIn(queryCases)),
                         caseName<QueryCase>);

class SqliteDialect : public DialectTest, public ::testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override { open(GetParam()); }
};

TEST_P(SqliteDialect, DeleteWithoutFromRemovesOnlyTheChosenRows)
{
    run(QStringLiteral("DELETE BI_RTEMP WHERE RMT_RTEM = :R"), {1});
    // The extra spaces check that the missing FROM is recognised by words and not by a fixed
    // layout of the text.
    run(QStringLiteral(" DELETE  BI_RTEMP  WHERE RMT_RTEM = :R "), {2});
    EXPECT_EQ(column(QStringLiteral("SELECT RMT_RTEM FROM BI_RTEMP ORDER BY RMT_RTEM")),
              (QStringList{"3", "4", "5"}));
}

TEST_P(SqliteDialect, DateTimesReadBackExactlyIncludingTheZeroDate)
{
    Database::Lease connection = m_db->acquire();
    SuiteQuery query(*connection, *m_db->catalog(),
                     QStringLiteral("SELECT FEC_DESD FROM BI_RTEMP ORDER BY RMT_RTEM"));
    QList<DateTime> values;
    while (query.next()) {
        // SQLite has no date type of its own, so the value must come back as a DateTime and not as
        // the text or number it is stored as.
        ASSERT_EQ(query.value(0).type(), VarType::DateTime);
        values.append(query.value(0).toDateTime());
    }
    EXPECT_EQ(values, (QList<DateTime>{DateTime::encode(2024, 3, 1), DateTime::encode(2024, 3, 1, 10, 30),
                                       DateTime::encode(2024, 2, 29, 23, 59, 59, 999), DateTime(),
                                       DateTime::encode(2024, 3, 2)}));
}

// One rule about one column; the rest is allowed.
class ColumnRule final : public StatementGuard
{
public:
    explicit ColumnRule(Verdict verdict)
        : m_verdict(verdict)
    {}
    // Gives the chosen verdict just for reading BI_CARGO.NOM_CARG and lets the rest through. Names
    // are compared in upper case, since the same column can be written in either case. The reason
    // is optional and is filled in for a refusal alone.
    Verdict check(Action action, const QString &table, const QString &column, QString *reason) const override
    {
        if (action != Action::Read || table.toUpper() != QLatin1String("BI_CARGO") ||
            column.toUpper() != QLatin1String("NOM_CARG"))
            return Verdict::Allow;
        if (m_verdict == Verdict::Deny && reason)
            *reason = QStringLiteral("NOM_CARG reservado");
        return m_verdict;
    }

private:
    Verdict m_verdict;
};

// Connections keep what they compiled for the next use of the same text; that use may run under other
// rules, and must get what its own rules give.
TEST_P(SqliteDialect, ReusedStatementsFollowTheRulesInForceAtEachUse)
{
    const ColumnRule hide(StatementGuard::Verdict::Hide);
    const ColumnRule deny(StatementGuard::Verdict::Deny);
    // The order matters: it goes from no guard to hiding and back, from refusing to hiding, and
    // repeats one rule. Each result must come from the guard of that step, so a kept statement
    // that still hid or showed the name would be caught.
    const struct
    {
        const StatementGuard *guard;
        const char *expected; // nullptr: refused
    } uses[] = {{nullptr, "Seis"}, {&hide, ""}, {&hide, ""},       {nullptr, "Seis"},
                {&deny, nullptr},  {&hide, ""}, {nullptr, "Seis"}, {&deny, nullptr}};
    // One lease for the whole loop, since kept statements belong to a connection and another one
    // might have to compile afresh.
    Database::Lease connection = m_db->acquire();
    int n = 0;
    for (const auto &use : uses) {
        SCOPED_TRACE(++n);
        connection->setGuard(use.guard);
        // Building the query and fetching happen inside the lambda, so a refusal is caught at
        // whichever step it is thrown.
        auto read = [&] {
            SuiteQuery query(*connection, *m_db->catalog(),
                             QStringLiteral("SELECT NOM_CARG FROM BI_CARGO WHERE COD_CARG = '6'"));
            EXPECT_TRUE(query.next());
            return varToStr(query.value(0));
        };
        if (use.expected)
            EXPECT_EQ(read(), QString::fromUtf8(use.expected));
        else
            EXPECT_THROW(read(), DbError);
    }
    // The guards are locals of this test, while the pool lives on until TearDown; clearing the
    // pointer keeps the connection from holding one that is gone.
    connection->setGuard(nullptr);
}

// What a connection judged under one guard's rules it reuses under a guard of the same rules without
// asking again; under other rules (another writable table, read-only) the same text is judged anew.
TEST_P(SqliteDialect, ReusedStatementsAreJudgedAgainUnderOtherClientRules)
{
    const ClientGuard cargos(ClientGuard::Options{false, {QStringLiteral("BI_CARGO")}, false});
    // The same rules in another object: what was judged under the first must hold here too.
    const ClientGuard cargosAgain(ClientGuard::Options{false, {QStringLiteral("BI_CARGO")}, false});
    const ClientGuard others(ClientGuard::Options{false, {QStringLiteral("BI_RTEMP")}, false});
    const ClientGuard twoTables(
        ClientGuard::Options{false, {QStringLiteral("BI_RTEMP"), QStringLiteral("BI_CARGO")}, false});
    // The row can be written when BI_CARGO is among the writable tables or the guard allows writes
    // in general. Allowed and refused uses alternate, so a verdict carried over from the step
    // before would show.
    const struct
    {
        const StatementGuard *guard;
        bool allowed;
    } uses[] = {{&cargos, true},
                {&cargosAgain, true},
                {&others, false},
                {&cargos, true},
                {&ClientGuard::reads(), false},
                {&ClientGuard::writes(), true},
                {&others, false},
                {&twoTables, true},
                {&ClientGuard::reads(), false}};
    Database::Lease connection = m_db->acquire();
    int n = 0;
    for (const auto &use : uses) {
        SCOPED_TRACE(++n);
        GuardScope scope(*connection, *use.guard);
        auto write = [&] {
            // A refused statement throws before commit, so the transaction ends without storing
            // anything and the next round can begin its own.
            Transaction transaction(*connection, TransactionKind::Write);
            SuiteQuery(*connection, *m_db->catalog(),
                       QStringLiteral("UPDATE BI_CARGO SET NOM_CARG = :N WHERE COD_CARG = '6'"),
                       {QStringLiteral("Uso %1").arg(n)})
                .run();
            transaction.commit();
        };
        if (use.allowed)
            EXPECT_NO_THROW(write());
        else
            EXPECT_THROW(write(), DbError);
    }
    // The eighth use is the last one allowed, and the ninth is refused, so its text must not be
    // there. The loop's connection is still leased, so this reads through another one and sees
    // committed data.
    EXPECT_EQ(column(QStringLiteral("SELECT NOM_CARG FROM BI_CARGO WHERE COD_CARG = '6'")),
              QStringList{QStringLiteral("Uso 8")});
}

// A statement compiled for a write and kept must not run inside a later read transaction, of either
// kind; once the read is over, the connection writes again.
TEST_P(SqliteDialect, NothingWritesInsideAReadTransaction)
{
    const QString update = QStringLiteral("UPDATE BI_CARGO SET NOM_CARG = :N WHERE COD_CARG = '6'");
    const auto write = [&](DbConnection &connection, const char *name) {
        SuiteQuery(connection, *m_db->catalog(), update, {QString::fromUtf8(name)}).run();
    };
    for (const TransactionKind kind : {TransactionKind::Read, TransactionKind::ReadOnce}) {
        SCOPED_TRACE(int(kind));
        Database::Lease connection = m_db->acquire();
        // Makes the connection compile the update and keep it, so that the attempt inside the read
        // transaction meets a statement already prepared for writing.
        write(*connection, "Otro");
        {
            Transaction transaction(*connection, kind);
            EXPECT_THROW(write(*connection, "Nuevo"), DbError);
        }
        // Runs after the transaction has ended in the block above, on the same connection, to show
        // that the ban on writing went with it.
        write(*connection, "Otro");
    }
    EXPECT_EQ(column(QStringLiteral("SELECT NOM_CARG FROM BI_CARGO WHERE COD_CARG = '6'")),
              QStringList{QStringLiteral("Otro")});

    // A connection handed back in the middle of a one-statement read comes out of the pool able to write.
    {
        Database::Lease connection = m_db->acquire();
        // Begun by hand and left open: the lease ends here, and the pool has to finish the
        // transaction before the connection is used again.
        connection->begin(TransactionKind::ReadOnce);
    }
    Database::Lease again = m_db->acquire();
    EXPECT_FALSE(again->inTransaction());
    write(*again, "Otra vez");
}

// Runs the tests of this fixture once for each engine.
INSTANTIATE_TEST_SUITE_P(Engines, SqliteDialect, ::testing::ValuesIn(testEngines()), engineName);

// A statement kept compiled while another connection adds a column describes the new shape once it runs
// (before, the connection has not seen the change yet, kept statement or not).
TEST(SqliteCompiledStatements, DescribeTheSchemaAsItIsNow)
{
    DatabaseOptions options;
    options.create = true;
    const QString url = freshDatabaseUrl("sqlite", QStringLiteral("compiled_schema"), Schema::Migrated);
    {
        // The inner block ends the statements, the leases and the database before the URL is
        // released below.
        std::shared_ptr<Database> db = Database::open(url, options);
        Database::Lease first = db->acquire();
        first->execute(QStringLiteral("CREATE TABLE QV_PRUEBA (A INTEGER)"));
        first->execute(QStringLiteral("INSERT INTO QV_PRUEBA (A) VALUES (1)"));
        const QString all = QStringLiteral("SELECT * FROM QV_PRUEBA");
        {
            // The statement goes out of scope before the table is altered, so the connection holds
            // it as kept and not as one in use.
            auto statement = first->prepare(all);
            EXPECT_EQ(statement->columnCount(), 1);
        }
        {
            // The first lease is still held, so this is a different connection, and the first one
            // is not told of the change directly.
            Database::Lease second = db->acquire();
            second->execute(QStringLiteral("ALTER TABLE QV_PRUEBA ADD COLUMN B VARCHAR(4)"));
        }
        auto statement = first->prepare(all);
        // Must come before the column count: SQLite notices a changed schema when a statement
        // runs, and compiles it again then.
        ASSERT_TRUE(statement->next());
        EXPECT_EQ(statement->columnCount(), 2);
        EXPECT_EQ(statement->column(1).name, QStringLiteral("B"));
        // The row was inserted before the column existed and the column has no default, so it
        // reads as null.
        EXPECT_TRUE(statement->value(1).isNull());
    }
    releaseDatabaseUrl(url);
}

} // namespace
