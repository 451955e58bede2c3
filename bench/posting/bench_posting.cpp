// Posting and approving 1,000 assignments through the data module, as a clerk does it (insert, employee,
// period, dependency, head post, save; then state "A", save), with the application server in this process
// on SQLite (the LOCAL bridge: the same server step as over HTTP, without the bytes), against the same row
// writes done directly on the same engine, committed one transaction per server call that wrote them, as
// the module's sequence of calls must have them (each call's work is durable when its reply comes). The
// same writes in one single transaction are shown as well, for scale.
//
// The direct side is not written by hand: while the module runs on a copy of the company, SQLite's
// statement trace records every INSERT, UPDATE and DELETE the server executes (text and bound values),
// and those writes are replayed, prepared once per distinct text, on another copy built the same way. The
// module's timed runs come after it, each on a copy of its own, and record nothing (the recording costs a
// few microseconds a write, some 2% of the module's time); they take turns with the direct side's. Row
// counts of every written table are compared afterwards on all the copies, so every side is known to have
// written the same rows.

#include "appserver/db/sqliteconnection.h"
#include "appservertestsupport.h"
#include "assignment/assignmenttestsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace quorva;
using namespace quorva::test;

namespace {

constexpr int assignments = 1'000;
// Head posts are numbered up to 100 and the standard company holds 1 and 2, so every head post from 3 on
// takes about ten assignments one after another, in 60-day periods that never overlap.
constexpr int firstHeadPost = 3;
constexpr int headPosts = 98;

int headPostOf(int i)
{
    return firstHeadPost + i % headPosts;
}

int firstDayOf(int i)
{
    return 1 + 61 * (i / headPosts);
}

// Every call but the login checks its session first, with one statement that reads the generation of the
// sessions (alone for a session the server remembers, with the session row otherwise); counting those
// statements counts the server calls without putting anything between the module and the in-process
// server. (A remembered session found changed reads both, but nothing changes a session during the run.)
std::atomic<int> serverCalls{0};

// By their beginnings, which no other statement shares: the trace sees every statement of the run.
bool isSessionCheck(const char *sql)
{
    static constexpr char generation[] = "SELECT NUM_GENE FROM QV_SESGEN";
    static constexpr char sessionRow[] = "SELECT S.COD_USUA, S.COD_EMPR, S.COD_PROG";
    return std::strncmp(sql, generation, sizeof generation - 1) == 0 ||
           std::strncmp(sql, sessionRow, sizeof sessionRow - 1) == 0;
}

// ---- recording what the server writes ----------------

struct Write
{
    QString sql;        // as the engine received it
    VariantList values; // by parameter number - 1
    int call = 0;       // the server call that wrote it
};

std::atomic<bool> counting{false};  // server calls are counted
std::atomic<bool> recording{false}; // and what the server writes is recorded
std::mutex recordedLock;
std::vector<Write> recorded;
QString recordError;

bool isWrite(const char *sql)
{
    while (*sql == ' ' || *sql == '\n' || *sql == '\t' || *sql == '\r')
        ++sql;
    for (const char *k : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
        if (sqlite3_strnicmp(sql, k, int(qstrlen(k))) == 0)
            return true;
    return false;
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads at e the literal SQLite's expanded text put where a parameter stood.
bool readLiteral(const char *&e, Variant &value)
{
    if (sqlite3_strnicmp(e, "NULL", 4) == 0) {
        e += 4;
        value = Variant::null();
        return true;
    }
    if (*e == '\'') {
        QByteArray text;
        for (++e;; ++e) {
            if (!*e)
                return false;
            if (*e == '\'') {
                if (e[1] != '\'')
                    break;
                ++e;
            }
            text += *e;
        }
        ++e;
        value = QString::fromUtf8(text);
        return true;
    }
    if ((*e == 'x' || *e == 'X') && e[1] == '\'') {
        const char *start = e + 2;
        const char *end = start;
        while (*end && *end != '\'')
            ++end;
        if (!*end)
            return false;
        value = QByteArray::fromHex(QByteArray(start, int(end - start)));
        e = end + 1;
        return true;
    }
    const char *start = e;
    bool real = false;
    if (*e == '-' || *e == '+')
        ++e;
    while ((*e >= '0' && *e <= '9') || *e == '.' || *e == 'e' || *e == 'E' ||
           ((*e == '-' || *e == '+') && (e[-1] == 'e' || e[-1] == 'E'))) {
        real = real || *e == '.' || *e == 'e' || *e == 'E';
        ++e;
    }
    if (e == start)
        return false;
    const QByteArray number(start, int(e - start));
    bool ok = false;
    if (real)
        value = number.toDouble(&ok);
    else
        value = static_cast<std::int64_t>(number.toLongLong(&ok));
    return ok;
}

// Walks the statement's text and its expanded text side by side; where the text has a parameter the
// expanded text has the literal of its value.
bool splitValues(sqlite3_stmt *stmt, const char *t, const char *e, VariantList &values)
{
    values = VariantList(sqlite3_bind_parameter_count(stmt));
    int largest = 0;
    while (*t) {
        const char c = *t;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const char *end = t + 1;
            while (*end && *end != close)
                ++end;
            if (*end)
                ++end;
            const auto n = size_t(end - t);
            if (qstrncmp(t, e, uint(n)) != 0)
                return false;
            t += n;
            e += n;
            continue;
        }
        int index = 0;
        if (c == '?') {
            const char *p = t + 1;
            int number = 0;
            while (*p >= '0' && *p <= '9')
                number = number * 10 + (*p++ - '0');
            index = p == t + 1 ? largest + 1 : number;
            t = p;
        } else if ((c == ':' || c == '@' || c == '$') && isNameChar(t[1])) {
            const char *p = t + 1;
            while (isNameChar(*p))
                ++p;
            index = sqlite3_bind_parameter_index(stmt, QByteArray(t, int(p - t)).constData());
            t = p;
        } else {
            if (*e != c)
                return false;
            ++t;
            ++e;
            continue;
        }
        if (index < 1 || index > values.size())
            return false;
        largest = std::max(largest, index);
        Variant value;
        if (!readLiteral(e, value))
            return false;
        values[index - 1] = value;
    }
    return *e == 0;
}

int traceStatement(unsigned kind, void *, void *statement, void *text)
{
    if (kind != SQLITE_TRACE_STMT || !counting.load())
        return 0;
    auto *stmt = static_cast<sqlite3_stmt *>(statement);
    const char *unexpanded = static_cast<const char *>(text);
    if (isSessionCheck(sqlite3_sql(stmt))) {
        ++serverCalls;
        return 0;
    }
    if (!recording.load())
        return 0;
    if (qstrncmp(unexpanded, "--", 2) == 0 || sqlite3_stmt_readonly(stmt))
        return 0; // a trigger's part, or a read
    const char *sql = sqlite3_sql(stmt);
    if (!isWrite(sql))
        return 0;
    char *expanded = sqlite3_expanded_sql(stmt);
    Write w{QString::fromUtf8(sql), {}, serverCalls.load()};
    const bool ok = expanded && splitValues(stmt, sql, expanded, w.values);
    std::lock_guard lock(recordedLock);
    if (!ok && recordError.isEmpty())
        recordError = QString::fromUtf8(expanded ? expanded : sql);
    sqlite3_free(expanded);
    recorded.push_back(std::move(w));
    return 0;
}

int traceEveryConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

QString tableOf(const QString &sql)
{
    const QStringList words = sql.simplified().split(QLatin1Char(' '));
    const int at = words.value(0).compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) == 0 ? 1 : 2;
    QString table = words.value(at);
    table.remove(QLatin1Char('"'));
    return table.section(QLatin1Char('('), 0, 0).toUpper();
}

// What separates the two sides is processor time: both wait for the same 19,000 commits to reach the
// disk, and that wait varies with the disk from one run to the next.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// ---- the company ----------------

// The standard company with, for every assignment, its own employee (with a career contract and plan
// position on C100), and head posts (J500, bonus P900, no plan position of their own), each in a
// dependency of its own under the general management.
std::unique_ptr<TestDatabase> company(const char *name)
{
    auto db = std::make_unique<TestDatabase>(
        freshDatabaseUrl("sqlite", QString::fromLatin1(name), Schema::Migrated));
    db->batch([&] {
        CompanyBuilder c = db->company(1);
        buildStandardCompany(c);
        for (int h = firstHeadPost; h < firstHeadPost + headPosts; ++h) {
            c.node(1000 + h, 10, 2, 5, QStringLiteral("Dirección %1").arg(h));
            c.headPost({.code = h,
                        .name = QStringLiteral("Jefatura %1").arg(h),
                        .post = QStringLiteral("J500"),
                        .bonusPost = QStringLiteral("P900"),
                        .level = QStringLiteral("05"),
                        .node = 1000 + h,
                        .role = QStringLiteral("J500")});
        }
        for (int i = 0; i < assignments; ++i) {
            const double employee = 20'000 + i;
            c.employee(employee, QStringLiteral("Nombre %1").arg(i), QStringLiteral("Apellido %1").arg(i));
            c.contract({.employee = employee,
                        .number = QStringLiteral("C-%1").arg(employee),
                        .post = QStringLiteral("C100")});
        }
        addPostingFollowUpRows(c); // the payroll concepts and the function of the heads' post J500
    });
    return db;
}

// ---- the module side ----------------

struct ModuleRun
{
    qint64 totalNs = 0; // insert to the approving post, every assignment
    qint64 cpuNs = 0;   // the processor time of this thread (the server's work included) over the same
    qint64 postNs = 0;  // the two post() calls alone
    int trips = 0;      // server calls during the whole run
    int postTrips = 0;  // server calls inside post()
};

// With record, what the server writes is recorded for the direct side; the run that is timed records
// nothing, so that the recording's own cost (the expanded text of every write) is not the module's.
ModuleRun runModule(TestDatabase &db, bool record)
{
    ModuleConnection module(db); // LOCAL: the application server runs in this process, on db's file
    RecordingScreen screen;
    RecordingMaster master;
    master.mayGeneratePayments = true;
    ScriptedDialogs dialogs; // any question the module asked would fail the run
    ScopedDialogs dialogScope(dialogs);
    TDtmNmEasig dm;
    dm.setConnection(module);
    dm.setScreen(&screen);
    dm.setMaster(&master);
    dm.QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE 1 = 0 ORDER BY RMT_EASI"));
    dm.QryNmEasig->open();

    counting = true; // from here on, what the server does is the assignments' work alone
    recording = record;
    ModuleRun run;
    QElapsedTimer total, post;
    const int before = serverCalls.load();
    const qint64 cpuBefore = threadCpuNs();
    total.start();
    auto timedPost = [&] {
        const int calls = serverCalls.load();
        post.start();
        dm.QryNmEasig->post();
        run.postNs += post.nsecsElapsed();
        run.postTrips += serverCalls.load() - calls;
    };
    for (int i = 0; i < assignments; ++i) {
        dm.QryNmEasig->insert();
        dm.QryNmEasigCOD_EMPL->setValue(20'000 + i);
        dm.QryNmEasigFEC_DESD->setValue(daysFromToday(firstDayOf(i)));
        dm.QryNmEasigFEC_HAST->setValue(daysFromToday(firstDayOf(i) + 59));
        dm.QryNmEasigGEN_PAGO->setValue(QStringLiteral("S"));
        dm.QryNmEasigCOD_ADES->setValue(1);
        dm.QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
        dm.QryNmEasigRMT_NDES->setValue(1000 + headPostOf(i));
        dm.QryNmEasigCOD_JEDE->setValue(headPostOf(i));
        timedPost();
        dm.QryNmEasig->edit();
        dm.QryNmEasigEST_REGI->setValue(QStringLiteral("A"));
        timedPost();
    }
    run.totalNs = total.nsecsElapsed();
    run.cpuNs = threadCpuNs() - cpuBefore;
    run.trips = serverCalls.load() - before;
    recording = false;
    counting = false;
    if (!dialogs.shown().isEmpty())
        throw Exception(QStringLiteral("the module showed: ") + dialogs.texts().join(QLatin1String(" | ")));
    return run;
}

// ---- the direct side ----------------

// The recorded writes, prepared once per distinct text, in one transaction or in one per server call.
struct DirectRun
{
    qint64 ns = 0;
    qint64 cpuNs = 0;
    int transactions = 0;
};

// Each figure of a run, to take the average of several.
auto figures(ModuleRun &r)
{
    return std::tie(r.totalNs, r.cpuNs, r.postNs, r.trips, r.postTrips);
}
auto figures(DirectRun &r)
{
    return std::tie(r.ns, r.cpuNs, r.transactions);
}

// The runs' average, figure by figure.
template<class Run>
Run averageOf(std::vector<Run> runs)
{
    Run out;
    for (Run &run : runs)
        std::apply(
            [&](auto &...sum) { std::apply([&](auto &...one) { ((sum += one), ...); }, figures(run)); },
            figures(out));
    std::apply([&](auto &...sum) { ((sum /= int(runs.size())), ...); }, figures(out));
    return out;
}

// The module and the direct side are each timed this many times, in turns, each time on a copy of its
// own: the disk's waits, which make up half of either side's time, drift over seconds on a shared
// machine, and turns let that drift weigh on both sides alike. The figures are the average of the turns.
constexpr int turns = 2;

DirectRun runDirect(const TestDatabase &db, const std::vector<Write> &writes, bool perCall)
{
    appserver::SqliteConnection connection(db.sqliteFile(), {});
    std::map<QString, std::unique_ptr<appserver::DbStatement>> prepared;
    DirectRun run;
    QElapsedTimer timer;
    const qint64 cpuBefore = threadCpuNs();
    timer.start();
    std::optional<appserver::Transaction> transaction;
    int call = -1;
    for (const Write &w : writes) {
        if (!transaction || (perCall && w.call != call)) {
            if (transaction)
                transaction->commit();
            transaction.reset();
            transaction.emplace(connection, appserver::TransactionKind::Write);
            call = w.call;
            ++run.transactions;
        }
        auto &stmt = prepared[w.sql];
        if (!stmt)
            stmt = connection.prepare(w.sql);
        for (int k = 0; k < w.values.size(); ++k)
            stmt->bind(k + 1, w.values[k]);
        while (stmt->next()) {
        }
        stmt->reset();
    }
    if (transaction)
        transaction->commit();
    run.ns = timer.nsecsElapsed();
    run.cpuNs = threadCpuNs() - cpuBefore;
    return run;
}

} // namespace

int main()
{
    try {
        qputenv("QUORVA_TEST_TMP",
                QDir::tempPath().toLocal8Bit() + "/quorva-bench-" + QByteArray::number(qint64(::getpid())));
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));

        // One line for each of the 2,000 saves would bury the figures.
        QLoggingCategory::setFilterRules(QStringLiteral("quorva.appserver.provider.info=false"));

        std::unique_ptr<TestDatabase> recordedDb = company("bench_posting_recorded");
        std::vector<std::unique_ptr<TestDatabase>> moduleDbs, directDbs;
        for (int turn = 0; turn < turns; ++turn) {
            moduleDbs.push_back(company(qPrintable(QStringLiteral("bench_posting_module%1").arg(turn))));
            directDbs.push_back(company(qPrintable(QStringLiteral("bench_posting_direct%1").arg(turn))));
        }
        std::unique_ptr<TestDatabase> singleDb = company("bench_posting_single");
        const ModuleRun recordedRun = runModule(*recordedDb, true);
        if (!recordError.isEmpty()) {
            std::fprintf(stderr, "a write could not be read back: %s\n", qPrintable(recordError));
            return 2;
        }
        std::vector<ModuleRun> moduleRuns;
        std::vector<DirectRun> directRuns;
        for (int turn = 0; turn < turns; ++turn) {
            moduleRuns.push_back(runModule(*moduleDbs[turn], false));
            directRuns.push_back(runDirect(*directDbs[turn], recorded, true));
        }
        const ModuleRun module = averageOf(moduleRuns);
        const DirectRun perCall = averageOf(directRuns);
        const DirectRun single = runDirect(*singleDb, recorded, false);

        // Both sides must have written the same rows, or the comparison means nothing.
        std::map<QString, int> statements;
        for (const Write &w : recorded)
            ++statements[tableOf(w.sql)];
        bool same = true;
        for (const auto &[table, n] : statements) {
            const QString countRows = QStringLiteral("SELECT COUNT(*) FROM ") + table;
            const qint64 r = recordedDb->scalar(countRows).toInt64();
            const qint64 c = singleDb->scalar(countRows).toInt64();
            same = same && c == r;
            QString copies;
            for (int turn = 0; turn < turns; ++turn) {
                const qint64 a = moduleDbs[turn]->scalar(countRows).toInt64();
                const qint64 b = directDbs[turn]->scalar(countRows).toInt64();
                copies += QStringLiteral(", module %1, direct %2").arg(a).arg(b);
                same = same && a == r && b == r;
            }
            std::fprintf(stderr, "  %-10s %6d writes, rows: recorded %lld%s, single %lld\n",
                         qPrintable(table), n, static_cast<long long>(r), qPrintable(copies),
                         static_cast<long long>(c));
        }
        if (!same || recorded.empty()) {
            std::fprintf(stderr, "the two sides wrote different rows\n");
            return 2;
        }

        const int posts = 2 * assignments;
        const double ratio = double(module.totalNs) / double(perCall.ns);
        const double singleRatio = double(module.totalNs) / double(single.ns);
        const double tripsPerPost = double(module.postTrips) / posts;
        // Ceiling of round trips for one post: the save itself, the numbering, and one call for each step of
        // the follow-up in its order (contract stamp, novelties, staffing plan, reporting lines, history),
        // as the module issues them; more would mean a step is read or written row by row.
        constexpr int tripCeiling = 40;
        std::printf("bench: posting_vs_per_call_commits ratio=%.2f target=2\n", ratio);
        std::printf("bench: posting_round_trips_per_post ratio=%.1f target=%d\n", tripsPerPost, tripCeiling);
        std::fprintf(
            stderr,
            "module: %d assignments, whole path %.0f ms (posts alone %.0f ms), %d server calls "
            "(%d inside post); direct: %zu writes in %d transactions (one per server call that "
            "wrote), %.0f ms; in one single transaction %.0f ms (the module takes %.1f times that)\n",
            assignments, module.totalNs / 1e6, module.postNs / 1e6, module.trips, module.postTrips,
            recorded.size(), perCall.transactions, perCall.ns / 1e6, single.ns / 1e6, singleRatio);
        std::fprintf(stderr,
                     "processor time: module %.0f ms, direct %.0f ms (waiting for the disk: module %.0f ms, "
                     "direct %.0f ms); the run that recorded the writes took %.0f ms\n",
                     module.cpuNs / 1e6, perCall.cpuNs / 1e6, (module.totalNs - module.cpuNs) / 1e6,
                     (perCall.ns - perCall.cpuNs) / 1e6, recordedRun.totalNs / 1e6);
        return ratio <= 2.0 && tripsPerPost <= tripCeiling ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
}
