/*
 * Opens and migrates the database, then answers RPC requests. handle() turns whatever is thrown
 * below it into an error reply; dispatch() settles the object name and the session; sessionCall()
 * routes to the provider, SQL, sequence and business methods. Login and Set_Appserver are answered
 * without a session, and a fetch checks its own while reading. The other methods share one
 * CallSession, confirmed either before they run or by the write transaction they begin, and
 * dispatch() holds back their reply until it is confirmed.
 */
#include "applicationserver.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/clientguard.h"
#include "businessmethods.h"
#include "loginservice.h"
#include "platform/core/exception.h"
#include "platform/rpc/providerdispatcher.h"
#include "rpcarguments.h"
#include "sqlproviderserver.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServer, "quorva.appserver")

namespace quorva::appserver {

namespace {

const QString sessionRefused = SessionStore::refusal();

} // namespace

std::unique_ptr<ApplicationServer> ApplicationServer::create(const QString &databaseUrl,
                                                             ServerSettings settings, bool createDatabase)
{
    DatabaseOptions options;
    options.create = createDatabase;
    options.clientRole = settings.clientRole;
    std::shared_ptr<Database> database = Database::open(databaseUrl, options);
    // The schema is brought up to date before the session store and the sequence generator are
    // built on this database.
    Migrator::migrate(*database);
    return std::make_unique<ApplicationServer>(std::move(database), std::move(settings));
}

// The initialisers after the first two read the members, because the parameters have been moved
// from by then. Members are initialised in the order they are declared, so m_database and
// m_settings must stay declared ahead of m_sessions and m_sequences.
ApplicationServer::ApplicationServer(std::shared_ptr<Database> database, ServerSettings settings)
    : m_database(std::move(database))
    , m_settings(std::move(settings))
    , m_sessions(m_database, m_settings.sessionIdle)
    , m_sequences(m_database)
    , m_providers(ProviderRegistry::standard())
{}

ApplicationServer::~ApplicationServer() = default;

RpcReply ApplicationServer::handle(const RpcRequest &request)
{
    try {
        return dispatch(request);
    } catch (const ArgumentError &e) {
        // A wrong request is the caller's affair: it is answered, but not logged as a warning like
        // the failures below.
        return RpcReply::refused(request, e.message());
    } catch (const Exception &e) {
        qCWarning(lcServer).noquote() << request.method << "failed:" << e.message();
        return RpcReply::refused(request, e.message());
    } catch (const std::exception &e) {
        qCWarning(lcServer).noquote() << request.method << "failed:" << e.what();
        return RpcReply::refused(
            request, QStringLiteral("Error interno del servidor: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        return RpcReply::refused(request, QStringLiteral("Error interno del servidor"));
    }
}

// Runs a provider method in one of two ways. With `call`, the provider works for that session, and
// dispatch() makes the last check. Without it, as for a fetch, the provider checks the request's
// session token itself, and the refusal is decided here.
RpcReply ApplicationServer::providerCall(const RpcRequest &request, const char *name,
                                         SessionStore::CallSession *call)
{
    // The dispatcher knows the names in one spelling only; late-bound names ignore case.
    RpcRequest canonical = request;
    canonical.method = QString::fromLatin1(name);
    // A call left for its write to check is not confirmed yet, so the provider starts with an
    // empty SessionInfo instead of unchecked data.
    SqlProviderServer providers(*m_database, m_providers, m_settings,
                                call && call->confirmed() ? call->info() : SessionInfo{});
    if (call)
        providers.writeFor(*call);
    else
        providers.checkSession(m_sessions, request.session);
    RpcReply reply;
    ProviderDispatcher::dispatch(providers, canonical, reply);
    // A caller without a valid session learns only that, whatever else went wrong first.
    if (!call && !providers.sessionConfirmed() &&
        (providers.sessionRefused() || !m_sessions.validate(request.session)))
        return RpcReply::refused(request, sessionRefused);
    // The error of an unconfirmed call is not logged, since dispatch() may still replace it with
    // the session refusal.
    if (!reply.ok && (!call || call->confirmed()))
        qCInfo(lcServer).noquote() << request.method << "refused:" << reply.error;
    return reply;
}

RpcReply ApplicationServer::dispatch(const RpcRequest &request)
{
    if (request.progId.compare(QLatin1String(serverProgId), Qt::CaseInsensitive) != 0 &&
        request.progId.compare(QLatin1String(bridgeProgId), Qt::CaseInsensitive) != 0)
        return RpcReply::refused(request,
                                 QStringLiteral("Objeto de servidor desconocido: '%1'").arg(request.progId));
    auto is = [&](const char *name) {
        return request.method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };

    if (is("ProgramLogin"))
        return programLogin(request);
    if (is("Set_Appserver")) {
        // The bridge is told where the server is; the server itself has nothing to keep.
        requireCount(request, 2);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }
    // Must be answered before the CallSession below, which would check the session a second time.
    if (is("ProviderFetch"))
        return providerCall(request, "ProviderFetch", nullptr); // checks the session in its read

    SessionStore::CallSession call(m_sessions, request.session);
    if (call.refused())
        return RpcReply::refused(request, sessionRefused);
    // The methods whose work is a write transaction check a session this server remembers with its
    // beginning; every other one checks it first.
    bool checkedByWrite = false;
    // A method named here must pass `call` on to the write it begins. A new method that is left
    // out of the list is confirmed before it runs, which costs a separate check but needs nothing
    // from the method.
    for (const char *name :
         {"EjecutarSQL", "GenerarRMT", "ProviderApply", "ProviderExecute", "InsertaHeasi", "GrabarNovedad"})
        checkedByWrite = checkedByWrite || is(name);
    if (!checkedByWrite && !call.confirm())
        return RpcReply::refused(request, sessionRefused);
    RpcReply reply;
    try {
        reply = sessionCall(request, call);
    } catch (...) {
        // A caller without a valid session learns only that, whatever else went wrong first.
        if (!call.confirm())
            return RpcReply::refused(request, sessionRefused);
        // The session is valid, so the caller may see the real error; handle() words the reply.
        throw;
    }
    // Nothing reaches a caller whose session was not found valid (a method that ended without writing
    // has not checked it yet).
    if (!call.confirm())
        return RpcReply::refused(request, sessionRefused);
    return reply;
}

// Tries the method names in turn, ignoring case. An unknown name is not in dispatch()'s list, so
// its session was confirmed earlier and the closing refusal reaches only callers who are logged
// in.
RpcReply ApplicationServer::sessionCall(const RpcRequest &request, SessionStore::CallSession &call)
{
    auto is = [&](const char *name) {
        return request.method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    for (const char *name : {"ProviderApply", "ProviderExecute", "ProviderGetParams"}) {
        if (is(name))
            return providerCall(request, name, &call);
    }
    if (is("EjecutarSQL"))
        return ejecutarSql(request, call);
    if (is("GenerarRMT"))
        return generarRmt(request, call);
    // Takes `call` and not a SessionInfo, because the next two methods check the session as they
    // begin their write.
    BusinessMethods business(*m_database, m_settings, call);
    if (is("InsertaHeasi"))
        return business.insertaHeasi(request);
    if (is("GrabarNovedad"))
        return business.grabarNovedad(request);

    // The methods below were checked before they began.
    const SessionInfo &session = call.info();
    if (is("BuscarFechaServidor")) {
        requireCount(request, 0);
        RpcReply reply;
        reply.result = DateTime::currentDateTime();
        return reply;
    }
    if (is("AsignaEmpresa")) {
        requireCount(request, 1);
        const VariantList input = arrayArg(request, 0, "la empresa");
        if (input.size() != 1)
            throw ArgumentError(
                QStringLiteral("AsignaEmpresa: se esperaba un valor, no %1").arg(input.size()));
        const int company = integerOf(request, input[0], "la empresa", 0);
        // The selector only offers the user's companies; anything else is a tampered request.
        if (!mayWorkIn(*m_database, session.user, company))
            return RpcReply::refused(request, QStringLiteral("El usuario %1 no tiene acceso a la empresa %2")
                                                  .arg(session.user)
                                                  .arg(company));
        m_sessions.setCompany(request.session, company);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }
    if (is("ActualizarSalidas")) {
        requireCount(request, 1);
        // The program must be a text, but its value is not used: the session is closed whatever it
        // says.
        textOf(request, request.args.at(0), "el programa");
        m_sessions.close(request.session);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }
    if (is("ObtValDigiFlag"))
        return business.obtValDigiFlag(request);
    if (is("BuscarPathProgramaArreglo"))
        return business.buscarPathProgramaArreglo(request);
    if (is("ActualizarSueldos"))
        return business.actualizarSueldos(request);
    if (is("Generic"))
        return business.generic(request);
    return RpcReply::refused(request, QStringLiteral("Método desconocido: '%1'").arg(request.method));
}

RpcReply ApplicationServer::programLogin(const RpcRequest &request)
{
    return LoginService(*m_database, m_sessions, m_settings).login(request);
}

RpcReply ApplicationServer::ejecutarSql(const RpcRequest &request, SessionStore::CallSession &call)
{
    requireCount(request, 3);
    const VariantList input = arrayArg(request, 0, "la sentencia y sus valores");
    if (input.isEmpty())
        throw ArgumentError(QStringLiteral("EjecutarSQL: falta la sentencia"));
    const QString text = textOf(request, input[0], "la sentencia y sus valores", 0);
    // The values follow the statement: [statement, 5, "A"] leaves [5, "A"]. The message below
    // counts them from 1 without the statement, so an array in place of "A" is reported as value
    // 2.
    const VariantList values = input.mid(1);
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].isArray())
            throw ArgumentError(
                QStringLiteral("EjecutarSQL: el valor %1 es un arreglo; se esperaba un valor simple")
                    .arg(i + 1));
    }

    RpcReply reply;
    reply.args = request.args;
    // The argument faults above go out to handle() as plain error replies; a failure from here on
    // is also written into the error argument.
    try {
        // Parsed before a connection is taken, so a text that cannot be parsed, or an empty one,
        // is refused without opening a write transaction.
        const std::shared_ptr<const SuiteStatement> parsed = SuiteStatement::parsed(text);
        const SuiteStatement &statement = *parsed;
        if (statement.kind() == SqlStatementKind::Empty)
            throw Exception(QStringLiteral("La sentencia SQL está vacía"));
        const auto catalog = m_database->catalog();
        Database::Lease connection = m_database->acquire();
        // beginWrite() checks the session and opens the transaction, which the Transaction object
        // then takes over as already begun.
        call.beginWrite(*connection);
        Transaction transaction(*connection, Transaction::begun);
        // Set only now because the client rules put the session table out of reach, and the
        // session check belongs to the server. Being declared after the lease and the transaction,
        // the guard and the deadline are lifted before either of those ends.
        GuardScope guardScope(*connection, ClientGuard::writes());
        DeadlineScope deadline(*connection, m_settings.statementTimeout);
        connection->commitWithNext(); // the one statement is the transaction
        SuiteQuery(*connection, *catalog, statement, values).run();
        transaction.commit();
    } catch (const SessionStore::SessionRefused &) {
        // Passed on so that dispatch() answers with the session refusal; the handler below would
        // report it as a failure of the statement.
        throw;
    } catch (const Exception &e) {
        qCInfo(lcServer).noquote() << "EjecutarSQL refused:" << e.message();
        reply.ok = false;
        reply.error = e.message();
        reply.args[2] = e.message();
        return reply;
    }
    reply.result = -1;
    reply.args[2] = QString();
    return reply;
}

RpcReply ApplicationServer::generarRmt(const RpcRequest &request, SessionStore::CallSession &call)
{
    requireCount(request, 1);
    const VariantList input =
        arrayArgOfSize(request, 0, "la secuencia", 3,
                       QStringLiteral("GenerarRMT: se esperaban empresa, tabla y campo, no %1 valores"));
    const int company = integerOf(request, input[0], "la secuencia", 0);
    const QString table = textOf(request, input[1], "la secuencia", 1);
    const QString column = textOf(request, input[2], "la secuencia", 2);
    RpcReply reply;
    reply.args = request.args;
    // The session may still be unchecked at this point, since dispatch() leaves this method to its
    // write; `call` goes along for that check.
    reply.result = m_sequences.next(company, table, column, call);
    return reply;
}

} // namespace quorva::appserver
