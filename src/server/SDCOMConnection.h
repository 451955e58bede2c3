#pragma once

#include "platform/core/variant.h"
#include "platform/data/provider.h"
#include "platform/rpc/rpc.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>

namespace quorva {

struct ModuleContext;
class SDCOMConnection;

namespace detail {
struct ServerChannel;
}

// The application-server object behind an open connection, as the module calls it: late bound, by
// method name (names match without regard to case), with positional arguments that are all passed by
// reference. A handle is cheap; ask the connection for it at the moment of each call
// (SDCOMConnection::AppServer()), since it stays bound to the connection that was open when it was
// taken.
class AppServerObject
{
public:
    // Calls `method`. After the call every element of `args` holds the value the server sent back
    // (also when the server refused the call); returns the method's result. The session token that a
    // login hands out is kept by the connection and sent with every later call.
    // Raises Exception with the server's message when it refuses the call, the transport's Exception
    // when the server cannot be reached or does not answer within the connection's time-out, and
    // "No hay conexión abierta con el servidor de aplicaciones (<name>)" when this handle's connection
    // has been closed since.
    Variant call(const QString &method, VariantList &args) const;
    Variant call(const QString &method) const;

private:
    friend class SDCOMConnection;
    AppServerObject(std::shared_ptr<detail::ServerChannel> channel, QString connectionName);

    std::shared_ptr<detail::ServerChannel> m_channel;
    QString m_connectionName;
};

// The module's connection to the application server (component "DCOMCnction" of the master form), and
// the remote server of every client dataset of the module (it is their IProviderServer: each provider
// call goes over the current connection with the session token).
//
// Server identity. ComputerName, ServerGUID and ServerName name the object; changing any of them closes
// the connection (unless the component is loading). ServerGUID is a GUID in registry form or empty
// (EConvertError for anything else). The object's ProgID is ServerName, or when that is empty the ProgID
// the class registry has for ServerGUID.
//
// The .NET identity of the bridge, with the class registry (ClassRegistry, default file):
//  - ServerGUIDNet reads as the GUID in registry form (upper case), or "" while it is all zero. Writing
//    it first closes the connection (unless loading); "" zeroes it, anything else is parsed as a GUID
//    (EConvertError when it is none) and, when the registry knows a ProgID for it, ServerNameNet takes
//    that ProgID (a registry that cannot be read knows none).
//  - ServerNameNet: writing the value it already has does nothing. Otherwise, unless loading, the
//    connection is closed and ServerGUIDNet becomes the registry's CLSID for the ProgID (all zero when
//    the registry has none or cannot be read); then the text is stored.
//  - PublicKeyToken is only stored.
//
// Opening (Connected := true) reaches the object:
//  - a ComputerName that is not blank is the address of a quorva-appserver: "host", "host:port" (port
//    8211 when none is given), "http://…" or "https://…" (TLS, checked against caFile() or the system's
//    authorities). The connection makes one exchange at once (Set_Appserver, which every server object
//    answers before login and keeps nothing of), so a server that is not there, or does not serve the
//    object, fails the opening rather than the first call.
//  - a blank ComputerName means this machine: the class registry's endpoint for the ProgID when it has
//    one ("local:" is an object in this process, else an address as above); otherwise the bridge's
//    ProgID (or CLSID) is the local bridge object (AppServerBridge) in this process, and any other
//    object is the application server of this machine at 127.0.0.1:8211. Only the bridge can live in
//    this process.
// A failed opening raises Exception "SDCOM <objectName>. Non successful connection Server!" CR CR
// "ComputerName: <ComputerName, or LocalMachine when blank>" CR "Server Name: <ServerName>" CR CR
// "Error message:" CR "<the failure's message>" (CR a single carriage return). EAbort and anything that
// is not an exception of ours or of the standard library pass through unchanged.
//
// Time-out: every exchange with a server over the network (connecting, sending, waiting for the reply)
// fails within timeoutMs(), by default $QUORVA_APPSERVER_TIMEOUT_MS or else 30 s; a change applies from
// the next opening.
//
// Loading: between beginLoading() and endLoading() property writes neither close the connection nor
// (for ServerNameNet) consult the registry, and Connected := true is remembered and done by
// endLoading(), as when the component is read from its form.
//
// Used from the GUI thread only.
class SDCOMConnection : public QObject, public IProviderServer
{
    Q_OBJECT
    Q_PROPERTY(QString ComputerName READ ComputerName WRITE setComputerName)
    Q_PROPERTY(QString ServerGUID READ ServerGUID WRITE setServerGUID)
    Q_PROPERTY(QString ServerName READ ServerName WRITE setServerName)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString ServerGUIDNet READ ServerGUIDNet WRITE setServerGUIDNet)
    Q_PROPERTY(QString ServerNameNet READ ServerNameNet WRITE setServerNameNet)
    Q_PROPERTY(QString PublicKeyToken READ PublicKeyToken WRITE setPublicKeyToken)

public:
    static constexpr int defaultPort = 8211;
    static constexpr int defaultTimeoutMs = 30'000;

    // How the open connection reaches its object.
    enum class Route {
        None,   // closed
        Direct, // a quorva-appserver over HTTP(S)
        Bridge, // the local bridge object in this process
    };

    explicit SDCOMConnection(QObject *owner = nullptr);
    ~SDCOMConnection() override;

    QString ComputerName() const { return m_computerName; }
    void setComputerName(const QString &name);
    QString ServerGUID() const;
    void setServerGUID(const QString &guid);
    QString ServerName() const { return m_serverName; }
    void setServerName(const QString &name);
    bool Connected() const;
    void setConnected(bool connected);
    // The server object of the open connection; calls through it on a closed connection raise.
    AppServerObject AppServer() const;

    QString ServerGUIDNet() const;
    void setServerGUIDNet(const QString &guid);
    QString ServerNameNet() const { return m_serverNameNet; }
    void setServerNameNet(const QString &progId);
    QString PublicKeyToken() const { return m_publicKeyToken; }
    void setPublicKeyToken(const QString &token) { m_publicKeyToken = token; }

    void beginLoading();
    void endLoading();
    bool loading() const { return m_loading; }

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms); // at least 1
    QString caFile() const { return m_caFile; }
    void setCaFile(const QString &file) { m_caFile = file; } // PEM authorities for https; empty: system's

    Route route() const;
    QString sessionToken() const; // the token of the last login over this connection; "" when none

    // "DCOM", exactly and in that case, selects the direct connection; any other protocol the bridge.
    static bool isDirectProtocol(const QString &protocol);

    // The configuration before opening, from the context values:
    //  1. ComputerName := gStServidorApl, ServerGUID := gStServerGuid, ServerName := gStServerName,
    //     ServerGUIDNet, ServerNameNet, PublicKeyToken := "".
    //  2. A direct protocol stops here.
    //  3. Otherwise ComputerName := "" (this machine), ServerGUID and ServerGUIDNet := gStServerGuidNet,
    //     ServerName and ServerNameNet := gStServerNameNet, PublicKeyToken := gStPublicKeyToken.
    void configure(const ModuleContext &context);
    // configure(), open, and in bridge mode Set_Appserver(gStProtocolo, gStServidorApl) so the bridge
    // knows where the server is. Raises the opening error, or Set_Appserver's as a call raises it.
    void connectTo(const ModuleContext &context);

    // IProviderServer, over the open connection (Exception when it is closed).
    DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) override;
    ApplyResult applyUpdates(const QString &provider, const QString &commandText, const ParamList &params,
                             const Delta &delta, int maxErrors) override;
    void execute(const QString &provider, const QString &commandText, ParamList &params) override;
    ParamList getParams(const QString &provider, const QString &commandText) override;

signals:
    void connectedChanged(bool connected);

private:
    void open();
    void close();
    std::shared_ptr<detail::ServerChannel> openChannel() const;
    QString openingError(const QString &message) const;

    QString m_computerName;
    QUuid m_serverGuid;
    QString m_serverName;
    QUuid m_serverGuidNet;
    QString m_serverNameNet;
    QString m_publicKeyToken;
    bool m_loading = false;
    bool m_streamedConnected = false;
    int m_timeoutMs;
    QString m_caFile;
    std::shared_ptr<detail::ServerChannel> m_channel;
};

} // namespace quorva
