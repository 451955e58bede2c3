/*
 * Produces the texts with which the server describes itself, keeping no state between calls. The
 * two database functions branch on the engine name: PostgreSQL is asked over a leased connection
 * or described from its URL, and any other engine is treated as a file on this computer.
 */
#include "serverinfo.h"

#include "appserver/db/database.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

#ifndef QUORVA_VERSION
#define QUORVA_VERSION "0.0.0"
#endif

namespace quorva::appserver {

QString serverVersion()
{
    return QStringLiteral(QUORVA_VERSION);
}

QString engineCode(const QString &engine)
{
    if (engine == QLatin1String("postgresql"))
        return QStringLiteral("PG");
    return engine.toUpper();
}

QString serverDateText(const DateTime &value)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    value.decodeDate(y, mo, d);
    value.decodeTime(h, mi, s, ms);
    // Zero-padded to fixed widths, so 5 March 2024 at 7:04:09 gives "2024-03-05 07:04:09"; the
    // milliseconds are dropped, not rounded.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(mo, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(mi, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

QString databaseName(Database &database)
{
    if (database.engine() != QLatin1String("postgresql"))
        return QFileInfo(database.location()).completeBaseName();
    // The engine knows its database better than the URL does (a service file or defaults may name it).
    Database::Lease connection = database.acquire();
    return connection->scalar(QStringLiteral("SELECT current_database()")).toString();
}

QString databaseServer(const Database &database)
{
    if (database.engine() != QLatin1String("postgresql"))
        return QSysInfo::machineHostName();
    const QUrl url(database.url());
    QString host = url.host();
    if (host.isEmpty())
        host = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    // QUrl::port() is -1 when the URL gives no port.
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(host).arg(url.port()) : host;
}

} // namespace quorva::appserver
