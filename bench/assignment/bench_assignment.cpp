// Opening NM_EASIG with 10,000 assignments and reading every calculated field of every row (the names of
// employees, posts, levels, head posts, dependencies and reasons, through the data module's lookup
// cache), against one JOIN statement that brings the same rows with the same names, both over the same
// connection to a real application server on SQLite. The server side counts the round trips.

#include "appserver/server/applicationserver.h"
#include "assignment/DNmEasig.h"
#include "companybuilder.h"
#include "moduleconnection.h"
#include "platform/data/field.h"
#include "server/SClientDataSet.h"

#include <QDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace quorva;
using namespace quorva::test;

namespace {

// The loops below wrap their references with these counts, so a reference stays within the rows
// created. headPosts must not exceed posts, because head post h is given post "P" followed by h.
constexpr int assignments = 10'000;
constexpr int posts = 200;
constexpr int headPosts = 100;
constexpr int nodes = 100;
constexpr int reasons = 20;

// The application server with a count of the calls it answers.
class CountingHandler : public IRpcHandler
{
public:
    explicit CountingHandler(IRpcHandler &server)
        : m_server(server)
    {}
    RpcReply handle(const RpcRequest &request) override
    {
        // Counted before forwarding, so a call that fails in the server counts as a round trip
        // too.
        ++m_calls;
        return m_server.handle(request);
    }
    int calls() const { return m_calls.load(); }

private:
    IRpcHandler &m_server;
    // Atomic, so the count stays right even when calls arrive on different threads.
    std::atomic<int> m_calls{0};
};

QString code(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(n);
}

// The order of the members matters: they are destroyed from last to first, so the datasets go
// before the connection they use, the connection before the counter, and the counter before the
// database whose server it refers to. Holding them by pointer keeps those references valid when
// the struct itself is moved.
struct World
{
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<CountingHandler> counter;
    std::unique_ptr<ModuleConnection> module;
    std::unique_ptr<TDtmNmEasig> dm;
    std::unique_ptr<SClientDataSet> join;
    // Both counts are overwritten by each read, so at the end they describe the latest run of each
    // side.
    int moduleTrips = 0;
    int joinTrips = 0;
};

World &world()
{
    // Built once, on the first call. That is the untimed read at the start of main, so filling the
    // database is not part of any measurement.
    static World w = [] {
        World out;
        // Set before the test database is created below; the process id keeps simultaneous runs in
        // separate directories.
        qputenv("QUORVA_TEST_TMP",
                QDir::tempPath().toLocal8Bit() + "/quorva-bench-" + QByteArray::number(qint64(::getpid())));
        out.db = std::make_unique<TestDatabase>(TestDatabase::freshUrl("sqlite"));
        out.db->batch([&] {
            CompanyBuilder c = out.db->company(1);
            c.tree(1)
                .level(QStringLiteral("03"), QStringLiteral("Técnico"))
                .level(QStringLiteral("05"), QStringLiteral("Profesional"));
            // Node 1 is made here and the loop starts at 2, so that no node is created twice.
            c.node(1, 0, 1, 1, QStringLiteral("Gerencia"));
            for (int n = 2; n <= nodes; ++n)
                c.node(n, 1, 2, n, code("Dependencia ", n));
            for (int p = 1; p <= posts; ++p)
                c.post(code("P", p), code("Cargo ", p), p % 2 ? QStringLiteral("03") : QStringLiteral("05"),
                       1000 * p);
            // The node wraps around: head post 99 gets node 100, and head post 100 gets node 1.
            for (int h = 1; h <= headPosts; ++h)
                c.headPost({.code = h,
                            .name = code("Jefatura ", h),
                            .post = code("P", h),
                            .level = "05",
                            .node = 1 + h % nodes});
            for (int r = 1; r <= reasons; ++r)
                c.reason(code("R", r), code("Motivo ", r));
            for (int e = 1; e <= assignments; ++e)
                c.employee(e, code("Nombre ", e), code("Apellido ", e), code("I", e));
            // The multipliers spread the references so that neighbouring rows ask for different
            // names. Assignment 250 gets post P51, level 05, node 51, head post 51, designated
            // employee 1751, designated post P151, bonus post P51, role P151 and reason R11. As 7
            // shares no factor with 10,000, every employee is designated exactly once.
            // headPostPost follows the same formula as headPost, so it names the post that head
            // post was created with.
            for (int a = 1; a <= assignments; ++a)
                c.assignment({.number = a,
                              .employee = double(a),
                              .contract = code("C", a),
                              .post = code("P", 1 + a % posts),
                              .level = a % 2 ? QStringLiteral("03") : QStringLiteral("05"),
                              .node = 1 + a % nodes,
                              .headPost = 1 + a % headPosts,
                              .designatedEmployee = double(1 + (a * 7) % assignments),
                              .designatedPost = code("P", 1 + (a * 3) % posts),
                              .bonusPost = code("P", 1 + (a * 5) % posts),
                              .headPostPost = code("P", 1 + a % headPosts),
                              .headLevel = QStringLiteral("05"),
                              .role = code("P", 1 + (a * 11) % posts),
                              .reason = code("R", 1 + a % reasons)});
        });
        // Both sides go through this one counter, which is why the readers below take the
        // difference between two readings instead of the total.
        out.counter = std::make_unique<CountingHandler>(out.db->server());
        out.module = std::make_unique<ModuleConnection>(*out.db, *out.counter);

        out.dm = std::make_unique<TDtmNmEasig>();
        out.dm->setConnection(*out.module);
        out.join = std::make_unique<SClientDataSet>();
        out.join->setObjectName(QStringLiteral("QryJoin"));
        out.join->setProviderName(QStringLiteral("DtsPTemporal"));
        out.join->setRemoteServer(*out.module);
        // LEFT JOIN keeps an assignment whose reference finds no row, so the row count is that of
        // NM_EASIG. Tables used in several roles are joined once per role, and their names get
        // aliases; readJoin looks the columns up by these aliases. The dependency name takes two
        // steps, from GN_ANIVE to GN_NIVEL. Company 1 must match the company filled above and the
        // one Company1 reports.
        out.join->setCommandText(QStringLiteral(
            "SELECT A.*, E.NOM_EMPL, E.APE_EMPL, E.COD_INTE, D.NOM_EMPL AS NOM_EDES, D.APE_EMPL AS APE_EDES, "
            "D.COD_INTE AS INT_EDES, C1.NOM_CARG AS NOM_CARG, C2.NOM_CARG AS NOM_CDES, C3.NOM_CARG AS "
            "NOM_JEFA, "
            "C4.NOM_CARG AS NOM_PRIM, C5.NOM_CARG AS NOM_ROLE, L1.NOM_NIVE AS NOM_NIVD, L2.NOM_NIVE AS "
            "NOM_NIVE, "
            "J.NOM_JEDE, N.NOM_NIVE AS NOM_DEPE, M.NOM_MDEJ "
            "FROM NM_EASIG A "
            "LEFT JOIN BI_EMPLE E ON E.COD_EMPR = A.COD_EMPR AND E.COD_EMPL = A.COD_EMPL "
            "LEFT JOIN BI_EMPLE D ON D.COD_EMPR = A.COD_EMPR AND D.COD_EMPL = A.COD_EDES "
            "LEFT JOIN BI_CARGO C1 ON C1.COD_EMPR = A.COD_EMPR AND C1.COD_CARG = A.COD_CARG "
            "LEFT JOIN BI_CARGO C2 ON C2.COD_EMPR = A.COD_EMPR AND C2.COD_CARG = A.COD_CDES "
            "LEFT JOIN BI_CARGO C3 ON C3.COD_EMPR = A.COD_EMPR AND C3.COD_CARG = A.CAR_JEFA "
            "LEFT JOIN BI_CARGO C4 ON C4.COD_EMPR = A.COD_EMPR AND C4.COD_CARG = A.CAR_PRIM "
            "LEFT JOIN BI_CARGO C5 ON C5.COD_EMPR = A.COD_EMPR AND C5.COD_CARG = A.NUM_ROLE "
            "LEFT JOIN AC_NIVEL L1 ON L1.COD_EMPR = A.COD_EMPR AND L1.COD_NIVE = A.CAR_NIVE "
            "LEFT JOIN AC_NIVEL L2 ON L2.COD_EMPR = A.COD_EMPR AND L2.COD_NIVE = A.COD_NIVE "
            "LEFT JOIN NM_JEDES J ON J.COD_EMPR = A.COD_EMPR AND J.COD_JEDE = A.COD_JEDE "
            "LEFT JOIN GN_ANIVE V ON V.COD_EMPR = A.COD_EMPR AND V.COD_ARBO = A.COD_ADES "
            "AND V.IDE_ARBO = A.IDE_ADES AND V.RMT_ANIV = A.RMT_NDES "
            "LEFT JOIN GN_NIVEL N ON N.COD_EMPR = V.COD_EMPR AND N.COD_ARBO = V.COD_ARBO "
            "AND N.IDE_ARBO = V.IDE_ARBO AND N.COD_NIVE = V.COD_NIVE AND N.NUM_NIVE = V.NUM_NIVE "
            "LEFT JOIN NM_MDEJA M ON M.COD_EMPR = A.COD_EMPR AND M.TIP_MDEJ = 'I' AND M.COD_MDEJ = "
            "A.COD_MDEJ "
            "WHERE A.COD_EMPR = 1 ORDER BY A.RMT_EASI"));
        return out;
    }();
    return w;
}

// Stands in for the master form the data module asks for its context: company 1, no workflow case
// and no employee value.
class Company1 : public INmEasigMaster
{
public:
    int currentCompany() const override { return 1; }
    void setCasCont(const Variant &) override {}
    Variant FWFCodEmpl() const override { return {}; }
    bool filterHasWorkflowCase() const override { return false; }
    bool gBoGeneraPago() const override { return false; }
};

// Every calculated field of every record, as a grid or an export reads them; the text lengths are
// returned so nothing is optimised away and both sides can be compared.
qint64 readModule()
{
    // Static because the data module is handed its address and itself outlives this call.
    static Company1 master;
    World &w = world();
    w.dm->setMaster(&master);
    // Taken before the open, so the count covers the fetch of the rows as well as the lookups made
    // while reading.
    const int before = w.counter->calls();
    DataSet &ds = *w.dm->QryNmEasig;
    ds.close();
    ds.open();
    qint64 total = 0;
    QList<Field *> calculated;
    for (Field *f : ds.fields())
        if (f->isCalculated())
            calculated << f;
    // The fields are read inside the callback, where record r is the one they answer for.
    for (int r = 0; r < ds.recordCount(); ++r)
        ds.readRecord(r, [&] {
            for (Field *f : calculated)
                total += f->asString().size();
        });
    w.moduleTrips = w.counter->calls() - before;
    return total;
}

qint64 readJoin()
{
    World &w = world();
    const int before = w.counter->calls();
    SClientDataSet &ds = *w.join;
    ds.close();
    ds.open();
    // Must cover the same texts as the module's calculated fields: a name missing here makes the
    // totals differ, and main then stops before measuring.
    static const char *const names[] = {
        "NOM_EMPL", "APE_EMPL", "COD_INTE", "NOM_EDES", "APE_EDES", "INT_EDES", "NOM_CARG", "NOM_CDES",
        "NOM_JEFA", "NOM_PRIM", "NOM_NIVD", "NOM_NIVE", "NOM_JEDE", "NOM_DEPE", "NOM_ROLE", "NOM_MDEJ"};
    // Resolved once before the loop, so the search by name is not paid again for each row.
    QList<Field *> fields;
    for (const char *n : names)
        fields << ds.fieldByName(QString::fromLatin1(n));
    qint64 total = 0;
    for (int r = 0; r < ds.recordCount(); ++r)
        ds.readRecord(r, [&] {
            for (Field *f : fields)
                total += f->asString().size();
        });
    w.joinTrips = w.counter->calls() - before;
    return total;
}

void BM_JoinStatement(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readJoin());
}

void BM_OpenWithCalculatedFields(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readModule());
}

// One iteration is one complete close, open and read. The three repetitions are reported as
// separate runs, from which the reporter keeps the fastest.
BENCHMARK(BM_JoinStatement)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OpenWithCalculatedFields)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Keeps the best real time of every benchmark while the console shows the usual table.
class BestTimeReporter : public benchmark::ConsoleReporter
{
public:
    BestTimeReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Repetitions also produce aggregate rows such as mean and median; these are no
            // measured runs and must not enter the best time.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The library appends its settings to the name, as in
            // "BM_JoinStatement/iterations:1/repeats:3". Cutting at the first slash leaves the
            // plain name that main looks up; a name without a slash is kept whole.
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const double t = run.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;
};

} // namespace

// Returns 0 when the limits are met, 1 when one is exceeded and 2 when the two sides disagree.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Both sides must show the same names, or the comparison means nothing.
    const qint64 module = readModule();
    const qint64 join = readJoin();
    // The zero test catches the case where both sides read nothing and would agree by accident.
    if (module != join || module == 0) {
        std::fprintf(stderr, "the two sides read different names: %lld against %lld characters\n",
                     static_cast<long long>(module), static_cast<long long>(join));
        return 2;
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    World &w = world();
    const auto base = reporter.best.find("BM_JoinStatement");
    const auto calc = reporter.best.find("BM_OpenWithCalculatedFields");
    bool ok = true;
    // A benchmark left out by a command-line filter has no entry; the time limit is then not
    // checked and ok stays true. The last condition keeps the division from a zero time.
    if (base != reporter.best.end() && calc != reporter.best.end() && base->second > 0) {
        // With best times of 400 ms for the join and 700 ms for the module the ratio is 1.75,
        // which passes.
        const double ratio = calc->second / base->second;
        std::printf("bench: assignment_calculated_fields_time ratio=%.2f target=2\n", ratio);
        ok = ratio <= 2.0;
    }
    std::printf("bench: assignment_calculated_fields_round_trips ratio=%d target=%d\n",
                w.moduleTrips / (w.joinTrips > 0 ? w.joinTrips : 1), 40);
    std::fprintf(stderr, "round trips: calculated fields %d, join %d\n", w.moduleTrips, w.joinTrips);
    // Multiplies instead of using the printed ratio, which is cut to a whole number: 81 trips
    // against 2 print as 40 but fail here, as 81 is more than 80. A join count of zero is treated
    // as 1.
    ok = ok && w.moduleTrips <= 40 * (w.joinTrips > 0 ? w.joinTrips : 1);
    return ok ? 0 : 1;
}
