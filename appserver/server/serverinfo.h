#pragma once

#include "platform/core/datetime.h"

#include <QString>

namespace quorva::appserver {

class Database;

// What the server tells about itself: to the login reply, to Generic and to the tools.

// The version of this server build.
QString serverVersion();
// The code a client knows a database engine by: "PG" for PostgreSQL, "SQLITE" for SQLite (a code of
// our own; the client shows it as it comes).
QString engineCode(const QString &engine);
// A date-time as "yyyy-mm-dd hh:nn:ss".
QString serverDateText(const DateTime &value);
// The database's name and its server, as the connection caption shows them: for PostgreSQL the
// database and its host (with the port when one is given), for SQLite the file's base name and this
// computer's name. Never a password.
QString databaseName(Database &database);
QString databaseServer(const Database &database);

} // namespace quorva::appserver
