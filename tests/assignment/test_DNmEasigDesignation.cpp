// The designation search by dependency and the location permission.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

// ---- designation search -----------------------------------------------------------------------------------

enum class Holder { None, Designated, ExpiredDesignation, RunningAssignment };

struct DesignationCase
{
    std::string name;
    // Lets GoogleTest name the row in its messages; the enum and the variants would be unreadable
    // as bytes.
    friend void PrintTo(const DesignationCase &c, std::ostream *out) { *out << c.name; }
    Holder holder;
    bool absent;
    const char *answer; // "" no question expected, "S" Yes, "N" No
    const char *question;
    // Expected value of designationFound: true for a designation, false when a running assignment
    // or nobody holds the dependency.
    bool flag;
    // Expected record
    Variant designation, designatedEmployee, designatedContract, designatedPost, headPost, node;
    const char *payments; // GEN_PAGO afterwards
};

class DesignationSearch : public EngineTable<DesignationCase>
{
};

TEST_P(DesignationSearch, FillsTheRecordFromTheHolderOfTheDependency)
{
    const DesignationCase &c = row();
    // Given the assignment's period next month and a holder of head post 1 at dependency 20
    const DateTime from = daysFromToday(30);
    const DateTime to = daysFromToday(60);
    CompanyBuilder b = company();
    // The valid designation has state "V" and ends on day 45, inside the period of days 30 to 60.
    // The expired one has state "C" and ends on day 45 - 30 = 15, before the period starts, so the
    // search must pass over it.
    if (c.holder == Holder::Designated || c.holder == Holder::ExpiredDesignation)
        b.designation({.number = 44,
                       .employee = 1005,
                       .contract = QStringLiteral("C-1005"),
                       .headPost = 1,
                       .post = QStringLiteral("J500"),
                       .node = 20,
                       .state = c.holder == Holder::Designated ? QStringLiteral("V") : QStringLiteral("C"),
                       .termination = daysFromToday(45 - (c.holder == Holder::ExpiredDesignation ? 30 : 0))});
    // This assignment runs to day 90 and so covers the whole new period. It carries designation 45
    // and designated head 1005, which are the values the record takes over when 1004 is absent.
    if (c.holder == Holder::RunningAssignment)
        b.assignment({.number = 9,
                      .employee = 1004,
                      .contract = QStringLiteral("C-1004"),
                      .to = daysFromToday(90),
                      .node = 20,
                      .headPost = 1,
                      .designatedEmployee = 1005.0,
                      .designatedContract = QStringLiteral("C-1005"),
                      .designatedPost = QStringLiteral("J500"),
                      .designation = 45});
    // The absence that matters is that of the person acting in the post: 1004 when an assignment
    // is running there, otherwise the designated 1005.
    const double absentOne = c.holder == Holder::RunningAssignment ? 1004 : 1005;
    const QString absentContract =
        c.holder == Holder::RunningAssignment ? QStringLiteral("C-1004") : QStringLiteral("C-1005");
    // Days 20 to 40 include the first day of the new period, 30, but not its end, 60; this is
    // already enough to count as absent.
    if (c.absent)
        b.absence(absentOne, absentContract, daysFromToday(20), daysFromToday(40));
    // The answer is queued before the dependency is entered, because the question comes up inside
    // that setValue call.
    if (*c.answer)
        dialogs.answer(*c.answer == 'S' ? DialogAnswer::Yes : DialogAnswer::No);

    openAssignments(QStringLiteral("RMT_EASI = 9"));
    insertWithEmployee(1001);
    dm->QryNmEasigFEC_DESD->setValue(from);
    dm->QryNmEasigFEC_HAST->setValue(to);
    dm->QryNmEasigGEN_PAGO->setValue(QStringLiteral("S"));
    // The flag starts at the opposite of the expected value, so a search that leaves it untouched
    // fails, also where false is expected.
    dm->designationFound = !c.flag;
    // When the dependency is entered
    dm->QryNmEasigRMT_NDES->setValue(20);

    // Comparing the complete list of dialog texts also catches a question asked where none is
    // expected, or asked twice.
    EXPECT_EQ(dialogs.texts(), *c.question ? QStringList{str(c.question)} : QStringList{});
    EXPECT_EQ(dm->designationFound, c.flag);
    EXPECT_EQ(dm->LimpiarNivel, *c.answer == 'N');
    EXPECT_EQ(dm->QryNmEasigRMT_REGI->value(), c.designation);
    EXPECT_EQ(dm->QryNmEasigCOD_EDES->value(), c.designatedEmployee);
    EXPECT_EQ(dm->QryNmEasigNRO_CDES->value(), c.designatedContract);
    EXPECT_EQ(dm->QryNmEasigCOD_CDES->value(), c.designatedPost);
    EXPECT_EQ(dm->QryNmEasigCOD_JEDE->value(), c.headPost);
    EXPECT_EQ(dm->QryNmEasigRMT_NDES->value(), c.node);
    EXPECT_EQ(dm->QryNmEasigGEN_PAGO->asString(), QString::fromLatin1(c.payments));
    // A "No" withdraws the dependency, so its tree columns must be emptied along with it.
    if (*c.answer == 'N') {
        EXPECT_TRUE(dm->QryNmEasigCOD_ADES->isNull());
        EXPECT_TRUE(dm->QryNmEasigIDE_ADES->isNull());
    }
}

const char *const designationQuestion = "Se encontró Designación pero No Ausentismo. Desea Continuar?";
const char *const assignmentQuestion =
    "Se encontró una Asignación en esta Ubicación, pero No Ausentismo. Desea Continuar?";
const Variant none = Variant::null();
// With the holder absent, the whole designation is copied. With the holder present, "Yes" takes
// just post and head post, and "No" empties the dependency as well. A found designation turns
// GEN_PAGO from "S" to "N", whatever the answer; a running assignment leaves it at "S". The
// int16_t casts match the type of the head-post field's value.
const DesignationCase designationCases[] = {
    {"DesignatedHeadAbsentFillsTheRecord", Holder::Designated, true, "", "", true, 44, 1005.0,
     QStringLiteral("C-1005"), QStringLiteral("J500"), std::int16_t(1), 20, "N"},
    {"DesignatedHeadPresentYesTakesPostAndHeadPost", Holder::Designated, false, "S", designationQuestion,
     true, none, none, none, QStringLiteral("J500"), std::int16_t(1), 20, "N"},
    {"DesignatedHeadPresentNoEmptiesTheDependency", Holder::Designated, false, "N", designationQuestion, true,
     none, none, none, none, none, none, "N"},
    {"RunningAssignmentAskesItsOwnQuestion", Holder::RunningAssignment, false, "S", assignmentQuestion, false,
     none, none, none, QStringLiteral("J500"), std::int16_t(1), 20, "S"},
    {"RunningAssignmentWhoseHolderIsAbsent", Holder::RunningAssignment, true, "", "", false, 45, 1005.0,
     QStringLiteral("C-1005"), QStringLiteral("J500"), std::int16_t(1), 20, "S"},
    {"NeitherFillsNothing", Holder::None, false, "", "", false, none, none, none, none, none, 20, "S"},
    {"DesignationEndedBeforeTheCutOffDoesNotCount", Holder::ExpiredDesignation, false, "", "", false, none,
     none, none, none, none, 20, "S"},
};
QUORVA_ASSIGNMENT_TABLE(DesignationSearch, designationCases);

class DesignationSearchRecord : public EngineTest
{
};

// The designation at dependency 20 would match the open record, but the record is merely being
// browsed. The direct call must therefore return without setting the flag or asking anything.
TEST_P(DesignationSearchRecord, RunsOnlyWhileTheRecordIsEdited)
{
    company().designation({.number = 44,
                           .employee = 1005,
                           .contract = QStringLiteral("C-1005"),
                           .headPost = 1,
                           .post = QStringLiteral("J500"),
                           .node = 20});
    company().assignment({.number = 1, .employee = 1001, .contract = QStringLiteral("C-1001"), .node = 20});
    openAssignments();
    dm->designationFound = false;
    dm->BuscarDesignacionXDepen();
    EXPECT_FALSE(dm->designationFound);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

struct PermissionCase
{
    std::string name;
    friend void PrintTo(const PermissionCase &c, std::ostream *out) { *out << c.name; }
    const char *user;
    bool sectionNode; // GN_INFSC names node level 1 code 1
    bool activeContract;
    bool expected;
};

class LocationPermission : public EngineTable<PermissionCase>
{
};

// The permission needs a chain of rows: the user points to employee 1030, the active contract has
// first-level code 1, and the section row names that same level and code.
TEST_P(LocationPermission, IsForActiveUsersOfEmployeesInTheSectionsFirstLevel)
{
    const PermissionCase &c = row();
    company()
        .employee(1030, QStringLiteral("Iris"), QStringLiteral("Vega"))
        .contract({.employee = 1030,
                   .number = QStringLiteral("C-1030"),
                   .post = QStringLiteral("C100"),
                   .active = c.activeContract,
                   .level1 = 1});
    if (c.sectionNode)
        company().section(1, QStringLiteral("BI"), 1, 1);
    // Links the user LUIS to employee 1030. ANA gets no such link, which is why she is refused
    // although contract and section fit.
    db->exec(QStringLiteral("UPDATE GN_USUAR SET COD_EMPL = 1030 WHERE COD_USUA = 'LUIS'"));
    EXPECT_EQ(dm->VerificaPermUbica(QString::fromLatin1(c.user)), c.expected);
}

// Each refused row breaks one link of the chain and leaves the others intact, so a condition
// dropped from the query fails exactly one row.
const PermissionCase permissionCases[] = {
    {"UserOfAnEmployeeThere", "LUIS", true, true, true},
    {"OtherUser", "ANA", true, true, false},
    {"InactiveContract", "LUIS", true, false, false},
    {"NoSection", "LUIS", false, true, false},
};
QUORVA_ASSIGNMENT_TABLE(LocationPermission, permissionCases);

QUORVA_ASSIGNMENT_ENGINES(DesignationSearchRecord);
