// The staffing plan following an approved assignment: temporary occupants, the role's profile, the dated
// snapshot and the communication row.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

// Employee 1001's own position, written by the standard company's contract C-1001.
constexpr int ownPosition = 900001;
// The tests' SQL conditions spell this number out as 500 (and the own position as 900001), so
// changing a constant means changing those texts too.
constexpr int headPosition = 500;

// Head post 7 (J500 at node 20, role J500) whose plan position is 500, occupied temporarily by
// `occupant` (0: nobody).
void addHeadPostWithPosition(TestDatabase &db, double occupant)
{
    // The head post and the AC_PLANT row below must agree on company 1 and on the position number,
    // because the number in .plan is the link from the head post to its row in the plan.
    db.company(1).headPost({.code = 7,
                            .name = QStringLiteral("Jefatura de Planta"),
                            .post = QStringLiteral("J500"),
                            .level = QStringLiteral("05"),
                            .node = 20,
                            .plan = headPosition,
                            .role = QStringLiteral("J500")});
    // An occupant of 0 is stored as null, not as the number 0, so a free position has an empty
    // COD_RTEM.
    db.insert(QStringLiteral("AC_PLANT"),
              {{QStringLiteral("COD_EMPR"), 1},
               {QStringLiteral("RMT_PLAN"), headPosition},
               {QStringLiteral("COD_CARG"), QStringLiteral("J500")},
               {QStringLiteral("NUM_ROLE"), QStringLiteral("J500")},
               {QStringLiteral("COD_RTEM"), occupant ? Variant(occupant) : Variant::null()}});
}

} // namespace

// The helpers build the two sides of a test: catalogue() gives the role something to copy,
// profileOf() gives a position an old profile to lose, and approve() posts the record that sets
// the plan in motion. planValue() then reads the result from the database rather than from the
// data set.
class StaffingPlan : public EngineTest
{
protected:
    // The job catalogue of role J500: two functions (stored out of order), a mission, a requirement and a
    // process.
    void catalogue()
    {
        // Kind F rows are expected later in AC_FUPLA and the kind M row in AC_MISPL. The kinds are
        // plain ASCII, but the texts hold accents and so must be decoded as UTF-8.
        for (const auto &[kind, number, text] :
             {std::tuple{"F", 2, "Aprobar pagos"}, std::tuple{"F", 1, "Dirigir el área"},
              std::tuple{"M", 1, "Asegurar las finanzas"}})
            company().postText(QStringLiteral("J500"), 55, QString::fromLatin1(kind), number,
                               QString::fromUtf8(text));
        // Source of the AC_REPLA row: the requirement, the speciality, both scores and TIP_REGI
        // are expected there unchanged.
        db->insert(QStringLiteral("BI_HDTCA"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("COD_CARG"), QStringLiteral("J500")},
                                                {QStringLiteral("COD_REQU"), 4},
                                                {QStringLiteral("COD_ESPE"), 9},
                                                {QStringLiteral("PUN_REQU"), 80.0},
                                                {QStringLiteral("PUN_OBTE"), 70.0},
                                                {QStringLiteral("TIP_REGI"), QStringLiteral("E")}});
        // Source of the AC_PLAPR row, where the process and subprocess are expected twice: as the
        // numbers 3 and 31 and as the texts '3' and '31'.
        db->insert(QStringLiteral("BI_HCASU"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("COD_CARG"), QStringLiteral("J500")},
                                                {QStringLiteral("COD_PROC"), 3},
                                                {QStringLiteral("COD_SPRO"), 31},
                                                {QStringLiteral("COD_ACTI"), 311}});
    }
    // Ana's approved assignment to head post `headPost` from tomorrow for 60 days, saved.
    void approve(int headPost, bool separate = false)
    {
        // Both conditions for reaching the plan must hold here: state A and a period of more than
        // thirty commercial days. Day 1 to day 60 is long enough whatever months it falls in.
        draft({.from = 1, .to = 60, .state = QStringLiteral("A")});
        dm->QryNmEasigCOD_JEDE->setValue(headPost);
        // Separate functions means that the employee's own position loses its role and profile;
        // callers that leave the flag out get N.
        dm->QryNmEasigSEP_FUNC->setValue(separate ? QStringLiteral("S") : QStringLiteral("N"));
        dm->QryNmEasig->post();
    }
    void profileOf(int plan, const QString &role)
    {
        // Function 99 and the text Antigua do not occur in catalogue(), so a row left over from
        // the old profile can be told from a copied one.
        db->insert(QStringLiteral("AC_FUPLA"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("RMT_PLAN"), plan},
                                                {QStringLiteral("NUM_ROLE"), role},
                                                {QStringLiteral("COD_FUNC"), 99},
                                                {QStringLiteral("DES_FUNC"), QStringLiteral("Antigua")}});
        db->insert(QStringLiteral("AC_MISPL"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("RMT_PLAN"), plan},
                                                {QStringLiteral("LIT_TEXT"), QStringLiteral("Antigua")}});
    }
    Variant planValue(int plan, const char *column)
    {
        // The column goes into the query as written, which lets callers pass an expression such as
        // COALESCE(NUM_ROLE, '') to read null and empty text alike. The position is bound as a
        // parameter, and the company is fixed at 1.
        return db->value(QStringLiteral("AC_PLANT"), QLatin1String(column),
                         QStringLiteral("COD_EMPR = 1 AND RMT_PLAN = :P"), {plan});
    }
};

TEST_P(StaffingPlan, AFreePositionTakesTheEmployeeWithoutPushingAnyone)
{
    // Catalogue() is not called in this test, so role J500 has no profile rows here and the four
    // profile tables must stay empty.
    addHeadPostWithPosition(*db, 0);
    approve(7);
    EXPECT_EQ(planValue(headPosition, "COD_RTEM").toDouble(), 1001.0);
    EXPECT_EQ(planValue(headPosition, "FEC_INIT").toDateTime(), daysFromToday(1));
    EXPECT_EQ(planValue(headPosition, "FEC_FINT").toDateTime(), daysFromToday(60));
    EXPECT_EQ(planValue(headPosition, "NUM_ROLE").toString(), QStringLiteral("J500"));
    // BI_RTEMP holds occupants who were pushed out; the position was free, so there is nobody to
    // put there.
    EXPECT_EQ(db->count(QStringLiteral("BI_RTEMP")), 0);
    // The communication row names the designation and the dependency of the assignment.
    EXPECT_EQ(
        db->count(QStringLiteral("AC_MCOFU"),
                  QStringLiteral("COD_EMPL = 1001 AND NRO_CONT = 'C-1001' AND COD_CARG = 'J500' AND "
                                 "TIP_NOVE = 'A' AND EST_COMU = 'A' AND NUM_ROLE = 'J500' AND RMT_NIVE = 20 "
                                 "AND RMT_PLAN IS NULL AND OBS_ERVA = 'Insertado de QNmEasig' AND "
                                 "REG_VERI = 'S' AND APR_EMPL = 'S' AND REG_COMP = 'S' AND ACT_USUA = 'ANA' "
                                 "AND FEC_INNO = :D AND FEC_FINO = :H"),
                  {daysFromToday(1), daysFromToday(60)}),
        1);
    // An empty job profile: nothing to copy, the snapshot is still written.
    for (const char *table : {"AC_FUPLA", "AC_MISPL", "AC_REPLA", "AC_PLAPR"})
        EXPECT_EQ(db->count(QString::fromLatin1(table)), 0) << table;
    // The snapshot is dated today, the day of posting, and not tomorrow, when the assignment
    // starts. It is written even though the profile is empty.
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANH"),
                        QStringLiteral("RMT_PLAN = 500 AND COD_RTEM = 1001 AND "
                                       "FEC_CORT = :C AND RMT_PLAH = 0"),
                        {daysFromToday(0)}),
              1);
}

TEST_P(StaffingPlan, NestedActingAssignmentsArePushedAndPopped)
{
    // Given Darío acting on the head post, pushed by a third occupant before him
    addHeadPostWithPosition(*db, 1004);
    // Ana (1001) replaces Darío (1004) as COD_RTEM, and he must be kept in BI_RTEMP or nobody
    // could be put back when her acting ends.
    approve(7);
    // Then Darío waits in BI_RTEMP with Ana's dates
    EXPECT_EQ(db->count(QStringLiteral("BI_RTEMP"),
                        QStringLiteral("COD_RTEM = 1004 AND RMT_PLAN = 500 AND "
                                       "IND_ACTI = 'A' AND FEC_DESD = :D AND FEC_HAST = :H"),
                        {daysFromToday(1), daysFromToday(60)}),
              1);
    // The position itself now names Ana, so the pushed row is the one place that still links Darío
    // to it.
    EXPECT_EQ(planValue(headPosition, "COD_RTEM").toDouble(), 1001.0);

    // When Ana's acting ends (an active row of hers is there too, as if she had been pushed herself)
    db->insert(QStringLiteral("BI_RTEMP"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("RMT_RTEM"), 9000},
                                            {QStringLiteral("COD_RTEM"), 1001.0},
                                            {QStringLiteral("RMT_PLAN"), headPosition},
                                            {QStringLiteral("IND_ACTI"), QStringLiteral("A")}});
    // Called directly with kind T, without posting a termination. The end date is today, so it has
    // been reached and the position changes hands at once; the next test passes tomorrow instead
    // and nothing moves.
    dm->ActualizarPlanta(headPosition, QStringLiteral("T"), 0, daysFromToday(-3), daysFromToday(0), true,
                         false);
    // The leaving employee's own active row is closed as well. Left at A, it would still mark her
    // as waiting for the position she has just left.
    EXPECT_EQ(
        db->value(QStringLiteral("BI_RTEMP"), QStringLiteral("IND_ACTI"), QStringLiteral("RMT_RTEM = 9000"))
            .toString(),
        QStringLiteral("I"));
    // Darío comes back from BI_RTEMP, and the position takes the dates given to the call (day -3
    // to day 0), not the period of day 1 to day 60 stored in his waiting row.
    EXPECT_EQ(planValue(headPosition, "COD_RTEM").toDouble(), 1004.0);
    EXPECT_EQ(planValue(headPosition, "FEC_INIT").toDateTime(), daysFromToday(-3));
    EXPECT_EQ(planValue(headPosition, "FEC_FINT").toDateTime(), daysFromToday(0));
    // One communication row comes from the approval and one from the end of the acting.
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU")), 2);
}

TEST_P(StaffingPlan, AnEndInTheFutureLeavesTheOccupant)
{
    addHeadPostWithPosition(*db, 1001);
    // The draft is left unposted, so no follow-up has run and the single AC_MCOFU row counted
    // below can come only from the direct call.
    draft({});
    dm->ActualizarPlanta(headPosition, QStringLiteral("T"), 0, daysFromToday(0), daysFromToday(1), true,
                         false);
    // With the end date one day ahead the occupant stays, although the communication row is
    // written all the same.
    EXPECT_EQ(planValue(headPosition, "COD_RTEM").toDouble(), 1001.0);
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU")), 1);
}

TEST_P(StaffingPlan, TheRolesProfileIsCopiedWithItsHistory)
{
    addHeadPostWithPosition(*db, 0);
    catalogue();
    // The old rows carry role OLD while the new profile is for J500, so they must be removed by
    // position. Removing just the rows of the incoming role would leave them behind.
    profileOf(headPosition, QStringLiteral("OLD"));
    // An earlier snapshot of the position, of another role, whose functions are still open
    db->insert(QStringLiteral("AC_PLANH"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("RMT_PLAN"), headPosition},
                                            {QStringLiteral("FEC_CORT"), daysFromToday(-10)},
                                            {QStringLiteral("RMT_PLAH"), 7},
                                            {QStringLiteral("NUM_ROLE"), QStringLiteral("C100")}});
    // FEC_HAST is left out, which is what makes this function still open. Number 7 and the date
    // ten days back keep it apart from the new snapshot, which gets number 0 and today's date.
    db->insert(QStringLiteral("AC_HFUPL"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("RMT_PLAN"), headPosition},
                                            {QStringLiteral("FEC_CORT"), daysFromToday(-10)},
                                            {QStringLiteral("RMT_PLAH"), 7},
                                            {QStringLiteral("NUM_ROLE"), QStringLiteral("C100")},
                                            {QStringLiteral("COD_FUNC"), 1}});
    // The assignment starts on day 1, so the open function of snapshot 7 must be closed on day 0,
    // which is today.
    approve(7);

    // The old profile is gone, the catalogue's is there
    EXPECT_EQ(db->count(QStringLiteral("AC_FUPLA"), QStringLiteral("COD_FUNC = 99")), 0);
    EXPECT_EQ(db->count(QStringLiteral("AC_MISPL"), QStringLiteral("LIT_TEXT = 'Antigua'")), 0);
    // Each number is checked together with its text, because the functions were stored as 2 and
    // then 1 and a copy that renumbered them by position would swap the two. FEC_DESD is the start
    // of the assignment, tomorrow.
    EXPECT_EQ(
        db->count(QStringLiteral("AC_FUPLA"),
                  QStringLiteral("RMT_PLAN = 500 AND NUM_ROLE = 'J500' AND FEC_DESD = :D AND ACT_ESTA = 'A' "
                                 "AND ((COD_FUNC = 1 AND DES_FUNC = 'Dirigir el área') OR "
                                 "(COD_FUNC = 2 AND DES_FUNC = 'Aprobar pagos'))"),
                  {daysFromToday(1)}),
        2);
    EXPECT_EQ(
        db->count(QStringLiteral("AC_MISPL"), QStringLiteral("RMT_PLAN = 500 AND LIT_TEXT = 'Asegurar las "
                                                             "finanzas'")),
        1);
    // Numbering of the copied requirements starts at 0. TIP_APLI and TIP_COMP are not in the
    // catalogue row, so the copy supplies them, and the missing detail may arrive as null or as
    // empty text.
    EXPECT_EQ(
        db->count(QStringLiteral("AC_REPLA"),
                  QStringLiteral("RMT_PLAN = 500 AND RMT_REPL = 0 AND COD_REQU = 4 AND COD_ESPE = 9 AND "
                                 "COALESCE(DET_ESPE, '') = '' AND TIP_APLI = 'AC' AND PUN_REQU = 80 AND "
                                 "PUN_OBTE = 70 AND TIP_REGI = 'E' AND TIP_COMP = 'C'")),
        1);
    // PUN_ESPE is not in the catalogue row either and must be 0. RMT_RELA starts at 0, like
    // RMT_REPL above.
    EXPECT_EQ(
        db->count(QStringLiteral("AC_PLAPR"),
                  QStringLiteral("RMT_PLAN = 500 AND RMT_RELA = 0 AND COD_PROC = 3 AND COD_SPRO = 31 AND "
                                 "COD_ACTI = 311 AND PUN_ESPE = 0 AND COD_GPRO = '3' AND COD_PRCS = '31'")),
        1);
    // Today's snapshot and its profile history
    const VariantList today{daysFromToday(0)};
    // The date condition leaves out the snapshot of ten days ago, which stays in the table beside
    // the new one.
    EXPECT_EQ(
        db->count(QStringLiteral("AC_PLANH"), QStringLiteral("FEC_CORT = :C AND NUM_ROLE = 'J500'"), today),
        1);
    // Two functions in the profile give two history rows under the same snapshot number, 0. The
    // earlier open function is excluded by its date and its number.
    EXPECT_EQ(db->count(QStringLiteral("AC_HFUPL"), QStringLiteral("FEC_CORT = :C AND RMT_PLAH = 0"), today),
              2);
    EXPECT_EQ(db->count(QStringLiteral("AC_HMISP"), QStringLiteral("FEC_CORT = :C"), today), 1);
    EXPECT_EQ(db->count(QStringLiteral("AC_REPLH"), QStringLiteral("FEC_CORT = :C AND COD_REQU = 4"), today),
              1);
    EXPECT_EQ(
        db->count(QStringLiteral("AC_PLHPR"), QStringLiteral("FEC_CORT = :C AND COD_GPRO = '3'"), today), 1);
    // The earlier snapshot's functions end the day before the assignment starts
    EXPECT_EQ(
        db->value(QStringLiteral("AC_HFUPL"), QStringLiteral("FEC_HAST"), QStringLiteral("RMT_PLAH = 7"))
            .toDateTime(),
        daysFromToday(0));
}

TEST_P(StaffingPlan, SeparateFunctionsStripTheEmployeesOwnPosition)
{
    addHeadPostWithPosition(*db, 0);
    // The position needs a role and a profile to start with; otherwise finding them empty
    // afterwards would prove nothing.
    db->exec(QStringLiteral("UPDATE AC_PLANT SET NUM_ROLE = 'C100' WHERE RMT_PLAN = 900001"));
    profileOf(ownPosition, QStringLiteral("C100"));
    approve(7, true);
    // A cleared role may be stored as null or as empty text, and both pass.
    EXPECT_EQ(planValue(ownPosition, "COALESCE(NUM_ROLE, '')").toString(), QString());
    for (const char *table : {"AC_FUPLA", "AC_MISPL"})
        EXPECT_EQ(db->count(QString::fromLatin1(table), QStringLiteral("RMT_PLAN = 900001")), 0) << table;
    // The head post's position keeps its role and gets the snapshot
    EXPECT_EQ(planValue(headPosition, "NUM_ROLE").toString(), QStringLiteral("J500"));
    // The snapshot is taken of the head post's position, not of the stripped one.
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANH"), QStringLiteral("RMT_PLAN = 500")), 1);
}

TEST_P(StaffingPlan, WithoutAPositionTheEmployeesOwnOneTakesTheProfile)
{
    // Head post 1 has no plan position
    catalogue();
    // Without a position on the head post the profile has to go somewhere, and the employee's own
    // position 900001 takes it, together with the snapshot.
    approve(1);
    EXPECT_EQ(
        db->count(QStringLiteral("AC_FUPLA"), QStringLiteral("RMT_PLAN = 900001 AND NUM_ROLE = 'J500'")), 2);
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANH"), QStringLiteral("RMT_PLAN = 900001")), 1);
    // Receiving the profile does not make Ana a temporary occupant of her own position: COD_RTEM
    // stays empty and nobody is pushed.
    EXPECT_EQ(planValue(ownPosition, "COALESCE(COD_RTEM, 0)").toDouble(), 0.0);
    EXPECT_EQ(db->count(QStringLiteral("BI_RTEMP")), 0);
}

QUORVA_ASSIGNMENT_ENGINES(StaffingPlan);

// ---- which posts reach the plan ---------------------------------------------------------------------------

struct PlanTriggerCase
{
    std::string name;
    // GoogleTest finds this by argument lookup and prints the case's name on failure instead of
    // the raw bytes of the struct.
    friend void PrintTo(const PlanTriggerCase &c, std::ostream *out) { *out << c.name; }
    DateTime from, to;
    const char *state;
    bool updated;
};

class PlanTrigger : public EngineTable<PlanTriggerCase>
{
};

TEST_P(PlanTrigger, OnlyApprovedAssignmentsAboveThirtyCommercialDays)
{
    const PlanTriggerCase &c = row();
    addHeadPostWithPosition(*db, 0);
    draft({.state = QString::fromLatin1(c.state)});
    // The draft's own dates run from today, and commercial days depend on the months crossed, so
    // each case sets fixed dates in 2030 to get the same count on whatever day the tests run.
    dm->QryNmEasigFEC_DESD->setValue(c.from);
    dm->QryNmEasigFEC_HAST->setValue(c.to);
    dm->QryNmEasigCOD_JEDE->setValue(7);
    dm->QryNmEasig->post();
    // The occupant and the communication row below must switch together: both appear, or neither
    // does.
    EXPECT_EQ(db->value(QStringLiteral("AC_PLANT"), QStringLiteral("COALESCE(COD_RTEM, 0)"),
                        QStringLiteral("RMT_PLAN = 500"))
                  .toDouble(),
              c.updated ? 1001.0 : 0.0);
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU")), c.updated ? 1 : 0);
}

// Every month counts as thirty days and both ends are included. 1 April to 30 April gives 30,
// which is not above the limit; 1 April to 1 May gives 31 and reaches the plan. 1 March to 31
// March has 31 calendar days but counts 30, since the 31st is taken as the 30th. The last case is
// long enough at 61 but pending, which shows that length alone does not suffice.
const PlanTriggerCase planTriggerCases[] = {
    {"ThirtyCommercialDays", DateTime::encodeDate(2030, 4, 1), DateTime::encodeDate(2030, 4, 30), "A", false},
    {"ThirtyOneCommercialDays", DateTime::encodeDate(2030, 4, 1), DateTime::encodeDate(2030, 5, 1), "A",
     true},
    {"TheThirtyFirstOfAMonthCountsAsItsThirtieth", DateTime::encodeDate(2030, 3, 1),
     DateTime::encodeDate(2030, 3, 31), "A", false},
    {"PendingIsNotApproved", DateTime::encodeDate(2030, 4, 1), DateTime::encodeDate(2030, 6, 1), "P", false},
};
QUORVA_ASSIGNMENT_TABLE(PlanTrigger, planTriggerCases);
