#include "assignmenttestsupport.h"
#include "platform/data/field.h"

#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;
using G = NmEasigInputGroup;
using S = NmEasigInputState;

namespace {

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// What raised() answers for a case that expects `message` ("" for none).
QString outcome(const char *message)
{
    return *message ? QString::fromUtf8(message) : QStringLiteral("<sin error>");
}

Variant fieldValue(TDtmNmEasig &dm, const char *name)
{
    return dm.QryNmEasig->fieldByName(QString::fromLatin1(name))->value();
}

} // namespace

// ---- record and data module ------------------------------------------------------------------------------

struct FieldDefCase
{
    std::string name;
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
    TDtmNmEasig dm;
    const FieldDefCase &c = GetParam();
    Field *f = dm.QryNmEasig->fieldByName(QString::fromLatin1(c.field));
    EXPECT_EQ(f->dataType(), c.type);
    EXPECT_EQ(f->size(), c.size);
    EXPECT_EQ(f->isRequired(), c.required);
    EXPECT_EQ(f->displayLabel(), str(c.label));
    EXPECT_EQ(f->displayFormat(), str(c.format));
}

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
INSTANTIATE_TEST_SUITE_P(Fields, NmEasigFieldDefinitions, ::testing::ValuesIn(fieldDefCases),
                         [](const auto &row) { return row.param.name; });

TEST(NmEasigDataSets, ProvidersAndStatementsAreTheModulesOwn)
{
    TDtmNmEasig dm;
    EXPECT_EQ(dm.QryNmEasig->providerName(), QStringLiteral("DtsPNmEasig"));
    EXPECT_EQ(dm.QryNmEasig->sMainTable(), QStringLiteral("NM_EASIG"));
    EXPECT_TRUE(dm.QryNmEasig->sAuditFields());
    EXPECT_EQ(dm.QryNmPacar->sql().lines(), (QStringList{QStringLiteral("SELECT * FROM NM_PACAR"),
                                                         QStringLiteral("WHERE COD_EMPR =:PCODEMPR")}));
    EXPECT_EQ(dm.QryBiCargoRol->params().size(), 2);
    EXPECT_EQ(dm.QryAcNivel->providerName(), QStringLiteral("DtsPAcNivel"));
    EXPECT_EQ(dm.QryGnNivel->providerName(), QStringLiteral("DtsPTemporal"));
    EXPECT_EQ(dm.CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))->size(), 12);
    EXPECT_TRUE(dm.FValidate);
    EXPECT_TRUE(dm.SQLDiasHab.contains(QStringLiteral("GN_CALEN")));
}

class NewRecord : public EngineTest
{
};

TEST_P(NewRecord, StartsNormalPendingWithCompanyUserAndServerTime)
{
    openAssignments();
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
    EXPECT_TRUE(dm->QryNmEasigCOD_EMPL->isNull());
}

TEST_P(NewRecord, EditingAStoredRecordStampsItAndKeepsItsDatesReadOnly)
{
    company().assignment({.number = 7, .employee = 1001, .contract = QStringLiteral("C-1001"), .node = 20});
    openAssignments();
    screen.user = QStringLiteral("LUIS");
    dm->QryNmEasig->edit();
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
    master.mayGeneratePayments = true;
    openAssignments();
    EXPECT_EQ(master.casConts.value(0).toInt(), 77);
    dm->QryNmEasig->next();
    EXPECT_EQ(screen.asigControls.last(), QStringLiteral("P"));
    EXPECT_EQ(dm->gStGenpago, QStringLiteral("S"));
    EXPECT_EQ(screen.generaPagosEnabled, 1);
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
    const int number = dm->QryNmEasigRMT_EASI->asInteger();
    EXPECT_GT(number, 0);
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT COD_EMPL FROM NM_EASIG WHERE RMT_EASI = :R"), {number}).toInt(),
              1001);
}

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

TEST_P(NewRecordWorkflowEmployee, FillsOrClearsTheEmployee)
{
    master.workflowEmployee = row().workflowEmployee;
    master.caseInFilter = row().caseInFilter;
    openAssignments();
    dm->QryNmEasig->insert();
    EXPECT_EQ(dm->QryNmEasigCOD_EMPL->value(), row().expectedEmployee);
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), str(row().expectedContract));
}

const WorkflowEmployeeCase workflowEmployeeCases[] = {
    {"None", Variant(), false, Variant::null(), ""},
    {"NullEmployee", Variant::null(), false, Variant::null(), ""},
    {"ZeroLeavesTheEmployeeEmpty", 0, false, Variant::null(), ""},
    {"ZeroWithACase", 0, true, Variant::null(), ""},
    {"EmployeeWithItsContract", 1001, true, 1001.0, "C-1001"},
};
QUORVA_ASSIGNMENT_TABLE(NewRecordWorkflowEmployee, workflowEmployeeCases);

// ---- control state ---------------------------------------------------------------------------------------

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
    if (c.node == 0)
        db->exec(QStringLiteral("UPDATE NM_EASIG SET COD_ADES = NULL, IDE_ADES = NULL"));
    openAssignments();
    EXPECT_EQ(screen.groups[G::HeadPost], c.headPost);
    EXPECT_EQ(screen.groups[G::Dependency], c.dependency);
    EXPECT_EQ(screen.groups[G::DesignatedHead], c.designatedHead);
    EXPECT_EQ(screen.groups[G::Reason], c.reason);
    EXPECT_EQ(screen.groups[G::StartDate], c.startDate);
}

const S dependencyFixed{true, true, false, false, false};
const S dependencyPickable{true, true, true, false, true};
const S dependencyWritable{true, false, true, false, true};
const ControlCase controlCases[] = {
    {"NormalLocksEverything", "N", 1005.0, QStringLiteral("C-1005"), 20, S::disabled(), S::locked(),
     S::locked(), S::locked(), S::locked()},
    {"DesignatedHeadAndDependencyOpenTheHead", "P", 1005.0, QStringLiteral("C-1005"), 20, S::open(),
     dependencyFixed, S::open(), S::open(), S::open()},
    {"DependencyOnlyLocksTheHead", "T", Variant(), Variant(), 20, S::open(), dependencyPickable, S::locked(),
     S::open(), S::open()},
    {"NeitherOpensBoth", "P", Variant(), Variant(), 0, S::open(), dependencyWritable, S::open(), S::open(),
     S::open()},
};
QUORVA_ASSIGNMENT_TABLE(ControlState, controlCases);

// ---- calculated fields -----------------------------------------------------------------------------------

class CalculatedFields : public EngineTest
{
};

TEST_P(CalculatedFields, ShowTheNamesOfEveryCodeOfTheRecord)
{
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
    for (const auto &[field, name] : expected)
        EXPECT_EQ(varToStr(fieldValue(*dm, field)), str(name)) << field;
}

TEST_P(CalculatedFields, RecordsWhoseNamesWereLookedUpCostNoRoundTrip)
{
    // Given twenty assignments of two employees on two posts at one dependency
    CompanyBuilder c = company();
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
                for (Field *f : dm->QryNmEasig->fields())
                    if (f->isCalculated())
                        (void)f->value();
            });
    };
    readAll();
    const int loads = dm->lookupCache().stats().loads;
    dm->QryNmEasig->readRecord(19,
                               [this] { EXPECT_EQ(dm->DtfNmbEmple->asString(), QStringLiteral("Darío")); });
    // Then each lookup asked the server once for all the keys of the opening, and never again
    EXPECT_LE(loads, 6);
    dm->QryNmEasig->first();
    dm->QryNmEasig->edit();
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("C300")); // a post already known
    readAll();
    EXPECT_EQ(dm->lookupCache().stats().loads, loads);
    EXPECT_EQ(dm->DtfNmbCargo->asString(), QStringLiteral("Auxiliar"));
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("J500")); // typed in: one lookup, once
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("C300"));
    dm->QryNmEasigCOD_CARG->setValue(QStringLiteral("J500"));
    EXPECT_EQ(dm->lookupCache().stats().loads, loads + 1);
    EXPECT_EQ(dm->DtfNmbCargo->asString(), QStringLiteral("Jefe de División"));
}

TEST_P(CalculatedFields, ANewOpeningLooksTheNamesUpAgain)
{
    company().assignment({.number = 1, .employee = 1001, .node = 20});
    openAssignments();
    EXPECT_EQ(dm->DtfNmbEmple->asString(), QStringLiteral("Ana"));
    db->exec(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'Ana María' WHERE COD_EMPL = 1001"));
    openAssignments();
    EXPECT_EQ(dm->DtfNmbEmple->asString(), str("Ana María"));
}

QUORVA_ASSIGNMENT_ENGINES(CalculatedFields);

// ---- employee rule ---------------------------------------------------------------------------------------

struct EmployeeCase
{
    std::string name;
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
    EXPECT_EQ(raised([&] { dm->QryNmEasigCOD_EMPL->setValue(row().employee); }), outcome(row().message));
    EXPECT_EQ(dm->QryNmEasigNRO_CONT->asString(), str(row().contract));
    EXPECT_EQ(screen.vacanciaEnabled, 0);
    if (*row().message) {
        EXPECT_TRUE(dm->QryNmEasigCOD_EMPL->isNull());
    }
}

const char *const notValid =
    "Empleado No Válido. Posibles Causas: No Tiene Un Contrato Activo, No Existe en Planta "
    "ó No Es Un Empleado de Carrera en Planta";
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
    EXPECT_EQ(dm->QryNmEasigSUE_EJEF->asFloat(), 2'000'000);
    EXPECT_EQ(dm->QryNmEasigSUE_EPRI->asFloat(), 2'000'000);
    EXPECT_EQ(dm->QryNmEasigCOD_ADES->asInteger(), 1);
    EXPECT_EQ(dm->QryNmEasigIDE_ADES->asString(), QStringLiteral("BI"));
    EXPECT_EQ(dm->gInCodArboEmpl, 1);
    EXPECT_EQ(dm->gStIdeArboEmpl, QStringLiteral("BI"));
}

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

// ---- copy of the previous assignment ---------------------------------------------------------------------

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
    int expectedPrevious = 8;
};

class CopyPrevious : public EngineTable<CopyCase>
{
};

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
    openAssignments(QStringLiteral("1 = 0"));
    dm->QryNmEasig->insert();
    QString message;
    if (c.throughEmployee) {
        screen.chosenKind = QString::fromLatin1(c.newKind);
        message = raised([&] { dm->QryNmEasigCOD_EMPL->setValue(1001); });
    } else {
        dm->QryNmEasigCOD_EMPL->setValue(1001);
        message = raised([&] { dm->QryNmEasigTIP_REGI->setValue(QString::fromLatin1(c.newKind)); });
    }
    EXPECT_EQ(message, outcome(c.message));
    EXPECT_TRUE(dm->FValidate);
    EXPECT_FALSE(dm->QryNmEasig->controlsDisabled());
    if (*c.message) {
        EXPECT_TRUE(dm->QryNmEasigRMT_ANTE->isNull());
        return;
    }
    EXPECT_EQ(dm->QryNmEasigRMT_ANTE->asInteger(), c.expectedPrevious);
    EXPECT_EQ(dm->QryNmEasigFEC_DESD->asDateTime(), daysFromToday(c.expectedFrom));
    EXPECT_EQ(dm->QryNmEasigFEC_HAST->asDateTime(), daysFromToday(c.expectedTo));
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
    dm->QryNmEasigCOD_EDES->setValue(1005);
    dm->QryNmEasigRMT_ANTE->setValue(3);
    dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("T"));
    EXPECT_TRUE(dm->QryNmEasigCOD_EDES->isNull());
    EXPECT_TRUE(dm->QryNmEasigRMT_ANTE->isNull());
    EXPECT_EQ(screen.asigControls.last(), QStringLiteral("T"));
    EXPECT_EQ(screen.groups[G::HeadPost], S::open());
}

TEST_P(RecordKindRule, AnEmployeeWithoutApprovedAssignmentIsRefused)
{
    openAssignments();
    insertWithEmployee(1004);
    EXPECT_EQ(raised([&] { dm->QryNmEasigTIP_REGI->setValue(QStringLiteral("P")); }),
              str("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    EXPECT_EQ(dm->QryNmEasigTIP_REGI->asString(), QStringLiteral("P"));
    screen.chosenKind = QStringLiteral("P");
    dm->QryNmEasigNRO_CONT->clear();
    EXPECT_EQ(raised([&] { dm->copyPreviousAssignment(QStringLiteral("P")); }),
              str("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    dm->QryNmEasigCOD_EMPL->clear();
    EXPECT_EQ(raised([&] { dm->copyPreviousAssignment(QStringLiteral("P")); }),
              str("Empleado Para La Asignación No Válido"));
}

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
    dm->QryNmEasigFEC_DESP->setValue(daysFromToday(1));
    dm->QryNmEasigFEC_HASP->setValue(daysFromToday(30));
    dm->QryNmEasig->post();
    EXPECT_EQ(dm->QryNmEasigRMT_PROR->asInteger(), 3);
    EXPECT_EQ(dm->QryNmEasigFEC_DESD->asDateTime(), daysFromToday(-30));
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT RMT_PROR FROM NM_EASIG WHERE RMT_ANTE = 3")).toInt(), 3);
}

QUORVA_ASSIGNMENT_ENGINES(RecordKindRule);

// ---- head-post rule and differences ----------------------------------------------------------------------

struct HeadPostCase
{
    std::string name;
    friend void PrintTo(const HeadPostCase &c, std::ostream *out) { *out << c.name; }
    int headPost;
    const char *employeeLevel; // the record's COD_NIVE before the head post is entered
    const char *regime;
    const char *message;
    Variant headSalary, bonusSalary, headValue, bonusValue;
};

class HeadPostRule : public EngineTable<HeadPostCase>
{
};

TEST_P(HeadPostRule, FillsTheHeadPostDataAndTheDifferencesOrRefuses)
{
    const HeadPostCase &c = row();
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
    dm->QryNmEasigCOD_NIVE->setValue(QString::fromLatin1(c.employeeLevel));
    EXPECT_EQ(raised([&] { dm->QryNmEasigCOD_JEDE->setValue(c.headPost); }), outcome(c.message));
    if (*c.message) {
        EXPECT_TRUE(dm->QryNmEasigCOD_JEDE->isNull());
        return;
    }
    EXPECT_EQ(dm->QryNmEasigSUE_RJEF->value(), c.headSalary);
    EXPECT_EQ(dm->QryNmEasigSUE_RPRI->value(), c.bonusSalary);
    EXPECT_EQ(dm->QryNmEasigSUE_VJEF->value(), c.headValue);
    EXPECT_EQ(dm->QryNmEasigSUE_VPRI->value(), c.bonusValue);
}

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

TEST_P(BonusPost, ADirectiveHeadPostNeedsTheEmployeesPercentage)
{
    // The head post's level code "05" is also a post code whose level is "DI".
    CompanyBuilder c = company();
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

TEST_P(Differences, RoundTheBonusHalfToEven)
{
    const DifferenceCase &c = row();
    db->exec(QStringLiteral("UPDATE NM_VARIG SET VAL_VARI = :V WHERE COD_VARI = 'POR_PDIR'"),
             {QString::fromLatin1(c.percentage)});
    openAssignments();
    dm->QryNmEasig->insert();
    for (auto [field, value] :
         {std::pair{dm->QryNmEasigSUE_EJEF, c.employeeSalary},
          std::pair{dm->QryNmEasigSUE_EPRI, c.employeeSalary},
          std::pair{dm->QryNmEasigSUE_RJEF, c.headSalary}, std::pair{dm->QryNmEasigSUE_RPRI, c.bonusSalary}})
        field->setValue(value);
    EXPECT_EQ(raised([&] { dm->computeDifferences(); }), str(c.message));
    EXPECT_EQ(dm->QryNmEasigSUE_VJEF->value(), c.headValue);
    EXPECT_EQ(dm->QryNmEasigSUE_VPRI->value(), c.bonusValue);
}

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

// ---- dependency rule -------------------------------------------------------------------------------------

class DependencyRule : public EngineTest
{
protected:
    // A new record of employee 1001 (tree 1 "BI" from the contract) with the dependency rules on, and no
    // holder at any dependency.
    void newRecordAt(int node)
    {
        openAssignments();
        insertWithEmployee(1001);
        dm->QryNmEasigFEC_DESD->setValue(daysFromToday(1));
        dm->QryNmEasigRMT_NDES->setValue(node);
    }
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
    dm->QryNmEasigCOD_JEDE->setValue(1);
    dm->QryNmEasigCOD_EDES->setValue(1005);
    dm->QryNmEasigNRO_CDES->setValue(QStringLiteral("C-1005"));
    dm->QryNmEasigRMT_REGI->setValue(4);
    dm->QryNmEasigRMT_NDES->clear();
    for (Field *f :
         {dm->QryNmEasigCOD_EDES, dm->QryNmEasigNRO_CDES, dm->QryNmEasigCOD_CDES, dm->QryNmEasigCOD_JEDE,
          dm->QryNmEasigCOD_ADES, dm->QryNmEasigIDE_ADES, dm->QryNmEasigRMT_REGI})
        EXPECT_TRUE(f->isNull()) << f->fieldName().toStdString();
    EXPECT_EQ(levels(), (QList<int>{-1, -1, -1, -1, -1, -1, -1}));
}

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
    dm->FValidate = false;
    dm->QryNmEasigRMT_NDES->setValue(30);
    EXPECT_EQ(levels(), (QList<int>{-1, -1, -1, -1, -1, -1, -1}));
}

QUORVA_ASSIGNMENT_ENGINES(DependencyRule);

// ---- company variable, working days, expiry --------------------------------------------------------------

struct VariableCase
{
    std::string name;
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
    db->exec(QStringLiteral("DELETE FROM NM_VARIG"));
    if (row().exists)
        company().variable(QStringLiteral("POR_PDIR"),
                           *row().value ? Variant(QString::fromLatin1(row().value)) : Variant::null());
    double value = -1;
    EXPECT_EQ(raised([&] { value = dm->VariableGlobal(); }), str(row().message));
    EXPECT_EQ(value, row().expected);
}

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

TEST_P(WorkingDays, CountFromTheFirstWorkingDayAfterNow)
{
    QList<DateTime> days;
    for (int d : row().calendar)
        days << daysFromToday(d);
    company()
        .calendar(7, 70, days)
        .calendar(8, 80, {daysFromToday(2)}) // another group's calendar is not the employee's
        .employee(1020, QStringLiteral("Hugo"), QStringLiteral("Sol"))
        .contract({.employee = 1020,
                   .number = QStringLiteral("C-1020"),
                   .post = QStringLiteral("C100"),
                   .payrollGroup = 7});
    company().assignment({.number = 1, .employee = 1020, .contract = QStringLiteral("C-1020"), .node = 20});
    openAssignments();
    EXPECT_EQ(dm->FechaDiasHabiles(row().steps), daysFromToday(row().expected));
}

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

TEST_P(Expiry, ClosesApprovedAssignmentsWhosePeriodEnded)
{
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
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT EST_REGI FROM NM_EASIG WHERE RMT_EASI = 1")).toString(),
              QString::fromLatin1(row().expectedState));
    EXPECT_TRUE(dm->QryTemporal->sMainTable().isEmpty());
}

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
};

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
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT EST_REGI FROM NM_EASIG WHERE RMT_EASI = 1")).toString(), "T");
    EXPECT_TRUE(dbScalar(QStringLiteral("SELECT ACT_ESTA FROM NM_CONTR WHERE COD_EMPL = 1001")).isNull());
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT COUNT(*) FROM AC_MCOFU")).toInt(), 0);
}

TEST_P(ExpiryFollowUps, TakeTheSelectedRecordsEmployeeAndHeadPost)
{
    // Given the head post's plan position 700 occupied by 1004 on top of 1005, and 1004's assignment
    // selected while 1001's has expired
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
    db->exec(QStringLiteral("UPDATE NM_JEPLA SET RMT_PLAN = 700 WHERE COD_JEDE = 1"));
    db->insert(QStringLiteral("AC_PLANT"), {{QStringLiteral("COD_EMPR"), 1},
                                            {QStringLiteral("RMT_PLAN"), 700},
                                            {QStringLiteral("COD_RTEM"), 1004.0}});
    for (auto [number, occupant] : {std::pair{1, 1005.0}, std::pair{2, 1004.0}})
        db->insert(QStringLiteral("BI_RTEMP"), {{QStringLiteral("COD_EMPR"), 1},
                                                {QStringLiteral("RMT_RTEM"), number},
                                                {QStringLiteral("COD_RTEM"), occupant},
                                                {QStringLiteral("RMT_PLAN"), 700},
                                                {QStringLiteral("IND_ACTI"), "A"}});
    openAssignments(QStringLiteral("RMT_EASI = 2"));
    dm->ValidaVencidos();
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT EST_REGI FROM NM_EASIG WHERE RMT_EASI = 1")).toString(), "T");
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT ACT_ESTA FROM NM_CONTR WHERE COD_EMPL = 1004")).toString(),
              "M");
    EXPECT_TRUE(dbScalar(QStringLiteral("SELECT ACT_ESTA FROM NM_CONTR WHERE COD_EMPL = 1001")).isNull());
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT IND_ACTI FROM BI_RTEMP WHERE RMT_RTEM = 2")).toString(), "I");
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT COD_RTEM FROM AC_PLANT WHERE RMT_PLAN = 700")).toDouble(),
              1005);
    EXPECT_EQ(dbScalar(QStringLiteral("SELECT COD_EMPL FROM AC_MCOFU")).toDouble(), 1004);
}

TEST_P(ExpiryFollowUps, AHeadPostWithoutPlanPositionStillGetsTheCommunicationRow)
{
    // Given 1004's assignment selected, at a head post whose plan row has no position number (0, then
    // empty), while 1001's has expired
    for (const Variant &position : {Variant(0), Variant()}) {
        SCOPED_TRACE(position.isNull() ? "empty position" : "position 0");
        db->exec(QStringLiteral("DELETE FROM NM_EASIG"));
        db->exec(QStringLiteral("DELETE FROM AC_MCOFU"));
        db->exec(QStringLiteral("UPDATE NM_JEPLA SET RMT_PLAN = :P WHERE COD_JEDE = 1"), {position});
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
        const int positions = count(QStringLiteral("AC_PLANT"));
        openAssignments(QStringLiteral("RMT_EASI = 2"));
        dm->ValidaVencidos();
        EXPECT_EQ(dbScalar(QStringLiteral("SELECT EST_REGI FROM NM_EASIG WHERE RMT_EASI = 1")).toString(),
                  "T");
        // The staffing-plan update ran: its communication row is there, and no position was touched.
        EXPECT_EQ(count(QStringLiteral("AC_MCOFU")), 1);
        EXPECT_EQ(dbScalar(QStringLiteral("SELECT COD_EMPL FROM AC_MCOFU")).toDouble(), 1004);
        EXPECT_EQ(count(QStringLiteral("AC_PLANT")), positions);
        EXPECT_EQ(count(QStringLiteral("AC_PLANT"), QStringLiteral("COD_RTEM IS NOT NULL")), 0);
    }
}

QUORVA_ASSIGNMENT_ENGINES(ExpiryFollowUps);

// ---- designation search ----------------------------------------------------------------------------------

enum class Holder { None, Designated, ExpiredDesignation, RunningAssignment };

struct DesignationCase
{
    std::string name;
    friend void PrintTo(const DesignationCase &c, std::ostream *out) { *out << c.name; }
    Holder holder;
    bool absent;
    const char *answer; // "" no question expected, "S" Yes, "N" No
    const char *question;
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
    if (c.holder == Holder::Designated || c.holder == Holder::ExpiredDesignation)
        b.designation({.number = 44,
                       .employee = 1005,
                       .contract = QStringLiteral("C-1005"),
                       .headPost = 1,
                       .post = QStringLiteral("J500"),
                       .node = 20,
                       .state = c.holder == Holder::Designated ? QStringLiteral("V") : QStringLiteral("C"),
                       .termination = daysFromToday(45 - (c.holder == Holder::ExpiredDesignation ? 30 : 0))});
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
    const double absentOne = c.holder == Holder::RunningAssignment ? 1004 : 1005;
    const QString absentContract =
        c.holder == Holder::RunningAssignment ? QStringLiteral("C-1004") : QStringLiteral("C-1005");
    if (c.absent)
        b.absence(absentOne, absentContract, daysFromToday(20), daysFromToday(40));
    if (*c.answer)
        dialogs.answer(*c.answer == 'S' ? DialogAnswer::Yes : DialogAnswer::No);

    openAssignments(QStringLiteral("RMT_EASI = 9"));
    insertWithEmployee(1001);
    dm->QryNmEasigFEC_DESD->setValue(from);
    dm->QryNmEasigFEC_HAST->setValue(to);
    dm->QryNmEasigGEN_PAGO->setValue(QStringLiteral("S"));
    dm->designationFound = !c.flag;
    // When the dependency is entered
    dm->QryNmEasigRMT_NDES->setValue(20);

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
    if (*c.answer == 'N') {
        EXPECT_TRUE(dm->QryNmEasigCOD_ADES->isNull());
        EXPECT_TRUE(dm->QryNmEasigIDE_ADES->isNull());
    }
}

const char *const designationQuestion = "Se encontró Designación pero No Ausentismo. Desea Continuar?";
const char *const assignmentQuestion =
    "Se encontró una Asignación en esta Ubicación, pero No Ausentismo. Desea Continuar?";
const Variant none = Variant::null();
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
    db->exec(QStringLiteral("UPDATE GN_USUAR SET COD_EMPL = 1030 WHERE COD_USUA = 'LUIS'"));
    EXPECT_EQ(dm->VerificaPermUbica(QString::fromLatin1(c.user)), c.expected);
}

const PermissionCase permissionCases[] = {
    {"UserOfAnEmployeeThere", "LUIS", true, true, true},
    {"OtherUser", "ANA", true, true, false},
    {"InactiveContract", "LUIS", true, false, false},
    {"NoSection", "LUIS", false, true, false},
};
QUORVA_ASSIGNMENT_TABLE(LocationPermission, permissionCases);

QUORVA_ASSIGNMENT_ENGINES(DesignationSearchRecord);
