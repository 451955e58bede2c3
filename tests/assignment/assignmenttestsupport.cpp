/*
 * Builds the database and the data module that assignment tests run against, and gives them ways
 * to put records in place. startModule fills a fresh database with the standard company before
 * connecting the module, and stopModule takes it all down again. Between the two, records arrive
 * by two routes: draft leaves an unposted record in the module's own dataset, while stored goes
 * through the company builder and bypasses the module.
 */
#include "assignmenttestsupport.h"

#include "platform/data/field.h"

namespace quorva::test {

std::vector<std::string> engines()
{
    return testEngines();
}

// Head posts 1 and 101 share node 20 and post J500, but only 1 has a bonus post and a role.
// Changing these rows shifts the ground under every test that starts from this company.
void buildStandardCompany(CompanyBuilder &c)
{
    c.tree(1)
        .node(10, 0, 1, 1, QStringLiteral("Gerencia General"))
        .node(20, 10, 2, 5, QStringLiteral("Dirección Financiera"))
        .node(30, 20, 3, 7, QStringLiteral("Contabilidad"))
        .level(QStringLiteral("03"), QStringLiteral("Técnico"))
        .level(QStringLiteral("05"), QStringLiteral("Profesional"))
        .post(QStringLiteral("C100"), QStringLiteral("Analista"), QStringLiteral("05"), 2'000'000,
              2'100'000.0)
        .post(QStringLiteral("C300"), QStringLiteral("Auxiliar"), QStringLiteral("03"), 1'200'000)
        .post(QStringLiteral("J500"), QStringLiteral("Jefe de División"), QStringLiteral("05"), 3'500'000,
              3'600'000.0)
        .post(QStringLiteral("P900"), QStringLiteral("Director"), QStringLiteral("05"), 2'000'000,
              2'200'000.0)
        .employee(1001, QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("A-1"))
        .employee(1004, QStringLiteral("Darío"), QStringLiteral("Paz"), QStringLiteral("D-4"))
        .employee(1005, QStringLiteral("Elena"), QStringLiteral("Mora"), QStringLiteral("E-5"))
        .contract({.employee = 1001, .number = QStringLiteral("C-1001"), .post = QStringLiteral("C100")})
        .contract({.employee = 1004, .number = QStringLiteral("C-1004"), .post = QStringLiteral("C300")})
        .contract({.employee = 1005, .number = QStringLiteral("C-1005"), .post = QStringLiteral("J500")})
        .headPost({.code = 1,
                   .name = QStringLiteral("Jefatura Financiera"),
                   .post = QStringLiteral("J500"),
                   .bonusPost = QStringLiteral("P900"),
                   .level = QStringLiteral("05"),
                   .node = 20,
                   .role = QStringLiteral("J500")})
        .headPost({.code = 2,
                   .name = QStringLiteral("Jefatura Contable"),
                   .post = QStringLiteral("C100"),
                   .level = QStringLiteral("03"),
                   .node = 30,
                   .role = QStringLiteral("C100")})
        .headPost({.code = 101,
                   .name = QStringLiteral("Jefatura Especial"),
                   .post = QStringLiteral("J500"),
                   .level = QStringLiteral("05"),
                   .node = 20})
        .variable(QStringLiteral("POR_PDIR"), QStringLiteral("25"));
}

void ModuleFixture::startModule(const std::string &engine)
{
    // The database comes first because both the builder and the module connection are made from
    // it.
    db = std::make_unique<TestDatabase>(TestDatabase::freshUrl(engine));
    CompanyBuilder c = db->company(1);
    buildStandardCompany(c);
    module = std::make_unique<ModuleConnection>(*db);
    dm = std::make_unique<TDtmNmEasig>();
    dm->setConnection(*module);
    dm->setScreen(&screen);
    dm->setMaster(&master);
    dialogScope = std::make_unique<ScopedDialogs>(dialogs);
}

// Releases the data module before the connection it was given, and the database last, since the
// others depend on it.
void ModuleFixture::stopModule()
{
    dm.reset();
    module.reset();
    dialogScope.reset();
    db.reset();
}

void ModuleFixture::openAssignments(const QString &where)
{
    dm->QryNmEasig->close();
    // `where` is a bare condition without the keyword: "1 = 0" gives "... WHERE 1 = 0 ORDER BY
    // RMT_EASI". The fixed order keeps row positions predictable on each engine.
    dm->QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG") +
                                   (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) +
                                   QStringLiteral(" ORDER BY RMT_EASI"));
    dm->QryNmEasig->open();
}

// Needs QryNmEasig open, and leaves the new record unposted.
void ModuleFixture::insertWithEmployee(double employee)
{
    dm->QryNmEasig->insert();
    dm->QryNmEasigCOD_EMPL->setValue(employee);
}

void ModuleFixture::draft(const Draft &d)
{
    // A condition that is never true opens the dataset with no rows, so the draft is its only
    // record.
    openAssignments(QStringLiteral("1 = 0"));
    insertWithEmployee(1001);
    // Cleared only after the employee is set, so the flag is off just for the fields filled below.
    dm->FValidate = false;
    // An empty optional clears the field, so no value left by the insert survives; 0 means today,
    // not empty. With the defaults, FEC_DESD becomes tomorrow and FEC_HAST 60 days ahead.
    auto date = [](Field *f, const std::optional<int> &days) {
        if (days)
            f->setValue(daysFromToday(*days));
        else
            f->clear();
    };
    dm->QryNmEasigTIP_REGI->setValue(d.kind);
    date(dm->QryNmEasigFEC_DESD, d.from);
    date(dm->QryNmEasigFEC_HAST, d.to);
    date(dm->QryNmEasigFEC_DESP, d.extensionFrom);
    date(dm->QryNmEasigFEC_HASP, d.extensionTo);
    date(dm->QryNmEasigFEC_TERM, d.termination);
    dm->QryNmEasigCOD_ADES->setValue(1);
    dm->QryNmEasigIDE_ADES->setValue(QStringLiteral("BI"));
    dm->QryNmEasigRMT_NDES->setValue(d.node);
    dm->QryNmEasigGEN_PAGO->setValue(d.payments);
    dm->QryNmEasigEST_REGI->setValue(d.state);
    dm->FValidate = true;
    // Set by hand to stand for the search result, after the fields are filled.
    dm->designationFound = d.designation;
}

// `from` and `to` are day offsets from today, so -30 and 30 span the current date.
void ModuleFixture::stored(int number, double employee, const QString &contract, int node, int from, int to,
                           const QString &payments, const QString &state)
{
    company().assignment({.number = number,
                          .employee = employee,
                          .contract = contract,
                          .state = state,
                          .from = daysFromToday(from),
                          .to = daysFromToday(to),
                          .node = node,
                          .generatesPayment = payments});
}

} // namespace quorva::test
