// The calculated names of the record and what they cost in server round trips.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

// Reads from the data set's current record, so the caller must have it positioned first. Taking
// the field by name lets the test keep its expectations as a plain table of pairs.
Variant fieldValue(TDtmNmEasig &dm, const char *name)
{
    return dm.QryNmEasig->fieldByName(QString::fromLatin1(name))->value();
}

} // namespace

// ---- calculated fields ------------------------------------------------------------------------------------

class CalculatedFields : public EngineTest
{
};

TEST_P(CalculatedFields, ShowTheNamesOfEveryCodeOfTheRecord)
{
    // Post J500 is the designated post and also the post of the head post, so two calculated
    // fields must give the same name. Role ZZZ is the code expected to give an empty name instead
    // of an error.
    company()
        .reason(QStringLiteral("R1"), QStringLiteral("Vacaciones del titular"))
        .assignment({.number = 1,
                     .employee = 1001,
                     .contract = QStringLiteral("C-1001"),
                     .node = 20,
                     .headPost = 1,
                     .designatedEmployee = 1005.0,
                     .designatedPost = QStringLiteral("J500"),
                     .bonusPost = QStringLiteral("P900"),
                     .headPostPost = QStringLiteral("J500"),
                     .headLevel = QStringLiteral("05"),
                     .role = QStringLiteral("ZZZ"),
                     .reason = QStringLiteral("R1")});
    openAssignments();
    const QList<std::pair<const char *, const char *>> expected{
        {"DtfNmbEmple", "Ana"},
        {"DtfApeEmple", "Ruiz"},
        {"DtfCodInte", "A-1"},
        {"DtfNmbEmdes", "Elena"},
        {"DtfApeEmdes", "Mora"},
        {"DtfCodInteEmdes", "E-5"},
        {"DtfNmbCargo", "Analista"},
        {"DtfNmbCargoDes", "Jefe de División"},
        {"DtfNmbCarDesig", "Jefe de División"},
        {"DtfNmbCarPrima", "Director"},
        {"DtfNmbNivDesg", "Profesional"},
        {"DtfNmbNivel", "Profesional"},
        {"DtfNmbDesig", "Jefatura Financiera"},
        {"DtfNmbDepenDesig", "Dirección Financiera"},
        {"DtfNmbRole", ""},
        {"dtfDesMovdej", "Vacaciones del titular"},
    };
    // Values are compared as text, and the field name is streamed so that a failure tells which
    // pair broke.
    for (const auto &[field, name] : expected)
        EXPECT_EQ(varToStr(fieldValue(*dm, field)), str(name)) << field;
}

TEST_P(CalculatedFields, RecordsWhoseNamesWereLookedUpCostNoRoundTrip)
{
    // Given twenty assignments of two employees on two posts at one dependency
    CompanyBuilder c = company();
    // Odd numbers get employee 1001 on C100 and even ones 1004 on C300, so twenty records share
    // two employees and two posts. Record 20 is even, which is why index 19 must show Darío
    // further down.
    for (int i = 1; i <= 20; ++i)
        c.assignment({.number = i,
                      .employee = i % 2 ? 1001.0 : 1004.0,
                      .post = i % 2 ? QStringLiteral("C100") : QStringLiteral("C300"),
                      .node = 20,
                      .headPost = 1});
    openAssignments();
    // When every calculated field of every record is read twice
    auto readAll = [this] {
        for (int r = 0; r < dm->QryNmEasig->recordCount(); ++r)
            dm->QryNmEasig->readRecord(r, [this] {
                // Reading the value is what makes the field calculate; the result itself is
                // dropped.
                for (Field *f : dm->QryNmEasig->fields())
                    if (f->isCalculated())
                        (void)f->value();
            });
    };
    readAll();
    // Baseline after one full pass. A load per record would already give 20, well above the limit
    // of 6 checked below.
    const int loads = dm->lookupCache().stats().loads;
    dm->QryNmEasig->readRecord(19,
                               [this] { EXPECT_EQ(dm->DtfNmbEmple->asString(), QStringLiteral("Darío")); });
    // Then each lookup asked the server once for all the keys of the opening, and never again
    EXPECT_LE(loads, 6);
    dm->QryNmEasig->first();
    dm->QryNmEasig->edit();
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("C300")); // a post already known
    // The even records already brought in C300, so a whole second pass must leave the counter
    // where it was.
    readAll();
    EXPECT_EQ(dm->lookupCache().stats().loads, loads);
    EXPECT_EQ(dm->DtfNmbCargo->asString(), QStringLiteral("Auxiliar"));
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("J500")); // typed in: one lookup, once
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("C300"));
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("J500"));
    // Three changes but one new key: J500 costs a load the first time, while going back to C300
    // and typing J500 again cost none.
    EXPECT_EQ(dm->lookupCache().stats().loads, loads + 1);
    EXPECT_EQ(dm->DtfNmbCargo->asString(), QStringLiteral("Jefe de División"));
}

TEST_P(CalculatedFields, ANewOpeningLooksTheNamesUpAgain)
{
    company().assignment({.number = 1, .employee = 1001, .node = 20});
    openAssignments();
    EXPECT_EQ(dm->DtfNmbEmple->asString(), QStringLiteral("Ana"));
    // Written straight to the table, past the data set, so the new name can reach the field only
    // by a fresh lookup. Names kept from the first opening would still show Ana.
    db->exec(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'Ana María' WHERE COD_EMPL = 1001"));
    openAssignments();
    EXPECT_EQ(dm->DtfNmbEmple->asString(), str("Ana María"));
}

QUORVA_ASSIGNMENT_ENGINES(CalculatedFields);
