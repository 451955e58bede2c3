#pragma once

#include "appservertestsupport.h"
#include "assignment/DNmEasig.h"
#include "assignment/INmEasigMaster.h"
#include "assignment/INmEasigScreen.h"
#include "companybuilder.h"
#include "moduleconnection.h"
#include "platform/core/exception.h"
#include "platform/ui/dialogs.h"
#include "postingrows.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace quorva::test {

// The assignment screen as the data module sees it: remembers what it was told.
class RecordingScreen : public INmEasigScreen
{
public:
    QString user = QStringLiteral("ANA");
    QString chosenKind; // the record-kind radio group; empty: follow nothing

    QMap<NmEasigInputGroup, NmEasigInputState> groups;
    QStringList asigControls; // every DataAsigControls letter, in order
    int datesWritable = -1;   // -1 never told
    int endDateEnabled = -1;
    int generatesPaymentsEnabled = -1;
    int definitiveVacancyEnabled = -1;

    QString gStCodUsua() const override { return user; }
    QString chosenRecordKind() const override { return chosenKind; }
    void DataAsigControls(const QString &kind) override { asigControls << kind; }
    void setInputGroup(NmEasigInputGroup group, const NmEasigInputState &state) override
    {
        groups[group] = state;
    }
    void setAssignmentDatesWritable(bool writable) override { datesWritable = writable; }
    void setEndDateEnabled(bool enabled) override { endDateEnabled = enabled; }
    void setGeneratesPaymentsEnabled(bool enabled) override { generatesPaymentsEnabled = enabled; }
    void setDefinitiveVacancyEnabled(bool enabled) override { definitiveVacancyEnabled = enabled; }
};

// The master form as the data module sees it.
class RecordingMaster : public INmEasigMaster
{
public:
    int company = 1;
    Variant workflowEmployee;
    bool caseInFilter = false;
    bool mayGeneratePayments = false;
    QList<Variant> casConts;

    int currentCompany() const override { return company; }
    void setCasCont(const Variant &casCont) override { casConts << casCont; }
    Variant FWFCodEmpl() const override { return workflowEmployee; }
    bool filterHasWorkflowCase() const override { return caseInFilter; }
    bool gBoGeneraPago() const override { return mayGeneratePayments; }
};

// A text of the source (UTF-8).
inline QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// What raised() answers for a case that expects `message` ("" for none).
inline QString outcome(const char *message)
{
    return *message ? QString::fromUtf8(message) : QStringLiteral("<sin error>");
}

// The message of what `action` raises, "<sin error>" when it raises nothing.
inline QString raised(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<sin error>");
}

// Company 1 as most cases need it:
//   tree 1 "BI": 10 Gerencia General (level 1, code 1) > 20 Dirección Financiera (2, 5) > 30 Contabilidad (3,
//   7) levels "03" Técnico, "05" Profesional posts C100 Analista (05, 2,000,000; second table 2,100,000),
//   C300 Auxiliar (03, 1,200,000),
//         J500 Jefe de División (05, 3,500,000; 3,600,000), P900 Director (05, 2,000,000; 2,200,000)
//   employees 1001 Ana Ruiz (career contract C-1001 on C100), 1004 Darío Paz (career C-1004 on C300),
//             1005 Elena Mora (career C-1005 on J500)
//   head posts 1 Jefatura Financiera (J500, bonus P900, level 05, node 20, role J500),
//              2 Jefatura Contable (C100, level 03, node 30), 101 Jefatura Especial (node 20)
//   variable POR_PDIR 25
void buildStandardCompany(CompanyBuilder &company);

// An assignment record as the user leaves it before saving: employee 1001 (contract C-1001) at the
// head-post location tree 1 "BI", node `node`; dates in days from today (nullopt: empty).
struct Draft
{
    QString kind = QStringLiteral("N");
    std::optional<int> from = 1, to = 60;
    std::optional<int> extensionFrom, extensionTo, termination;
    bool designation = false; // the designation search found a designated head
    QString payments = QStringLiteral("N");
    int node = 20;
    QString state = QStringLiteral("P");
};

// A real server on a fresh database of one engine, the module's connection to it and a data module
// wired to a recording screen and master form; dialogs are scripted. Tests name the rows they check
// with db->count() and db->value(), and write rows with company() where the builder knows the table.
class ModuleFixture
{
protected:
    void startModule(const std::string &engine);
    void stopModule();
    // Opens QryNmEasig with `where` appended to its statement (empty: every row).
    void openAssignments(const QString &where = {});
    void insertWithEmployee(double employee);
    CompanyBuilder company() { return db->company(1); }
    // Opens QryNmEasig empty and inserts the record d, with the copy of the earlier assignment and the
    // designation search left out.
    void draft(const Draft &d);
    // Another assignment, stored directly: normal, approved unless told.
    void stored(int number, double employee, const QString &contract, int node, int from, int to,
                const QString &payments = QStringLiteral("N"), const QString &state = QStringLiteral("A"));

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ModuleConnection> module;
    std::unique_ptr<TDtmNmEasig> dm;
    RecordingScreen screen;
    RecordingMaster master;
    ScriptedDialogs dialogs;
    std::unique_ptr<ScopedDialogs> dialogScope;
};

class EngineTest : public ::testing::TestWithParam<std::string>, protected ModuleFixture
{
protected:
    void SetUp() override { startModule(GetParam()); }
    void TearDown() override { stopModule(); }
};

template<typename Case>
class EngineTable : public ::testing::TestWithParam<std::tuple<std::string, Case>>, protected ModuleFixture
{
protected:
    void SetUp() override { startModule(std::get<0>(this->GetParam())); }
    void TearDown() override { stopModule(); }
    const Case &row() const { return std::get<1>(this->GetParam()); }
};

std::vector<std::string> engines();

} // namespace quorva::test

#define QUORVA_ASSIGNMENT_ENGINES(suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::ValuesIn(::quorva::test::engines()),                 \
                             [](const ::testing::TestParamInfo<std::string> &row) { return row.param; })
#define QUORVA_ASSIGNMENT_TABLE(suite, cases)                                                                \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Engines, suite,                                                                                      \
        ::testing::Combine(::testing::ValuesIn(::quorva::test::engines()), ::testing::ValuesIn(cases)),      \
        [](const auto &row) { return std::get<0>(row.param) + "_" + std::get<1>(row.param).name; })
