/*
 * Recomputes the salary columns of a company's assignments for an increase date. run() loads the
 * candidate rows into memory, keeps those isPending accepts, reads each one's contract, gets the
 * post salaries through a cache, and writes what compute() returns. Reads and updates share one
 * connection and one write transaction, committed once at the end. A missing contract is collected
 * as a message and does not stop the other rows, whereas an exception leaves before the commit.
 */
#include "salaryupdate.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "platform/core/format.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace quorva::appserver {

namespace {

// More names than this make the message unreadable; the count says the rest.
constexpr int listedFailures = 10;

// One row of NM_EASIG held in memory, with its texts trimmed so that padded codes still match in
// comparisons and lookups.
struct Assignment
{
    int number = 0;
    double employee = 0;
    QString contract;
    QString headPost;  // CAR_JEFA
    QString bonusPost; // CAR_PRIM
    QString state;
    QString kind;
    std::optional<DateTime> until;          // FEC_HAST
    std::optional<DateTime> extensionUntil; // FEC_HASP
    std::optional<DateTime> increase;       // FEC_INCR
};

// A zero date has to become "none" here: isPending would otherwise read it as an end earlier than
// the increase and drop an open-ended assignment.
std::optional<DateTime> dateValue(const Variant &v)
{
    if (v.isNullOrEmpty())
        return std::nullopt;
    const DateTime d = v.toDateTime();
    return d.isZero() ? std::nullopt : std::optional<DateTime>(d);
}

// Only null or empty is unknown; a stored 0 stays a known salary and takes part in the
// calculations.
std::optional<double> numberValue(const Variant &v)
{
    return v.isNullOrEmpty() ? std::nullopt : std::optional<double>(v.toDouble());
}

Variant stored(const std::optional<double> &v)
{
    return v ? Variant(*v) : Variant::null();
}

// For an increase of 1 March, a row already stamped 1 March or later is out, one stamped 1
// February is in, and one ending on 1 March itself is still in. The "P" tested in the state and
// the "P" tested in the kind are separate codes from separate columns. An extension without an
// extension date counts as open-ended; its other end date is not consulted.
bool isPending(const Assignment &a, const DateTime &increase)
{
    if (a.state != QLatin1String("P") && a.state != QLatin1String("A"))
        return false;
    if (a.increase && !(*a.increase < increase))
        return false;
    const std::optional<DateTime> end = a.kind == QLatin1String("P") ? a.extensionUntil : a.until;
    return !end || !(*end < increase);
}

// Post salaries by regime, read once per post: many assignments share a handful of head posts.
class PostSalaries
{
public:
    PostSalaries(DbConnection &connection, const SchemaCatalog &catalog, int company)
        : m_connection(connection)
        , m_catalog(catalog)
        , m_company(company)
    {}

    std::optional<double> of(const QString &regime, const QString &post)
    {
        // An empty post or any other regime has no salary to look up, so no statement is run.
        if (post.isEmpty() || (regime != QLatin1String("A") && regime != QLatin1String("N")))
            return std::nullopt;
        // The regime is part of the key because the same post code is read from a different table
        // and column under each regime, as in "A|12" and "N|12".
        const QString key = regime + QLatin1Char('|') + post;
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        const QString text =
            regime == QLatin1String("A")
                ? QStringLiteral("SELECT SUE_BASI FROM BI_CARGO WHERE COD_EMPR = :E AND COD_CARG = :C")
                : QStringLiteral("SELECT SUE_BAS2 FROM BI_ACARG WHERE COD_EMPR = :E AND COD_CARG = :C");
        const std::optional<double> salary =
            numberValue(SuiteQuery(m_connection, m_catalog, text, {m_company, post}).scalar());
        // An unknown salary is cached as well, so a post without one is queried only once. The
        // cache lives for a single run, inside its transaction.
        m_cache.insert(key, salary);
        return salary;
    }

private:
    DbConnection &m_connection;
    const SchemaCatalog &m_catalog;
    int m_company;
    QHash<QString, std::optional<double>> m_cache;
};

} // namespace

SalaryUpdate::Columns SalaryUpdate::compute(const Inputs &in)
{
    Columns out;
    out.headEmployeeSalary = in.contractSalary;
    out.bonusEmployeeSalary = in.contractSalary;
    out.headPostSalary = in.headPostSalary;
    out.bonusPostSalary = in.bonusPostSalary;
    // A head post at 3000 against a contract at 2500 gives 500; a head post at 2000 gives 0, not
    // -500.
    if (out.headEmployeeSalary && out.headPostSalary)
        out.headDifference = std::max(0.0, *out.headPostSalary - *out.headEmployeeSalary);
    // The contract salary is not in the formula but must still be known for a bonus to be given.
    // For example, 5 percent of 1000050 is 50002.5, which rounds to the even 50002.
    if (out.bonusEmployeeSalary && out.bonusPostSalary)
        out.bonus = roundHalfEven(in.percentage * *out.bonusPostSalary / 100.0);
    return out;
}

SalaryUpdate::Result SalaryUpdate::run(Database &database, const QString &user, int company, int assignment,
                                       double percentage, const DateTime &increaseDate)
{
    Result result;
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    // Declared after the lease, so it is destroyed first, while the connection is still held.
    Transaction transaction(*connection, TransactionKind::Write);

    QString text =
        QStringLiteral("SELECT RMT_EASI, COD_EMPL, NRO_CONT, CAR_JEFA, CAR_PRIM, EST_REGI, TIP_REGI, "
                       "FEC_HAST, FEC_HASP, FEC_INCR FROM NM_EASIG WHERE COD_EMPR = :E");
    VariantList values{company};
    if (assignment != -1) {
        text += QStringLiteral(" AND RMT_EASI = :R");
        values.append(assignment);
    }
    text += QStringLiteral(" ORDER BY RMT_EASI");
    // All rows are read before any is changed, and the inner block ends the query, so no cursor is
    // open on NM_EASIG while the loop updates it.
    QList<Assignment> rows;
    {
        SuiteQuery query(*connection, *catalog, text, values);
        while (query.next()) {
            Assignment a;
            a.number = query.value(0).toInt();
            a.employee = query.value(1).toDouble();
            a.contract = varToStr(query.value(2)).trimmed();
            a.headPost = varToStr(query.value(3)).trimmed();
            a.bonusPost = varToStr(query.value(4)).trimmed();
            a.state = varToStr(query.value(5)).trimmed();
            a.kind = varToStr(query.value(6)).trimmed();
            a.until = dateValue(query.value(7));
            a.extensionUntil = dateValue(query.value(8));
            a.increase = dateValue(query.value(9));
            rows.append(a);
        }
    }
    // Only a request for one assignment can fail this way; a company without rows gives an empty
    // result and no error.
    if (assignment != -1 && rows.isEmpty()) {
        result.error =
            QStringLiteral("La asignación %1 no existe en la empresa %2").arg(assignment).arg(company);
        return result;
    }

    QStringList failures;
    PostSalaries posts(*connection, *catalog, company);
    // Taken once, so every row updated in the run carries the same audit time.
    const DateTime now = DateTime::currentDateTime();
    for (const Assignment &a : std::as_const(rows)) {
        if (!isPending(a, increaseDate)) {
            // In a run over the whole company, rows that are not pending are passed over without a
            // message or a count. When one was asked for by number, the caller is told why nothing
            // changed.
            if (assignment != -1) {
                result.considered = 1;
                failures.append(
                    QStringLiteral("La asignación %1 no está pendiente de actualización de sueldos")
                        .arg(a.number));
            }
            continue;
        }
        ++result.considered;
        SuiteQuery contract(*connection, *catalog,
                            QStringLiteral("SELECT SUE_BASI, REG_SALA FROM NM_CONTR WHERE COD_EMPR = :E "
                                           "AND COD_EMPL = :EMPL AND NRO_CONT = :C"),
                            {company, a.employee, a.contract});
        if (!contract.next()) {
            // Format 'f' with no decimals prints an employee code such as 1234567 in full; the
            // default format would give 1.23457e+06.
            failures.append(QStringLiteral("Asignación %1: no existe el contrato %2 del empleado %3")
                                .arg(a.number)
                                .arg(a.contract, QString::number(a.employee, 'f', 0)));
            continue;
        }
        const std::optional<double> salary = numberValue(contract.value(0));
        const QString regime = varToStr(contract.value(1)).trimmed();
        contract.run();
        const Columns columns =
            compute({salary, posts.of(regime, a.headPost), posts.of(regime, a.bonusPost), percentage});
        // Unknown results are written as null over the old values. Setting FEC_INCR to the
        // increase date is what makes isPending reject the row next time, so repeating the run
        // with the same date leaves it alone.
        SuiteQuery(*connection, *catalog,
                   QStringLiteral("UPDATE NM_EASIG SET SUE_EJEF = :EJEF, SUE_RJEF = :RJEF, SUE_VJEF = :VJEF, "
                                  "SUE_EPRI = :EPRI, SUE_RPRI = :RPRI, SUE_VPRI = :VPRI, FEC_INCR = :INCR, "
                                  "ACT_USUA = :U, ACT_HORA = :H, ACT_ESTA = 'M' "
                                  "WHERE COD_EMPR = :E AND RMT_EASI = :R"),
                   {stored(columns.headEmployeeSalary), stored(columns.headPostSalary),
                    stored(columns.headDifference), stored(columns.bonusEmployeeSalary),
                    stored(columns.bonusPostSalary), stored(columns.bonus), increaseDate, user, now, company,
                    a.number})
            .run();
        ++result.processed;
    }
    // Reached even when some assignments failed: the updates of the others are kept, and
    // considered exceeds processed by the number of failures.
    transaction.commit();

    if (!failures.isEmpty()) {
        QStringList shown = failures.mid(0, listedFailures);
        // With 12 failures, ten are listed and the text ends in "y 2 más".
        if (failures.size() > listedFailures)
            shown.append(QStringLiteral("y %1 más").arg(failures.size() - listedFailures));
        result.error = shown.join(QStringLiteral("; "));
    }
    return result;
}

} // namespace quorva::appserver
