/*
 * Builds demo databases in temporary folders and checks them by running SQL against the result. A
 * folder comes first, then an empty migrated SQLite file, then seedDemo with a set day, size and
 * seed; the order matters because seeding refuses a database without tables. Tests that just read
 * share one database per size through builtDemo, so they must not change it, while tests that need
 * other options seed their own. The assignment rules are checked by a table of queries that count
 * violations, run at three sizes. The other tests cover repeatability, settings, users,
 * credentials and refusals.
 */
#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/credentials.h"
#include "platform/core/exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Failure messages name tables, users and statements in Qt's text type.
inline std::ostream &operator<<(std::ostream &os, const QString &text)
{
    // toStdString gives UTF-8, so accented text stays readable. QString is in the global
    // namespace, and so is this operator, which lets argument lookup find it from inside
    // GoogleTest.
    return os << text.toStdString();
}

using namespace quorva;
using namespace quorva::appserver;
using namespace quorva::appserver::demo;

namespace {

// A Monday, so the tests do not depend on the day they run.
const QDate demoDay(2026, 3, 16);

// A folder under the test area, removed when the test program ends.
QString scratchFolder()
{
    // A QTemporaryDir deletes its folder when destroyed, and callers receive just the path, so the
    // objects are kept here until static destruction. They sit behind unique_ptr because
    // QTemporaryDir cannot be copied.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
    // QTemporaryDir creates the last folder of its path but not missing parents, so the root named
    // by the environment is made first.
    QDir().mkpath(root);
    folders.push_back(std::make_unique<QTemporaryDir>(root + QStringLiteral("/demo-XXXXXX")));
    return folders.back()->path();
}

std::shared_ptr<Database> emptyDatabase(const QString &folder)
{
    // Callers may pass a folder that does not exist yet, such as the a, b and c subfolders of the
    // repeatability test.
    QDir().mkpath(folder);
    DatabaseOptions options;
    options.create = true;
    auto database = Database::open(QStringLiteral("sqlite:") + folder + QStringLiteral("/demo.db"), options);
    // Without the tables seedDemo throws, as the refusal test shows with a bare database.
    Migrator::migrate(*database);
    return database;
}

// Two calls with the same size and seed give the same options apart from the credential path,
// which is what makes the seeded rows comparable between databases.
DemoOptions testOptions(int employees, quint64 seed, const QString &folder)
{
    DemoOptions options;
    options.employees = employees;
    options.seed = seed;
    options.today = demoDay;
    // Set explicitly so that a generated file lands in the test's folder; left empty, it would go
    // to the QUORVA_HOME folder.
    options.credentialFile = folder + QStringLiteral("/demo-credentials");
    // Argon2 hashing is slow by design, and a seeding stores hashes for three users, so the
    // minimum strength keeps the many seedings quick.
    options.strength = CredentialStrength::minimum();
    return options;
}

// Binds as many of the values as the statement has parameters.
qint64 count(DbConnection &connection, const QString &sql, const VariantList &values = {})
{
    auto statement = connection.prepare(sql);
    // Extra values are ignored, which lets the invariant test pass the day to queries that do not
    // use it. Parameters count from 1 and the list from 0; a query that repeats ?1 still has one
    // parameter.
    for (int i = 0; i < std::min<int>(int(values.size()), statement->parameterCount()); ++i)
        statement->bind(i + 1, values[i]);
    // A query without rows gives -1, so it can pass neither a check for 0 nor one for more than 0.
    return statement->next() ? statement->value(0).toInt64() : -1;
}

// A digest per table of every value of every row in storage order. Left out: the credential hashes,
// whose salt is random by design, and the schema versions with the time they were applied.
std::map<QString, QByteArray> digests(Database &database)
{
    Database::Lease connection = database.acquire();
    std::map<QString, QByteArray> result;
    const auto catalog = database.catalog();
    for (const QString &name : catalog->tableNames()) {
        if (name == QLatin1String("QV_MIGRA"))
            continue;
        QStringList columns;
        for (const ColumnInfo &column : catalog->table(name)->columns)
            if (column.name != QLatin1String("HAS_CLAV"))
                columns.append(column.name);
        // SQLite promises no row order without ORDER BY. Sorting by rowid also makes the digest
        // depend on that order, so the same rows stored in another sequence count as a difference.
        auto statement = connection->prepare(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns.join(u','), name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        while (statement->next()) {
            // A separator follows each value and another follows each row, so that the pairs ab, c
            // and a, bc do not feed the same bytes to the hash.
            for (int i = 0; i < statement->columnCount(); ++i)
                hash.addData(statement->value(i).debugText().toUtf8() + '\x1f');
            hash.addData("\x1e");
        }
        result[name] = hash.result().toHex();
    }
    return result;
}

// Databases built once per size and shared by the tests that only read them.
struct BuiltDemo
{
    QString folder;
    std::shared_ptr<Database> database;
    DemoSummary summary;
};

// Seeds on the first call for a size, with seed 1, and returns the stored result after that.
// References stay valid when other sizes are added, since std::map does not move its elements. A
// caller that changes the database changes it for the later tests of the same program.
const BuiltDemo &builtDemo(int employees)
{
    static std::map<int, BuiltDemo> built;
    auto found = built.find(employees);
    if (found == built.end()) {
        BuiltDemo demo;
        demo.folder = scratchFolder();
        demo.database = emptyDatabase(demo.folder);
        demo.summary = seedDemo(*demo.database, testOptions(employees, 1, demo.folder));
        // Stored after seeding has succeeded, so an exception leaves no half-built entry and the
        // next call starts again. The copy in the map shares the same Database object.
        found = built.emplace(employees, demo).first;
    }
    return found->second;
}

} // namespace

TEST(DemoDatabaseTest, sameSeedGivesTheSameRowsAndAnotherSeedOtherPeople)
{
    // Seeds 7, 7 and 8 with the same size and day: the first pair must match and the third must
    // differ. Each database has its own subfolder because the file name is the same in all three.
    const QString folder = scratchFolder();
    auto first = emptyDatabase(folder + QStringLiteral("/a"));
    auto second = emptyDatabase(folder + QStringLiteral("/b"));
    auto third = emptyDatabase(folder + QStringLiteral("/c"));
    seedDemo(*first, testOptions(300, 7, folder + QStringLiteral("/a")));
    seedDemo(*second, testOptions(300, 7, folder + QStringLiteral("/b")));
    seedDemo(*third, testOptions(300, 8, folder + QStringLiteral("/c")));

    const auto a = digests(*first);
    const auto b = digests(*second);
    const auto c = digests(*third);
    ASSERT_EQ(a.size(), b.size());
    for (const auto &[table, digest] : a)
        EXPECT_EQ(digest, b.at(table)) << table;
    // These tables must react to the seed, which shows that the equality above does not come from
    // a generator that ignores it.
    for (const char *table : {"BI_EMPLE", "NM_CONTR", "AC_PLANT", "NM_EASIG", "NM_DIASN"})
        EXPECT_NE(a.at(QString::fromLatin1(table)), c.at(QString::fromLatin1(table))) << table;
    // What does not depend on chance stays the same whatever the seed.
    for (const char *table :
         {"GN_EMPRE", "GN_ANIVE", "GN_NIVEL", "NM_JEDES", "BI_CARGO", "GN_CALEN", "WF_NPCAM"})
        EXPECT_EQ(a.at(QString::fromLatin1(table)), c.at(QString::fromLatin1(table))) << table;
}

TEST(DemoDatabaseTest, organisationHasItsShape)
{
    const BuiltDemo &demo = builtDemo(300);
    Database::Lease db = demo.database->acquire();
    // The size is the total over both companies, not the number in each.
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), 300);
    EXPECT_EQ(demo.summary.rows.value(QStringLiteral("BI_EMPLE")), 300);

    // The fixed designation tree "BI" of each company: three levels, about forty units in the first.
    struct Shape
    {
        int company;
        int levelOne, levelTwo, levelThree;
    };
    // The rows hold the company, then its units at levels one to three: 1 + 7 + 32 = 40 in the
    // first company and 1 + 3 + 9 = 13 in the second.
    for (const Shape &shape : {Shape{1, 1, 7, 32}, Shape{2, 1, 3, 9}}) {
        SCOPED_TRACE(shape.company);
        // One tree must be marked as fixed and declare the same three levels that the loop below
        // counts.
        EXPECT_EQ(
            count(*db,
                  QStringLiteral("SELECT COUNT(*) FROM GN_ARBOL WHERE COD_EMPR = ?1 AND IDE_ARBO = 'BI' "
                                 "AND CAP_FIJA = 'S' AND CAN_NIVE = 3"),
                  {shape.company}),
            1);
        const int levels[] = {shape.levelOne, shape.levelTwo, shape.levelThree};
        for (int level = 1; level <= 3; ++level)
            EXPECT_EQ(
                count(*db,
                      QStringLiteral("SELECT COUNT(*) FROM GN_ANIVE WHERE COD_EMPR = ?1 AND NUM_NIVE = ?2"),
                      {shape.company, level}),
                levels[level - 1])
                << "level " << level;
        // Both salary regimes among the active contracts, and inactive contracts as well.
        for (const char *condition :
             {"IND_ACTI = 'A' AND REG_SALA = 'A'", "IND_ACTI = 'A' AND REG_SALA = 'N'", "IND_ACTI = 'I'"})
            EXPECT_GT(count(*db,
                            QStringLiteral("SELECT COUNT(*) FROM NM_CONTR WHERE COD_EMPR = ?1 AND %1")
                                .arg(QLatin1String(condition)),
                            {shape.company}),
                      0)
                << condition;
    }

    // The logos are real PNG images.
    auto logos = db->prepare(QStringLiteral("SELECT BMP_REPO FROM GN_EMPRE ORDER BY COD_EMPR"));
    // Counted because the loop alone would pass on a table without companies.
    int logoCount = 0;
    while (logos->next()) {
        const QByteArray bytes = logos->value(0).toBytes();
        // The eight-byte PNG signature. The hex escape for the first byte ends at P, which is no
        // hex digit, so the literal needs no split.
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        // Decoding checks that the data after the signature is usable as well: a failed decode
        // gives a null image of size 0 by 0, which the size check rejects.
        const QImage image = QImage::fromData(bytes, "PNG");
        EXPECT_EQ(image.size(), QSize(176, 64));
        ++logoCount;
    }
    EXPECT_EQ(logoCount, 2);
}

TEST(DemoDatabaseTest, everyStateAndKindOfAssignmentIsPresent)
{
    // 100 is the smallest size seedDemo accepts, so the variety must hold even with the fewest
    // people.
    for (const int employees : {100, 300}) {
        const BuiltDemo &demo = builtDemo(employees);
        Database::Lease db = demo.database->acquire();
        // The letters P and T appear in both lists with unrelated meanings: EST_REGI is the state,
        // where P is pending, and TIP_REGI the kind, where P is an extension and T a termination.
        for (const char *state : {"P", "A", "T", "C"})
            EXPECT_GT(
                count(*db,
                      QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE COD_EMPR = 1 AND EST_REGI = ?1"),
                      {QString::fromLatin1(state)}),
                0)
                << employees << " employees, state " << state;
        for (const char *kind : {"N", "P", "T"})
            EXPECT_GT(
                count(*db,
                      QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE COD_EMPR = 1 AND TIP_REGI = ?1"),
                      {QString::fromLatin1(kind)}),
                0)
                << employees << " employees, kind " << kind;
    }
}

// A long history adds closed covers only: the assignments that are pending or approved today are the
// same as without it, and the table holds exactly the number asked for.
TEST(DemoDatabaseTest, assignmentHistoryReachesTheNumberAskedForWithClosedCovers)
{
    const QString folder = scratchFolder();
    auto database = emptyDatabase(folder);
    // Same size and seed as builtDemo(100), which makes that shared database the baseline without
    // a long history.
    DemoOptions options = testOptions(100, 1, folder);
    options.assignments = 5'000;
    seedDemo(*database, options);
    Database::Lease db = database->acquire();
    Database::Lease plain = builtDemo(100).database->acquire();
    const QString open =
        QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE EST_REGI IN ('P', 'A') AND COD_EMPR = ?1");
    for (int company : {1, 2})
        EXPECT_EQ(count(*db, open, {company}), count(*plain, open, {company})) << company;
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM NM_EASIG"), {}), 5'000);
    // What the history contributed on top of the baseline: if the plain demo held 40 rows, this
    // would be 4960.
    const qint64 added = 5'000 - count(*plain, QStringLiteral("SELECT COUNT(*) FROM NM_EASIG"));
    // An added row must have state T or C, kind N and an end before the demo's day. A null
    // FEC_HAST fails the comparison and is not counted.
    const QString closed = QStringLiteral("SELECT COUNT(*) FROM NM_EASIG WHERE EST_REGI IN ('T', 'C') AND "
                                          "TIP_REGI = 'N' AND FEC_HAST < ?1");
    const VariantList today{DateTime::fromQDate(options.today)};
    // The plain demo may have closed rows of its own, so the growth is compared instead of the
    // count. If one added row were open, of another kind or ending today or later, the growth
    // would fall one short of the number added.
    EXPECT_EQ(count(*db, closed, today) - count(*plain, closed, today), added);
}

// Every row names an invariant that the assignment rules rely on, and a query counting its violations.
struct Invariant
{
    // Becomes part of the test name, so it takes letters and digits, and no name may occur twice.
    const char *name;
    // Must return a single count, where 0 means the rule holds.
    const char *sql; // ?1 is the demo's day
};

// IS NOT treats two nulls as equal, while a plain inequality with a null would leave the row
// uncounted. The overlap queries include both end days, use 9999-12-31 for an open end and require
// B.RMT_EASI above A.RMT_EASI so that a pair counts once; an assignment and its direct successor
// are exempt. The salary query recomputes stored amounts: with SUE_RJEF 5000, SUE_EJEF 4000,
// POR_PDIR 25 and a CAR_PRIM present, it wants SUE_VJEF 1000 and SUE_VPRI 1250.
const Invariant invariants[] = {
    {"ActiveContractWithoutPost",
     "SELECT COUNT(*) FROM NM_CONTR C WHERE C.IND_ACTI = 'A' AND NOT EXISTS (SELECT 1 FROM BI_CARGO P "
     "WHERE P.COD_EMPR = C.COD_EMPR AND P.COD_CARG = C.COD_CARG AND P.SUE_BASI > 0)"},
    {"ActiveContractWithoutTreeNode",
     "SELECT COUNT(*) FROM NM_CONTR C WHERE C.IND_ACTI = 'A' AND NOT EXISTS (SELECT 1 FROM GN_ANIVE N "
     "WHERE N.COD_EMPR = C.COD_EMPR AND N.COD_ARBO = C.COD_ARBO AND N.IDE_ARBO = C.IDE_ARBO "
     "AND N.RMT_ANIV = C.RMT_NIVE AND N.COD_NIVE = (CASE N.NUM_NIVE WHEN 1 THEN C.COD_NIV1 WHEN 2 THEN "
     "C.COD_NIV2 "
     "ELSE C.COD_NIV3 END))"},
    {"ActiveContractWithoutPlanPosition",
     "SELECT COUNT(*) FROM NM_CONTR C WHERE C.IND_ACTI = 'A' AND (SELECT COUNT(*) FROM AC_PLANT P "
     "WHERE P.COD_EMPR = C.COD_EMPR AND P.COD_EMPL = C.COD_EMPL) <> 1"},
    {"InactiveContractWithPlanPosition",
     "SELECT COUNT(*) FROM NM_CONTR C WHERE C.IND_ACTI = 'I' AND NOT EXISTS (SELECT 1 FROM NM_CONTR A "
     "WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_EMPL = C.COD_EMPL AND A.IND_ACTI = 'A') AND EXISTS "
     "(SELECT 1 FROM AC_PLANT P WHERE P.COD_EMPR = C.COD_EMPR AND P.COD_EMPL = C.COD_EMPL)"},
    {"DependencyWithoutHeadPost",
     "SELECT COUNT(*) FROM GN_ANIVE N WHERE N.IDE_ARBO = 'BI' AND NOT EXISTS (SELECT 1 FROM NM_JEPLA J "
     "JOIN NM_JEDES D ON D.COD_EMPR = J.COD_EMPR AND D.TIP_JEDE = J.TIP_JEDE AND D.COD_JEDE = J.COD_JEDE "
     "WHERE J.COD_EMPR = N.COD_EMPR AND J.COD_ARBO = N.COD_ARBO AND J.IDE_ARBO = N.IDE_ARBO "
     "AND J.RMT_NIVE = N.RMT_ANIV AND J.TIP_JEDE = 'D' AND J.COD_JEDE <= 100)"},
    {"HeadPostWithoutPlanPositionOrRole",
     "SELECT COUNT(*) FROM NM_JEPLA J WHERE NOT EXISTS (SELECT 1 FROM AC_PLANT P WHERE P.COD_EMPR = "
     "J.COD_EMPR "
     "AND P.RMT_PLAN = J.RMT_PLAN AND P.RMT_NIVE = J.RMT_NIVE AND P.NUM_ROLE = J.COD_CARG) OR NOT EXISTS "
     "(SELECT 1 FROM BI_ROLES R WHERE R.COD_EMPR = J.COD_EMPR AND R.NUM_ROLE = J.COD_CARG)"},
    {"HeadPostWhosePostIsUnknown",
     "SELECT COUNT(*) FROM NM_JEDES D WHERE NOT EXISTS (SELECT 1 FROM BI_CARGO P WHERE P.COD_EMPR = "
     "D.COD_EMPR "
     "AND P.COD_CARG = D.CAR_JEFA) OR NOT EXISTS (SELECT 1 FROM BI_ACARG P WHERE P.COD_EMPR = D.COD_EMPR "
     "AND P.COD_CARG = D.CAR_JEFA)"},
    {"NodeWithoutNameOrParent",
     "SELECT COUNT(*) FROM GN_ANIVE N WHERE NOT EXISTS (SELECT 1 FROM GN_NIVEL L WHERE L.COD_EMPR = "
     "N.COD_EMPR "
     "AND L.COD_ARBO = N.COD_ARBO AND L.IDE_ARBO = N.IDE_ARBO AND L.NUM_NIVE = N.NUM_NIVE "
     "AND L.COD_NIVE = N.COD_NIVE AND L.IDE_NIVE = N.IDE_NIVE) OR (N.RMT_ANTE <> 0 AND NOT EXISTS "
     "(SELECT 1 FROM GN_ANIVE P WHERE P.COD_EMPR = N.COD_EMPR AND P.RMT_ANIV = N.RMT_ANTE "
     "AND P.NUM_NIVE = N.NUM_NIVE - 1 AND P.IDE_NIVE = N.IDE_NIVE)) OR (N.RMT_ANTE = 0 AND N.NUM_NIVE <> 1)"},
    {"CurrentDesignationNotHeldByItsHead",
     "SELECT COUNT(*) FROM NM_PDJEF D WHERE D.EST_DESI IN ('P', 'V') AND NOT EXISTS (SELECT 1 FROM NM_CONTR "
     "C "
     "JOIN NM_JEDES J ON J.COD_EMPR = C.COD_EMPR AND J.CAR_JEFA = C.COD_CARG WHERE C.COD_EMPR = D.COD_EMPR "
     "AND C.COD_EMPL = D.COD_EMPL AND C.NRO_CONT = D.NRO_CONT AND C.IND_ACTI = 'A' "
     "AND J.TIP_JEDE = D.TIP_JEDE AND J.COD_JEDE = D.COD_JEDE)"},
    {"DesignationEndedBeforeItsHeadWasHired",
     "SELECT COUNT(*) FROM NM_PDJEF D JOIN NM_CONTR C ON C.COD_EMPR = D.COD_EMPR AND C.COD_EMPL = D.COD_EMPL "
     "AND C.NRO_CONT = D.NRO_CONT WHERE (D.EST_DESI = 'C') <> (D.FEC_TERM IS NOT NULL) "
     "OR D.FEC_TERM <= C.FEC_INGR OR D.FEC_TERM >= ?1"},
    {"DatesReversed",
     "SELECT (SELECT COUNT(*) FROM NM_EASIG WHERE FEC_DESD > FEC_HAST OR FEC_DESP > FEC_HASP "
     "OR FEC_ACTO > (CASE TIP_REGI WHEN 'P' THEN FEC_DESP WHEN 'T' THEN FEC_TERM ELSE FEC_DESD END)) + "
     "(SELECT COUNT(*) FROM NM_DIASN WHERE FEC_DESD > FEC_HAST) "
     "+ (SELECT COUNT(*) FROM AC_PLANT WHERE FEC_INIT > FEC_FINT) "
     "+ (SELECT COUNT(*) FROM NM_CONTR C JOIN BI_EMPLE E ON E.COD_EMPR = C.COD_EMPR AND E.COD_EMPL = "
     "C.COD_EMPL "
     "WHERE C.FEC_INGR < date(E.FEC_NACI, '+18 years') OR C.FEC_INGR > ?1)"},
    {"ExtensionOrTerminationOutOfItsPeriod",
     "SELECT COUNT(*) FROM NM_EASIG E JOIN NM_EASIG B ON B.COD_EMPR = E.COD_EMPR AND B.RMT_EASI = E.RMT_ANTE "
     "WHERE E.COD_EMPL <> B.COD_EMPL OR E.RMT_NDES <> B.RMT_NDES OR E.FEC_DESD <> B.FEC_DESD "
     "OR (E.TIP_REGI = 'P' AND (date(E.FEC_DESP) <> date(B.FEC_HAST, '+1 day') OR E.RMT_PROR IS NULL)) "
     "OR (E.TIP_REGI = 'T' AND (E.FEC_TERM < E.FEC_DESD OR E.FEC_TERM > E.FEC_HAST)) OR E.TIP_REGI = 'N'"},
    {"ActingEmployeeWithoutActiveCareerContract",
     "SELECT COUNT(*) FROM NM_EASIG E WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR C "
     "JOIN AC_PLANT P ON P.COD_EMPR = C.COD_EMPR AND P.COD_EMPL = C.COD_EMPL "
     "JOIN AC_TIPCA T ON T.COD_EMPR = P.COD_EMPR AND T.TIP_CARG = P.TIP_CARG "
     "JOIN BI_CARGO G ON G.COD_EMPR = C.COD_EMPR AND G.COD_CARG = C.COD_CARG "
     "WHERE C.COD_EMPR = E.COD_EMPR AND C.COD_EMPL = E.COD_EMPL AND C.NRO_CONT = E.NRO_CONT "
     "AND C.COD_CARG = E.COD_CARG AND G.COD_NIVE = E.COD_NIVE AND C.SUE_BASI = E.SUE_EJEF "
     "AND C.IND_ACTI = 'A' AND T.IND_TICA = 'S' AND C.FEC_INGR <= E.FEC_DESD)"},
    {"ActingEmployeeBelowTheHeadPostLevel",
     "SELECT COUNT(*) FROM NM_EASIG WHERE CAST(COD_NIVE AS INTEGER) < CAST(CAR_NIVE AS INTEGER)"},
    {"HeadPostDataNotAsTheRulesFillIt",
     "SELECT COUNT(*) FROM NM_EASIG E JOIN NM_JEDES J ON J.COD_EMPR = E.COD_EMPR AND J.TIP_JEDE = E.TIP_JEDE "
     "AND J.COD_JEDE = E.COD_JEDE JOIN NM_JEPLA L ON L.COD_EMPR = J.COD_EMPR AND L.TIP_JEDE = J.TIP_JEDE "
     "AND L.COD_JEDE = J.COD_JEDE AND L.RMT_NIVE = E.RMT_NDES JOIN NM_CONTR C ON C.COD_EMPR = E.COD_EMPR "
     "AND C.COD_EMPL = E.COD_EMPL AND C.NRO_CONT = E.NRO_CONT JOIN BI_CARGO A ON A.COD_EMPR = J.COD_EMPR "
     "AND A.COD_CARG = J.CAR_JEFA JOIN BI_ACARG N ON N.COD_EMPR = J.COD_EMPR AND N.COD_CARG = J.CAR_JEFA "
     "JOIN NM_VARIG V ON V.COD_EMPR = E.COD_EMPR AND V.COD_VARI = 'POR_PDIR' "
     "WHERE E.CAR_JEFA IS NOT J.CAR_JEFA OR E.COD_CDES IS NOT J.CAR_JEFA OR E.CAR_NIVE IS NOT J.CAR_NIVE "
     "OR E.CAR_GRAD IS NOT J.CAR_GRAD OR E.CAR_PRIM IS NOT J.CAR_PRIM OR E.NUM_ROLE IS NOT L.COD_CARG "
     "OR E.SUE_RJEF IS NOT (CASE C.REG_SALA WHEN 'A' THEN A.SUE_BASI ELSE N.SUE_BAS2 END) "
     "OR E.SUE_VJEF IS NOT max(0, E.SUE_RJEF - E.SUE_EJEF) OR E.SUE_EPRI IS NOT E.SUE_EJEF "
     "OR (J.CAR_PRIM IS NULL AND (E.SUE_RPRI IS NOT NULL OR E.SUE_VPRI IS NOT NULL)) "
     "OR (J.CAR_PRIM IS NOT NULL AND (E.SUE_RPRI IS NOT E.SUE_RJEF "
     "OR E.SUE_VPRI IS NOT round(CAST(V.VAL_VARI AS REAL) * E.SUE_RPRI / 100))) "
     "OR E.COD_NIV1 IS NOT (SELECT COD_NIVE FROM GN_ANIVE WHERE COD_EMPR = E.COD_EMPR AND NUM_NIVE = 1) "
     "OR E.COD_ADES IS NOT C.COD_ARBO OR E.IDE_ADES IS NOT C.IDE_ARBO"},
    {"OneEmployeeInTwoAssignmentsAtOnce",
     "SELECT COUNT(*) FROM NM_EASIG A JOIN NM_EASIG B ON B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL "
     "AND B.RMT_EASI > A.RMT_EASI WHERE A.TIP_REGI IN ('N', 'P') AND B.TIP_REGI IN ('N', 'P') "
     "AND B.RMT_ANTE IS NOT A.RMT_EASI AND B.FEC_DESD <= coalesce(A.FEC_HASP, A.FEC_HAST, '9999-12-31') "
     "AND A.FEC_DESD <= coalesce(B.FEC_HASP, B.FEC_HAST, '9999-12-31')"},
    {"TwoActingHeadsOfOneHeadPostAtOnce",
     "SELECT COUNT(*) FROM NM_EASIG A JOIN NM_EASIG B ON B.COD_EMPR = A.COD_EMPR AND B.COD_ADES = A.COD_ADES "
     "AND B.IDE_ADES = A.IDE_ADES AND B.RMT_NDES = A.RMT_NDES AND B.RMT_EASI > A.RMT_EASI "
     "WHERE A.EST_REGI <> 'C' AND B.EST_REGI <> 'C' AND B.RMT_ANTE IS NOT A.RMT_EASI "
     "AND B.FEC_DESD <= coalesce(A.FEC_HASP, A.FEC_HAST, '9999-12-31') "
     "AND A.FEC_DESD <= coalesce(B.FEC_HASP, B.FEC_HAST, '9999-12-31')"},
    {"ApprovedButAlreadyExpired",
     "SELECT COUNT(*) FROM NM_EASIG WHERE EST_REGI = 'A' AND (FEC_TERM < ?1 OR FEC_HASP < ?1 "
     "OR (FEC_HAST < ?1 AND FEC_HASP IS NULL))"},
    {"DesignatedHeadNotAbsent",
     "SELECT COUNT(*) FROM NM_EASIG E WHERE E.EST_REGI IN ('A', 'T') AND E.TIP_REGI IN ('N', 'P') "
     "AND E.COD_EDES IS NOT NULL AND NOT EXISTS (SELECT 1 FROM NM_DIASN D WHERE D.COD_EMPR = E.COD_EMPR "
     "AND D.COD_EMPL = E.COD_EDES AND D.NRO_CONT = E.NRO_CDES AND D.FEC_DESD <= E.FEC_DESD "
     "AND D.FEC_HAST >= E.FEC_DESD) OR (E.COD_EDES IS NOT NULL AND NOT EXISTS (SELECT 1 FROM NM_PDJEF P "
     "WHERE P.COD_EMPR = E.COD_EMPR AND P.RMT_REGI = E.RMT_REGI AND P.COD_EMPL = E.COD_EDES "
     "AND P.NRO_CONT = E.NRO_CDES AND P.RMT_NIVE = E.RMT_NDES AND P.COD_JEDE = E.COD_JEDE))"},
    {"TemporaryOccupantWithoutApprovedAssignment",
     "SELECT COUNT(*) FROM AC_PLANT P WHERE P.COD_RTEM <> 0 AND NOT EXISTS (SELECT 1 FROM NM_EASIG E "
     "JOIN NM_JEPLA J ON J.COD_EMPR = E.COD_EMPR AND J.TIP_JEDE = E.TIP_JEDE AND J.COD_JEDE = E.COD_JEDE "
     "AND J.RMT_NIVE = E.RMT_NDES WHERE E.COD_EMPR = P.COD_EMPR AND E.COD_EMPL = P.COD_RTEM "
     "AND J.RMT_PLAN = P.RMT_PLAN AND E.EST_REGI = 'A' AND E.FEC_DESD = P.FEC_INIT AND P.MOV_RTEM = "
     "E.COD_MDEJ)"},
    {"ApprovedAssignmentWithoutTemporaryOccupant",
     "SELECT COUNT(*) FROM NM_EASIG E JOIN NM_JEPLA J ON J.COD_EMPR = E.COD_EMPR AND J.TIP_JEDE = E.TIP_JEDE "
     "AND J.COD_JEDE = E.COD_JEDE AND J.RMT_NIVE = E.RMT_NDES WHERE E.EST_REGI = 'A' AND E.TIP_REGI <> 'T' "
     "AND NOT EXISTS (SELECT 1 FROM AC_PLANT P WHERE P.COD_EMPR = E.COD_EMPR AND P.RMT_PLAN = J.RMT_PLAN "
     "AND P.COD_RTEM = E.COD_EMPL)"},
    {"WorkflowCaseWithoutTask",
     "SELECT COUNT(*) FROM NM_EASIG E WHERE E.CAS_CONT IS NOT NULL AND NOT EXISTS (SELECT 1 FROM WF_NTARE T "
     "JOIN WF_NPROC P ON P.COD_FLUJ = T.COD_FLUJ AND P.COD_PROC = T.COD_PROC WHERE T.CAS_CONT = E.CAS_CONT)"},
    {"SequenceBehindItsColumn",
     "SELECT COUNT(*) FROM GN_EMPRE M WHERE (SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = M.COD_EMPR "
     "AND NOM_TABL = 'NM_EASIG' AND NOM_CAMP = 'RMT_EASI') IS NOT (SELECT coalesce(max(RMT_EASI), 0) FROM "
     "NM_EASIG "
     "WHERE COD_EMPR = M.COD_EMPR) OR (SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = M.COD_EMPR "
     "AND NOM_TABL = 'AC_PLANT' AND NOM_CAMP = 'RMT_PLAN') IS NOT (SELECT coalesce(max(RMT_PLAN), 0) FROM "
     "AC_PLANT "
     "WHERE COD_EMPR = M.COD_EMPR) OR (SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = M.COD_EMPR "
     "AND NOM_TABL = 'NM_PDJEF' AND NOM_CAMP = 'RMT_REGI') IS NOT (SELECT coalesce(max(RMT_REGI), 0) FROM "
     "NM_PDJEF "
     "WHERE COD_EMPR = M.COD_EMPR) OR (SELECT NUM_ULTI FROM GN_CORMT WHERE COD_EMPR = 0 "
     "AND NOM_TABL = 'WF_NTARE' AND NOM_CAMP = 'CAS_CONT') IS NOT (SELECT coalesce(max(CAS_CONT), 0) FROM "
     "WF_NTARE)"},
    {"WorkingDayOnAHolidayOrRestDay",
     "SELECT COUNT(*) FROM GN_CALEN WHERE TIP_DIAS = 'H' AND (strftime('%w', FEC_CALE) = '0' "
     "OR (COD_TIPC = 1 AND strftime('%w', FEC_CALE) = '6') OR strftime('%m-%d', FEC_CALE) IN ('01-01', "
     "'05-01', "
     "'07-20', '12-25'))"},
    {"PayrollGroupWithoutCalendar",
     "SELECT COUNT(*) FROM NM_CONTR C WHERE C.IND_ACTI = 'A' AND (SELECT COUNT(*) FROM NM_GPROT G "
     "JOIN GN_CALEN K ON K.COD_EMPR = G.COD_EMPR AND K.COD_TIPC = G.CAL_NORM AND K.INI_TIPC = 'BI' "
     "AND K.TIP_DIAS = 'H' WHERE G.COD_EMPR = C.COD_EMPR AND G.COD_GPRO = C.COD_GPRO) < 400"},
};

class DemoInvariantTest : public testing::TestWithParam<std::tuple<int, Invariant>>
{
};

TEST_P(DemoInvariantTest, holds)
{
    const auto &[employees, invariant] = GetParam();
    // Tests of the same size share one seeded database within the program, so just the first of
    // them pays for the seeding.
    Database::Lease db = builtDemo(employees).database->acquire();
    // The day goes to all the queries, and count drops it where the text has no ?1. The result is
    // the number of offending rows, and a -1 for a query without rows would fail as well.
    EXPECT_EQ(count(*db, QString::fromLatin1(invariant.sql), {DateTime::fromQDate(demoDay)}), 0);
}

// Each rule runs at each size, from the smallest one accepted to one where chance has more room,
// so a rule that holds by luck in a small demo can still fail in a larger one.
INSTANTIATE_TEST_SUITE_P(Sizes, DemoInvariantTest,
                         testing::Combine(testing::Values(100, 300, 3000), testing::ValuesIn(invariants)),
                         [](const testing::TestParamInfo<DemoInvariantTest::ParamType> &row) {
                             // The size is part of the name because a rule occurs once per size
                             // and GoogleTest refuses duplicate names. An example is
                             // DatesReversed_300Employees.
                             return std::string(std::get<1>(row.param).name) + "_" +
                                    std::to_string(std::get<0>(row.param)) + "Employees";
                         });

TEST(DemoDatabaseTest, settingsTheScreenReads)
{
    Database::Lease db = builtDemo(300).database->acquire();
    struct Setting
    {
        const char *sql;
        // Null where any positive number will do.
        const char *expected;
    };
    // Several columns are joined into one text: 1BI11 is tree 1, id BI, level 1, unit 1. The
    // calendar total is 2 companies by 2 calendars by 730 days, 2920. The sample days are a
    // holiday with a set date, 1 January, one that moves with Easter, 3 April 2026, and Saturday
    // 20 March 2027, a rest day in calendar 1 but a working day in calendar 2, hence D/H.
    const Setting settings[] = {
        {"SELECT VAL_VARI FROM NM_VARIG WHERE COD_EMPR = 1 AND COD_VARI = 'POR_PDIR'", "25"},
        {"SELECT VAL_VARI FROM NM_VARIG WHERE COD_EMPR = 2 AND COD_VARI = 'POR_PDIR'", "20"},
        {"SELECT group_concat(DISTINCT VAL_VARI) FROM NM_VARIG WHERE COD_VARI = 'NIV_DIRE'", "07"},
        {"SELECT VAL_PARA FROM QV_PARAM WHERE COD_EMPR = 1 AND COD_PARA = 'Q0000017'", "S"},
        {"SELECT VAL_PARA FROM QV_PARAM WHERE COD_EMPR = 2 AND COD_PARA = 'Q0000017'", "N"},
        {"SELECT COD_CO03 || '/' || COD_CO04 FROM NM_PACAR WHERE COD_EMPR = 1", "1105/1110"},
        {"SELECT group_concat(COD_PROG, ',') FROM (SELECT COD_PROG FROM GN_PROGR ORDER BY COD_PROG)",
         "QBiEmple,QBicargo,QNmContr,QNmEasig,QNmJedes,QNmMdeja"},
        {"SELECT COD_ARBO || IDE_ARBO || NUM_NIVE || COD_NIVE FROM GN_INFSC WHERE COD_SECC = 0", "1BI11"},
        {"SELECT count(*) FROM NM_DECON WHERE COD_VARI = 'POR_PTFA' AND VAL_VARI = '100'", nullptr},
        {"SELECT count(*) FROM NM_MDEJA WHERE COD_EMPR = 1 AND TIP_MDEJ = 'I'", "7"},
        {"SELECT count(*) FROM BI_CARGO B JOIN BI_ROLES R ON R.COD_EMPR = B.COD_EMPR AND R.NUM_ROLE = "
         "B.COD_CARG "
         "WHERE B.COD_EMPR = 1 AND R.IND_ACTI = 'I' AND R.IND_ROLL = 'S' AND R.ACT_ROLL = 'S'",
         "7"},
        {"SELECT count(*) FROM BI_TEXCR T JOIN BI_CARGO C ON C.COD_EMPR = T.COD_EMPR AND C.RMT_CARG = "
         "T.RMT_CARG "
         "AND C.COD_CARG = T.COD_CARG WHERE T.COD_EMPR = 1 AND T.COD_CARG = '9004' AND T.TIP_TEXT = 'F'",
         "3"},
        {"SELECT count(*) FROM WF_NTRAN WHERE COD_FLUJ = 1 AND TIP_TRAN = 'I' AND COD_PROO = 1", "1"},
        // The panel reaches the reference service scripts/demo starts; every validation the flow runs
        // has a rule there, or the service would refuse the step.
        {"SELECT group_concat(COD_EMPR || '=' || WES_URLU, ',') FROM (SELECT COD_EMPR, WES_URLU "
         "FROM GN_WEBSE WHERE TIP_SERV = 'W' ORDER BY COD_EMPR)",
         "1=http://127.0.0.1:8212/WSWF/Service.asmx,2=http://127.0.0.1:8212/WSWF/Service.asmx"},
        {"SELECT group_concat(WUE_URLU, ',') FROM GN_WEBSE WHERE TIP_SERV = 'A'",
         "http://127.0.0.1:8212/Documentos/Actos/,http://127.0.0.1:8212/Documentos/Actos/"},
        {"SELECT count(*) FROM WF_NPPVA V WHERE V.EVE_VALI IS NULL OR NOT EXISTS (SELECT 1 FROM WF_NVALI R "
         "WHERE R.COD_VALI = V.COD_VALI)",
         "0"},
        // Two years of days in each of the two calendars of each company.
        {"SELECT count(*) FROM GN_CALEN WHERE INI_TIPC = 'BI'", "2920"},
        {"SELECT TIP_DIAS FROM GN_CALEN WHERE COD_EMPR = 1 AND COD_TIPC = 1 AND FEC_CALE = '2026-01-01'",
         "F"},
        {"SELECT TIP_DIAS FROM GN_CALEN WHERE COD_EMPR = 1 AND COD_TIPC = 1 AND FEC_CALE = '2026-04-03'",
         "F"},
        {"SELECT TIP_DIAS || '/' || (SELECT TIP_DIAS FROM GN_CALEN WHERE COD_EMPR = 1 AND COD_TIPC = 2 "
         "AND FEC_CALE = '2027-03-20') FROM GN_CALEN WHERE COD_EMPR = 1 AND COD_TIPC = 1 AND FEC_CALE = "
         "'2027-03-20'",
         "D/H"},
    };
    for (const Setting &setting : settings) {
        const Variant value = db->scalar(QString::fromLatin1(setting.sql));
        if (setting.expected)
            EXPECT_EQ(value.toString(), QString::fromLatin1(setting.expected)) << setting.sql;
        else
            EXPECT_GT(value.toInt64(), 0) << setting.sql;
    }
}

TEST(DemoDatabaseTest, usersHaveTheirTypesLettersAndCompanies)
{
    const BuiltDemo &demo = builtDemo(300);
    Database::Lease db = demo.database->acquire();
    struct User
    {
        const char *code;
        const char *type;
        const char *letters; // null: none
        const char *companies;
    };
    // The letters are compared with PER_USUA as one text, so their positions count: DIGITA differs
    // from DEMO in the last four of nine. AUDITOR must have a null there.
    const User users[] = {
        {"DEMO", "C", "SSSSSSSSS", "1,2"},
        {"DIGITA", "D", "SSSSSNNNN", "1"},
        {"AUDITOR", "A", nullptr, "1"},
    };
    // The exact total rules out further users, which the loop below would not notice.
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")), 3);
    EXPECT_EQ(demo.summary.users, QStringList({"DEMO", "DIGITA", "AUDITOR"}));
    for (const User &user : users) {
        SCOPED_TRACE(user.code);
        // The companies are ordered in an inner query before group_concat joins them, so DEMO
        // gives 1,2. The last column counts active contracts in company 1 for all three users,
        // including DEMO, who also has company 2.
        auto row = db->prepare(QStringLiteral(
            "SELECT U.TIP_USUA, U.PER_USUA, U.EST_USUA, (SELECT group_concat(COD_EMPR, ',') FROM (SELECT "
            "COD_EMPR "
            "FROM GN_UEMPR WHERE COD_USUA = U.COD_USUA ORDER BY COD_EMPR)), (SELECT COUNT(*) FROM NM_CONTR C "
            "WHERE C.COD_EMPR = 1 AND C.COD_EMPL = U.COD_EMPL AND C.IND_ACTI = 'A') FROM GN_USUAR U "
            "WHERE U.COD_USUA = ?1"));
        row->bind(1, QString::fromLatin1(user.code));
        ASSERT_TRUE(row->next());
        EXPECT_EQ(row->value(0).toString(), QString::fromLatin1(user.type));
        if (user.letters)
            EXPECT_EQ(row->value(1).toString(), QString::fromLatin1(user.letters));
        else
            EXPECT_TRUE(row->value(1).isNull());
        EXPECT_EQ(row->value(2).toString(), QStringLiteral("A"));
        EXPECT_EQ(row->value(3).toString(), QString::fromLatin1(user.companies));
        EXPECT_EQ(row->value(4).toInt64(), 1) << "linked to an employee with an active contract";
    }
}

// Every text and blob of every table, to prove a credential is nowhere in the clear.
bool databaseContains(Database &database, const QString &needle)
{
    Database::Lease connection = database.acquire();
    const QByteArray bytes = needle.toUtf8();
    for (const QString &name : database.catalog()->tableNames()) {
        // SELECT * takes in HAS_CLAV, which digests leaves out: that column is where a credential
        // stored without hashing would show up.
        auto statement = connection->prepare(QStringLiteral("SELECT * FROM %1").arg(name));
        while (statement->next()) {
            for (int i = 0; i < statement->columnCount(); ++i) {
                const Variant value = statement->value(i);
                // Matches anywhere inside a value and with exact case, so a credential buried in a
                // longer text is found too. Blobs are searched for its UTF-8 bytes, and values of
                // other types are skipped.
                if ((value.isText() && value.toString().contains(needle)) ||
                    (value.type() == VarType::Bytes && value.toBytes().contains(bytes)))
                    return true;
            }
        }
    }
    return false;
}

// The random salt makes the stored text differ between seedings, so callers check it with
// Credentials::verify instead of comparing it with a known hash.
QString storedHash(Database &database, const QString &user)
{
    Database::Lease connection = database.acquire();
    return connection->scalar(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = ?1"), {user})
        .toString();
}

// Depends on builtDemo(300) having run with no given credential and with QUORVA_DEMO_CREDENTIAL
// unset; otherwise nothing is generated and the first check stops the test.
TEST(DemoDatabaseTest, generatedCredentialsGoToAPrivateFileAndOnlyTheirHashesToTheDatabase)
{
    const BuiltDemo &demo = builtDemo(300);
    ASSERT_TRUE(demo.summary.credentialsGenerated);
    ASSERT_EQ(demo.summary.credentialFile, demo.folder + QStringLiteral("/demo-credentials"));
    const QFileInfo info(demo.summary.credentialFile);
    // Removes the read and write flags of the owner and the current user and requires that nothing
    // remains, so any right for the group or others, or an execute flag, fails.
    EXPECT_EQ(info.permissions() &
                  ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFile::Permissions());
    // The mask alone would also accept a file with no rights at all.
    EXPECT_TRUE(info.permissions() & QFile::ReadOwner);

    QFile file(demo.summary.credentialFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList users;
    QSet<QString> credentials;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Skips comment lines and the empty piece that split leaves after the last line break.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList parts = QString::fromUtf8(line).split(u' ');
        ASSERT_EQ(parts.size(), 2) << line.constData();
        users.append(parts[0]);
        credentials.insert(parts[1]);
        EXPECT_GE(parts[1].size(), 20);
        // The plain credential from the file must match the hash in the database, which ties the
        // two outputs of one seeding together.
        const QString hash = storedHash(*demo.database, parts[0]);
        EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$")));
        EXPECT_TRUE(Credentials::verify(hash, parts[1]));
        EXPECT_FALSE(databaseContains(*demo.database, parts[1]));
    }
    // Also shows that the file had lines: with an empty one, the loop would have checked nothing.
    EXPECT_EQ(users, QStringList({"DEMO", "DIGITA", "AUDITOR"}));
    EXPECT_EQ(credentials.size(), 3) << "each user has a credential of its own";
}

TEST(DemoDatabaseTest, credentialFromTheCallerOrTheEnvironmentWritesNoFile)
{
    struct Case
    {
        const char *given;       // DemoOptions::credential
        const char *environment; // QUORVA_DEMO_CREDENTIAL
        const char *expected;
    };
    // The environment is set in both rows. The first shows that it is used when the caller gives
    // nothing, the second that the caller's value wins over it.
    const Case cases[] = {
        {nullptr, "desde-el-entorno-1", "desde-el-entorno-1"},
        {"dada-por-quien-llama-2", "desde-el-entorno-1", "dada-por-quien-llama-2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const QString folder = scratchFolder();
        auto database = emptyDatabase(folder);
        DemoOptions options = testOptions(100, 3, folder);
        if (c.given)
            options.credential = QString::fromLatin1(c.given);
        qputenv("QUORVA_DEMO_CREDENTIAL", c.environment);
        const DemoSummary summary = seedDemo(*database, options);
        // Removed straight after seeding, since a demo built later in the same program would
        // otherwise take this credential and write no file.
        qunsetenv("QUORVA_DEMO_CREDENTIAL");

        EXPECT_FALSE(summary.credentialsGenerated);
        EXPECT_TRUE(summary.credentialFile.isEmpty());
        // The options still name a path, so an absent file shows that the supplied credential, not
        // a missing path, kept it from being written.
        EXPECT_FALSE(QFile::exists(options.credentialFile));
        for (const QString &user :
             {QStringLiteral("DEMO"), QStringLiteral("DIGITA"), QStringLiteral("AUDITOR")})
            EXPECT_TRUE(Credentials::verify(storedHash(*database, user), QString::fromLatin1(c.expected)))
                << user;
        EXPECT_FALSE(databaseContains(*database, QString::fromLatin1(c.expected)));
    }
}

TEST(DemoDatabaseTest, defaultCredentialFileIsInTheQuorvaHome)
{
    const QString folder = scratchFolder();
    auto database = emptyDatabase(folder);
    DemoOptions options = testOptions(100, 4, folder);
    // An empty path asks for the default, which follows QUORVA_HOME, so the variable has to be set
    // before the call to seedDemo.
    options.credentialFile.clear();
    const QByteArray previousHome = qgetenv("QUORVA_HOME");
    // The home subfolder does not exist at this point, so making it is left to seedDemo.
    qputenv("QUORVA_HOME", (folder + QStringLiteral("/home")).toUtf8());
    const DemoSummary summary = seedDemo(*database, options);
    qputenv("QUORVA_HOME", previousHome);
    EXPECT_EQ(summary.credentialFile, folder + QStringLiteral("/home/demo-credentials"));
    EXPECT_EQ(QFileInfo(summary.credentialFile).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
}

TEST(DemoDatabaseTest, refusalsLeaveTheDatabaseAsItWas)
{
    // A database that already holds the demo is not filled twice.
    {
        // The shared database can be used here because the call must not change it. If seeding
        // went through, later tests of size 100 would read altered data.
        const BuiltDemo &demo = builtDemo(100);
        const auto before = digests(*demo.database);
        try {
            seedDemo(*demo.database, testOptions(100, 1, scratchFolder()));
            ADD_FAILURE() << "a second demo was accepted";
        } catch (const Exception &e) {
            // EXPECT_THROW would check just the type, so the exception is caught by hand and its
            // whole message compared.
            EXPECT_EQ(e.message(),
                      QStringLiteral("La base de datos ya tiene empresas; la demostración se crea en una "
                                     "base vacía"));
        }
        EXPECT_EQ(digests(*demo.database), before);
    }
    // A database without the schema.
    {
        const QString folder = scratchFolder();
        DatabaseOptions options;
        options.create = true;
        auto bare = Database::open(QStringLiteral("sqlite:") + folder + QStringLiteral("/bare.db"), options);
        try {
            seedDemo(*bare, testOptions(100, 1, folder));
            ADD_FAILURE() << "a database without tables was accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("La base de datos no tiene las tablas del sistema; créela con "
                                     "sus migraciones antes de cargar la demostración"));
        }
        // The refusal must come before the credential file is written, or a file would remain for
        // users that do not exist.
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/demo-credentials")));
    }
    // Sizes out of range.
    for (const int employees : {99, 1'000'001}) {
        // The two sizes lie one below and one above the accepted range. A migrated empty database
        // rules out the two refusals tested above, so the message has to be about the size.
        const QString folder = scratchFolder();
        auto database = emptyDatabase(folder);
        try {
            seedDemo(*database, testOptions(employees, 1, folder));
            ADD_FAILURE() << employees << " employees accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("El número de empleados de la demostración debe estar entre 100 y 1000000"));
        }
    }
    // A credentials file that cannot be written: nothing of the demo stays.
    {
        const QString folder = scratchFolder();
        auto database = emptyDatabase(folder);
        // A plain file stands where the path needs a folder. Creating the credential file then
        // fails for any user, while a folder without write permission would not stop root.
        QFile blocker(folder + QStringLiteral("/not-a-folder"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DemoOptions options = testOptions(100, 1, folder);
        options.credentialFile = folder + QStringLiteral("/not-a-folder/demo-credentials");
        EXPECT_THROW(seedDemo(*database, options), Exception);
        Database::Lease db = database->acquire();
        // Companies, employees, assignments and users must all be gone. A demo kept without its
        // file would have users whose generated credentials nobody knows, as the database holds
        // just the hashes.
        for (const char *table : {"GN_EMPRE", "BI_EMPLE", "NM_EASIG", "GN_USUAR"})
            EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0)
                << table;
    }
}
