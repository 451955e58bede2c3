/*
 * Starts a database cluster and server programs as child processes, reads column values straight
 * through libpq, and builds RPC requests. The cluster is driven by an external script that leaves
 * its URL in a file. A URL derived from it can be passed to a server process, which picks its own
 * port and announces it on standard output. Constructors return only once that URL or address is
 * known, and failures there surface as exceptions. Destructors stop what is still running.
 */
#include "scaleoutsupport.h"

#include "appserver/server/applicationserver.h"
#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <libpq-fe.h>
#include <signal.h>

namespace quorva::scaleout {

PrivateCluster::PrivateCluster(QString script, QString dir)
    : m_script(std::move(script))
    , m_dir(std::move(dir))
{
    run(QStringLiteral("start"));
    QFile file(m_dir + QStringLiteral("/url"));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The cluster in %1 wrote no URL").arg(m_dir));
    m_url = QString::fromUtf8(file.readAll()).trimmed();
}

PrivateCluster::~PrivateCluster()
{
    // An exception leaving a destructor would end the whole program, so a failed stop is swallowed
    // here.
    try {
        run(QStringLiteral("stop"));
    } catch (const Exception &) {
        // Nothing more can be done about a cluster that does not stop; the next start replaces it.
    }
}

QString PrivateCluster::databaseUrl(const QString &database) const
{
    return m_url.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + database;
}

void PrivateCluster::restart()
{
    run(QStringLiteral("restart"));
}

void PrivateCluster::run(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_script, {command, m_dir});
    if (!process.waitForFinished(180'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw Exception(QStringLiteral("%1 %2 %3 failed").arg(m_script, command, m_dir));
}

ServerProcess::ServerProcess(const QString &binary, const QString &databaseUrl, const QString &logFile,
                             int workers)
    : m_process(std::make_unique<QProcess>())
    , m_logFile(logFile)
{
    m_process->setStandardErrorFile(logFile);
    // Port 0 lets the system choose a free port, so servers can run side by side; the real one
    // comes from the announced line.
    m_process->start(binary,
                     {QStringLiteral("--db"), databaseUrl, QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--workers"), QString::number(workers)});
    if (!m_process->waitForStarted(10'000))
        throw Exception(QStringLiteral("%1 did not start").arg(binary));
    // One read may bring only part of the line, so this waits until a newline has arrived. The 30
    // seconds apply to each wait, not to the loop as a whole.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(30'000))
            throw Exception(QStringLiteral("%1 announced no address: %2").arg(binary, errors()));
    }
    const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
    static const QString prefix = QStringLiteral("listening on ");
    if (!line.startsWith(prefix))
        throw Exception(QStringLiteral("%1 said '%2' instead of its address").arg(binary, line));
    m_address = line.mid(prefix.size());
}

ServerProcess::~ServerProcess()
{
    // Once the process has ended its id reads as 0, and kill with 0 would signal the caller's own
    // process group.
    if (isRunning())
        terminate();
}

bool ServerProcess::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

// Returns the exit code, or -1 if the server crashed or had to be killed after 30 seconds. Call it
// only while the process runs.
int ServerProcess::terminate()
{
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(30'000)) {
        m_process->kill();
        m_process->waitForFinished(10'000);
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void ServerProcess::killNow()
{
    ::kill(pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(10'000);
}

QString ServerProcess::errors() const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().right(2000));
}

QStringList pgColumn(const QString &url, const QString &sql)
{
    PGconn *conn = PQconnectdb(url.toUtf8().constData());
    QStringList out;
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            // Only the first column is kept, and a NULL comes out as an empty string.
            for (int i = 0; i < PQntuples(r); ++i)
                out.append(QString::fromUtf8(PQgetvalue(r, i, 0)));
        } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            error = QString::fromUtf8(PQresultErrorMessage(r));
        }
        PQclear(r);
    }
    PQfinish(conn);
    // Thrown only now, so that the result and the connection are released on failure too.
    if (!error.isEmpty())
        throw Exception(QStringLiteral("%1: %2").arg(sql, error));
    return out;
}

RpcRequest loginRequest(const QString &user, const QString &credential)
{
    const VariantList request{QStringLiteral("host"),
                              user,
                              credential,
                              QStringLiteral("C"),
                              1,
                              QStringLiteral("QNmEasig"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("LOCAL")};
    // The login fields travel as one nested list, the first of three arguments, and the session is
    // empty.
    return serverCall(QStringLiteral("ProgramLogin"), {request, Variant::array(), QString()}, {});
}

RpcRequest serverCall(const QString &method, VariantList args, const QString &session)
{
    return RpcRequest{QString::fromLatin1(appserver::ApplicationServer::serverProgId), method, session,
                      std::move(args)};
}

} // namespace quorva::scaleout
