// The record of NM_EASIG and the data module: field definitions, datasets, defaults and audit stamps,
// the record events and the control state of the screen.
#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;
using G = NmEasigInputGroup;
using S = NmEasigInputState;

// ---- record and data module -------------------------------------------------------------------------------

struct FieldDefCase
{
    std::string name;
    // GoogleTest finds this friend through argument-dependent lookup and prints the row by its
    // name; without it a failing row would be shown as the raw bytes of the struct.
    friend void PrintTo(const FieldDefCase &c, std::ostream *out) { *out << c.name; }
    const char *field;
    FieldType type;
    int size;
    bool required;
    const char *label;
    const char *format;
};

class NmEasigFieldDefinitions : public ::testing::TestWithParam<FieldDefCase>
{
};

TEST_P(NmEasigFieldDefinitions, DeclareTypeSizeRequiredLabelAndFormat)
{
    // The module is built without the engine fixture and opens no dataset here, so the definitions
    // under test have to be in place after construction alone.
    TDtmNmEasig dm;
    const FieldDefCase &c = GetParam();
    Field *f = dm.QryNmEasig->fieldByName(QString::fromLatin1(c.field));
    EXPECT_EQ(f->dataType(), c.type);
    EXPECT_EQ(f->size(), c.size);
    EXPECT_EQ(f->isRequired(), c.required);
    EXPECT_EQ(f->displayLabel(), str(c.label));
    EXPECT_EQ(f->displayFormat(), str(c.format));
}

// The size column is the declared text length and is 0 for the numeric and date rows: NRO_CONT
// expects 12, FEC_TERM expects 0. An empty format column is checked too and means that the field
// must have no display format.
const FieldDefCase fieldDefCases[] = {
    {"Company", "COD_EMPR", FieldType::SmallInt, 0, true, "Empresa", ""},
    {"Employee", "COD_EMPL", FieldType::Float, 0, true, "Identificación Empleado", ""},
    {"Contract", "NRO_CONT", FieldType::String, 12, false, "Nro. Contrato", ""},
    {"Dependency", "RMT_NDES", FieldType::Integer, 0, true, "Dependencia Designación", ""},
    {"Reason", "OBS_ERVA", FieldType::String, 250, false, "Causal que Origina Asignación", ""},
    {"Level7", "COD_NIV7", FieldType::SmallInt, 0, false, "Nivel 7", ""},
    {"Termination", "FEC_TERM", FieldType::DateTime, 0, false, "Fecha Terminación Anticipada", ""},
    {"HeadPostValue", "SUE_VJEF", FieldType::Float, 0, false, "Valor Jefatura", "#,###.00"},
    {"BonusValue", "SUE_VPRI", FieldType::Float, 0, false, "Valor Prima Dirección", "#,###.00"},
    {"AuditUser", "ACT_USUA", FieldType::String, 8, false, "ACT_USUA", ""},
    {"EmployeeNames", "DtfNmbEmple", FieldType::String, 250, false, "Nombres Empleado", ""},
    {"RoleName", "DtfNmbRole", FieldType::String, 35, false, "Nombre Rol", ""},
    {"ReasonName", "dtfDesMovdej", FieldType::String, 40, false, "Nombre Motivo", ""},
    {"InternalCode", "DtfCodInteEmdes", FieldType::String, 70, false, "Cod. Inte Empleado Designación", ""},
};
// The row name becomes the suffix of the test name, so it must be unique within the table and hold
// just letters, digits or underscores; GoogleTest rejects a duplicate or a name with a space when
// it registers the tests.
INSTANTIATE_TEST_SUITE_P(Fields, NmEasigFieldDefinitions, ::testing::ValuesIn(fieldDefCases),
                         [](const auto &row) { return row.param.name; });

TEST(NmEasigDataSets, ProvidersAndStatementsAreTheModulesOwn)
{
    TDtmNmEasig dm;
    EXPECT_EQ(dm.QryNmEasig->providerName(), QStringLiteral("DtsPNmEasig"));
    EXPECT_EQ(dm.QryNmEasig->sMainTable(), QStringLiteral("NM_EASIG"));
    EXPECT_TRUE(dm.QryNmEasig->sAuditFields());
    // The statement is compared as a list of lines, so joining or splitting its two lines fails
    // here even if the SQL keeps its meaning.
    EXPECT_EQ(dm.QryNmPacar->sql().lines(), (QStringList{QStringLiteral("SELECT * FROM NM_PACAR"),
                                                         QStringLiteral("WHERE COD_EMPR =:PCODEMPR")}));
    EXPECT_EQ(dm.QryBiCargoRol->params().size(), 2);
    EXPECT_EQ(dm.QryAcNivel->providerName(), QStringLiteral("DtsPAcNivel"));
    EXPECT_EQ(dm.QryGnNivel->providerName(), QStringLiteral("DtsPTemporal"));
    EXPECT_EQ(dm.CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))->size(), 12);
    // The field rules depend on this flag. Code that sets fields quietly turns it off and on
    // again, so it must start as true for the rules to run on the first record.
    EXPECT_TRUE(dm.FValidate);
    EXPECT_TRUE(dm.SQLDiasHab.contains(QStringLiteral("GN_CALEN")));
}

class NewRecord : public EngineTest
{
};

TEST_P(NewRecord, StartsNormalPendingWithCompanyUserAndServerTime)
{
    openAssignments();
    // One minute of slack, 1/1440 of a day: ACT_HORA is expected to be server time, which may lie
    // slightly behind the clock read here.
    const DateTime before = DateTime::currentDateTime().addDays(-1.0 / 1440);
    dm->QryNmEasig->insert();
    EXPECT_EQ(dm->QryNmEasigTIP_REGI->asString(), QStringLiteral("N"));
    EXPECT_EQ(dm->QryNmEasigEST_REGI->asString(), QStringLiteral("P"));
    EXPECT_EQ(dm->QryNmEasigSEP_FUNC->asString(), QStringLiteral("N"));
    EXPECT_EQ(dm->QryNmEasigCOD_EMPR->asInteger(), 1);
    EXPECT_EQ(dm->QryNmEasigACT_USUA->asString(), QStringLiteral("ANA"));
    EXPECT_EQ(dm->QryNmEasigACT_ESTA->asString(), QStringLiteral("A"));
    EXPECT_GE(dm->QryNmEasigACT_HORA->asDateTime(), before);
    EXPECT_EQ(screen.endDateEnabled, 0);
    EXPECT_EQ(screen.datesWritable, 1);
    // No workflow employee was given to the master form, so the insert must leave the employee
    // empty. NewRecordWorkflowEmployee checks the case where one is given.
    EXPECT_TRUE(dm->QryNmEasigCOD_EMPL->isNull());
}

TEST_P(NewRecord, EditingAStoredRecordStampsItAndKeepsItsDatesReadOnly)
{
    company().assignment({.number = 7, .employee = 1001, .contract = QStringLiteral("C-1001"), .node = 20});
    openAssignments();
    // The user changes after the record is opened, so the stamp below proves that the name is
    // taken at the moment of editing and not when the data was loaded.
    screen.user = QStringLiteral("LUIS");
    dm->QryNmEasig->edit();
    // An insert sets this to 1, as the test above shows; editing a stored record must set it to 0.
    EXPECT_EQ(screen.datesWritable, 0);
    EXPECT_EQ(dm->gStEstadoActu, QStringLiteral("A"));
    EXPECT_EQ(dm->QryNmEasigACT_ESTA->asString(), QStringLiteral("M"));
    EXPECT_EQ(dm->QryNmEasigACT_USUA->asString(), QStringLiteral("LUIS"));
}

TEST_P(NewRecord, ScrollingTellsTheScreenAndTheMasterForm)
{
    company()
        .assignment({.number = 1,
                     .employee = 1001,
                     .kind = QStringLiteral("N"),
                     .node = 20,
                     .extra = {{QStringLiteral("CAS_CONT"), 77}}})
        .assignment({.number = 2,
                     .employee = 1004,
                     .kind = QStringLiteral("P"),
                     .node = 20,
                     .generatesPayment = QStringLiteral("S")});
    // This has to be set before opening, because opening already runs the record events for the
    // first row: its CAS_CONT of 77 reaches the master form without any move.
    master.mayGeneratePayments = true;
    openAssignments();
    EXPECT_EQ(master.casConts.value(0).toInt(), 77);
    dm->QryNmEasig->next();
    EXPECT_EQ(screen.asigControls.last(), QStringLiteral("P"));
    EXPECT_EQ(dm->gStGenpago, QStringLiteral("S"));
    EXPECT_EQ(screen.generatesPaymentsEnabled, 1);
    // Record 2 has no CAS_CONT, and the master form must be told so with a null; otherwise it
    // would still hold the 77 of record 1.
    EXPECT_TRUE(master.casConts.last().isNull());
}

TEST_P(NewRecord, PostNumbersTheAssignmentAndStoresIt)
{
    openAssignments();
    insertWithEmployee(1001);
    dm->QryNmEasigFEC_DESD->setValue(daysFromToday(1));
    dm->QryNmEasigCOD_ADES->setValue(1);
    dm->QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
    dm->FValidate = false; // no designation search for this post
    dm->QryNmEasigRMT_NDES->setValue(20);
    dm->FValidate = true;
    dm->QryNmEasig->post();
    EXPECT_TRUE(dm->gBoValidInser);
    // The number is read after the post, which assigns it. The query below then uses it to find
    // the row in the database itself, not in the dataset's memory.
    const int number = dm->QryNmEasigRMT_EASI->asInteger();
    EXPECT_GT(number, 0);
    EXPECT_EQ(db->value(QStringLiteral("NM_EASIG"), QStringLiteral("COD_EMPL"),
                        QStringLiteral("RMT_EASI = :R"), {number})
                  .toInt(),
              1001);
}

// TEST_P bodies run just for the parameters of an instantiation, so a new engine fixture needs a
// line like this one or its tests do not execute.
QUORVA_ASSIGNMENT_ENGINES(NewRecord);

struct WorkflowEmployeeCase
{
    std::string name;
    friend void PrintTo(const WorkflowEmployeeCase &c, std::ostream *out) { *out << c.name; }
    Variant workflowEmployee;
    bool caseInFilter;
    Variant expectedEmployee;
    const char *expectedContract;
};

class NewRecordWorkflowEmployee : public EngineTable<WorkflowEmployeeCase>
{
};

// The master form is prepared before the insert, since the insert event reads the workflow
// employee. The contract is not set by the test: it has to arrive through the employee rule that
// the filled employee triggers.
TEST_P(NewRecordWorkflowEmployee, FillsOrClearsTheEmployee)
{
    master.workflowEmployee = row().workflowEmployee;
    master.caseInFilter = row().caseInFilter;
    openAssignments();
    dm->QryNmEasig->insert();
    EXPECT_EQ(dm->QryNmEasigCOD_EMPL->value(), row().expectedEmployee);
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), str(row().expectedContract));
}

// An unset, a null and a zero workflow employee all leave the field empty, and a workflow case
// does not change that for zero. The integer 1001 is expected back as 1001.0 because COD_EMPL is a
// Float field and the variants are compared by value.
const WorkflowEmployeeCase workflowEmployeeCases[] = {
    {"None", Variant(), false, Variant::null(), ""},
    {"NullEmployee", Variant::null(), false, Variant::null(), ""},
    {"ZeroLeavesTheEmployeeEmpty", 0, false, Variant::null(), ""},
    {"ZeroWithACase", 0, true, Variant::null(), ""},
    {"EmployeeWithItsContract", 1001, true, 1001.0, "C-1001"},
};
QUORVA_ASSIGNMENT_TABLE(NewRecordWorkflowEmployee, workflowEmployeeCases);

// ---- control state ----------------------------------------------------------------------------------------

struct ControlCase
{
    std::string name;
    friend void PrintTo(const ControlCase &c, std::ostream *out) { *out << c.name; }
    const char *kind;
    Variant designatedEmployee;
    Variant designatedContract;
    int node; // 0: no dependency
    S headPost, dependency, designatedHead, reason, startDate;
};

class ControlState : public EngineTable<ControlCase>
{
};

TEST_P(ControlState, LocksAndOpensTheInputGroupsOfTheRecord)
{
    const ControlCase &c = row();
    CompanyBuilder::Assignment a{
        .number = 5, .employee = 1001, .kind = QString::fromLatin1(c.kind), .node = c.node};
    a.designatedEmployee = c.designatedEmployee;
    a.designatedContract = c.designatedContract;
    company().assignment(a);
    // A row without dependency must have no tree code either, so both tree columns are emptied in
    // the table before the record is read.
    if (c.node == 0)
        db->exec(QStringLiteral("UPDATE NM_EASIG SET COD_ADES = NULL, IDE_ADES = NULL"));
    // Opening is the trigger under test: the screen gets its group states from the record being
    // shown, with no insert or edit.
    openAssignments();
    EXPECT_EQ(screen.groups[G::HeadPost], c.headPost);
    EXPECT_EQ(screen.groups[G::Dependency], c.dependency);
    EXPECT_EQ(screen.groups[G::DesignatedHead], c.designatedHead);
    EXPECT_EQ(screen.groups[G::Reason], c.reason);
    EXPECT_EQ(screen.groups[G::StartDate], c.startDate);
}

// The three dependency states differ in few flags: fixed and pickable in the third and fifth,
// pickable and writable in the second alone.
const S dependencyFixed{true, true, false, false, false};
const S dependencyPickable{true, true, true, false, true};
const S dependencyWritable{true, false, true, false, true};
// The kind decides first: "P" with a designated head and "T" without one give the same locks. For
// "N" the head group follows the other data: open with designated head and dependency, locked with
// a dependency alone, open again with neither.
const ControlCase controlCases[] = {
    {"ExtensionLocksEverything", "P", 1005.0, QStringLiteral("C-1005"), 20, S::disabled(), S::locked(),
     S::locked(), S::locked(), S::locked()},
    {"TerminationLocksEverything", "T", Variant(), Variant(), 20, S::disabled(), S::locked(), S::locked(),
     S::locked(), S::locked()},
    {"DesignatedHeadAndDependencyOpenTheHead", "N", 1005.0, QStringLiteral("C-1005"), 20, S::open(),
     dependencyFixed, S::open(), S::open(), S::open()},
    {"DependencyOnlyLocksTheHead", "N", Variant(), Variant(), 20, S::open(), dependencyPickable, S::locked(),
     S::open(), S::open()},
    {"NeitherOpensBoth", "N", Variant(), Variant(), 0, S::open(), dependencyWritable, S::open(), S::open(),
     S::open()},
};
QUORVA_ASSIGNMENT_TABLE(ControlState, controlCases);
