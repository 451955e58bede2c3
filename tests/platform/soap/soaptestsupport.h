#pragma once

#include "appserver/db/database.h"
#include "platform/soap/soap.h"

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Real servers for the SOAP tests: the spyne reference service of tools/wf-reference-service over a
// migrated Quorva SQLite database, started once per test program on a free loopback port, optionally
// behind TLS with a throw-away certificate that no system authority knows.
namespace quorva::soaptest {

// Creates the QCoreApplication the transport's event loop needs (once per program).
void ensureApplication();

// A scratch folder under the build's test area, removed when the program ends.
QString scratchFolder();

struct Certificate
{
    QString certFile;
    QString keyFile;
    QList<QSslCertificate> certificates;
};
// A self-signed certificate for 127.0.0.1 made with the openssl command.
Certificate makeThrowawayCertificate(const QString &folder);

class ReferenceService
{
public:
    // Migrates a new database (a SQLite file in the folder, or the empty database databaseUrl names) and
    // starts the service on it; TLS when a certificate is given.
    explicit ReferenceService(const QString &folder, const Certificate *tls = nullptr,
                              const QString &databaseUrl = QString());
    ~ReferenceService();

    QString baseUrl() const; // "http://127.0.0.1:PORT" (https with TLS)
    QString workflowUrl() const { return baseUrl() + QStringLiteral("/WSWF/Service.asmx"); }
    QString mtomUrl() const { return baseUrl() + QStringLiteral("/Documentos/MTOMServiceManager.svc"); }
    QString httprioUrl() const { return baseUrl() + QStringLiteral("/Documentos/HTTPRIOServiceManager.svc"); }
    int port() const { return m_port; }
    appserver::Database &database() { return *m_database; }
    void execute(const QString &sql);
    // Every row of a table as text, in key order: to show a refused call changed nothing.
    QString dump(const QString &table, const QString &orderBy);

private:
    std::shared_ptr<appserver::Database> m_database;
    QProcess m_process;
    int m_port = 0;
    bool m_tls = false;
};

} // namespace quorva::soaptest

namespace quorva::soaptest {

// The operations of a WSDL's port type in order, each with the SOAP action its binding gives.
QList<std::pair<QString, QString>> wsdlOperations(const QString &file);

} // namespace quorva::soaptest
