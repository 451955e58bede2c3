#pragma once

#include "appserver/demo/demodatabase.h"
#include "appserver/server/applicationserver.h"
#include "appservertestsupport.h"
#include "companybuilder.h"
#include "moduleconnection.h"

#include <QDir>
#include <memory>
#include <string>

namespace quorva::test {

// The demo organisation (two companies, their employees, reasons, posts …) in a fresh database of one
// engine, behind the real application server, and the module's connection to it as user ANA, company 1.
class DemoOrganisation
{
public:
    DemoOrganisation(const std::string &engine, const QString &name)
    {
        m_db = std::make_unique<TestDatabase>(freshDatabaseUrl(
            engine, name + QLatin1Char('_') + QString::fromStdString(engine), Schema::Migrated));
        appserver::demo::DemoOptions demo;
        demo.employees = 100;
        demo.credential = QStringLiteral("clave-demo");
        demo.credentialFile = QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-credentials");
        demo.today = QDate(2026, 3, 16);
        demo.strength = appserver::CredentialStrength::minimum();
        appserver::demo::seedDemo(m_db->server().database(), demo);
        m_module = std::make_unique<ModuleConnection>(*m_db);
    }
    ~DemoOrganisation()
    {
        m_module.reset();
        m_db.reset();
    }

    TestDatabase &db() { return *m_db; }
    SDCOMConnection &connection() { return m_module->connection(); }

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ModuleConnection> m_module;
};

} // namespace quorva::test
