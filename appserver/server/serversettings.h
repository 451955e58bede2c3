#pragma once

#include "appserver/security/secretcipher.h"
#include "platform/rpc/rpchttpserver.h"

#include <QString>
#include <chrono>

namespace quorva::appserver {

// How an application server instance runs. Nothing secret is built in: the key that seals stored secrets
// (mailbox passwords) comes from a key file or the environment, and without one the server refuses to
// store such secrets and never returns them.
//
// The settings file is a profile file:
//
//     [security]
//     KeyFile=/etc/quorva/appserver.key      ; 64 hexadecimal digits, or the raw 32 bytes
//     [sessions]
//     IdleMinutes=480                        ; a session unused this long is over
//     [statements]
//     TimeoutSeconds=120                     ; a statement running longer is cancelled
//     MaxRows=1000000                        ; a fetch returning more rows is refused
//     [database]
//     ClientRole=quorva_cliente              ; PostgreSQL: the role client statements run under
//     [http]                                 ; RpcHttpServerOptions; the defaults are theirs
//     MaxConnections=4096                    ; connections beyond these are closed at once
//     MaxConnectionsPerAddress=256
//     RequestTimeoutSeconds=30               ; a request must arrive whole within this
//     IdleTimeoutSeconds=5                   ; a kept-open connection idle this long is closed
//     MaxRequestBytes=67108864               ; bodies of calls with a session token
//     MaxAnonymousRequestBytes=16384         ; bodies of calls without one
//     MaxBodyBytesInFlight=268435456         ; over all requests being received or handled
//
// The environment overrides the file: QUORVA_APPSERVER_KEY_FILE names the key file and
// QUORVA_APPSERVER_KEY holds the key itself as 64 hexadecimal digits.
struct ServerSettings
{
    SecretCipher cipher;
    std::chrono::minutes sessionIdle{8 * 60};
    std::chrono::milliseconds statementTimeout{120'000};
    int maxFetchRows = 1'000'000;
    QString clientRole = QStringLiteral("quorva_cliente");
    // The HTTP front's limits; the worker count and the certificate come from the command line.
    RpcHttpServerOptions http;

    // The settings of `file` (none when empty) with the environment's overrides. Throws quorva::Exception
    // for a key file that cannot be read or a key that is not valid; the message never shows the key.
    static ServerSettings load(const QString &file = {});
    // The environment alone (QUORVA_APPSERVER_SETTINGS may name a settings file).
    static ServerSettings fromEnvironment();
};

} // namespace quorva::appserver
