// The reporting lines (NM_HJEFE): opened for an approved acting head and the people under the
// dependency, ended when the assignment ends or is continued.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>
#include <optional>

using namespace quorva;
using namespace quorva::test;

// ---- opening and ending the reporting lines ---------------------------------------------------------------

struct HeadHistoryCase
{
    // Printed by googletest through PrintTo, so a failing row shows this name instead of a dump of
    // the struct's bytes.
    std::string name;
    friend void PrintTo(const HeadHistoryCase &c, std::ostream *out) { *out << c.name; }
    // Also decides which extra dates the test fills in: "P" gets an extension, "T" a termination
    // date, "N" neither.
    const char *kind;
    const char *inserted; // EST_REGI of the insert
    const char *edited;   // EST_REGI of a following edit, "" for none
    bool opened;          // the head's own reporting line is written
    // The open reporting line under the head: "" untouched, "zero", or the end date in days from today.
    const char *end;
    // Comes last and has a default, so a row that leaves it out gets an assignment ending on day
    // 60.
    bool openEnded = false; // the record has no FEC_HAST
};

class HeadHistory : public EngineTable<HeadHistoryCase>
{
};

// Each row posts one assignment, optionally edits its state and posts again, then looks at two
// separate lines: the head's own (1001 reporting to 1001) and the earlier one of employee 1004,
// which may be ended.
TEST_P(HeadHistory, OpensOrEndsTheReportingLines)
{
    // FEC_FINA is left out of this insert, so the line starts with a null end date. That null is
    // what an expected "" checks for later.
    const HeadHistoryCase &c = row();
    // Given a reporting line to Ana that the line-opening run has already confirmed
    db->insert(QStringLiteral("NM_HJEFE"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("COD_EMPL"), 1004.0},
                                            {QStringLiteral("NRO_CONT"), QStringLiteral("C-1004")},
                                            {QStringLiteral("REP_EMPR"), 1},
                                            {QStringLiteral("REP_EMPL"), 1001.0},
                                            {QStringLiteral("REP_CONT"), QStringLiteral("C-1001")},
                                            {QStringLiteral("FEC_INIC"), daysFromToday(-100)},
                                            {QStringLiteral("IND_INIC"), QStringLiteral("S")},
                                            {QStringLiteral("IND_FINA"), QStringLiteral("N")},
                                            {QStringLiteral("COD_PROG"), QStringLiteral("QNmEasig")}});
    Draft d{
        .kind = QString::fromLatin1(c.kind), .from = 1, .to = 60, .state = QString::fromLatin1(c.inserted)};
    if (c.openEnded)
        d.to = std::nullopt;
    // The extension runs from day 61, right after the assignment's end on day 60, to day 90. As
    // the two ends differ, the expected "90" proves that the extension's end was used and not the
    // assignment's.
    if (d.kind == QLatin1String("P")) {
        d.extensionFrom = 61;
        d.extensionTo = 90;
    }
    // Day 30 falls before the end on day 60, so the expected "30" can only come from the
    // termination date.
    if (d.kind == QLatin1String("T"))
        d.termination = 30;
    draft(d);
    dm->QryNmEasig->post();
    // An empty string has the terminator as its first character, so rows with "" skip the second
    // post.
    if (*c.edited) {
        dm->QryNmEasig->edit();
        dm->QryNmEasigEST_REGI->setValue(QString::fromLatin1(c.edited));
        dm->QryNmEasig->post();
    }

    // The head reports to himself: employee and superior are both 1001. The filter leaves out
    // 1004's line, which is there from the start.
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE"), QStringLiteral("COD_EMPL = 1001 AND REP_EMPL = 1001")),
              c.opened ? 1 : 0);
    const Variant end =
        db->value(QStringLiteral("NM_HJEFE"), QStringLiteral("FEC_FINA"), QStringLiteral("COD_EMPL = 1004"));
    const std::string expected = c.end;
    if (expected.empty()) {
        EXPECT_TRUE(end.isNull());
    } else if (expected == "zero") {
        // The zero date is a stored value and not an absent one. Checking for null first keeps a
        // line that was never ended from passing as one ended on the zero date.
        EXPECT_FALSE(end.isNull());
        EXPECT_EQ(end.toDateTime(), DateTime());
    } else {
        EXPECT_EQ(end.toDateTime(), daysFromToday(std::stoi(expected)));
    }
    // One NM_HEASI row is expected for each post: 1 after the insert alone, 2 when an edit
    // follows.
    EXPECT_EQ(db->count(QStringLiteral("NM_HEASI")), *c.edited ? 2 : 1);
}

// Rows work in pairs. The first shows that approving on insert leaves 1004's line open, so the
// "zero" in the fourth must come from its second post. Finishing a pending "N" gives "60" when
// there is an end date to copy, and "zero" when openEnded removed it.
const HeadHistoryCase headHistoryCases[] = {
    {"InsertedApprovedNormalOpens", "N", "A", "", true, ""},
    {"InsertedPendingNormalDoesNothing", "N", "P", "", false, ""},
    {"ApprovingAPendingNormalOpens", "N", "P", "A", true, ""},
    {"EditingAnApprovedNormalEndsOnTheZeroDate", "N", "A", "A", true, "zero"},
    {"FinishingANormalEndsOnItsEndDate", "N", "P", "T", false, "60"},
    {"FinishingAnOpenEndedNormalEndsOnTheZeroDate", "N", "P", "T", false, "zero", true},
    {"AnExtensionEndsOnItsOwnEnd", "P", "A", "", false, "90"},
    {"ATerminationEndsOnItsDate", "T", "A", "", false, "30"},
};
QUORVA_ASSIGNMENT_TABLE(HeadHistory, headHistoryCases);

// ---- the people under the dependency ----------------------------------------------------------------------

class Subordinates : public EngineTest
{
protected:
    // Under node 20: its own people, child 30 with an acting head, child 31 with a designated head, child
    // 32 with neither, and grandchild 40 under 30.
    void organisation()
    {
        CompanyBuilder c = company();
        c.node(31, 20, 3, 8, QStringLiteral("Tesorería"))
            .node(32, 20, 3, 9, QStringLiteral("Presupuesto"))
            .node(40, 30, 4, 2, QStringLiteral("Cuentas"))
            .post(QStringLiteral("60000"), QStringLiteral("Operario"), QStringLiteral("03"), 1'000'000)
            .post(QStringLiteral("50000"), QStringLiteral("Operario Base"), QStringLiteral("03"), 900'000);
        // Adds an employee with a single contract. The code doubles as part of the name, and only
        // contract, post, node and active flag vary between people.
        auto person = [&](double code, const QString &contract, const QString &post, int node, bool active) {
            c.employee(code, QStringLiteral("Persona"), QString::number(code))
                .contract({.employee = code,
                           .number = contract,
                           .post = post,
                           .active = active,
                           .inPlan = false,
                           .node = node});
        };
        person(2001, QStringLiteral("C-2001"), QStringLiteral("C300"), 20, true);
        person(2002, QStringLiteral("C-2002"), QStringLiteral("C300"), 20, false); // inactive
        person(2003, QStringLiteral("C-2003"), QStringLiteral("C300"), 30, true);
        person(2005, QStringLiteral("C-2005"), QStringLiteral("60000"), 30, true);
        // The apostrophe is deliberate: a filter or statement that pastes the contract between
        // quotes without escaping it would break on this person. 2006 and 2007 share node 32 and
        // differ in post, 60000 against 50000; only 2006 is expected in the list.
        person(2006, QStringLiteral("C-O'2006"), QStringLiteral("60000"), 32, true);
        person(2007, QStringLiteral("C-2007"), QStringLiteral("50000"), 32, true);
        // Sits in the grandchild node, two levels below 20, and must not appear in the list.
        person(2008, QStringLiteral("C-2008"), QStringLiteral("60000"), 40, true);
        // Acting head of 30; designated heads of 30 (not taken: there is an acting one) and of 31 (2001
        // again, under another contract)
        stored(70, 2003, QStringLiteral("C-2003"), 30, -10, 100);
        c.designation({.number = 71,
                       .employee = 2004,
                       .contract = QStringLiteral("C-2004"),
                       .headPost = 2,
                       .post = QStringLiteral("C100"),
                       .node = 30,
                       .state = QStringLiteral("P")});
        c.designation({.number = 72,
                       .employee = 2001,
                       .contract = QStringLiteral("C-2001B"),
                       .headPost = 2,
                       .post = QStringLiteral("C100"),
                       .node = 31,
                       .state = QStringLiteral("P")});
    }
    QList<std::pair<double, QString>> listed()
    {
        // Reads from first() to eof(), so the result doesn't depend on where the cursor was, but
        // the cursor is left at the end. Rows keep the dataset's order, and comparing the lists
        // therefore checks the order too.
        QList<std::pair<double, QString>> out;
        for (dm->CdsEmpCarg->first(); !dm->CdsEmpCarg->eof(); dm->CdsEmpCarg->next())
            out.append({dm->CdsEmpCarg->fieldByName(QStringLiteral("COD_EMPL"))->asFloat(),
                        dm->CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))->asString()});
        return out;
    }
};

TEST_P(Subordinates, AreThePeopleOfTheDependencyAndTheHeadsOfItsChildren)
{
    organisation();
    // The draft isn't posted; the search runs on the record still being edited.
    draft({});
    dm->BuscarSubordinados();
    // 2001 comes from node 20 itself, 2003 as acting head of 30 and 2006 from the headless 32.
    // 2001 appears once, under C-2001, although the designation on node 31 names C-2001B. 2005 is
    // in node 30 but doesn't head it, so is left out.
    const QList<std::pair<double, QString>> expected{{2001, QStringLiteral("C-2001")},
                                                     {2003, QStringLiteral("C-2003")},
                                                     {2006, QStringLiteral("C-O'2006")}};
    EXPECT_EQ(listed(), expected);
    // A filter left on would hide rows from whoever walks the dataset next.
    EXPECT_FALSE(dm->CdsEmpCarg->isFiltered());
    // A second search starts afresh
    dm->BuscarSubordinados();
    // Still three rows; a search that appended to the earlier result would give six.
    EXPECT_EQ(listed(), expected);
}

TEST_P(Subordinates, ApprovingWritesEachReportingLineOnceHoweverOftenItIsPosted)
{
    organisation();
    draft({.from = 1, .to = 60, .state = QStringLiteral("A")});
    dm->QryNmEasig->post();
    // Back to pending and approved again: the lines are written anew, not twice
    for (const char *state : {"P", "A"}) {
        dm->QryNmEasig->edit();
        dm->QryNmEasigEST_REGI->setValue(QString::fromLatin1(state));
        dm->QryNmEasig->post();
    }
    // The head's own line plus the three subordinates, after three posts in the states A, P and A.
    EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE")), 4);
    // The total alone could hide one person written twice and another missing, so each is counted
    // separately. IND_INIC is 'N' because a new line is not yet confirmed, and the dates are the
    // assignment's own, days 1 and 60. Binding the contract as :C lets C-O'2006 through without
    // escaping.
    for (const auto &[employee, contract] :
         QList<std::pair<double, QString>>{{1001, QStringLiteral("C-1001")},
                                           {2001, QStringLiteral("C-2001")},
                                           {2003, QStringLiteral("C-2003")},
                                           {2006, QStringLiteral("C-O'2006")}})
        EXPECT_EQ(db->count(QStringLiteral("NM_HJEFE"),
                            QStringLiteral(
                                "COD_EMPR = 1 AND COD_EMPL = :E AND NRO_CONT = :C AND REP_EMPR = 1 AND "
                                "REP_EMPL = 1001 AND REP_CONT = 'C-1001' AND CAS_CONT = 0 AND "
                                "IND_INIC = 'N' AND IND_FINA = 'N' AND COD_PROG = 'QNmEasig' AND "
                                "ACT_USUA = 'ANA' AND ACT_ESTA = 'A' AND FEC_INIC = :D AND FEC_FINA = :H"),
                            {employee, contract, daysFromToday(1), daysFromToday(60)}),
                  1)
            << employee;
}

QUORVA_ASSIGNMENT_ENGINES(Subordinates);
