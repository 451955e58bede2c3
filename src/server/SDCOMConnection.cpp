/*
 * Turns the connection's stored identity (computer, GUIDs, names) into a live transport and sends
 * two kinds of traffic over it: late-bound method calls through AppServerObject and the datasets'
 * provider calls through overChannel(). Both share one ServerChannel, so the session token a reply
 * brings to the first is read by the second. configure() fills the properties, open() builds the
 * channel through openChannel(), and close() marks it closed for every handle that still holds it.
 * Identity setters that change a value outside loading close first, so an open channel does not
 * outlive the settings it was opened with.
 */
#include "SDCOMConnection.h"

#include "appserverbridge.h"
#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/core/registry.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/remoteproviderserver.h"

#include <QtGlobal>

namespace quorva {

namespace detail {

// One opening of a connection. Handles of the server object share it, so a handle taken before the
// connection closed finds it closed instead of reaching whatever the connection opened since.
struct ServerChannel
{
    // Null after close() even while handles still hold the channel, so test `open` before using
    // it.
    std::unique_ptr<IRpcTransport> transport;
    QString progId;
    // Written by AppServerObject::call() when a reply carries a token; it ends with the channel,
    // so a new opening starts without one.
    QString session;
    SDCOMConnection::Route route = SDCOMConnection::Route::None;
    bool open = true;
};

} // namespace detail

using detail::ServerChannel;

namespace {

const QChar CR(u'\r');

QString bridgeProgId()
{
    return QString::fromUtf16(ServerIdentity::ServerNameNet);
}

QString notOpenMessage(const QString &connectionName)
{
    return QStringLiteral("No hay conexión abierta con el servidor de aplicaciones (%1)").arg(connectionName);
}

// Unset, non-numeric, zero and negative values all give the default: "250" yields 250, while "0"
// or "abc" yields 30000.
int timeoutFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVA_APPSERVER_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : SDCOMConnection::defaultTimeoutMs;
}

// Empty text means the null GUID and skips the parser; any other text goes through it, and its
// exception reaches the setter's caller.
QUuid guidOrNull(const QString &text)
{
    return text.isEmpty() ? QUuid() : ClassRegistry::guidFromString(text);
}

QString guidText(const QUuid &guid)
{
    return guid.isNull() ? QString() : ClassRegistry::guidToString(guid);
}

} // namespace

// ---- AppServerObject -------------------------------------------------------------------------------------

AppServerObject::AppServerObject(std::shared_ptr<ServerChannel> channel, QString connectionName)
    : m_channel(std::move(channel))
    , m_connectionName(std::move(connectionName))
{}

Variant AppServerObject::call(const QString &method, VariantList &args) const
{
    if (!m_channel || !m_channel->open)
        throw Exception(notOpenMessage(m_connectionName));
    // This reference of its own keeps the channel, and the session written to it below, alive for
    // the whole call even if the handle is destroyed meanwhile.
    const std::shared_ptr<ServerChannel> channel = m_channel;
    const RpcReply reply =
        channel->transport->call(RpcRequest{channel->progId, method, channel->session, args});
    if (!reply.ok) {
        // A refusal still sends the arguments back, the server's error text among them; a refusal of the
        // HTTP layer carries none.
        if (reply.args.size() == args.size())
            args = reply.args;
        throw Exception(
            reply.error.isEmpty()
                ? QStringLiteral("El servidor de aplicaciones rechazó %1 sin dar un motivo.").arg(method)
                : reply.error);
    }
    // Arguments are positional, so a reply of another length could not be matched to what the
    // caller sent. With two sent and one returned this raises and leaves `args` as the caller
    // filled it.
    if (reply.args.size() != args.size())
        throw Exception(
            QStringLiteral("Respuesta no válida del servidor de aplicaciones a %1: se esperaban %2 "
                           "argumentos y llegaron %3")
                .arg(method)
                .arg(args.size())
                .arg(reply.args.size()));
    args = reply.args;
    // An empty token means "no change", not "logged out": replies to ordinary calls must not wipe
    // the one a login left.
    if (!reply.session.isEmpty())
        channel->session = reply.session;
    return reply.result;
}

Variant AppServerObject::call(const QString &method) const
{
    // With no arguments sent, the reply must carry none either, or the count check in the other
    // overload raises.
    VariantList none;
    return call(method, none);
}

// ---- SDCOMConnection -------------------------------------------------------------------------------------

SDCOMConnection::SDCOMConnection(QObject *owner)
    : QObject(owner)
    , m_timeoutMs(timeoutFromEnvironment())
{}

SDCOMConnection::~SDCOMConnection()
{
    // Handles may outlive the connection. Clearing the flag makes their next call raise; no signal
    // is emitted, and the transport goes with the last holder of the channel.
    if (m_channel)
        m_channel->open = false;
}

void SDCOMConnection::setComputerName(const QString &name)
{
    if (name == m_computerName)
        return;
    // Closing comes before the assignment, so slots of connectedChanged(false) still read the name
    // the connection was opened with.
    if (!m_loading)
        close();
    m_computerName = name;
}

QString SDCOMConnection::ServerGUID() const
{
    return guidText(m_serverGuid);
}

void SDCOMConnection::setServerGUID(const QString &guid)
{
    // Parsed before anything changes: malformed text raises with the connection still open and the
    // old GUID in place.
    const QUuid value = guidOrNull(guid);
    if (value == m_serverGuid)
        return;
    if (!m_loading)
        close();
    m_serverGuid = value;
}

void SDCOMConnection::setServerName(const QString &name)
{
    if (name == m_serverName)
        return;
    if (!m_loading)
        close();
    m_serverName = name;
}

bool SDCOMConnection::Connected() const
{
    return m_channel && m_channel->open;
}

void SDCOMConnection::setConnected(bool connected)
{
    if (m_loading) {
        // The last write during loading wins, so a false after a true cancels the opening that
        // endLoading() would do.
        m_streamedConnected = connected;
        return;
    }
    if (connected)
        open();
    else
        close();
}

AppServerObject SDCOMConnection::AppServer() const
{
    // A closed connection gives a handle without a channel, so the error appears at the call, with
    // this object's name in it, and not here.
    return AppServerObject(Connected() ? m_channel : nullptr, objectName());
}

QString SDCOMConnection::ServerGUIDNet() const
{
    return guidText(m_serverGuidNet);
}

void SDCOMConnection::setServerGUIDNet(const QString &guid)
{
    if (!m_loading)
        close();
    if (guid.isEmpty()) {
        m_serverGuidNet = QUuid();
        return;
    }
    // Malformed text raises before the assignment, so the previous GUID stays, but the connection
    // has already been closed above.
    m_serverGuidNet = ClassRegistry::guidFromString(guid);
    QString progId;
    try {
        progId = ClassRegistry::progIdFromClsid(m_serverGuidNet);
    } catch (const Exception &) {
        // A registry that cannot be read knows no ProgID; the GUID itself is what was asked for.
    }
    // Assigned directly because setServerNameNet() would look the CLSID up again and overwrite the
    // GUID just set. An unknown GUID leaves the name as it was.
    if (!progId.isEmpty())
        m_serverNameNet = progId;
}

void SDCOMConnection::setServerNameNet(const QString &progId)
{
    if (progId == m_serverNameNet)
        return;
    if (!m_loading) {
        close();
        QUuid clsid;
        try {
            clsid = ClassRegistry::clsidFromProgId(progId);
        } catch (const Exception &) {
            // As for a ProgID the registry does not know: the GUID is all zero.
        }
        m_serverGuidNet = clsid;
    }
    m_serverNameNet = progId;
}

void SDCOMConnection::beginLoading()
{
    m_loading = true;
}

void SDCOMConnection::endLoading()
{
    m_loading = false;
    if (m_streamedConnected) {
        // Cleared before opening, so that an opening that raises is not repeated by a later
        // endLoading().
        m_streamedConnected = false;
        open();
    }
}

void SDCOMConnection::setTimeoutMs(int ms)
{
    m_timeoutMs = qMax(1, ms);
}

SDCOMConnection::Route SDCOMConnection::route() const
{
    return Connected() ? m_channel->route : Route::None;
}

QString SDCOMConnection::sessionToken() const
{
    return Connected() ? m_channel->session : QString();
}

bool SDCOMConnection::isDirectProtocol(const QString &protocol)
{
    return protocol == QLatin1String("DCOM");
}

void SDCOMConnection::configure(const ModuleContext &context)
{
    setComputerName(context.gStServidorApl);
    setServerGUID(context.gStServerGuid);
    setServerName(context.gStServerName);
    // This setter closes even when its value does not change, so outside loading configure() ends
    // an open connection although every setting may be the same.
    setServerGUIDNet(QString());
    setServerNameNet(QString());
    setPublicKeyToken(QString());
    if (isDirectProtocol(context.gStProtocolo))
        return;
    setComputerName(QString());
    setServerGUID(context.gStServerGuidNet);
    setServerGUIDNet(context.gStServerGuidNet);
    setServerName(context.gStServerNameNet);
    // Comes after the GUID so that the context's name wins over the one the registry supplied.
    // Neither ServerGUIDNet nor ServerNameNet is read when opening; openChannel() works from
    // ServerGUID and ServerName, set above.
    setServerNameNet(context.gStServerNameNet);
    setPublicKeyToken(context.gStPublicKeyToken);
}

void SDCOMConnection::connectTo(const ModuleContext &context)
{
    configure(context);
    // Must not run while loading: the opening would only be remembered, leaving the call below
    // without the connection it needs.
    setConnected(true);
    if (isDirectProtocol(context.gStProtocolo))
        return;
    VariantList args{context.gStProtocolo, context.gStServidorApl};
    // If this call raises, the connection stays open; the caller decides whether to close it.
    AppServer().call(QStringLiteral("Set_Appserver"), args);
}

void SDCOMConnection::open()
{
    if (Connected())
        return;
    try {
        // Assigned only when openChannel() returns, so a failed opening leaves the connection
        // closed and emits nothing.
        m_channel = openChannel();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        throw Exception(openingError(e.message()));
    } catch (const std::exception &e) {
        throw Exception(openingError(QString::fromUtf8(e.what())));
    }
    emit connectedChanged(true);
}

void SDCOMConnection::close()
{
    if (!m_channel)
        return;
    const bool wasOpen = m_channel->open;
    // The flag falls before the transport is freed, because handles test it before they
    // dereference the transport.
    m_channel->open = false;
    // Frees the bridge (and with it an in-process server) now, even while handles are still around.
    m_channel->transport.reset();
    m_channel.reset();
    // Emitted last, when Connected() is already false and the channel is gone, so a slot may open
    // the connection again.
    if (wasOpen)
        emit connectedChanged(false);
}

std::shared_ptr<ServerChannel> SDCOMConnection::openChannel() const
{
    auto channel = std::make_shared<ServerChannel>();
    QString progId = m_serverName;
    if (progId.isEmpty() && !m_serverGuid.isNull()) {
        // ServerName, when set, makes the GUID irrelevant. Unlike in setServerGUIDNet(), a
        // registry that cannot be read is not ignored here: the exception fails the opening.
        progId = ClassRegistry::progIdFromClsid(m_serverGuid);
        // The bridge's own GUID is recognised without a registry entry, so the bridge also opens
        // where no class is registered.
        if (progId.isEmpty() && m_serverGuid == QUuid(QString::fromUtf16(ServerIdentity::ServerGuidNet)))
            progId = bridgeProgId();
    }
    if (progId.isEmpty())
        throw Exception(
            QStringLiteral("No se indicó el objeto del servidor: ServerName está vacío y ServerGUID "
                           "no es el de una clase registrada"));
    channel->progId = progId;
    const bool isBridge = progId.compare(bridgeProgId(), Qt::CaseInsensitive) == 0;

    QString endpoint = m_computerName.trimmed();
    if (endpoint.isEmpty()) {
        endpoint = ClassRegistry::endpointOf(progId);
        if (endpoint.isEmpty())
            endpoint = isBridge ? QStringLiteral("local:") : QStringLiteral("127.0.0.1:%1").arg(defaultPort);
    }

    HttpRpcOptions options;
    options.connectTimeoutMs = m_timeoutMs;
    options.readTimeoutMs = m_timeoutMs;
    options.writeTimeoutMs = m_timeoutMs;
    options.caFile = m_caFile;
    options.tls = false; // TLS only where the address says https://

    // Tests the final endpoint whatever its source, so a ComputerName of "local:" selects this
    // branch just as a registry entry does.
    if (endpoint.compare(QLatin1String("local:"), Qt::CaseInsensitive) == 0) {
        if (!isBridge)
            throw Exception(QStringLiteral("El objeto %1 no se puede crear en este proceso").arg(progId));
        channel->transport = std::make_unique<AppServerBridge>(options);
        channel->route = Route::Bridge;
        return channel;
    }

    // Keeps the port used above for this machine equal to the one the transport assumes; if one
    // changes alone, the build stops.
    static_assert(defaultPort == HttpRpcTransport::defaultPort);
    channel->transport = std::make_unique<HttpRpcTransport>(endpoint, options);
    // Creating the object is where a server that is not there shows; over HTTP nothing is created, so one
    // exchange that every server object answers before login stands in for it.
    const RpcReply reply = channel->transport->call(
        RpcRequest{progId, QStringLiteral("Set_Appserver"), {}, {QStringLiteral("DCOM"), m_computerName}});
    if (!reply.ok)
        throw Exception(
            reply.error.isEmpty()
                ? QStringLiteral("El servidor de aplicaciones no atiende al objeto %1").arg(progId)
                : reply.error);
    channel->route = Route::Direct;
    return channel;
}

// Trimming only decides whether the name is blank: "  " prints as LocalMachine, while " srv "
// prints with its blanks. The server line shows ServerName as stored, so it is empty when the
// ProgID came from the GUID.
QString SDCOMConnection::openingError(const QString &message) const
{
    const QString computer =
        m_computerName.trimmed().isEmpty() ? QStringLiteral("LocalMachine") : m_computerName;
    return QStringLiteral("SDCOM ") + objectName() + QStringLiteral(". Non successful connection Server!") +
           CR + CR + QStringLiteral("ComputerName: ") + computer + CR + QStringLiteral("Server Name: ") +
           m_serverName + CR + CR + QStringLiteral("Error message:") + CR + message;
}

// ---- the connection as the datasets' remote server -------------------------------------------------------

namespace {

template<class Operation>
auto overChannel(const std::shared_ptr<ServerChannel> &channel, const QString &connectionName,
                 Operation operation)
{
    if (!channel || !channel->open)
        throw Exception(notOpenMessage(connectionName));
    // The token is passed as a function, not a value, so it is read from the channel when asked
    // for. Capturing the pointer by copy keeps the channel alive as long as that function.
    RemoteProviderServer remote(*channel->transport, channel->progId, [channel] { return channel->session; });
    return operation(remote);
}

} // namespace

DataPacket SDCOMConnection::fetch(const QString &provider, const QString &commandText, ParamList &params)
{
    return overChannel(m_channel, objectName(), [&](RemoteProviderServer &remote) {
        return remote.fetch(provider, commandText, params);
    });
}

ApplyResult SDCOMConnection::applyUpdates(const QString &provider, const QString &commandText,
                                          const ParamList &params, const Delta &delta, int maxErrors)
{
    return overChannel(m_channel, objectName(), [&](RemoteProviderServer &remote) {
        return remote.applyUpdates(provider, commandText, params, delta, maxErrors);
    });
}

void SDCOMConnection::execute(const QString &provider, const QString &commandText, ParamList &params)
{
    overChannel(m_channel, objectName(), [&](RemoteProviderServer &remote) {
        remote.execute(provider, commandText, params);
        // Only gives overChannel() a result to return; it is dropped here.
        return 0;
    });
}

ParamList SDCOMConnection::getParams(const QString &provider, const QString &commandText)
{
    return overChannel(m_channel, objectName(),
                       [&](RemoteProviderServer &remote) { return remote.getParams(provider, commandText); });
}

} // namespace quorva
