#pragma once

#include "platform/rpc/rpc.h"

#include <QString>

namespace quorva::appserver {

class Database;
class SessionStore;
struct ServerSettings;

// ProgramLogin: who may enter which program, and what the program learns about the user, the companies
// and the server when the user does.
//
// Request [host context, user, credential, user type, company (integer), program, client address,
// protocol]. The login is refused (result 1, the reason in the error argument, no session, the reply
// array left as it came) for:
//   - an unknown user or a wrong credential: "Usuario o clave incorrectos" (the two look the same);
//   - an inactive user: "El usuario X no está activo";
//   - a user whose type is not "C", "D" or "A": "El usuario X no tiene un tipo de usuario válido";
//   - no program named: "Falta el programa en la solicitud de inicio de sesión";
//   - a user without a GN_UPROG row for the program: "El usuario X no tiene acceso al programa P".
// Otherwise result 0, a session token in RpcReply::session, an empty error and the reply of
// LoginReplyElement. The session's company is the requested one when the user may work in it (a
// GN_UEMPR row), else 0 until AsignaEmpresa names one. The user type of the request is not trusted:
// the type and the permission letters are the ones stored for the user. The request comes back with
// its credential emptied, whatever the outcome.
class LoginService
{
public:
    LoginService(Database &database, SessionStore &sessions, const ServerSettings &settings);

    RpcReply login(const RpcRequest &request);

    // The query date format of element 13: a stored format made only of d, m, y and the separators
    // "-", "/", ".", " "; anything else (or nothing) gives "yyyy-mm-dd".
    static QString dateFormatOr(const QString &stored);
    // A company name as an element of a comma-separated list: a comma in the name would split it in
    // two and pair every later name with the wrong code, so it becomes U+201A, which looks the same.
    static QString listSafe(QString name);
    // The profile of element 11: the company code in decimal, the type letter and the permission
    // letters, each "S" or, for anything other than "S", "N".
    static QString profile(int company, const QString &type, const QString &letters);

private:
    Database &m_database;
    SessionStore &m_sessions;
    const ServerSettings &m_settings;
};

// The elements of a granted login's reply, in order.
enum LoginReplyElement {
    ReplyEngine = 0,         // "PG" or "SQLITE"
    ReplyDatabaseName = 1,   // the PostgreSQL database, or the SQLite file's base name
    ReplyDatabaseServer = 2, // the PostgreSQL host (and port), or this computer's name for SQLite
    ReplyAccessMessage = 3,  // empty: a granted login has nothing to announce
    ReplyAccessRefused = 4,  // false: a refused access is a refused login (result 1), never a reply
    ReplyOtherSession = 5,   // true when the user already had an open session of this program
    ReplyCompaniesFound = 6, // the user may work in at least one company
    ReplyCompanyCodes = 7,   // "1,2", in code order
    ReplyCompanyNames = 8,   // the names, same order
    ReplyServerVersion = 9,
    ReplyServerDate = 10,     // "yyyy-mm-dd hh:nn:ss", the server's clock
    ReplyProfile = 11,        // company digits, type letter, permission letters
    ReplyIdleMinutes = 12,    // minutes a session may stay unused before it ends
    ReplyQueryDateFormat = 13 // "yyyy-mm-dd" unless QV_PARAM (company 0) FMTFECHA says otherwise
};
constexpr int loginReplySize = 14;

} // namespace quorva::appserver
