// The payroll novelties of a post: recorded, withdrawn, or not sent.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

// ---- payroll novelties ------------------------------------------------------------------------------------

class PayrollNovelties : public EngineTest
{
protected:
    // The first concept receives the SUE_VJEF amount and the second the SUE_VPRI amount; a null
    // means that the concept is not configured.
    void concepts(const Variant &difference, const Variant &bonus)
    {
        company().payrollConcepts(difference, bonus);
    }
    // The two amounts differ, so a novelty recorded under the wrong concept would show up in its
    // value.
    void postWithDifferences(const QString &payments)
    {
        draft({.payments = payments});
        dm->QryNmEasigSUE_VJEF->setValue(150000.0);
        dm->QryNmEasigSUE_VPRI->setValue(40000.0);
        dm->QryNmEasig->post();
    }
};

TEST_P(PayrollNovelties, AnAssignmentGeneratingPaymentsRecordsBothConcepts)
{
    concepts(QStringLiteral("DIFJ"), QStringLiteral("PRIM"));
    postWithDifferences(QStringLiteral("S"));
    // IND_PRIM tells the two novelties apart: 'N' on the difference, 'S' on the bonus.
    EXPECT_EQ(db->value(QStringLiteral("QV_NOVED"), QStringLiteral("VAL_NOVE"),
                        QStringLiteral("COD_CONC = 'DIFJ' AND IND_PRIM = 'N' AND COD_EMPL = 1001 "
                                       "AND NRO_CONT = 'C-1001' AND TIP_REGI = 'N'"))
                  .toDouble(),
              150000.0);
    EXPECT_EQ(db->value(QStringLiteral("QV_NOVED"), QStringLiteral("VAL_NOVE"),
                        QStringLiteral("COD_CONC = 'PRIM' AND IND_PRIM = 'S'"))
                  .toDouble(),
              40000.0);
    // Follows the payment flag of the record last posted: 'S' here, 'N' once payments are turned
    // off.
    EXPECT_EQ(dm->gStGenpago, QStringLiteral("S"));
}

TEST_P(PayrollNovelties, TurningPaymentsOffWithdrawsThem)
{
    concepts(QStringLiteral("DIFJ"), QStringLiteral("PRIM"));
    postWithDifferences(QStringLiteral("S"));
    dm->QryNmEasig->edit();
    dm->QryNmEasigGEN_PAGO->setValue(QStringLiteral("N"));
    dm->QryNmEasig->post();
    // The rows are deleted, not kept with a zero amount.
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 0);
    EXPECT_EQ(dm->gStGenpago, QStringLiteral("N"));
}

TEST_P(PayrollNovelties, WithoutConceptsOrPaymentsNothingIsSent)
{
    // First half: payments are on but there is no concept to record them under. The second half
    // reverses this, with a concept configured and payments off.
    concepts(Variant::null(), Variant::null());
    postWithDifferences(QStringLiteral("S"));
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 0);
    db->exec(QStringLiteral("UPDATE NM_PACAR SET COD_CO03 = 'DIFJ'"));
    // Removes the first assignment so that the second draft starts without it.
    db->exec(QStringLiteral("DELETE FROM NM_EASIG"));
    postWithDifferences(QStringLiteral("N"));
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 0);
}

TEST_P(PayrollNovelties, ATerminationRecordsThemOnlyWhenPaymentsWereJustTurnedOn)
{
    concepts(QStringLiteral("DIFJ"), Variant::null());
    // The bonus concept is null, so at most the difference can be recorded, which is why one row
    // is expected at the end.
    draft({.kind = QStringLiteral("T"), .termination = 30, .state = QStringLiteral("A")});
    dm->QryNmEasig->post();
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED")), 0);
    // The same termination is posted again with only GEN_PAGO changed, so the new novelty is due
    // to that change. It carries type 'T' and the termination date, day 30.
    dm->QryNmEasig->edit();
    dm->QryNmEasigGEN_PAGO->setValue(QStringLiteral("S"));
    dm->QryNmEasig->post();
    EXPECT_EQ(db->count(QStringLiteral("QV_NOVED"), QStringLiteral("TIP_REGI = 'T' AND FEC_TERM = :T"),
                        VariantList{daysFromToday(30)}),
              1);
}

QUORVA_ASSIGNMENT_ENGINES(PayrollNovelties);
