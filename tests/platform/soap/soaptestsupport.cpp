/*
 * Gives the SOAP tests an application object, scratch folders, a throw-away certificate, a running
 * reference service and a WSDL reader. The service helper prepares a database, starts a Python
 * process on it and learns the port from the process's output; after that, tests reach the same
 * data over HTTP and directly by SQL. Set-up problems are thrown as std::runtime_error with the
 * output or file name that explains them. The scratch folders and the application object live
 * until the program ends.
 */
#include "soaptestsupport.h"

#include "appserver/db/connection.h"
#include "appserver/schema/migrator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <stdexcept>
#include <vector>

namespace quorva::soaptest {

using appserver::Database;
using appserver::DatabaseOptions;
using appserver::Migrator;

void ensureApplication()
{
    // An application object made elsewhere is used as it is, since Qt allows just one per process.
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and the pointer to argv, so both must live as
    // long as the application itself. Locals that end with this call would leave it with dangling
    // references.
    static int argc = 1;
    static char name[] = "soaptest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QString scratchFolder()
{
    // Owning the folders in a static vector postpones their removal: each QTemporaryDir deletes
    // its folder when it is destroyed, which here is at program exit. A local object would delete
    // the folder before the caller could use the returned path.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
    QDir().mkpath(root);
    folders.push_back(std::make_unique<QTemporaryDir>(root + QStringLiteral("/soap-XXXXXX")));
    return folders.back()->path();
}

Certificate makeThrowawayCertificate(const QString &folder)
{
    Certificate result;
    result.certFile = folder + QStringLiteral("/cert.pem");
    result.keyFile = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    // The key is written without a passphrase (-nodes), so it can be loaded without a prompt. The
    // subjectAltName entry carries the IP address because TLS clients compare the address they
    // connect to with that entry; without it, even a client that trusts the certificate could
    // refuse the name.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), result.keyFile,
                   QStringLiteral("-out"), result.certFile});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without openssl ends up here as well.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl req failed: " + openssl.readAllStandardError().toStdString());
    result.certificates = QSslCertificate::fromPath(result.certFile);
    return result;
}

ReferenceService::ReferenceService(const QString &folder, const Certificate *tls, const QString &databaseUrl)
    : m_tls(tls != nullptr)
{
    ensureApplication();
    DatabaseOptions options;
    options.create = true;
    const QString url =
        databaseUrl.isEmpty() ? QStringLiteral("sqlite:") + folder + QStringLiteral("/wf.db") : databaseUrl;
    m_database = Database::open(url, options);
    // The schema has to be complete before the process below is started on the same URL.
    Migrator::migrate(*m_database);

    QStringList arguments{QStringLiteral(QUORVA_WF_REFERENCE_SERVICE), QStringLiteral("--database"), url};
    if (tls)
        arguments << QStringLiteral("--cert") << tls->certFile << QStringLiteral("--key") << tls->keyFile;
    // Standard output must carry nothing but the service's own lines, because the port is read
    // from it. Errors go to a file, which is also where the text of a failed start comes from.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(folder + QStringLiteral("/service.log"));
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("cannot start the reference service");
    // The service says its port once it listens; importing spyne takes a moment on a busy machine.
    QByteArray line;
    // One read may bring only part of the line, so pieces are collected until the line end
    // arrives. The 60 seconds apply to each wait, not to the whole start.
    while (!line.contains('\n')) {
        if (!m_process.waitForReadyRead(60000)) {
            QFile log(folder + QStringLiteral("/service.log"));
            log.open(QIODevice::ReadOnly);
            throw std::runtime_error("the reference service did not start: " + log.readAll().toStdString());
        }
        line += m_process.readAllStandardOutput();
    }
    // The port is the last word of the output: a text ending in " 8123" gives 8123, whatever words
    // stand before it.
    m_port = line.trimmed().split(' ').last().toInt();
}

ReferenceService::~ReferenceService()
{
    // Asks the process to end and forces it after five seconds. The waits matter because a
    // QProcess should not be destroyed while its program is still running.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ReferenceService::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void ReferenceService::execute(const QString &sql)
{
    auto connection = m_database->acquire();
    connection->execute(sql);
}

QString ReferenceService::dump(const QString &table, const QString &orderBy)
{
    auto connection = m_database->acquire();
    // Table and column names cannot be bound as statement parameters, so both go into the SQL as
    // given; orderBy may therefore be a list of columns. A fixed order makes two dumps of
    // unchanged data equal.
    auto statement = connection->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, orderBy));
    QStringList rows;
    while (statement->next()) {
        QStringList values;
        for (int i = 0; i < statement->columnCount(); ++i) {
            // Null and empty values share one mark. Numbers go through double, so 5 and 5.0 both
            // become "5" and the column's numeric type does not show in the text.
            const Variant value = statement->value(i);
            // Numbers in the C locale, so the texts do not depend on the machine's settings.
            if (value.isNullOrEmpty())
                values.append(QStringLiteral("<null>"));
            else if (value.isNumeric())
                values.append(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
            else
                values.append(value.toString());
        }
        rows.append(values.join(u'|'));
    }
    return rows.join(u'\n');
}

} // namespace quorva::soaptest

namespace quorva::soaptest {

QList<std::pair<QString, QString>> wsdlOperations(const QString &file)
{
    QFile wsdl(file);
    if (!wsdl.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    const soap::XmlElement root = soap::parseXml(wsdl.readAll());
    // Attribute keys have the form "{namespace}name". WSDL's own attributes carry no prefix and so
    // have no namespace, hence the "{}". A missing attribute gives an empty string.
    const auto attribute = [](const soap::XmlElement &element, const QString &name) {
        for (const auto &[qualified, value] : element.attributes)
            if (qualified == QStringLiteral("{}") + name)
                return value;
        return QString();
    };
    QList<std::pair<QString, QString>> operations;
    const soap::XmlElement *portType = root.child(QStringLiteral("portType"));
    const soap::XmlElement *binding = root.child(QStringLiteral("binding"));
    if (!portType || !binding)
        throw std::runtime_error("no port type or binding in " + file.toStdString());
    for (const soap::XmlElement &operation : portType->children) {
        QString action;
        // The action stands in the binding, one level further down: an operation with the same
        // name holds the SOAP extension element, also called operation, with the soapAction.
        // Binding children without a name, such as the soap:binding element, do not match a named
        // operation. If nothing matches, the action stays empty.
        for (const soap::XmlElement &bound : binding->children)
            if (attribute(bound, QStringLiteral("name")) == attribute(operation, QStringLiteral("name")))
                if (const soap::XmlElement *soapOperation = bound.child(QStringLiteral("operation")))
                    action = attribute(*soapOperation, QStringLiteral("soapAction"));
        operations.append({attribute(operation, QStringLiteral("name")), action});
    }
    return operations;
}

} // namespace quorva::soaptest
