// The bonus variable, the working-day calendar and the expiry run with its follow-ups.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

// ---- company variable, working days, expiry ---------------------------------------------------------------

struct VariableCase
{
    std::string name;
    // Prints the row's name in GoogleTest's failure output in place of the struct's bytes.
    friend void PrintTo(const VariableCase &c, std::ostream *out) { *out << c.name; }
    bool exists;
    const char *value;
    const char *message;
    double expected;
};

class VariableGlobal : public EngineTable<VariableCase>
{
};

TEST_P(VariableGlobal, ReadsTheBonusPercentageOfTheCompany)
{
    // The table is emptied first so that no POR_PDIR row from the common test data can answer for
    // the row under test.
    db->exec(QStringLiteral("DELETE FROM NM_VARIG"));
    // An empty value column is stored as NULL, while the two spaces of "Blank" are stored as they
    // are. That keeps "no row", "row without value" and "row with blanks" three separate cases.
    if (row().exists)
        company().variable(QStringLiteral("POR_PDIR"),
                           *row().value ? Variant(QString::fromLatin1(row().value)) : Variant::null());
    // The marker -1 survives when VariableGlobal raises, because the assignment inside the lambda
    // is then not reached. The rows that expect a message therefore also expect -1.
    double value = -1;
    EXPECT_EQ(raised([&] { value = dm->VariableGlobal(); }), str(row().message));
    EXPECT_EQ(value, row().expected);
}

// "<sin error>" is what raised() gives when nothing was thrown. A NULL and a blank value share one
// message; a row that does not exist has its own.
const VariableCase variableCases[] = {
    {"Defined", true, "25", "<sin error>", 25},
    {"Decimal", true, "12.5", "<sin error>", 12.5},
    {"Missing", false, "", "Variable [POR_PDIR] No Existe", -1},
    {"WithoutValue", true, "", "Valor de la Variable [POR_PDIR] No Definido", -1},
    {"Blank", true, "  ", "Valor de la Variable [POR_PDIR] No Definido", -1},
};
QUORVA_ASSIGNMENT_TABLE(VariableGlobal, variableCases);

struct WorkingDayCase
{
    std::string name;
    friend void PrintTo(const WorkingDayCase &c, std::ostream *out) { *out << c.name; }
    QList<int> calendar; // working days, as days from today
    int steps;
    int expected; // days from today
};

class WorkingDays : public EngineTable<WorkingDayCase>
{
};

// The result is found by taking the working days later than now and stepping through them from
// index 0. With {0, 1, 3, 6, 7} and 2 steps, today drops out, 1, 3, 6, 7 remain, and index 2 is
// day 6.
TEST_P(WorkingDays, CountFromTheFirstWorkingDayAfterNow)
{
    QList<DateTime> days;
    for (int d : row().calendar)
        days << daysFromToday(d);
    // The contract's payroll group 7 selects the calendar. Group 8's day 2 is there to be noticed
    // if the groups were mixed: in "StepsSkipTheDaysOff" the days left would begin 1, 2, 3 and the
    // answer would be 3 instead of 6.
    company()
        .calendar(7, 70, days)
        .calendar(8, 80, {daysFromToday(2)}) // another group's calendar is not the employee's
        .employee(1020, QStringLiteral("Hugo"), QStringLiteral("Sol"))
        .contract({.employee = 1020,
                   .number = QStringLiteral("C-1020"),
                   .post = QStringLiteral("C100"),
                   .payrollGroup = 7});
    company().assignment({.number = 1, .employee = 1020, .contract = QStringLiteral("C-1020"), .node = 20});
    // The calculation works for the employee of the selected record, so the assignment must be
    // open before the call.
    openAssignments();
    EXPECT_EQ(dm->FechaDiasHabiles(row().steps), daysFromToday(row().expected));
}

// When fewer days are left than steps asked for, the last one is the result: {0, 1, 2, 5} leaves
// 1, 2, 5, and 5 steps end on day 5. Nothing is raised in that case.
const WorkingDayCase workingDayCases[] = {
    // Today has begun, so a working today is behind the server's clock.
    {"ZeroOnAWorkingDayGivesTheNextOne", {-1, 0, 1, 3}, 0, 1},
    {"StepsSkipTheDaysOff", {0, 1, 3, 6, 7}, 2, 6},
    {"FiveWithThreeDaysLeftGivesTheThird", {0, 1, 2, 5}, 5, 5},
};
QUORVA_ASSIGNMENT_TABLE(WorkingDays, workingDayCases);

class WorkingDaysRecord : public EngineTest
{
};

// Employee 1001 gets no calendar in this test. Even zero steps must then raise the message, since
// there is no first working day to return.
TEST_P(WorkingDaysRecord, AnEmployeeWithoutCalendarIsRefused)
{
    company().assignment({.number = 1, .employee = 1001, .contract = QStringLiteral("C-1001"), .node = 20});
    openAssignments();
    EXPECT_EQ(raised([&] { dm->FechaDiasHabiles(0); }),
              str("No se encuentra Parametrizado Calendario de Días Habiles para este Empleado!!"));
}

QUORVA_ASSIGNMENT_ENGINES(WorkingDaysRecord);

struct ExpiryCase
{
    std::string name;
    friend void PrintTo(const ExpiryCase &c, std::ostream *out) { *out << c.name; }
    const char *state;
    int to, extensionTo, termination; // days from today; 99: empty
    const char *expectedState;
};

class Expiry : public EngineTable<ExpiryCase>
{
};

// The run reads and updates the table directly: no record is opened beforehand, and the new state
// is read back with a query.
TEST_P(Expiry, ClosesApprovedAssignmentsWhosePeriodEnded)
{
    // 99 stands for an empty date, so a row cannot use it as a real distance in days.
    auto day = [](int d) { return d == 99 ? Variant() : Variant(daysFromToday(d)); };
    company().assignment({.number = 1,
                          .employee = 1001,
                          .contract = QStringLiteral("C-1001"),
                          .state = QString::fromLatin1(row().state),
                          .from = daysFromToday(-60),
                          .to = day(row().to),
                          .extensionTo = day(row().extensionTo),
                          .termination = day(row().termination),
                          .node = 20});
    dm->ValidaVencidos();
    EXPECT_EQ(
        db->value(QStringLiteral("NM_EASIG"), QStringLiteral("EST_REGI"), QStringLiteral("RMT_EASI = 1"))
            .toString(),
        QString::fromLatin1(row().expectedState));
    // QryTemporal belongs to the module and outlives the call, so the run has to leave it without
    // a main table for its next use.
    EXPECT_TRUE(dm->QryTemporal->sMainTable().isEmpty());
}

// A passed extension end or early termination closes the assignment even if the normal end lies
// ahead: end 10 with termination -2 gives "T". An end of today counts as passed because the day
// has begun, an empty end does not close, and a pending "P" row stays as it is.
const ExpiryCase expiryCases[] = {
    {"EndedYesterday", "A", -1, 99, 99, "T"},
    {"EndsTodayWhichHasBegun", "A", 0, 99, 99, "T"},
    {"RunsOn", "A", 10, 99, 99, "A"},
    {"OpenEnded", "A", 99, 99, 99, "A"},
    {"EarlyTerminationPassed", "A", 10, 99, -2, "T"},
    {"ExtensionEnded", "A", 10, -1, 99, "T"},
    {"PendingIsLeftAlone", "P", -1, 99, 99, "P"},
};
QUORVA_ASSIGNMENT_TABLE(Expiry, expiryCases);

class ExpiryFollowUps : public EngineTest
{
protected:
    Variant stateOf(int assignment)
    {
        return db->value(QStringLiteral("NM_EASIG"), QStringLiteral("EST_REGI"),
                         QStringLiteral("RMT_EASI = :R"), {assignment});
    }
    // The audit state of the employee's contract: "M" once stamped.
    Variant contractStamp(double employee)
    {
        return db->value(QStringLiteral("NM_CONTR"), QStringLiteral("ACT_ESTA"),
                         QStringLiteral("COD_EMPL = :E"), {employee});
    }
    // 1001's assignment at node 20, expired yesterday, and 1004's pending one there at head post 1,
    // running for another month.
    void expiredAndRunning()
    {
        // Assignment 1 names no state and relies on the builder's default, which the run treats as
        // approved. Assignment 2 is pending and ends in 30 days, so the run does not close it; it
        // serves as the selected record.
        company()
            .assignment({.number = 1,
                         .employee = 1001,
                         .contract = QStringLiteral("C-1001"),
                         .to = daysFromToday(-1),
                         .node = 20})
            .assignment({.number = 2,
                         .employee = 1004,
                         .contract = QStringLiteral("C-1004"),
                         .state = "P",
                         .to = daysFromToday(30),
                         .node = 20,
                         .headPost = 1,
                         .designatedPost = QStringLiteral("J500")});
    }
};

// The expired assignment has a head post, so the follow-ups would have something to work on. As no
// record is open, the state changes to "T" while the contract stays unstamped and AC_MCOFU stays
// empty.
TEST_P(ExpiryFollowUps, AtStartUpStampNoContract)
{
    // Given an expired assignment and no record selected on the screen
    company().assignment({.number = 1,
                          .employee = 1001,
                          .contract = QStringLiteral("C-1001"),
                          .to = daysFromToday(-1),
                          .node = 20,
                          .headPost = 1,
                          .designatedPost = QStringLiteral("J500")});
    dm->ValidaVencidos();
    EXPECT_EQ(stateOf(1).toString(), "T");
    EXPECT_TRUE(contractStamp(1001).isNull());
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU")), 0);
}

TEST_P(ExpiryFollowUps, TakeTheSelectedRecordsEmployeeAndHeadPost)
{
    // Given the head post's plan position 700 occupied by 1004 on top of 1005, and 1004's assignment
    // selected while 1001's has expired
    expiredAndRunning();
    db->exec(QStringLiteral("UPDATE NM_JEPLA SET RMT_PLAN = 700 WHERE COD_JEDE = 1"));
    db->insert(QStringLiteral("AC_PLANT"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("RMT_PLAN"), 700},
                                            {QStringLiteral("COD_RTEM"), 1004.0}});
    // Both occupants start active on position 700. Once 1004's row is set inactive, 1005 is the
    // one left to take the position back.
    for (auto [number, occupant] : {std::pair{1, 1005.0}, std::pair{2, 1004.0}})
        db->insert(QStringLiteral("BI_RTEMP"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("RMT_RTEM"), number},
                                                {QStringLiteral("COD_RTEM"), occupant},
                                                {QStringLiteral("RMT_PLAN"), 700},
                                                {QStringLiteral("IND_ACTI"), "A"}});
    // The filter makes 1004's assignment the selected record, although the one that expires is
    // 1001's.
    openAssignments(QStringLiteral("RMT_EASI = 2"));
    dm->ValidaVencidos();
    EXPECT_EQ(stateOf(1).toString(), "T");
    // The stamp goes to the contract of the selected employee, 1004, and not to that of 1001,
    // whose assignment was closed.
    EXPECT_EQ(contractStamp(1004).toString(), "M");
    EXPECT_TRUE(contractStamp(1001).isNull());
    EXPECT_EQ(
        db->value(QStringLiteral("BI_RTEMP"), QStringLiteral("IND_ACTI"), QStringLiteral("RMT_RTEM = 2"))
            .toString(),
        "I");
    // AC_PLANT named 1004 before the run; it must now name 1005, the occupant still active in
    // BI_RTEMP.
    EXPECT_EQ(
        db->value(QStringLiteral("AC_PLANT"), QStringLiteral("COD_RTEM"), QStringLiteral("RMT_PLAN = 700"))
            .toDouble(),
        1005);
    EXPECT_EQ(db->value(QStringLiteral("AC_MCOFU"), QStringLiteral("COD_EMPL")).toDouble(), 1004);
}

TEST_P(ExpiryFollowUps, AHeadPostWithoutPlanPositionStillGetsTheCommunicationRow)
{
    // Given 1004's assignment selected, at a head post whose plan row has no position number (0, then
    // empty), while 1001's has expired
    for (const Variant &position : {Variant(0), Variant()}) {
        SCOPED_TRACE(position.isNull() ? "empty position" : "position 0");
        // Both passes reuse assignment numbers 1 and 2, and the count of 1 below must belong to
        // the current pass, so the rows of the previous pass are removed first.
        db->exec(QStringLiteral("DELETE FROM NM_EASIG"));
        db->exec(QStringLiteral("DELETE FROM AC_MCOFU"));
        db->exec(QStringLiteral("UPDATE NM_JEPLA SET RMT_PLAN = :P WHERE COD_JEDE = 1"), {position});
        expiredAndRunning();
        // Counted before the run, so that a position created or deleted for the unnumbered plan
        // row would show up in the comparison below.
        const int positions = db->count(QStringLiteral("AC_PLANT"));
        openAssignments(QStringLiteral("RMT_EASI = 2"));
        dm->ValidaVencidos();
        EXPECT_EQ(stateOf(1).toString(), "T");
        // The staffing-plan update ran: its communication row is there, and no position was touched.
        EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU")), 1);
        EXPECT_EQ(db->value(QStringLiteral("AC_MCOFU"), QStringLiteral("COD_EMPL")).toDouble(), 1004);
        EXPECT_EQ(db->count(QStringLiteral("AC_PLANT")), positions);
        EXPECT_EQ(db->count(QStringLiteral("AC_PLANT"), QStringLiteral("COD_RTEM IS NOT NULL")), 0);
    }
}

QUORVA_ASSIGNMENT_ENGINES(ExpiryFollowUps);
