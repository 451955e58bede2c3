#pragma once

#include "platform/rpc/rpc.h"
#include "providerregistry.h"
#include "sequencegenerator.h"
#include "serversettings.h"
#include "sessionstore.h"

#include <QString>
#include <memory>

namespace quorva::appserver {

class Database;

// The application server object: answers the calls of the module's connection, over HTTP or in process
// (the LOCAL bridge). Both the server object's ProgID and the bridge's are served, with the same
// methods; ProgIDs and method names match without regard to case, as late-bound calls do. Every argument
// is by reference, so the reply carries every argument after the call.
//
// Methods that run before login: ProgramLogin and Set_Appserver. Every other method refuses a call
// without a valid session with "Sesión no válida o vencida; inicie sesión de nuevo".
//
//   ProgramLogin(request, reply, error)
//       LoginService: result 1 and the reason in error when refused; otherwise result 0, the session
//       token in RpcReply::session and the 14 elements of LoginReplyElement in reply.
//   Set_Appserver(protocol, server)          nothing; for the bridge, which already knows its server
//   BuscarFechaServidor()                    the server's clock, a date-time
//   EjecutarSQL([statement, values…], out, error)
//       Runs exactly one statement in its own write transaction, values bound by first appearance of
//       the named parameters. Success: result -1 (true) and an empty error. A failure cannot be told by
//       the result alone, since some callers take 1 and others 0 for failure: it is an error reply
//       (ok = false) with the server's message, which also goes into the error argument, so every
//       caller stops.
//   GenerarRMT([company, table, column])     the next number of that sequence, or -1 when it is taken
//   AsignaEmpresa([company])                 the session's company from now on; refused for a company
//                                            the user has no GN_UEMPR row for
//   ActualizarSalidas(program)               ends the caller's session
//   InsertaHeasi, GrabarNovedad, ObtValDigiFlag, BuscarPathProgramaArreglo, ActualizarSueldos, Generic
//       the business methods of the module (BusinessMethods), for the caller's session
//   ProviderFetch, ProviderApply, ProviderExecute, ProviderGetParams
//       the dataset providers (SqlProviderServer), for the caller's session
//
// Wrong argument counts or types, unknown ProgIDs, methods and providers are error replies naming the
// fault; handle() never throws. Thread-safe: the HTTP server calls it from its workers.
class ApplicationServer final : public IRpcHandler
{
public:
    static constexpr const char *serverProgId = "QNmEasig.QNmEasigDmr";
    static constexpr const char *bridgeProgId = "QNmEasigBD.QNmEasig";
    // The date format of the statements the query builder writes.
    static constexpr const char *queryDateFormat = "yyyy-mm-dd";

    // Opens the database of `databaseUrl` ("sqlite:PATH"), brings its schema up to date and returns the
    // server. createDatabase creates a SQLite file that does not exist yet. Throws DbError or
    // quorva::Exception when the database cannot be opened or migrated.
    static std::unique_ptr<ApplicationServer>
    create(const QString &databaseUrl, ServerSettings settings = ServerSettings::fromEnvironment(),
           bool createDatabase = false);

    ApplicationServer(std::shared_ptr<Database> database, ServerSettings settings);
    ~ApplicationServer() override;

    RpcReply handle(const RpcRequest &request) override;

    Database &database() const { return *m_database; }
    const ServerSettings &settings() const { return m_settings; }
    SessionStore &sessions() { return m_sessions; }

private:
    RpcReply dispatch(const RpcRequest &request);
    RpcReply programLogin(const RpcRequest &request);
    // The methods of a session: every one but the fetch checks it through `call`.
    RpcReply sessionCall(const RpcRequest &request, SessionStore::CallSession &call);
    // A provider method for the session of `call`; without one, the provider checks the caller's itself
    // (a fetch does, in its read's round trip).
    RpcReply providerCall(const RpcRequest &request, const char *name, SessionStore::CallSession *call);
    RpcReply ejecutarSql(const RpcRequest &request, SessionStore::CallSession &call);
    RpcReply generarRmt(const RpcRequest &request, SessionStore::CallSession &call);

    std::shared_ptr<Database> m_database;
    ServerSettings m_settings;
    SessionStore m_sessions;
    SequenceGenerator m_sequences;
    const ProviderRegistry &m_providers;
};

} // namespace quorva::appserver
