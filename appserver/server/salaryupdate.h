#pragma once

#include "platform/core/datetime.h"

#include <QString>
#include <optional>

namespace quorva::appserver {

class Database;

// ActualizarSueldos: brings the salary columns of assignments up to date after a salary increase.
//
// An assignment is pending for an increase of date D when it is pending ("P") or approved ("A"), has
// not received an increase of D or later yet (FEC_INCR empty or before D), and is still in force on D
// (its end, FEC_HASP for an extension and FEC_HAST otherwise, empty or not before D). Terminated and
// cancelled assignments, and those that ended before the increase, keep the salaries they were paid.
//
// For each pending assignment the salaries are taken anew from the employee's contract (NM_CONTR) and
// the posts' salaries by the contract's salary regime, and the differences recomputed by
// compute(). Its FEC_INCR becomes D and its audit columns the user's. All of it is one transaction: a
// failure of the database stores nothing.
class SalaryUpdate
{
public:
    struct Inputs
    {
        std::optional<double> contractSalary;  // NM_CONTR.SUE_BASI
        std::optional<double> headPostSalary;  // of CAR_JEFA for the contract's regime
        std::optional<double> bonusPostSalary; // of CAR_PRIM for the contract's regime
        double percentage = 0;                 // the company's POR_PDIR
    };
    struct Columns
    {
        std::optional<double> headEmployeeSalary;  // SUE_EJEF
        std::optional<double> headPostSalary;      // SUE_RJEF
        std::optional<double> headDifference;      // SUE_VJEF
        std::optional<double> bonusEmployeeSalary; // SUE_EPRI
        std::optional<double> bonusPostSalary;     // SUE_RPRI
        std::optional<double> bonus;               // SUE_VPRI
    };
    // The employee's salary is both SUE_EJEF and SUE_EPRI; SUE_RJEF and SUE_RPRI are the posts'
    // salaries. SUE_VJEF = SUE_RJEF - SUE_EJEF, never below 0; SUE_VPRI = percentage x SUE_RPRI / 100
    // rounded to a whole number, halves to even. A difference whose operands are not both known is
    // empty: keeping the old value would pay a difference that no longer holds.
    static Columns compute(const Inputs &inputs);

    struct Result
    {
        QString error; // empty when every assignment considered was processed
        int considered = 0;
        int processed = 0;
    };
    // assignment: one RMT_EASI, or -1 for every pending assignment of the company. One assignment that
    // does not exist gives an error and 0 considered; one that is not pending is considered and not
    // processed, with an error saying so. An assignment whose contract is missing is not processed and
    // named in the error; the others still are.
    static Result run(Database &database, const QString &user, int company, int assignment, double percentage,
                      const DateTime &increaseDate);
};

} // namespace quorva::appserver
