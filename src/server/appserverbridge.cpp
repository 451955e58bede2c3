/*
 * Forwards remote calls to whichever server Set_Appserver last selected, either one created in
 * this process or one reached over HTTP. call() handles Set_Appserver itself and passes everything
 * else to forward(), which refuses while there is no target. Selecting a server first drops the
 * old one, then builds the new transport, and records protocol and server only once that has
 * succeeded. A failed selection therefore leaves the bridge with no server at all.
 */
#include "appserverbridge.h"

#include "appserver/server/applicationserver.h"
#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/rpc/inprocesstransport.h"

namespace quorva {

namespace {

bool isMethod(const RpcRequest &request, const char *name)
{
    return request.method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

AppServerBridge::AppServerBridge(HttpRpcOptions options)
    : m_options(std::move(options))
{}

AppServerBridge::~AppServerBridge() = default;

RpcReply AppServerBridge::call(const RpcRequest &request)
{
    if (!isMethod(request, "Set_Appserver"))
        return forward(request);

    // The old server goes first: should the new one fail, no call may reach a server the caller has
    // already moved away from.
    m_target.reset();
    // Released after m_target, whose in-process transport was built on this server.
    m_local.reset();
    m_protocol.clear();
    m_server.clear();

    if (request.args.size() != 2)
        return RpcReply::refused(
            request, QStringLiteral("Set_Appserver recibe 2 argumentos, no %1").arg(request.args.size()));
    // Unassigned arguments are let through and read as empty text: a blank server means this
    // machine for HTTP, but a blank protocol is refused further down.
    for (const Variant &arg : request.args)
        if (!arg.isText() && !arg.isEmpty())
            return RpcReply::refused(
                request, QStringLiteral("Set_Appserver: el protocolo y el servidor deben ser textos"));
    const QString protocol = request.args.at(0).toString().trimmed().toUpper();
    const QString server = request.args.at(1).toString();

    try {
        if (protocol == QLatin1String("LOCAL")) {
            if (server.trimmed().isEmpty())
                return RpcReply::refused(
                    request, QStringLiteral("Falta el archivo de la base de datos para el protocolo LOCAL"));
            // The file must exist: creating an empty database because of a typing slip would only show
            // up later as a login that nobody can pass.
            m_local = appserver::ApplicationServer::create(
                QStringLiteral("sqlite:") + server, appserver::ServerSettings::fromEnvironment(), false);
            m_target = std::make_unique<InProcessTransport>(*m_local);
            m_protocol = protocol;
            m_server = server;
            RpcReply reply;
            // LOCAL has no remote server to forward to, so the arguments are echoed here as the
            // reply.
            reply.args = request.args;
            return reply;
        }
        if (protocol != QLatin1String("HTTP") && protocol != QLatin1String("HTTPS") &&
            protocol != QLatin1String("DCOM"))
            return RpcReply::refused(request,
                                     QStringLiteral("Protocolo no admitido por el puente del servidor de "
                                                    "aplicaciones: '%1'")
                                         .arg(request.args.at(0).toString()));
        QString address = server.trimmed();
        if (address.isEmpty())
            address = QStringLiteral("127.0.0.1");
        // Works on a copy, so the TLS choice of one HTTPS selection does not carry over to a later
        // HTTP one.
        HttpRpcOptions options = m_options;
        options.tls = protocol == QLatin1String("HTTPS");
        if (options.tls && address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            return RpcReply::refused(
                request,
                QStringLiteral("El protocolo HTTPS no admite la dirección sin cifrar '%1'").arg(address));
        m_target = std::make_unique<HttpRpcTransport>(address, options);
    } catch (const Exception &e) {
        m_target.reset();
        m_local.reset();
        return RpcReply::refused(request, e.message());
    }

    // Told to the server as well: it answers before any login, so this proves the server is there now
    // instead of at the first real call.
    RpcReply reply;
    try {
        // forward() needs m_target, which is why the target is set before the server has proved
        // reachable and must be withdrawn on both failure paths below.
        reply = forward(request);
    } catch (...) {
        // A transport failure still reaches the caller as an exception, but later calls are
        // refused instead of going to a server that never answered.
        m_target.reset();
        throw;
    }
    if (!reply.ok) {
        m_target.reset();
        return reply;
    }
    m_protocol = protocol;
    m_server = server;
    return reply;
}

// Callers address the bridge by its own object name, which the real server does not go by. That
// name is swapped for the server's, ignoring case; a request with another name goes out unchanged.
RpcReply AppServerBridge::forward(const RpcRequest &request)
{
    if (!m_target)
        return RpcReply::refused(
            request, QStringLiteral("El puente del servidor de aplicaciones no sabe dónde está el "
                                    "servidor: falta llamar a Set_Appserver"));
    static const QString netName = QString::fromUtf16(ServerIdentity::ServerNameNet);
    if (request.progId.compare(netName, Qt::CaseInsensitive) != 0)
        return m_target->call(request);
    // The caller's request is const, so the name is replaced in a copy.
    RpcRequest out = request;
    out.progId = QString::fromUtf16(ServerIdentity::ServerName);
    return m_target->call(out);
}

} // namespace quorva
