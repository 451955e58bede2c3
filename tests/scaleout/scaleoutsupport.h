#pragma once

#include "platform/core/variant.h"
#include "platform/rpc/rpc.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace quorva::scaleout {

// A PostgreSQL cluster of the caller's own, made with scripts/pg-test-cluster in `dir` and removed when
// the object goes: a test may restart it without disturbing anybody else's database. Throws Exception
// when the cluster cannot be started.
class PrivateCluster
{
public:
    PrivateCluster(QString script, QString dir);
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    // The URL of `database` on this cluster (which need not exist yet).
    QString databaseUrl(const QString &database) const;
    // Stops the server and starts it again on the same port, as an administrator's restart would.
    void restart();

private:
    void run(const QString &command);

    QString m_script;
    QString m_dir;
    QString m_url;
};

// One quorva-appserver process on `databaseUrl`, listening on a port of its choice on loopback. Its log
// (error output) goes to `logFile`: a pipe nobody reads would fill up and stop the server in the middle
// of a log line. The constructor returns once the process has announced its address; the destructor ends
// it with SIGTERM. Throws Exception when the process does not start or announce itself.
class ServerProcess
{
public:
    ServerProcess(const QString &binary, const QString &databaseUrl, const QString &logFile, int workers = 8);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    QString address() const { return m_address; } // "127.0.0.1:PORT"
    bool isRunning() const;
    // SIGTERM and wait; the exit code, or -1 when it did not end normally.
    int terminate();
    // SIGKILL: the process ends at once, whatever it was doing.
    void killNow();
    // The end of what the process logged so far.
    QString errors() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QString m_logFile;
};

// The first column of every row of `sql`, run directly through libpq (beside the servers, for checks).
// Throws Exception when the statement fails.
QStringList pgColumn(const QString &url, const QString &sql);

// A login request as the module sends it, for company 1 and the program "QNmEasig".
RpcRequest loginRequest(const QString &user, const QString &credential);
// A call of the application server object.
RpcRequest serverCall(const QString &method, VariantList args, const QString &session);

} // namespace quorva::scaleout
