#pragma once

#include <QLatin1String>
#include <QString>
#include <array>

// What client statements may touch, as data: the client guard (appserver/security/clientguard.h) judges
// every statement by these lists, and on PostgreSQL the client role (PgConnection::setUpClientRole) is
// given exactly the rights they leave, so the engine makes the same decision a second time. One copy keeps
// the two walls from drifting apart; it sits below both layers because the database layer must not reach
// up into the security layer for it.
namespace quorva::appserver::clientrules {

inline bool same(const QString &a, const char *b)
{
    // Case folding maps one character to one, so names of other lengths never match; every table and
    // column the engines ask about is checked against these lists, most of them against all.
    const QLatin1String name(b);
    return a.size() == name.size() && a.compare(name, Qt::CaseInsensitive) == 0;
}

template<std::size_t N>
bool contains(const std::array<const char *, N> &names, const QString &name)
{
    for (const char *n : names) {
        if (same(name, n))
            return true;
    }
    return false;
}

// The server's session, session-generation and schema-version tables: nothing a client needs, a session
// row would let it pose as anybody, and a generation held still would keep ended sessions alive.
inline constexpr std::array<const char *, 3> serverTables = {"QV_SESION", "QV_SESGEN", "QV_MIGRA"};

// Tables whose rows say who may do what. A client that could write them could grant itself any right the
// login and the business methods check, so only the administration tool and the server write them; clients
// read them as before (the master form lists the user's companies).
struct AuthorisationTable
{
    const char *table;
    const char *refusal; // why a client may not write it
};
inline constexpr std::array<AuthorisationTable, 3> authorisationTables = {{
    {"GN_UPROG", "los accesos a programas se conceden con la herramienta de administración"},
    {"GN_UEMPR", "las empresas de un usuario se conceden con la herramienta de administración"},
    {"QV_PARAM", "los parámetros de la instalación y de las empresas se cambian con la herramienta de "
                 "administración"},
}};

inline const AuthorisationTable *authorisationTable(const QString &table)
{
    for (const AuthorisationTable &t : authorisationTables) {
        if (same(table, t.table))
            return &t;
    }
    return nullptr;
}

// The users: never created or deleted by clients, and some of their columns out of reach.
inline constexpr const char *usersTable = "GN_USUAR";
// The credential hash: reads as null everywhere and is never written.
inline constexpr const char *hiddenUserColumn = "HAS_CLAV";
// The mailbox password: written only by the server, sealed.
inline constexpr const char *sealedUserColumn = "PAS_MBOX";
// The columns that make a user who it is and what it may do: its code (a renamed user takes over another's
// rows and rights), its employee (which decides the location permission), its state, type and permission
// letters.
inline constexpr std::array<const char *, 5> userAdministrationColumns = {"COD_USUA", "COD_EMPL", "EST_USUA",
                                                                          "TIP_USUA", "PER_USUA"};

} // namespace quorva::appserver::clientrules
