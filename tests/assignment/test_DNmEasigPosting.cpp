// Posting an assignment: the whole-record checks, the numbering, the follow-ups once the server has the
// record (contract stamp, history row), a follow-up that fails, and the typical assignment end to end.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>
#include <optional>

using namespace quorva;
using namespace quorva::test;

// ---- date rules by record kind ----------------------------------------------------------------------------

struct DateRuleCase
{
    std::string name;
    friend void PrintTo(const DateRuleCase &c, std::ostream *out) { *out << c.name; }
    // Days are counted from today. A case names just what it changes; the expectations rest on the
    // draft's usual period of day 1 to day 60 and on kind N.
    Draft record;
    const char *message; // "" when the record is stored
};

class DateRules : public EngineTable<DateRuleCase>
{
};

TEST_P(DateRules, RefuseKeepingTheUsersValuesOrStoreTheRecord)
{
    const DateRuleCase &c = row();
    draft(c.record);
    // The same line serves both outcomes: with an empty message the post must raise nothing,
    // otherwise the error text must match in full.
    EXPECT_EQ(raised([&] { dm->QryNmEasig->post(); }), outcome(c.message));
    // Tests the first character, which is the terminating zero when the case expects no refusal.
    if (*c.message) {
        // The record is still being inserted, with what the user typed.
        EXPECT_EQ(dm->QryNmEasig->state(), DataSetState::Insert);
        EXPECT_EQ(dm->QryNmEasigTIP_REGI->asString(), c.record.kind);
        // The start date must be empty exactly when the case gave none, so a refusal neither
        // clears the date nor fills one in.
        EXPECT_EQ(dm->QryNmEasigFEC_DESD->isNull(), !c.record.from.has_value());
        // A refused record must not be left holding a number; it gets one when a post succeeds.
        EXPECT_TRUE(dm->QryNmEasigRMT_EASI->isNull());
        EXPECT_EQ(db->count(QStringLiteral("NM_EASIG")), 0);
    } else {
        EXPECT_EQ(dm->QryNmEasig->state(), DataSetState::Browse);
        // Looking the row up by the number now held in the data set checks the numbering and the
        // insert together: both sides must have the same number.
        EXPECT_EQ(db->count(QStringLiteral("NM_EASIG"), QStringLiteral("RMT_EASI = :R"),
                            VariantList{dm->QryNmEasigRMT_EASI->value()}),
                  1);
        // An employee's first extension is number 1.
        if (c.record.kind == QLatin1String("P")) {
            // The database held no assignments before this post, so there is no earlier extension
            // to count from.
            EXPECT_EQ(dm->QryNmEasigRMT_PROR->asInteger(), 1);
        }
    }
}

// With a designation an extension must start exactly on the day after the end: the end is day 60,
// so 60 and 62 are refused with different messages and 61 is stored. Without one, 62 is stored
// too. A termination may fall on either limit: 1 and 60 pass, 61 does not. Once the record has
// extension dates, that period replaces the original one, so with 61 to 90 a termination on 60 is
// refused and one on 90 passes.
const DateRuleCase dateRuleCases[] = {
    {"DesignatedNormalNeedsAnEndDate",
     {.to = std::nullopt, .designation = true},
     "La Fecha Hasta No puede ser Nula !!"},
    {"DesignatedNormalStartingAfterItsEnd",
     {.from = 10, .to = 9, .designation = true},
     "La Fecha Desde no puede ser Mayor a la Fecha Hasta!!"},
    {"UndesignatedNormalWithoutEndIsStored", {.to = std::nullopt}, ""},
    {"ExtensionWithoutItsDates",
     {.kind = QStringLiteral("P"), .extensionFrom = 61},
     "Debe Seleccionar las Fechas de Prorroga!!"},
    {"ExtensionEndingBeforeItStarts",
     {.kind = QStringLiteral("P"), .extensionFrom = 70, .extensionTo = 69},
     "La Fecha Hasta de la Prorroga debe ser Mayor a la Fecha Desde de la Prorroga!!"},
    {"DesignatedExtensionStartingOnTheEndDate",
     {.kind = QStringLiteral("P"), .extensionFrom = 60, .extensionTo = 90, .designation = true},
     "La Fecha Desde de la Prorroga debe ser Mayor a la Fecha Hasta de la Asignación!!"},
    {"DesignatedExtensionTwoDaysAfterTheEnd",
     {.kind = QStringLiteral("P"), .extensionFrom = 62, .extensionTo = 90, .designation = true},
     "La Fecha Desde de la Prorroga debe ser un día Mayor a la Fecha Hasta de la Asignación Inicial o la "
     "Última Prorroga!!"},
    {"DesignatedExtensionTheDayAfterTheEnd",
     {.kind = QStringLiteral("P"), .extensionFrom = 61, .extensionTo = 90, .designation = true},
     ""},
    {"UndesignatedExtensionTwoDaysAfterTheEnd",
     {.kind = QStringLiteral("P"), .extensionFrom = 62, .extensionTo = 90},
     ""},
    {"TerminationWithoutItsDate", {.kind = QStringLiteral("T")}, "Debe Seleccionar Fecha de Terminación!!"},
    {"TerminationOnTheEndDate", {.kind = QStringLiteral("T"), .termination = 60}, ""},
    {"TerminationOnTheStartDate", {.kind = QStringLiteral("T"), .termination = 1}, ""},
    {"TerminationAfterTheEndDate",
     {.kind = QStringLiteral("T"), .termination = 61},
     "La Fecha Terminacion debe estar entre las Fechas de la Asignación!!"},
    {"TerminationOfAnExtensionBeforeIt",
     {.kind = QStringLiteral("T"), .extensionFrom = 61, .extensionTo = 90, .termination = 60},
     "La Fecha Terminacion debe estar entre las Fechas de la Prorroga!!"},
    {"TerminationOfAnExtensionOnItsEnd",
     {.kind = QStringLiteral("T"), .extensionFrom = 61, .extensionTo = 90, .termination = 90},
     ""},
};
QUORVA_ASSIGNMENT_TABLE(DateRules, dateRuleCases);

// ---- overlap with the employee's other assignments --------------------------------------------------------

struct OverlapCase
{
    std::string name;
    friend void PrintTo(const OverlapCase &c, std::ostream *out) { *out << c.name; }
    int otherNode;            // location of the employee's earlier assignment (node 20 is the record's)
    QString otherPayments;    // its GEN_PAGO
    std::optional<int> ended; // its termination date (days from today), approved
    QString terminationState; // EST_REGI of that termination
    QString kind;             // the record's kind
    QString payments;         // the record's GEN_PAGO
    const char *answer;       // "S", "N" or "" for no question expected
    const char *question;     // expected question, "" for none
    const char *message;      // expected refusal ("" stored; "abort" silent end)
    bool undatedTermination = false; // an approved termination without its date (ended is then empty)
};

class OverlapRule : public EngineTable<OverlapCase>
{
};

TEST_P(OverlapRule, ScansTheEmployeesOtherAssignments)
{
    const OverlapCase &c = row();
    // Given an earlier assignment of the same employee and contract covering the record's start
    stored(5, 1001, QStringLiteral("C-1001"), c.otherNode, -30, 30, c.otherPayments);
    // An ended value of 0 is a real date, today, and counts as terminated; the test is whether the
    // optional holds a value, not whether that value is zero.
    const bool terminated = c.ended || c.undatedTermination;
    // A termination is a record of its own, kind T, tied to assignment 5 through .previous.
    // Assignment 5 keeps its dates, so the overlap check can learn of the early end only from this
    // second record.
    if (terminated)
        company().assignment({.number = 6,
                              .employee = 1001,
                              .contract = QStringLiteral("C-1001"),
                              .kind = QStringLiteral("T"),
                              .state = c.terminationState,
                              .from = daysFromToday(-30),
                              .to = daysFromToday(30),
                              .termination = c.ended ? Variant(daysFromToday(*c.ended)) : Variant(),
                              .node = c.otherNode,
                              .previous = 5});
    // The answer has to be queued before the post, because the question is asked while post() is
    // running. Cases that expect no question queue nothing.
    if (*c.answer)
        dialogs.answer(*c.answer == 'S' ? DialogAnswer::Yes : DialogAnswer::No);
    Draft d{.kind = c.kind, .payments = c.payments};
    // An extension needs both its dates to get past the date rules, and day 61 follows directly on
    // the usual end, day 60.
    if (c.kind == QLatin1String("P")) {
        d.extensionFrom = 61;
        d.extensionTo = 90;
    }
    draft(d);

    // When the record is saved
    const QString result = raised([&] { dm->QryNmEasig->post(); });

    // value(0) gives an empty string when no dialog was shown, so cases without a question need no
    // branch of their own. The count on the next line then rules out a second question.
    EXPECT_EQ(dialogs.texts().value(0), str(c.question));
    EXPECT_EQ(dialogs.texts().size(), *c.question ? 1 : 0);
    // Made a std::string so that the comparison with "abort" looks at the characters; two const
    // char pointers would be compared by address.
    const std::string expected = c.message;
    if (expected == "abort")
        EXPECT_EQ(result, QStringLiteral("Operation aborted"));
    else
        EXPECT_EQ(result, outcome(c.message));
    // The rows are the earlier assignment, its termination if there is one, and the new record if
    // it was stored. Terminated on the start day with a Yes gives 2 + 1 = 3, while a refusal at
    // the same head post without a termination leaves 1 + 0 = 1.
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG")), (terminated ? 2 : 1) + (*c.message ? 0 : 1));
}

// The record starts on day 1. A termination on day 0 frees the period, one on day 1 still
// overlaps; states A and T count, P does not. A normal record at the same node, 20, is refused
// outright, and at node 30 the user is asked. A Yes does not help when both assignments generate
// payments: the refusal comes after the question. An extension asks even at node 20, and its
// question starts without the employee number. A No ends the post by aborting, with no row
// written.
const OverlapCase overlapCases[] = {
    {"TerminatedTheDayBeforeIsNoConflict", 20, QStringLiteral("N"), 0, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "", "", ""},
    {"FinishedTerminationTheDayBeforeIsNoConflict", 30, QStringLiteral("N"), 0, QStringLiteral("T"),
     QStringLiteral("N"), QStringLiteral("N"), "", "", ""},
    {"TerminatedOnTheStartDayStillOverlaps", 30, QStringLiteral("N"), 1, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "S",
     "1001 Ya Existe una Asignación para el Empleado Dentro del "
     "Rango de Fechas, Desea Registrar la Asigancion. ",
     ""},
    {"ApprovedTerminationWithoutDateIsNoConflict", 20, QStringLiteral("N"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "", "", "", true},
    {"PendingTerminationDoesNotCount", 20, QStringLiteral("N"), 0, QStringLiteral("P"), QStringLiteral("N"),
     QStringLiteral("N"), "", "",
     "1001  Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas,, para esta Jefatura, "
     "Verifique"},
    {"SameHeadPostRefusedWithoutQuestion", 20, QStringLiteral("N"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "", "",
     "1001  Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas,, para esta Jefatura, "
     "Verifique"},
    {"OtherHeadPostYesStores", 30, QStringLiteral("S"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "S",
     "1001 Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas, Desea "
     "Registrar la Asigancion. ",
     ""},
    {"OtherHeadPostNoEndsSilently", 30, QStringLiteral("N"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("N"), QStringLiteral("N"), "N",
     "1001 Ya Existe una Asignación para el Empleado Dentro del "
     "Rango de Fechas, Desea Registrar la Asigancion. ",
     "abort"},
    {"BothGeneratingPaymentsRefusedAfterTheQuestion", 30, QStringLiteral("S"), std::nullopt,
     QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("S"), "S",
     "1001 Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas, Desea Registrar la "
     "Asigancion. ",
     " Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas, Con Novedad de Genera Pagos, "
     "Verifique."},
    {"ExtensionAsksEvenAtTheSameHeadPost", 20, QStringLiteral("N"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("P"), QStringLiteral("N"), "S",
     " Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas, Desea Registrar la "
     "Asigancion. ",
     ""},
    {"ExtensionNoEndsSilently", 20, QStringLiteral("N"), std::nullopt, QStringLiteral("A"),
     QStringLiteral("P"), QStringLiteral("N"), "N",
     " Ya Existe una Asignación para el Empleado Dentro del Rango de Fechas, Desea Registrar la "
     "Asigancion. ",
     "abort"},
};
QUORVA_ASSIGNMENT_TABLE(OverlapRule, overlapCases);

// ---- occupied head post -----------------------------------------------------------------------------------

struct OccupiedCase
{
    std::string name;
    friend void PrintTo(const OccupiedCase &c, std::ostream *out) { *out << c.name; }
    // The holder's absence is what decides whether the user is asked at all.
    bool holderAbsent;
    const char *answer;
    bool terminated;
};

class OccupiedPost : public EngineTable<OccupiedCase>
{
};

TEST_P(OccupiedPost, TerminatesTheOtherEmployeesAssignmentWhenTheUserAgrees)
{
    const OccupiedCase &c = row();
    // Given Darío's running assignment at the same head post
    stored(8, 1004, QStringLiteral("C-1004"), 20, -30, 90);
    // The absence runs from day 5 to day 20 and so covers day 10, when Ana's assignment starts.
    if (c.holderAbsent)
        company().absence(1004, QStringLiteral("C-1004"), daysFromToday(5), daysFromToday(20));
    // Queued before the post, as the question comes up inside it; the absent holder's case leaves
    // the queue empty.
    if (*c.answer)
        dialogs.answer(*c.answer == 'S' ? DialogAnswer::Yes : DialogAnswer::No);
    // When Ana's assignment there, generating payments, is saved
    draft({.from = 10, .to = 60, .payments = QStringLiteral("S")});
    // Called without a wrapper for errors: none of the three cases may raise, whatever the user
    // answers.
    dm->QryNmEasig->post();

    // The text names both employees, the holder first and the newcomer second, and its line breaks
    // are bare carriage returns that have to match as well.
    const QString question =
        str("Existe una Asignación Para el Empleado 1004 en esta Jefatura, Sin Situación "
            "Administrativa (Verifique).\rSe Terminara está Jefatura para Ingresar la del "
            "Empleado 1001\r Desea Registrar la Asigancion ?");
    EXPECT_EQ(dialogs.texts(), *c.answer ? QStringList{question} : QStringList{});
    // Record 8 is read from the database because the change is made to another employee's row, not
    // to the record in the data set. Unless it is terminated it keeps state A.
    EXPECT_EQ(
        db->value(QStringLiteral("NM_EASIG"), QStringLiteral("EST_REGI"), QStringLiteral("RMT_EASI = 8"))
            .toString(),
        c.terminated ? QStringLiteral("T") : QStringLiteral("A"));
    const Variant end =
        db->value(QStringLiteral("NM_EASIG"), QStringLiteral("FEC_TERM"), QStringLiteral("RMT_EASI = 8"));
    // Ana starts on day 10, so Darío's assignment ends on day 9 and the two never share a day.
    // When nothing was terminated the date must still be empty, not merely different.
    if (c.terminated)
        EXPECT_EQ(end.toDateTime(), daysFromToday(9));
    else
        EXPECT_TRUE(end.isNull());
    // Ana's record is stored in every case.
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG"), QStringLiteral("COD_EMPL = 1001")), 1);
}

// Only a Yes about a holder who is present changes his record. With No, or when he is absent and
// no question comes up, both assignments remain as stored.
const OccupiedCase occupiedCases[] = {
    {"PresentHolderYesTerminatesTheDayBefore", false, "S", true},
    {"PresentHolderNoLeavesItAsItWas", false, "N", false},
    {"AbsentHolderAsksNothing", true, "", false},
};
QUORVA_ASSIGNMENT_TABLE(OccupiedPost, occupiedCases);

// ---- after the post: contract stamp and history row -------------------------------------------------------

class AfterPost : public EngineTest
{
};

TEST_P(AfterPost, StampsTheContractAndWritesTheHistoryRow)
{
    draft({.from = 1, .to = 60});
    // A text that appears nowhere else in the record, so finding it in the history row shows that
    // the remark was copied.
    dm->QryNmEasigOBS_ERVA->setValue(QStringLiteral("Encargo"));
    dm->QryNmEasig->post();
    const int number = dm->QryNmEasigRMT_EASI->asInteger();
    // The stamp consists of the state M and the name of the user who posted.
    EXPECT_EQ(
        db->count(QStringLiteral("NM_CONTR"),
                  QStringLiteral(
                      "COD_EMPL = 1001 AND NRO_CONT = 'C-1001' AND ACT_ESTA = 'M' AND ACT_USUA = 'ANA'")),
        1);
    // The same count without the employee: still one, so no other contract was stamped by mistake.
    EXPECT_EQ(db->count(QStringLiteral("NM_CONTR"), QStringLiteral("ACT_ESTA = 'M'")), 1);
    // One history row, with its own number, the record's values and zeros for empty numbers (the server
    // keeps the zero date sent for an empty date as no date)
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), 1);
    // The history row has its own numbering, so its RMT_EASI is checked just for being above zero
    // and not against the assignment's number. The first row carries ACT_ESTA A. Missing numbers
    // arrive as 0, while the missing contract of the designated employee may be null or empty
    // text.
    EXPECT_EQ(
        db->count(QStringLiteral("NM_HEASI"),
                  QStringLiteral(
                      "COD_EMPR = 1 AND COD_EMPL = 1001 AND NRO_CONT = 'C-1001' AND COD_CARG = 'C100' "
                      "AND TIP_REGI = 'N' AND EST_REGI = 'P' AND RMT_NDES = 20 AND COD_ADES = 1 AND "
                      "IDE_ADES = 'BI' AND OBS_ERVA = 'Encargo' AND FEC_DESD = :D AND FEC_HAST = :H "
                      "AND FEC_DESP IS NULL AND FEC_TERM IS NULL AND COD_JEDE = 0 AND RMT_PROR = 0 AND "
                      "COD_EDES = 0 AND COALESCE(NRO_CDES, '') = '' AND ACT_ESTA = 'A' AND RMT_EASI > 0"),
                  {daysFromToday(1), daysFromToday(60)}),
        1);
    EXPECT_GT(number, 0);
    // Posting again writes a second history row
    dm->QryNmEasig->edit();
    // No field was changed after edit(), yet the post still counts as a change and writes history.
    // Its row is marked M, which tells it from the A row of the insert.
    dm->QryNmEasig->post();
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI"), QStringLiteral("ACT_ESTA = 'M'")), 1);
}

QUORVA_ASSIGNMENT_ENGINES(AfterPost);

// ---- the typical assignment, end to end -------------------------------------------------------------------

class TypicalAssignment : public EngineTest
{
};

TEST_P(TypicalAssignment, InsertedFilledPostedAndApproved)
{
    CompanyBuilder c = company();
    addPostingFollowUpRows(c);
    master.mayGeneratePayments = true;
    // The condition is never true, so the data set opens empty and the inserted record is the only
    // one in it.
    openAssignments(QStringLiteral("1 = 0"));

    // Given the user presses insert and enters the employee, the period and payments
    dm->QryNmEasig->insert();
    // A new record starts as pending without the user choosing it; the approval further down
    // depends on this starting state.
    EXPECT_EQ(dm->QryNmEasigEST_REGI->asString(), QStringLiteral("P"));
    dm->QryNmEasigCOD_EMPL->setValue(1001);
    // Entering the employee fills in the contract at once, before any post.
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), QStringLiteral("C-1001"));
    dm->QryNmEasigFEC_DESD->setValue(daysFromToday(1));
    dm->QryNmEasigFEC_HAST->setValue(daysFromToday(60));
    dm->QryNmEasigGEN_PAGO->setValue(QStringLiteral("S"));
    // And chooses the dependency in the tree and the head post
    dm->QryNmEasigCOD_ADES->setValue(1);
    dm->QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
    // The node comes last, after its company and its tree identifier, and the fields that depend
    // on it are checked straight afterwards: level 2 is 5, and no designation has been found.
    dm->QryNmEasigRMT_NDES->setValue(20);
    EXPECT_EQ(dm->QryNmEasigCOD_NIV2->asInteger(), 5);
    EXPECT_FALSE(dm->designationFound);
    dm->QryNmEasigCOD_JEDE->setValue(1);
    // Choosing the head post brings its post code and the salary difference into the record, again
    // before saving.
    EXPECT_EQ(dm->QryNmEasigCAR_JEFA->asString(), QStringLiteral("J500"));
    // Kept from the record and compared later with the stored novelty, so the test does not depend
    // on a particular salary figure.
    const double difference = dm->QryNmEasigSUE_VJEF->asFloat();
    EXPECT_GT(difference, 0.0);

    // When it is saved
    dm->QryNmEasig->post();
    // Kept so that the approval can be shown to update this same row instead of adding another.
    const int number = dm->QryNmEasigRMT_EASI->asInteger();
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG"),
                        QStringLiteral("RMT_EASI = :R AND EST_REGI = 'P' AND "
                                       "COD_JEDE = 1 AND GEN_PAGO = 'S' AND RMT_NDES = 20"),
                        {number}),
              1);
    EXPECT_EQ(db->count(QStringLiteral("NM_CONTR"), QStringLiteral("COD_EMPL = 1001 AND ACT_ESTA = 'M'")), 1);
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI"), QStringLiteral("EST_REGI = 'P' AND COD_JEDE = 1")), 1);
    // The difference shown to the user must be the amount stored under concept DIFJ; it is one of
    // the two novelties counted below.
    EXPECT_EQ(
        db->value(QStringLiteral("QV_NOVED"), QStringLiteral("VAL_NOVE"), QStringLiteral("COD_CONC = 'DIFJ'"))
            .toDouble(),
        difference);
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 2);
    // A pending assignment writes its contract stamp, history and novelties, but no reporting line
    // and nothing in the staffing plan. Those wait for the approval.
    for (const char *table : {"NM_HJEFE", "AC_MCOFU", "AC_PLANH", "AC_FUPLA", "BI_RTEMP"})
        EXPECT_EQ(db->count(QString::fromLatin1(table)), 0) << table;

    // And then approved
    dm->QryNmEasig->edit();
    // The state is the one field changed, so what appears after this post and was not there before
    // comes from the approval.
    dm->QryNmEasigEST_REGI->setValue(QStringLiteral("A"));
    dm->QryNmEasig->post();

    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG")), 1);
    EXPECT_EQ(
        db->count(QStringLiteral("NM_EASIG"), QStringLiteral("RMT_EASI = :R AND EST_REGI = 'A'"), {number}),
        1);
    // History grows with each post, from one row to two, whereas the novelties checked next stay
    // at two because the old ones are replaced.
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), 2);
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI"), QStringLiteral("EST_REGI = 'A' AND ACT_ESTA = 'M'")), 1);
    // The novelties are replaced, not doubled, and carry the new state
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED"), QStringLiteral("EST_REGI = 'A'")), 2);
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 2);
    // The head's own reporting line (nobody works under node 20 or heads its child)
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE")), 1);
    // Ana heads the node now, so she is entered as reporting to herself from the first day of the
    // assignment.
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE"),
                        QStringLiteral("COD_EMPL = 1001 AND REP_EMPL = 1001 AND FEC_INIC = :D"),
                        {daysFromToday(1)}),
              1);
    // Head post 1 has no plan position: Ana's own position takes the role's profile
    EXPECT_EQ(
        db->count(QStringLiteral("AC_FUPLA"), QStringLiteral("RMT_PLAN = 900001 AND NUM_ROLE = 'J500'")), 1);
    // The snapshot follows the profile to position 900001.
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANH"), QStringLiteral("RMT_PLAN = 900001")), 1);
    EXPECT_EQ(db->count(QStringLiteral("AC_MCOFU"), QStringLiteral("COD_EMPL = 1001 AND RMT_NIVE = 20")), 1);
    // Nobody is pushed and nobody becomes a temporary occupant: with no position on the head post
    // there is no place to take over.
    EXPECT_EQ(db->count(QStringLiteral("BI_RTEMP")), 0);
    EXPECT_EQ(db->count(QStringLiteral("AC_PLANT"), QStringLiteral("COD_RTEM = 1001")), 0);
}

QUORVA_ASSIGNMENT_ENGINES(TypicalAssignment);

// ---- a follow-up that fails -------------------------------------------------------------------------------

struct FollowUpFailureCase
{
    std::string name;
    friend void PrintTo(const FollowUpFailureCase &c, std::ostream *out) { *out << c.name; }
    const char *missingTable; // replaced by a table of its key alone before the post ("" for none)
    const char *droppedTable; // taken away from the database before the post ("" for none)
    const char *message;      // the start of the error; the server's text follows
    int reportingLines;       // NM_HJEFE rows written before the failure (-1: the table is gone)
};

class FollowUpFailure : public EngineTable<FollowUpFailureCase>
{
};

TEST_P(FollowUpFailure, RaisesItsMessageKeepsTheRecordAndSkipsTheRest)
{
    const FollowUpFailureCase &c = row();
    // A table the follow-up writes whose numbering still works but whose rows cannot be written
    if (*c.missingTable) {
        const QString table = QString::fromLatin1(c.missingTable);
        // Just two tables are rebuilt this way, and any name other than NM_HEASI gets the key
        // RMT_COFU. A case for a further table needs its own key here.
        const QString key =
            table == QLatin1String("NM_HEASI") ? QStringLiteral("RMT_EASI") : QStringLiteral("RMT_COFU");
        db->exec(QStringLiteral("DROP TABLE ") + table);
        // Company and key are enough to work out the next number, but the insert then names
        // columns that do not exist. The failure therefore comes from writing the row and not from
        // numbering it.
        db->exec(QStringLiteral("CREATE TABLE %1 (COD_EMPR SMALLINT NOT NULL, %2 INTEGER NOT NULL)")
                     .arg(table, key));
    }
    // Here the table is gone altogether, so the first statement that touches it fails; for
    // NM_HJEFE that is the delete, as the expected message shows.
    if (*c.droppedTable)
        db->exec(QStringLiteral("DROP TABLE ") + QString::fromLatin1(c.droppedTable));
    // The record must be approved and long enough for the plan, or the communication row and the
    // reporting lines would not be attempted and two of the failures could not occur.
    draft({.from = 1, .to = 60, .state = QStringLiteral("A")});
    const QString error = raised([&] { dm->QryNmEasig->post(); });
    const QString prefix = str(c.message);
    // The server's wording differs from one engine to another, so just the program's own prefix is
    // compared; the size check that follows makes sure some server text was added.
    EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
    EXPECT_GT(error.size(), prefix.size()) << "the server's text follows the message";
    // The assignment is stored
    EXPECT_EQ(db->count(QStringLiteral("NM_EASIG"), QStringLiteral("COD_EMPL = 1001 AND EST_REGI = 'A'")), 1);
    // A count on the dropped table would itself fail, so -1 skips the check.
    if (c.reportingLines >= 0) {
        EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE")), c.reportingLines);
    }
    // In the other two cases the history table is intact, so finding it empty shows that the step
    // was skipped after the earlier failure.
    if (std::string(c.missingTable) != "NM_HEASI") {
        EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), 0);
    }
}

// The cases follow the order of the follow-ups: communication row, reporting lines, history.
// Failing at the first leaves 0 reporting lines and failing at the last leaves the 1 already
// written, so an error stops what comes after it without undoing what came before. Moving a
// follow-up to another place in that order changes these numbers.
const FollowUpFailureCase followUpFailureCases[] = {
    {"CommunicationRowStopsBeforeTheReportingLines", "AC_MCOFU", "",
     "Error Actualizando Maestro Comunicación: ", 0},
    {"ReportingLineStopsBeforeTheHistory", "", "NM_HJEFE", "Error Borrando de NM_HJEFE: ", -1},
    {"HistoryComesLast", "NM_HEASI", "", "Error Insertando Histórico de Asignaciones: ", 1},
};
QUORVA_ASSIGNMENT_TABLE(FollowUpFailure, followUpFailureCases);
