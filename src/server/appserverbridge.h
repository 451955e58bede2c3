#pragma once

#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/rpc.h"

#include <QString>
#include <memory>

namespace quorva {

namespace appserver {
class ApplicationServer;
}

// The local bridge object ("QNmEasigBD.QNmEasig"), living in the module's process. The connection talks
// to it in bridge mode as it talks to a server over the network; the bridge forwards every call to the
// real server object ("QNmEasig.QNmEasigDmr") once Set_Appserver(protocol, server) has told it where that
// server is:
//
//   LOCAL          the application server runs in this process, on the SQLite database file named by
//                  `server` (which must exist; its schema is brought up to date). Calls still go
//                  through the wire encoding, so they behave exactly as over the network.
//   HTTP, DCOM     a quorva-appserver at `server`: "host", "host:port" (default port
//                  HttpRpcTransport::defaultPort) or an http:// or https:// address; blank means this
//                  machine (127.0.0.1). Plain HTTP unless the address says https://.
//   HTTPS          as HTTP, always with TLS; an http:// address is refused rather than silently sent in
//                  the clear.
//
// Protocol names match without regard to case. Set_Appserver takes its two arguments by reference and
// sends them back unchanged; in the HTTP modes it is also forwarded to the server, so an unreachable
// server shows at once (within the time-outs of the options). Calling it again replaces the server.
// Every other call before a successful Set_Appserver is refused.
//
// call() follows IRpcTransport: the bridge's own refusals (unknown protocol, a database that cannot be
// opened, no server yet) and the server's refusals are replies with ok = false; transport failures of
// the HTTP modes raise Exception. Used from one thread at a time.
class AppServerBridge : public IRpcTransport
{
public:
    explicit AppServerBridge(HttpRpcOptions options = {});
    ~AppServerBridge() override;

    AppServerBridge(const AppServerBridge &) = delete;
    AppServerBridge &operator=(const AppServerBridge &) = delete;

    RpcReply call(const RpcRequest &request) override;

    bool hasServer() const { return m_target != nullptr; }
    QString protocol() const { return m_protocol; } // upper case, as understood; empty before Set_Appserver
    QString server() const { return m_server; }

private:
    RpcReply forward(const RpcRequest &request);

    HttpRpcOptions m_options;
    std::unique_ptr<appserver::ApplicationServer> m_local; // LOCAL only
    std::unique_ptr<IRpcTransport> m_target;
    QString m_protocol;
    QString m_server;
};

} // namespace quorva
