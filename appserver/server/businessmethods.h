#pragma once

#include "platform/rpc/rpc.h"
#include "sessionstore.h"

namespace quorva::appserver {

class Database;
struct ServerSettings;

// The business methods of the assignment module, answered for one logged-in session. Every method
// leaves its by-reference arguments as they came except the reply argument it fills. The audit user
// of every row written is the session's user, whatever user code the request carries, and a method
// that writes refuses a company the user has no GN_UEMPR row for.
//
//   InsertaHeasi(values, reply)
//       The 53 values of one history row, in the column order of historyColumns(), into NM_HEASI.
//       Result false and reply [""] when the row is stored; result true and reply [reason] when it is
//       not (a value of the wrong kind or too long, a duplicate history number, a company of somebody
//       else). A zero date is stored as no date.
//   GrabarNovedad([company, employee, contract, FEC_DESD, FEC_HAST, FEC_TERM, TIP_REGI, EST_REGI,
//                  amount, concept, user, bonus "S"/"N", record], reply)
//       record true stores the payroll novelty of that assignment and concept in QV_NOVED, replacing
//       the one recorded before (never a second row); false withdraws it. Result and reply as for
//       InsertaHeasi.
//   ObtValDigiFlag([parameter, company], reply)
//       Result true and reply [value] when the company has that QV_PARAM row, else false and [].
//   BuscarPathProgramaArreglo([codes], identity, user type, user code, reply)
//       codes is one text of program codes, each in double quotes, separated by commas. Reply [entries]:
//       one comma-separated entry per code, in order: GN_PROGR.RUT_PROG of that program when it is
//       registered and the session's user may use it (GN_UPROG), else empty. An entry holding a comma
//       would shift every later one, so it is answered empty as well. The identity text (which carries
//       the user's credential) is never read, logged or sent back: it returns unassigned.
//   ActualizarSueldos, Generic: SalaryUpdate and GenericFunctions.
//
// Argument faults of the call itself (a wrong argument count, a request that is not an array) raise
// ArgumentError, which the server answers with an error reply.
class BusinessMethods
{
public:
    // InsertaHeasi and GrabarNovedad check the session of `call` with the beginning of their write
    // transaction; every other method expects it confirmed already.
    BusinessMethods(Database &database, const ServerSettings &settings, SessionStore::CallSession &call);

    RpcReply insertaHeasi(const RpcRequest &request);
    RpcReply grabarNovedad(const RpcRequest &request);
    RpcReply obtValDigiFlag(const RpcRequest &request);
    RpcReply buscarPathProgramaArreglo(const RpcRequest &request);
    RpcReply actualizarSueldos(const RpcRequest &request);
    RpcReply generic(const RpcRequest &request);

    // The NM_HEASI columns in the order InsertaHeasi takes their values.
    static const QStringList &historyColumns();
    // The program codes of BuscarPathProgramaArreglo's list text, quotes and blanks taken off.
    static QStringList programCodes(const QString &list);

private:
    const SessionInfo &session() const { return m_call.info(); }

    Database &m_database;
    const ServerSettings &m_settings;
    SessionStore::CallSession &m_call;
};

class DbConnection;
class SchemaCatalog;

// Whether `user` may work in `company` (a GN_UEMPR row).
bool mayWorkIn(Database &database, const QString &user, int company);
bool mayWorkIn(DbConnection &connection, const SchemaCatalog &catalog, const QString &user, int company);

} // namespace quorva::appserver
