// The field rules: employee, record kind and the copy of the previous assignment, head post, bonus post,
// differences, dependency.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;
using G = NmEasigInputGroup;
using S = NmEasigInputState;

// ---- employee rule ----------------------------------------------------------------------------------------

struct EmployeeCase
{
    std::string name;
    // Gives failing rows their name in GoogleTest's output.
    friend void PrintTo(const EmployeeCase &c, std::ostream *out) { *out << c.name; }
    double employee;
    bool caseInFilter;
    const char *message; // "" accepted
    const char *contract;
};

class EmployeeRule : public EngineTable<EmployeeCase>
{
};

TEST_P(EmployeeRule, TakesTheActiveCareerContractOrRefuses)
{
    // Each of the three employees fails one condition alone: 1002 has an inactive contract, 1003
    // no career position, 1006 no place in the plan. A condition that is no longer checked thus
    // shows in its own row.
    company()
        .employee(1002, QStringLiteral("Beto"), QStringLiteral("Díaz"))
        .contract({.employee = 1002,
                   .number = QStringLiteral("C-1002"),
                   .post = QStringLiteral("C100"),
                   .active = false})
        .employee(1003, QStringLiteral("Carla"), QStringLiteral("Gil"))
        .contract({.employee = 1003,
                   .number = QStringLiteral("C-1003"),
                   .post = QStringLiteral("C100"),
                   .career = false})
        .employee(1006, QStringLiteral("Fabio"), QStringLiteral("Luna"))
        .contract({.employee = 1006,
                   .number = QStringLiteral("C-1006"),
                   .post = QStringLiteral("C100"),
                   .inPlan = false});
    master.caseInFilter = row().caseInFilter;
    openAssignments();
    dm->QryNmEasig->insert();
    // raised() gives a fixed text when nothing is thrown; outcome() turns the empty message column
    // into that text so the two can be compared.
    EXPECT_EQ(raised([&] { dm->QryNmEasigCOD_EMPL->setValue(row().employee); }), outcome(row().message));
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), str(row().contract));
    EXPECT_EQ(screen.definitiveVacancyEnabled, 0);
    // A refusal must not leave the rejected code in the record, so the employee is empty again
    // after the message.
    if (*row().message) {
        EXPECT_TRUE(dm->QryNmEasigCOD_EMPL->isNull());
    }
}

const char *const notValid =
    "Empleado No Válido. Posibles Causas: No Tiene Un Contrato Activo, No Existe en Planta "
    "ó No Es Un Empleado de Carrera en Planta";
// A workflow case in the filter lifts the refusal: 1002 and even the unknown 9999 are accepted
// then. As no valid contract was found, the contract number stays empty.
const EmployeeCase employeeCases[] = {
    {"CareerContract", 1001, false, "", "C-1001"},
    {"InactiveContract", 1002, false, notValid, ""},
    {"InactiveContractWithWorkflowCase", 1002, true, "", ""},
    {"NotACareerPosition", 1003, false, notValid, ""},
    {"NotInThePlan", 1006, false, notValid, ""},
    {"UnknownEmployee", 9999, false, notValid, ""},
    {"UnknownEmployeeWithWorkflowCase", 9999, true, "", ""},
};
QUORVA_ASSIGNMENT_TABLE(EmployeeRule, employeeCases);

class EmployeeRuleRecord : public EngineTest
{
};

TEST_P(EmployeeRuleRecord, FillsContractPostLevelSalariesAndTree)
{
    openAssignments();
    insertWithEmployee(1001);
    EXPECT_EQ(dm->QryNmEasigCOD_CARG->asString(), QStringLiteral("C100"));
    EXPECT_EQ(dm->QryNmEasigCOD_NIVE->asString(), QStringLiteral("05"));
    // Both salary columns get the same employee salary; one is the base for the head-post
    // difference, the other belongs to the bonus side.
    EXPECT_EQ(dm->QryNmEasigSUE_EJEF->asFloat(), 2'000'000);
    EXPECT_EQ(dm->QryNmEasigSUE_EPRI->asFloat(), 2'000'000);
    EXPECT_EQ(dm->QryNmEasigCOD_ADES->asInteger(), 1);
    EXPECT_EQ(dm->QryNmEasigIDE_ADES->asString(), QStringLiteral("BI"));
    // The contract's tree is kept in the module as well as in the record.
    EXPECT_EQ(dm->gInCodArboEmpl, 1);
    EXPECT_EQ(dm->gStIdeArboEmpl, QStringLiteral("BI"));
}

// The contract data is filled in just while the contract number is empty. Entering 1004 over 1001
// therefore keeps C-1001, and clearing the employee is what empties the contract again.
TEST_P(EmployeeRuleRecord, AFilledContractStaysWhenTheEmployeeChanges)
{
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigCOD_EMPL->setValue(1004);
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), QStringLiteral("C-1001"));
    EXPECT_EQ(dm->QryNmEasigCOD_CARG->asString(), QStringLiteral("C100"));
    EXPECT_EQ(dm->QryNmEasigSUE_EJEF->asFloat(), 2'000'000);
    dm->QryNmEasigCOD_EMPL->clear();
    EXPECT_TRUE(dm->QryNmEasigNRO_CONT->isNull());
}

QUORVA_ASSIGNMENT_ENGINES(EmployeeRuleRecord);

// ---- copy of the previous assignment ----------------------------------------------------------------------

struct CopyCase
{
    std::string name;
    friend void PrintTo(const CopyCase &c, std::ostream *out) { *out << c.name; }
    const char *previousKind;
    const char *previousState;
    const char *newKind;
    bool throughEmployee; // the kind is chosen first and the employee entered after it
    const char *message;
    int expectedFrom, expectedTo; // days from today
    // Number of the assignment that must be linked as the previous one. It is 8 except in the last
    // row, which overrides it with 3.
    int expectedPrevious = 8;
};

class CopyPrevious : public EngineTable<CopyCase>
{
};

// Assignment 8 is the later one and has every column that can be copied; assignment 3 is an older
// approved one to fall back on. The copy starts either from the kind or from the employee, and
// both ways must end in the same record.
TEST_P(CopyPrevious, ContinuesTheLatestApprovedAssignment)
{
    const CopyCase &c = row();
    company()
        .assignment({.number = 3,
                     .employee = 1001,
                     .contract = QStringLiteral("C-1001"),
                     .state = "A",
                     .from = daysFromToday(-200),
                     .to = daysFromToday(-101),
                     .node = 20})
        .assignment({.number = 8,
                     .employee = 1001,
                     .contract = QStringLiteral("C-1001"),
                     .kind = QString::fromLatin1(c.previousKind),
                     .state = QString::fromLatin1(c.previousState),
                     .from = daysFromToday(-100),
                     .to = daysFromToday(-11),
                     .extensionFrom = daysFromToday(-10),
                     .extensionTo = daysFromToday(20),
                     .termination = daysFromToday(-5),
                     .node = 20,
                     .headPost = 1,
                     .designatedEmployee = 1005.0,
                     .designatedContract = QStringLiteral("C-1005"),
                     .designation = 44,
                     .extra = {{QStringLiteral("OBS_ERVA"), "Licencia"}, {QStringLiteral("COD_NIV2"), 5}}});
    // The filter matches no row, so the insert starts from an empty dataset and nothing of
    // assignments 3 or 8 is on screen beforehand.
    openAssignments(QStringLiteral("1 = 0"));
    dm->QryNmEasig->insert();
    QString message;
    // When the kind is chosen first there is no employee to copy for yet. The choice waits in the
    // screen, and entering the employee sets off the copy, so the message has to be caught around
    // that assignment.
    if (c.throughEmployee) {
        screen.chosenKind = QString::fromLatin1(c.newKind);
        message = raised([&] { dm->QryNmEasigCOD_EMPL->setValue(1001); });
    } else {
        dm->QryNmEasigCOD_EMPL->setValue(1001);
        message = raised([&] { dm->QryNmEasigTIP_REGI->setValue(QString::fromLatin1(c.newKind)); });
    }
    EXPECT_EQ(message, outcome(c.message));
    // The copy switches the rules and the controls off while it writes. Both must be back on
    // whether it succeeded or was refused, which is why this is checked before the early return.
    EXPECT_TRUE(dm->FValidate);
    EXPECT_FALSE(dm->QryNmEasig->controlsDisabled());
    if (*c.message) {
        EXPECT_TRUE(dm->QryNmEasigRMT_ANTE->isNull());
        return;
    }
    EXPECT_EQ(dm->QryNmEasigRMT_ANTE->asInteger(), c.expectedPrevious);
    EXPECT_EQ(dm->QryNmEasigFEC_DESD->asDateTime(), daysFromToday(c.expectedFrom));
    EXPECT_EQ(dm->QryNmEasigFEC_HAST->asDateTime(), daysFromToday(c.expectedTo));
    // The values below exist in assignment 8 alone; a row that continues assignment 3 has nothing
    // more to compare.
    if (c.expectedPrevious != 8)
        return;
    EXPECT_EQ(dm->QryNmEasigOBS_ERVA->asString(), QStringLiteral("Licencia"));
    EXPECT_EQ(dm->QryNmEasigRMT_REGI->asInteger(), 44);
    EXPECT_EQ(dm->QryNmEasigCOD_EDES->asFloat(), 1005);
    EXPECT_EQ(dm->QryNmEasigRMT_NDES->asInteger(), 20);
    EXPECT_EQ(dm->QryNmEasigCOD_NIV2->asInteger(), 5);
    // The head-post rule ran for the copied head post and refilled its data.
    EXPECT_EQ(dm->QryNmEasigCOD_JEDE->asInteger(), 1);
    EXPECT_EQ(dm->QryNmEasigCAR_JEFA->asString(), QStringLiteral("J500"));
    EXPECT_EQ(dm->QryNmEasigNUM_ROLE->asString(), QStringLiteral("J500"));
}

// The previous kind picks the period: assignment 8 has both, and as "N" it gives days -100 to -11,
// as "P" its extension, -10 to 20. After a "T" no extension is possible. If 8 is still pending it
// is skipped, and 3 supplies -200 to -101.
const CopyCase copyCases[] = {
    {"ExtensionOfANormal", "N", "A", "P", false, "", -100, -11},
    {"ExtensionOfAnExtensionTakesItsExtensionPeriod", "P", "A", "P", false, "", -10, 20},
    {"TerminationCopiesTheDates", "N", "A", "T", false, "", -100, -11},
    {"ExtensionChosenBeforeTheEmployee", "N", "A", "P", true, "", -100, -11},
    {"ExtensionAfterATermination", "T", "A", "P", false,
     "No Existe Una Asignación Aprobada o Prorrogada Para Este Empleado Actualmente", 0, 0},
    {"LatestApprovedIsTheEarlierOne", "N", "P", "P", false, "", -200, -101, 3},
};
QUORVA_ASSIGNMENT_TABLE(CopyPrevious, copyCases);

class RecordKindRule : public EngineTest
{
};

TEST_P(RecordKindRule, WithoutEmployeeClearsTheLinksAndArrangesTheScreen)
{
    openAssignments();
    dm->QryNmEasig->insert();
    // The two links are set by hand so that the kind change has something to clear. Without an
    // employee it does not look for a previous assignment and raises nothing.
    dm->QryNmEasigCOD_EDES->setValue(1005);
    dm->QryNmEasigRMT_ANTE->setValue(3);
    dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("T"));
    EXPECT_TRUE(dm->QryNmEasigCOD_EDES->isNull());
    EXPECT_TRUE(dm->QryNmEasigRMT_ANTE->isNull());
    EXPECT_EQ(screen.asigControls.last(), QStringLiteral("T"));
    EXPECT_EQ(screen.groups[G::HeadPost], S::disabled()); // a termination keeps the copied head post
}

TEST_P(RecordKindRule, AnEmployeeWithoutApprovedAssignmentIsRefused)
{
    openAssignments();
    insertWithEmployee(1004);
    EXPECT_EQ(raised([&] { dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("P")); }),
              str("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    // The refusal does not undo the kind: the record keeps "P" and the user can go on to change
    // the employee.
    EXPECT_EQ(dm->QryNmEasigTIP_REGI->asString(), QStringLiteral("P"));
    screen.chosenKind = QStringLiteral("P");
    // The copy is now called directly with an employee but no contract, which gives the same
    // message as before. Once the employee is cleared too, the check on the employee comes first
    // and its own message is raised.
    dm->QryNmEasigNRO_CONT->clear();
    EXPECT_EQ(raised([&] { dm->copyPreviousAssignment(QStringLiteral("P")); }),
              str("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    dm->QryNmEasigCOD_EMPL->clear();
    EXPECT_EQ(raised([&] { dm->copyPreviousAssignment(QStringLiteral("P")); }),
              str("Empleado Para La Asignación No Válido"));
}

// The copy fails halfway, at the head post, after the rules and controls were switched off. If
// they were not restored on the way out of the exception, later entries would skip their rules and
// the screen would stay frozen.
TEST_P(RecordKindRule, ARefusalWhileCopyingLeavesTheRulesOn)
{
    // Given a level-03 employee whose latest approved assignment is at a level-05 head post
    company().assignment({.number = 4,
                          .employee = 1004,
                          .contract = QStringLiteral("C-1004"),
                          .post = QStringLiteral("C300"),
                          .level = QStringLiteral("03"),
                          .from = daysFromToday(-40),
                          .to = daysFromToday(-1),
                          .node = 20,
                          .headPost = 1});
    openAssignments(QStringLiteral("1 = 0"));
    insertWithEmployee(1004);
    // When the record becomes an extension, the copied head post is refused by the head-post rule
    EXPECT_EQ(raised([&] { dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("P")); }),
              str("El Empleado No Puede Usar Esta Designación de Jefatura Por El Nivel de Cargo"));
    // Then the field rules and the controls are back
    EXPECT_TRUE(dm->FValidate);
    EXPECT_FALSE(dm->QryNmEasig->controlsDisabled());
}

// The previous extension has RMT_PROR 2, so the new one must get 3. Its normal period begins on
// day -30, where the extension period of the previous one began.
TEST_P(RecordKindRule, AnExtensionIsNumberedAfterTheEmployeesLastOne)
{
    company().assignment({.number = 3,
                          .employee = 1001,
                          .contract = QStringLiteral("C-1001"),
                          .kind = QStringLiteral("P"),
                          .from = daysFromToday(-90),
                          .to = daysFromToday(-31),
                          .extensionFrom = daysFromToday(-30),
                          .extensionTo = daysFromToday(-1),
                          .node = 20,
                          .extra = {{QStringLiteral("RMT_PROR"), 2}}});
    openAssignments(QStringLiteral("1 = 0"));
    insertWithEmployee(1001);
    dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("P"));
    // The new extension gets its own period before the post, from tomorrow to day 30.
    dm->QryNmEasigFEC_DESP->setValue(daysFromToday(1));
    dm->QryNmEasigFEC_HASP->setValue(daysFromToday(30));
    dm->QryNmEasig->post();
    EXPECT_EQ(dm->QryNmEasigRMT_PROR->asInteger(), 3);
    EXPECT_EQ(dm->QryNmEasigFEC_DESD->asDateTime(), daysFromToday(-30));
    // The two threes are different things: the filter's RMT_ANTE = 3 is the number of the previous
    // assignment, while the expected 3 is the extension number, 2 + 1.
    EXPECT_EQ(
        db->value(QStringLiteral("NM_EASIG"), QStringLiteral("RMT_PROR"), QStringLiteral("RMT_ANTE = 3"))
            .toInt(),
        3);
}

QUORVA_ASSIGNMENT_ENGINES(RecordKindRule);

// ---- head-post rule and differences -----------------------------------------------------------------------

struct HeadPostCase
{
    std::string name;
    friend void PrintTo(const HeadPostCase &c, std::ostream *out) { *out << c.name; }
    int headPost;
    const char *employeeLevel; // the record's COD_NIVE before the head post is entered
    const char *regime;
    const char *message;
    // Expected salaries and differences. The rows that expect a message leave them out, as the
    // test returns before comparing them.
    Variant headSalary, bonusSalary, headValue, bonusValue;
};

class HeadPostRule : public EngineTable<HeadPostCase>
{
};

TEST_P(HeadPostRule, FillsTheHeadPostDataAndTheDifferencesOrRefuses)
{
    const HeadPostCase &c = row();
    // Head post 3 is built on post J600 with a salary of 1,500,000, below the employee's
    // 2,000,000, to reach the case where the head-post difference would be negative.
    company()
        .employee(1010, QStringLiteral("Gema"), QStringLiteral("Rey"))
        .contract({.employee = 1010,
                   .number = QStringLiteral("C-1010"),
                   .post = QStringLiteral("C100"),
                   .regime = QString::fromLatin1(c.regime)})
        .post(QStringLiteral("J600"), QStringLiteral("Jefe de Sección"), QStringLiteral("05"), 1'500'000)
        .headPost({.code = 3,
                   .name = QStringLiteral("Jefatura Menor"),
                   .post = QStringLiteral("J600"),
                   .bonusPost = QStringLiteral("P900"),
                   .level = QStringLiteral("05"),
                   .node = 30});
    openAssignments();
    insertWithEmployee(1010);
    // The employee rule has already filled the level from the contract, so the row's level has to
    // be written after it and before the head post is entered.
    dm->QryNmEasigCOD_NIVE->setValue(QString::fromLatin1(c.employeeLevel));
    EXPECT_EQ(raised([&] { dm->QryNmEasigCOD_JEDE->setValue(c.headPost); }), outcome(c.message));
    // After a refusal the head post must be empty, and there are no differences to compare.
    if (*c.message) {
        EXPECT_TRUE(dm->QryNmEasigCOD_JEDE->isNull());
        return;
    }
    EXPECT_EQ(dm->QryNmEasigSUE_RJEF->value(), c.headSalary);
    EXPECT_EQ(dm->QryNmEasigSUE_RPRI->value(), c.bonusSalary);
    EXPECT_EQ(dm->QryNmEasigSUE_VJEF->value(), c.headValue);
    EXPECT_EQ(dm->QryNmEasigSUE_VPRI->value(), c.bonusValue);
}

// The head value is head salary minus employee salary: 3,500,000 - 2,000,000 = 1,500,000, and 0 if
// that would be negative, as with 1,500,000. The bonus value is 25 percent of the bonus salary:
// 2,000,000 gives 500,000 and 2,200,000 gives 550,000. An empty related salary leaves its value
// empty. Level "03" is refused at a head post of level "05", while "05" may take the lower head
// post 2.
const HeadPostCase headPostCases[] = {
    {"RegimeATakesThePostSalaries", 1, "05", "A", "", 3'500'000.0, 2'000'000.0, 1'500'000.0, 500'000.0},
    {"RegimeNTakesTheSecondSalaries", 1, "05", "N", "", 3'600'000.0, 2'200'000.0, 1'600'000.0, 550'000.0},
    {"OtherRegimeHasNoRelatedSalaries", 1, "05", "X", "", Variant::null(), Variant::null(), Variant::null(),
     Variant::null()},
    {"HeadSalaryBelowTheEmployeesIsZero", 3, "05", "A", "", 1'500'000.0, 2'000'000.0, 0.0, 500'000.0},
    {"HigherLevelTakesALowerHeadPost", 2, "05", "A", "", 2'000'000.0, Variant::null(), 0.0, Variant::null()},
    {"LowerLevelIsRefused", 1, "03", "A",
     "El Empleado No Puede Usar Esta Designación de Jefatura Por El Nivel de Cargo"},
    {"CodeAbove100DoesNotExist", 101, "05", "A", "La Jefatura 101 no existe."},
    {"UnknownCode", 77, "05", "A", "La Jefatura 77 no existe."},
};
QUORVA_ASSIGNMENT_TABLE(HeadPostRule, headPostCases);

class HeadPostRecord : public EngineTest
{
};

// A single entry of the code fills the level, post, grade and bonus post of the head post, plus
// the two display names that are looked up for the screen.
TEST_P(HeadPostRecord, CopiesTheHeadPostIntoTheRecord)
{
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigCOD_JEDE->setValue(1);
    EXPECT_EQ(dm->QryNmEasigCAR_NIVE->asString(), QStringLiteral("05"));
    EXPECT_EQ(dm->QryNmEasigCAR_JEFA->asString(), QStringLiteral("J500"));
    EXPECT_EQ(dm->QryNmEasigCAR_GRAD->asString(), QStringLiteral("01"));
    EXPECT_EQ(dm->QryNmEasigCOD_CDES->asString(), QStringLiteral("J500"));
    EXPECT_EQ(dm->QryNmEasigNUM_ROLE->asString(), QStringLiteral("J500"));
    EXPECT_EQ(dm->QryNmEasigCAR_PRIM->asString(), QStringLiteral("P900"));
    EXPECT_EQ(dm->DtfNmbDesig->asString(), QStringLiteral("Jefatura Financiera"));
    EXPECT_EQ(dm->DtfNmbRole->asString(), str("Jefe de División"));
}

// Head post 1 fills the data first, so there is something to clear. With the level gone, entering
// head post 2 raises nothing and empties CAR_JEFA and COD_CDES, but the role still holds J500 from
// head post 1.
TEST_P(HeadPostRecord, WithoutTheEmployeesLevelOnlyTheHeadPostDataIsCleared)
{
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigCOD_JEDE->setValue(1);
    dm->QryNmEasigCOD_NIVE->clear();
    dm->QryNmEasigCOD_JEDE->setValue(2);
    EXPECT_TRUE(dm->QryNmEasigCAR_JEFA->isNull());
    EXPECT_TRUE(dm->QryNmEasigCOD_CDES->isNull());
    EXPECT_EQ(dm->QryNmEasigNUM_ROLE->asString(), QStringLiteral("J500")); // not touched without a level
}

// Levels are text but are compared as integers, so "05" works as 5 while "X1" raises the
// conversion error. A level code with letters thus blocks the entry of a head post.
TEST_P(HeadPostRecord, ALevelThatIsNoNumberFailsTheComparison)
{
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigCOD_NIVE->setValue(QStringLiteral("X1"));
    EXPECT_EQ(raised([&] { dm->QryNmEasigCOD_JEDE->setValue(1); }),
              QStringLiteral("'X1' is not a valid integer value"));
}

QUORVA_ASSIGNMENT_ENGINES(HeadPostRecord);

struct BonusPostCase
{
    std::string name;
    friend void PrintTo(const BonusPostCase &c, std::ostream *out) { *out << c.name; }
    const char *directiveLevel; // NM_VARIG NIV_DIRE; "" none
    const char *percentage;     // NM_DECON POR_PTFA; "" none
    const char *expectedBonusPost;
};

class BonusPost : public EngineTable<BonusPostCase>
{
};

// The head post counts as directive when the level found for its level code equals the NIV_DIRE
// variable. In that case the bonus post is kept just for an employee with a usable POR_PTFA;
// otherwise it is left blank.
TEST_P(BonusPost, ADirectiveHeadPostNeedsTheEmployeesPercentage)
{
    // The head post's level code "05" is also a post code whose level is "DI".
    CompanyBuilder c = company();
    // The rule looks up the level code "05" as if it were a post code, so a post of that name must
    // exist for the level "DI" to be found.
    c.post(QStringLiteral("05"), QStringLiteral("Nivel Profesional"), QStringLiteral("DI"), 0);
    if (*row().directiveLevel)
        c.variable(QStringLiteral("NIV_DIRE"), QString::fromLatin1(row().directiveLevel));
    if (*row().percentage)
        c.employeeVariable(1001, QStringLiteral("C-1001"), QStringLiteral("POR_PTFA"),
                           QString::fromLatin1(row().percentage));
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigCOD_JEDE->setValue(1);
    EXPECT_EQ(dm->QryNmEasigCAR_PRIM->asString(), QString::fromLatin1(row().expectedBonusPost));
}

// Both variables are read with surrounding blanks removed: " DI " still matches and " 12.5 " is
// still a number. Zero and the unreadable "abc" count like no percentage, without raising an
// error. Where the level is "GE" or undefined, the percentage plays no part.
const BonusPostCase bonusPostCases[] = {
    {"NotDirectiveWithoutVariable", "", "", "P900"},
    {"NotDirectiveOtherLevel", "GE", "", "P900"},
    {"DirectiveWithoutPercentage", " DI ", "", ""},
    {"DirectiveWithZero", "DI", "0", ""},
    {"DirectiveWithUnreadablePercentage", "DI", "abc", ""},
    {"DirectiveWithPercentage", "DI", " 12.5 ", "P900"},
};
QUORVA_ASSIGNMENT_TABLE(BonusPost, bonusPostCases);

struct DifferenceCase
{
    std::string name;
    friend void PrintTo(const DifferenceCase &c, std::ostream *out) { *out << c.name; }
    Variant employeeSalary, headSalary, bonusSalary;
    const char *percentage;
    Variant headValue, bonusValue;
    const char *message;
};

class Differences : public EngineTable<DifferenceCase>
{
};

// The salaries are written straight into the record and the calculation is called directly, so the
// result depends on the row's numbers and not on the employee or head-post rules.
TEST_P(Differences, RoundTheBonusHalfToEven)
{
    const DifferenceCase &c = row();
    // This updates the variable row of the common test data. The row with an empty percentage
    // keeps the variable but takes away its value.
    db->exec(QStringLiteral("UPDATE NM_VARIG SET VAL_VARI = :V WHERE COD_VARI = 'POR_PDIR'"),
             {QString::fromLatin1(c.percentage)});
    openAssignments();
    dm->QryNmEasig->insert();
    // The employee's salary goes into both base columns, as the employee rule does; the two
    // related salaries are set separately.
    for (auto [field, value] :
         {std::pair{dm->QryNmEasigSUE_EJEF, c.employeeSalary},
          std::pair{dm->QryNmEasigSUE_EPRI, c.employeeSalary},
          std::pair{dm->QryNmEasigSUE_RJEF, c.headSalary}, std::pair{dm->QryNmEasigSUE_RPRI, c.bonusSalary}})
        field->setValue(value);
    EXPECT_EQ(raised([&] { dm->computeDifferences(); }), str(c.message));
    EXPECT_EQ(dm->QryNmEasigSUE_VJEF->value(), c.headValue);
    EXPECT_EQ(dm->QryNmEasigSUE_VPRI->value(), c.bonusValue);
}

// 25 percent of 1,000,002 is 250,000.5 and rounds to the even 250,000; 25 percent of 1,000,006 is
// 250,001.5 and rounds to the even 250,002. Rounding halves up would give 250,001 in the first
// case. In the last row the head value 3 - 1 = 2 is already stored when the undefined percentage
// raises its message, so the bonus value stays empty.
const DifferenceCase differenceCases[] = {
    {"BonusOf25PercentOf2Million", 1'000'000.0, 1'200'000.0, 2'000'000.0, "25", 200'000.0, 500'000.0,
     "<sin error>"},
    {"HalfRoundsDownToEven", 1.0, 1.0, 1'000'002.0, "25", 0.0, 250'000.0, "<sin error>"},
    {"HalfRoundsUpToEven", 1.0, 1.0, 1'000'006.0, "25", 0.0, 250'002.0, "<sin error>"},
    {"EmptyRelatedSalaryStaysEmpty", 1.0, Variant::null(), Variant::null(), "25", Variant::null(),
     Variant::null(), "<sin error>"},
    {"UndefinedPercentage", 1.0, 3.0, 2'000'000.0, "", 2.0, Variant::null(),
     "Valor de la Variable [POR_PDIR] No Definido"},
};
QUORVA_ASSIGNMENT_TABLE(Differences, differenceCases);

// ---- dependency rule --------------------------------------------------------------------------------------

class DependencyRule : public EngineTest
{
protected:
    // A new record of employee 1001 (tree 1 "BI" from the contract) with the dependency rules on, and no
    // holder at any dependency.
    void newRecordAt(int node)
    {
        // The order matters: the employee supplies the tree in which the node is looked up, and
        // the start date is in place before the dependency, whose entry sets off the search and
        // the filling of the levels.
        openAssignments();
        insertWithEmployee(1001);
        dm->QryNmEasigFEC_DESD->setValue(daysFromToday(1));
        dm->QryNmEasigRMT_NDES->setValue(node);
    }
    // Empty levels are returned as -1 so that they can be told apart from a level that was filled
    // with the code 0.
    QList<int> levels()
    {
        QList<int> out;
        for (Field *f :
             {dm->QryNmEasigCOD_NIV1, dm->QryNmEasigCOD_NIV2, dm->QryNmEasigCOD_NIV3, dm->QryNmEasigCOD_NIV4,
              dm->QryNmEasigCOD_NIV5, dm->QryNmEasigCOD_NIV6, dm->QryNmEasigCOD_NIV7})
            out << (f->isNull() ? -1 : f->asInteger());
        return out;
    }
};

// Each node writes its code at its own level and passes on to its parent: node 30 gives 7 at level
// 3, its parent 20 gives 5 at level 2, and the root gives 1 at level 1. Levels the walk does not
// reach become 0, so moving to node 20 has to turn the old 7 into 0.
TEST_P(DependencyRule, WalksUpTheTreeFillingTheLevelCodes)
{
    newRecordAt(30);
    EXPECT_EQ(levels(), (QList<int>{1, 5, 7, 0, 0, 0, 0}));
    dm->QryNmEasigRMT_NDES->setValue(20);
    EXPECT_EQ(levels(), (QList<int>{1, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dm->DtfNmbDepenDesig->asString(), str("Dirección Financiera"));
}

TEST_P(DependencyRule, EmptyingTheDependencyClearsTheDesignationAndEveryLevel)
{
    newRecordAt(30);
    // The designation data is filled by hand, and the head post brings COD_CDES with it, so that
    // each field in the loop below has a value to lose.
    dm->QryNmEasigCOD_JEDE->setValue(1);
    dm->QryNmEasigCOD_EDES->setValue(1005);
    dm->QryNmEasigNRO_CDES->setValue(QStringLiteral("C-1005"));
    dm->QryNmEasigRMT_REGI->setValue(4);
    dm->QryNmEasigRMT_NDES->clear();
    for (Field *f :
         {dm->QryNmEasigCOD_EDES, dm->QryNmEasigNRO_CDES, dm->QryNmEasigCOD_CDES, dm->QryNmEasigCOD_JEDE,
          dm->QryNmEasigCOD_ADES, dm->QryNmEasigIDE_ADES, dm->QryNmEasigRMT_REGI})
        EXPECT_TRUE(f->isNull()) << f->fieldName().toStdString();
    // Emptying gives nulls, not the zeros that a walk writes for unused levels.
    EXPECT_EQ(levels(), (QList<int>{-1, -1, -1, -1, -1, -1, -1}));
}

// Node 40 sits at level 4 with code 8, node 41 at level 5 with code 9, and neither leads to a
// root. The walk must record both codes and stop; without a limit, entering the dependency would
// not return. Levels 1 to 3 stay 0 because no node of the chain belongs to them.
TEST_P(DependencyRule, AParentChainThatLoopsEnds)
{
    // Given nodes 40 and 41 that name each other as parents
    company()
        .node(40, 41, 4, 8, QStringLiteral("Bucle A"), 1, QStringLiteral("BI"), 1)
        .node(41, 40, 5, 9, QStringLiteral("Bucle B"), 1, QStringLiteral("BI"), 1);
    newRecordAt(40);
    EXPECT_EQ(levels(), (QList<int>{0, 0, 0, 8, 9, 0, 0}));
}

TEST_P(DependencyRule, DoesNotRunWhileCopying)
{
    openAssignments();
    insertWithEmployee(1001);
    // This is the state the copy of a previous assignment works in: it brings its own level codes,
    // so entering the dependency must not recalculate them. Here nothing was copied, so all seven
    // remain empty.
    dm->FValidate = false;
    dm->QryNmEasigRMT_NDES->setValue(30);
    EXPECT_EQ(levels(), (QList<int>{-1, -1, -1, -1, -1, -1, -1}));
}

QUORVA_ASSIGNMENT_ENGINES(DependencyRule);
